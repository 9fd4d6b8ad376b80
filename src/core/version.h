#pragma once
// The one version of the project, from CMake's project() command: the programs' --version
// texts, the Software tags of their files and the manual pages' footers carry it.

#ifndef VELDRIN_VERSION
#error "VELDRIN_VERSION comes from CMake's project(... VERSION ...)"
#endif

namespace veldrin {

/// The project's version, such as "1.0".
inline constexpr const char* kVersion = VELDRIN_VERSION;

}  // namespace veldrin
