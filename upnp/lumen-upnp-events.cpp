// The SDK's client callback: it runs on the SDK's threads, several at a
// time, and only checks, looks up and queues; names are resolved and
// documents fetched and parsed on the fetcher's thread, so no peer can hold
// up the SDK.
#include "lumen-upnp-events.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>

#include "connection-info.h"
#include "sdk-keeper.h"

namespace {

void leave_handler_call();

// The SDK splits a USN at its first "urn", so an identifier such as
// "uuid:churn-0" leaves its tail in front of the service type:
// "urn-0::urn:...". The USN was the identifier, "::" and the type.
const char* announced_service_type(const char* device_id, const char* sdk_type) {
  const char* tail = std::strstr(device_id, "urn");
  if (tail == nullptr || !g_str_has_prefix(sdk_type, tail)) return sdk_type;
  const char* rest = sdk_type + std::strlen(tail);
  return g_str_has_prefix(rest, "::") ? rest + 2 : sdk_type;
}

// The address the message came from, as text; empty when unknown.
std::string sender_address(const UpnpDiscovery* event) {
  const sockaddr_storage* from = UpnpDiscovery_get_DestAddr(event);
  char text[INET6_ADDRSTRLEN] = "";
  if (from->ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(from)->sin_addr, text, sizeof text);
  else if (from->ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(from)->sin6_addr, text, sizeof text);
  return text;
}

void find_device(LumenUPnP* upnp, const UpnpDiscovery* event, Announcement announcement) {
  const char* device_id = UpnpDiscovery_get_DeviceID_cstr(event);
  const int error = UpnpDiscovery_get_ErrCode(event);
  if (std::strcmp(announced_service_type(device_id, UpnpDiscovery_get_ServiceType_cstr(event)),
                  BACKEND_SERVICE_TYPE) != 0) {
    if (upnp->priv->warned_devices.first_time(device_id)) g_warning("invalid device : %s", device_id);
    return;
  }
  if (error != 0) {
    g_warning("Error in Discovery: %d", error);
    return;
  }
  DeviceTable& table = *upnp->priv->table;
  const char* location = UpnpDiscovery_get_Location_cstr(event);
  if (table.claim(device_id, location, announcement, g_get_monotonic_time()) != FetchClaim::claimed) return;
  const auto where = connection_info_location(location);
  if (!where) {
    g_warning("Cannot fetch the connection information of %s from location \"%s\": not an http URL",
              device_id, location);
    table.unclaim(device_id);
    return;
  }
  ConnectionInfoFetcher* fetcher = upnp->priv->fetcher.get();
  if (fetcher == nullptr) {
    g_warning("Error obtaining device desc: %d", UPNP_E_OUTOF_MEMORY);
    table.unclaim(device_id);
    return;
  }
  if (!fetcher->push(FetchJob{device_id, location, where->url, where->server, where->named_host,
                              sender_address(event)})) {
    g_warning("Too many connection-information fetches waiting: %s is tried again when it next advertises",
              device_id);
    table.unclaim(device_id);
  }
}

void lose_device(LumenUPnP* upnp, const UpnpDiscovery* event) {
  const int error = UpnpDiscovery_get_ErrCode(event);
  if (error != 0) {
    g_warning("Error in Discovery: %d", error);
    return;
  }
  const Removal removal = upnp->priv->table->remove(UpnpDiscovery_get_DeviceID_cstr(event), g_get_monotonic_time());
  // Its queued fetch is dropped now rather than when the fetcher next looks.
  if (removal == Removal::withdrawn && upnp->priv->fetcher) upnp->priv->fetcher->recheck();
}

// Handler calls under way, so that dispose can wait for them (they never
// wait on anything) instead of for the SDK.
// Handler calls under way, counted without a lock: the count goes up
// before the singleton is read, and dispose clears the singleton before it
// reads the count, so one of the two sees the other.
std::atomic<int> calls_inside;

LumenUPnP* enter_handler() {
  calls_inside.fetch_add(1);
  LumenUPnP* upnp = current_singleton();
  if (upnp == nullptr) leave_handler_call();
  return upnp;
}

void leave_handler_call() {
  if (calls_inside.fetch_sub(1) == 1) calls_inside.notify_all();
}

int handle_event(LumenUPnP* upnp, Upnp_EventType event_type, const void* event) {
  switch (event_type) {
    case UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE:
      lose_device(upnp, static_cast<const UpnpDiscovery*>(event));
      break;
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
      find_device(upnp, static_cast<const UpnpDiscovery*>(event), Announcement::alive);
      break;
    case UPNP_DISCOVERY_SEARCH_RESULT:
      find_device(upnp, static_cast<const UpnpDiscovery*>(event), Announcement::search_answer);
      break;
    default:
      break;
  }
  return 0;
}

// Records the backend a fetch has brought, or reports why it could not.
void connection_info_fetched(DeviceTable& table, const FetchJob& job, FetchResult&& result) {
  const char* device_id = job.device_id.c_str();
  if (result.unresolved) {
    g_warning("Cannot fetch the connection information of %s from \"%s\": its host name does not resolve",
              device_id, job.url.c_str());
    table.unclaim(device_id);
    return;
  }
  if (!result.refused.empty()) {
    if (result.refused_loopback)
      g_warning("Cannot fetch the connection information of %s from \"%s\": it leads to the host's own loopback",
                device_id, job.url.c_str());
    else
      g_warning("Cannot fetch the connection information of %s from \"%s\": it leads to %s, not to %s, which "
                "announced it", device_id, job.url.c_str(), result.refused.c_str(), job.sender.c_str());
    table.unclaim(device_id);
    return;
  }
  GRef<LumenBackendInfo> info;
  int code = result.code;
  if (code == UPNP_E_SUCCESS) code = backend_from_connection_info(result.body, info);
  if (code != UPNP_E_SUCCESS) {
    g_warning("Error obtaining device desc: %d", code);
    table.unclaim(device_id);
    return;
  }
  table.record(device_id, job.location.c_str(), info.get());
}

}  // namespace

int _upnp_event_handler(Upnp_EventType event_type, const void* event, void* cookie) noexcept {
  (void)cookie;
  LumenUPnP* upnp = enter_handler();
  if (upnp == nullptr) {
    // An SDK still being finished for an object that is gone reports to
    // nobody; anything else is a call out of turn.
    if (!sdk_winding_down()) g_return_if_fail_warning(nullptr, "_upnp_event_handler", "singleton != NULL");
    return 0;
  }
  const int result = handle_event(upnp, event_type, event);
  leave_handler_call();
  return result;
}

void close_handler_gate(LumenUPnP* upnp) {
  g_atomic_pointer_compare_and_exchange(&singleton, upnp, nullptr);
  for (int inside = calls_inside.load(); inside != 0; inside = calls_inside.load()) calls_inside.wait(inside);
}

bool WarnedDevices::first_time(const char* device_id) {
  std::lock_guard lock(mutex_);
  if (ids_.size() >= kMaxRemembered) ids_.clear();
  return ids_.insert(device_id).second;
}

std::unique_ptr<ConnectionInfoFetcher> start_connection_info_fetcher(LumenUPnP* upnp) {
  // The table outlives the fetcher: dispose ends the fetcher first.
  DeviceTable* table = upnp->priv->table.get();
  return ConnectionInfoFetcher::start(
      CONNECTION_INFO_MAX_BYTES, [table](const FetchJob& job) { return table->still_wanted(job.device_id.c_str()); },
      [table](const FetchJob& job, FetchResult&& result) { connection_info_fetched(*table, job, std::move(result)); });
}
