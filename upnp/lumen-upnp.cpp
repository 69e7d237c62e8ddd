// The discovery object: a process-wide singleton that owns the UPnP SDK's
// client registration, the device table, the fetcher and the searches.
#include <new>

#include "connection-info-fetcher.h"
#include "device-table.h"
#include "lumen-upnp-events.h"
#include "lumen-upnp-private.h"

namespace {

enum { DEVICE_FOUND, DEVICE_LOST, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

}  // namespace

LumenUPnP* singleton;

G_DEFINE_TYPE_WITH_PRIVATE(LumenUPnP, lumen_upnp, G_TYPE_OBJECT)

LumenUPnPPrivate::LumenUPnPPrivate()
    // The table owns each key copy and one reference to each value.
    : devices(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref)),
      mutex(g_new0(GMutex, 1)),
      fetching(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr)),
      pending(g_hash_table_new(g_direct_hash, g_direct_equal)) {
  g_mutex_init(mutex.get());
}

LumenUPnPPrivate::~LumenUPnPPrivate() = default;

void free_mutex(GMutex* mutex) {
  g_mutex_clear(mutex);
  g_free(mutex);
}

void free_search_pool(GThreadPool* pool) {
  g_thread_pool_free(pool, TRUE, TRUE);
}

namespace {

GObject* lumen_upnp_constructor(GType type, guint n_construct_properties, GObjectConstructParam* construct_properties) {
  if (LumenUPnP* existing = current_singleton()) return G_OBJECT(g_object_ref(existing));
  GObject* object =
      G_OBJECT_CLASS(lumen_upnp_parent_class)->constructor(type, n_construct_properties, construct_properties);
  g_atomic_pointer_set(&singleton, LUMEN_UPNP(object));
  return object;
}

void lumen_upnp_dispose(GObject* object) {
  LumenUPnPPrivate* priv = LUMEN_UPNP(object)->priv;
  // Dispose may run twice; the SDK is finished once. Nothing here waits on
  // a peer: UpnpFinish waits only for the SDK's threads, whose handler calls
  // never touch the network, and the fetcher gives up what is under way.
  if (!priv->sdk_finished) {
    priv->searches.reset();
    UPNP_TSAN_ACQUIRE(&priv->search_waiting);  // every search has returned
    UpnpFinish();
    after_sdk_finish();
    priv->fetcher.reset();
    priv->sdk_finished = true;
  }
  // Notices still queued would reach this object after it is finalised.
  device_table_drop_pending(LUMEN_UPNP(object));
  G_OBJECT_CLASS(lumen_upnp_parent_class)->dispose(object);
}

void lumen_upnp_finalize(GObject* object) {
  LUMEN_UPNP(object)->priv->~LumenUPnPPrivate();
  G_OBJECT_CLASS(lumen_upnp_parent_class)->finalize(object);
  g_atomic_pointer_set(&singleton, nullptr);
}

// The SDK sends its copies of the search with pauses between them, so the
// search runs on a thread of its own and the caller goes on at once.
void run_search(gpointer data, gpointer) {
  UPNP_TSAN_ACQUIRE(data);
  LumenUPnPPrivate* priv = static_cast<LumenUPnP*>(data)->priv;
  g_atomic_int_set(&priv->search_waiting, 0);
  const int result = UpnpSearchAsync(priv->client_handle, 5, BACKEND_SERVICE_TYPE, nullptr);
  if (result != UPNP_E_SUCCESS) g_warning("Fail to start upnp listener: %d", result);
  UPNP_TSAN_RELEASE(&priv->search_waiting);
}

}  // namespace

static void lumen_upnp_class_init(LumenUPnPClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->constructor = lumen_upnp_constructor;
  object_class->dispose = lumen_upnp_dispose;
  object_class->finalize = lumen_upnp_finalize;
  signals[DEVICE_FOUND] =
      g_signal_new("device-found", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   g_cclosure_marshal_VOID__OBJECT, G_TYPE_NONE, 1, lumen_backend_info_get_type());
  signals[DEVICE_LOST] =
      g_signal_new("device-lost", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   g_cclosure_marshal_VOID__OBJECT, G_TYPE_NONE, 1, lumen_backend_info_get_type());
  device_table_set_signals(signals[DEVICE_FOUND], signals[DEVICE_LOST]);
}

static void lumen_upnp_init(LumenUPnP* self) {
  self->priv = new (lumen_upnp_get_instance_private(self)) LumenUPnPPrivate();
  LumenUPnPPrivate* priv = self->priv;
  priv->fetcher = std::make_unique<ConnectionInfoFetcher>(
      CONNECTION_INFO_MAX_BYTES,
      [self](const FetchJob& job, FetchResult&& result) { connection_info_fetched(self, job, std::move(result)); });
  priv->searches.reset(g_thread_pool_new(run_search, nullptr, 1, FALSE, nullptr));

  int result = UpnpInit(nullptr, 0);
  if (result != UPNP_E_SUCCESS) {
    g_warning("Fail to inilialize upnp SDK: %d", result);
    return;
  }
  // The handler reaches the object through the singleton, not the cookie.
  result = UpnpRegisterClient(_upnp_event_handler, nullptr, &priv->client_handle);
  if (result != UPNP_E_SUCCESS) g_warning("Fail to start upnp client: %d", result);
}

LumenUPnP* lumen_upnp_get_instance(void) {
  return LUMEN_UPNP(g_object_new(lumen_upnp_get_type(), nullptr));
}

// GLib's precondition warning, worded as C callers know it: the function's
// plain name and the expression as the header spells it.
bool is_discovery_object(LumenUPnP* self, const char* function) {
  if (LUMEN_IS_UPNP(self)) return true;
  g_return_if_fail_warning(nullptr, function, "LUMEN_IS_UPNP (self)");
  return false;
}

void lumen_upnp_search(LumenUPnP* self) {
  if (!is_discovery_object(self, "lumen_upnp_search")) return;
  LumenUPnPPrivate* priv = self->priv;
  // One search waiting is enough: another would look for the same backends.
  if (!g_atomic_int_compare_and_exchange(&priv->search_waiting, 0, 1)) return;
  UPNP_TSAN_RELEASE(self);  // handed over through the pool's queue
  g_thread_pool_push(priv->searches.get(), self, nullptr);
}

GList* lumen_upnp_get_devices(LumenUPnP* self) {
  if (!is_discovery_object(self, "lumen_upnp_get_devices")) return nullptr;
  return device_table_list(self);
}
