#pragma once
// AAC copied from an ADTS stream into a container that wants raw AAC: the
// decoder configuration the ADTS headers carry, and the headers removed.
#include <cstdint>
#include <vector>

#include "ffrecord/FFmpegPtr.h"

namespace zarn::ffrecord {

// The two-byte AudioSpecificConfig for an AAC stream of that profile, rate and
// channel count (five bytes when the rate has no index of its own).
std::vector<uint8_t> MakeAacConfig(const AVCodecParameters* stream);

// Drops a leading ADTS header from the packet; packets without one stay as they are.
void StripAdtsHeader(AVPacket* packet);

}  // namespace zarn::ffrecord
