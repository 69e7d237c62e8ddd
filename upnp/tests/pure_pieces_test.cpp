// The pieces of the discovery library that need neither the SDK nor a
// network: the device table's rules, the document bounds and the location.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection-info.h"
#include "device-table.h"
#include "glib_fixture.h"
#include "lan-interface.h"

#include <net/if.h>

using namespace upnp_test;

namespace {

// Times passed to the table are in microseconds, and kSecond is one second in those units.
constexpr gint64 kSecond = G_USEC_PER_SEC;

// Global because the callbacks given to create are captureless lambdas. SetUp clears it for each
// test.
std::vector<std::string> emitted;

// Plays the role of an emission source. A null from begin_emission means the notice was dropped,
// and nothing is recorded. In both cases the source runs only once.
gboolean record_emission(gpointer data, const char* signal) {
  auto* notice = static_cast<DeviceNotice*>(data);
  if (notice->table->begin_emission(notice) == nullptr) return G_SOURCE_REMOVE;
  emitted.push_back(std::string(signal) + " " + lumen_backend_info_get_host(notice->info.get()));
  return G_SOURCE_REMOVE;
}

class Table : public ::testing::Test {
 protected:
  void SetUp() override { emitted.clear(); }
  // As dispose does: no notice outlives its owner.
  void TearDown() override {
    if (table) table->drop_pending();
  }
  // A stand-in owner: the table hands it to the callbacks and nothing else.
  GRef<LumenUPnP> owner{static_cast<LumenUPnP*>(g_object_new(G_TYPE_OBJECT, nullptr))};
  // create returns a shared_ptr. A later test shows that a pending notice keeps the table alive
  // after this pointer is reset.
  std::shared_ptr<DeviceTable> table = DeviceTable::create(
      owner.get(), [](gpointer n) { return record_emission(n, "found"); },
      [](gpointer n) { return record_emission(n, "lost"); });
  GRef<LumenBackendInfo> info{lumen_backend_info_new_full("h", nullptr, nullptr, nullptr, 6543)};
};

TEST_F(Table, AnAnswerSentBeforeTheByebyeIsStaleWithinTheSearchWindow) {
  // With the search started at time 0, its answer window ends at kSearchAnswerWindowUs. The two
  // claims around that bound below show where the window edge falls.
  table->search_started(0);
  ASSERT_EQ(table->claim("uuid:a", "L", Announcement::search_answer, kSecond / 10), FetchClaim::claimed);
  table->record("uuid:a", "L", info.get());
  EXPECT_EQ(table->remove("uuid:a", kSecond / 2), Removal::removed);
  // The byebye at 0.5 s came after the search at 0, so a later answer to that search may have been
  // sent before the byebye, and it is reported stale.
  EXPECT_EQ(table->claim("uuid:a", "L", Announcement::search_answer, kSecond), FetchClaim::stale);
  EXPECT_EQ(table->claim("uuid:a", "L", Announcement::search_answer, DeviceTable::kSearchAnswerWindowUs - 1), FetchClaim::stale);
  // Past the window, or once a search is started after the byebye, answers
  // are believed; so is an alive at any time.
  EXPECT_EQ(table->claim("uuid:a", "L", Announcement::search_answer, DeviceTable::kSearchAnswerWindowUs + 1), FetchClaim::claimed);
  table->unclaim("uuid:a");
  table->search_started(kSecond);
  EXPECT_EQ(table->claim("uuid:a", "L", Announcement::search_answer, 2 * kSecond), FetchClaim::claimed);
  table->unclaim("uuid:a");
  // After the unclaim, uuid:a is not in the table, so the byebye reports it unknown.
  EXPECT_EQ(table->remove("uuid:a", 3 * kSecond), Removal::unknown);
  EXPECT_EQ(table->claim("uuid:a", "L", Announcement::alive, 4 * kSecond), FetchClaim::claimed);
  // A byebye outside any search's window is not remembered.
  table->unclaim("uuid:a");
  table->remove("uuid:b", 20 * kSecond);
  EXPECT_EQ(table->claim("uuid:b", "L", Announcement::search_answer, 20 * kSecond + 1), FetchClaim::claimed);
  pump_for(20);
  // Only one record was made in this test, so there is one found, and the removal at 0.5 s gives
  // the one lost.
  EXPECT_EQ(emitted, (std::vector<std::string>{"found h", "lost h"}));
}

TEST_F(Table, TheLastWordDuringAFetchWins) {
  ASSERT_EQ(table->claim("uuid:a", "L", Announcement::alive, 0), FetchClaim::claimed);
  // A byebye during a claimed fetch reports withdrawn. The alive after it wants the device again
  // and reports underway, because the fetch is still running.
  EXPECT_EQ(table->remove("uuid:a", 1), Removal::withdrawn);
  EXPECT_EQ(table->claim("uuid:a", "L", Announcement::alive, 2), FetchClaim::underway);
  EXPECT_TRUE(table->still_wanted("uuid:a"));
  table->record("uuid:a", "L", info.get());
  // Once recorded, a further alive from the same location reports known.
  EXPECT_EQ(table->claim("uuid:a", "L", Announcement::alive, 3), FetchClaim::known);
  // A byebye last: the queued fetch is dropped, and the next alive claims anew.
  ASSERT_EQ(table->claim("uuid:b", "L", Announcement::alive, 0), FetchClaim::claimed);
  table->remove("uuid:b", 1);
  // After the byebye the fetcher learns that its result is no longer wanted.
  EXPECT_FALSE(table->still_wanted("uuid:b"));
  EXPECT_EQ(table->claim("uuid:b", "L", Announcement::alive, 2), FetchClaim::claimed);
  table->remove("uuid:b", 3);
  // This record follows a byebye on its own claim and adds nothing: the list below holds only
  // uuid:a.
  table->record("uuid:b", "L", info.get());
  GList* listed = table->list();
  EXPECT_EQ(g_list_length(listed), 1u);
  g_list_free_full(listed, g_object_unref);
}

TEST_F(Table, DroppedNoticesAreNeverEmittedAndOutliveTheirTable) {
  table->claim("uuid:c", "L", Announcement::alive, 0);
  table->record("uuid:c", "L", info.get());
  std::weak_ptr<DeviceTable> weak = table;
  // Resetting drops the fixture's pointer, but the pending found notice still holds the table.
  table.reset();  // the notice still holds it
  EXPECT_FALSE(weak.expired());
  pump_for(20);
  EXPECT_EQ(emitted, std::vector<std::string>{"found h"});
  // Once emitted and released, the notice gave up the last owner of the table.
  EXPECT_TRUE(weak.expired());
  // Dropped, and none queued after: the owner is being disposed.
  table = DeviceTable::create(
      owner.get(), [](gpointer n) { return record_emission(n, "found"); },
      [](gpointer n) { return record_emission(n, "lost"); });
  table->claim("uuid:a", "L", Announcement::alive, 0);
  table->record("uuid:a", "L", info.get());
  // After drop_pending, neither the pending found nor the lost from the remove that follows is
  // emitted.
  table->drop_pending();
  table->remove("uuid:a", 1);
  pump_for(20);
  EXPECT_EQ(emitted, std::vector<std::string>{"found h"});
  // Only the fixture's reference is left: the removed entry and the dropped notices have released
  // theirs.
  EXPECT_EQ(G_OBJECT(info.get())->ref_count, 1u);
}

TEST_F(Table, AMovedDeviceIsFetchedAgainAndTheSilentAreLostAfterAChange) {
  GRef<LumenBackendInfo> elsewhere{lumen_backend_info_new_full("h2", nullptr, nullptr, nullptr, 6543)};
  for (const char* id : {"uuid:a", "uuid:b", "uuid:c"}) {
    table->claim(id, "L", Announcement::alive, 0);
    table->record(id, "L", info.get());
  }
  // Same information at a new location: it only moves.
  ASSERT_EQ(table->claim("uuid:a", "M", Announcement::alive, 1), FetchClaim::claimed);
  table->record("uuid:a", "M", info.get());
  // Recording the same info at M moves the entry without any notice, and M is then known.
  EXPECT_EQ(table->claim("uuid:a", "M", Announcement::alive, 2), FetchClaim::known);
  // New information: the old object is lost, the new one found.
  ASSERT_EQ(table->claim("uuid:b", "M", Announcement::alive, 3), FetchClaim::claimed);
  // Different info at the new location: the old object is lost and the new one found.
  table->record("uuid:b", "M", elsewhere.get());
  // A change: only those heard from again stay.
  table->mark_all_unconfirmed();
  EXPECT_TRUE(table->has_unconfirmed());
  EXPECT_EQ(table->claim("uuid:a", "M", Announcement::search_answer, 4), FetchClaim::known);
  table->lose_unconfirmed();
  EXPECT_FALSE(table->has_unconfirmed());
  pump_for(20);
  // Seven emissions: three found h, then lost h and found h2 from uuid:b, then the losses of
  // uuid:b and uuid:c, which are sorted.
  ASSERT_EQ(emitted.size(), 7u);
  std::sort(emitted.begin() + 5, emitted.end());  // the silent are lost in no set order
  EXPECT_EQ(emitted, (std::vector<std::string>{"found h", "found h", "found h", "lost h", "found h2", "lost h",
                                               "lost h2"}));
}

TEST_F(Table, HoldsABoundedNumberOfDevicesAndSaysSoOnce) {
  LogCapture logs;
  for (size_t i = 0; i < DeviceTable::kMaxDevices; ++i)
    ASSERT_EQ(table->claim(("uuid:" + std::to_string(i)).c_str(), "L", Announcement::alive, 0), FetchClaim::claimed);
  EXPECT_EQ(table->claim("uuid:more", "L", Announcement::alive, 0), FetchClaim::full);
  EXPECT_EQ(table->claim("uuid:more", "L", Announcement::alive, 0), FetchClaim::full);
  // Two refusals produce only one log line.
  EXPECT_EQ(logs.take().size(), 1u);
  table->unclaim("uuid:0");
  // An unclaim frees a slot, and the refused id is now claimed.
  EXPECT_EQ(table->claim("uuid:more", "L", Announcement::alive, 0), FetchClaim::claimed);
}

TEST(LanInterface, TheDefaultRoutesUsableInterfaceOrElseTheLowestIndex) {
  // An interface is usable only if it is up, has a carrier and supports multicast.
  const unsigned usable = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
  const std::vector<NetworkInterface> interfaces = {
      {"lo", 1, usable | IFF_LOOPBACK, "127.0.0.1"},
      {"deadend", 2, IFF_UP | IFF_MULTICAST, "198.51.100.1"},  // no carrier
      {"lan", 3, usable, "192.0.2.1"},
      {"v6only", 4, usable, ""},
      {"vpn", 5, usable | IFF_POINTOPOINT, "10.8.0.2"},
      {"wifi", 6, usable, "203.0.113.5"},
  };
  // The default route is on a point-to-point link, so the choice falls to the lowest-index usable
  // interface: lo is loopback and deadend has no carrier, which leaves lan at 3.
  EXPECT_EQ(choose_lan_interface(interfaces, "vpn"), (LanInterface{"lan", 3, "192.0.2.1"}));
  // When the default route's interface is usable, it wins over lan's lower index.
  EXPECT_EQ(choose_lan_interface(interfaces, "wifi"), (LanInterface{"wifi", 6, "203.0.113.5"}));
  // Only loopback, an interface without carrier, one without an IPv4 address and a point-to-point
  // link are left, so none qualifies.
  EXPECT_EQ(choose_lan_interface({interfaces[0], interfaces[1], interfaces[3], interfaces[4]}, ""), std::nullopt);
}

TEST(MarkupBounds, DepthCannotBeLoweredByHiddenEndTags) {
  std::string nested;
  // 4000 nested open tags exceed the depth bound.
  for (int i = 0; i < 4000; ++i) nested += "<a>";
  EXPECT_FALSE(markup_within_bounds(nested.c_str()));
  EXPECT_FALSE(markup_within_bounds(("<!DOCTYPE C [<!ENTITY e \"</a></a></a>\">]>" + nested).c_str()));
  // Any DOCTYPE is refused on its own, so end tags hidden in an entity cannot lower the depth.
  EXPECT_FALSE(markup_within_bounds("<!doctype C><C/>"));
  // End tags inside a processing instruction do not count, and the two real ones take only two off
  // the depth.
  EXPECT_FALSE(markup_within_bounds(("<?pi </a></a></a> ?></a></a>" + nested).c_str()));
  // End tags inside a comment or CDATA do not count either, so an ordinary shallow document
  // passes.
  EXPECT_TRUE(markup_within_bounds("<?xml version=\"1.0\"?><C><!-- </a> --><Host><![CDATA[</a>]]></Host></C>"));
}

TEST(Location, IsBuiltWithoutLookingUpTheName) {
  // The last segment of the description path is replaced by Tamsel/GetConnectionInfo, and the
  // query and fragment are dropped.
  const auto named = connection_info_location("http://backend.invalid:8080/dir/desc.xml?x=1#top");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->url, "http://backend.invalid:8080/dir/Tamsel/GetConnectionInfo");
  EXPECT_EQ(named->server, "backend.invalid:8080");
  EXPECT_TRUE(named->named_host);
  // The scheme is matched regardless of case. server gets the default port 80, while url keeps no
  // port.
  const auto bare = connection_info_location("HTTP://192.0.2.7");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->url, "http://192.0.2.7/Tamsel/GetConnectionInfo");
  EXPECT_EQ(bare->server, "192.0.2.7:80");
  EXPECT_FALSE(bare->named_host);
  // A bracketed IPv6 literal counts as an address, not as a name.
  const auto v6 = connection_info_location("http://[2001:db8::1]:1900/desc.xml");
  ASSERT_TRUE(v6);
  EXPECT_FALSE(v6->named_host);
  // Refused: empty, relative, https, no host, and a space in the host.
  for (const char* unusable : {"", "desc.xml", "https://192.0.2.7/desc.xml", "http://", "http://a b/desc.xml"})
    EXPECT_FALSE(connection_info_location(unusable)) << unusable;
}

}  // namespace
