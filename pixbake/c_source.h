// The C source text of a palette image for a boot-splash theme.
#pragma once

#include <cstdio>
#include <string>

#include <gd.h>

// Writes the pixel array, the palette and the pixmap structure, every name
// built from stem. Everything it allocates is allocated before its first
// byte, so a failure leaves nothing of a source behind.
void write_c_source(std::FILE* out, gdImagePtr image, const std::string& stem);
