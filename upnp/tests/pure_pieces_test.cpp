// The pieces of the discovery library that need neither the SDK nor a
// network: the device table's rules, the document bounds and the location.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection-info.h"
#include "device-table.h"
#include "glib_fixture.h"

using namespace upnp_test;

namespace {

constexpr gint64 kSecond = G_USEC_PER_SEC;

std::vector<std::string> emitted;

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
  std::shared_ptr<DeviceTable> table = DeviceTable::create(
      owner.get(), [](gpointer n) { return record_emission(n, "found"); },
      [](gpointer n) { return record_emission(n, "lost"); });
  GRef<LumenBackendInfo> info{lumen_backend_info_new_full("h", nullptr, nullptr, nullptr, 6543)};
};

TEST_F(Table, AnAnswerSentBeforeTheByebyeIsStaleWithinTheSearchWindow) {
  table->search_started(0);
  ASSERT_EQ(table->claim("uuid:a", true, kSecond / 10), FetchClaim::claimed);
  table->record("uuid:a", info.get());
  EXPECT_EQ(table->remove("uuid:a", kSecond / 2), Removal::removed);
  EXPECT_EQ(table->claim("uuid:a", true, kSecond), FetchClaim::stale);
  EXPECT_EQ(table->claim("uuid:a", true, DeviceTable::kSearchAnswerWindowUs - 1), FetchClaim::stale);
  // Past the window, or once a search is started after the byebye, answers
  // are believed; so is an alive at any time.
  EXPECT_EQ(table->claim("uuid:a", true, DeviceTable::kSearchAnswerWindowUs + 1), FetchClaim::claimed);
  table->unclaim("uuid:a");
  table->search_started(kSecond);
  EXPECT_EQ(table->claim("uuid:a", true, 2 * kSecond), FetchClaim::claimed);
  table->unclaim("uuid:a");
  EXPECT_EQ(table->remove("uuid:a", 3 * kSecond), Removal::unknown);
  EXPECT_EQ(table->claim("uuid:a", false, 4 * kSecond), FetchClaim::claimed);
  // A byebye outside any search's window is not remembered.
  table->unclaim("uuid:a");
  table->remove("uuid:b", 20 * kSecond);
  EXPECT_EQ(table->claim("uuid:b", true, 20 * kSecond + 1), FetchClaim::claimed);
  pump_for(20);
  EXPECT_EQ(emitted, (std::vector<std::string>{"found h", "lost h"}));
}

TEST_F(Table, TheLastWordDuringAFetchWins) {
  ASSERT_EQ(table->claim("uuid:a", false, 0), FetchClaim::claimed);
  EXPECT_EQ(table->remove("uuid:a", 1), Removal::withdrawn);
  EXPECT_EQ(table->claim("uuid:a", false, 2), FetchClaim::underway);
  EXPECT_TRUE(table->still_wanted("uuid:a"));
  table->record("uuid:a", info.get());
  EXPECT_EQ(table->claim("uuid:a", false, 3), FetchClaim::known);
  // A byebye last: the queued fetch is dropped, and the next alive claims anew.
  ASSERT_EQ(table->claim("uuid:b", false, 0), FetchClaim::claimed);
  table->remove("uuid:b", 1);
  EXPECT_FALSE(table->still_wanted("uuid:b"));
  EXPECT_EQ(table->claim("uuid:b", false, 2), FetchClaim::claimed);
  table->remove("uuid:b", 3);
  table->record("uuid:b", info.get());
  GList* listed = table->list();
  EXPECT_EQ(g_list_length(listed), 1u);
  g_list_free_full(listed, g_object_unref);
}

TEST_F(Table, DroppedNoticesAreNeverEmittedAndOutliveTheirTable) {
  table->claim("uuid:a", false, 0);
  table->record("uuid:a", info.get());
  table->remove("uuid:a", 1);
  table->drop_pending();
  std::weak_ptr<DeviceTable> weak = table;
  table->claim("uuid:c", false, 0);
  table->record("uuid:c", info.get());
  table.reset();  // a notice still holds it
  EXPECT_FALSE(weak.expired());
  pump_for(20);
  EXPECT_EQ(emitted, std::vector<std::string>{"found h"});
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(G_OBJECT(info.get())->ref_count, 1u);
}

TEST(MarkupBounds, DepthCannotBeLoweredByHiddenEndTags) {
  std::string nested;
  for (int i = 0; i < 4000; ++i) nested += "<a>";
  EXPECT_FALSE(markup_within_bounds(nested.c_str()));
  EXPECT_FALSE(markup_within_bounds(("<!DOCTYPE C [<!ENTITY e \"</a></a></a>\">]>" + nested).c_str()));
  EXPECT_FALSE(markup_within_bounds("<!doctype C><C/>"));
  EXPECT_FALSE(markup_within_bounds(("<?pi </a></a></a> ?></a></a>" + nested).c_str()));
  EXPECT_TRUE(markup_within_bounds("<?xml version=\"1.0\"?><C><!-- </a> --><Host><![CDATA[</a>]]></Host></C>"));
}

TEST(Location, IsBuiltWithoutLookingUpTheName) {
  const auto named = connection_info_location("http://backend.invalid:8080/dir/desc.xml?x=1#top");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->url, "http://backend.invalid:8080/dir/Tamsel/GetConnectionInfo");
  EXPECT_EQ(named->server, "backend.invalid:8080");
  EXPECT_TRUE(named->named_host);
  const auto bare = connection_info_location("HTTP://192.0.2.7");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->url, "http://192.0.2.7/Tamsel/GetConnectionInfo");
  EXPECT_EQ(bare->server, "192.0.2.7:80");
  EXPECT_FALSE(bare->named_host);
  const auto v6 = connection_info_location("http://[2001:db8::1]:1900/desc.xml");
  ASSERT_TRUE(v6);
  EXPECT_FALSE(v6->named_host);
  for (const char* unusable : {"", "desc.xml", "https://192.0.2.7/desc.xml", "http://", "http://a b/desc.xml"})
    EXPECT_FALSE(connection_info_location(unusable)) << unusable;
}

}  // namespace
