#include "deskgrab/common/TargetWindow.h"

#include "deskgrab/common/Geometry.h"

namespace deskgrab {

namespace {

constexpr double kBaseDpi = 96.0;

// A DPI of 0 (a damaged registry value, a failed query) would make the
// output size a division by zero; such values count as 96.
double DpiScale(double dpi) { return dpi > 0 ? dpi / kBaseDpi : 1.0; }

}  // namespace

TargetWindow::TargetWindow(std::unique_ptr<IScreenFacts> facts) : facts_(std::move(facts)) {}

void TargetWindow::SetWindowName(const char* title) {
  if (!title || !*title) return;
  window_ = facts_->FindTopLevelWindow(title);
}

bool TargetWindow::GetTargetWindowRect(RECT* rect) {
  *rect = RECT{0, 0, 0, 0};
  if (!window_) return false;
  if (facts_->IsMaximised(window_)) {
    RECT window;
    if (!facts_->WindowRect(window_, &window)) return false;
    RECT monitor;
    HMONITOR hmon = facts_->NearestMonitor(window_);
    if (hmon && facts_->MonitorModeRect(hmon, &monitor)) {
      // A maximised window overhangs its monitor by its frame.
      IntersectRects(window, monitor, rect);
    } else {
      *rect = window;
    }
    return true;
  }
  if (facts_->IsMinimised(window_)) return true;
  return facts_->WindowRect(window_, rect);
}

bool TargetWindow::GetPhysicalTargetRect(RECT* rect) {
  if (!GetTargetWindowRect(rect)) return false;
  if (facts_->ProcessDpiAware() || !facts_->CanConvertLogicalToPhysical() || !facts_->PerMonitorDpiAvailable())
    return true;
  POINT top_left{rect->left, rect->top};
  POINT bottom_right{rect->right, rect->bottom};
  facts_->LogicalToPhysical(window_, &top_left);
  facts_->LogicalToPhysical(window_, &bottom_right);
  *rect = RECT{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  return true;
}

bool TargetWindow::GetMonitorScale(HMONITOR monitor, double* scale_x, double* scale_y) {
  if (!monitor) return false;
  if (facts_->PerMonitorDpiAvailable() && facts_->CanReadMonitorDpi()) {
    UINT dx = 0, dy = 0;
    if (facts_->MonitorDpi(monitor, &dx, &dy)) {
      *scale_x = DpiScale(dx);
      *scale_y = DpiScale(dy);
    } else {
      int sx = 0, sy = 0;
      facts_->ScreenDpi(&sx, &sy);
      *scale_x = DpiScale(sx);
      *scale_y = DpiScale(sy);
    }
    return true;
  }
  DWORD log_pixels = 96;
  if (!facts_->LogPixels(&log_pixels)) log_pixels = 96;
  *scale_x = *scale_y = DpiScale(static_cast<double>(log_pixels));
  return true;
}

bool TargetWindow::PlanCapture(CapturePlan* plan) {
  if (!GetPhysicalTargetRect(&plan->target)) return false;
  if (!GetMonitorScale(facts_->NearestMonitor(window_), &plan->scale_x, &plan->scale_y)) return false;
  return OutputSize(plan->target, plan->scale_x, plan->scale_y, &plan->width, &plan->height);
}

}  // namespace deskgrab
