// The connection-information document. The SDK's parser recurses over
// nested nodes and grows costly with their number, so the text is checked
// for both before it is parsed.
#include "connection-info.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kConnectionInfoPath = "Tamsel/GetConnectionInfo";
constexpr int kBackendPort = 6543;
// A document names four elements; a few thousand nodes are plenty for any
// honest one and cost the parser little.
constexpr int kMaxNodes = 4096;

using CurlUrl = Owned<CURLU, curl_url_cleanup>;
using CurlText = Owned<char, curl_free>;

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
  return CurlText(text).get();
}

// Skips from p (just after '<') past the end of the markup it opens.
const char* skip_markup(const char* p, const char* terminator) {
  const char* end = std::strstr(p, terminator);
  return end != nullptr ? end + std::strlen(terminator) : p + std::strlen(p);
}

}  // namespace

bool markup_within_bounds(const char* text) {
  int depth = 0;
  int nodes = 0;
  const char* p = text;
  while ((p = std::strchr(p, '<')) != nullptr) {
    ++p;
    if (g_ascii_strncasecmp(p, "!DOCTYPE", 8) == 0) return false;
    if (g_str_has_prefix(p, "!--")) {
      p = skip_markup(p, "-->");
    } else if (g_str_has_prefix(p, "![CDATA[")) {
      p = skip_markup(p, "]]>");
    } else if (*p == '?') {
      p = skip_markup(p, "?>");
    } else if (*p == '!') {
      p = skip_markup(p, ">");
    } else if (*p == '/') {
      depth = std::max(depth - 1, 0);  // a stray end tag lowers nothing
      p = skip_markup(p, ">");
    } else {
      char quote = 0;
      const char* q = p;
      for (; *q != '\0' && (quote != 0 || *q != '>'); ++q) {
        if (quote == 0 && (*q == '"' || *q == '\'')) {
          quote = *q;
        } else if (*q == quote) {
          quote = 0;
        } else if (quote == 0 && *q == '=') {
          ++nodes;
        }
      }
      if (++nodes > kMaxNodes) return false;
      if ((q == p || q[-1] != '/') && ++depth > CONNECTION_INFO_MAX_DEPTH) return false;
      p = *q != '\0' ? q + 1 : q;
    }
  }
  return true;
}

std::optional<ConnectionInfoLocation> connection_info_location(const char* location) {
  if (location == nullptr || g_ascii_strncasecmp(location, "http://", 7) != 0) return std::nullopt;
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, location, 0) != CURLUE_OK) return std::nullopt;
  // Resolved as a relative reference, so that a location without a path
  // keeps its host.
  if (curl_url_set(url.get(), CURLUPART_URL, kConnectionInfoPath, 0) != CURLUE_OK) return std::nullopt;
  const std::string full = url_part(url.get(), CURLUPART_URL);
  const std::string host = url_part(url.get(), CURLUPART_HOST);
  const std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (full.empty() || host.empty() || port.empty()) return std::nullopt;
  // An IPv6 address comes back in brackets.
  const bool bracketed = host.front() == '[';
  const bool named = !bracketed && !g_hostname_is_ip_address(host.c_str());
  return ConnectionInfoLocation{full, host + ":" + port, named};
}

char* _upnp_element_text(IXML_Document* document, const char* tag) {
  IxmlNodeList elements(ixmlDocument_getElementsByTagName(document, tag));
  if (!elements) return nullptr;
  IXML_Node* element = ixmlNodeList_item(elements.get(), 0);
  if (element == nullptr) return nullptr;
  IXML_Node* child = ixmlNode_getFirstChild(element);
  const char* value = child != nullptr ? ixmlNode_getNodeValue(child) : nullptr;
  return value != nullptr ? strdup(value) : nullptr;
}

int backend_from_connection_info(std::string& text, GRef<LumenBackendInfo>& info) {
  if (!markup_within_bounds(text.c_str())) return UPNP_E_OUTOF_BOUNDS;
  IXML_Document* parsed = nullptr;
  const int result = ixmlParseBufferEx(text.data(), &parsed);
  IxmlDocument document(parsed);
  if (result != IXML_SUCCESS) return UPNP_E_INVALID_DESC;
  // Elements that are missing or empty give null.
  const auto value = [&](const char* tag) { return MallocText(_upnp_element_text(document.get(), tag)); };
  MallocText name = value("Name"), password = value("Password"), username = value("UserName"),
             host = value("Host");
  // The object keeps copies of its own.
  info.reset(lumen_backend_info_new_full(host.get(), username.get(), password.get(), name.get(), kBackendPort));
  return UPNP_E_SUCCESS;
}
