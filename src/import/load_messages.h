#pragma once
// What the loading says about a picture: how its messages name the input and refuse it,
// libvips's warnings caught for the picture whose thread meets them and folded into one
// line, and the reason of a failure from libvips's one error buffer.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "core/messages.h"

namespace veldrin::import {

/// How the messages call the input: in a sentence ('photo.png', standard input), and at the
/// head of the folded warning line (photo.png:).
struct Naming {
  std::string sentence;
  std::string bare;
};

/// The naming of the input `name` ("-": standard input).
Naming namingOf(const std::string& name);

/// Failure(kRefused) with `text`: the input is no picture that can be read, is damaged, or
/// is too large.
Failure refused(std::string text);

/// The end of a refusal of a damaged picture that the option would take.
inline constexpr const char* kDamagedHint = " (--accept-damaged keeps what can be read)";

/// "rows 4 to 10 of 10 (60 %)": the rows from row `from` (0 the first) to the last.
std::string rowsMissing(int from, std::uint32_t height);

/// libvips's warnings of the picture a thread loads. libvips reports them through GLib's
/// log, which calls back with no word of the picture: the thread that computes the picture
/// is the only link, so every pixel is computed on that thread (see picture_pipeline.h).
class WarningLog {
 public:
  /// Keeps a warning; the same text again (a header read once more, a row after row) counts
  /// once.
  void add(const char* message);
  /// The first warning; empty when none came.
  std::string first() const;
  /// True when libvips said that a part of the picture could not be computed.
  bool tileFailed() const;
  /// "photo.png: warning: FIRST (and 6 more)"; empty when none came.
  std::string folded(const Naming& naming) const;

 private:
  static constexpr std::size_t kKept = 1024;  // a hostile file may warn without end
  mutable std::mutex lock_;
  std::string first_;
  std::set<std::string> seen_;
  std::size_t distinct_ = 0;
  bool tileFailed_ = false;
};

/// Sends the warnings met on the calling thread to `log` for the time of one load.
class WarningScope {
 public:
  explicit WarningScope(WarningLog& log);
  ~WarningScope();
  WarningScope(const WarningScope&) = delete;
  WarningScope& operator=(const WarningScope&) = delete;

 private:
  WarningLog* previous_;
};

/// Holds the process's gate of loads for one load. A loader that decodes on libvips's worker
/// threads (WebP) runs alone: its warnings, met on threads of no picture, then go to `log`.
/// Others run side by side; one waiting to run alone goes first.
class GatePass {
 public:
  GatePass(bool alone, WarningLog& log);
  ~GatePass();
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;

 private:
  bool alone_;
};

/// Routes the warnings and criticals of libvips and GLib to the log of their picture (or
/// of the load running alone); those of no picture go to GLib's default handler.
void catchVipsWarnings();

/// One load, counted so that the error buffer's text is told only when no other load ran
/// meanwhile: otherwise it may be another picture's.
class LoadTicket {
 public:
  LoadTicket();
  ~LoadTicket();
  LoadTicket(const LoadTicket&) = delete;
  LoadTicket& operator=(const LoadTicket&) = delete;
  /// True when no other load ran while this one did.
  bool alone() const;

 private:
  bool alone_;
  std::uint64_t number_;
};

/// The reason of the last failure: libvips's first line where it is this load's, else the
/// first warning of this picture, else `fallback`. The buffer is emptied either way.
std::string failureReason(const LoadTicket& ticket, const WarningLog& warnings,
                          const char* fallback = "libvips gave no reason");

/// Empties libvips's error buffer, where a failure that is none yet left its text.
void clearVipsErrors();

}  // namespace veldrin::import
