/*
 * Tests the backend object's contract. Texts are copied so the caller may free its own, NULL texts
 * stay NULL, and a new object holds exactly one reference. All five properties read back through
 * g_object_get, and host cannot be written.
 */
#include <gtest/gtest.h>

#include "lumen.h"

namespace {

TEST(BackendInfo, KeepsCopiesOfItsTexts) {
  gchar* host = g_strdup("media.example");
  gchar* name = g_strdup("Living room");
  LumenBackendInfo* info = lumen_backend_info_new_full(host, "alice", nullptr, name, 6543);
  // Freeing these before reading them back shows that the object holds copies of its own.
  g_free(host);  // the caller's copies are its own to free
  g_free(name);
  EXPECT_STREQ(lumen_backend_info_get_host(info), "media.example");
  EXPECT_STREQ(lumen_backend_info_get_username(info), "alice");
  EXPECT_EQ(lumen_backend_info_get_password(info), nullptr);
  EXPECT_STREQ(lumen_backend_info_get_name(info), "Living room");
  EXPECT_EQ(lumen_backend_info_get_port(info), 6543);
  // A reference count of one matches the transfer-full return, so the single unref below destroys
  // the object.
  EXPECT_EQ(G_OBJECT(info)->ref_count, 1u);
  g_object_unref(info);
}

TEST(BackendInfo, PropertiesAreReadableAndNotWritable) {
  LumenBackendInfo* info = lumen_backend_info_new_full("h", "u", "p", nullptr, 7);
  gchar *host = nullptr, *username = nullptr, *password = nullptr, *name = nullptr;
  gint port = 0;
  g_object_get(info, "host", &host, "username", &username, "password", &password, "name", &name,
               "port", &port, nullptr);
  EXPECT_STREQ(host, "h");
  EXPECT_STREQ(username, "u");
  EXPECT_STREQ(password, "p");
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(port, 7);
  g_free(host);
  g_free(username);
  g_free(password);
  GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(info), "host");
  ASSERT_NE(pspec, nullptr);
  // Only the host property's flags are checked here.
  EXPECT_FALSE(pspec->flags & G_PARAM_WRITABLE);
  g_object_unref(info);
}

TEST(BackendInfo, AllTextsMayBeNull) {
  // Every text is NULL and the port is 0, the lowest value in the port property's range.
  LumenBackendInfo* info = lumen_backend_info_new_full(nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(LUMEN_IS_BACKEND_INFO(info));
  EXPECT_EQ(lumen_backend_info_get_host(info), nullptr);
  EXPECT_EQ(lumen_backend_info_get_name(info), nullptr);
  g_object_unref(info);
}

}  // namespace
