// The discovery object: a process-wide singleton that owns the UPnP SDK's
// client registration, the device table, the fetcher and the searches, and
// emits the signals.
#include <new>

#include "connection-info-fetcher.h"
#include "lumen-upnp-events.h"
#include "lumen-upnp-private.h"

namespace {

enum { DEVICE_FOUND, DEVICE_LOST, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

// Creation and the SDK's shutdown take turns: one object at a time owns
// the SDK, and concurrent first calls build one object.
GMutex lifecycle_mutex;
GCond sdk_released;
// The live object for handing out: cleared by GLib before dispose begins,
// so that no caller receives an object being disposed.
GWeakRef live_object;

}  // namespace

LumenUPnP* singleton;

G_DEFINE_TYPE_WITH_PRIVATE(LumenUPnP, lumen_upnp, G_TYPE_OBJECT)

LumenUPnPPrivate::LumenUPnPPrivate() = default;
LumenUPnPPrivate::~LumenUPnPPrivate() = default;

void free_search_pool(GThreadPool* pool) {
  g_thread_pool_free(pool, TRUE, TRUE);
}

namespace {

gboolean emit_notice(gpointer data, guint signal_id) noexcept {
  auto* notice = static_cast<DeviceNotice*>(data);
  UPNP_TSAN_ACQUIRE(notice);
  // The notice itself is freed by its source's destroy notify.
  if (GRef<LumenUPnP> upnp = notice->table->begin_emission(notice))
    g_signal_emit(upnp.get(), signal_id, 0, notice->info.get());
  return G_SOURCE_REMOVE;
}

GObject* lumen_upnp_constructor(GType type, guint n_construct_properties,
                               GObjectConstructParam* construct_properties) noexcept {
  MutexLock lock(&lifecycle_mutex);
  if (gpointer existing = g_weak_ref_get(&live_object)) return G_OBJECT(existing);
  // An object still finishing the SDK is waited for, not handed out.
  while (current_singleton() != nullptr) g_cond_wait(&sdk_released, &lifecycle_mutex);
  GObject* object =
      G_OBJECT_CLASS(lumen_upnp_parent_class)->constructor(type, n_construct_properties, construct_properties);
  g_weak_ref_set(&live_object, object);
  g_atomic_pointer_set(&singleton, LUMEN_UPNP(object));
  return object;
}

void finish_sdk(LumenUPnP* self) {
  LumenUPnPPrivate* priv = self->priv;
  MutexLock lock(&lifecycle_mutex);
  // Nothing here waits on a peer: UpnpFinish waits only for the SDK's
  // threads, whose handler calls never touch the network, and the fetcher
  // gives up what is under way.
  priv->searches.reset();
  UPNP_TSAN_ACQUIRE(&priv->search_waiting);  // every search has returned
  UpnpFinish();
  after_sdk_finish();
  priv->fetcher.reset();
  priv->sdk_finished = true;
  g_atomic_pointer_compare_and_exchange(&singleton, self, nullptr);
  g_cond_broadcast(&sdk_released);
}

void lumen_upnp_dispose(GObject* object) noexcept {
  LumenUPnP* self = LUMEN_UPNP(object);
  // Dispose may run twice; the SDK is finished once.
  if (!self->priv->sdk_finished) finish_sdk(self);
  // Notices still queued would reach this object after it is finalised.
  self->priv->table->drop_pending();
  G_OBJECT_CLASS(lumen_upnp_parent_class)->dispose(object);
}

void lumen_upnp_finalize(GObject* object) noexcept {
  LUMEN_UPNP(object)->priv->~LumenUPnPPrivate();
  G_OBJECT_CLASS(lumen_upnp_parent_class)->finalize(object);
}

// The SDK sends its copies of the search with pauses between them, so the
// search runs on a thread of its own and the caller goes on at once.
void run_search(gpointer data, gpointer) noexcept {
  UPNP_TSAN_ACQUIRE(data);
  LumenUPnPPrivate* priv = static_cast<LumenUPnP*>(data)->priv;
  g_atomic_int_set(&priv->search_waiting, 0);
  priv->table->search_started(g_get_monotonic_time());
  const int result = UpnpSearchAsync(priv->client_handle, 5, BACKEND_SERVICE_TYPE, nullptr);
  if (result != UPNP_E_SUCCESS) g_warning("Fail to start upnp listener: %d", result);
  UPNP_TSAN_RELEASE(&priv->search_waiting);
}

}  // namespace

extern "C" {

gboolean _upnp_emit_device_found(gpointer data) noexcept {
  return emit_notice(data, signals[DEVICE_FOUND]);
}

gboolean _upnp_emit_device_lost(gpointer data) noexcept {
  return emit_notice(data, signals[DEVICE_LOST]);
}

}  // extern "C"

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
}

static void lumen_upnp_init(LumenUPnP* self) {
  self->priv = new (lumen_upnp_get_instance_private(self)) LumenUPnPPrivate();
  LumenUPnPPrivate* priv = self->priv;
  priv->table = DeviceTable::create(self, _upnp_emit_device_found, _upnp_emit_device_lost);
  priv->fetcher = start_connection_info_fetcher(self);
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
  // A disposed object kept alive by someone has no SDK left to search with.
  if (priv->sdk_finished) return;
  // One search waiting is enough: another would look for the same backends.
  if (!g_atomic_int_compare_and_exchange(&priv->search_waiting, 0, 1)) return;
  UPNP_TSAN_RELEASE(self);  // handed over through the pool's queue
  g_thread_pool_push(priv->searches.get(), self, nullptr);
}

GList* lumen_upnp_get_devices(LumenUPnP* self) {
  if (!is_discovery_object(self, "lumen_upnp_get_devices")) return nullptr;
  return self->priv->table->list();
}
