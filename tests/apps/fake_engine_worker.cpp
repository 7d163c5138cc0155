// zarn-video-render with stand-in engines: each logs what it is asked to do,
// so the end-to-end tests see engine selection and switching without any SDK.
// Engines 0 to 2 exist; 3 ("tern") is missing, as on Windows XP.
#include <windows.h>

#include <string>

#include "Util/LogLine.h"
#include "VideoEngine/IVideoEngine.h"
#include "apps/ProcessObjects.h"
#include "apps/RequestLog.h"
#include "apps/VideoRenderApp.h"

namespace {

class LoggingEngine : public zarn::IVideoEngine {
 public:
  explicit LoggingEngine(int type) : type_(type) {}
  void Release() override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Release";
    delete this;
  }
  void Start(const nlohmann::json& options, zarn::IVideoEngineCallback* callback) override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Start " << zarn::MaskSecretsText(options.dump())
                << (callback ? " with callback" : "");
  }
  void Config(const nlohmann::json& options) override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Config " << options.dump();
  }
  void Stop() override { ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " Stop"; }
  void StreamConfig(const nlohmann::json& config) override {
    ZARN_LOG(zarn::LogLevel::Info) << "fake engine " << type_ << " StreamConfig " << config.dump();
  }
  bool OnDeviceChanged(zarn::DeviceChangeEvent*) override { return true; }

 private:
  ~LoggingEngine() override = default;
  int type_;
};

}  // namespace

static zarn::ProcessObjects g_process_objects;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return zarn::RunVideoRender(instance, [](int type, HWND) -> zarn::IVideoEngine* {
    return type >= 0 && type <= 2 ? new LoggingEngine(type) : nullptr;
  });
}
