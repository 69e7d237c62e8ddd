#include "preset.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>

#include "x_font_name.h"

namespace {

struct DescriptionFree {
  void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
using Description = std::unique_ptr<PangoFontDescription, DescriptionFree>;

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};

std::string to_string(const PangoFontDescription* description) {
  std::unique_ptr<char, GFree> text(pango_font_description_to_string(description));
  return text.get();
}

// The size of FONT in Pango units, or 10 points without one.
int size_of(const char* font) {
  constexpr int kFallback = 10 * PANGO_SCALE;
  if (font == nullptr) return kFallback;
  Description description(pango_font_description_from_string(font));
  const int size = pango_font_description_get_size(description.get());
  return size > 0 ? size : kFallback;
}

// The family of the context's fonts with NAME, ignoring case; null when the
// context has none (the list includes the generic Sans, Serif, Monospace).
PangoFontFamily* known_family(PangoContext* context, const char* name) {
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_context_list_families(context, &families, &count);
  PangoFontFamily* found = nullptr;
  for (int i = 0; i < count && found == nullptr; ++i) {
    if (g_ascii_strcasecmp(pango_font_family_get_name(families[i]), name) == 0) found = families[i];
  }
  g_free(families);
  return found;
}

PangoWeight weight_of(const std::string& x_weight) {
  static constexpr std::pair<const char*, PangoWeight> kWeights[] = {
      {"thin", PANGO_WEIGHT_THIN},         {"extralight", PANGO_WEIGHT_ULTRALIGHT},
      {"ultralight", PANGO_WEIGHT_ULTRALIGHT}, {"light", PANGO_WEIGHT_LIGHT},
      {"book", PANGO_WEIGHT_BOOK},         {"demibold", PANGO_WEIGHT_SEMIBOLD},
      {"semibold", PANGO_WEIGHT_SEMIBOLD}, {"bold", PANGO_WEIGHT_BOLD},
      {"extrabold", PANGO_WEIGHT_ULTRABOLD}, {"ultrabold", PANGO_WEIGHT_ULTRABOLD},
      {"black", PANGO_WEIGHT_HEAVY},       {"heavy", PANGO_WEIGHT_HEAVY},
  };
  for (const auto& [name, weight] : kWeights) {
    if (g_ascii_strcasecmp(x_weight.c_str(), name) == 0) return weight;
  }
  return PANGO_WEIGHT_NORMAL;  // medium, regular, normal and the unknown
}

PangoStyle style_of(const std::string& x_slant) {
  if (g_ascii_strcasecmp(x_slant.c_str(), "i") == 0 || g_ascii_strcasecmp(x_slant.c_str(), "ri") == 0) {
    return PANGO_STYLE_ITALIC;
  }
  if (g_ascii_strcasecmp(x_slant.c_str(), "o") == 0 || g_ascii_strcasecmp(x_slant.c_str(), "ro") == 0) {
    return PANGO_STYLE_OBLIQUE;
  }
  return PANGO_STYLE_NORMAL;
}

// The family the context draws the X family with; a character-cell or
// monospaced X font stays monospaced.
std::string nearest_family(PangoContext* context, const XFontFields& x_font) {
  Description wanted(pango_font_description_new());
  pango_font_description_set_family(wanted.get(), x_font.family.c_str());
  std::string family = "Sans";
  if (PangoFont* font = pango_context_load_font(context, wanted.get())) {
    Description described(pango_font_describe(font));
    if (const char* name = pango_font_description_get_family(described.get())) family = name;
    g_object_unref(font);
  }
  const bool cell = x_font.spacing == "m" || x_font.spacing == "c" || x_font.spacing == "M" || x_font.spacing == "C";
  if (!cell) return family;
  PangoFontFamily* known = known_family(context, family.c_str());
  return known != nullptr && pango_font_family_is_monospace(known) ? family : "Monospace";
}

// Whole points of the same height on this screen: X sizes are in the
// server's pixels, the dialog's in points at the context's resolution.
int nearest_size(PangoContext* context, const XFontFields& x_font, int default_size) {
  double dpi = pango_cairo_context_get_resolution(context);
  if (dpi <= 0) dpi = 96;
  double points = 0;
  if (x_font.pixel_size > 0) {
    points = x_font.pixel_size * 72.0 / dpi;
  } else if (x_font.point_size > 0) {
    points = x_font.point_size / 10.0;
  } else {
    return default_size;
  }
  return std::max(1, static_cast<int>(std::lround(points))) * PANGO_SCALE;
}

// Italic and oblique stand in for each other where the family has only one
// of them (the generic families have no oblique face).
PangoStyle nearest_style(PangoContext* context, const std::string& family, PangoStyle wanted) {
  PangoFontFamily* known = known_family(context, family.c_str());
  if (wanted == PANGO_STYLE_NORMAL || known == nullptr) return wanted;
  PangoFontFace** faces = nullptr;
  int count = 0;
  pango_font_family_list_faces(known, &faces, &count);
  bool has_wanted = false;
  for (int i = 0; i < count && !has_wanted; ++i) {
    Description face(pango_font_face_describe(faces[i]));
    has_wanted = pango_font_description_get_style(face.get()) == wanted;
  }
  g_free(faces);
  if (has_wanted) return wanted;
  return wanted == PANGO_STYLE_ITALIC ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_ITALIC;
}

std::string from_x_font(PangoContext* context, const XFontFields& x_font, int default_size) {
  Description description(pango_font_description_new());
  const std::string family = nearest_family(context, x_font);
  pango_font_description_set_family(description.get(), family.c_str());
  pango_font_description_set_weight(description.get(), weight_of(x_font.weight));
  pango_font_description_set_style(description.get(), nearest_style(context, family, style_of(x_font.slant)));
  pango_font_description_set_size(description.get(), nearest_size(context, x_font, default_size));
  return to_string(description.get());
}

}  // namespace

std::optional<std::string> preset_description(const std::string& name, PangoContext* context, Display* display,
                                              const char* default_font) {
  const int default_size = size_of(default_font);
  if (looks_like_xlfd(name)) {
    const auto x_font = resolve_x_font(display, name);
    if (!x_font) return std::nullopt;
    return from_x_font(context, *x_font, default_size);
  }
  Description description(pango_font_description_from_string(name.c_str()));
  const bool sized = pango_font_description_get_set_fields(description.get()) & PANGO_FONT_MASK_SIZE;
  const char* family = pango_font_description_get_family(description.get());
  // A word Pango does not know may be an X alias ("fixed", "9x15").
  if (!sized && family != nullptr && known_family(context, family) == nullptr) {
    if (const auto x_font = resolve_x_font(display, name)) return from_x_font(context, *x_font, default_size);
  }
  if (!sized) pango_font_description_set_size(description.get(), default_size);
  return to_string(description.get());
}
