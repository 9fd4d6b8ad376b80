#pragma once
// Reading an input within its bounds: at most the bytes a picture of the largest size the
// user allows can need, a regular file refused by its size before it is read, a stream
// once it is past the bound, or at once when its start is of no picture kind.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/messages.h"
#include "import/load_messages.h"
#include "platform/file_kind.h"

namespace veldrin::import {

/// The most bytes an input may hold for a picture of at most `maxPixels` pixels: four
/// channels of 16 bits, stored uncompressed, and its metadata.
std::uint64_t byteLimitFor(std::uint64_t maxPixels);

/// The refusal of an input that `holds` ("123 bytes", "more than 456 bytes") more than
/// byteLimitFor(maxPixels).
Failure tooManyBytes(const Naming& naming, const std::string& holds, std::uint64_t maxPixels);

/// The bytes of `name` ("-": standard input): a regular file mapped whole into `input`,
/// standard input that is no regular file read into `read`. They stay valid while both
/// live. A FIFO, device, socket or folder by name is refused at once, without waiting.
/// Throws Failure(kOpen) when the input cannot be opened or read, and Failure(kRefused) when
/// it holds more than byteLimitFor(maxPixels), or is a stream that is empty or begins as
/// no kind veldrin-import reads.
std::span<const unsigned char> readWithinBounds(const std::string& name, std::uint64_t maxPixels,
                                                ReadableInput& input,
                                                std::vector<unsigned char>& read);

}  // namespace veldrin::import
