// Which network interface the LAN is on: the one the SDK is started on.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct NetworkInterface {
  std::string name;
  unsigned index = 0;
  unsigned flags = 0;    // IFF_* as the kernel reports them
  std::string address;   // its first IPv4 address, dotted; empty when it has none
  bool settling = false; // an IPv6 address still being checked for duplicates: the SDK could not bind it yet
};

struct LanInterface {
  std::string name;
  unsigned index = 0;  // a re-created interface comes back with a new one
  std::string address;
  bool settling = false;

  bool operator==(const LanInterface& other) const {
    return name == other.name && index == other.index && address == other.address;
  }
};

// Up, with carrier, multicast-capable, holding an IPv4 address, and neither
// loopback nor point-to-point (a VPN): the default route's interface when
// it is such, else the one of the lowest index. Null when none is.
std::optional<LanInterface> choose_lan_interface(const std::vector<NetworkInterface>& interfaces,
                                                 const std::string& default_route_interface);

// What the kernel reports now.
std::vector<NetworkInterface> read_network_interfaces();
// The interface of the IPv4 default route of the lowest metric, or empty.
std::string read_default_route_interface();
