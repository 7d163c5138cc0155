#pragma once
// One status picture of the video view: a PNG resource of the program, read
// once into 24-bit bottom-up DIB rows, ready to be stored into a pane.
#include <cstdint>
#include <memory>

namespace zarn {

// The PNG resources of the status pictures.
enum StatusPictureId : int {
  kPictureSmallCameraFailed = 107,
  kPictureCameraFailedOther = 108,    // own camera failed, own user type other than 1
  kPictureCameraFailedTeacher = 109,  // own camera failed, own user type 1
  kPictureConnecting = 111,
  kPictureSmallWaiting = 112,
  kPictureRemoteCameraFailed = 113,
  kPictureNotInRoom = 114,
  kPictureRemoteMissing = 115,
  kPictureRemoteLeft = 116,
};

class StatusPicture {
 public:
  // Reads the resource; an unreadable one leaves the picture empty.
  explicit StatusPicture(int id);

  int id() const { return id_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const uint8_t* pixels() const { return pixels_.get(); }
  bool empty() const { return !pixels_; }

 private:
  int id_;
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<uint8_t[]> pixels_;
};

}  // namespace zarn
