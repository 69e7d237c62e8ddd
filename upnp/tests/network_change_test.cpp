// The library on networks that are not simply there: each scenario builds
// its own hosts in the test's private namespace (a bridge as the LAN,
// backends as hosts of their own on it) and changes them under the
// library. Every wait is for an event; a deadline only ends a failing wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend_device.h"
#include "glib_fixture.h"

using namespace upnp_test;

namespace {

void sh(const std::string& command) {
  gint status = 0;
  const gchar* argv[] = {"bash", "-ec", command.c_str(), nullptr};
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                           nullptr, &status, &error));
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
}

// The LAN: a bridge holding the host's address, with a first port for a
// carrier; netns-peer.sh adds the backends' ports.
void make_lan(const char* state = "up") {
  sh(std::string("ip link add br0 address 02:00:00:00:02:01 type bridge mcast_snooping 0\n"
                 "ip link show lan0 >/dev/null 2>&1 || ip link add lan0 type veth peer name lan1\n"
                 "ip link set lan0 master br0\n"
                 "ip link set lan0 up\n"
                 "ip link set lan1 up\n"
                 "ip addr add 192.0.2.1/24 dev br0\n"
                 "ip link set br0 ") + state);
}

std::vector<std::string> signals_of(const SignalRecorder& recorder) {
  std::vector<std::string> out;
  for (const Emission& e : recorder.emissions)
    out.push_back(e.signal.substr(7) + " " + lumen_backend_info_get_host(e.info));
  return out;
}

// The backends' root devices and device types are another service's: each
// is named once.
void expect_no_warning(LogCapture& logs) {
  for (const auto& m : logs.take()) {
    if (!g_str_has_prefix(m.c_str(), "WARNING: invalid device : ")) ADD_FAILURE() << m;
  }
}

class Network : public ::testing::Test {
 protected:
  void SetUp() override {
    upnp = lumen_upnp_get_instance();
    recorder = std::make_unique<SignalRecorder>(upnp);
  }
  void TearDown() override {
    recorder.reset();
    g_object_unref(upnp);
    expect_no_warning(logs);
  }
  bool signalled(size_t n) {
    return pump_until([&] { return recorder->emissions.size() >= n; }, 60000);
  }

  LogCapture logs;
  LumenUPnP* upnp = nullptr;
  std::unique_ptr<SignalRecorder> recorder;
};

// Started before there is a network: no word, and the host's search is
// sent once the LAN comes, to a backend that advertised before it.
TEST_F(Network, StartedBeforeTheNetwork) {
  lumen_upnp_search(upnp);
  ASSERT_TRUE(logs.wait_for_debug("No network interface"));
  make_lan("down");
  Device backend("uuid:late", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.70");
  sh("ip link set br0 up");
  ASSERT_TRUE(signalled(1));
  EXPECT_EQ(signals_of(*recorder), std::vector<std::string>{"found 192.0.2.70"});
}

// The LAN's interface deleted and made again: the library follows it; a
// backend that answers the new search stays without a second "found", one
// that went meanwhile is lost, and byebyes reach the library again.
TEST_F(Network, AnInterfaceMadeAgain) {
  make_lan();
  ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started on br0"));
  Device stays("uuid:stays", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.71");
  Device goes("uuid:goes", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.72");
  ASSERT_TRUE(signalled(2));
  sh("ip link del br0");
  goes.vanish();
  make_lan();
  sh("for port in $(ip -o link show | sed -n 's/^[0-9]*: \\(peer[0-9]*a\\)@.*/\\1/p'); do"
     " ip link set $port master br0; done");
  ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started on br0"));
  ASSERT_TRUE(signalled(3));
  stays.say_byebye();
  ASSERT_TRUE(signalled(4));
  auto seen = signals_of(*recorder);
  std::sort(seen.begin(), seen.begin() + 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"found 192.0.2.71", "found 192.0.2.72", "lost 192.0.2.72",
                                            "lost 192.0.2.71"}));
}

// An interface that leads nowhere, made before the LAN and with the lower
// index: the LAN holds the default route and is chosen.
TEST_F(Network, ADeadEndMadeFirst) {
  sh("ip link add dead0 type veth peer name dead1\n"
     "ip addr add 198.51.100.1/24 dev dead0\n"
     "ip link set dead1 up\n"
     "ip link set dead0 up");
  make_lan();
  sh("ip route add default via 192.0.2.254 dev br0");
  ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started on br0"));
  {
    Device backend("uuid:lan", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.73");
    ASSERT_TRUE(signalled(1));
  }
  ASSERT_TRUE(signalled(2));
  EXPECT_EQ(signals_of(*recorder), (std::vector<std::string>{"found 192.0.2.73", "lost 192.0.2.73"}));
}

// A VPN holds the default route: the search still reaches the LAN, where
// a backend advertised before the library started.
TEST(NetworkWithVpn, TheSearchReachesTheLan) {
  make_lan();
  Device backend("uuid:behind-vpn", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.74");
  sh("ip tuntap add dev vpn0 mode tun\n"
     "ip link set vpn0 up\n"
     "ip addr add 10.8.0.2 peer 10.8.0.1 dev vpn0\n"
     "ip route add default dev vpn0");
  LogCapture logs;
  LumenUPnP* upnp = lumen_upnp_get_instance();
  {
    SignalRecorder recorder(upnp);
    lumen_upnp_search(upnp);
    ASSERT_TRUE(pump_until([&] { return !recorder.emissions.empty(); }, 60000));
    EXPECT_EQ(signals_of(recorder), std::vector<std::string>{"found 192.0.2.74"});
  }
  g_object_unref(upnp);
  expect_no_warning(logs);
}

// A backend that restarted on another host without a byebye: its old
// object is lost and the new one found.
TEST_F(Network, ABackendThatMoved) {
  make_lan();
  ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started on br0"));
  Device before("uuid:mover", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.75");
  ASSERT_TRUE(signalled(1));
  before.vanish();
  Device after("uuid:mover", LUMEN_UPNP_BACKEND_SERVICE_TYPE, "192.0.2.76");
  ASSERT_TRUE(signalled(3));
  EXPECT_EQ(signals_of(*recorder),
            (std::vector<std::string>{"found 192.0.2.75", "lost 192.0.2.75", "found 192.0.2.76"}));
  EXPECT_EQ(count_devices(upnp), 1u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: upnp_network_change_tests NETNS-PEER TEST-BACKEND-DEVICE\n");
    return 2;
  }
  Device::peer_script = argv[1];
  Device::program = argv[2];
  return RUN_ALL_TESTS();
}
