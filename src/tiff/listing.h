#pragma once
// The detail listing (-i): one line per directory entry and the 256 palette lines.

#include <cstdint>

#include "platform/console.h"
#include "tiff/image_info.h"
#include "tiff/tiff_format.h"

namespace veldrin::tiff {

/// Prints an entry's line: its 26-column tag label, its type name, its count and value.
void printEntryLine(Console& console, const Entry& entry);

/// Prints the 10-column name of an entry type ("Unknowen  " for a type it does not know).
void printEntryType(Console& console, std::uint16_t type);

/// Prints the count as a signed and the value as a hexadecimal 32-bit number, and ends the
/// line: " %4ld %8lX" of 32-bit numbers.
void printEntryValues(Console& console, std::uint32_t count, std::uint32_t value);

/// Prints the 256 lines "設定パレット n = ( R : r , G : g , B : b )".
void printPalette(Console& console, const Palette& palette);

}  // namespace veldrin::tiff
