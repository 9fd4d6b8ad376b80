/*
 * Settles the user name and the x origin, working on the values alone and leaving all messages to
 * the caller.
 */
#include "convert/mag_texts.h"

#include "platform/cp932.h"

namespace veldrin {

std::optional<std::string> userNameFromEnvironment(const Environment& environment) {
  for (const char* name : {"USER", "USER "}) {
    if (const auto value = lookupEnvironment(environment, name)) {
      const auto word = readWord(*value);
      // An entry without a word still ends the search, so "USER " is not tried after it.
      return word ? std::string(*word) : std::string();
    }
  }
  return std::nullopt;
}

const std::string& defaultUserName() {
  static const std::string name = toShiftJis(">謎<");
  return name;
}

FittedUserName fitUserName(std::string_view name) {
  return FittedUserName{userNameFieldOf(name), shiftJisCut(name, kUserNameFieldSize)};
}

int originStep(ColourDepth depth) { return depth == ColourDepth::k16 ? 8 : 4; }

int settledOriginX(int x, ColourDepth depth) {
  const int step = originStep(depth);
  // Integer division drops the remainder toward zero: with a step of 8, 21 becomes 16 and -21
  // becomes -16.
  return x / step * step;
}

}  // namespace veldrin
