#include "record-screen/NewClient/ResyncFrameReader.h"

#include <algorithm>

namespace zarn::recscreen {

void ResyncFrameReader::Reset() {
  held_.clear();
  used_ = 0;
  state_ = State::kHeader;
  frame_.Clear();
}

void ResyncFrameReader::Feed(const uint8_t* bytes, size_t count, const CompleteFn& on_complete) {
  if (count > 0) held_.insert(held_.end(), bytes, bytes + count);
  for (;;) {
    size_t avail = held_.size() - used_;
    const uint8_t* p = held_.data() + used_;
    if (state_ == State::kHeader) {
      if (avail < kFrameHeaderBytes) break;
      FrameHeader header = ReadFrameHeader(p);
      // A "PF" inside garbage is no header unless its total length agrees with
      // its own parts: taken as it stands it could swallow every later frame.
      bool consistent = header.total_length == kFrameLengthOverhead + header.src_length + header.dst_length +
                                                   static_cast<uint64_t>(header.data_length);
      if (!HasFrameMagic(p) || !consistent) {
        frame_.Clear();
        ++used_;  // look for the header again one byte further on
        continue;
      }
      std::copy(p, p + kFrameHeaderBytes, frame_.header);
      frame_.payload_length = header.data_length;
      used_ += kFrameHeaderBytes;
      state_ = State::kNames;
      continue;
    }
    if (state_ == State::kNames) {
      size_t src = frame_.header[8], dst = frame_.header[9];
      if (avail < src + dst) break;
      frame_.src.assign(reinterpret_cast<const char*>(p), src);
      frame_.dst.assign(reinterpret_cast<const char*>(p + src), dst);
      used_ += src + dst;
      state_ = State::kPayload;
      continue;
    }
    // Payload: copied into the frame's own buffer as it arrives.
    if (!frame_.payload) frame_.payload = std::make_shared<CMemBuffer>();
    uint32_t have = static_cast<uint32_t>(frame_.payload->Size());
    uint32_t missing = frame_.payload_length - have;
    size_t take = std::min<size_t>(avail, missing);
    if (take > 0 && frame_.payload->Write(p, static_cast<int32_t>(take)) < 0) {
      // Cannot hold it: drop the frame and look for the next header.
      used_ += take;
      frame_.Clear();
      state_ = State::kHeader;
      continue;
    }
    used_ += take;
    if (take < missing) break;
    if (static_cast<uint32_t>(frame_.payload->Size()) == frame_.payload_length) on_complete(frame_);
    frame_.Clear();
    state_ = State::kHeader;
  }
  // Keep the unread bytes at the front.
  if (used_ > 0) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ = 0;
  }
}

}  // namespace zarn::recscreen
