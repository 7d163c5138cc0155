/*
 * Returns the cloud host fixed at build time, or an empty text when no host is defined.
 */
#include "VideoEngine/AnyChat/AnyChatCloud.h"

#ifndef ZARN_ANYCHAT_HOST
#define ZARN_ANYCHAT_HOST ""
#endif

namespace zarn {

const char* AnyChatCloudHost() { return ZARN_ANYCHAT_HOST; }

}  // namespace zarn
