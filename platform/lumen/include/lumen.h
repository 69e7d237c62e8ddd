/* The Lumen client library: what a client knows of one media backend. */
#ifndef LUMEN_H
#define LUMEN_H

#include <glib-object.h>

G_BEGIN_DECLS

#define LUMEN_TYPE_BACKEND_INFO (lumen_backend_info_get_type ())
G_DECLARE_FINAL_TYPE (LumenBackendInfo, lumen_backend_info, LUMEN, BACKEND_INFO, GObject)

/* A backend's connection information. Each text may be NULL; the object
 * keeps copies of its own, so the caller keeps ownership of what it passes.
 * Returns: (transfer full): a new object with one reference. */
LumenBackendInfo *lumen_backend_info_new_full (const gchar *host,
                                               const gchar *username,
                                               const gchar *password,
                                               const gchar *name,
                                               gint port);

/* Each getter returns the object's own text, or NULL where there was none.
 * Returns: (transfer none) (nullable) */
const gchar *lumen_backend_info_get_host (LumenBackendInfo *self);
const gchar *lumen_backend_info_get_username (LumenBackendInfo *self);
const gchar *lumen_backend_info_get_password (LumenBackendInfo *self);
const gchar *lumen_backend_info_get_name (LumenBackendInfo *self);
gint lumen_backend_info_get_port (LumenBackendInfo *self);

G_END_DECLS

#endif /* LUMEN_H */
