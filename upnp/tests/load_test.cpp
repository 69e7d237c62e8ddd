// Fifty backends coming and going at once while the main loop keeps asking
// for the device list: each appearance is announced once, each departure
// once, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "glib_fixture.h"

using namespace upnp_test;

namespace {

// Path of the SSDP simulator script, set by main from its single argument before any test runs.
const char* simulator;
constexpr int kBackends = 50;
constexpr int kCycles = 3;

TEST(Load, ManyBackendsComingAndGoing) {
  LogCapture logs;
  LumenUPnP* upnp = lumen_upnp_get_instance();
  // Waiting for the start message makes sure the library listens before the simulator begins
  // announcing.
  ASSERT_TRUE(logs.wait_for_debug("UPnP discovery started"));
  std::map<std::string, std::string> history;  // host -> "FLFL..."
  {
    SignalRecorder recorder(upnp);
    const std::string backends = std::to_string(kBackends), cycles = std::to_string(kCycles);
    const gchar* argv[] = {"python3", simulator, "--mode", "cycle", "--backends", backends.c_str(),
                           "--cycles", cycles.c_str(), nullptr};
    GPid pid = 0;
    int out = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                         nullptr, nullptr, &pid, nullptr, &out, nullptr, &error));
    FILE* output = fdopen(out, "r");
    char line[64] = "";
    // The test requires the simulator's first output line to start with "ready " before it counts
    // on any traffic.
    ASSERT_NE(fgets(line, sizeof line, output), nullptr);
    ASSERT_TRUE(g_str_has_prefix(line, "ready "));

    // The host asks for the list all the while.
    guint max_listed = 0;
    // The unary plus turns the captureless lambda into a plain function pointer for g_timeout_add.
    // Every 5 ms it records the largest device count seen so far.
    auto poll = +[](gpointer data) -> gboolean {
      auto* state = static_cast<std::pair<LumenUPnP*, guint*>*>(data);
      *state->second = std::max(*state->second, count_devices(state->first));
      return G_SOURCE_CONTINUE;
    };
    std::pair<LumenUPnP*, guint*> state{upnp, &max_listed};
    const guint poller = g_timeout_add(5, poll, &state);
    bool finished = false;
    // The child watch requires G_SPAWN_DO_NOT_REAP_CHILD. finished is set on the main loop once
    // the simulator exits.
    g_child_watch_add(pid, +[](GPid, gint, gpointer done) { *static_cast<bool*>(done) = true; }, &finished);
    EXPECT_TRUE(pump_until([&] { return finished; }, 60000));
    // Each backend should be found and lost once per cycle: 2 × 50 × 3 = 300 emissions.
    EXPECT_TRUE(pump_until([&] { return recorder.emissions.size() >= 2u * kBackends * kCycles; }, 5000));
    // The extra 300 ms leaves time for any surplus emission to arrive, so that a duplicate would
    // show up in history.
    pump_for(300);
    g_source_remove(poller);
    fclose(output);
    g_spawn_close_pid(pid);

    for (const auto& e : recorder.emissions) {
      EXPECT_TRUE(e.on_main_thread);
      history[lumen_backend_info_get_host(e.info)] += e.signal == "device-found" ? "F" : "L";
    }
    EXPECT_GT(max_listed, 0u);
    EXPECT_LE(max_listed, static_cast<guint>(kBackends));
  }
  EXPECT_EQ(history.size(), static_cast<size_t>(kBackends));
  std::string expected;
  // With kCycles 3 the expected history of every host is "FLFLFL".
  for (int i = 0; i < kCycles; ++i) expected += "FL";
  for (const auto& [host, sequence] : history) EXPECT_EQ(sequence, expected) << host;
  EXPECT_EQ(count_devices(upnp), 0u);
  for (const auto& m : logs.take()) ADD_FAILURE() << m;
  g_object_unref(upnp);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags from argv, so argc 2 means exactly the
  // simulator path was given.
  if (argc != 2) {
    std::fprintf(stderr, "usage: upnp_load_tests SSDP-SIMULATOR\n");
    return 2;
  }
  simulator = argv[1];
  return RUN_ALL_TESTS();
}
