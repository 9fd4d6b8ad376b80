#include "platform/console.h"

#include <gtest/gtest.h>

namespace veldrin {
namespace {

TEST(Console, WritesLineFeedsAsCrLfAndKeepsBareCarriageReturns) {
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  console.print("a\nb\r%s\n", "x\ny");
  EXPECT_EQ(sink.text, "a\r\nb\rx\r\ny\r\n");
}

}  // namespace
}  // namespace veldrin
