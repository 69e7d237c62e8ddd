// What a client knows of one media backend: four texts and a port, fixed at
// construction and readable as properties.
#include "lumen.h"

// GObject instance layout: the parent comes first so that casts to GObject work. The four texts
// are owned copies, and NULL means none was given.
struct _LumenBackendInfo {
  GObject parent_instance;

  gchar* host;
  gchar* username;
  gchar* password;
  gchar* name;
  gint port;
};

// G_DEFINE_TYPE declares static lumen_backend_info_init and lumen_backend_info_class_init at
// global scope and defines lumen_backend_info_parent_class, which finalize chains to.
G_DEFINE_TYPE(LumenBackendInfo, lumen_backend_info, G_TYPE_OBJECT)

namespace {

// PROP_0 holds the unused id 0, because GObject property ids start at 1.
enum { PROP_0, PROP_HOST, PROP_USERNAME, PROP_PASSWORD, PROP_NAME, PROP_PORT, N_PROPS };

// The PROP_0 slot stays NULL, which g_object_class_install_properties skips.
GParamSpec* properties[N_PROPS];

// g_value_set_string and g_value_set_int copy the values, so the caller never gets the instance's
// own text.
void lumen_backend_info_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec) {
  LumenBackendInfo* self = LUMEN_BACKEND_INFO(object);
  switch (prop_id) {
    case PROP_HOST:
      g_value_set_string(value, self->host);
      break;
    case PROP_USERNAME:
      g_value_set_string(value, self->username);
      break;
    case PROP_PASSWORD:
      g_value_set_string(value, self->password);
      break;
    case PROP_NAME:
      g_value_set_string(value, self->name);
      break;
    case PROP_PORT:
      g_value_set_int(value, self->port);
      break;
    default:
      // An unknown id gets GLib's standard warning.
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void lumen_backend_info_finalize(GObject* object) {
  LumenBackendInfo* self = LUMEN_BACKEND_INFO(object);
  g_free(self->host);
  g_free(self->username);
  g_free(self->password);
  g_free(self->name);
  // The parent's finalize runs only after the instance's own texts are freed.
  G_OBJECT_CLASS(lumen_backend_info_parent_class)->finalize(object);
}

// The cast is needed because in C++ the OR of two GParamFlags values is an int. The strings passed
// in are literals, as G_PARAM_STATIC_STRINGS requires.
GParamSpec* text_property(const gchar* name, const gchar* blurb) {
  return g_param_spec_string(name, name, blurb, nullptr,
                             static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
}

// GLib's precondition warning, worded as C callers know it: the function's
// plain name and the expression as the header spells it.
bool is_backend_info(LumenBackendInfo* self, const char* function) {
  // On success no warning is logged and the caller goes on to read the field.
  if (LUMEN_IS_BACKEND_INFO(self)) return true;
  // A NULL log domain logs the warning under the default domain.
  g_return_if_fail_warning(nullptr, function, "LUMEN_IS_BACKEND_INFO (self)");
  return false;
}

}  // namespace

// Defined outside the anonymous namespace and static, so that it matches the declaration
// G_DEFINE_TYPE made; an anonymous-namespace function would be a different one.
static void lumen_backend_info_class_init(LumenBackendInfoClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = lumen_backend_info_get_property;
  object_class->finalize = lumen_backend_info_finalize;

  properties[PROP_HOST] = text_property("host", "Host name or address of the backend");
  properties[PROP_USERNAME] = text_property("username", "User name to connect with");
  properties[PROP_PASSWORD] = text_property("password", "Password to connect with");
  properties[PROP_NAME] = text_property("name", "Name the backend goes by");
  properties[PROP_PORT] = g_param_spec_int("port", "port", "Port of the backend", 0, G_MAXINT, 0,
                                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_properties(object_class, N_PROPS, properties);
}

// There is nothing to initialise, because GObject zero-fills instances.
static void lumen_backend_info_init(LumenBackendInfo*) {}

LumenBackendInfo* lumen_backend_info_new_full(const gchar* host, const gchar* username, const gchar* password,
                                              const gchar* name, gint port) {
  // C++ does not convert the void pointer implicitly, so the cast is written out.
  auto* self = static_cast<LumenBackendInfo*>(g_object_new(LUMEN_TYPE_BACKEND_INFO, nullptr));
  self->host = g_strdup(host);
  self->username = g_strdup(username);
  self->password = g_strdup(password);
  self->name = g_strdup(name);
  self->port = port;
  return self;
}

const gchar* lumen_backend_info_get_host(LumenBackendInfo* self) {
  // The literal name makes the warning name this public function. A NULL field and a non-instance
  // both give nullptr.
  if (!is_backend_info(self, "lumen_backend_info_get_host")) return nullptr;
  return self->host;
}

const gchar* lumen_backend_info_get_username(LumenBackendInfo* self) {
  if (!is_backend_info(self, "lumen_backend_info_get_username")) return nullptr;
  return self->username;
}

const gchar* lumen_backend_info_get_password(LumenBackendInfo* self) {
  if (!is_backend_info(self, "lumen_backend_info_get_password")) return nullptr;
  return self->password;
}

const gchar* lumen_backend_info_get_name(LumenBackendInfo* self) {
  if (!is_backend_info(self, "lumen_backend_info_get_name")) return nullptr;
  return self->name;
}

gint lumen_backend_info_get_port(LumenBackendInfo* self) {
  // 0 is the fallback for a non-instance, and it cannot be told apart from a stored port of 0.
  if (!is_backend_info(self, "lumen_backend_info_get_port")) return 0;
  return self->port;
}
