// The preview's building blocks run on real files for bench/preview.sh, until the program's
// command line takes them:
//   preview_driver png IN.mag OUT.png          the palette PNG of one MAG file
//   preview_driver sheet OUT.png IN.mag...     a contact sheet of MAG files
// Exits 0 when the output is complete, 1 otherwise, with the reason on standard error.

#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/messages.h"
#include "mag/mag_decoder.h"
#include "platform/files.h"
#include "preview/contact_sheet.h"
#include "preview/mag_picture.h"
#include "preview/png_writer.h"

namespace {

// Opening at the end makes tellg() the file's size, so the buffer is sized once and filled by a
// single read after the rewind. A file that cannot be opened throws; for png, main catches that
// and returns 1.
std::vector<unsigned char> readAll(const std::string& name) {
  std::ifstream file(name, std::ios::binary | std::ios::ate);
  if (!file) throw veldrin::Failure(veldrin::ExitStatus::kOpen, "cannot open '" + name + "'");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The flush comes before the state is tested because buffered bytes may only reach the disk then;
// an error in the destructor's own flush would go unnoticed.
bool writeAll(const std::string& name, std::span<const unsigned char> bytes) {
  std::ofstream file(name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

int png(const std::string& in, const std::string& out) {
  const std::vector<unsigned char> bytes = readAll(in);
  auto decoded = veldrin::decodeMag(bytes);
  // The variant holds either a string with the reason or the decoded picture, so std::get below
  // cannot throw once this branch has returned.
  if (const auto* damage = std::get_if<std::string>(&decoded)) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), damage->c_str());
    return 1;
  }
  veldrin::DecodedMag& mag = std::get<veldrin::DecodedMag>(decoded);
  veldrin::showAsOnScreen(mag);
  // The PNG is built in memory first, so a failed encode returns before OUT.png is opened and
  // truncated.
  veldrin::MemoryOutput file;
  if (const auto reason =
          veldrin::writeIndexPng(file, veldrin::indexedPictureOf(mag), "veldrin-preview")) {
    std::fprintf(stderr, "%s: %s\n", out.c_str(), reason->c_str());
    return 1;
  }
  return writeAll(out, file.bytes()) ? 0 : 1;
}

int sheet(const std::string& out, std::span<char*> names) {
  std::vector<veldrin::SheetItem> items;
  for (const char* name : names) {
    // The lambda defers reading until it is called. It copies only the pointer, which stays valid
    // because it points into argv.
    items.push_back({name, [name] { return readAll(name); }, {}});
  }
  const veldrin::ContactSheet made = veldrin::makeContactSheet(items, {}, "veldrin-preview");
  // Empty entries are skipped, and the exit status depends on writing the sheet alone.
  for (const std::string& failure : made.failures) {
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  }
  return writeAll(out, made.png) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (arguments.size() == 3 && arguments[0] == "png") return png(arguments[1], arguments[2]);
    if (arguments.size() >= 2 && arguments[0] == "sheet") {
      // Skips the program name, "sheet" and OUT.png. With argc 3 the span is empty, and size() >=
      // 2 keeps argv + 3 from passing argv + argc.
      return sheet(arguments[1], std::span<char*>(argv + 3, argv + argc));
    }
  } catch (const veldrin::Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.text().c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: preview_driver png IN.mag OUT.png | sheet OUT.png IN.mag...\n");
  return 2;
}
