// The discovery object's life as a singleton, its device list, and the
// exported marshallers.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "glib_fixture.h"
#include "http_fixture.h"

#include "discovery_events.h"

using namespace upnp_test;

namespace {

// Reports a backend to the object and waits until it is recorded.
void report_backend(LumenUPnP* upnp, HttpServer& server, const std::string& id) {
  // The count is taken first, so the wait is for exactly one more device and not for a count that
  // already holds.
  const guint before = count_devices(upnp);
  // The route is served before the event is sent, so the fetch set off by the search result finds
  // it. The Host element carries the id, which the device tests read back.
  server.serve("/" + id + "/Tamsel/GetConnectionInfo", http_ok("<C><Host>" + id + "</Host></C>"));
  send_event(UPNP_DISCOVERY_SEARCH_RESULT, id, server.base() + "/" + id + "/desc.xml");
  EXPECT_TRUE(wait_until([&] { return count_devices(upnp) == before + 1; }));
}

TEST(Singleton, OneObjectWhileItLivesAndANewOneAfter) {
  LogCapture logs;
  LumenUPnP* first = lumen_upnp_get_instance();
  LumenUPnP* second = lumen_upnp_get_instance();
  GObject* third = G_OBJECT(g_object_new(lumen_upnp_get_type(), nullptr));
  EXPECT_EQ(first, second);
  EXPECT_EQ(G_OBJECT(first), third);
  // All three references are on one object, so g_object_new of this type hands back the living
  // singleton rather than building a second one.
  EXPECT_EQ(G_OBJECT(first)->ref_count, 3u);
  EXPECT_EQ(g_type_name(lumen_upnp_get_type()), std::string("LumenUPnP"));
  EXPECT_EQ(g_type_parent(lumen_upnp_get_type()), G_TYPE_OBJECT);
  EXPECT_TRUE(logs.take().empty());  // the SDK started once, without complaint

  HttpServer server;
  report_backend(first, server, "uuid:before");
  EXPECT_EQ(count_devices(first), 1u);
  GWeakRef weak;
  g_weak_ref_init(&weak, first);
  g_object_unref(third);
  g_object_unref(second);
  EXPECT_NE(g_weak_ref_get(&weak), nullptr);
  // g_weak_ref_get on the line above returned a strong reference. This unref balances it, and the
  // next one drops the last of the three original references.
  g_object_unref(first);  // the weak ref's own
  g_object_unref(first);
  // The object has been finalised, so the weak reference now yields null.
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);

  // A new object, a new empty table, a new SDK start that works.
  LumenUPnP* again = lumen_upnp_get_instance();
  // The new object starts with an empty table: no device from the previous object carries over.
  EXPECT_EQ(lumen_upnp_get_devices(again), nullptr);
  lumen_upnp_search(again);
  report_backend(again, server, "uuid:after");
  EXPECT_EQ(count_devices(again), 1u);
  EXPECT_TRUE(logs.take().empty());
  g_object_unref(again);
}

TEST(Singleton, ConcurrentFirstCallsShareOneAndNoneGetsAnObjectUnderDispose) {
  LogCapture logs;
  for (int round = 0; round < 5; ++round) {
    LumenUPnP* got[2] = {};
    std::atomic<int> ready{0};
    const auto get = [&](int i) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      got[i] = lumen_upnp_get_instance();
    };
    std::thread a(get, 0), b(get, 1);
    a.join();
    b.join();
    EXPECT_EQ(got[0], got[1]);
    // Each call returned its own reference. Both are dropped, which ends the object before the
    // next round starts.
    g_object_unref(got[0]);
    g_object_unref(got[1]);
  }
  // Asked for from a weak-reference notify while the last one is disposed:
  // a new object, whose SDK and search work.
  LumenUPnP* first = lumen_upnp_get_instance();
  LumenUPnP* during = nullptr;
  // The weak notify runs while the last reference is disposed. The get_instance inside it must
  // return a fresh object, not the one being torn down.
  g_object_weak_ref(
      G_OBJECT(first), [](gpointer out, GObject*) { *static_cast<LumenUPnP**>(out) = lumen_upnp_get_instance(); },
      &during);
  g_object_unref(first);
  ASSERT_NE(during, nullptr);
  EXPECT_NE(during, first);
  lumen_upnp_search(during);
  HttpServer server;
  report_backend(during, server, "uuid:after-dispose");
  g_object_unref(during);
  EXPECT_TRUE(logs.take().empty());
}

TEST(Devices, EachListedObjectCarriesAReferenceForTheCaller) {
  LumenUPnP* upnp = lumen_upnp_get_instance();
  HttpServer server;
  for (const char* id : {"uuid:a", "uuid:b", "uuid:c"}) report_backend(upnp, server, id);
  GList* devices = lumen_upnp_get_devices(upnp);
  ASSERT_EQ(g_list_length(devices), 3u);
  std::set<std::string> hosts;
  for (GList* l = devices; l; l = l->next) {
    // the table's, the pending notice's, and the list's
    EXPECT_EQ(G_OBJECT(l->data)->ref_count, 3u);
    hosts.insert(lumen_backend_info_get_host(LUMEN_BACKEND_INFO(l->data)));
  }
  EXPECT_EQ(hosts, (std::set<std::string>{"uuid:a", "uuid:b", "uuid:c"}));
  g_list_free_full(devices, g_object_unref);
  pump_for(50);  // the notices are emitted and released
  devices = lumen_upnp_get_devices(upnp);
  for (GList* l = devices; l; l = l->next) EXPECT_EQ(G_OBJECT(l->data)->ref_count, 2u);
  g_list_free_full(devices, g_object_unref);
  EXPECT_EQ(count_devices(upnp), 3u);
  g_object_unref(upnp);
}

TEST(PublicFunctions, RefuseWhatIsNotADiscoveryObject) {
  LogCapture logs;
  lumen_upnp_search(nullptr);
  EXPECT_EQ(lumen_upnp_get_devices(nullptr), nullptr);
  const auto messages = logs.take();
  ASSERT_EQ(messages.size(), 2u);
  // One message is logged per refused call, so there are two, and the first names the search
  // function's check.
  EXPECT_EQ(messages[0], "CRITICAL: lumen_upnp_search: assertion 'LUMEN_IS_UPNP (self)' failed");
}

struct Call {
  int calls = 0;
  gpointer first = nullptr, last = nullptr, pointer = nullptr;
  gint number = 0;
};

// The instance is faked as the marker 0x1. If first holds that marker, the closure is a plain one
// and the Call is last; otherwise the closure is swapped and the Call is first. All four arguments
// are stored so the test can check their order.
void record_call(gpointer first, gint number, gpointer pointer, gpointer last) {
  Call* call = static_cast<Call*>(first == reinterpret_cast<gpointer>(0x1) ? last : first);
  ++call->calls;
  call->first = first;
  call->number = number;
  call->pointer = pointer;
  call->last = last;
}

// Values: instance, int, pointer or string, and optionally one more.
void marshal(GClosureMarshal marshaller, GClosure* closure, guint n, gpointer third_value,
             bool string_form, gpointer marshal_data = nullptr) {
  // The fourth value is initialised but reaches the marshaller only when n is 4, which exercises
  // its check on the parameter count.
  GValue values[4] = {G_VALUE_INIT, G_VALUE_INIT, G_VALUE_INIT, G_VALUE_INIT};
  g_value_init(&values[0], G_TYPE_POINTER);
  g_value_set_pointer(&values[0], reinterpret_cast<gpointer>(0x1));
  g_value_init(&values[1], G_TYPE_INT);
  g_value_set_int(&values[1], 42);
  if (string_form) {
    g_value_init(&values[2], G_TYPE_STRING);
    g_value_set_static_string(&values[2], static_cast<const char*>(third_value));
  } else {
    g_value_init(&values[2], G_TYPE_POINTER);
    g_value_set_pointer(&values[2], third_value);
  }
  g_value_init(&values[3], G_TYPE_INT);
  // The return value and the invocation hint are null. A non-null marshal_data is called in place
  // of the closure's own callback.
  marshaller(closure, nullptr, n, values, nullptr, marshal_data);
  for (auto& v : values) g_value_unset(&v);
}

TEST(Marshallers, CallTheCallbackWithTheValuesInOrder) {
  for (const bool string_form : {false, true}) {
    const GClosureMarshal marshaller =
        string_form ? lumen_upnp_marshal_VOID__INT_STRING : lumen_upnp_marshal_VOID__INT_POINTER;
    const char* name = string_form ? "lumen_upnp_marshal_VOID__INT_STRING" : "lumen_upnp_marshal_VOID__INT_POINTER";
    // Static storage lets g_value_set_static_string point at the text without copying it, which is
    // what makes the pointer comparison below meaningful.
    static const char text[] = "text";
    gpointer third = const_cast<char*>(text);
    Call call;
    GClosure* plain = g_cclosure_new(G_CALLBACK(record_call), &call, nullptr);
    marshal(marshaller, plain, 3, third, string_form);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.first, reinterpret_cast<gpointer>(0x1));  // the instance first
    EXPECT_EQ(call.last, &call);                             // the data last
    EXPECT_EQ(call.number, 42);
    EXPECT_EQ(call.pointer, third);                          // the string is not copied

    Call swapped_call;
    GClosure* swapped = g_cclosure_new_swap(G_CALLBACK(record_call), &swapped_call, nullptr);
    marshal(marshaller, swapped, 3, third, string_form);
    EXPECT_EQ(swapped_call.calls, 1);
    EXPECT_EQ(swapped_call.first, &swapped_call);
    EXPECT_EQ(swapped_call.last, reinterpret_cast<gpointer>(0x1));

    // The marshal data, when given, is the callback.
    Call other;
    // The closure's own callback fails the test if it is ever called. other is only its data, so
    // other.calls rising shows that marshal_data took the callback's place.
    GClosure* unused = g_cclosure_new(G_CALLBACK(+[](gpointer, gint, gpointer, gpointer) { FAIL(); }), &other, nullptr);
    marshal(marshaller, unused, 3, third, string_form, reinterpret_cast<gpointer>(record_call));
    EXPECT_EQ(other.calls, 1);

    LogCapture logs;
    // With 2 or 4 values the marshaller refuses before calling anything. calls stays at 1, and
    // each refusal logs the same critical message.
    marshal(marshaller, plain, 2, third, string_form);
    marshal(marshaller, plain, 4, third, string_form);
    EXPECT_EQ(call.calls, 1);
    const std::string warning = std::string("CRITICAL: ") + name + ": assertion 'n_param_values == 3' failed";
    EXPECT_EQ(logs.take(), (std::vector<std::string>{warning, warning}));
    // g_cclosure_new returns a floating reference, and no one took ownership of it. Sinking it
    // frees the closure.
    for (GClosure* c : {plain, swapped, unused}) g_closure_sink(c);  // drops the floating reference
  }
}

}  // namespace
