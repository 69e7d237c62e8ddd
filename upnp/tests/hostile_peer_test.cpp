// Backends that misbehave on purpose (hostile_peer.py, in the test's own
// namespace): none of them may stall the host, hold up other backends,
// exhaust its descriptors or its memory, or keep its last unref waiting.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "glib_fixture.h"
#include "http_fixture.h"
#include "discovery_events.h"

using namespace upnp_test;

namespace {

const char* peer_script;

size_t open_descriptors() {
  size_t n = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}

void found(const std::string& id, const std::string& location) {
  send_event(UPNP_DISCOVERY_SEARCH_RESULT, id, location);
}

long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    const gchar* argv[] = {"python3", peer_script, "--resolver", nullptr};
    GError* error = nullptr;
    int out = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                         nullptr, nullptr, &pid_, &in_, &out, nullptr, &error));
    output_ = fdopen(out, "r");
    setvbuf(output_, nullptr, _IONBF, 0);  // what poll sees is what fgets reads
    char line[256] = "";
    ASSERT_NE(fgets(line, sizeof line, output_), nullptr);
    std::istringstream words(line);
    std::string word;
    words >> word;
    ASSERT_EQ(word, "ready");
    while (words >> word) ports_[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
    upnp = lumen_upnp_get_instance();
    // Its sockets are open before any are counted.
    ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started"));
  }
  void TearDown() override {
    if (upnp != nullptr) g_object_unref(upnp);
    close(in_);
    if (output_ != nullptr) fclose(output_);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }

  std::string location(const std::string& behaviour, const std::string& host = kHostAddress) {
    return "http://" + host + ":" + ports_[behaviour] + "/desc.xml";
  }
  const std::string& port(const std::string& behaviour) { return ports_[behaviour]; }
  // A backend served by the server of the silent ones.
  std::string healthy_location() { return "http://" + std::string(kHostAddress) + ":" + ports_["silent"] + "/healthy/desc.xml"; }
  // Returns once the peers have read n requests (their fetches are under
  // way), or fails after a long while instead of hanging.
  void wait_for_requests(int n) {
    char line[256];
    for (int seen = 0; seen < n;) {
      pollfd readable{fileno(output_), POLLIN, 0};
      ASSERT_TRUE(poll(&readable, 1, 30000) == 1 && fgets(line, sizeof line, output_) != nullptr)
          << seen << " of " << n << " requests read";
      seen += g_str_has_prefix(line, "request ");
    }
  }

  LogCapture logs;
  LumenUPnP* upnp = nullptr;

 private:
  GPid pid_ = 0;
  int in_ = -1;
  FILE* output_ = nullptr;
  std::map<std::string, std::string> ports_;
};

TEST_F(HostilePeers, FailedFetchesGiveBackEveryDescriptor) {
  HttpServer missing;  // answers 404 to everything
  const size_t before = open_descriptors();
  const std::string locations[] = {location("close"), location("headers"), missing.base() + "/desc.xml",
                                   "http://" + std::string(kHostAddress) + ":1/desc.xml"};
  for (int i = 0; i < 100; ++i) found("uuid:bad" + std::to_string(i), locations[i % 4]);
  const auto messages = logs.take(100, 30000);
  ASSERT_EQ(messages.size(), 100u);
  for (const auto& m : messages) EXPECT_TRUE(g_str_has_prefix(m.c_str(), "WARNING: Error obtaining device desc: -")) << m;
  // The test's own server closes its ends on its own threads.
  EXPECT_TRUE(wait_until([&] { return open_descriptors() == before; }, 2000))
      << open_descriptors() << " descriptors open, " << before << " before";
  EXPECT_EQ(count_devices(upnp), 0u);
}

TEST_F(HostilePeers, AHealthyBackendIsNotHeldUpBySlowOnesOrAQuietResolver) {
  SignalRecorder recorder(upnp);
  for (int i = 0; i < 3; ++i) found("uuid:silent" + std::to_string(i), location("silent"));
  found("uuid:trickle", location("trickle"));
  found("uuid:named", location("silent", "backend.invalid"));
  wait_for_requests(4);  // the silent ones and the trickle hold their transfers
  found("uuid:healthy", healthy_location());
  // Found while the others still hang: none of them has failed yet.
  ASSERT_TRUE(pump_until([&] { return !recorder.emissions.empty(); }, 15000));
  EXPECT_TRUE(logs.take().empty());
  EXPECT_STREQ(lumen_backend_info_get_host(recorder.emissions[0].info), "healthy");
  // The lookup is given up at the fetch's deadline, and said to be one.
  const std::string unresolved = "WARNING: Cannot fetch the connection information of uuid:named from "
                                 "\"http://backend.invalid:" + port("silent") +
                                 "/Tamsel/GetConnectionInfo\": its host name does not resolve";
  std::vector<std::string> messages;
  EXPECT_TRUE(wait_until([&] {
    for (auto& m : logs.take()) messages.push_back(m);
    return std::find(messages.begin(), messages.end(), unresolved) != messages.end();
  }, 8000)) << testing::PrintToString(messages);
}

TEST_F(HostilePeers, AnAnswerSentBeforeAByebyeLeavesNoGhost) {
  SignalRecorder recorder(upnp);
  const auto announced = [&](size_t n) { return pump_until([&] { return recorder.emissions.size() == n; }, 2000); };
  lumen_upnp_search(upnp);
  ASSERT_TRUE(logs.wait_for_debug("Search sent"));
  found("uuid:ghost", healthy_location());
  ASSERT_TRUE(announced(1));
  send_event(UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE, "uuid:ghost", "", "");
  ASSERT_TRUE(announced(2));
  found("uuid:ghost", healthy_location());  // scheduled before the byebye
  pump_for(300);
  EXPECT_EQ(recorder.emissions.size(), 2u);
  EXPECT_EQ(count_devices(upnp), 0u);
  // An alive is believed, and so is an answer to a later search.
  send_event(UPNP_DISCOVERY_ADVERTISEMENT_ALIVE, "uuid:ghost", healthy_location());
  ASSERT_TRUE(announced(3));
  send_event(UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE, "uuid:ghost", "", "");
  ASSERT_TRUE(announced(4));
  lumen_upnp_search(upnp);
  ASSERT_TRUE(logs.wait_for_debug("Search sent"));
  found("uuid:ghost", healthy_location());
  ASSERT_TRUE(announced(5));
  // An identifier holding "urn" reaches the handler split at that "urn".
  send_event(UPNP_DISCOVERY_SEARCH_RESULT, "uuid:churn-0", healthy_location(),
             (std::string("urn-0::") + BACKEND_SERVICE_TYPE).c_str());
  ASSERT_TRUE(announced(6));
  EXPECT_EQ(count_devices(upnp), 2u);
  EXPECT_TRUE(logs.take().empty());
}

TEST_F(HostilePeers, TheLastUnrefDoesNotWaitForABackendOrAResolver) {
  found("uuid:silent", location("silent"));
  found("uuid:trickle", location("trickle"));
  found("uuid:named", location("silent", "backend.invalid"));
  wait_for_requests(2);
  GWeakRef weak;
  g_weak_ref_init(&weak, upnp);
  const auto start = std::chrono::steady_clock::now();
  g_object_unref(upnp);
  upnp = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
  pump_for(100);
  EXPECT_TRUE(logs.take().empty());  // given up, not failed
}

TEST_F(HostilePeers, EndlessHeadersAreCutShort) {
  const long before = peak_resident_kib();
  found("uuid:headers", location("headers"));
  EXPECT_EQ(logs.take(1), std::vector<std::string>{"WARNING: Error obtaining device desc: -506"});
  EXPECT_LT(peak_resident_kib() - before, 16 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: upnp_hostile_peer_tests HOSTILE-PEER\n");
    return 2;
  }
  peer_script = argv[1];
  return RUN_ALL_TESTS();
}
