#pragma once
// Where the follow window goes: offsets and sizes are given in unscaled
// pixels (96 DPI) and scaled by the screen's DPI when the scale counts.
#include <windows.h>

namespace zarn {

struct DpiScale {
  double x = 1.0;
  double y = 1.0;
  bool valid = false;  // the scales are applied (otherwise 1.0 is used)

  double ex() const { return valid ? x : 1.0; }
  double ey() const { return valid ? y : 1.0; }
};

// Scales from the screen's LOGPIXELSX/Y; they count above 1.0 (on Windows XP above 1.25).
DpiScale ScaleFromLogPixels(int log_pixels_x, int log_pixels_y, bool windows_xp);

struct FollowLayout {
  int left = 0;  // offset from the host window's top-left corner
  int top = 100;
  int width = 250;
  int height = 190;
  int pane_width = 80;  // picture-in-picture pane
  int pane_height = 60;
};

// Largest offset or size the host may set: scaled by any DPI it still fits an int.
constexpr int kMaxLayoutValue = 32767;
// A host's "move" (offset, may be negative) or "size" (0 and up) value as stored in FollowLayout.
int ClampLayoutValue(double value, bool is_size);

// Size of the follow window when it is created (scaled, truncated).
SIZE InitialWindowSize(const FollowLayout& layout, const DpiScale& scale);

// The follow window's rectangle (x, y, width, height) over a host window.
// host_corner_in_client is the host's top-left corner in its own client
// coordinates; it corrects the position of a maximised host window.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
Placement PlaceOverHost(const RECT& host, bool host_maximized, POINT host_corner_in_client, const FollowLayout& layout,
                        const DpiScale& scale);
// Without a host window the offsets count from the screen origin (size unscaled).
Placement PlaceWithoutHost(const FollowLayout& layout, const DpiScale& scale);

// Large pane: the whole client area; small pane: its bottom-right corner.
void PaneRects(const RECT& client, const FollowLayout& layout, const DpiScale& scale, RECT* small_pane,
               RECT* large_pane);

}  // namespace zarn
