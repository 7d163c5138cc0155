#pragma once
// The AnyChat cloud endpoint the engine connects to: a deployment setting
// (CMake cache option ZARN_ANYCHAT_HOST), empty unless configured.
namespace zarn {

const char* AnyChatCloudHost();

}  // namespace zarn
