/* A media backend for the tests, built on the SDK's device API: a root
 * device whose service is of the given type, its description and its
 * connection-information document served by the SDK's web server.
 * usage: test-backend-device WEBROOT UDN SERVICE_TYPE HOST USERNAME NAME
 * Prints "ready" once advertised; on end of standard input it says byebye
 * and exits. */
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <upnp/upnp.h>

/* Every event from the SDK is ignored and 0 returned; the callback exists only because
   UpnpRegisterRootDevice takes one. */
static int
device_callback (Upnp_EventType type, const void *event, void *cookie)
{
  (void) type;
  (void) event;
  (void) cookie;
  return 0;
}

/* Writes the NUL-terminated text (length -1) to DIR/NAME, replacing any existing file; any failure
   ends the process through g_error. */
static void
write_file (const char *dir, const char *name, const char *text)
{
  gchar *path = g_build_filename (dir, name, NULL);
  GError *error = NULL;

  if (!g_file_set_contents (path, text, -1, &error))
    g_error ("%s", error->message);
  g_free (path);
}

int
main (int argc, char **argv)
{
  UpnpDevice_Handle handle;
  gchar *description, *info, *tamsel, *url;
  char line[64];
  int result;

  /* Needs exactly six arguments after the program name, otherwise exits with status 2. */
  if (argc != 7)
    {
      fprintf (stderr, "usage: test-backend-device WEBROOT UDN SERVICE_TYPE HOST USERNAME NAME\n");
      return 2;
    }
  /* Friendly name comes from argv[6], UDN from argv[2] and service type from argv[3]; SCPDURL
     points at the scpd.xml written below. */
  description = g_strdup_printf (
      "<?xml version=\"1.0\"?>\n"
      "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
      "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
      "<device><deviceType>urn:tamsel-vennic-org:device:MediaBackend:1</deviceType>\n"
      "<friendlyName>%s</friendlyName><manufacturer>tests</manufacturer>\n"
      "<modelName>test backend</modelName><UDN>%s</UDN>\n"
      "<serviceList><service><serviceType>%s</serviceType>\n"
      "<serviceId>urn:tamsel-vennic-org:serviceId:Backend</serviceId>\n"
      "<SCPDURL>/scpd.xml</SCPDURL><controlURL>/control</controlURL>"
      "<eventSubURL>/event</eventSubURL></service></serviceList></device></root>\n",
      argv[6], argv[2], argv[3]);
  info = g_strdup_printf ("<?xml version=\"1.0\"?>\n<ConnectionInfo><Host>%s</Host>"
                          "<UserName>%s</UserName><Password>secret</Password><Name>%s</Name>"
                          "</ConnectionInfo>\n", argv[4], argv[5], argv[6]);
  write_file (argv[1], "desc.xml", description);
  write_file (argv[1], "scpd.xml",
              "<?xml version=\"1.0\"?>\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
              "<specVersion><major>1</major><minor>0</minor></specVersion></scpd>\n");
  /* The connection information is served from the web root as /Tamsel/GetConnectionInfo. */
  tamsel = g_build_filename (argv[1], "Tamsel", NULL);
  g_mkdir_with_parents (tamsel, 0755);
  write_file (tamsel, "GetConnectionInfo", info);

  /* Passing NULL and port 0 leaves the choice of interface and port to the SDK. */
  result = UpnpInit (NULL, 0);
  if (result != UPNP_E_SUCCESS)
    g_error ("UpnpInit: %d", result);
  UpnpSetWebServerRootDir (argv[1]);
  /* Built only after UpnpInit, from the address and port the server actually got. */
  url = g_strdup_printf ("http://%s:%d/desc.xml", UpnpGetServerIpAddress (), UpnpGetServerPort ());
  result = UpnpRegisterRootDevice (url, device_callback, NULL, &handle);
  if (result != UPNP_E_SUCCESS)
    g_error ("UpnpRegisterRootDevice: %d", result);
  /* 1800 is the advertisement's lifetime in seconds. */
  result = UpnpSendAdvertisement (handle, 1800);
  if (result != UPNP_E_SUCCESS)
    g_error ("UpnpSendAdvertisement: %d", result);
  printf ("ready %s\n", url);
  /* Without the flush a piped stdout stays buffered and the reader never sees "ready". */
  fflush (stdout);
  /* Lines over 63 characters are read in pieces, each tested for the prefix; the loop ends at end
     of input. */
  while (fgets (line, sizeof line, stdin) != NULL)
    {
      /* "alive" repeats the advertisement */
      if (g_str_has_prefix (line, "alive"))
        UpnpSendAdvertisement (handle, 1800);
    }
  /* Unregistering sends the byebye before the SDK shuts down. */
  UpnpUnRegisterRootDevice (handle);
  UpnpFinish ();
  g_free (url);
  g_free (tamsel);
  g_free (info);
  g_free (description);
  return 0;
}
