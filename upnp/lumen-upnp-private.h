/* Shared between the discovery object and its UPnP event handling. */
#ifndef LUMEN_UPNP_PRIVATE_H
#define LUMEN_UPNP_PRIVATE_H

#include <upnp/ixml.h>
#include <upnp/upnp.h>

#include "lumen-upnp.h"

G_BEGIN_DECLS

#define BACKEND_SERVICE_TYPE LUMEN_UPNP_BACKEND_SERVICE_TYPE

typedef struct
{
  GHashTable *devices;           /* DeviceId copy -> one LumenBackendInfo reference */
  GMutex *mutex;                 /* guards devices and pending */
  UpnpClient_Handle client_handle;
  GHashTable *pending;           /* DeviceNotice -> its idle source id, until it runs */
  gboolean sdk_finished;
} LumenUPnPPrivate;

/* One notification on its way from an SDK thread to the main loop. */
typedef struct
{
  LumenUPnP *upnp;
  LumenBackendInfo *info;        /* one reference, owned by the notice */
} DeviceNotice;

/* GLib's mutex waits on a futex of its own, which ThreadSanitizer cannot
 * see; these tell it what the lock orders. */
#if defined(__SANITIZE_THREAD__)
void __tsan_acquire (void *address);
void __tsan_release (void *address);
#define UPNP_TSAN_ACQUIRE(m) __tsan_acquire (m)
#define UPNP_TSAN_RELEASE(m) __tsan_release (m)
#else
#define UPNP_TSAN_ACQUIRE(m) ((void) (m))
#define UPNP_TSAN_RELEASE(m) ((void) (m))
#endif

static inline void
_upnp_lock (LumenUPnPPrivate *priv)
{
  g_mutex_lock (priv->mutex);
  UPNP_TSAN_ACQUIRE (priv->mutex);
}

static inline void
_upnp_unlock (LumenUPnPPrivate *priv)
{
  UPNP_TSAN_RELEASE (priv->mutex);
  g_mutex_unlock (priv->mutex);
}

/* The live discovery object or NULL; it holds no reference. */
LumenUPnP *_upnp_singleton (void);

LumenUPnPPrivate *_upnp_private (LumenUPnP *self);

/* Queues notice's emission in the default main context. Call with the
 * object's mutex held. */
void _upnp_schedule_notice (LumenUPnPPrivate *priv, DeviceNotice *notice, GSourceFunc emit);

gboolean _upnp_emit_device_found (gpointer data);
gboolean _upnp_emit_device_lost (gpointer data);

int _upnp_event_handler (Upnp_EventType event_type, const void *event, void *cookie);

/* Called once UpnpFinish has returned: no handler call is running. */
void _upnp_after_sdk_finish (void);

/* Returns: (transfer full) (nullable): a malloc'd copy of the text of the
 * first element named tag, or NULL. */
char *_upnp_element_text (IXML_Document *document, const char *tag);

/* Fetches and parses a connection-information document, refusing one that
 * is too large or too deeply nested. Returns an SDK result code. */
int _upnp_fetch_connection_info (const char *url, IXML_Document **document);

/* Limits on a connection-information document. */
#define CONNECTION_INFO_MAX_BYTES (64 * 1024)
#define CONNECTION_INFO_MAX_DEPTH 32

G_END_DECLS

#endif /* LUMEN_UPNP_PRIVATE_H */
