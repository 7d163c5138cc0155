#include "ffrecord/AacConfig.h"

#include <iterator>

namespace zarn::ffrecord {

namespace {

constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                          22050, 16000, 12000, 11025, 8000,  7350};

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

}  // namespace

std::vector<uint8_t> MakeAacConfig(const AVCodecParameters* stream) {
  // Main, LC, SSR and LTP map straight to their object types; anything else
  // (HE variants signal SBR implicitly in ADTS) is described as LC.
  const int profile = stream->profile;
  const uint32_t objectType = (profile >= FF_PROFILE_AAC_MAIN && profile <= FF_PROFILE_AAC_LTP)
                                  ? static_cast<uint32_t>(profile + 1)
                                  : 2;
  int rateIndex = 15;
  for (size_t i = 0; i < std::size(kRates); ++i) {
    if (kRates[i] == stream->sample_rate) rateIndex = static_cast<int>(i);
  }
  const int channels = stream->ch_layout.nb_channels;
  const uint32_t channelConfig = channels == 8 ? 7 : (channels >= 1 && channels <= 6 ? channels : 0);

  BitWriter w;
  w.Put(objectType, 5);
  w.Put(static_cast<uint32_t>(rateIndex), 4);
  if (rateIndex == 15) w.Put(static_cast<uint32_t>(stream->sample_rate), 24);
  w.Put(channelConfig, 4);
  w.Put(0, 3);  // 1024-sample frames, no core coder, no extension
  return w.Take();
}

void StripAdtsHeader(AVPacket* packet) {
  if (packet->size < 7) return;
  const uint8_t* d = packet->data;
  if (d[0] != 0xFF || (d[1] & 0xF6) != 0xF0) return;  // sync word, layer 0
  const int header = (d[1] & 0x01) ? 7 : 9;             // 9 with a CRC
  if (packet->size <= header) return;
  packet->data += header;
  packet->size -= header;
}

}  // namespace zarn::ffrecord
