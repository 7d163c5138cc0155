/*
 * Turns the host's unscaled layout into window and pane rectangles. ScaleFromLogPixels derives a
 * scale for each axis, whose ex()/ey() yield 1.0 unless it was judged valid, and each placement
 * helper multiplies layout values by those. ClampLayoutValue bounds host numbers before they are
 * stored in the layout.
 */
#include "apps/FollowGeometry.h"

#include <cmath>

namespace zarn {

DpiScale ScaleFromLogPixels(int log_pixels_x, int log_pixels_y, bool windows_xp) {
  DpiScale s;
  // Ratio to 96 DPI: 144 gives 144*100/96.0/100 = 1.5, while 96 gives 1.0.
  s.x = log_pixels_x * 100 / 96.0 / 100;
  s.y = log_pixels_y * 100 / 96.0 / 100;
  double threshold = windows_xp ? 1.25 : 1.0;
  // Valid when either axis passes the threshold: 120 DPI (1.25) counts on later systems but not on
  // Windows XP.
  s.valid = s.x > threshold || s.y > threshold;
  return s;
}

int ClampLayoutValue(double value, bool is_size) {
  const double low = is_size ? 0 : -kMaxLayoutValue;
  // For NaN the comparison is false, so it returns the floor: -32767 for a move, 0 for a size.
  if (!(value >= low)) return static_cast<int>(low);  // NaN too
  if (value > kMaxLayoutValue) return kMaxLayoutValue;
  return static_cast<int>(value);
}

SIZE InitialWindowSize(const FollowLayout& layout, const DpiScale& scale) {
  return {static_cast<LONG>(layout.width * scale.ex()), static_cast<LONG>(layout.height * scale.ey())};
}

Placement PlaceOverHost(const RECT& host, bool host_maximized, POINT corner, const FollowLayout& layout,
                        const DpiScale& scale) {
  int off_x = 0, off_y = 0;
  if (host_maximized) {
    // The frame of a maximised window hangs off the screen; count from its client area.
    int edge = scale.valid ? 0 : 1;
    // A non-zero client corner wins; otherwise the host's own left is cancelled, plus one more
    // pixel when scaling is not valid: a left of -8 gives an offset of 7.
    off_x = corner.x != 0 ? -corner.x : -host.left - edge;
    off_y = corner.y != 0 ? -corner.y : -host.top - edge;
  }
  Placement p;
  p.x = static_cast<int>(std::round(layout.left * scale.ex())) + host.left + off_x;
  p.y = static_cast<int>(std::round(layout.top * scale.ey())) + host.top + off_y;
  // Sizes are rounded: a height of 190 at 1.25 is 237.5, stored as 238.
  p.width = static_cast<int>(std::round(layout.width * scale.ex()));
  p.height = static_cast<int>(std::round(layout.height * scale.ey()));
  return p;
}

Placement PlaceWithoutHost(const FollowLayout& layout, const DpiScale& scale) {
  Placement p;
  p.x = static_cast<int>(layout.left * scale.ex());
  p.y = static_cast<int>(layout.top * scale.ey());
  p.width = layout.width;
  p.height = layout.height;
  return p;
}

void PaneRects(const RECT& client, const FollowLayout& layout, const DpiScale& scale, RECT* small_pane,
               RECT* large_pane) {
  *large_pane = client;
  // Truncated: a pane of 80 x 60 at scale 1.5 spans 120 x 90, ending at the client's bottom-right
  // corner.
  small_pane->left = static_cast<LONG>(client.right - layout.pane_width * scale.ex());
  small_pane->top = static_cast<LONG>(client.bottom - layout.pane_height * scale.ey());
  small_pane->right = client.right;
  small_pane->bottom = client.bottom;
}

}  // namespace zarn
