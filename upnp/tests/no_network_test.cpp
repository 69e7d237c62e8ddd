// Without a usable interface the SDK does not start: the object exists
// all the same and says why, and searches report the SDK's refusal.
#include <gtest/gtest.h>

#include "glib_fixture.h"

using namespace upnp_test;

TEST(NoNetwork, TheObjectExistsAndReportsTheSdkCodes) {
  LogCapture logs;
  LumenUPnP* upnp = lumen_upnp_get_instance();
  ASSERT_TRUE(LUMEN_IS_UPNP(upnp));
  auto messages = logs.take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(g_str_has_prefix(messages[0].c_str(), "WARNING: Fail to inilialize upnp SDK: -")) << messages[0];
  lumen_upnp_search(upnp);
  messages = logs.take(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(g_str_has_prefix(messages[0].c_str(), "WARNING: Fail to start upnp listener: -")) << messages[0];
  EXPECT_EQ(lumen_upnp_get_devices(upnp), nullptr);
  g_object_unref(upnp);
}
