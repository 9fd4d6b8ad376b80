#include "platform/shared_library.h"

#include <dlfcn.h>

namespace veldrin {

std::optional<LoadedLibrary> LoadedLibrary::load(const std::string& name, std::string& reason) {
  // Its symbols are looked up through the handle only, so they meet none of the program's.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    reason = error != nullptr ? error : "the loader gives no reason";
    return std::nullopt;
  }
  return LoadedLibrary(handle);
}

void* LoadedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace veldrin
