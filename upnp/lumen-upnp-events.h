// The SDK's client callback, and the fetches it starts and ends.
#pragma once

#include <memory>

#include "connection-info-fetcher.h"
#include "lumen-upnp-private.h"

extern "C" int _upnp_event_handler(Upnp_EventType event_type, const void* event, void* cookie) noexcept;

// The fetcher of upnp's connection information, bound to its device table.
std::unique_ptr<ConnectionInfoFetcher> start_connection_info_fetcher(LumenUPnP* upnp);

// Ends the handler's use of upnp: clears the singleton and waits for the
// handler calls under way, which only check, look up and queue. Later calls
// find no object.
void close_handler_gate(LumenUPnP* upnp);
