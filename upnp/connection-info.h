// A backend's connection-information document: where it is, and what it
// says once fetched.
#pragma once

#include <optional>
#include <string>

#include <upnp/ixml.h>

#include "lumen-upnp-private.h"

struct ConnectionInfoLocation {
  std::string url;   // the document beside the description
  std::string host;  // "host:port", the server that answers for it
};

// Null when the description's location is not an absolute http URL: there
// is nothing this library can fetch then.
std::optional<ConnectionInfoLocation> connection_info_location(const char* location);

// Checks the text against the document limits, parses it and builds the
// backend. Returns an SDK result code; info is set on success.
int backend_from_connection_info(std::string& text, GRef<LumenBackendInfo>& info);

// Returns: (transfer full) (nullable): a malloc'd copy of the text of the
// first element named tag, or null.
char* _upnp_element_text(IXML_Document* document, const char* tag);
