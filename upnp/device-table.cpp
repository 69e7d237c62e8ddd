#include "device-table.h"

namespace {

guint found_signal;
guint lost_signal;

// Hands the notice to the default main context. Called with the mutex held,
// which the callback takes before it unregisters itself, so the source id is
// in place by then.
void queue_notice(LumenUPnP* upnp, LumenBackendInfo* info, GSourceFunc emit) {
  auto* notice = new DeviceNotice{upnp, take_new_reference(info)};
  UPNP_TSAN_RELEASE(notice);  // handed over through the main context
  g_hash_table_insert(upnp->priv->pending.get(), notice, GUINT_TO_POINTER(g_idle_add(emit, notice)));
}

gboolean emit_notice(gpointer data, guint signal_id) {
  std::unique_ptr<DeviceNotice> notice(static_cast<DeviceNotice*>(data));
  UPNP_TSAN_ACQUIRE(notice.get());
  LumenUPnPPrivate* priv = notice->upnp->priv;
  {
    TableLock lock(priv);
    g_hash_table_remove(priv->pending.get(), notice.get());
  }
  // A handler may drop the host's last reference during the emission.
  GRef<LumenUPnP> keep = take_new_reference(notice->upnp);
  g_signal_emit(notice->upnp, signal_id, 0, notice->info.get());
  return G_SOURCE_REMOVE;
}

}  // namespace

void device_table_set_signals(guint found, guint lost) {
  found_signal = found;
  lost_signal = lost;
}

FetchClaim device_table_claim(LumenUPnP* upnp, const char* device_id) {
  LumenUPnPPrivate* priv = upnp->priv;
  TableLock lock(priv);
  if (g_hash_table_contains(priv->devices.get(), device_id)) return FetchClaim::known;
  if (g_hash_table_contains(priv->fetching.get(), device_id)) return FetchClaim::underway;
  g_hash_table_insert(priv->fetching.get(), g_strdup(device_id), GINT_TO_POINTER(FALSE));
  return FetchClaim::claimed;
}

void device_table_unclaim(LumenUPnP* upnp, const char* device_id) {
  LumenUPnPPrivate* priv = upnp->priv;
  TableLock lock(priv);
  g_hash_table_remove(priv->fetching.get(), device_id);
}

void device_table_record(LumenUPnP* upnp, const char* device_id, LumenBackendInfo* info) {
  LumenUPnPPrivate* priv = upnp->priv;
  TableLock lock(priv);
  const bool withdrawn = GPOINTER_TO_INT(g_hash_table_lookup(priv->fetching.get(), device_id));
  g_hash_table_remove(priv->fetching.get(), device_id);
  if (withdrawn || g_hash_table_contains(priv->devices.get(), device_id)) return;
  g_hash_table_insert(priv->devices.get(), g_strdup(device_id), g_object_ref(info));
  queue_notice(upnp, info, _upnp_emit_device_found);
}

void device_table_remove(LumenUPnP* upnp, const char* device_id) {
  LumenUPnPPrivate* priv = upnp->priv;
  TableLock lock(priv);
  auto* info = static_cast<LumenBackendInfo*>(g_hash_table_lookup(priv->devices.get(), device_id));
  if (info == nullptr) {
    // The backend left while its information was being fetched: that
    // fetch must not record a backend that is gone.
    if (g_hash_table_contains(priv->fetching.get(), device_id))
      g_hash_table_insert(priv->fetching.get(), g_strdup(device_id), GINT_TO_POINTER(TRUE));
    return;
  }
  // The notice's reference keeps the object alive once the table's goes.
  queue_notice(upnp, info, _upnp_emit_device_lost);
  g_hash_table_remove(priv->devices.get(), device_id);
}

GList* device_table_list(LumenUPnP* upnp) {
  LumenUPnPPrivate* priv = upnp->priv;
  GList* devices = nullptr;
  TableLock lock(priv);
  g_hash_table_foreach(
      priv->devices.get(),
      [](gpointer, gpointer value, gpointer list) {
        *static_cast<GList**>(list) = g_list_append(*static_cast<GList**>(list), g_object_ref(value));
      },
      &devices);
  return devices;
}

void device_table_drop_pending(LumenUPnP* upnp) {
  LumenUPnPPrivate* priv = upnp->priv;
  TableLock lock(priv);
  g_hash_table_foreach_remove(
      priv->pending.get(),
      [](gpointer notice, gpointer source_id, gpointer) -> gboolean {
        g_source_remove(GPOINTER_TO_UINT(source_id));
        delete static_cast<DeviceNotice*>(notice);
        return TRUE;
      },
      nullptr);
}

gboolean _upnp_emit_device_found(gpointer data) {
  return emit_notice(data, found_signal);
}

gboolean _upnp_emit_device_lost(gpointer data) {
  return emit_notice(data, lost_signal);
}
