/* The host side of bench/upnp_discovery.sh: runs for SECONDS in the
 * benchmark's namespace, then prints what it saw. With --bare it registers
 * a callback of its own with the SDK that only counts events, which is the
 * baseline for the library's cost per event. */
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <upnp/upnp.h>

#include "lumen-upnp.h"

/* Incremented atomically, since the SDK may call count_event from its own threads. */
static gint events;
/* The keys are copies freed by the table; each count is stored in the pointer itself. */
static GHashTable *announced; /* host -> count */
static guint expected;
/* all_found_us stays 0 until the expected number of distinct hosts is reached. */
static gint64 start_us, all_found_us;

static int
count_event (Upnp_EventType type, const void *event, void *cookie)
{
  (void) type;
  (void) event;
  (void) cookie;
  g_atomic_int_inc (&events);
  return 0;
}

static void
on_found (LumenUPnP *upnp, LumenBackendInfo *info, gpointer data)
{
  const char *host = lumen_backend_info_get_host (info);
  /* A host not yet seen looks up as NULL, which reads as 0. */
  guint n = GPOINTER_TO_UINT (g_hash_table_lookup (announced, host));

  (void) upnp;
  (void) data;
  /* For a host already present, GLib frees the new copy of the key and keeps the old one. */
  g_hash_table_insert (announced, g_strdup (host), GUINT_TO_POINTER (n + 1));
  /* The time is taken once. With an expected count of 0 it is never taken, because the table holds
     at least one host here. */
  if (all_found_us == 0 && g_hash_table_size (announced) == expected)
    all_found_us = g_get_monotonic_time () - start_us;
}

static gboolean
quit (gpointer loop)
{
  g_main_loop_quit (loop);
  /* G_SOURCE_REMOVE makes the timeout fire only once. */
  return G_SOURCE_REMOVE;
}

int
main (int argc, char **argv)
{
  /* --bare counts only as the third argument of exactly three. */
  const gboolean bare = argc == 4 && strcmp (argv[3], "--bare") == 0;
  GMainLoop *loop = g_main_loop_new (NULL, FALSE);
  struct rusage usage;
  guint total = 0, most = 0;
  GHashTableIter iter;
  gpointer value;

  if (argc < 3)
    return 2;
  expected = (guint) atoi (argv[1]);
  announced = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, NULL);
  start_us = g_get_monotonic_time ();
  /* The timeout is given in milliseconds, so SECONDS is multiplied by 1000. */
  g_timeout_add (atoi (argv[2]) * 1000, quit, loop);
  if (bare)
    {
      UpnpClient_Handle handle;
      /* In bare mode nothing fills announced, so the host figures print as 0. */
      UpnpInit (NULL, 0);
      UpnpRegisterClient (count_event, NULL, &handle);
      g_main_loop_run (loop);
      UpnpFinish ();
    }
  else
    {
      LumenUPnP *upnp = lumen_upnp_get_instance ();
      g_signal_connect (upnp, "device-found", G_CALLBACK (on_found), NULL);
      g_main_loop_run (loop);
      g_object_unref (upnp);
    }
  getrusage (RUSAGE_SELF, &usage);
  g_hash_table_iter_init (&iter, announced);
  while (g_hash_table_iter_next (&iter, NULL, &value))
    {
      total += GPOINTER_TO_UINT (value);
      most = MAX (most, GPOINTER_TO_UINT (value));
    }
  /* cpu_ms adds user and system time; all_found_ms prints 0 when the expected count was never
     reached. */
  printf ("events=%d backends=%u announcements=%u most=%u all_found_ms=%.0f cpu_ms=%.1f maxrss_kib=%ld\n",
          events, g_hash_table_size (announced), total, most, all_found_us / 1000.0,
          (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
              + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0,
          usage.ru_maxrss);
  g_hash_table_unref (announced);
  g_main_loop_unref (loop);
  return 0;
}
