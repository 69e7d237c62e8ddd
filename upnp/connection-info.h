// A backend's connection-information document: where it is, and what it
// says once fetched.
#pragma once

#include <optional>
#include <string>

#include <upnp/ixml.h>

#include "lumen-upnp-private.h"

struct ConnectionInfoLocation {
  std::string url;     // the document beside the description
  std::string server;  // "host:port", the server that answers for it
  bool named_host;     // the host is a name rather than an address
};

// Null when the description's location is not an absolute http URL: there
// is nothing this library can fetch then. Built as text only: a host name
// is not looked up here.
std::optional<ConnectionInfoLocation> connection_info_location(const char* location);

// True when no element nests deeper than CONNECTION_INFO_MAX_DEPTH, the
// document has at most a few thousand elements and attributes, and it
// declares no document type (whose entities could hide markup from this
// count). Malformed text may pass, and is left for the parser to refuse.
bool markup_within_bounds(const char* text);

// Checks the text against the document limits, parses it and builds the
// backend. Returns an SDK result code; info is set on success.
int backend_from_connection_info(std::string& text, GRef<LumenBackendInfo>& info);

// Returns: (transfer full) (nullable): a malloc'd copy of the text of the
// first element named tag, or null.
char* _upnp_element_text(IXML_Document* document, const char* tag);
