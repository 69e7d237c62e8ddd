// The discovery object: a process-wide singleton that owns the UPnP SDK's
// client registration, the device table, the fetcher and the searches, and
// emits the signals.
#include <new>

#include "connection-info-fetcher.h"
#include "lumen-upnp-events.h"
#include "lumen-upnp-private.h"
#include "sdk-keeper.h"

namespace {

enum { DEVICE_FOUND, DEVICE_LOST, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

// Concurrent first calls build one object.
GMutex lifecycle_mutex;
// The live object for handing out: cleared by GLib before dispose begins,
// so that no caller receives an object being disposed.
GWeakRef live_object;

}  // namespace

LumenUPnP* singleton;

G_DEFINE_TYPE_WITH_PRIVATE(LumenUPnP, lumen_upnp, G_TYPE_OBJECT)

LumenUPnPPrivate::LumenUPnPPrivate() = default;
LumenUPnPPrivate::~LumenUPnPPrivate() = default;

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
  GObject* object =
      G_OBJECT_CLASS(lumen_upnp_parent_class)->constructor(type, n_construct_properties, construct_properties);
  g_weak_ref_set(&live_object, object);
  g_atomic_pointer_set(&singleton, LUMEN_UPNP(object));
  // Started once the handler can reach the object. The SDK of an object
  // before it may still be finishing: the keeper waits for it, not we.
  LumenUPnPPrivate* priv = LUMEN_UPNP(object)->priv;
  priv->keeper = SdkKeeper::start(priv->table);
  if (!priv->keeper) g_warning("Fail to inilialize upnp SDK: %d", UPNP_E_OUTOF_MEMORY);
  return object;
}

void lumen_upnp_dispose(GObject* object) noexcept {
  LumenUPnP* self = LUMEN_UPNP(object);
  LumenUPnPPrivate* priv = self->priv;
  // Nothing here waits on a peer or on the SDK: the handler calls under way
  // only check and queue, the keeper finishes the SDK on its own thread,
  // and the fetcher gives up what is under way. Dispose may run twice.
  close_handler_gate(self);
  priv->keeper.reset();
  priv->fetcher.reset();
  // Notices still queued would reach this object after it is finalised.
  priv->table->drop_pending();
  G_OBJECT_CLASS(lumen_upnp_parent_class)->dispose(object);
}

void lumen_upnp_finalize(GObject* object) noexcept {
  LUMEN_UPNP(object)->priv->~LumenUPnPPrivate();
  G_OBJECT_CLASS(lumen_upnp_parent_class)->finalize(object);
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
  // A disposed object kept alive by someone has no SDK left to search with.
  if (self->priv->keeper) self->priv->keeper->search();
}

GList* lumen_upnp_get_devices(LumenUPnP* self) {
  if (!is_discovery_object(self, "lumen_upnp_get_devices")) return nullptr;
  return self->priv->table->list();
}
