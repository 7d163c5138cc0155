/*
 * Collects CPU and network performance counters. Init opens one query, adds two CPU counters plus
 * a received and a sent counter for each physical adapter, and collects once. Sample collects
 * again and reads each counter by its kind. Until Init has succeeded, Sample returns only a time.
 */
#include "system-detect/detection_tool/PdhQueryMgr.h"

#include <iphlpapi.h>
#include <pdhmsg.h>

#include <cstdlib>

#include "Util/WinHandle.h"
#include "zarn-utils-tool-win-c/TextTools.h"

namespace zarn::detect {
namespace {

constexpr DWORD kAdapterBuffer = 6480;
constexpr DWORD kAdapterEntry = 648;

}  // namespace

PdhQueryMgr::~PdhQueryMgr() {
  if (query_) PdhCloseQuery(query_);
}

std::string PdhQueryMgr::InstanceName(const std::string& description) {
  std::string name = description;
  size_t hash = name.find('#');
  // Only the first "#" is replaced: "Adapter #2" becomes "Adapter _2".
  if (hash != std::string::npos) name[hash] = '_';
  return name;
}

void PdhQueryMgr::Add(CounterKind kind, const std::string& path) {
  std::vector<Counter>& list = counters_[kind];
  for (const Counter& c : list)
    if (_stricmp(c.path.c_str(), path.c_str()) == 0) return;
  Counter counter{path, nullptr};
  // The result is not checked; a counter whose handle stays null is skipped when it is read.
  PdhAddCounterA(query_, path.c_str(), 0, &counter.handle);
  list.push_back(counter);
}

std::vector<std::string> PdhQueryMgr::PhysicalAdapterInstances() {
  std::vector<std::string> instances;
  std::vector<unsigned char> buffer(kAdapterBuffer);
  ULONG size = kAdapterBuffer;
  DWORD rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    // The retry buffer is the size asked for, rounded up to whole entries, plus one entry more:
    // 1000 becomes 2 * 648 + 648 = 1944.
    size = (size + kAdapterEntry - 1) / kAdapterEntry * kAdapterEntry + kAdapterEntry;
    buffer.assign(size, 0);
    rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  }
  if (rc != ERROR_SUCCESS) return instances;
  for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
    std::string key = std::string("SYSTEM\\ControlSet001\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\") +
                      a->AdapterName + "\\Connection";
    UniqueRegKey reg;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, reg.put()) != ERROR_SUCCESS) continue;
    char value[512] = {};
    // One byte is held back so the value stays terminated even when the registry fills the buffer.
    DWORD length = sizeof(value) - 1;
    DWORD type = 0;
    if (RegQueryValueExA(reg.get(), "PnpInstanceID", nullptr, &type, reinterpret_cast<BYTE*>(value), &length) !=
        ERROR_SUCCESS)
      continue;
    // Only adapters whose PnP instance id starts with "PCI" count as physical.
    if (std::string(value).rfind("PCI", 0) == 0) instances.push_back(InstanceName(a->Description));
  }
  return instances;
}

bool PdhQueryMgr::Init() {
  if (initialised_) return true;
  if (PdhOpenQueryA(nullptr, 0, &query_) != ERROR_SUCCESS) {
    query_ = nullptr;
    return false;
  }
  Add(kCpuTotal, "\\Processor(_Total)\\% Processor Time");
  Add(kCpuInformation, "\\Processor Information(_Total)\\% Processor Time");
  for (const std::string& instance : PhysicalAdapterInstances()) {
    Add(kReceived, "\\Network Interface(" + instance + ")\\Bytes Received/sec");
    Add(kSent, "\\Network Interface(" + instance + ")\\Bytes Sent/sec");
  }
  // Rate counters need a first value.
  PdhCollectQueryData(query_);
  initialised_ = true;
  return true;
}

LoadSample PdhQueryMgr::Sample() {
  LoadSample sample;
  sample.time_ms = std::strtoll(utils::FormatNowForFileName().c_str(), nullptr, 10);
  if (!initialised_) return sample;
  PdhCollectQueryData(query_);
  auto read = [](const Counter& c, double& out) {
    PDH_FMT_COUNTERVALUE value;
    if (!c.handle || PdhGetFormattedCounterValue(c.handle, PDH_FMT_DOUBLE, nullptr, &value) != ERROR_SUCCESS)
      return false;
    // A counter without a valid value (no second collection yet) does not count.
    if (value.CStatus != PDH_CSTATUS_VALID_DATA && value.CStatus != PDH_CSTATUS_NEW_DATA) return false;
    out = value.doubleValue;
    return true;
  };
  // The map iterates by key, so the _Total processor counter is read before the Processor
  // Information one, which is used only when the first gave 0 or could not be read. Received and
  // sent are summed over all adapters.
  for (const auto& [kind, list] : counters_) {
    for (const Counter& c : list) {
      double v = 0;
      if (!read(c, v)) continue;
      switch (kind) {
        case kCpuTotal: sample.cpu = v; break;
        case kCpuInformation:
          if (sample.cpu == 0) sample.cpu = v;
          break;
        case kReceived: sample.received += v; break;
        case kSent: sample.sent += v; break;
      }
    }
  }
  return sample;
}

double MemoryLoadPercent() {
  MEMORYSTATUSEX status = {sizeof(status)};
  if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) return 0;
  // The division is on integers, so the percentage is whole: 16 GiB total with 5 available gives
  // 11 * 100 / 16 = 68.
  return static_cast<double>((status.ullTotalPhys - status.ullAvailPhys) * 100 / status.ullTotalPhys);
}

}  // namespace zarn::detect
