// The SDK's client callback: it runs on the SDK's threads, several at a
// time, and only checks, looks up and queues; names are resolved and
// documents fetched and parsed on the fetcher's thread, so no peer can hold
// up the SDK.
#include "lumen-upnp-events.h"

#include <cstring>

#include "connection-info.h"

namespace {

// The SDK splits a USN at its first "urn", so an identifier such as
// "uuid:churn-0" leaves its tail in front of the service type:
// "urn-0::urn:...". The USN was the identifier, "::" and the type.
const char* announced_service_type(const char* device_id, const char* sdk_type) {
  const char* tail = std::strstr(device_id, "urn");
  if (tail == nullptr || !g_str_has_prefix(sdk_type, tail)) return sdk_type;
  const char* rest = sdk_type + std::strlen(tail);
  return g_str_has_prefix(rest, "::") ? rest + 2 : sdk_type;
}

void find_device(LumenUPnP* upnp, const UpnpDiscovery* event, bool search_answer) {
  const char* device_id = UpnpDiscovery_get_DeviceID_cstr(event);
  const int error = UpnpDiscovery_get_ErrCode(event);
  if (std::strcmp(announced_service_type(device_id, UpnpDiscovery_get_ServiceType_cstr(event)),
                  BACKEND_SERVICE_TYPE) != 0) {
    g_warning("invalid device : %s", device_id);
    return;
  }
  if (error != 0) {
    g_warning("Error in Discovery: %d", error);
    return;
  }
  DeviceTable& table = *upnp->priv->table;
  if (table.claim(device_id, search_answer, g_get_monotonic_time()) != FetchClaim::claimed) return;
  const char* location = UpnpDiscovery_get_Location_cstr(event);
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
  if (!fetcher->push(FetchJob{device_id, where->url, where->server, where->named_host})) {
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

// Stands for "every handler call so far has returned", for the sanitizer:
// UpnpFinish waits for the SDK's threads in a way it cannot see.
char handler_calls;

int handle_event(Upnp_EventType event_type, const void* event) {
  LumenUPnP* upnp = current_singleton();
  if (upnp == nullptr) {
    g_return_if_fail_warning(nullptr, "_upnp_event_handler", "singleton != NULL");
    return 0;
  }
  switch (event_type) {
    case UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE:
      lose_device(upnp, static_cast<const UpnpDiscovery*>(event));
      break;
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
      find_device(upnp, static_cast<const UpnpDiscovery*>(event), false);
      break;
    case UPNP_DISCOVERY_SEARCH_RESULT:
      find_device(upnp, static_cast<const UpnpDiscovery*>(event), true);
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
  GRef<LumenBackendInfo> info;
  int code = result.code;
  if (code == UPNP_E_SUCCESS) code = backend_from_connection_info(result.body, info);
  if (code != UPNP_E_SUCCESS) {
    g_warning("Error obtaining device desc: %d", code);
    table.unclaim(device_id);
    return;
  }
  table.record(device_id, info.get());
}

}  // namespace

int _upnp_event_handler(Upnp_EventType event_type, const void* event, void* cookie) noexcept {
  (void)cookie;
  const int result = handle_event(event_type, event);
  UPNP_TSAN_RELEASE(&handler_calls);
  return result;
}

void after_sdk_finish() {
  UPNP_TSAN_ACQUIRE(&handler_calls);
}

std::unique_ptr<ConnectionInfoFetcher> start_connection_info_fetcher(LumenUPnP* upnp) {
  // The table outlives the fetcher: dispose ends the fetcher first.
  DeviceTable* table = upnp->priv->table.get();
  return ConnectionInfoFetcher::start(
      CONNECTION_INFO_MAX_BYTES, [table](const FetchJob& job) { return table->still_wanted(job.device_id.c_str()); },
      [table](const FetchJob& job, FetchResult&& result) { connection_info_fetched(*table, job, std::move(result)); });
}
