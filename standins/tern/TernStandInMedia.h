#pragma once
// The media records the stand-in's capture and players send.
#include <cstdint>

#include "VideoEngine/Tern/TernMediaSdk.h"
#include "standins/kit/MediaPump.h"

namespace zarn::standin {

// An I420 picture of the kit as a record of that kind; sender: the user (0: own).
TernMediaSdk::MediaData PictureRecord(int32_t kind, const SentPicture& picture, uint32_t sender);
// 16-bit sound of count samples per channel (channels may be 0: a broken block of bytes).
TernMediaSdk::MediaData SoundRecord(int32_t kind, const int16_t* samples, int32_t bytes, int32_t channels,
                                    int32_t sample_rate, uint32_t sender);

}  // namespace zarn::standin
