/*
 * Picks the network interface that discovery should use, from what the kernel reports.
 * read_network_interfaces merges the getifaddrs entries by name, keeping each interface's flags
 * and first IPv4 address, and marks any interface with a tentative IPv6 address as settling.
 * read_default_route_interface finds the up IPv4 default route of the lowest metric in
 * /proc/net/route. choose_lan_interface takes both results and prefers the default route's
 * interface when it qualifies, else the qualifying one of the lowest index.
 */
#include "lan-interface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <sstream>

namespace {

bool may_carry_discovery(const NetworkInterface& candidate) {
  // All three flags must be set, and either loopback or point-to-point on its own is enough to
  // refuse the interface.
  const unsigned needed = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
  return (candidate.flags & needed) == needed && (candidate.flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) == 0 &&
         !candidate.address.empty();
}

}  // namespace

std::optional<LanInterface> choose_lan_interface(const std::vector<NetworkInterface>& interfaces,
                                                 const std::string& default_route_interface) {
  const NetworkInterface* best = nullptr;
  for (const NetworkInterface& candidate : interfaces) {
    if (!may_carry_discovery(candidate)) continue;
    // A qualifying default-route interface wins at once; the others compete on index. For example,
    // with eth0 at index 2 and eth1 at index 3 holding the default route, eth1 is chosen; with no
    // match, eth0 is.
    if (candidate.name == default_route_interface) {
      best = &candidate;
      break;
    }
    if (best == nullptr || candidate.index < best->index) best = &candidate;
  }
  if (best == nullptr) return std::nullopt;
  return LanInterface{best->name, best->index, best->address, best->settling};
}

namespace {

// Columns: address, index, prefix length, scope, flags, name (hexadecimal
// numbers). A tentative address that failed its check stays so: not waited for.
void mark_settling(std::vector<NetworkInterface>& interfaces) {
  constexpr unsigned kTentative = 0x40, kDadFailed = 0x08;
  std::ifstream addresses("/proc/net/if_inet6");
  std::string address, name;
  unsigned index = 0, prefix = 0, scope = 0, flags = 0;
  while (addresses >> address >> std::hex >> index >> prefix >> scope >> flags >> std::dec >> name) {
    // Only addresses still tentative count; one whose duplicate check failed will not settle, so
    // it is skipped.
    if ((flags & kTentative) == 0 || (flags & kDadFailed) != 0) continue;
    // Every interface with that index is marked; settling is only ever set here, never cleared.
    for (NetworkInterface& candidate : interfaces) candidate.settling |= candidate.index == index;
  }
}

}  // namespace

std::vector<NetworkInterface> read_network_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::map<std::string, NetworkInterface> by_name;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // operator[] creates the record on first sight of a name, so an interface listed once per
    // address becomes one record; its flags are taken from each entry in turn.
    NetworkInterface& found = by_name[entry->ifa_name];
    found.name = entry->ifa_name;
    found.flags = entry->ifa_flags;
    // Only the first AF_INET address is kept; later entries of the same name still update the
    // flags.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || !found.address.empty()) continue;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    found.address = text;
  }
  freeifaddrs(list);
  std::vector<NetworkInterface> interfaces;
  for (auto& [name, found] : by_name) {
    // An interface whose index cannot be found (0) is left out of the result.
    found.index = if_nametoindex(name.c_str());
    if (found.index != 0) interfaces.push_back(std::move(found));
  }
  mark_settling(interfaces);
  return interfaces;
}

std::string read_default_route_interface() {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  std::ifstream routes("/proc/net/route");
  std::string line, best;
  // Starting at LONG_MAX lets the first qualifying route in; a later one replaces it only with a
  // strictly lower metric, so a tie keeps the earlier route.
  long best_metric = LONG_MAX;
  std::getline(routes, line);  // the column names
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, mask;
    unsigned flags = 0;
    long references = 0, use = 0, metric = 0;
    if (!(fields >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> references >> use >> metric >>
          mask))
      continue;
    // A default route has destination and mask both zero as hex text and must be up. Lines that
    // fail to parse are skipped, and an unreadable file gives an empty name.
    if (destination != "00000000" || mask != "00000000" || (flags & RTF_UP) == 0 || metric >= best_metric) continue;
    best = name;
    best_metric = metric;
  }
  return best;
}
