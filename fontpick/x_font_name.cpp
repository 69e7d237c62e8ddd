/*
 * Turns an X core font name into XFontFields. resolve_x_font has the server open the font and read
 * the name of its FONT atom, and parse_xlfd splits that full XLFD at its dashes, keeping family,
 * weight, slant, spacing and three sizes. The loaded font and the atom's text are released by
 * their deleters on every return.
 */
#include "x_font_name.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct XFontClose {
  Display* display;
  void operator()(XFontStruct* font) const { XFreeFont(display, font); }
};

struct XFreeText {
  void operator()(char* text) const { XFree(text); }
};

// Yields 0 for an empty field, "*", trailing text ("13x"), or a value outside 1..99999; "130"
// yields 130.
int number_field(const std::string& field) {
  if (field.empty() || field == "*") return 0;
  char* end = nullptr;
  const long value = std::strtol(field.c_str(), &end, 10);
  return *end == '\0' && value > 0 && value < 100000 ? static_cast<int>(value) : 0;
}

}  // namespace

bool looks_like_xlfd(const std::string& name) { return !name.empty() && name.front() == '-'; }

std::optional<XFontFields> parse_xlfd(const std::string& xlfd) {
  if (!looks_like_xlfd(xlfd)) return std::nullopt;
  std::vector<std::string> fields;
  size_t start = 1;
  // Splits after the leading dash: "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1"
  // gives 14 fields, the empty style among them, and "iso8859" and "1" as registry and encoding; a
  // family with its own dash gives 15 and is refused.
  for (size_t dash; (dash = xlfd.find('-', start)) != std::string::npos; start = dash + 1) {
    fields.push_back(xlfd.substr(start, dash - start));
  }
  fields.push_back(xlfd.substr(start));
  // foundry family weight slant setwidth style pixels points resx resy
  // spacing width registry encoding
  if (fields.size() != 14) return std::nullopt;
  XFontFields parsed;
  parsed.family = fields[1];
  parsed.weight = fields[2];
  parsed.slant = fields[3];
  parsed.pixel_size = number_field(fields[6]);
  parsed.point_size = number_field(fields[7]);
  parsed.resolution_y = number_field(fields[9]);
  parsed.spacing = fields[10];
  return parsed;
}

std::optional<XFontFields> resolve_x_font(Display* display, const std::string& name) {
  if (display == nullptr || name.empty()) return std::nullopt;
  std::unique_ptr<XFontStruct, XFontClose> font(XLoadQueryFont(display, name.c_str()), XFontClose{display});
  if (!font) return std::nullopt;
  unsigned long atom = 0;
  // A font without its full name (rare) still describes itself by NAME.
  if (!XGetFontProperty(font.get(), XA_FONT, &atom)) return parse_xlfd(name);
  std::unique_ptr<char, XFreeText> full_name(XGetAtomName(display, atom));
  return full_name ? parse_xlfd(full_name.get()) : std::nullopt;
}
