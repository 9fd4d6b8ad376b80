#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace veldrin {
namespace {

// ---- temporary files removed by a signal that ends the process
//
// A signal handler can only reach what lives beside it, so the names of the temporary files
// not yet put in place are the one state the process keeps outside a run's records. Slots
// are claimed and given back with atomic operations; the handler only reads them.
constexpr std::size_t kPendingSlots = 8;
constexpr std::size_t kPendingNameSize = 4096;

enum SlotState : int { kFree, kWriting, kUsed };

struct PendingSlot {
  std::atomic<int> state{kFree};
  char name[kPendingNameSize];
};

PendingSlot* pendingSlots() {
  static PendingSlot slots[kPendingSlots];
  return slots;
}

}  // namespace

void registerUnfinishedFile(const std::string& name) {
  if (name.size() >= kPendingNameSize) return;
  PendingSlot* slots = pendingSlots();
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    // The slot is taken before its name is written and shown to the handler after, so the
    // handler never reads a half-written name.
    if (slots[i].state.compare_exchange_strong(expected, kWriting)) {
      std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
      slots[i].state.store(kUsed);
      return;
    }
  }
  // More unfinished outputs than slots: such a file is still removed on every other end.
}

void forgetUnfinishedFile(const std::string& name) {
  PendingSlot* slots = pendingSlots();
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    if (slots[i].state.load() == kUsed && name == slots[i].name) {
      slots[i].state.store(kFree);
      return;
    }
  }
}

namespace {

extern "C" void removePendingAndEnd(int signalNumber) {
  PendingSlot* slots = pendingSlots();
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    if (slots[i].state.load() == kUsed) ::unlink(slots[i].name);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free number, which is this one.
      const int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) ::close(opened);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  pendingSlots();  // made before any handler can run
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    // A signal the caller ignores (as nohup does with SIGHUP) stays ignored.
    if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = removePendingAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

bool processIsGone(long id) {
  return id > 0 && ::kill(static_cast<pid_t>(id), 0) == -1 && errno == ESRCH;
}

long processId() { return static_cast<long>(::getpid()); }

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signalNumber);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace veldrin
