#include <gtest/gtest.h>

#include <string>

#include "must_alloc.h"
#include "symbol_stem.h"

namespace {

std::string stem(const std::string& name) {
  return symbol_stem(name.c_str());
}

TEST(SymbolStem, FileNamesBecomeIdentifiers) {
  EXPECT_EQ(stem("logo.png"), "logo");
  EXPECT_EQ(stem("themes/dark/logo.png"), "themes_dark_logo");
  EXPECT_EQ(stem("./logo.png"), "__logo");
  EXPECT_EQ(stem("my-logo.big.png"), "my_logo_big");
  EXPECT_EQ(stem("logo.PNG"), "logo_PNG");
  EXPECT_EQ(stem("logo.png.bak"), "logo_png_bak");
  EXPECT_EQ(stem("logo"), "logo");
  EXPECT_EQ(stem(".png"), "");
  EXPECT_EQ(stem("1.png"), "1");
  EXPECT_FALSE(makes_valid_c_names("1"));
  EXPECT_TRUE(makes_valid_c_names("__1"));
  EXPECT_TRUE(makes_valid_c_names(""));
  EXPECT_EQ(stem("caf\xc3\xa9.png"), "caf__");
  EXPECT_EQ(stem("a.pn"), "a_pn");  // near the end, but not ".png"
  EXPECT_EQ(stem("a.pngx"), "a_pngx");
  EXPECT_EQ(stem(""), "");
}

TEST(MustAlloc, ZeroBytesAllocateNothingAndCopiesAreWhole) {
  EXPECT_EQ(must_malloc(0), nullptr);
  char* copy = must_strdup("splash");
  EXPECT_STREQ(copy, "splash");
  free(copy);
}

TEST(MustAllocDeathTest, ExhaustionEndsTheProgram) {
  // The message goes to standard output, which a death test cannot see;
  // the command-line tests check the exit status path through pixbake.
  EXPECT_EXIT(must_malloc(SIZE_MAX / 2), ::testing::ExitedWithCode(1), "");
}

}  // namespace
