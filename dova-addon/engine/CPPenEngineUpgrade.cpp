// Firmware upgrade of the pen engine: the file check, the flashing of the MCU
// part then the BLE part, and the pen's restart after each.
#include <windows.h>

#include <wincrypt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dova-addon/engine/CPPenEngine.h"
#include "dova-addon/engine/PenModelName.h"
#include "zarn-utils-tool-win-c/FileLogging.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::dova {

using nlohmann::json;

namespace {

constexpr int kUpgradeNeeded = 1;
constexpr int kFileError = 3;
constexpr int kDigestMismatch = 4;
constexpr int kStageMcu = 1;
constexpr int kStageBle = 2;

std::string TextMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return it->get<std::string>();
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void CPPenEngine::ClearUpgradeInfo() {
  upgrade_.stage = 0;
  upgrade_.mcu_done = 0;
  upgrade_.ble_done = 0;
  upgrade_.state = 0;
  upgrade_.confirmed = 0;
  upgrade_.running = 0;
}

void CPPenEngine::OnUpgradeCommand(const json& request) {
  const json& upgrade = request.at("upgrade");
  if (!upgrade.is_object()) return;
  if (upgrade.contains("isUpgrade")) {
    if (upgrade["isUpgrade"].get<bool>()) {
      FlashPlan plan;
      bool running;
      {
        std::lock_guard<std::mutex> hold(lock_);
        upgrade_.confirmed = 1;
        running = upgrade_.running != 0;
        if (!running) plan = ClaimNextPartLocked();
      }
      // A part being flashed (started by the pen's state report) is already
      // the answer to this confirmation: the other part waits for the restart.
      if (running)
        ZLOG(Info) << "ppeninfo    upgrade is running, confirmation ignored.";
      else
        UpgradeFirmware(plan);
    }
    return;
  }
  OnUpgradeRequest(upgrade);
}

bool CPPenEngine::OnUpgradeRequest(const json& upgrade) {
  std::string mcu_path = utils::Utf8ToAnsi(TextMember(upgrade, "mcuPath"));
  const std::string mcu_md5 = TextMember(upgrade, "mcuMd5");
  std::string ble_path = utils::Utf8ToAnsi(TextMember(upgrade, "blePath"));
  const std::string ble_md5 = TextMember(upgrade, "bleMd5");
  uint32_t model;
  std::array<uint8_t, robot::kDeviceInfoSize> info;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ClearUpgradeInfo();
    model = record_.model;
    info = info_;
  }
  mcu_path = Upper(mcu_path);
  ble_path = Upper(ble_path);
  const std::string prefix = PenModelPrefix(PenModelName(model));
  ZLOG(Info) << "ppeninfo    type " << prefix << " mcu path " << mcu_path << " ble path " << ble_path;
  int error = 0, mcu_needed = 0, ble_needed = 0;
  const std::string mcu_file =
      CheckUpgradeFile(mcu_path, "MCU", prefix, mcu_md5, info[3], info[2], &mcu_needed, &error);
  const std::string ble_file =
      CheckUpgradeFile(ble_path, "BLE", prefix, ble_md5, info[1], info[0], &ble_needed, &error);
  auto store = [&](int state) {
    std::lock_guard<std::mutex> hold(lock_);
    upgrade_.state = state;
    upgrade_.mcu_needed = mcu_needed;
    upgrade_.ble_needed = ble_needed;
    upgrade_.mcu_file = mcu_file;
    upgrade_.ble_file = ble_file;
  };
  if (error == kFileError || error == kDigestMismatch) {
    ZLOG(Info) << "ppeninfo    mcu and ble file is error.";
    events_.SendIsNeedUpgrade(error, mcu_needed, ble_needed);
    if (error == kDigestMismatch) store(kDigestMismatch);
    return false;
  }
  if (!mcu_file.empty() || !ble_file.empty()) {
    events_.SendIsNeedUpgrade(kUpgradeNeeded, mcu_needed, ble_needed);
    store(kUpgradeNeeded);
    return true;
  }
  ZLOG(Info) << "ppeninfo    mcu and ble is not needed upgrade.";
  events_.SendIsNeedUpgrade(0, 0, 0);
  return false;
}

std::string CPPenEngine::CheckUpgradeFile(const std::string& path, const std::string& part, const std::string& prefix,
                                          const std::string& digest, int major, int minor, int* needed, int* error) {
  if (path.find(part) == std::string::npos || path.find(prefix) == std::string::npos) {
    *error = kFileError;
    return {};
  }
  ZLOG(Info) << "ppeninfo    file is contain " << part << " and type.";
  std::string result;
  if (!path.empty() && FindFirmwareFile(path)) {
    ZLOG(Info) << "ppeninfo    " << part << " file is not empty and file is exists.";
    if (!CheckFileMd5(path, digest)) {
      *error = kDigestMismatch;
    } else if (IsNeedUpdateByFileName(path, major, minor)) {
      ZLOG(Info) << "ppeninfo    " << part << " is need upgrade ";
      result = path;
      *needed = 1;
    }
  }
  return result;
}

bool CPPenEngine::FindFirmwareFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    ZLOG(Info) << "ppeninfo    file " << path << " not find.";
    return false;
  }
  std::fclose(f);
  return true;
}

std::string CPPenEngine::FileMd5(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string hex;
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
      CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
    unsigned char piece[1024];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(piece, 1, sizeof(piece), f)) > 0)
      ok = CryptHashData(hash, piece, static_cast<DWORD>(n), 0) != FALSE;
    BYTE digest[16];
    DWORD size = sizeof(digest);
    if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
      static const char kHex[] = "0123456789abcdef";
      for (DWORD i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
      }
    }
  }
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  std::fclose(f);
  return hex;
}

bool CPPenEngine::CheckFileMd5(const std::string& path, const std::string& digest) {
  const std::string own = FileMd5(path);
  if (!own.empty() && Upper(own) == Upper(digest)) {
    ZLOG(Info) << "ppeninfo    md5 is sanme | " << path;
    return true;
  }
  ZLOG(Info) << "ppeninfo    md5 is not the sanme | " << path;
  return false;
}

bool CPPenEngine::IsNeedUpdateByFileName(const std::string& path, int major, int minor) {
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  char* context = nullptr;
  char* first = strtok_r(copy.data(), ".", &context);
  if (!first) {
    ZLOG(Info) << "ppeninfo    not find char \".\"";
    return false;
  }
  const char* underscore = std::strrchr(first, '_');
  if (!underscore) {
    ZLOG(Info) << "ppeninfo    not find char \"_\"";
    return false;
  }
  const int file_major = std::atoi(underscore + 1);
  char* second = strtok_r(nullptr, ".", &context);
  if (!second) {
    ZLOG(Info) << "ppeninfo    get version from string failed.";
    return false;
  }
  const int file_minor = std::atoi(second);
  if (minor + major * 10 < file_minor + file_major * 10) return true;
  ZLOG(Info) << "ppeninfo    version is not need update.";
  return false;
}

CPPenEngine::FlashPlan CPPenEngine::ClaimNextPartLocked() {
  FlashPlan plan;
  if (upgrade_.confirmed != 1 || upgrade_.state != kUpgradeNeeded) return plan;
  plan.pending = true;
  plan.mcu_file = upgrade_.mcu_file;
  plan.ble_file = upgrade_.ble_file;
  plan.model = record_.model;
  plan.device_state = device_state_;
  plan.prior_stage = upgrade_.stage;
  if (device_state_ != kStateUpgradable) return plan;
  if (upgrade_.mcu_needed) {
    plan.part = kStageMcu;
    upgrade_.mcu_needed = 0;
    upgrade_.running = 1;
    upgrade_.stage = kStageMcu;
  } else if (upgrade_.ble_needed) {
    plan.part = kStageBle;
    upgrade_.ble_needed = 0;
    upgrade_.state = 0;
    upgrade_.confirmed = 0;
    upgrade_.running = 1;
    upgrade_.stage = kStageBle;
  }
  return plan;
}

void CPPenEngine::ReleaseRefusedPartLocked(const FlashPlan& plan) {
  // A device that left or a new check since the claim has cleared it already.
  if (upgrade_.running != 1 || upgrade_.stage != plan.part) return;
  upgrade_.running = 0;
  upgrade_.stage = plan.prior_stage;
  if (plan.part == kStageMcu) {
    upgrade_.mcu_needed = 1;
  } else {
    upgrade_.ble_needed = 1;
    upgrade_.state = kUpgradeNeeded;
    upgrade_.confirmed = 1;
  }
}

bool CPPenEngine::UpgradeFirmware(const FlashPlan& plan) {
  if (!plan.pending) return false;
  ZLOG(Info) << "ppeninfo    @UpgradeFirmware start update.";
  ZLOG(Info) << "ppeninfo    @UpgradeFirmware mcu path " << plan.mcu_file << ", ble path " << plan.ble_file;
  if (plan.part == kStageMcu || plan.part == kStageBle) {
    const bool mcu = plan.part == kStageMcu;
    ZLOG(Info) << (mcu ? "ppeninfo    @UpgradeFirmware upgrade mcu." : "ppeninfo    @UpgradeFirmware upgrade ble.");
    events_.SendStartUpgrade(1);
    if (sdk_->Upgrade(mcu ? plan.mcu_file : "", mcu ? "" : plan.ble_file, plan.model)) return true;
    // Nothing is flashing and the part stays needed: the next state-4 report
    // or confirmation tries this part again instead of skipping to the next,
    // and the host hears that nothing started.
    ZLOG(Info) << "ppeninfo    sdk refused the upgrade.";
    {
      std::lock_guard<std::mutex> hold(lock_);
      ReleaseRefusedPartLocked(plan);
    }
    events_.SendStartUpgrade(0);
    return false;
  }
  if (plan.device_state == kStateUpgradeBusy) {
    ZLOG(Info) << "ppeninfo     send stop to sdk....";
    sdk_->SendCommand(kCommandStopUpgrade);
  }
  ZLOG(Info) << "ppeninfo    mcu and ble is can't upgrade.";
  events_.SendStartUpgrade(0);
  return false;
}

void CPPenEngine::OnDeviceReboot() {
  int mcu_done, ble_done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    opened_ = false;
    info_sent_ = false;
    if (upgrade_.running != 1) return;
    if (upgrade_.mcu_needed || upgrade_.ble_needed) {
      if (upgrade_.stage == kStageMcu) upgrade_.mcu_done = 1;
      if (upgrade_.stage == kStageBle) upgrade_.ble_done = 1;
    } else {
      upgrade_.mcu_done = 1;
      upgrade_.ble_done = 1;
    }
    mcu_done = upgrade_.mcu_done;
    ble_done = upgrade_.ble_done;
    upgrade_.running = 0;
  }
  events_.SendRebootInfo(mcu_done, ble_done);
}

}  // namespace zarn::dova
