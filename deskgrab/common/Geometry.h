#pragma once
// Rectangle arithmetic shared by both capture back-ends: scaling with the
// monitor's DPI factor, the output size of a capture, and where one monitor's
// part of the target lands in the output picture.
#include <windows.h>

#include <cstdint>

namespace deskgrab {

// Rounds to the nearest integer, halves away from zero.
int RoundHalfAway(double v);

// Multiplies left/right by fx and top/bottom by fy, each rounded halves away
// from zero. False for a null rectangle.
bool ScaleRect(double fx, double fy, RECT* rect);

// Intersection of a and b; false (and an empty *out) when they do not overlap.
bool IntersectRects(const RECT& a, const RECT& b, RECT* out);

inline int RectWidth(const RECT& r) { return r.right - r.left; }
inline int RectHeight(const RECT& r) { return r.bottom - r.top; }

// Size of the picture of a physical target rectangle at a monitor scale:
// round(width / sx) x round(height / sy). False when it is empty or the
// scales are not positive.
bool OutputSize(const RECT& target, double sx, double sy, int* width, int* height);

// Bytes of a 32-bit picture, or -1 when it does not fit in an int.
int64_t PictureBytes(int width, int height);

// One monitor's share of a capture.
struct MonitorPart {
  RECT source;       // pixels to read, relative to the monitor's top-left corner
  RECT destination;  // where they go, relative to the output's top-left corner
};

// The part of `target` (physical pixels) on `monitor` (desktop rectangle),
// with the destination scaled by (1 / sx, 1 / sy). False when the monitor does
// not intersect the target.
bool MapMonitorPart(const RECT& target, const RECT& monitor, double sx, double sy, MonitorPart* part);

}  // namespace deskgrab
