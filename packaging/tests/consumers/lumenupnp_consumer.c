/* A program of a liblumenupnp user, built against the installed header and
 * pkg-config file. Without arguments it checks the type and its signals,
 * which start nothing; with --network (inside a private network namespace
 * only) it also starts discovery and searches once. */
#include <lumen-upnp.h>
#include <stdio.h>
#include <string.h>

static int failures;

static void
check (int ok, const char *what)
{
  if (ok)
    return;
  fprintf (stderr, "lumenupnp_consumer: %s\n", what);
  failures++;
}

static void
check_signal (GTypeClass *klass, const char *name)
{
  GSignalQuery query;

  g_signal_query (g_signal_lookup (name, G_TYPE_FROM_CLASS (klass)), &query);
  check (query.signal_id != 0, "signal missing");
  check (query.n_params == 1 && query.param_types[0] == LUMEN_TYPE_BACKEND_INFO, "wrong signal parameter");
}

static void
use_discovery (void)
{
  LumenUPnP *first = lumen_upnp_get_instance ();
  LumenUPnP *second = lumen_upnp_get_instance ();

  check (first == second, "two discovery objects");
  check (lumen_upnp_get_devices (first) == NULL, "backends before any search");
  lumen_upnp_search (first);
  g_object_unref (second);
  g_object_unref (first);
}

int
main (int argc, char **argv)
{
  GTypeClass *klass = g_type_class_ref (LUMEN_TYPE_UPNP);

  check (strlen (LUMEN_UPNP_BACKEND_SERVICE_TYPE) == 39, "service type is not 39 characters");
  check (g_type_is_a (LUMEN_TYPE_UPNP, G_TYPE_OBJECT), "not a GObject type");
  check_signal (klass, "device-found");
  check_signal (klass, "device-lost");
  g_type_class_unref (klass);
  if (argc > 1 && strcmp (argv[1], "--network") == 0)
    use_discovery ();
  if (failures)
    return 1;
  puts ("lumenupnp: type and signals as declared");
  return 0;
}
