/* The splash theme's pixmap type, as the generated source expects it. */
#ifndef GLIMRA_THEME_H
#define GLIMRA_THEME_H

struct glimra_pixmap
{
  int width;
  int height;
  int colors;
  int transparent;
  unsigned char (*palette)[3];
  unsigned char *data;
};

#endif
