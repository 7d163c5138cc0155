/*
 * Gives a test a Core Audio capture endpoint whose answers all come from one FakeEndpointState.
 * FakeDevice::Activate makes a FakeAudioClient, its GetService makes a FakeCaptureClient, and all
 * three keep a raw pointer to that state, so the test must keep the state alive until the last
 * object is released. Initialize appends each offered format to offered and answers through
 * accepts. GetBuffer then hands out one queued packet per call and counts frames by the block
 * align of the last offered format, so Initialize has to come before any read. Initialize, Start,
 * Stop, GetBuffer and GetNextPacketSize take the state's mutex, so the test can queue packets
 * while a capture runs.
 */
#pragma once
// A Core Audio endpoint played by the test: IMMDevice -> IAudioClient ->
// IAudioCaptureClient, with the mix format, the formats the "device" accepts,
// the packets it delivers and the failures it reports all set by the test.
// Reference counts are real; the test holds the objects in ComPtrs.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace zarn::audio::test {

// Reference counting shared by the endpoint objects. QueryInterface answers only IUnknown and I,
// adding a reference, and Release deletes the object through the virtual destructor when the count
// reaches zero.
template <typename I>
class FakeUnknown : public I {
 public:
  virtual ~FakeUnknown() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(I))) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  // Starts at 1, so a freshly made object already carries the reference that Activate or
  // GetService hands to its caller.
  std::atomic<ULONG> refs_{1};
};

// Shared state of one fake endpoint.
struct FakeEndpointState {
  std::mutex mutex;
  // Copied into new CoTaskMemAlloc memory on each GetMixFormat, so each caller frees its own copy
  // with CoTaskMemFree. It must hold at least a whole WAVEFORMATEX.
  std::vector<uint8_t> mix_format;  // WAVEFORMATEX bytes handed out by GetMixFormat
  std::function<bool(const WAVEFORMATEX*)> accepts = [](const WAVEFORMATEX*) { return true; };
  // Kept in call order, refused formats included, each as the header plus its cbSize extra bytes.
  std::vector<std::vector<uint8_t>> offered;  // every format Initialize was called with
  DWORD init_flags = 0;
  HRESULT service_result = S_OK;
  HRESULT start_result = S_OK;
  // Returned by GetBufferSize, counted in frames.
  UINT32 buffer_frames = 441;
  // Raw bytes. Frames are the bytes divided by the block align, e.g. 1764 bytes at a block align
  // of 4 give 441 frames.
  std::deque<std::vector<uint8_t>> packets;  // delivered one per GetBuffer
  int started = 0;
  int stopped = 0;
  // Applies to every packet handed out while it is set.
  bool silent_flag = false;
};

class FakeCaptureClient : public FakeUnknown<IAudioCaptureClient> {
 public:
  explicit FakeCaptureClient(FakeEndpointState* s) : s_(s) {}
  // The packet moves into current_, so the returned pointer stays valid until the next GetBuffer;
  // ReleaseBuffer does nothing. With no packet queued it returns AUDCLNT_S_BUFFER_EMPTY, which is
  // a success code, and leaves the outputs unwritten.
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (s_->packets.empty()) return AUDCLNT_S_BUFFER_EMPTY;
    current_ = std::move(s_->packets.front());
    s_->packets.pop_front();
    *data = current_.data();
    *frames = static_cast<UINT32>(current_.size() / BlockAlign());
    *flags = s_->silent_flag ? AUDCLNT_BUFFERFLAGS_SILENT : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override { return S_OK; }
  // Reports the front packet's size without taking it, or 0 frames when none is queued.
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    *frames = s_->packets.empty() ? 0 : static_cast<UINT32>(s_->packets.front().size() / BlockAlign());
    return S_OK;
  }

 private:
  // Uses the last offered format, whether it was accepted or not.
  UINT32 BlockAlign() const { return reinterpret_cast<const WAVEFORMATEX*>(s_->offered.back().data())->nBlockAlign; }
  FakeEndpointState* s_;
  std::vector<uint8_t> current_;
};

class FakeAudioClient : public FakeUnknown<IAudioClient> {
 public:
  explicit FakeAudioClient(FakeEndpointState* s) : s_(s) {}
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD flags, REFERENCE_TIME, REFERENCE_TIME,
                                       const WAVEFORMATEX* format, LPCGUID) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    const auto* p = reinterpret_cast<const uint8_t*>(format);
    // Copying the header plus cbSize extra bytes records an extensible format whole.
    s_->offered.emplace_back(p, p + sizeof(WAVEFORMATEX) + format->cbSize);
    s_->init_flags = flags;
    // The format and flags are recorded before the verdict, so refused offers also show up in
    // offered.
    return s_->accepts(format) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    *frames = s_->buffer_frames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    auto* f = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(s_->mix_format.size()));
    std::memcpy(f, s_->mix_format.data(), s_->mix_format.size());
    *format = f;
    return S_OK;
  }
  // REFERENCE_TIME is in 100 ns units, so these are a 10 ms default period and a 3 ms minimum.
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* def, REFERENCE_TIME* min) override {
    if (def) *def = 100000;
    if (min) *min = 30000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    ++s_->started;
    // Counted even when start_result is a failure.
    return s_->start_result;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    ++s_->stopped;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }
  // A failing service_result refuses every request before the interface is checked. out is cleared
  // first, so any failure leaves it null.
  HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** out) override {
    *out = nullptr;
    if (FAILED(s_->service_result)) return s_->service_result;
    if (!IsEqualIID(riid, __uuidof(IAudioCaptureClient))) return E_NOINTERFACE;
    *out = static_cast<IAudioCaptureClient*>(new FakeCaptureClient(s_));
    return S_OK;
  }

 private:
  FakeEndpointState* s_;
};

class FakeDevice : public FakeUnknown<IMMDevice> {
 public:
  explicit FakeDevice(FakeEndpointState* s) : s_(s) {}
  HRESULT STDMETHODCALLTYPE Activate(REFIID riid, DWORD, PROPVARIANT*, void** out) override {
    if (!IsEqualIID(riid, __uuidof(IAudioClient))) return E_NOINTERFACE;
    *out = static_cast<IAudioClient*>(new FakeAudioClient(s_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    const wchar_t kId[] = L"{fake-endpoint}";
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kId)));
    std::memcpy(*id, kId, sizeof(kId));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

 private:
  FakeEndpointState* s_;
};

}  // namespace zarn::audio::test
