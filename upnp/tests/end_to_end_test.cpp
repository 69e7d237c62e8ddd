// The library against a real backend device built on the SDK's device API,
// in another process of the same private namespace.
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "backend_device.h"
#include "glib_fixture.h"

using namespace upnp_test;

namespace {

int count(const SignalRecorder& r, const std::string& signal) {
  int n = 0;
  for (const auto& e : r.emissions) n += e.signal == signal;
  return n;
}

TEST(EndToEnd, FoundBySearchOnceAndLostAtByebye) {
  Device device("uuid:e2e-search", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.50");
  LogCapture logs;
  LumenUPnP* upnp = lumen_upnp_get_instance();
  {
    SignalRecorder recorder(upnp);
    lumen_upnp_search(upnp);
    ASSERT_TRUE(pump_until([&] { return count(recorder, "device-found") == 1; }, 15000));
    LumenBackendInfo* info = recorder.emissions[0].info;
    EXPECT_STREQ(lumen_backend_info_get_host(info), "192.0.2.50");
    EXPECT_STREQ(lumen_backend_info_get_username(info), "bob");
    EXPECT_STREQ(lumen_backend_info_get_password(info), "secret");
    EXPECT_STREQ(lumen_backend_info_get_name(info), "Den");
    EXPECT_EQ(lumen_backend_info_get_port(info), 6543);
    // The answers that follow (the SDK sends its search twice) change nothing.
    // A device delays each answer by up to the search's MX of 5 s; waiting
    // longer lets them all arrive before the byebye, so that none can come
    // between its copies and announce the device again.
    lumen_upnp_search(upnp);
    pump_for(6000);
    EXPECT_EQ(count(recorder, "device-found"), 1);
    EXPECT_EQ(count_devices(upnp), 1u);

    device.say_byebye();
    ASSERT_TRUE(pump_until([&] { return count(recorder, "device-lost") >= 1; }, 15000));
    EXPECT_EQ(count(recorder, "device-lost"), 1);
    EXPECT_EQ(count(recorder, "device-found"), 1);
    EXPECT_EQ(recorder.emissions.back().info, info);
    EXPECT_EQ(count_devices(upnp), 0u);
  }
  // A search for the service type is answered for that type alone.
  for (const auto& m : logs.take()) ADD_FAILURE() << m;
  g_object_unref(upnp);
}

TEST(EndToEnd, FoundByItsAliveAdvertisementWithoutASearch) {
  LogCapture logs;
  LumenUPnP* upnp = lumen_upnp_get_instance();
  ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started"));
  {
    SignalRecorder recorder(upnp);
    {
      Device device("uuid:e2e-alive", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.51");
      ASSERT_TRUE(pump_until([&] { return count(recorder, "device-found") == 1; }, 15000));
      device.advertise_again();
      pump_for(1500);
      EXPECT_EQ(count(recorder, "device-found"), 1);
    }
    ASSERT_TRUE(pump_until([&] { return count(recorder, "device-lost") >= 1; }, 15000));
    EXPECT_EQ(count(recorder, "device-lost"), 1);
  }
  // Every advertisement of every type reaches the handler: the device's
  // root, identifier and device type are warned about.
  bool warned = false;
  for (const auto& m : logs.take()) {
    EXPECT_EQ(m, "WARNING: invalid device : uuid:e2e-alive");
    warned = true;
  }
  EXPECT_TRUE(warned);
  g_object_unref(upnp);
}

TEST(EndToEnd, ADeviceOfAnotherTypeIsOnlyWarnedAbout) {
  LogCapture logs;
  LumenUPnP* upnp = lumen_upnp_get_instance();
  ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started"));
  {
    SignalRecorder recorder(upnp);
    Device device("uuid:e2e-printer", "urn:schemas-upnp-org:service:Printer:1", "192.0.2.52");
    const auto warned = [&] {
      for (const auto& m : logs.take()) {
        if (m == "WARNING: invalid device : uuid:e2e-printer") return true;
      }
      return false;
    };
    ASSERT_TRUE(pump_until(warned, 15000));
    lumen_upnp_search(upnp);
    pump_for(1000);
    EXPECT_TRUE(recorder.emissions.empty());
  }
  g_object_unref(upnp);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: upnp_end_to_end_tests NETNS-PEER TEST-BACKEND-DEVICE\n");
    return 2;
  }
  Device::peer_script = argv[1];
  Device::program = argv[2];
  return RUN_ALL_TESTS();
}
