/*
 * Turns PCM into a raw, WAVE or MP3 file on disk. SetFile picks the type, SetFormat stores the
 * output format, and Open creates the file and then writes a WAVE header with empty sizes or sets
 * up LAME. Blocks reach the file through WriteEncoded. A mixing writer gets its blocks from
 * WriteSources, which fills each source's ring and then writes only the frames every ring holds:
 * alone, mixed, or split into left and right. CloseFile drops the sources, patches the WAVE sizes
 * or flushes LAME, and closes the handle.
 */
#include "audio-recorder/AudioCapture/CAudioFileWriter.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include <glog/logging.h>
#include <lame/lame.h>

#include "ServiceUtil/TextConvert.h"
#include "audio-recorder/AudioCapture/AudioMixer.h"

namespace zarn::audio {
namespace {

// Upper bound for one conversion batch and one output block; with stereo 16-bit (blockAlign 4) a
// block is 20000 bytes.
constexpr int kMaxBlockFrames = 5000;
// RIFF chunk header (12) + fmt chunk (8 + 16) + data chunk header (8).
constexpr uint32_t kWaveHeaderBytes = 44;

// Writes in little-endian order whatever the host's byte order, as WAVE requires.
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// LAME's worst case for a block of samples.
size_t Mp3BufferSize(int frames, size_t at_least) {
  // For example, 5000 frames give 13450 bytes; at_least keeps the buffer no smaller than the input
  // block.
  return std::max(static_cast<size_t>(frames * 1.25 + 7200), at_least);
}

}  // namespace

CAudioFileWriter::~CAudioFileWriter() { CloseFile(); }

void CAudioFileWriter::SetFile(const std::string& path) {
  path_ = path;
  const size_t dot = path.rfind('.');
  // Without a dot the whole path is compared, so "rec" is raw; "rec.MP3" is raw too, since the
  // match is case-sensitive.
  const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  if (ext == "mp3")
    type_ = kTypeMp3;
  else if (ext == "wav")
    type_ = kTypeWave;
  else
    type_ = kTypeRaw;
}

void CAudioFileWriter::SetFormat(const TargetAudioFormat* format) {
  if (!format) return;
  format_ = *format;
  DeriveOutputFields(&format_);
}

bool CAudioFileWriter::Open() {
  // SetFile never sets kTypeNone, so this only fails before any SetFile.
  if (type_ == kTypeNone) {
    LOG(WARNING) << "open file type is unknown:" << path_;
    return false;
  }
  // An already open writer reports success without reopening or rechecking the format.
  if (open_) return true;
  if (type_ == kTypeMp3 && (format_.sampleFormat != kSampleS16 || format_.channels < 1 || format_.channels > 2)) {
    // LAME takes 16-bit mono or stereo; anything else would be encoded as noise.
    LOG(ERROR) << "mp3 output needs 16-bit mono or stereo: " << DescribeFormat(format_);
    return false;
  }

  // CREATE_ALWAYS truncates an existing file; FILE_SHARE_READ lets other readers open it during
  // recording.
  file_.reset(CreateFileW(Utf8ToWide(path_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    open_ = false;
    LOG(WARNING) << "CreateFileW:" << path_ << " Error: " << GetLastError();
    return false;
  }
  open_ = true;
  // Counts payload bytes only; FinishWave turns this into the header sizes.
  data_bytes_ = 0;

  if (type_ == kTypeWave) {
    // The RIFF size (offset 4) and data size (offset 40) stay zero until FinishWave; format tag 1
    // is integer PCM with a 16-byte fmt chunk.
    uint8_t header[kWaveHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, 1);
    PutLe16(header + 22, static_cast<uint16_t>(format_.channels));
    PutLe32(header + 24, static_cast<uint32_t>(format_.sampleRate));
    PutLe32(header + 28, static_cast<uint32_t>(format_.bytesPerSecond));
    PutLe16(header + 32, static_cast<uint16_t>(format_.blockAlign));
    PutLe16(header + 34, static_cast<uint16_t>(format_.bitsPerSample));
    std::memcpy(header + 36, "data", 4);
    DWORD written = 0;
    // A failed header write is only logged; Open still returns true.
    if (!WriteFile(file_.get(), header, sizeof(header), &written, nullptr))
      LOG(WARNING) << "write date to file err:" << GetLastError();
    FlushFileBuffers(file_.get());
  } else if (type_ == kTypeMp3) {
    lame_ = lame_init();
    bool ok = lame_ != nullptr;
    if (ok) {
      lame_set_num_channels(lame_, format_.channels);
      lame_set_mode(lame_, format_.channels < 2 ? MONO : STEREO);
      lame_set_in_samplerate(lame_, format_.sampleRate);
      lame_set_out_samplerate(lame_, format_.sampleRate);
      // bitRate is in bit/s and LAME takes kbit/s: 128000 becomes 128. Equal input and output
      // rates keep LAME from resampling.
      lame_set_brate(lame_, format_.bitRate / 1000);
      ok = lame_init_params(lame_) >= 0;
    }
    // Returns the writer to the closed state so that a later Open can try again.
    if (!ok) {
      LOG(ERROR) << "lame set-up failed: " << DescribeFormat(format_) << " bitrate:" << format_.bitRate;
      if (lame_) lame_close(lame_);
      lame_ = nullptr;
      file_.reset();
      open_ = false;
      return false;
    }
  }
  return true;
}

void CAudioFileWriter::WriteToFile(const void* data, size_t bytes) {
  DWORD written = 0;
  if (!WriteFile(file_.get(), data, static_cast<DWORD>(bytes), &written, nullptr)) {
    const DWORD error = GetLastError();
    LOG(WARNING) << "write date to file err:" << error;
    LOG(WARNING) << "WriteFile:" << path_ << " Error: " << error;
  }
}

bool CAudioFileWriter::GrowEncodeBuffer(size_t size, const char* failure_text) {
  // Resize takes an int32_t, so a size above INT32_MAX always fails; a big enough buffer is never
  // shrunk.
  if (size <= static_cast<size_t>(encode_.GetCapacity()) ||
      (size <= INT32_MAX && encode_.Resize(static_cast<int32_t>(size))))
    return true;
  LOG(WARNING) << failure_text;
  return false;
}

void CAudioFileWriter::WriteEncoded(const void* data, int bytes, int frames) {
  // A closed writer and empty or null blocks are dropped without a log.
  if (!open_ || !data || bytes <= 0 || frames <= 0) return;
  if (type_ == kTypeRaw || type_ == kTypeWave) {
    data_bytes_ += static_cast<uint64_t>(bytes);
    WriteToFile(data, static_cast<size_t>(bytes));
  } else if (type_ == kTypeMp3 && lame_) {
    // LAME reads frames * channels samples: never more than the block holds.
    frames = std::min(frames, bytes / format_.blockAlign);
    const size_t size = Mp3BufferSize(frames, static_cast<size_t>(bytes));
    if (!GrowEncodeBuffer(size, "alloc err:write to encode buf is failed")) return;
    // LAME's entry points take non-const pointers; mono passes the same buffer as left and right.
    auto* pcm = static_cast<short*>(const_cast<void*>(data));
    int k = format_.channels >= 2
                ? lame_encode_buffer_interleaved(lame_, pcm, frames, encode_.GetData(), static_cast<int>(size))
                : lame_encode_buffer(lame_, pcm, pcm, frames, encode_.GetData(), static_cast<int>(size));
    // Zero means LAME kept the samples for a later frame; negative results are dropped.
    if (k > 0) {
      data_bytes_ += static_cast<uint64_t>(k);
      WriteToFile(encode_.GetData(), static_cast<size_t>(k));
    }
  }
}

void CAudioFileWriter::AddSource(int id, const AudioFormat* format) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only a new id is refused; re-adding an existing id just updates its format.
  if (!sources_.empty() && sources_.find(id) == sources_.end() && format_.sampleFormat != kSampleS16) {
    // Mixing and channel splitting work on 16-bit samples; anything else would
    // be mixed into noise. The file keeps the first source alone.
    LOG(ERROR) << "cannot mix a second source into " << path_ << " (" << DescribeFormat(format_) << "); source " << id
               << " is not written";
    return;
  }
  auto& slot = sources_[id];
  // The slot exists even with a null format; an empty ring then keeps the common amount at zero
  // until this source gets data.
  if (!slot) slot = std::make_unique<WriterSource>();
  if (!format) return;
  WriterSource& s = *slot;
  s.format = *format;
  // The controller hands over the output format itself, whose sizes are left for us to derive.
  if (s.format.blockAlign == 0) DeriveOutputFields(&s.format);
  // A failed Setup removes the source so that the others are not held back.
  if (!s.resampler.Setup(s.format, format_)) {
    // A source that can't be converted would hold the other one back forever.
    sources_.erase(id);
    return;
  }
  // Without conversion, source bytes must already be in the writer's format and go into the ring
  // as is.
  s.resample = s.resampler.converts();
}

void CAudioFileWriter::WriteSources(const void* data, int bytes, int frames, int id) {
  (void)frames;  // counted from the bytes
  if (bytes <= 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = sources_.find(id);
  // Ids never added, or refused by AddSource, are dropped here.
  if (it == sources_.end()) return;
  WriterSource& src = *it->second;
  if (src.resample) {
    std::vector<uint8_t> zeros;
    // A null block stands for `bytes` of silence in the source's own format.
    if (!data) {  // silence still has to go through the conversion to keep the length
      zeros.assign(static_cast<size_t>(bytes), SilenceByte(src.format));
      data = zeros.data();
    }
    const int align = src.format.blockAlign;
    // A trailing partial frame is dropped: 4002 bytes at blockAlign 4 give 1000 frames.
    const int total = bytes / align;
    const auto* p = static_cast<const uint8_t*>(data);
    for (int done = 0; done < total; done += kMaxBlockFrames) {
      const int count = std::min(kMaxBlockFrames, total - done);
      src.resampler.Convert(p + static_cast<size_t>(done) * align, count, &src.ring);
    }
  } else {
    std::vector<uint8_t> silence;
    if (!data && SilenceByte(format_) != 0) {  // zero bytes are not silence in unsigned 8-bit
      silence.assign(static_cast<size_t>(bytes), SilenceByte(format_));
      data = silence.data();
    }
    if (src.ring.Write(data, static_cast<size_t>(bytes)) < 0)
      LOG(WARNING) << "alloc err:write to swap encode buf is failed";
  }

  // A zero blockAlign means SetFormat never derived the sizes, so nothing can be aligned or
  // written.
  const size_t align = static_cast<size_t>(format_.blockAlign);
  if (align == 0) return;
  // Common amount: the fullest share every ring holds, cut to whole frames. Rings of 8002 and
  // 10000 bytes at align 4 give 8000 bytes, which is 2000 frames.
  size_t m = SIZE_MAX;
  for (auto& kv : sources_) m = std::min(m, static_cast<size_t>(kv.second->ring.Used()));
  m -= m % align;
  if (m == 0) return;

  // Both mix buffers must hold one full block before any ring is read.
  const size_t block_bytes = kMaxBlockFrames * align;
  auto grow = [&](CMemBuffer& b) {
    return static_cast<size_t>(b.GetCapacity()) >= block_bytes || b.Resize(static_cast<int32_t>(block_bytes));
  };
  if (!grow(mix_a_) || !grow(mix_b_)) {
    LOG(WARNING) << "alloc err:write to swap encode buf is failed";
    return;
  }
  // Split only for two or more sources with mixing off, stereo output and MP3; otherwise several
  // sources are mixed.
  const bool split = sources_.size() >= 2 && !mix_ && format_.channels >= 2 && type_ == kTypeMp3;
  size_t frames_left = m / align;
  while (frames_left > 0) {
    const int count = static_cast<int>(std::min<size_t>(kMaxBlockFrames, frames_left));
    const size_t n = count * align;
    if (sources_.size() == 1) {
      sources_.begin()->second->ring.Read(mix_a_.GetData(), n);
      WriteEncoded(mix_a_.GetData(), static_cast<int>(n), count);
    } else if (!split) {
      MixSources(n, count);
    } else {
      auto first = sources_.begin();
      auto second = std::next(first);
      first->second->ring.Read(mix_a_.GetData(), n);
      second->second->ring.Read(mix_b_.GetData(), n);
      // Keep each source's left channel, one sample per frame.
      const size_t step = align / sizeof(int16_t);
      auto* a = reinterpret_cast<int16_t*>(mix_a_.GetData());
      auto* b = reinterpret_cast<int16_t*>(mix_b_.GetData());
      for (int i = 0; i < count; ++i) {
        a[i] = a[i * step];
        b[i] = b[i * step];
      }
      // std::map orders ids, so source 1 (microphone) goes left and source 2 (speaker) right.
      EncodeSplitChannels(mix_a_.GetData(), mix_b_.GetData(), n, count);
    }
    // Frames beyond the common amount stay in the fuller rings for a later call.
    frames_left -= static_cast<size_t>(count);
  }
}

void CAudioFileWriter::MixSources(size_t n, int count) {
  auto it = sources_.begin();
  // The first ring's block collects the mix; each further source is read into mix_b_ and mixed
  // into it.
  it->second->ring.Read(mix_a_.GetData(), n);
  for (++it; it != sources_.end(); ++it) {
    it->second->ring.Read(mix_b_.GetData(), n);
    MixSamplesAdaptive(reinterpret_cast<int16_t*>(mix_a_.GetData()), reinterpret_cast<const int16_t*>(mix_b_.GetData()),
                       count, format_.channels);
  }
  WriteEncoded(mix_a_.GetData(), static_cast<int>(n), count);
}

void CAudioFileWriter::EncodeSplitChannels(uint8_t* left, uint8_t* right, size_t n, int count) {
  // Does nothing unless an MP3 file is open with LAME set up.
  if (type_ != kTypeMp3 || !lame_ || !open_) return;
  const size_t size = Mp3BufferSize(count, n);
  if (!GrowEncodeBuffer(size, "alloc err:write to encode buf is failed")) return;
  if (format_.sampleFormat != kSampleS16) return;
  int k = lame_encode_buffer(lame_, reinterpret_cast<short*>(left), reinterpret_cast<short*>(right), count,
                             encode_.GetData(), static_cast<int>(size));
  if (k > 0) {
    data_bytes_ += static_cast<uint64_t>(k);
    WriteToFile(encode_.GetData(), static_cast<size_t>(k));
  }
}

void CAudioFileWriter::FinishWave() {
  // The 32-bit size fields saturate past 4 GiB rather than wrap to a small
  // size that would hide most of the recording from players.
  const uint64_t max_data = 0xFFFFFFFFull - 36;
  uint64_t data = data_bytes_;
  if (data > max_data) data = max_data - max_data % static_cast<uint64_t>(std::max(1, format_.blockAlign));
  LARGE_INTEGER zero{}, here{};
  // The current position is saved and restored after patching, so the file pointer ends where the
  // data ends.
  SetFilePointerEx(file_.get(), zero, &here, FILE_CURRENT);
  auto put = [&](LONGLONG offset, uint32_t value) {
    uint8_t bytes[4];
    PutLe32(bytes, value);
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    DWORD written = 0;
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) || !WriteFile(file_.get(), bytes, 4, &written, nullptr))
      LOG(WARNING) << "write date to file err:" << GetLastError();
  };
  put(4, static_cast<uint32_t>(data + 36));
  put(40, static_cast<uint32_t>(data));
  SetFilePointerEx(file_.get(), here, nullptr, FILE_BEGIN);
}

void CAudioFileWriter::FinishMp3() {
  if (!lame_) return;
  // Sized from one second of frames: 44100 Hz gives 62325 bytes.
  const size_t size = static_cast<size_t>(format_.sampleRate * 1.25 + 7200);
  if (GrowEncodeBuffer(size, "alloc err:write to enc encode buf is failed")) {
    // Writes the frames LAME still holds; without this call the end of the recording would be
    // lost.
    int k = lame_encode_flush(lame_, encode_.GetData(), static_cast<int>(size));
    if (k > 0) {
      data_bytes_ += static_cast<uint64_t>(k);
      DWORD written = 0;
      if (!WriteFile(file_.get(), encode_.GetData(), static_cast<DWORD>(k), &written, nullptr))
        LOG(WARNING) << "write date to file err:" << GetLastError();
    }
  }
}

void CAudioFileWriter::CloseFile() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared under the lock first; an encoder that writes afterwards finds no source and its data
    // is dropped.
    sources_.clear();
  }
  if (open_ && file_) {
    if (type_ == kTypeWave)
      FinishWave();
    else if (type_ == kTypeMp3)
      FinishMp3();
  }
  if (lame_) {
    lame_close(lame_);
    lame_ = nullptr;
  }
  if (file_) {
    // The handle is released from file_ and closed here so that a failure can be logged with the
    // path.
    HANDLE h = file_.release();
    if (!CloseHandle(h)) LOG(WARNING) << "CloseFile:" << path_ << " Error: " << GetLastError();
  }
  // data_bytes_ survives the close and stays readable through data_bytes().
  open_ = false;
}

}  // namespace zarn::audio
