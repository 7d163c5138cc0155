#pragma once
// GDI+ started for a whole test program: register it once per program with
// ::testing::AddGlobalTestEnvironment(new GdiplusSession).
#include <gtest/gtest.h>

#include "VideoRender/GdiPlus.h"

namespace zarn::test {

class GdiplusSession : public ::testing::Environment {
 public:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

 private:
  ULONG_PTR token_ = 0;
};

}  // namespace zarn::test
