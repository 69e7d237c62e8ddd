/* lumen-browse: lists media backends as they appear on and leave the local
 * network, one line each, until interrupted. */
#include <glib-unix.h>
#include <signal.h>
#include <stdio.h>

#include "lumen-upnp.h"

static void
print_backend (const char *what, LumenBackendInfo *info)
{
  /* Each string getter may return NULL, so each one is tested before printf sees it and a missing
     value prints as "(none)"; the port is printed as it is. */
  printf ("%s host=%s username=%s name=%s port=%d\n", what,
          lumen_backend_info_get_host (info) ? lumen_backend_info_get_host (info) : "(none)",
          lumen_backend_info_get_username (info) ? lumen_backend_info_get_username (info) : "(none)",
          lumen_backend_info_get_name (info) ? lumen_backend_info_get_name (info) : "(none)",
          lumen_backend_info_get_port (info));
}

static void
on_found (LumenUPnP *upnp, LumenBackendInfo *info, gpointer user_data)
{
  (void) upnp;
  (void) user_data;
  print_backend ("found", info);
}

static void
on_lost (LumenUPnP *upnp, LumenBackendInfo *info, gpointer user_data)
{
  (void) upnp;
  (void) user_data;
  print_backend ("lost", info);
}

static gboolean
quit (gpointer loop)
{
  g_main_loop_quit (loop);
  return G_SOURCE_REMOVE;
}

int
main (void)
{
  GMainLoop *loop = g_main_loop_new (NULL, FALSE);
  LumenUPnP *upnp;

  /* Line buffering makes each found or lost line reach stdout as soon as it ends, even when the
     output goes to a pipe. */
  setvbuf (stdout, NULL, _IOLBF, 0);
  upnp = lumen_upnp_get_instance ();
  /* Both handlers are connected before the search starts, so any result the search brings finds
     them in place. */
  g_signal_connect (upnp, "device-found", G_CALLBACK (on_found), NULL);
  g_signal_connect (upnp, "device-lost", G_CALLBACK (on_lost), NULL);
  lumen_upnp_search (upnp);
  /* SIGINT or SIGTERM end the loop through quit, and G_SOURCE_REMOVE drops that watch after its
     one use. */
  g_unix_signal_add (SIGINT, quit, loop);
  g_unix_signal_add (SIGTERM, quit, loop);
  g_main_loop_run (loop);
  /* Releases the reference main took from lumen_upnp_get_instance, once the loop has ended. */
  g_object_unref (upnp);
  g_main_loop_unref (loop);
  return 0;
}
