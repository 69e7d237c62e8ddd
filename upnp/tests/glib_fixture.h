// What the tests of the discovery object share: captured GLib messages,
// recorded signals, and a main loop pumped until something happens.
#pragma once

#include <glib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumen-upnp.h"

namespace upnp_test {

// Every message of the default log domain, from any thread: warnings and
// criticals apart from the debug messages that say what the library does.
class LogCapture {
 public:
  // One handler for the whole process, never removed: the library's own
  // threads may still be logging while a capture ends.
  LogCapture() {
    static std::once_flag installed;
    std::call_once(installed, [] {
      g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                        &LogCapture::handle, nullptr);
    });
    std::lock_guard<std::mutex> lock(current_mutex());
    previous_ = current();
    current() = this;
  }
  ~LogCapture() {
    std::lock_guard<std::mutex> lock(current_mutex());
    current() = previous_;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(current_mutex());
    std::vector<std::string> out;
    out.swap(messages_);
    return out;
  }

  // Waits until a debug message has held text, and forgets the debug
  // messages up to it.
  bool wait_for_debug(const std::string& text, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(current_mutex());
        for (size_t i = 0; i < debug_.size(); ++i) {
          if (debug_[i].find(text) == std::string::npos) continue;
          debug_.erase(debug_.begin(), debug_.begin() + static_cast<long>(i) + 1);
          return true;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Takes the messages once there are at least n, or when the time is up.
  std::vector<std::string> take(size_t n, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (count() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return take();
  }

 private:
  static std::mutex& current_mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }

  static void handle(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
    std::lock_guard<std::mutex> lock(current_mutex());
    LogCapture* capture = current();
    if (capture == nullptr) return;
    if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) {
      capture->debug_.push_back(message);
      return;
    }
    const char* prefix = (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL: " : (level & G_LOG_LEVEL_WARNING) ? "WARNING: " : "OTHER: ";
    capture->messages_.push_back(std::string(prefix) + message);
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(current_mutex());
    return messages_.size();
  }

  LogCapture* previous_ = nullptr;
  std::vector<std::string> messages_;
  std::vector<std::string> debug_;
};

struct Emission {
  std::string signal;
  LumenBackendInfo* info;   // one reference, held by the record
  bool on_main_thread;
  bool listed_during;       // lumen_upnp_get_devices listed it during the emission
};

inline bool lists(LumenUPnP* upnp, LumenBackendInfo* info) {
  GList* devices = lumen_upnp_get_devices(upnp);
  const bool found = g_list_find(devices, info) != nullptr;
  g_list_free_full(devices, g_object_unref);
  return found;
}

inline guint count_devices(LumenUPnP* upnp) {
  GList* devices = lumen_upnp_get_devices(upnp);
  const guint n = g_list_length(devices);
  g_list_free_full(devices, g_object_unref);
  return n;
}

class SignalRecorder {
 public:
  explicit SignalRecorder(LumenUPnP* upnp) : upnp_(upnp), main_thread_(std::this_thread::get_id()) {
    found_ = g_signal_connect(upnp, "device-found", G_CALLBACK(&SignalRecorder::on_found), this);
    lost_ = g_signal_connect(upnp, "device-lost", G_CALLBACK(&SignalRecorder::on_lost), this);
  }
  ~SignalRecorder() {
    g_signal_handler_disconnect(upnp_, found_);
    g_signal_handler_disconnect(upnp_, lost_);
    for (auto& e : emissions) g_object_unref(e.info);
  }
  SignalRecorder(const SignalRecorder&) = delete;
  SignalRecorder& operator=(const SignalRecorder&) = delete;

  std::vector<Emission> emissions;

 private:
  void record(const char* name, LumenBackendInfo* info) {
    emissions.push_back({name, LUMEN_BACKEND_INFO(g_object_ref(info)),
                         std::this_thread::get_id() == main_thread_, lists(upnp_, info)});
  }
  static void on_found(LumenUPnP*, LumenBackendInfo* info, gpointer self) {
    static_cast<SignalRecorder*>(self)->record("device-found", info);
  }
  static void on_lost(LumenUPnP*, LumenBackendInfo* info, gpointer self) {
    static_cast<SignalRecorder*>(self)->record("device-lost", info);
  }

  LumenUPnP* upnp_;
  std::thread::id main_thread_;
  gulong found_ = 0, lost_ = 0;
};

// Runs the default main context until done() or the time runs out.
template <typename Done>
bool pump_until(Done done, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits for done() without running the main loop, so that notices stay
// queued: fetches end on the library's own thread.
template <typename Done>
bool wait_until(Done done, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

}  // namespace upnp_test
