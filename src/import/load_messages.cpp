/*
 * Finds the picture a libvips message belongs to, though neither the log callback nor the error
 * buffer names one. Warnings go first to the log that a WarningScope set for the thread, then to
 * that of the load holding the gate alone, and otherwise to GLib's default handler. For errors, a
 * LoadTicket tells whether another load started meanwhile, and failureReason uses the buffer's
 * text only if none did. catchVipsWarnings has to run before warnings reach any log.
 */
#include "import/load_messages.h"

#include <vips/vips.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <utility>

#include "cli/names.h"

namespace veldrin::import {
namespace {

thread_local WarningLog* threadWarnings = nullptr;

// A lock with a shared and an exclusive side. It is not reentrant: a thread that holds a shared
// pass and asks to run alone waits for itself.
class LoadGate {
 public:
  void enterShared() {
    std::unique_lock<std::mutex> hold(lock_);
    // Counting the waiting ones too keeps a steady run of shared loads from holding off a load
    // that must run alone.
    changed_.wait(hold, [&] { return !alone_ && waitingAlone_ == 0; });
    ++shared_;
  }
  void leaveShared() {
    const std::lock_guard<std::mutex> hold(lock_);
    --shared_;
    changed_.notify_all();
  }
  void enterAlone(WarningLog& log) {
    std::unique_lock<std::mutex> hold(lock_);
    ++waitingAlone_;
    changed_.wait(hold, [&] { return !alone_ && shared_ == 0; });
    --waitingAlone_;
    alone_ = true;
    aloneWarnings_.store(&log);
  }
  void leaveAlone() {
    const std::lock_guard<std::mutex> hold(lock_);
    // Cleared while the gate is still held, so the next load alone cannot have its own log wiped.
    aloneWarnings_.store(nullptr);
    alone_ = false;
    changed_.notify_all();
  }
  /// The log of the load running alone, if one is.
  WarningLog* aloneWarnings() const { return aloneWarnings_.load(); }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int shared_ = 0;
  int waitingAlone_ = 0;
  bool alone_ = false;
  // Atomic because the warning handler reads it without taking lock_.
  std::atomic<WarningLog*> aloneWarnings_{nullptr};
};

LoadGate& loadGate() {
  static LoadGate gate;
  return gate;
}

void onVipsWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (threadWarnings != nullptr) {
    threadWarnings->add(message);
  } else if (WarningLog* alone = loadGate().aloneWarnings()) {
    alone->add(message);
  } else {
    g_log_default_handler(domain, level, message, nullptr);  // not a picture's: as libvips says
  }
}

// libvips keeps one error buffer for the process.
std::atomic<int> loadsRunning{0};
std::atomic<std::uint64_t> loadsStarted{0};
std::mutex errorBufferLock;

}  // namespace

Naming namingOf(const std::string& name) {
  std::string sentence = cli::inputName(name);
  std::string bare = name == cli::kStandardStream ? sentence : name;
  return {std::move(sentence), std::move(bare)};
}

Failure refused(std::string text) { return Failure{ExitStatus::kRefused, std::move(text)}; }

// `from` counts from 0 and the text from 1: from 3 of height 10 gives rows 4 to 10, 7 missing, 70
// %. Needs a height above 0 and `from` no greater than it, as the subtraction is unsigned.
std::string rowsMissing(int from, std::uint32_t height) {
  const auto missing = static_cast<double>(height - static_cast<std::uint32_t>(from));
  const long percent = std::lround(100.0 * missing / height);
  return "rows " + std::to_string(from + 1) + " to " + std::to_string(height) + " of " +
         std::to_string(height) + " (" + std::to_string(percent) + " %)";
}

void WarningLog::add(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::lock_guard<std::mutex> hold(lock_);
  if (text.empty() || seen_.contains(text)) return;
  // libvips says so of a part of the picture that could not be computed, even where the
  // whole goes on without a failure.
  if (text.starts_with("error in tile ")) tileFailed_ = true;
  if (first_.empty()) first_ = text;
  ++distinct_;
  // Past kKept texts nothing more is remembered, so a later new text counts each time it comes.
  // The move must follow the copy into first_.
  if (seen_.size() < kKept) seen_.insert(std::move(text));
}

std::string WarningLog::first() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return first_;
}

bool WarningLog::tileFailed() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return tileFailed_;
}

std::string WarningLog::folded(const Naming& naming) const {
  const std::lock_guard<std::mutex> hold(lock_);
  if (distinct_ == 0) return "";
  std::string line = naming.bare + ": warning: " + first_;
  if (distinct_ > 1) line += " (and " + std::to_string(distinct_ - 1) + " more)";
  return line;
}

// Scopes on one thread nest: each restores the log before it, so they must end in reverse order,
// on the thread that made them.
WarningScope::WarningScope(WarningLog& log) : previous_(threadWarnings) { threadWarnings = &log; }

WarningScope::~WarningScope() { threadWarnings = previous_; }

GatePass::GatePass(bool alone, WarningLog& log) : alone_(alone) {
  if (alone_) {
    loadGate().enterAlone(log);
  } else {
    loadGate().enterShared();
  }
}

GatePass::~GatePass() {
  if (alone_) {
    loadGate().leaveAlone();
  } else {
    loadGate().leaveShared();
  }
}

void catchVipsWarnings() {
  // GLib's own domains too: libvips's code sets bad values from a hostile header there.
  for (const char* domain : {"VIPS", "GLib-GObject", "GLib"}) {
    g_log_set_handler(domain,
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                      onVipsWarning, nullptr);
  }
}

LoadTicket::LoadTicket()
    : alone_(loadsRunning.fetch_add(1) == 0), number_(loadsStarted.fetch_add(1) + 1) {}

LoadTicket::~LoadTicket() { loadsRunning.fetch_sub(1); }

// loadsStarted never falls, so once a later load has started, the answer stays false even after
// that load ends.
bool LoadTicket::alone() const { return alone_ && loadsStarted.load() == number_; }

std::string failureReason(const LoadTicket& ticket, const WarningLog& warnings,
                          const char* fallback) {
  std::string text;
  {
    // Copy and clearing share one hold of the lock, so no other call here or in clearVipsErrors
    // comes between them.
    const std::lock_guard<std::mutex> hold(errorBufferLock);
    text = vips_error_buffer();
    vips_error_clear();
  }
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  if (ticket.alone() && !text.empty()) return text;
  if (!warnings.first().empty()) return warnings.first();
  return fallback;
}

void clearVipsErrors() {
  const std::lock_guard<std::mutex> hold(errorBufferLock);
  vips_error_clear();
}

}  // namespace veldrin::import
