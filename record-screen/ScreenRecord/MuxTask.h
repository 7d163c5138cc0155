#pragma once
// One job for the muxing thread of a recording task.
#include <cstdint>

#include "Records/VideoFrame.h"

namespace zarn::recscreen {

enum MuxTaskType : int {
  kMuxIntro = 1,        // play the intro animation
  kMuxIntroSound = 2,   // the intro sound, as long as the animation
  kMuxVideo = 4,        // write the picture
  kMuxAudio = 8,        // ask for value ms of the audio source
  kMuxOutro = 16,       // play the outro animation, then finish (16)
  kMuxOutroSound = 32,  // the outro sound through FinishWithRawAudio, then finish (32)
};

struct MuxTask {
  int type = 0;
  VideoFrame picture;  // I420 for kMuxVideo
  int64_t value = 0;
};

}  // namespace zarn::recscreen
