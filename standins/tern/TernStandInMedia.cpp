#include "standins/tern/TernStandInMedia.h"

namespace zarn::standin {

namespace sdk = TernMediaSdk;

sdk::MediaData PictureRecord(int32_t kind, const SentPicture& p, uint32_t sender) {
  sdk::MediaData d{};
  d.kind = kind;
  d.format = sdk::kFormatI420;
  d.width = p.image->width;
  d.height = p.image->height;
  d.y = p.image->y.data();
  d.u = p.image->u.data();
  d.v = p.image->v.data();
  d.y_stride = p.y_stride;
  d.u_stride = p.u_stride;
  d.v_stride = p.v_stride;
  d.sender = sender;
  return d;
}

sdk::MediaData SoundRecord(int32_t kind, const int16_t* samples, int32_t bytes, int32_t channels, int32_t sample_rate,
                           uint32_t sender) {
  sdk::MediaData d{};
  d.kind = kind;
  d.sample_rate = sample_rate;
  d.channels = channels;
  d.audio_bytes = bytes;
  d.audio = reinterpret_cast<const uint8_t*>(samples);
  d.sender = sender;
  return d;
}

}  // namespace zarn::standin
