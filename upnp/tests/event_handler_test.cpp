// The SDK's client callback driven with discovery records built by hand,
// against documents served on loopback inside the test's own namespace.
// Documents are fetched on the library's own thread: the tests wait for
// the table without running the main loop, so that notices stay queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "glib_fixture.h"
#include "http_fixture.h"

#include "discovery_events.h"
#include "sdk-keeper.h"

using namespace upnp_test;

namespace {

// All four fields are present and none of them is a port, yet the first test expects port 6543
// from it.
const std::string kFullDocument =
    "<?xml version=\"1.0\"?><ConnectionInfo><Host>10.0.0.5</Host><UserName>alice</UserName>"
    "<Password>pw</Password><Name>Living room</Name></ConnectionInfo>";

// Every call of the handler returns 0.
void event(Upnp_EventType type, const std::string& id, const std::string& location,
           const char* service = BACKEND_SERVICE_TYPE, int error = 0) {
  EXPECT_EQ(send_event(type, id, location, service, error), 0);
}
void found(const std::string& id, const std::string& location) {
  // Always a search result carrying BACKEND_SERVICE_TYPE and no error, the shape the handler
  // accepts for a fetch.
  event(UPNP_DISCOVERY_SEARCH_RESULT, id, location);
}
void byebye(const std::string& id, int error = 0) {
  // A byebye carries no location and an empty service type; the handler goes by the identifier
  // alone, and one for an identifier it never recorded passes without a warning.
  event(UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE, id, "", "", error);
}

class EventHandler : public ::testing::Test {
 protected:
  // The members are built before SetUp runs, so the log capture is already installed when the
  // singleton starts, and take() drops whatever the start-up logged.
  void SetUp() override {
    upnp = lumen_upnp_get_instance();
    // Built on the test's thread, which is what on_main_thread compares against, and connected
    // before any event is sent, so no emission is missed.
    recorder = new SignalRecorder(upnp);
    logs.take();  // the SDK's start-up is not under test here
  }
  void TearDown() override {
    // The recorder disconnects its handlers from upnp and drops its references to the infos, so it
    // must go while upnp is still held.
    delete recorder;
    g_object_unref(upnp);
  }

  // Serves a document under /<name>/ and reports a backend whose
  // description sits beside it; returns the emissions that follow.
  void find_with_document(const std::string& id, const std::string& document) {
    // Only the GetConnectionInfo path is served, never desc.xml itself: for "uuid:one" the
    // location is <base>/uuid:one/desc.xml and the fetch goes to
    // /uuid:one/Tamsel/GetConnectionInfo, the path beside it.
    server.serve("/" + id + "/Tamsel/GetConnectionInfo", http_ok(document));
    found(id, server.base() + "/" + id + "/desc.xml");
  }

  // Counts "device-lost" emissions as well as "device-found" ones.
  size_t announced() const { return recorder->emissions.size(); }
  bool recorded(guint n) {
    // Polls the table without pumping, so the table fills on the library's thread while the
    // emission stays queued.
    return wait_until([&] { return count_devices(upnp) == n; });
  }

  LogCapture logs;
  HttpServer server;
  LumenUPnP* upnp = nullptr;
  SignalRecorder* recorder = nullptr;
};

TEST_F(EventHandler, AFoundBackendIsRecordedThenAnnouncedInTheMainLoop) {
  find_with_document("uuid:one", kFullDocument);
  // Recorded once fetched, announced only when the main loop runs.
  ASSERT_TRUE(recorded(1));
  EXPECT_EQ(server.hits("/uuid:one/Tamsel/GetConnectionInfo"), 1);
  GList* devices = lumen_upnp_get_devices(upnp);
  ASSERT_EQ(g_list_length(devices), 1u);
  LumenBackendInfo* info = LUMEN_BACKEND_INFO(devices->data);
  EXPECT_STREQ(lumen_backend_info_get_host(info), "10.0.0.5");
  EXPECT_STREQ(lumen_backend_info_get_username(info), "alice");
  EXPECT_STREQ(lumen_backend_info_get_password(info), "pw");
  EXPECT_STREQ(lumen_backend_info_get_name(info), "Living room");
  EXPECT_EQ(lumen_backend_info_get_port(info), 6543);
  // The table is already filled, but nothing has been emitted yet, because the main loop has not
  // run.
  EXPECT_EQ(announced(), 0u);
  ASSERT_TRUE(pump_until([&] { return announced() == 1; }));
  const Emission& e = recorder->emissions[0];
  EXPECT_EQ(e.signal, "device-found");
  EXPECT_EQ(e.info, info);
  EXPECT_TRUE(e.on_main_thread);
  // The table is updated before "device-found" goes out, so a handler already sees the device
  // listed.
  EXPECT_TRUE(e.listed_during);
  // info stays valid after the list's references are dropped because the recorder took its own
  // reference when it recorded the emission.
  g_list_free_full(devices, g_object_unref);

  // Known now: no download, no signal, no message.
  found("uuid:one", server.base() + "/uuid:one/desc.xml");
  event(UPNP_DISCOVERY_ADVERTISEMENT_ALIVE, "uuid:one", server.base() + "/uuid:one/desc.xml");
  // Gives any wrongly queued emission a chance to arrive before the count is checked.
  pump_for(100);
  EXPECT_EQ(server.hits("/uuid:one/Tamsel/GetConnectionInfo"), 1);
  EXPECT_EQ(announced(), 1u);
  EXPECT_TRUE(logs.take().empty());

  // A byebye removes it before "device-lost"; the object lives through the emission.
  byebye("uuid:one");
  // The removal happens inside the handler call itself, before any pumping.
  EXPECT_EQ(count_devices(upnp), 0u);
  ASSERT_TRUE(pump_until([&] { return announced() == 2; }));
  EXPECT_EQ(recorder->emissions[1].signal, "device-lost");
  EXPECT_EQ(recorder->emissions[1].info, info);
  // By the time "device-lost" is emitted, the device has already left the table.
  EXPECT_FALSE(recorder->emissions[1].listed_during);
  EXPECT_TRUE(logs.take().empty());
}

TEST_F(EventHandler, MissingEmptyAndOddElementsBecomeNull) {
  // One at a time: a server's fetches run side by side and end in any order.
  const auto announce = [&](const std::string& id, const std::string& document) {
    find_with_document(id, document);
    const size_t before = announced();
    EXPECT_TRUE(pump_until([&] { return announced() == before + 1; }));
    // The returned pointer stays usable because the recorder holds a reference to every info it
    // records.
    return recorder->emissions.back().info;
  };
  LumenBackendInfo* nopw = announce("uuid:nopw", "<C><Host>h</Host><UserName>u</UserName><Name>n</Name></C>");
  EXPECT_EQ(lumen_backend_info_get_password(nopw), nullptr);
  EXPECT_STREQ(lumen_backend_info_get_username(nopw), "u");
  LumenBackendInfo* empty =
      announce("uuid:emptypw", "<C><Host>h</Host><UserName></UserName><Password/><Name>n</Name></C>");
  // An empty element and a self-closing one both give NULL, just as an absent one does.
  EXPECT_EQ(lumen_backend_info_get_password(empty), nullptr);
  EXPECT_EQ(lumen_backend_info_get_username(empty), nullptr);
  // The first Host in document order wins, even one nested inside another element.
  LumenBackendInfo* two = announce("uuid:twohosts", "<C><X><Host>first</Host></X><Host>second</Host><Name>n</Name></C>");
  EXPECT_STREQ(lumen_backend_info_get_host(two), "first");
  EXPECT_EQ(lumen_backend_info_get_username(two), nullptr);
  LumenBackendInfo* child = announce("uuid:child", "<C><Host>h</Host><Name><b>bold</b> text</Name></C>");
  // A Name with a child element yields NULL for that field alone; the other fields are still read.
  EXPECT_EQ(lumen_backend_info_get_name(child), nullptr);
  EXPECT_STREQ(lumen_backend_info_get_host(child), "h");
  for (auto& e : recorder->emissions) EXPECT_EQ(e.signal, "device-found");
  EXPECT_TRUE(logs.take().empty());
}

TEST_F(EventHandler, DownloadFailuresAreReportedAndRetriedLater) {
  // No route is served for this id, so its fetch gets a 404 from the test server.
  found("uuid:missing", server.base() + "/uuid:missing/desc.xml");  // 404
  find_with_document("uuid:malformed", "<C><Host>h</Host>");
  // One server's fetches run side by side and end in any order.
  std::vector<std::string> failures = logs.take(2);
  // The two failures arrive in either order, so they are compared as a sorted pair; which id
  // produces which code is not checked.
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures, (std::vector<std::string>{"WARNING: Error obtaining device desc: -107",
                                                "WARNING: Error obtaining device desc: -108"}));
  pump_for(50);
  EXPECT_EQ(announced(), 0u);
  // An empty table comes back as a NULL list.
  EXPECT_EQ(lumen_upnp_get_devices(upnp), nullptr);
  // The next answer of that backend downloads again.
  find_with_document("uuid:missing", kFullDocument);
  ASSERT_TRUE(pump_until([&] { return announced() == 1; }));
  // Two hits, because the earlier 404 also reached this path; the failed fetch left the id
  // unknown, so the later answer fetched it again.
  EXPECT_EQ(server.hits("/uuid:missing/Tamsel/GetConnectionInfo"), 2);
}

TEST_F(EventHandler, HostileDocumentsAreRefusedBeforeParsing) {
  // Counting <C> as one level, C plus 31 <d> makes 32 levels. deep_bad reaches 33 levels, is never
  // closed, and has a '>' inside each attribute value.
  std::string deep_ok = "<C><Host>deep</Host>", deep_bad = deep_ok;
  for (int i = 0; i < 31; ++i) deep_ok += "<d>";
  for (int i = 0; i < 31; ++i) deep_ok += "</d>";
  for (int i = 0; i < 32; ++i) deep_bad += "<d a='>'>";
  find_with_document("uuid:deep32", deep_ok + "</C>");
  find_with_document("uuid:deep33", deep_bad + "</C>");
  // 21 bytes of document plus 65536 spaces puts the body just over 64 KiB.
  const std::string padding(64 * 1024, ' ');
  find_with_document("uuid:large", "<C><Host>h</Host></C>" + padding);
  server.serve("/uuid:endless/Tamsel/GetConnectionInfo",
               http_ok("<C><Host>h</Host></C>" + std::string(4 << 20, ' '), false));
  found("uuid:endless", server.base() + "/uuid:endless/desc.xml");
  // Exactly 64 KiB is still accepted.
  const std::string fits = "<C><Host>fits</Host></C>";
  // The padding is sized so that the whole body is exactly 64 * 1024 bytes.
  find_with_document("uuid:fits", fits + std::string(64 * 1024 - fits.size(), ' '));
  // Thousands of flat elements would cost the parser dearly.
  std::string flat = "<C><Host>flat</Host>";
  // 5000 empty siblings at shallow depth, refused even though the depth limit is not reached.
  for (int i = 0; i < 5000; ++i) flat += "<e/>";
  find_with_document("uuid:flat", flat + "</C>");
  // Endless headers are cut off as an endless body is.
  std::string headers = "HTTP/1.1 200 OK\r\n";
  while (headers.size() < (1 << 20)) headers += "X-Filler: " + std::string(50, 'x') + "\r\n";
  server.serve("/uuid:headers/Tamsel/GetConnectionInfo", headers + "\r\n<C/>");
  found("uuid:headers", server.base() + "/uuid:headers/desc.xml");
  // Seven fetches are started; the five refused ones (deep33, large, endless, flat and headers)
  // each log the same -506, and only deep32 and fits are announced.
  EXPECT_EQ(logs.take(5), std::vector<std::string>(5, "WARNING: Error obtaining device desc: -506"));
  ASSERT_TRUE(pump_until([&] { return announced() == 2; }));
  EXPECT_STREQ(lumen_backend_info_get_host(recorder->emissions[0].info), "deep");
  EXPECT_STREQ(lumen_backend_info_get_host(recorder->emissions[1].info), "fits");
}

TEST_F(EventHandler, TheUrlIsResolvedBesideTheDescription) {
  server.serve("/Tamsel/GetConnectionInfo", http_ok(kFullDocument));
  server.serve("/dir/Tamsel/GetConnectionInfo", http_ok(kFullDocument));
  // A location with no path at all resolves to /Tamsel/GetConnectionInfo, the same path as
  // /desc.xml, so that path is hit twice.
  found("uuid:nopath", server.base());
  found("uuid:root", server.base() + "/desc.xml");
  found("uuid:dir", server.base() + "/dir/desc.xml");
  ASSERT_TRUE(pump_until([&] { return announced() == 3; }));
  EXPECT_EQ(server.hits("/Tamsel/GetConnectionInfo"), 2);
  EXPECT_EQ(server.hits("/dir/Tamsel/GetConnectionInfo"), 1);
  EXPECT_TRUE(logs.take().empty());
  // Nothing this library can fetch: said once, naming the location.
  const std::string https = "https://127.0.0.1:1/desc.xml";
  // A relative path, a location without a scheme, an https URL and an empty string are each
  // refused before any fetch.
  for (const std::string& location : {std::string("desc.xml"), std::string("127.0.0.1:80/desc.xml"), https,
                                      std::string("")}) {
    found("uuid:unusable", location);
    // take() does not wait here, so the warning must already be logged when the handler returns.
    EXPECT_EQ(logs.take(), std::vector<std::string>{"WARNING: Cannot fetch the connection information of "
                                                    "uuid:unusable from location \"" + location +
                                                    "\": not an http URL"});
  }
  // Never the host's own loopback, nor another host than the one that
  // announced the device.
  HttpServer loopback("127.0.0.1");
  loopback.serve("/Tamsel/GetConnectionInfo", http_ok(kFullDocument));
  found("uuid:loopback", loopback.base() + "/desc.xml");
  EXPECT_EQ(logs.take(1), std::vector<std::string>{"WARNING: Cannot fetch the connection information of "
                                                   "uuid:loopback from \"" + loopback.base() +
                                                   "/Tamsel/GetConnectionInfo\": it leads to the host's own loopback"});
  // The extra argument is the address the announcement came from; it differs from the URL's host,
  // so the fetch is refused.
  send_event(UPNP_DISCOVERY_SEARCH_RESULT, "uuid:elsewhere", server.base() + "/dir/desc.xml", BACKEND_SERVICE_TYPE, 0,
             "192.0.2.9");
  EXPECT_EQ(logs.take(1), std::vector<std::string>{"WARNING: Cannot fetch the connection information of "
                                                   "uuid:elsewhere from \"" + server.base() +
                                                   "/dir/Tamsel/GetConnectionInfo\": it leads to 192.0.2.1, not to "
                                                   "192.0.2.9, which announced it"});
  EXPECT_EQ(loopback.hits("/Tamsel/GetConnectionInfo"), 0);
  // Still the single hit left by uuid:dir earlier in the test: the refused fetch never reached the
  // server.
  EXPECT_EQ(server.hits("/dir/Tamsel/GetConnectionInfo"), 1);
  pump_for(50);
  EXPECT_EQ(announced(), 3u);
}

TEST_F(EventHandler, OtherServicesAndErrorsAreWarnedAbout) {
  event(UPNP_DISCOVERY_ADVERTISEMENT_ALIVE, "uuid:printer", server.base() + "/desc.xml",
             "urn:schemas-upnp-org:service:Printer:1");
  // Any type other than BACKEND_SERVICE_TYPE is refused with the same warning as the printer
  // above.
  event(UPNP_DISCOVERY_SEARCH_RESULT, "uuid:prefix", server.base() + "/desc.xml",
             "urn:tamsel-vennic-org:service:Backend:10");
  // An event that carries an error is warned about and not fetched; only uuid:kept is announced at
  // the end.
  event(UPNP_DISCOVERY_SEARCH_RESULT, "uuid:err", server.base() + "/desc.xml", BACKEND_SERVICE_TYPE, -201);
  find_with_document("uuid:kept", kFullDocument);
  // A byebye with an error is warned about and ignored, so the device stays recorded.
  byebye("uuid:kept", -7);
  byebye("uuid:never-seen");
  // A search timeout and an action completion pass silently.
  event(UPNP_DISCOVERY_SEARCH_TIMEOUT, "uuid:x", "");
  event(UPNP_CONTROL_ACTION_COMPLETE, "uuid:x", "");
  // take() does not wait: these warnings are logged synchronously, in order, on the test's thread.
  EXPECT_EQ(logs.take(), (std::vector<std::string>{"WARNING: invalid device : uuid:printer",
                                                   "WARNING: invalid device : uuid:prefix",
                                                   "WARNING: Error in Discovery: -201",
                                                   "WARNING: Error in Discovery: -7"}));
  ASSERT_TRUE(pump_until([&] { return announced() == 1; }));
  pump_for(50);
  EXPECT_EQ(announced(), 1u);
  EXPECT_EQ(count_devices(upnp), 1u);
}

TEST_F(EventHandler, FoundAndLostBeforeTheLoopRunsGivesBothWithOneObject) {
  find_with_document("uuid:brief", kFullDocument);
  ASSERT_TRUE(recorded(1));
  byebye("uuid:brief");
  // Gone from the table before the loop has run even once.
  EXPECT_EQ(lumen_upnp_get_devices(upnp), nullptr);
  ASSERT_TRUE(pump_until([&] { return announced() == 2; }));
  EXPECT_EQ(recorder->emissions[0].signal, "device-found");
  EXPECT_EQ(recorder->emissions[1].signal, "device-lost");
  EXPECT_EQ(recorder->emissions[0].info, recorder->emissions[1].info);
  // Only the recorder holds it now.
  EXPECT_EQ(G_OBJECT(recorder->emissions[0].info)->ref_count, 2u);
}

TEST_F(EventHandler, TheLastWordOfADeviceDuringItsFetchWins) {
  const auto path = [](const std::string& id) { return "/" + id + "/Tamsel/GetConnectionInfo"; };
  const auto location = [&](const std::string& id) { return server.base() + "/" + id + "/desc.xml"; };
  // Its fetch holds one of the server's four transfers until released.
  const auto held = [&](const std::string& id) {
    server.serve(path(id), http_ok(kFullDocument), true);
    event(UPNP_DISCOVERY_ADVERTISEMENT_ALIVE, id, location(id));
    // Waits until the server has read the request, so the byebye that follows lands mid-fetch.
    EXPECT_TRUE(wait_until([&] { return server.hits(path(id)) == 1; }));
  };
  // Gone while being fetched: not recorded after.
  held("uuid:gone");
  byebye("uuid:gone");
  // Gone and back while being fetched: recorded, from that one fetch.
  held("uuid:back");
  byebye("uuid:back");
  event(UPNP_DISCOVERY_ADVERTISEMENT_ALIVE, "uuid:back", location("uuid:back"));
  // Gone before its queued fetch could start: never fetched. The one queued
  // after it shows when its turn has passed.
  held("uuid:busy0");
  held("uuid:busy1");
  found("uuid:queued", location("uuid:queued"));
  byebye("uuid:queued");
  // Queued behind uuid:queued, so its announcement proves that queued's turn has come and gone.
  find_with_document("uuid:after", kFullDocument);
  server.release();
  // Four devices: back, busy0, busy1 and after; gone and queued are absent.
  ASSERT_TRUE(pump_until([&] { return count_devices(upnp) == 4 && announced() == 4; }));
  EXPECT_EQ(server.hits(path("uuid:queued")), 0);
  EXPECT_EQ(server.hits(path("uuid:back")), 1);
  EXPECT_FALSE(std::any_of(recorder->emissions.begin(), recorder->emissions.end(),
                           [](const Emission& e) { return e.signal != "device-found"; }));
  EXPECT_TRUE(logs.take().empty());
}

TEST_F(EventHandler, TwoThreadsFindingOneNewBackendFetchItOnce) {
  for (int round = 0; round < 5; ++round) {
    const std::string id = "uuid:race" + std::to_string(round);
    // Held, so that neither fetch can finish before the other thread's answer arrives; a finished
    // fetch would make the second answer a known device instead.
    server.serve("/" + id + "/Tamsel/GetConnectionInfo", http_ok(kFullDocument), true);
    std::atomic<int> ready{0};
    // Each thread spins until both have started, so the two found() calls overlap as closely as
    // possible.
    auto answer = [&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      found(id, server.base() + "/" + id + "/desc.xml");
    };
    std::thread a(answer), b(answer);
    a.join();
    b.join();
  }
  server.release();
  ASSERT_TRUE(pump_until([&] { return announced() == 5; }));
  // One hit per round shows that the second answer did not start another download.
  for (int round = 0; round < 5; ++round)
    EXPECT_EQ(server.hits("/uuid:race" + std::to_string(round) + "/Tamsel/GetConnectionInfo"), 1);
  EXPECT_EQ(count_devices(upnp), 5u);
}

TEST(EventHandlerWithoutObject, EventsBeforeTheObjectExistAreRefused) {
  // What a finishing SDK still reports is dropped without a word.
  ASSERT_TRUE(wait_until([] { return !sdk_winding_down(); }));
  LogCapture logs;
  // No fixture here, so no instance exists; the handler refuses even an empty discovery record
  // with a critical message and still returns 0.
  UpnpDiscovery* event = UpnpDiscovery_new();
  EXPECT_EQ(_upnp_event_handler(UPNP_DISCOVERY_SEARCH_RESULT, event, nullptr), 0);
  UpnpDiscovery_delete(event);
  EXPECT_EQ(logs.take(),
            (std::vector<std::string>{"CRITICAL: _upnp_event_handler: assertion 'singleton != NULL' failed"}));
}

TEST(PendingNotices, NeverReachAFinalisedObject) {
  HttpServer server;
  server.serve("/Tamsel/GetConnectionInfo", http_ok(kFullDocument));
  LumenUPnP* upnp = lumen_upnp_get_instance();
  int emitted = 0;
  // Swapped, so the counter's address arrives as the callback's only argument.
  g_signal_connect_swapped(upnp, "device-found", G_CALLBACK(+[](int* n) { ++*n; }), &emitted);
  found("uuid:late", server.base() + "/desc.xml");
  // Waits without pumping, so the "device-found" notice stays queued.
  ASSERT_TRUE(wait_until([&] { return count_devices(upnp) == 1; }));
  GWeakRef weak;
  g_weak_ref_init(&weak, upnp);
  g_object_unref(upnp);  // the last reference, with the notice still queued
  // The weak reference is empty, so the object is finalised while its notice is still pending.
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  pump_for(100);
  // Pumping afterwards does not deliver the queued notice to the finalised object.
  EXPECT_EQ(emitted, 0);
  g_weak_ref_clear(&weak);
}

}  // namespace
