#pragma once
// The audio recorder's start-up and run, shared by the program and by test
// builds that put their own devices behind the controller.
#include <windows.h>

#include <memory>

#include "audio-recorder/apps/capture/ICaptureDevices.h"

namespace zarn::audio {

// Connects the host link, opens the log, runs the main window until the
// message loop ends and returns the exit code (0). make_devices: empty for the machine's.
int RunAudioRecorder(CaptureDevicesFactory make_devices = nullptr);

}  // namespace zarn::audio
