#pragma once
// The parameter interface of the stand-in engine: forwards to the engine,
// which journals and acts. Deletes itself on release.
#include "standins/agora/AgoraStandInEngine.h"

namespace zarn::standin {

class AgoraStandInParameters final : public agora::rtc::IRtcEngineParameter {
 public:
  explicit AgoraStandInParameters(AgoraStandInEngine& engine) : engine_(engine) {}
  void release() override;
  int setParameters(const char* json) override { return engine_.SetParameters(json); }
  int setParameter(const char* key, const char* json_value) override { return engine_.SetParameter(key, json_value); }
  int setString(const char* key, const char* value) override { return engine_.SetString(key, value); }
  int convertPath(const char* path, agora::rtc::IText** result) override { return engine_.ConvertPath(path, result); }
  int setProfile(const char* json, bool merge) override { return engine_.SetProfile(json, merge); }

 private:
  ~AgoraStandInParameters() = default;
  AgoraStandInEngine& engine_;
};

}  // namespace zarn::standin
