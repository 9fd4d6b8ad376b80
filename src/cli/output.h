#pragma once
// Where veldrin-import and veldrin-preview put what they make: the rules that keep every
// other file safe, checked before any work, and the output itself, written whole or not at
// all ("-": standard output).

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/own_output.h"
#include "platform/files.h"
#include "platform/standard_streams.h"

namespace veldrin::cli {

/// Refuses to write `output` over `input`: the same name, or one file under two names.
/// Throws Failure(kOpen) "'x' is the input file itself; name another output". Standard
/// input and output never clash.
void refuseSameFile(const std::string& input, const std::string& output);

/// Refuses, before any work, an output that would destroy what is not the program's: the
/// input itself (even with `force`), a folder, or an existing regular file that is not
/// the program's own output of `kind` (unless `force`). A device, a FIFO and standard
/// output pass. Throws Failure(kOpen) with a message that names the file and both ways out.
void checkOutput(const std::string& input, const std::string& output, OutputKind kind, bool force);

/// One output, opened before the work so that a name that cannot be created is refused at
/// once; the file takes its name only at finish(). Move-only; unfinished, it is discarded.
class Output {
 public:
  /// Opens `name` ("-": standard output). Throws Failure(kOpen) "cannot create 'x': ...".
  /// `stale`: whether the temporary files of killed runs are still to be removed for it.
  static Output open(const std::string& name,
                     OutputFile::StaleTemporaries stale = OutputFile::StaleTemporaries::kRemove);

  /// The stream the bytes go to.
  OutputStream& stream();
  /// Writes every byte, or throws Failure(kWriteFailed) "cannot write 'x': ...".
  void write(std::span<const unsigned char> bytes);
  /// Passes everything on and puts the file in place; throws Failure(kWriteFailed) when
  /// anything could not be written, and then an older file of the name stays as it was.
  void finish();
  /// Throws the write failure of the stream, with `reason` when the stream has no error
  /// number of its own (a refusal of a writer library).
  [[noreturn]] void fail(const std::string& reason = std::string());
  /// The name as given.
  const std::string& name() const { return name_; }

 private:
  explicit Output(std::string name) : name_(std::move(name)) {}
  int error() const;
  std::string name_;
  std::optional<OutputFile> file_;
  std::unique_ptr<StandardOutput> standard_;
};

}  // namespace veldrin::cli
