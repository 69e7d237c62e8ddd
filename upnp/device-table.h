// The one owner of a discovery object's device table: every lookup,
// insertion and removal happens here under the object's mutex, together with
// the fetches on their way and the notices queued for the main loop.
#pragma once

#include "lumen-upnp-private.h"

// The signals the notices emit, once created.
void device_table_set_signals(guint found, guint lost);

enum class FetchClaim {
  known,     // recorded: nothing to do
  underway,  // its fetch is already on its way
  claimed,   // the caller fetches it and reports with record or unclaim
};

// One locked lookup; a claim marks the identifier as being fetched.
FetchClaim device_table_claim(LumenUPnP* upnp, const char* device_id);

// The claimed fetch failed or was refused: a later event tries again.
void device_table_unclaim(LumenUPnP* upnp, const char* device_id);

// Records the claimed backend and queues "device-found", unless a byebye
// withdrew it while it was being fetched.
void device_table_record(LumenUPnP* upnp, const char* device_id, LumenBackendInfo* info);

// A byebye: removes the backend and queues "device-lost"; one still being
// fetched is withdrawn instead.
void device_table_remove(LumenUPnP* upnp, const char* device_id);

// Returns: (transfer full): a reference to each recorded backend.
GList* device_table_list(LumenUPnP* upnp);

// Releases the notices that have not run yet, so that none reaches an
// object being finalised.
void device_table_drop_pending(LumenUPnP* upnp);

extern "C" {
gboolean _upnp_emit_device_found(gpointer data);
gboolean _upnp_emit_device_lost(gpointer data);
}
