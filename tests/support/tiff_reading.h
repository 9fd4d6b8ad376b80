#pragma once
// Runs the TIFF reader on bytes in memory and keeps what it left: the console bytes (with
// the failure's message, as the run would print it), the image facts and the palette.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/console_bytes.h"
#include "tiff/image_data.h"
#include "tiff/tiff_head.h"

namespace veldrin::test {

/// What one call of readTiffHead left behind.
struct HeadResult {
  std::optional<Message> failure;  ///< the refusal, or nothing when the file was taken
  std::string output;              ///< console bytes, the refusal's message included
  ImageInfo info;
  Palette palette{};
};

/// Reads the head of a file from any stream, as the driver would with `-i` when `listing`.
inline HeadResult readHead(InputStream& stream, bool listing = false) {
  HeadResult result;
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  try {
    readTiffHead(stream, listing, console, result.info, result.palette);
  } catch (const Failure& failure) {
    result.failure = failure.message();
    failure.print(console);
  }
  result.output = sink.text;
  return result;
}

/// Reads the head of a file held in memory.
inline HeadResult readHead(std::span<const unsigned char> file, bool listing = false) {
  MemoryInput stream(file);
  return readHead(stream, listing);
}

/// The image data as the encoder gets them: from `info.stripOffset` on, through ImageData,
/// two bytes per read; fewer than `count` bytes where the data end.
inline std::vector<unsigned char> readImageData(std::span<const unsigned char> file,
                                                const ImageInfo& info, std::size_t count) {
  MemoryInput stream(file);
  stream.seek(static_cast<std::uint64_t>(info.stripOffset));
  ImageData data(stream, info);
  std::vector<unsigned char> bytes(count);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = data.read(bytes.data() + done, std::min<std::size_t>(2, count - done));
    done += got;
    if (got == 0) break;
  }
  bytes.resize(done);
  return bytes;
}

/// The console bytes of a failure's message (without its argument).
inline std::string messageBytes(Message message) { return consoleBytes(messageText(message).text); }

}  // namespace veldrin::test
