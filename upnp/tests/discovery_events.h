// Discovery records built by hand and handed to the SDK's client callback,
// as the SDK would hand them over.
#pragma once

#include <arpa/inet.h>

#include <string>

#include "lumen-upnp-events.h"

namespace upnp_test {

// Returns the handler's result. The message comes from sender, as the SDK
// reports it.
inline int send_event(Upnp_EventType type, const std::string& id, const std::string& location,
                      const char* service = BACKEND_SERVICE_TYPE, int error = 0,
                      const char* sender = "192.0.2.1") {
  UpnpDiscovery* event = UpnpDiscovery_new();
  sockaddr_storage from{};
  auto* from_v4 = reinterpret_cast<sockaddr_in*>(&from);
  from_v4->sin_family = AF_INET;
  inet_pton(AF_INET, sender, &from_v4->sin_addr);
  UpnpDiscovery_set_DestAddr(event, &from);
  UpnpDiscovery_strcpy_DeviceID(event, id.c_str());
  UpnpDiscovery_strcpy_ServiceType(event, service);
  UpnpDiscovery_strcpy_Location(event, location.c_str());
  UpnpDiscovery_set_ErrCode(event, error);
  const int result = _upnp_event_handler(type, event, nullptr);
  UpnpDiscovery_delete(event);
  return result;
}

}  // namespace upnp_test
