/*
 * Loads a shared library by name and calls a function found in it, then checks that a failed load
 * gives a reason naming the library.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace veldrin {
namespace {

TEST(SharedLibrary, LoadsALibraryAndFindsItsFunctions) {
  std::string reason;
  const std::optional<LoadedLibrary> c = LoadedLibrary::load("libc.so.6", reason);
  ASSERT_TRUE(c) << reason;
  // The type is taken from the declared strlen, so the call matches its real signature.
  auto* const length = reinterpret_cast<decltype(&std::strlen)>(c->symbol("strlen"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(c->symbol("veldrin_no_such_function"), nullptr);
}

TEST(SharedLibrary, SaysWhyALibraryCannotBeLoaded) {
  std::string reason;
  EXPECT_FALSE(LoadedLibrary::load("libveldrin-no-such-library.so.1", reason));
  EXPECT_NE(reason.find("libveldrin-no-such-library.so.1"), std::string::npos) << reason;
}

}  // namespace
}  // namespace veldrin
