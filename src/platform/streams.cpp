/*
 * Writes runs one after another through the stream's own write(), stopping after the first short
 * one and counting its bytes.
 */
#include "platform/streams.h"

namespace veldrin {

std::size_t OutputStream::writeRuns(std::span<const std::span<const unsigned char>> runs) {
  std::size_t total = 0;
  for (const std::span<const unsigned char> run : runs) {
    const std::size_t done = write(run.data(), run.size());
    total += done;
    if (done != run.size()) break;
  }
  return total;
}

}  // namespace veldrin
