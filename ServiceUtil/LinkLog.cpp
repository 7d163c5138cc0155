#include "ServiceUtil/LinkLog.h"

#include <atomic>

namespace zarn {
namespace {
std::atomic<ILinkLogSink*> g_sink{nullptr};
}

void SetLinkLogSink(ILinkLogSink* sink) { g_sink = sink; }
ILinkLogSink* GetLinkLogSink() { return g_sink; }

}  // namespace zarn
