// What the units of the discovery library share: the private data, the
// record of a notice on its way to the main loop, and the lock.
#pragma once

#include <glib-object.h>
#include <upnp/upnp.h>

#include "holders.h"
#include "lumen-upnp.h"

#define BACKEND_SERVICE_TYPE LUMEN_UPNP_BACKEND_SERVICE_TYPE

class ConnectionInfoFetcher;

void free_mutex(GMutex* mutex);
// Searches still queued are dropped; one that is sending finishes first.
void free_search_pool(GThreadPool* pool);

struct LumenUPnPPrivate {
  HashTable devices;  // DeviceId copy -> one LumenBackendInfo reference
  Owned<GMutex, free_mutex> mutex;  // guards devices, fetching and pending
  UpnpClient_Handle client_handle = 0;
  HashTable fetching;  // DeviceId copy -> withdrawn flag, while its fetch is on its way
  HashTable pending;   // DeviceNotice -> its idle source id, until it runs
  std::unique_ptr<ConnectionInfoFetcher> fetcher;
  Owned<GThreadPool, free_search_pool> searches;
  gint search_waiting = 0;
  bool sdk_finished = false;

  LumenUPnPPrivate();
  ~LumenUPnPPrivate();
};

struct _LumenUPnP {
  GObject parent_instance;
  LumenUPnPPrivate* priv;
};

// One notification on its way from another thread to the main loop.
struct DeviceNotice {
  LumenUPnP* upnp;
  GRef<LumenBackendInfo> info;
};

// The live discovery object or null; it holds no reference. Written by the
// constructor and by finalisation, read on other threads: atomic accesses.
extern LumenUPnP* singleton;

inline LumenUPnP* current_singleton() {
  return static_cast<LumenUPnP*>(g_atomic_pointer_get(&singleton));
}

// GLib's mutex and queues wait on futexes of their own, which
// ThreadSanitizer cannot see; these tell it what they order.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define UPNP_TSAN_ACQUIRE(m) __tsan_acquire(m)
#define UPNP_TSAN_RELEASE(m) __tsan_release(m)
#else
#define UPNP_TSAN_ACQUIRE(m) ((void)(m))
#define UPNP_TSAN_RELEASE(m) ((void)(m))
#endif

class TableLock {
 public:
  explicit TableLock(LumenUPnPPrivate* priv) : mutex_(priv->mutex.get()) {
    g_mutex_lock(mutex_);
    UPNP_TSAN_ACQUIRE(mutex_);
  }
  ~TableLock() {
    UPNP_TSAN_RELEASE(mutex_);
    g_mutex_unlock(mutex_);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  GMutex* mutex_;
};

// Limits on a connection-information document.
constexpr size_t CONNECTION_INFO_MAX_BYTES = 64 * 1024;
constexpr int CONNECTION_INFO_MAX_DEPTH = 32;
