// A build configured with deployment values: the generated settings header
// carries a key with quotes and backslashes intact, and both engines' identifiers
// decipher from it.
#include <gtest/gtest.h>

#include "VideoEngine/AppId.h"

TEST(AppIdConfigured, BuildSettingsDecipherToTheIdentifiers) {
  EXPECT_EQ(zarn::ConfiguredAppIdKey(), "q\"uote\\back;slash $x #y12");
  EXPECT_EQ(zarn::LoadAppId(zarn::StoredAppId::kAgoraAppId), "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(zarn::LoadAppId(zarn::StoredAppId::kAnyChatGuid), "01234567-89ab-4cde-8f01-23456789abcd");
}
