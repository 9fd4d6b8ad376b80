#pragma once
// Loading a shared library while the program runs, for a part of a program that needs a
// large library only on some runs.

#include <optional>
#include <string>

namespace veldrin {

/// A shared library loaded into the process. It stays loaded until the process ends: a
/// library that has started threads of its own cannot be unloaded safely.
class LoadedLibrary {
 public:
  /// Loads `name`, a file name the system's loader searches for as it does for the
  /// program's own libraries, or a path. Returns nothing, with the loader's reason in
  /// `reason`, when it cannot.
  static std::optional<LoadedLibrary> load(const std::string& name, std::string& reason);

  /// The address of the function or object `name` in the library or the libraries it
  /// loaded; nullptr when there is none.
  void* symbol(const char* name) const;

 private:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace veldrin
