#pragma once
// The process as the programs need it: set up for a run that writes files, and the
// temporary files that a signal ending the process removes first.

#include <csignal>
#include <string>

namespace veldrin {

/// Gets the process ready for a run that writes files: a closed standard descriptor (0, 1,
/// 2) is opened on /dev/null, so that no file of the run takes its number; SIGPIPE and
/// SIGXFSZ are ignored, so that a console gone away or a file-size limit is an ordinary
/// write failure; SIGINT, SIGTERM and SIGHUP (unless ignored) first remove the temporary
/// files of unfinished outputs, then end the process as they would.
void prepareProcess();

/// True when no process of this id exists any more (one that exists but is another user's
/// counts as living).
bool processIsGone(long id);

/// This process's id.
long processId();

/// Registers an unfinished output's temporary file for removal by a signal that ends the
/// process. Safe to call from any thread; a name beyond the registry's room goes unregistered
/// (the file is still removed on every other end).
void registerUnfinishedFile(const std::string& name);

/// Takes a name registered with registerUnfinishedFile off the registry.
void forgetUnfinishedFile(const std::string& name);

/// Holds back the signals that remove unfinished files while it lives, so that none can end
/// the run between a file's creation and its registration.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace veldrin
