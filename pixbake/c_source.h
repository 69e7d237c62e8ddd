/* The C source text of a palette image for a boot-splash theme. */
#ifndef PIXBAKE_C_SOURCE_H
#define PIXBAKE_C_SOURCE_H

#include <stdio.h>

#include <gd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the pixel array, the palette and the pixmap structure, every name
 * built from stem. */
void write_c_source (FILE *out, gdImagePtr image, const char *stem);

#ifdef __cplusplus
}
#endif

#endif
