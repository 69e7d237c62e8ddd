/*
 * Implements the GObject type that holds a backend's four texts and its port. new_full copies each
 * text into the instance, get_property exposes them as read-only properties, and finalize frees
 * the copies when the last reference is dropped. No property is writable and there are no setters,
 * so the values are fixed once, right after g_object_new. The getters return the instance's own
 * pointers, which stay valid only while the object lives.
 */
#include "lumen.h"

struct _LumenBackendInfo
{
  GObject parent_instance;

  /* Each text is owned by the instance and freed in finalize. It is NULL when the caller passed
     NULL, since g_strdup(NULL) returns NULL. */
  gchar *host;
  gchar *username;
  gchar *password;
  gchar *name;
  gint port;
};

G_DEFINE_TYPE (LumenBackendInfo, lumen_backend_info, G_TYPE_OBJECT)

enum
{
  /* GObject property ids must be nonzero, so PROP_0 only holds the unused first slot. */
  PROP_0,
  PROP_HOST,
  PROP_USERNAME,
  PROP_PASSWORD,
  PROP_NAME,
  PROP_PORT,
  /* N_PROPS is also the length of the properties table. */
  N_PROPS
};

/* Indexed by the enum. The PROP_0 slot stays NULL, which g_object_class_install_properties skips. */
static GParamSpec *properties[N_PROPS];

static void
lumen_backend_info_get_property (GObject *object, guint prop_id, GValue *value, GParamSpec *pspec)
{
  LumenBackendInfo *self = LUMEN_BACKEND_INFO (object);

  switch (prop_id)
    {
    case PROP_HOST:
      /* g_value_set_string copies the text, so a g_object_get caller receives its own copy and
         must free it. */
      g_value_set_string (value, self->host);
      break;
    case PROP_USERNAME:
      g_value_set_string (value, self->username);
      break;
    case PROP_PASSWORD:
      g_value_set_string (value, self->password);
      break;
    case PROP_NAME:
      g_value_set_string (value, self->name);
      break;
    case PROP_PORT:
      g_value_set_int (value, self->port);
      break;
    default:
      /* An id that was never installed gets GLib's standard warning and leaves value untouched. */
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
    }
}

static void
lumen_backend_info_finalize (GObject *object)
{
  LumenBackendInfo *self = LUMEN_BACKEND_INFO (object);

  g_free (self->host);
  g_free (self->username);
  g_free (self->password);
  g_free (self->name);
  /* The instance's texts are freed first, then the parent's finalize runs last to release the
     object itself. */
  G_OBJECT_CLASS (lumen_backend_info_parent_class)->finalize (object);
}

static GParamSpec *
text_property (const gchar *name, const gchar *blurb)
{
  /* The default is NULL and the property is read-only. G_PARAM_STATIC_STRINGS is valid because
     every name and blurb passed in is a string literal. */
  return g_param_spec_string (name, name, blurb, NULL, G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
}

static void
lumen_backend_info_class_init (LumenBackendInfoClass *klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);

  object_class->get_property = lumen_backend_info_get_property;
  object_class->finalize = lumen_backend_info_finalize;

  properties[PROP_HOST] = text_property ("host", "Host name or address of the backend");
  properties[PROP_USERNAME] = text_property ("username", "User name to connect with");
  properties[PROP_PASSWORD] = text_property ("password", "Password to connect with");
  properties[PROP_NAME] = text_property ("name", "Name the backend goes by");
  properties[PROP_PORT] = g_param_spec_int ("port", "port", "Port of the backend",
                                            0, G_MAXINT, 0,
                                            G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  /* Installing the properties makes them readable through g_object_get under the names given
     above. */
  g_object_class_install_properties (object_class, N_PROPS, properties);
}

/* Nothing to set up, since GObject allocates instance memory zero-filled and every field starts as
   NULL or 0. */
static void
lumen_backend_info_init (LumenBackendInfo *self)
{
  (void) self;
}

LumenBackendInfo *
lumen_backend_info_new_full (const gchar *host,
                             const gchar *username,
                             const gchar *password,
                             const gchar *name,
                             gint port)
{
  /* No construct properties are passed; the fields are filled right after creation because none of
     them is writable. */
  LumenBackendInfo *self = g_object_new (LUMEN_TYPE_BACKEND_INFO, NULL);

  self->host = g_strdup (host);
  self->username = g_strdup (username);
  self->password = g_strdup (password);
  self->name = g_strdup (name);
  self->port = port;
  return self;
}

const gchar *
lumen_backend_info_get_host (LumenBackendInfo *self)
{
  /* A non-instance produces a warning and NULL, the same value as a NULL field. */
  g_return_val_if_fail (LUMEN_IS_BACKEND_INFO (self), NULL);
  return self->host;
}

const gchar *
lumen_backend_info_get_username (LumenBackendInfo *self)
{
  g_return_val_if_fail (LUMEN_IS_BACKEND_INFO (self), NULL);
  return self->username;
}

const gchar *
lumen_backend_info_get_password (LumenBackendInfo *self)
{
  g_return_val_if_fail (LUMEN_IS_BACKEND_INFO (self), NULL);
  return self->password;
}

const gchar *
lumen_backend_info_get_name (LumenBackendInfo *self)
{
  g_return_val_if_fail (LUMEN_IS_BACKEND_INFO (self), NULL);
  return self->name;
}

gint
lumen_backend_info_get_port (LumenBackendInfo *self)
{
  /* A non-instance produces a warning and 0. */
  g_return_val_if_fail (LUMEN_IS_BACKEND_INFO (self), 0);
  return self->port;
}
