// The host side of bench/upnp_discovery.sh: runs for SECONDS in the
// benchmark's namespace, then prints what it saw. With --bare it registers
// a callback of its own with the SDK that only counts events, which is the
// baseline for the library's cost per event.
// usage: upnp_discovery_host BACKENDS SECONDS [--bare]
#include <glib.h>
#include <sys/resource.h>
#include <upnp/upnp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "lumen-upnp.h"

namespace {

std::atomic<int> events;
std::map<std::string, unsigned> announced;  // host -> announcements
unsigned expected;
gint64 start_us, all_found_us, all_found_at_us;

void on_found(LumenUPnP*, LumenBackendInfo* info, gpointer) {
  ++announced[lumen_backend_info_get_host(info)];
  if (all_found_us != 0 || announced.size() != expected) return;
  all_found_at_us = g_get_monotonic_time();
  all_found_us = all_found_at_us - start_us;
}

double cpu_ms(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool bare = argc == 4 && std::strcmp(argv[3], "--bare") == 0;
  expected = static_cast<unsigned>(std::atoi(argv[1]));
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  start_us = g_get_monotonic_time();
  g_timeout_add(
      static_cast<guint>(std::atoi(argv[2]) * 1000),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop);
  if (bare) {
    UpnpClient_Handle handle;
    UpnpInit(nullptr, 0);
    UpnpRegisterClient(
        [](Upnp_EventType, const void*, void*) {
          ++events;
          return 0;
        },
        nullptr, &handle);
    g_main_loop_run(loop);
    UpnpFinish();
  } else {
    LumenUPnP* upnp = lumen_upnp_get_instance();
    g_signal_connect(upnp, "device-found", G_CALLBACK(on_found), nullptr);
    g_main_loop_run(loop);
    g_object_unref(upnp);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  unsigned total = 0, most = 0;
  for (const auto& [host, count] : announced) {
    total += count;
    most = std::max(most, count);
  }
  // all_found_at_us is on the monotonic clock, which the simulator's times share.
  std::printf(
      "events=%d backends=%zu announcements=%u most=%u all_found_ms=%.0f all_found_at_us=%lld cpu_ms=%.1f "
      "maxrss_kib=%ld\n",
      events.load(), announced.size(), total, most, all_found_us / 1000.0, static_cast<long long>(all_found_at_us),
      cpu_ms(usage), usage.ru_maxrss);
  g_main_loop_unref(loop);
  return 0;
}
