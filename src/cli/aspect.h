#pragma once
// The --aspect W:H of both tools, read alike.

#include <string>

#include "core/picture.h"

namespace veldrin::cli {

/// The pixel shape of "W:H", each a whole number from 1 to 65535. Anything else throws
/// Failure(kParameter) in the words both tools use.
PixelAspect parseAspect(const std::string& value);

}  // namespace veldrin::cli
