/* Turning a true-colour image into the palette image it losslessly is. */
#ifndef PIXBAKE_PALETTE_IMAGE_H
#define PIXBAKE_PALETTE_IMAGE_H

#include <gd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A palette image with the same pixels as the true-colour image, colours
 * numbered in order of first appearance, fully transparent pixels (and
 * those of the image's transparent colour) sharing one transparent entry.
 * Returns NULL when the image holds more than 256 distinct colours, with
 * their number in *colors. */
gdImagePtr palette_from_true_color (gdImagePtr image, int *colors);

#ifdef __cplusplus
}
#endif

#endif
