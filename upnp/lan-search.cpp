/*
 * Sends an SSDP M-SEARCH from a UDP socket bound to the LAN interface's IPv4 address, and reads
 * the answers in a GLib main context. Each answer datagram is checked for a 200 status line and
 * its USN, ST and LOCATION headers, then turned into an UpnpDiscovery and passed to
 * _upnp_event_handler as a search result. open must succeed before send can be called, and the
 * destructor removes the source before closing the socket.
 */
#include "lan-search.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <upnp/upnp.h>

#include <optional>
#include <string>
#include <string_view>

#include "lumen-upnp-events.h"

namespace {

constexpr int kTtl = 4;
constexpr size_t kMaxAnswerBytes = 2048;  // SSDP answers fit one small datagram

struct SearchAnswer {
  std::string device_id, service_type, location;
};

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  // A text of only blanks gives an empty view; for example, "  max-age=1800 " becomes
  // "max-age=1800".
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of a header of an HTTP answer whose name is given in lower case.
std::optional<std::string> header(std::string_view answer, std::string_view name) {
  // Scanning starts after the first CRLF, which skips the status line. A line matches only when
  // its colon sits exactly at name.size(), compared without case, so "st" matches "ST:" but not
  // "ST-X:". When no CRLF follows, the last line runs to the end of the answer and the loop stops.
  for (size_t start = answer.find("\r\n"); start != std::string_view::npos;) {
    start += 2;
    const size_t end = answer.find("\r\n", start);
    const std::string_view line = answer.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t colon = line.find(':');
    if (colon == name.size() && g_ascii_strncasecmp(line.data(), name.data(), name.size()) == 0)
      return std::string(trimmed(line.substr(colon + 1)));
    start = end;
  }
  return std::nullopt;
}

std::optional<SearchAnswer> parse_answer(std::string_view answer) {
  if (!answer.starts_with("HTTP/1.1 200")) return {};
  const auto usn = header(answer, "usn"), st = header(answer, "st"), location = header(answer, "location");
  if (!usn || !st || !location) return {};
  // The device id is the USN up to "::", so "uuid:abc::urn:x" gives "uuid:abc"; a USN without "::"
  // is kept whole.
  return SearchAnswer{usn->substr(0, usn->find("::")), *st, *location};
}

gboolean answers_readable(gint fd, GIOCondition, gpointer) noexcept {
  // The extra byte lets a datagram longer than the limit be seen (n is 2049) and dropped instead
  // of being parsed cut short.
  char buffer[kMaxAnswerBytes + 1];
  for (;;) {
    sockaddr_storage from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
    // Every queued datagram is read in one call; any error, including the socket being drained,
    // ends the round and keeps the source.
    if (n < 0) return G_SOURCE_CONTINUE;
    if (static_cast<size_t>(n) > kMaxAnswerBytes) continue;
    const auto answer = parse_answer(std::string_view(buffer, static_cast<size_t>(n)));
    if (!answer) continue;
    UpnpDiscovery* event = UpnpDiscovery_new();
    UpnpDiscovery_strcpy_DeviceID(event, answer->device_id.c_str());
    UpnpDiscovery_strcpy_ServiceType(event, answer->service_type.c_str());
    UpnpDiscovery_strcpy_Location(event, answer->location.c_str());
    // The datagram's sender is stored as the event's DestAddr. The event lives only for the
    // handler call.
    UpnpDiscovery_set_DestAddr(event, &from);
    _upnp_event_handler(UPNP_DISCOVERY_SEARCH_RESULT, event, nullptr);
    UpnpDiscovery_delete(event);
  }
}

}  // namespace

std::unique_ptr<LanSearch> LanSearch::open(const LanInterface& lan, GMainContext* context) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // The port stays zero, so the kernel picks one, and answers come back to this socket.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ip_mreqn out_of{};
  // IP_MULTICAST_IF with the interface index sends the multicast out of the LAN interface whatever
  // the routing table says; the TTL limits it to 4 hops.
  out_of.imr_ifindex = static_cast<int>(lan.index);
  const int ttl = kTtl;
  if (inet_pton(AF_INET, lan.address.c_str(), &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &out_of, sizeof out_of) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
    // A failure at any of the four steps closes the socket and yields null.
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<LanSearch>(new LanSearch(fd, context));
}

LanSearch::LanSearch(int fd, GMainContext* context) : fd_(fd), source_(g_unix_fd_source_new(fd, G_IO_IN)) {
  g_source_set_callback(source_, G_SOURCE_FUNC(answers_readable), nullptr, nullptr);
  g_source_attach(source_, context);
}

LanSearch::~LanSearch() {
  // Destroying the source first ensures that no callback runs on the descriptor once it is closed.
  g_source_destroy(source_);
  g_source_unref(source_);
  close(fd_);
}

bool LanSearch::send(int max_delay_s, const char* target) {
  // MX tells responders the most seconds they may wait before answering.
  const std::string request = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: " +
                              std::to_string(max_delay_s) + "\r\nST: " + target + "\r\n\r\n";
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  // True only when the whole datagram was sent.
  return sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) ==
         static_cast<ssize_t>(request.size());
}
