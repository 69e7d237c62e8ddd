// The font the dialog opens at, from the name given on the command line.
#pragma once

#include <X11/Xlib.h>
#include <pango/pango.h>

#include <optional>
#include <string>

// A Pango description ("Monospace 10", "DejaVu Serif Bold") as it is,
// given the size of DEFAULT_FONT (the dialog's own, or null: 10 points)
// when it names no size. An X core font
// name (an XLFD or an alias the server knows) as the Pango description
// nearest to the font the server resolves it to. Nothing for an XLFD that
// the server does not know.
std::optional<std::string> preset_description(const std::string& name, PangoContext* context, Display* display,
                                              const char* default_font);
