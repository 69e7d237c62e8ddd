/* The Lumen client library: what a client knows of one media backend. */
#ifndef LUMEN_H
#define LUMEN_H

#include <glib-object.h>

G_BEGIN_DECLS

#define LUMEN_TYPE_BACKEND_INFO (lumen_backend_info_get_type ())

/**
 * LumenBackendInfo:
 *
 * A backend's connection information: host, user name, password, name and
 * port, each readable as a property of the same name.
 */
G_DECLARE_FINAL_TYPE (LumenBackendInfo, lumen_backend_info, LUMEN, BACKEND_INFO, GObject)

/**
 * lumen_backend_info_new_full:
 * @host: (nullable): host name or address of the backend
 * @username: (nullable): user name to connect with
 * @password: (nullable): password to connect with
 * @name: (nullable): name the backend goes by
 * @port: port of the backend
 *
 * The object keeps copies of its own, so the caller keeps ownership of the
 * texts it passes.
 *
 * Returns: (transfer full): a new object with one reference.
 */
LumenBackendInfo *lumen_backend_info_new_full (const gchar *host,
                                               const gchar *username,
                                               const gchar *password,
                                               const gchar *name,
                                               gint port);

/**
 * lumen_backend_info_get_host:
 * @self: a backend
 *
 * Returns: (transfer none) (nullable): the object's own text, or %NULL.
 */
const gchar *lumen_backend_info_get_host (LumenBackendInfo *self);

/**
 * lumen_backend_info_get_username:
 * @self: a backend
 *
 * Returns: (transfer none) (nullable): the object's own text, or %NULL.
 */
const gchar *lumen_backend_info_get_username (LumenBackendInfo *self);

/**
 * lumen_backend_info_get_password:
 * @self: a backend
 *
 * Returns: (transfer none) (nullable): the object's own text, or %NULL.
 */
const gchar *lumen_backend_info_get_password (LumenBackendInfo *self);

/**
 * lumen_backend_info_get_name:
 * @self: a backend
 *
 * Returns: (transfer none) (nullable): the object's own text, or %NULL.
 */
const gchar *lumen_backend_info_get_name (LumenBackendInfo *self);

/**
 * lumen_backend_info_get_port:
 * @self: a backend
 *
 * Returns: the backend's port.
 */
gint lumen_backend_info_get_port (LumenBackendInfo *self);

G_END_DECLS

#endif /* LUMEN_H */
