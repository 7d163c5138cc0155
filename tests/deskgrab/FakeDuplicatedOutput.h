#pragma once
// A duplicated output whose frames a test scripts: which Update results come
// and what desktop picture the output shows.
#include <deque>
#include <memory>
#include <vector>

#include "deskgrab/dxgi/IDuplicatedOutput.h"
#include "tests/deskgrab/TestPictures.h"

namespace deskgrab::test {

class FakeDuplicatedOutput : public IDuplicatedOutput {
 public:
  FakeDuplicatedOutput(const RECT& desktop, Picture picture, DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM)
      : desktop_(desktop), picture_(std::move(picture)), format_(format), mapped_(PadRows(picture_)) {}

  // Results of the next Update calls; once used up, "unchanged" (or "no
  // picture yet" when none ever came).
  std::deque<FrameUpdate> script;
  bool map_fails = false;
  int updates = 0;
  int maps = 0;
  int unmaps = 0;

  RECT DesktopRect() const override { return desktop_; }
  FrameUpdate Update() override {
    ++updates;
    FrameUpdate u = has_picture_ ? FrameUpdate::kUnchanged : FrameUpdate::kNoPictureYet;
    if (!script.empty()) {
      u = script.front();
      script.pop_front();
    }
    if (u == FrameUpdate::kNewPicture) has_picture_ = true;
    return u;
  }
  bool Map(MappedPicture* p) override {
    if (map_fails || !has_picture_) return false;
    ++maps;
    p->pixels = reinterpret_cast<const uint8_t*>(mapped_.data());
    p->pitch = static_cast<size_t>(picture_.width + kRowPadding) * 4;
    p->width = picture_.width;
    p->height = picture_.height;
    p->format = format_;
    return true;
  }
  void Unmap() override { ++unmaps; }

 private:
  // Mapped surfaces have rows longer than the picture, as real ones do.
  static std::vector<uint32_t> PadRows(const Picture& p) {
    std::vector<uint32_t> rows(static_cast<size_t>(p.width + kRowPadding) * p.height, kPadding);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) rows[static_cast<size_t>(y) * (p.width + kRowPadding) + x] = p.At(x, y);
    return rows;
  }

  RECT desktop_;
  Picture picture_;
  DXGI_FORMAT format_;
  std::vector<uint32_t> mapped_;
  bool has_picture_ = false;
};

class FakeDuplicationSource : public IDuplicationSource {
 public:
  FakeDuplicationSource(int code, std::vector<std::unique_ptr<IDuplicatedOutput>> outputs)
      : code_(code), outputs_(std::move(outputs)) {}
  int Open(std::vector<std::unique_ptr<IDuplicatedOutput>>* outputs) override {
    if (code_ != 0) return code_;
    for (auto& o : outputs_) outputs->push_back(std::move(o));
    outputs_.clear();
    return 0;
  }

 private:
  int code_;
  std::vector<std::unique_ptr<IDuplicatedOutput>> outputs_;
};

}  // namespace deskgrab::test
