/* Fetching a backend's connection-information document. The SDK's own
 * download takes a body of any size and its parser recurses over nested
 * nodes, so the text is fetched with a bound, checked, and only then
 * parsed. */
#include <string.h>

#include "lumen-upnp-private.h"

#define HTTP_TIMEOUT_SECONDS 30

/* Reads the body of url into a NUL-terminated text of at most max_bytes. */
static int
fetch_text (const char *url, size_t max_bytes, char **text_out)
{
  void *handle = NULL;
  char *content_type = NULL;
  int content_length = 0;
  int http_status = 0;
  GByteArray *body;
  char chunk[4096];
  int result;

  *text_out = NULL;
  result = UpnpOpenHttpGet (url, &handle, &content_type, &content_length, &http_status,
                            HTTP_TIMEOUT_SECONDS);
  if (result != UPNP_E_SUCCESS)
    return result;
  if (http_status != 200)
    {
      /* The code the SDK's own document download gives for an HTTP error. */
      UpnpCloseHttpGet (handle);
      return UPNP_E_INVALID_URL;
    }
  if (content_length >= 0 && (size_t) content_length > max_bytes)
    {
      UpnpCloseHttpGet (handle);
      return UPNP_E_OUTOF_BOUNDS;
    }
  body = g_byte_array_new ();
  for (;;)
    {
      size_t size = sizeof chunk;

      result = UpnpReadHttpGet (handle, chunk, &size, HTTP_TIMEOUT_SECONDS);
      if (result != UPNP_E_SUCCESS || size == 0)
        break;
      if (body->len + size > max_bytes)
        {
          result = UPNP_E_OUTOF_BOUNDS;
          break;
        }
      g_byte_array_append (body, (const guint8 *) chunk, (guint) size);
    }
  UpnpCloseHttpGet (handle);
  if (result != UPNP_E_SUCCESS)
    {
      g_byte_array_free (body, TRUE);
      return result;
    }
  g_byte_array_append (body, (const guint8 *) "", 1);
  *text_out = (char *) g_byte_array_free (body, FALSE);
  return UPNP_E_SUCCESS;
}

/* Skips from p (just after '<') past the end of the markup it opens. */
static const char *
skip_markup (const char *p, const char *terminator)
{
  const char *end = strstr (p, terminator);

  return end != NULL ? end + strlen (terminator) : p + strlen (p);
}

/* True when no element nests deeper than max_depth. Comments, CDATA,
 * declarations and quoted attribute values do not count. Malformed text
 * passes here and is left for the parser to refuse. */
static gboolean
nesting_within (const char *text, int max_depth)
{
  int depth = 0;
  const char *p = text;

  while ((p = strchr (p, '<')) != NULL)
    {
      char quote = 0;
      const char *q;

      ++p;
      if (g_str_has_prefix (p, "!--"))
        p = skip_markup (p, "-->");
      else if (g_str_has_prefix (p, "![CDATA["))
        p = skip_markup (p, "]]>");
      else if (*p == '!' || *p == '?')
        p = skip_markup (p, ">");
      else if (*p == '/')
        {
          --depth;
          p = skip_markup (p, ">");
        }
      else
        {
          for (q = p; *q != '\0' && (quote != 0 || *q != '>'); ++q)
            {
              if (quote == 0 && (*q == '"' || *q == '\''))
                quote = *q;
              else if (*q == quote)
                quote = 0;
            }
          if (q == p || q[-1] != '/')
            {
              if (++depth > max_depth)
                return FALSE;
            }
          p = *q != '\0' ? q + 1 : q;
        }
    }
  return TRUE;
}

int
_upnp_fetch_connection_info (const char *url, IXML_Document **document)
{
  char *text = NULL;
  int result;

  *document = NULL;
  result = fetch_text (url, CONNECTION_INFO_MAX_BYTES, &text);
  if (result != UPNP_E_SUCCESS)
    return result;
  if (!nesting_within (text, CONNECTION_INFO_MAX_DEPTH))
    result = UPNP_E_OUTOF_BOUNDS;
  else if (ixmlParseBufferEx (text, document) != IXML_SUCCESS)
    result = UPNP_E_INVALID_DESC;
  g_free (text);
  if (result != UPNP_E_SUCCESS && *document != NULL)
    {
      ixmlDocument_free (*document);
      *document = NULL;
    }
  return result;
}
