// The SDK's client callback: it runs on the SDK's threads, several at a
// time, and only checks, looks up and queues; documents are fetched and
// parsed on the fetcher's thread, so no peer can hold up the SDK.
#include "lumen-upnp-events.h"

#include <cstring>

#include "connection-info.h"
#include "device-table.h"

namespace {

void find_device(LumenUPnP* upnp, const UpnpDiscovery* event) {
  const char* device_id = UpnpDiscovery_get_DeviceID_cstr(event);
  const int error = UpnpDiscovery_get_ErrCode(event);
  if (std::strcmp(UpnpDiscovery_get_ServiceType_cstr(event), BACKEND_SERVICE_TYPE) != 0) {
    g_warning("invalid device : %s", device_id);
    return;
  }
  if (error != 0) {
    g_warning("Error in Discovery: %d", error);
    return;
  }
  if (device_table_claim(upnp, device_id) != FetchClaim::claimed) return;
  const char* location = UpnpDiscovery_get_Location_cstr(event);
  const auto where = connection_info_location(location);
  if (!where) {
    g_warning("Cannot fetch the connection information of %s from location \"%s\": not an http URL",
              device_id, location);
    device_table_unclaim(upnp, device_id);
    return;
  }
  if (!upnp->priv->fetcher->push(FetchJob{device_id, where->url, where->host})) {
    g_warning("Too many connection-information fetches waiting: %s is tried again when it next advertises",
              device_id);
    device_table_unclaim(upnp, device_id);
  }
}

void lose_device(LumenUPnP* upnp, const UpnpDiscovery* event) {
  const int error = UpnpDiscovery_get_ErrCode(event);
  if (error != 0) {
    g_warning("Error in Discovery: %d", error);
    return;
  }
  device_table_remove(upnp, UpnpDiscovery_get_DeviceID_cstr(event));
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
    case UPNP_DISCOVERY_SEARCH_RESULT:
      find_device(upnp, static_cast<const UpnpDiscovery*>(event));
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

int _upnp_event_handler(Upnp_EventType event_type, const void* event, void* cookie) {
  (void)cookie;
  const int result = handle_event(event_type, event);
  UPNP_TSAN_RELEASE(&handler_calls);
  return result;
}

void after_sdk_finish() {
  UPNP_TSAN_ACQUIRE(&handler_calls);
}

void connection_info_fetched(LumenUPnP* upnp, const FetchJob& job, FetchResult&& result) {
  GRef<LumenBackendInfo> info;
  int code = result.code;
  if (code == UPNP_E_SUCCESS) code = backend_from_connection_info(result.body, info);
  if (code != UPNP_E_SUCCESS) {
    g_warning("Error obtaining device desc: %d", code);
    device_table_unclaim(upnp, job.device_id.c_str());
    return;
  }
  device_table_record(upnp, job.device_id.c_str(), info.get());
}
