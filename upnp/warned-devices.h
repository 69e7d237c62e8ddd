// Devices of other services are named once each, not at every message.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

// The identifiers already warned about as devices of another service:
// each is named once, not at every message its device sends.
class WarnedDevices {
 public:
  bool first_time(const char* device_id);

 private:
  static constexpr size_t kMaxRemembered = 4096;  // then forgotten all at once
  std::mutex mutex_;
  std::unordered_set<std::string> ids_;
};
