#pragma once
// The waveIn and waveOut calls of the wave device list and the waveIn capture,
// behind an interface so that tests can play the driver. SystemWaveInApi()
// passes them to winmm.
#include <windows.h>

#include <mmsystem.h>

namespace zarn::audio {

class IWaveInApi {
 public:
  virtual ~IWaveInApi() = default;
  virtual UINT InGetNumDevs() = 0;
  virtual MMRESULT InGetDevCaps(UINT id, WAVEINCAPSW* caps) = 0;
  virtual UINT OutGetNumDevs() = 0;
  virtual MMRESULT OutGetDevCaps(UINT id, WAVEOUTCAPSW* caps) = 0;
  virtual MMRESULT Open(HWAVEIN* handle, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                        DWORD flags) = 0;
  virtual MMRESULT PrepareHeader(HWAVEIN handle, WAVEHDR* header) = 0;
  virtual MMRESULT UnprepareHeader(HWAVEIN handle, WAVEHDR* header) = 0;
  virtual MMRESULT AddBuffer(HWAVEIN handle, WAVEHDR* header) = 0;
  virtual MMRESULT Start(HWAVEIN handle) = 0;
  virtual MMRESULT Stop(HWAVEIN handle) = 0;
  virtual MMRESULT Reset(HWAVEIN handle) = 0;
  virtual MMRESULT Close(HWAVEIN handle) = 0;
};

IWaveInApi* SystemWaveInApi();

}  // namespace zarn::audio
