/*
 * Turns the ring's byte stream into frames with a three-state machine kept in ProtoFrame: state 0
 * waits for a header, state 1 for the two names, and state 2 for the data plus any extra bytes.
 * Each state returns when too few bytes are buffered and resumes on the next call. A finished
 * frame is marked as raw, JSON or other and passed to on_frame. Bad headers, allocation failures
 * and unusable JSON go to on_error.
 */
#include "ServiceUtil/FrameParser.h"

#include <windows.h>

#include "ServiceUtil/FrameHeader.h"

namespace zarn {
namespace {

// Parses the payload of a JSON frame; anything unusable becomes the empty object.
void ParseJsonPayload(ProtoFrame& f, const CFrameParser::ErrorFn& on_error) {
  const uint8_t* text = f.payload_bytes.Data();
  size_t n = f.data_length;
  bool ok = false;
  // The depth scan runs before the recursive parser so that deeply nested text never reaches it;
  // empty data also counts as a failure.
  if (n > 0 && CFrameParser::NestingWithin(text, n, CFrameParser::kMaxJsonDepth)) {
    f.json = nlohmann::json::parse(text, text + n, nullptr, false);
    ok = !f.json.is_discarded();
  }
  if (!ok) {
    // The reported code is whatever Windows error the thread last recorded, not a JSON-specific
    // code.
    DWORD code = GetLastError();
    // Handlers of a JSON frame always receive an object, even after a failure.
    f.json = nlohmann::json::object();
    on_error(static_cast<int>(code), "json parse failed", "json::parse");
  }
}

}  // namespace

// Counts brackets outside strings and skips escaped quotes, so [{"a":"[["}] reaches depth 2.
// Surplus closing brackets drive depth below zero without failing.
bool CFrameParser::NestingWithin(const uint8_t* text, size_t length, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void CFrameParser::Parse(CMemRingBuffer& ring, ProtoFrame& f, const FrameFn& on_frame, const ErrorFn& on_error) {
  for (;;) {
    if (f.parse_state == 0) {
      if (ring.Available() < static_cast<int32_t>(kFrameHeaderSize)) return;
      uint8_t h[kFrameHeaderSize];
      ring.Read(h, sizeof(h));
      if (!HasFrameMagic(h)) {
        on_error(kReportBadHeader, "proto header is error", "PF");
        // The 14 bytes are already consumed, so the next 14 are tried at once.
        continue;
      }
      FrameHeader fh = ReadFrameHeader(h);
      // Summed in 64 bits so that names plus a data length near 2^32 cannot wrap below
      // total_length.
      uint64_t needed = static_cast<uint64_t>(kFrameLengthOverhead) + fh.src_length + fh.dst_length + fh.data_length;
      // Names of 3 and 4 bytes with 10 data bytes need 23: a total of 22 is rejected, and a total
      // of 30 leaves 7 extra bytes that are skipped after the data.
      if (fh.total_length < needed || fh.total_length > kMaxTotalLength) {
        on_error(kReportBadHeader, "proto header is error", "length");
        continue;
      }
      f.reserved = fh.reserved;
      f.type = fh.type;
      f.total_length = fh.total_length;
      f.src_length = fh.src_length;
      f.dst_length = fh.dst_length;
      f.data_length = fh.data_length;
      f.parse_state = 1;
    }
    if (f.parse_state == 1) {
      int32_t names = f.src_length + f.dst_length;
      if (ring.Available() < names) return;
      f.src.resize(f.src_length);
      f.dst.resize(f.dst_length);
      ring.Read(f.src.data(), f.src_length);
      ring.Read(f.dst.data(), f.dst_length);
      f.parse_state = 2;
    }
    // State 2: the data and any extra bytes the total length counts.
    uint32_t rest = f.total_length - kFrameLengthOverhead - f.src_length - f.dst_length;
    // Waits until the whole remainder is buffered, so the payload is read in one piece.
    if (static_cast<uint32_t>(ring.Available()) < rest) return;
    int32_t data = static_cast<int32_t>(f.data_length);
    f.payload_bytes.SetPosition(0);
    // One byte beyond the data holds a terminating zero, so the payload can be read as a C string.
    if (!f.payload_bytes.Resize(data + 1)) {
      // Cannot hold the payload: skip the frame rather than deliver stale bytes.
      ring.Read(nullptr, static_cast<int32_t>(rest));
      f.parse_state = 0;
      on_error(ERROR_NOT_ENOUGH_MEMORY, "proto data is error", "out of memory");
      continue;
    }
    ring.Read(f.payload_bytes.Data(), data);
    f.payload_bytes.Data()[data] = 0;
    // Discards the extra bytes the total length counts beyond the data.
    ring.Read(nullptr, static_cast<int32_t>(rest - f.data_length));
    f.parse_state = 0;
    // raw is cleared for every frame so that no pointer from the previous frame remains. It points
    // into payload_bytes, which the next frame overwrites.
    f.raw = nullptr;
    if (f.type == kFrameRaw0 || f.type == kFrameRaw) {
      f.json = nullptr;
      f.raw = f.payload_bytes.Data();
    } else if (f.type == kFrameJson) {
      ParseJsonPayload(f, on_error);
    } else {
      f.json = nullptr;
    }
    // The same ProtoFrame object is handed over for every frame; a handler must copy what it
    // keeps.
    on_frame(f);
  }
}

}  // namespace zarn
