// The device manager's notification filter, fed directly (Core Audio under
// this platform never calls it), and what it reports without any endpoint.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Util/ComPtr.h"
#include "audio-recorder/AudioCapture/CDeviceManager.h"

namespace zarn::audio {
namespace {

// Collects what the two handlers receive, in arrival order, so the test can check both which calls
// got through and in what sequence.
struct Seen {
  // Each pair holds the flow, cast to int, and the id; a null id is stored as "(none)".
  std::vector<std::pair<int, std::wstring>> defaults;
  std::vector<std::pair<std::wstring, DWORD>> states;
};

// Calls made before RegisterNotification and after UnregisterNotification reach no handler. While
// registered, a default change is passed on only for the eConsole role, and state changes are
// passed on.
TEST(DeviceManager, PassesOnlyConsoleDefaultsAndOnlyWhileRegistered) {
  ScopedCoInit com;
  CDeviceManager manager;
  Seen seen;
  manager.SetDefaultDeviceChangedHandler([&](EDataFlow flow, const wchar_t* id) {
    seen.defaults.push_back({flow, id ? id : L"(none)"});
  });
  manager.SetDeviceStateChangedHandler([&](const wchar_t* id, DWORD state) { seen.states.push_back({id, state}); });

  manager.OnDefaultDeviceChanged(eRender, eConsole, L"before");
  manager.OnDeviceStateChanged(L"before", DEVICE_STATE_UNPLUGGED);
  EXPECT_TRUE(seen.defaults.empty());
  EXPECT_TRUE(seen.states.empty());

  ASSERT_TRUE(manager.RegisterNotification());
  // A second RegisterNotification while already registered still reports success.
  EXPECT_TRUE(manager.RegisterNotification());  // already listening
  // The eMultimedia and eCommunications roles are dropped, so only the two eConsole calls below
  // count toward the expected size of 2.
  manager.OnDefaultDeviceChanged(eRender, eMultimedia, L"mm");
  manager.OnDefaultDeviceChanged(eCapture, eCommunications, L"comm");
  manager.OnDefaultDeviceChanged(eCapture, eConsole, L"console");
  manager.OnDefaultDeviceChanged(eRender, eConsole, nullptr);
  manager.OnDeviceStateChanged(L"dev", DEVICE_STATE_DISABLED);
  ASSERT_EQ(seen.defaults.size(), 2u);
  EXPECT_EQ(seen.defaults[0], std::make_pair(static_cast<int>(eCapture), std::wstring(L"console")));
  EXPECT_EQ(seen.defaults[1], std::make_pair(static_cast<int>(eRender), std::wstring(L"(none)")));
  ASSERT_EQ(seen.states.size(), 1u);
  EXPECT_EQ(seen.states[0].second, static_cast<DWORD>(DEVICE_STATE_DISABLED));

  manager.UnregisterNotification();
  manager.OnDeviceStateChanged(L"after", DEVICE_STATE_ACTIVE);
  manager.OnDefaultDeviceChanged(eRender, eConsole, L"after");
  EXPECT_EQ(seen.states.size(), 1u);
  EXPECT_EQ(seen.defaults.size(), 2u);
}

// AddRef and Release are both expected to return 1, so the count never moves and the stack-held
// manager survives Release.
TEST(DeviceManager, AnswersQueryInterfaceForItsTwoInterfacesOnly) {
  ScopedCoInit com;
  CDeviceManager manager;
  void* out = nullptr;
  // The returned pointer must equal the IMMNotificationClient base subobject, which is the address
  // a static_cast produces.
  EXPECT_EQ(manager.QueryInterface(__uuidof(IMMNotificationClient), &out), S_OK);
  EXPECT_EQ(out, static_cast<IMMNotificationClient*>(&manager));
  // out still holds the pointer from the previous call, so this checks that a refused interface
  // also clears it.
  EXPECT_EQ(manager.QueryInterface(__uuidof(IMMDevice), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(manager.AddRef(), 1u);
  EXPECT_EQ(manager.Release(), 1u);
}

// The dump must list deviceIndex, deviceName, flow, state, the two periods and formFactor in that
// order. The name is converted to UTF-8, flow and formFactor are written as names, and state stays
// numeric.
TEST(DeviceManager, JsonOfARecordKeepsItsKeyOrder) {
  AudioEndpointInfo info;
  info.id = L"{0.0.1.00000000}.{abc}";
  info.name = L"Mic \u00e9";
  info.flow = eCapture;
  info.state = DEVICE_STATE_ACTIVE;
  info.defaultDevicePeriod = 100000;
  info.minimumDevicePeriod = 30000;
  info.formFactor = 4;
  EXPECT_EQ(CDeviceManager::DeviceToJson(info).dump(),
            "{\"deviceIndex\":\"{0.0.1.00000000}.{abc}\",\"deviceName\":\"Mic \xC3\xA9\",\"flow\":\"eCapture\","
            "\"state\":1,\"defaultDevicePeriod\":100000,\"minimumDevicePeriod\":30000,\"formFactor\":\"Microphone\"}");
}

}  // namespace
}  // namespace zarn::audio

namespace zarn::audio {
namespace {

// Against a real sound server: the test device_manager_with_sound_server runs
// these cases under tests/support/pulse_server.py. Without the server there is
// nothing to list, which fails.
TEST(DeviceManagerWithSoundServer, ListsEndpointsAndDefaults) {
  ScopedCoInit com(COINIT_APARTMENTTHREADED);
  CDeviceManager manager;
  // Enumerating only capture flows must produce only eCapture entries, which the loop checks.
  ASSERT_TRUE(manager.Enumerate(CDeviceManager::kCaptureFlows));
  ASSERT_FALSE(manager.endpoints().empty()) << "no capture endpoint: no sound server (run under pulse_server.py)";
  for (const auto& e : manager.endpoints()) EXPECT_EQ(e->flow, eCapture);
  ComPtr<IMMDevice> device;
  auto def = manager.GetDefaultCaptureEndpoint(&device);
  ASSERT_TRUE(def);
  EXPECT_TRUE(device);
  int defaults = 0;
  // Exactly one listed endpoint must be flagged as default and carry the id of the returned
  // default.
  for (const auto& e : manager.endpoints()) defaults += e->isDefault && e->id == def->id;
  EXPECT_EQ(defaults, 1);
  const size_t captures = manager.endpoints().size();
  // A second Enumerate appends rather than replaces. The list then holds the first captures, the
  // captures again and at least one render endpoint, so it exceeds twice the first count.
  ASSERT_TRUE(manager.Enumerate(CDeviceManager::kCaptureFlows | CDeviceManager::kRenderFlows));
  EXPECT_GT(manager.endpoints().size(), 2 * captures);  // appended, with the render endpoints
  // A null device out-pointer is accepted and the default render record is still returned.
  EXPECT_TRUE(manager.GetDefaultRenderEndpoint(nullptr));
}

}  // namespace
}  // namespace zarn::audio
