/* The C identifier stem that names everything in the generated source. */
#ifndef PIXBAKE_SYMBOL_STEM_H
#define PIXBAKE_SYMBOL_STEM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Rewrites name in place: alphanumerics stay, a ".png" at the very end is
 * cut off, every other byte becomes '_'. Returns name. */
char *make_symbol_stem (char *name);

#ifdef __cplusplus
}
#endif

#endif
