// X core font names (XLFD patterns and aliases such as "fixed" or "9x15"),
// resolved by the X server into the properties that describe the font.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

struct XFontFields {
  std::string family;   // "fixed", "dejavu sans mono"
  std::string weight;   // "medium", "bold"
  std::string slant;    // "r", "i", "o", "ri", "ro"
  std::string spacing;  // "p", "m", "c"
  int pixel_size = 0;   // 0 when the font does not say
  int point_size = 0;   // in tenths of a point; 0 when the font does not say
  int resolution_y = 0;
};

// Whether NAME is written as an XLFD pattern rather than an alias.
bool looks_like_xlfd(const std::string& name);

// The fields of a full XLFD name ("-misc-fixed-medium-r-normal--13-...");
// nothing when it does not have the fourteen fields.
std::optional<XFontFields> parse_xlfd(const std::string& xlfd);

// The fields of the font the server opens for NAME, read from the font's
// own FONT property; nothing when the server knows no such font.
std::optional<XFontFields> resolve_x_font(Display* display, const std::string& name);
