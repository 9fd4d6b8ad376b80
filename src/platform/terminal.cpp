/*
 * Asks isatty() about the descriptor whose number is the enumerator's value.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace veldrin {

bool isTerminal(StandardStream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

}  // namespace veldrin
