/*
 * Checks where an output may go, then writes it to a file or to standard output. checkOutput looks
 * before anything is created; Output::open sets just one of file_ and standard_, and the other
 * methods choose by file_. A failed write or close ends in fail(), which throws, so an output is
 * complete only once finish() has returned.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/names.h"
#include "core/messages.h"

namespace veldrin::cli {
namespace {

std::string systemReason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

void refuseSameFile(const std::string& input, const std::string& output) {
  if (input == kStandardStream || output == kStandardStream) return;
  if (isSameFile(input, output)) {
    throw Failure(ExitStatus::kOpen,
                  quote(output) + " is the input file itself; name another output");
  }
}

void checkOutput(const std::string& input, const std::string& output, OutputKind kind, bool force) {
  if (output == kStandardStream) return;
  // Comes before the test of force, so even a forced run refuses to overwrite its own input.
  refuseSameFile(input, output);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(output, error);
  if (std::filesystem::is_directory(status)) {
    throw Failure(ExitStatus::kOpen, quote(output) + " is a folder; name a file for the output");
  }
  // A missing file passes, being neither a folder nor a regular file, and so does a device.
  if (std::filesystem::is_regular_file(status) && !force && !isOwnOutput(output, kind)) {
    throw Failure(ExitStatus::kOpen, quote(output) + " exists and is not " + kindName(kind) +
                                         "; name another output or use --force");
  }
}

Output Output::open(const std::string& name, OutputFile::StaleTemporaries stale) {
  Output output(name);
  if (name == kStandardStream) {
    output.standard_ = std::make_unique<StandardOutput>();
    return output;
  }
  // Keeps an older error out of the message; if errno is still 0 after a failed create,
  // systemReason speaks of EIO.
  errno = 0;
  output.file_ = OutputFile::create(name, stale);
  if (!output.file_) {
    throw Failure(ExitStatus::kOpen, "cannot create " + quote(name) + ": " + systemReason(errno));
  }
  return output;
}

OutputStream& Output::stream() {
  if (file_) return *file_;
  return *standard_;
}

int Output::error() const { return file_ ? file_->error() : standard_->error(); }

void Output::fail(const std::string& reason) {
  // Read before discard(), so that discarding cannot change the reason reported. A system error
  // takes precedence over the caller's text.
  const int error = this->error();
  if (file_) file_->discard();
  throw Failure(ExitStatus::kWriteFailed,
                "cannot write " + outputName(name_) + ": " +
                    (error != 0 || reason.empty() ? systemReason(error) : reason));
}

void Output::write(std::span<const unsigned char> bytes) {
  if (stream().write(bytes.data(), bytes.size()) != bytes.size()) fail();
}

void Output::finish() {
  if (!stream().close()) fail();
}

}  // namespace veldrin::cli
