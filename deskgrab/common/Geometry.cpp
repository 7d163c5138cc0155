#include "deskgrab/common/Geometry.h"

#include <cmath>
#include <limits>

namespace deskgrab {

int RoundHalfAway(double v) {
  double r = std::round(v);  // std::round rounds halves away from zero
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

bool ScaleRect(double fx, double fy, RECT* rect) {
  if (!rect) return false;
  rect->left = RoundHalfAway(rect->left * fx);
  rect->right = RoundHalfAway(rect->right * fx);
  rect->top = RoundHalfAway(rect->top * fy);
  rect->bottom = RoundHalfAway(rect->bottom * fy);
  return true;
}

bool IntersectRects(const RECT& a, const RECT& b, RECT* out) {
  RECT r;
  r.left = a.left > b.left ? a.left : b.left;
  r.top = a.top > b.top ? a.top : b.top;
  r.right = a.right < b.right ? a.right : b.right;
  r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  *out = r;
  return true;
}

bool OutputSize(const RECT& target, double sx, double sy, int* width, int* height) {
  *width = 0;
  *height = 0;
  if (!(sx > 0) || !(sy > 0)) return false;
  if (target.right <= target.left || target.bottom <= target.top) return false;
  int w = RoundHalfAway(RectWidth(target) / sx);
  int h = RoundHalfAway(RectHeight(target) / sy);
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

int64_t PictureBytes(int width, int height) {
  if (width < 0 || height < 0) return -1;
  int64_t bytes = static_cast<int64_t>(width) * height * 4;
  return bytes > std::numeric_limits<int>::max() ? -1 : bytes;
}

bool MapMonitorPart(const RECT& target, const RECT& monitor, double sx, double sy, MonitorPart* part) {
  RECT inter;
  if (!IntersectRects(target, monitor, &inter)) return false;
  part->source =
      RECT{inter.left - monitor.left, inter.top - monitor.top, inter.right - monitor.left, inter.bottom - monitor.top};
  part->destination =
      RECT{inter.left - target.left, inter.top - target.top, inter.right - target.left, inter.bottom - target.top};
  ScaleRect(1.0 / sx, 1.0 / sy, &part->destination);
  return true;
}

}  // namespace deskgrab
