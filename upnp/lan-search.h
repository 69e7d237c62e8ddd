// The search, sent again out of the LAN's interface by the library itself.
// The SDK leaves the way out of its search to the routing table, so a host
// whose default route is a VPN, or that has no route at all, searches
// everywhere but the LAN. The answers to this copy come back to its own
// socket and reach the client callback as the SDK's search results do.
#pragma once

#include <glib.h>

#include <memory>

#include "lan-interface.h"

class LanSearch {
 public:
  // Null when the socket cannot be made; answers are read in context.
  static std::unique_ptr<LanSearch> open(const LanInterface& lan, GMainContext* context);
  ~LanSearch();
  LanSearch(const LanSearch&) = delete;
  LanSearch& operator=(const LanSearch&) = delete;

  bool send(int max_delay_s, const char* target);

 private:
  LanSearch(int fd, GMainContext* context);
  const int fd_;
  GSource* source_ = nullptr;
};
