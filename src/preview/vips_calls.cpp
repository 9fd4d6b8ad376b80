/*
 * Loads libvips at run time and returns a table of its functions, each looked up by name. A
 * missing function throws, so a returned table has no null entry. The interface version is
 * compared before vips_init runs, and the error functions are taken before it too, because a
 * failed start is explained through them.
 */
#include "preview/vips_calls.h"

#include <string>

#include "core/messages.h"
#include "platform/shared_library.h"

namespace veldrin {
namespace {

// The library file of the interface the headers describe, as libvips names it.
const std::string kLibrary =
    "libvips.so." + std::to_string(VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE);

Failure cannotStart(const std::string& reason) {
  return Failure(ExitStatus::kRefused, "libvips cannot start: " + reason);
}

// Function is deduced from the pointer passed in, whose type comes from the header's declaration.
// Nothing ties the name to that type: a string that names another function compiles and then calls
// it with the wrong signature.
template <typename Function>
void take(const LoadedLibrary& library, const char* name, Function& function) {
  void* const symbol = library.symbol(name);
  if (symbol == nullptr) throw cannotStart(kLibrary + " has no " + name);
  function = reinterpret_cast<Function>(symbol);
}

}  // namespace

VipsCalls startVips() {
  std::string reason;
  const std::optional<LoadedLibrary> library = LoadedLibrary::load(kLibrary, reason);
  if (!library) throw cannotStart(reason);
  VipsCalls calls;
  take(*library, "vips_error_buffer", calls.vips_error_buffer);
  take(*library, "vips_error_clear", calls.vips_error_clear);
  take(*library, "vips_image_new", calls.vips_image_new);
  take(*library, "vips_image_new_from_memory", calls.vips_image_new_from_memory);
  take(*library, "vips_image_write_to_memory", calls.vips_image_write_to_memory);
  take(*library, "vips_image_get_width", calls.vips_image_get_width);
  take(*library, "vips_image_get_height", calls.vips_image_get_height);
  take(*library, "vips_image_pipelinev", calls.vips_image_pipelinev);
  take(*library, "vips_image_generate", calls.vips_image_generate);
  take(*library, "vips_start_one", calls.vips_start_one);
  take(*library, "vips_stop_one", calls.vips_stop_one);
  take(*library, "vips_region_prepare", calls.vips_region_prepare);
  take(*library, "vips_region_region", calls.vips_region_region);
  take(*library, "vips_resize", calls.vips_resize);
  take(*library, "vips_text", calls.vips_text);
  take(*library, "vips_pngsave_buffer", calls.vips_pngsave_buffer);
  // The GLib functions are asked of the libvips handle, so the lookup has to reach the libraries
  // under it.
  take(*library, "g_object_unref", calls.g_object_unref);
  take(*library, "g_free", calls.g_free);
  take(*library, "g_utf8_make_valid", calls.g_utf8_make_valid);
  take(*library, "g_markup_escape_text", calls.g_markup_escape_text);
  // What VIPS_INIT checks, for the library loaded here rather than linked.
  decltype(&::vips_version) version = nullptr;
  decltype(&::vips_init) init = nullptr;
  // These two serve only the start and stay out of the table.
  take(*library, "vips_version", version);
  take(*library, "vips_init", init);
  // Current less age is the number in the library's file name: 60 less 18 and 59 less 17 both give
  // 42, so a newer library with the same interface passes.
  if (version(3) - version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE) {
    throw cannotStart(kLibrary + " has another interface version");
  }
  if (init("veldrin-preview") != 0) {
    // The text is copied first, since clearing empties the buffer it comes from.
    std::string text = calls.vips_error_buffer();
    calls.vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // A buffer with nothing but newlines and blanks would leave the message without a reason.
    throw cannotStart(text.empty() ? "vips_init failed" : text);
  }
  return calls;
}

}  // namespace veldrin
