// A backend device built on the SDK's device API, run as another host on
// the test network by netns-peer.sh.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace upnp_test {

// A running test-backend-device, as another host on the test network;
// destroying it closes its input, so it says byebye and exits.
class Device {
 public:
  static inline const char* program;
  static inline const char* peer_script;  // netns-peer.sh
  static inline int next_host = 2;

  Device(const std::string& udn, const std::string& service, const std::string& host) {
    dir_ = g_dir_make_tmp("backend-XXXXXX", nullptr);
    const std::string address = std::to_string(next_host++);
    const gchar* argv[] = {peer_script, address.c_str(), program, dir_, udn.c_str(), service.c_str(),
                           host.c_str(), "bob", "Den", nullptr};
    GError* error = nullptr;
    int out = -1;
    EXPECT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                         nullptr, nullptr, &pid_, &in_, &out, nullptr, &error))
        << (error ? error->message : "");
    FILE* output = fdopen(out, "r");
    char line[256] = "";
    EXPECT_NE(fgets(line, sizeof line, output), nullptr);
    EXPECT_TRUE(g_str_has_prefix(line, "ready ")) << line;
    fclose(output);
  }
  ~Device() {
    if (in_ >= 0) say_byebye();
    g_spawn_close_pid(pid_);
    gchar* rm[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), dir_, nullptr};
    g_spawn_sync(nullptr, rm, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_free(dir_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void advertise_again() { EXPECT_EQ(write(in_, "alive\n", 6), 6); }
  // Gone without a byebye.
  void vanish() {
    EXPECT_EQ(write(in_, "vanish\n", 7), 7);
    close(in_);
    in_ = -1;
    waitpid(pid_, nullptr, 0);
  }
  void say_byebye() {
    close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  gchar* dir_ = nullptr;
  GPid pid_ = 0;
  int in_ = -1;
};

}  // namespace upnp_test
