#pragma once
#include <string>

#include "Util/IMessage.h"

// A saved picture ("pictureRecordAck"). Its "unique" is in milliseconds.
// The file path is held in the ANSI code page like every other text and
// reaches the host converted to UTF-8 once, by the notification sender.
class PictureRecordAck : public QMessage {
 public:
  PictureRecordAck();
  ~PictureRecordAck() override;
  std::string toJson() override;

  bool isFeman = false;
  std::string userId;
  std::string lessonId;
  std::string file;
  std::string engine;
};
