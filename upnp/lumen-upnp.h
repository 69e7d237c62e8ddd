/* Discovery of media backends on the local network over UPnP.
 *
 * The process has one discovery object. It announces each backend that is
 * found with "device-found" and each that leaves with "device-lost", both
 * emitted in the default GLib main context with the backend's
 * LumenBackendInfo as the one argument (lent for the emission: a handler
 * that keeps it takes a reference). */
#ifndef LUMEN_UPNP_H
#define LUMEN_UPNP_H

#include <glib-object.h>

#include "lumen.h"

G_BEGIN_DECLS

/* The UPnP service type that a backend advertises and searches look for. */
#define LUMEN_UPNP_BACKEND_SERVICE_TYPE "urn:tamsel-vennic-org:service:Backend:1"

#define LUMEN_TYPE_UPNP (lumen_upnp_get_type ())

/**
 * LumenUPnP:
 *
 * The process's one discovery object.
 */
G_DECLARE_FINAL_TYPE (LumenUPnP, lumen_upnp, LUMEN, UPNP, GObject)

/**
 * LumenUPnP::device-found:
 * @upnp: the discovery object
 * @info: the backend that was found, lent for the emission
 */

/**
 * LumenUPnP::device-lost:
 * @upnp: the discovery object
 * @info: the backend that left, lent for the emission
 */

/**
 * lumen_upnp_get_instance:
 *
 * The discovery object, made (and the UPnP SDK started) on first use.
 *
 * Returns: (transfer full): a reference the caller drops with g_object_unref.
 */
LumenUPnP *lumen_upnp_get_instance (void);

/**
 * lumen_upnp_search:
 * @self: the discovery object
 *
 * Starts a search for backends; answers arrive over the next five seconds.
 */
void lumen_upnp_search (LumenUPnP *self);

/**
 * lumen_upnp_get_devices:
 * @self: the discovery object
 *
 * The backends known now, in no particular order.
 *
 * Returns: (transfer full) (element-type LumenBackendInfo): free the list and
 * drop each reference.
 */
GList *lumen_upnp_get_devices (LumenUPnP *self);

/**
 * lumen_upnp_marshal_VOID__INT_POINTER: (skip)
 *
 * Marshaller for signals of the form VOID:INT,POINTER.
 */
void lumen_upnp_marshal_VOID__INT_POINTER (GClosure *closure, GValue *return_value,
                                           guint n_param_values, const GValue *param_values,
                                           gpointer invocation_hint, gpointer marshal_data);
/**
 * lumen_upnp_marshal_VOID__INT_STRING: (skip)
 *
 * Marshaller for signals of the form VOID:INT,STRING.
 */
void lumen_upnp_marshal_VOID__INT_STRING (GClosure *closure, GValue *return_value,
                                          guint n_param_values, const GValue *param_values,
                                          gpointer invocation_hint, gpointer marshal_data);

G_END_DECLS

#endif /* LUMEN_UPNP_H */
