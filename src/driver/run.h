#pragma once
// One run of the converter, from the command line to the exit status.

#include <string>
#include <vector>

#include "core/exit_status.h"
#include "driver/conversion.h"
#include "driver/conversion_settings.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "tiff/image_info.h"

namespace veldrin {

/// Runs the converter on the arguments (without the program name) and returns the exit
/// status. Every text goes to `console`; a failure prints its one message and ends the run,
/// and when `explanation` is given it receives the English line that explains the failure
/// (see explainFailure), which the program shows on a terminal's standard error.
ExitStatus runConverter(const std::vector<std::string>& arguments, const Environment& environment,
                        Console& console, std::string* explanation = nullptr);

/// The banner line every run prints first.
void printBanner(Console& console);
/// The five lines of the usage text.
void printUsage(Console& console);

/// Settles the user name from the environment when no -u option was seen: "USER", else
/// "USER " (with the blank), else the default name. Returns true for the default name.
bool settleUserName(const Environment& environment, ConversionSettings& settings);

/// The writer's fields from the settled settings: the read origin, the comment and the user
/// name cut to the 18-byte field, filled with blanks; prints the long-name line when the name
/// is longer.
MagFields makeMagFields(const ConversionSettings& settings, Console& console);

/// The user name and the comment as they go into the MAG file: the user name settled, a 0x1A
/// in it made a blank, and from a UTF-8 locale (LC_ALL, LC_CTYPE, LANG) both converted to
/// code page 932 where they are UTF-8 with a form there for every character. Prints the
/// file name, user name and comment lines (a UTF-8 console shows the texts as typed) and
/// the long-name line, and returns the writer's fields.
MagFields settleTexts(const std::string& magName, const Environment& environment,
                      ConversionSettings& settings, Console& console);

}  // namespace veldrin
