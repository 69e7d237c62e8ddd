/* The discovery object: a process-wide singleton that owns the UPnP SDK's
 * client registration, the table of known backends and the notices on
 * their way to the main loop. */
#include "lumen-upnp-private.h"

enum
{
  DEVICE_FOUND,
  DEVICE_LOST,
  LAST_SIGNAL
};

static guint signals[LAST_SIGNAL];

/* Written by the constructor and by finalisation; read by SDK threads
 * without the lock, hence the atomic accesses. */
static LumenUPnP *singleton;

G_DEFINE_TYPE_WITH_PRIVATE (LumenUPnP, lumen_upnp, G_TYPE_OBJECT)

LumenUPnP *
_upnp_singleton (void)
{
  return g_atomic_pointer_get (&singleton);
}

LumenUPnPPrivate *
_upnp_private (LumenUPnP *self)
{
  return lumen_upnp_get_instance_private (self);
}

static GObject *
lumen_upnp_constructor (GType type, guint n_construct_properties,
                        GObjectConstructParam *construct_properties)
{
  LumenUPnP *existing = _upnp_singleton ();
  GObject *object;

  if (existing != NULL)
    return g_object_ref (G_OBJECT (existing));
  object = G_OBJECT_CLASS (lumen_upnp_parent_class)->constructor (type, n_construct_properties,
                                                                  construct_properties);
  g_atomic_pointer_set (&singleton, LUMEN_UPNP (object));
  return object;
}

/* Releases a notice whose emission will not happen. */
static gboolean
drop_pending_notice (gpointer key, gpointer value, gpointer user_data)
{
  DeviceNotice *notice = key;

  (void) user_data;
  g_source_remove (GPOINTER_TO_UINT (value));
  g_object_unref (notice->info);
  g_free (notice);
  return TRUE;
}

static void
lumen_upnp_dispose (GObject *object)
{
  LumenUPnPPrivate *priv = _upnp_private (LUMEN_UPNP (object));

  /* Dispose may run twice; the SDK is finished once. UpnpFinish waits for
   * the SDK's threads, so no event handler runs after it returns. */
  if (!priv->sdk_finished)
    {
      UpnpFinish ();
      _upnp_after_sdk_finish ();
      priv->sdk_finished = TRUE;
    }
  /* Notices still queued would reach this object after it is finalised:
   * remove them now. */
  _upnp_lock (priv);
  g_hash_table_foreach_remove (priv->pending, drop_pending_notice, NULL);
  _upnp_unlock (priv);
  G_OBJECT_CLASS (lumen_upnp_parent_class)->dispose (object);
}

static void
lumen_upnp_finalize (GObject *object)
{
  LumenUPnPPrivate *priv = _upnp_private (LUMEN_UPNP (object));

  g_clear_pointer (&priv->devices, g_hash_table_unref);
  g_clear_pointer (&priv->pending, g_hash_table_unref);
  g_mutex_clear (priv->mutex);
  g_clear_pointer (&priv->mutex, g_free);
  G_OBJECT_CLASS (lumen_upnp_parent_class)->finalize (object);
  g_atomic_pointer_set (&singleton, NULL);
}

static void
lumen_upnp_class_init (LumenUPnPClass *klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);

  object_class->constructor = lumen_upnp_constructor;
  object_class->dispose = lumen_upnp_dispose;
  object_class->finalize = lumen_upnp_finalize;

  /**
   * LumenUPnP::device-found:
   * @upnp: the discovery object
   * @info: the backend that was found, lent for the emission
   */
  signals[DEVICE_FOUND] = g_signal_new ("device-found", G_TYPE_FROM_CLASS (klass),
                                        G_SIGNAL_RUN_LAST, 0, NULL, NULL,
                                        g_cclosure_marshal_VOID__OBJECT, G_TYPE_NONE, 1,
                                        lumen_backend_info_get_type ());
  /**
   * LumenUPnP::device-lost:
   * @upnp: the discovery object
   * @info: the backend that left, lent for the emission
   */
  signals[DEVICE_LOST] = g_signal_new ("device-lost", G_TYPE_FROM_CLASS (klass),
                                       G_SIGNAL_RUN_LAST, 0, NULL, NULL,
                                       g_cclosure_marshal_VOID__OBJECT, G_TYPE_NONE, 1,
                                       lumen_backend_info_get_type ());
}

static void
lumen_upnp_init (LumenUPnP *self)
{
  LumenUPnPPrivate *priv = _upnp_private (self);
  int result;

  priv->mutex = g_new0 (GMutex, 1);
  g_mutex_init (priv->mutex);
  /* The table owns each key copy and one reference to each value. */
  priv->devices = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_object_unref);
  priv->pending = g_hash_table_new (g_direct_hash, g_direct_equal);

  result = UpnpInit (NULL, 0);
  if (result != UPNP_E_SUCCESS)
    {
      g_warning ("Fail to inilialize upnp SDK: %d", result);
      return;
    }
  /* The handler reaches the object through the singleton, not the cookie. */
  result = UpnpRegisterClient (_upnp_event_handler, NULL, &priv->client_handle);
  if (result != UPNP_E_SUCCESS)
    g_warning ("Fail to start upnp client: %d", result);
}

LumenUPnP *
lumen_upnp_get_instance (void)
{
  return LUMEN_UPNP (g_object_new (lumen_upnp_get_type (), NULL));
}

void
lumen_upnp_search (LumenUPnP *self)
{
  int result;

  g_return_if_fail (LUMEN_IS_UPNP (self));
  result = UpnpSearchAsync (_upnp_private (self)->client_handle, 5, BACKEND_SERVICE_TYPE, NULL);
  if (result != UPNP_E_SUCCESS)
    g_warning ("Fail to start upnp listener: %d", result);
}

static void
append_reference (gpointer key, gpointer value, gpointer user_data)
{
  GList **list = user_data;

  (void) key;
  *list = g_list_append (*list, g_object_ref (value));
}

GList *
lumen_upnp_get_devices (LumenUPnP *self)
{
  LumenUPnPPrivate *priv;
  GList *devices = NULL;

  g_return_val_if_fail (LUMEN_IS_UPNP (self), NULL);
  priv = _upnp_private (self);
  _upnp_lock (priv);
  g_hash_table_foreach (priv->devices, append_reference, &devices);
  _upnp_unlock (priv);
  return devices;
}

void
_upnp_schedule_notice (LumenUPnPPrivate *priv, DeviceNotice *notice, GSourceFunc emit)
{
  /* Registered under the mutex, which the callback takes before it
   * unregisters itself, so the id is always in place by then. */
  UPNP_TSAN_RELEASE (notice);  /* handed over through the main context */
  g_hash_table_insert (priv->pending, notice, GUINT_TO_POINTER (g_idle_add (emit, notice)));
}

/* Takes the notice off the pending table, emits, and releases it. */
static gboolean
emit_notice (DeviceNotice *notice, guint signal_id)
{
  LumenUPnPPrivate *priv;

  UPNP_TSAN_ACQUIRE (notice);
  priv = _upnp_private (notice->upnp);
  _upnp_lock (priv);
  g_hash_table_remove (priv->pending, notice);
  _upnp_unlock (priv);
  /* A handler may drop the host's last reference during the emission. */
  g_object_ref (notice->upnp);
  g_signal_emit (notice->upnp, signal_id, 0, notice->info);
  g_object_unref (notice->upnp);
  g_object_unref (notice->info);
  g_free (notice);
  return G_SOURCE_REMOVE;
}

gboolean
_upnp_emit_device_found (gpointer data)
{
  return emit_notice (data, signals[DEVICE_FOUND]);
}

gboolean
_upnp_emit_device_lost (gpointer data)
{
  return emit_notice (data, signals[DEVICE_LOST]);
}
