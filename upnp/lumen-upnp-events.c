/* The SDK's client callback: discovery events become entries of the device
 * table and notices for the main loop. Runs on SDK threads, several at a
 * time; the mutex is held around table operations only, never across the
 * download. */
#include <stdlib.h>
#include <string.h>

#include <upnp/upnptools.h>

#include "lumen-upnp-private.h"

#define CONNECTION_INFO_PATH "Tamsel/GetConnectionInfo"
#define BACKEND_PORT 6543

char *
_upnp_element_text (IXML_Document *document, const char *tag)
{
  IXML_NodeList *elements = ixmlDocument_getElementsByTagName (document, tag);
  IXML_Node *element;
  IXML_Node *child;
  const char *value;
  char *text = NULL;

  if (elements == NULL)
    return NULL;
  element = ixmlNodeList_item (elements, 0);
  if (element != NULL)
    {
      child = ixmlNode_getFirstChild (element);
      value = child != NULL ? ixmlNode_getNodeValue (child) : NULL;
      if (value != NULL)
        text = strdup (value);
    }
  ixmlNodeList_free (elements);
  return text;
}

/* The connection-information URL beside the description, or NULL when the
 * location is not an absolute HTTP URL. Resolved as a relative reference,
 * so that a location without a path keeps its host. */
static char *
connection_info_url (const char *location)
{
  char *url = NULL;

  if (location == NULL || g_ascii_strncasecmp (location, "http://", 7) != 0)
    return NULL;
  if (UpnpResolveURL2 (location, CONNECTION_INFO_PATH, &url) != UPNP_E_SUCCESS)
    {
      free (url);
      return NULL;
    }
  return url;
}

static gboolean
is_known (LumenUPnPPrivate *priv, const char *device_id)
{
  gboolean known;

  _upnp_lock (priv);
  known = g_hash_table_contains (priv->devices, device_id);
  _upnp_unlock (priv);
  return known;
}

static LumenBackendInfo *
backend_from_document (IXML_Document *document)
{
  char *name = _upnp_element_text (document, "Name");
  char *password = _upnp_element_text (document, "Password");
  char *username = _upnp_element_text (document, "UserName");
  char *host = _upnp_element_text (document, "Host");
  /* The object keeps copies of its own; these are ours to free. */
  LumenBackendInfo *info = lumen_backend_info_new_full (host, username, password, name,
                                                        BACKEND_PORT);

  free (name);
  free (password);
  free (username);
  free (host);
  return info;
}

/* Records the backend and queues its announcement, unless another SDK
 * thread recorded it while this one was downloading. */
static void
record_device (LumenUPnP *upnp, const char *device_id, LumenBackendInfo *info)
{
  LumenUPnPPrivate *priv = _upnp_private (upnp);
  DeviceNotice *notice;

  _upnp_lock (priv);
  if (!g_hash_table_contains (priv->devices, device_id))
    {
      g_hash_table_insert (priv->devices, g_strdup (device_id), g_object_ref (info));
      notice = g_new0 (DeviceNotice, 1);
      notice->upnp = upnp;
      notice->info = g_object_ref (info);
      _upnp_schedule_notice (priv, notice, _upnp_emit_device_found);
    }
  _upnp_unlock (priv);
}

static void
find_device (const UpnpDiscovery *event)
{
  const char *device_id = UpnpDiscovery_get_DeviceID_cstr (event);
  int error = UpnpDiscovery_get_ErrCode (event);
  LumenUPnP *upnp;
  LumenBackendInfo *info;
  IXML_Document *document = NULL;
  char *url;
  int result;

  if (strcmp (UpnpDiscovery_get_ServiceType_cstr (event), BACKEND_SERVICE_TYPE) != 0)
    {
      g_warning ("invalid device : %s", device_id);
      return;
    }
  if (error != 0)
    {
      g_warning ("Error in Discovery: %d", error);
      return;
    }
  if (is_known (_upnp_private (_upnp_singleton ()), device_id))
    return;
  upnp = _upnp_singleton ();
  url = connection_info_url (UpnpDiscovery_get_Location_cstr (event));
  if (url == NULL)
    return;
  result = _upnp_fetch_connection_info (url, &document);
  if (result != UPNP_E_SUCCESS)
    {
      g_warning ("Error obtaining device desc: %d", result);
      free (url);
      return;
    }
  info = backend_from_document (document);
  ixmlDocument_free (document);
  record_device (upnp, device_id, info);
  free (url);
  g_object_unref (info);
}

static void
lose_device (const UpnpDiscovery *event)
{
  const char *device_id = UpnpDiscovery_get_DeviceID_cstr (event);
  int error = UpnpDiscovery_get_ErrCode (event);
  LumenUPnP *upnp = _upnp_singleton ();
  LumenUPnPPrivate *priv = _upnp_private (upnp);
  LumenBackendInfo *info;
  DeviceNotice *notice;

  if (error != 0)
    {
      g_warning ("Error in Discovery: %d", error);
      return;
    }
  _upnp_lock (priv);
  info = g_hash_table_lookup (priv->devices, device_id);
  if (info != NULL)
    {
      notice = g_new0 (DeviceNotice, 1);
      notice->upnp = upnp;
      /* The notice's reference keeps the object alive once the table's goes. */
      notice->info = g_object_ref (info);
      g_hash_table_remove (priv->devices, device_id);
      _upnp_schedule_notice (priv, notice, _upnp_emit_device_lost);
    }
  _upnp_unlock (priv);
}

/* Stands for "every handler call so far has returned", for the sanitizer:
 * UpnpFinish waits for the SDK's threads in a way it cannot see. */
static char handler_calls;

void
_upnp_after_sdk_finish (void)
{
  UPNP_TSAN_ACQUIRE (&handler_calls);
}

static int handle_event (Upnp_EventType event_type, const void *event);

int
_upnp_event_handler (Upnp_EventType event_type, const void *event, void *cookie)
{
  const int result = handle_event (event_type, event);

  (void) cookie;
  UPNP_TSAN_RELEASE (&handler_calls);
  return result;
}

static int
handle_event (Upnp_EventType event_type, const void *event)
{
  if (_upnp_singleton () == NULL)
    {
      g_return_if_fail_warning (NULL, "_upnp_event_handler", "singleton != NULL");
      return 0;
    }
  switch (event_type)
    {
    case UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE:
      lose_device (event);
      break;
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
    case UPNP_DISCOVERY_SEARCH_RESULT:
      find_device (event);
      break;
    default:
      break;
    }
  return 0;
}
