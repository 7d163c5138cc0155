#pragma once
// One picture placement of a recording: a rectangle of the captured window
// (source) stretched into a rectangle of the 1200 x 600 picture (destination).
// Rectangles are left, top, right, bottom.
#include <windows.h>

#include <map>
#include <string>

namespace zarn::recscreen {

enum PictureKind : int { kPictureTeacher = 1, kPictureBackground = 2, kPictureBoard = 3 };

struct PictureSpec {
  RECT source{};
  RECT destination{};
  std::string file;
};

using PictureMap = std::map<int, PictureSpec>;

}  // namespace zarn::recscreen
