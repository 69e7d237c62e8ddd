// What the units of the discovery library share: the private data and the
// live object.
#pragma once

#include <glib-object.h>
#include <upnp/upnp.h>

#include <memory>

#include "device-table.h"
#include "holders.h"
#include "lumen-upnp.h"
#include "warned-devices.h"
#include "thread-annotations.h"

#define BACKEND_SERVICE_TYPE LUMEN_UPNP_BACKEND_SERVICE_TYPE

class ConnectionInfoFetcher;
class SdkKeeper;

struct LumenUPnPPrivate {
  std::shared_ptr<DeviceTable> table;
  std::unique_ptr<ConnectionInfoFetcher> fetcher;  // null when libcurl cannot start
  std::unique_ptr<SdkKeeper> keeper;               // null once disposed, or when its thread cannot start
  WarnedDevices warned_devices;

  LumenUPnPPrivate();
  ~LumenUPnPPrivate();
};

struct _LumenUPnP {
  GObject parent_instance;
  LumenUPnPPrivate* priv;
};

// The live discovery object or null; it holds no reference. Written by the
// constructor and by dispose, read on the SDK's threads: atomic accesses.
extern LumenUPnP* singleton;

inline LumenUPnP* current_singleton() {
  return static_cast<LumenUPnP*>(g_atomic_pointer_get(&singleton));
}

// Limits on a connection-information document.
constexpr size_t CONNECTION_INFO_MAX_BYTES = 64 * 1024;
constexpr int CONNECTION_INFO_MAX_DEPTH = 32;
