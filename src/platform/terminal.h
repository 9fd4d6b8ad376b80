#pragma once
// Whether a standard stream is a terminal, for what is shown only to a person watching
// (the batch's progress line, veldrin's English explanation, an unbuffered console).

namespace veldrin {

/// The three standard descriptors of a process.
enum class StandardStream : int {
  kInput = 0,
  kOutput = 1,
  kError = 2,
};

/// True when the stream is open on a terminal.
bool isTerminal(StandardStream stream);

}  // namespace veldrin
