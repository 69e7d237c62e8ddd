#include "symbol_stem.h"

#include <string.h>

/* No locale is set, so only ASCII letters and digits count: bytes from
 * 0x80 up never do. */
static int
is_c_alnum (unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char *
make_symbol_stem (char *name)
{
  for (char *p = name; *p != '\0'; ++p)
    {
      if (is_c_alnum ((unsigned char) *p))
        continue;
      /* ".png" and its terminator: the rest of the name is exactly that */
      if (strcmp (p, ".png") == 0)
        {
          *p = '\0';
          break;
        }
      *p = '_';
    }
  return name;
}
