/* A program of a liblumen user, built against the installed header and
 * pkg-config file: the object's getters and properties. */
#include <lumen.h>
#include <stdio.h>
#include <string.h>

static int failures;

static void
check (int ok, const char *what)
{
  if (ok)
    return;
  fprintf (stderr, "lumen_consumer: %s\n", what);
  failures++;
}

int
main (void)
{
  char host[] = "192.0.2.9";
  LumenBackendInfo *info = lumen_backend_info_new_full (host, "ann", NULL, "Den", 6543);
  gchar *name = NULL;
  gint port = 0;

  /* The object keeps copies of its own. */
  host[0] = 'X';
  check (strcmp (lumen_backend_info_get_host (info), "192.0.2.9") == 0, "host not copied");
  check (strcmp (lumen_backend_info_get_username (info), "ann") == 0, "wrong user name");
  check (lumen_backend_info_get_password (info) == NULL, "password not NULL");
  g_object_get (info, "name", &name, "port", &port, NULL);
  check (name != NULL && strcmp (name, "Den") == 0, "wrong name property");
  check (port == 6543, "wrong port property");
  check (G_TYPE_CHECK_INSTANCE_TYPE (info, LUMEN_TYPE_BACKEND_INFO), "wrong type");
  g_free (name);
  g_object_unref (info);
  if (failures)
    return 1;
  puts ("lumen: backend information read back");
  return 0;
}
