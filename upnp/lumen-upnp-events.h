// The SDK's client callback, and the end of the fetches it starts.
#pragma once

#include "connection-info-fetcher.h"
#include "lumen-upnp-private.h"

extern "C" int _upnp_event_handler(Upnp_EventType event_type, const void* event, void* cookie);

// Records the backend a fetch has brought, or reports why it could not.
void connection_info_fetched(LumenUPnP* upnp, const FetchJob& job, FetchResult&& result);

// Called once UpnpFinish has returned: no handler call is running.
void after_sdk_finish();
