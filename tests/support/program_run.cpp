/*
 * Runs a program in a child process under controlled conditions and gathers its status and output.
 * runExecutable opens every descriptor before the fork, so the child only has to connect them and
 * exec; the parent then drains the terminal if there is one, waits for the child, asks the report
 * pipe whether exec failed, and reads the capture files last. One deadline covers both draining
 * and waiting. ScratchDirectory supplies the temporary folders, for the captures here as well as
 * for the tests.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veldrin {
namespace {

// Longer than any run of the converter on a test image; a hang must not stall the suite.
constexpr auto kRunLimit = std::chrono::seconds(60);

// Reads errno, so it must be called before any other call can change it.
std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// argv and envp for execve, built before fork so the child only calls async-signal-safe
// functions.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  // The pointers lead into the strings' own buffers, so the strings must stay alive and unchanged
  // until execve.
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  // execve finds the end of the list by this null, so an empty environment is a list of just the
  // null.
  pointers.push_back(nullptr);
  return pointers;
}

// Waits for the child, killing it once the limit is past. Returns the exit status, or -1.
int waitFor(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // The pause doubles from 0.1 ms up to 20 ms: short runs are noticed at once, and long ones cost
  // little polling.
  auto pause = std::chrono::microseconds(100);
  int raw = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &raw, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      // The blocking waitpid above reaps the killed child, so no zombie is left behind.
      return -1;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Everything the master side of a pseudo-terminal receives until the child's side closes.
std::string drainTerminal(int master, std::chrono::steady_clock::time_point deadline) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    // Worked out anew on each pass, so interruptions and a steady trickle of output cannot stretch
    // the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{master, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the time ran out. What has arrived so far is still returned, and waitFor, given
    // the same deadline, then deals with the child.
    if (ready <= 0) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once every descriptor of the child's side is closed
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/veldrin-test-XXXXXX";
  // mkdtemp replaces the six X in place, so after success pattern holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw systemError("mkdtemp " + pattern);
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);  // links are removed, never followed
}

std::string ScratchDirectory::pathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScratchDirectory::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a failed write to light; the stream's destructor would swallow it.
  if (!out.flush()) throw std::runtime_error("cannot write " + pathOf(name));
}

std::string ScratchDirectory::read(std::string_view name) const {
  std::ifstream in(pathOf(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + pathOf(name));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDirectory::exists(std::string_view name) const {
  struct stat info {};
  // lstat looks at the link itself, where stat would follow it and miss a dangling one.
  return ::lstat(pathOf(name).c_str(), &info) == 0;
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorted lists can be compared directly before and after
  // a run.
  std::sort(names.begin(), names.end());
  return names;
}

ProgramOutcome runExecutable(const std::string& executable,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const std::string& workingDirectory, OutputChannel channel,
                             std::optional<std::uint64_t> fileSizeLimit) {
  // By convention the first argument is the program itself.
  std::vector<std::string> argumentStrings{executable};
  argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentStrings = environment;
  const std::vector<char*> argv = pointersTo(argumentStrings);
  const std::vector<char*> envp = pointersTo(environmentStrings);

  // The captures live apart from the working folder, so its listing shows only what the
  // program made.
  const ScratchDirectory captures;
  const std::string outputPath = captures.pathOf("stdout");
  const std::string errorsPath = captures.pathOf("stderr");
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int errors = -1;
  int output = -1;
  int master = -1;
  int terminal = -1;
  if (channel != OutputChannel::kFile) {
    termios raw{};
    ::cfmakeraw(&raw);  // no CR LF translation by the line discipline: the bytes as written
    // A failed openpty leaves terminal at -1, which the common check below catches as a missing
    // output or errors.
    if (::openpty(&master, &terminal, nullptr, &raw, nullptr) != 0) terminal = -1;
  }
  if (channel == OutputChannel::kTerminal) {
    output = terminal;
  } else {
    output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  if (channel == OutputChannel::kErrorTerminal) {
    errors = terminal;
  } else {
    errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  // Tells the parent why exec failed; closes by itself when exec succeeds.
  int report[2] = {-1, -1};
  // pipe2 comes last and runs only when the other descriptors are good, so on failure there are no
  // pipe ends to close.
  if (input < 0 || errors < 0 || output < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    // Built before the closes, which could overwrite errno.
    const std::runtime_error failure = systemError("cannot prepare a run of " + executable);
    for (int fd : {input, errors, output, master}) {
      if (fd >= 0) ::close(fd);
    }
    throw failure;
  }

  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  const pid_t pid = ::fork();
  if (pid < 0) throw systemError("fork");
  if (pid == 0) {
    ::close(report[0]);
    // The child must not hold the master side itself. setsid gives it a session of its own,
    // without a controlling terminal.
    if (master >= 0) {
      ::close(master);
      ::setsid();
    }
    if (fileSizeLimit) {
      // Set in the child alone, so the test process keeps its own limit. It also covers the stdout
      // and stderr capture files.
      const rlimit limit{static_cast<rlim_t>(*fileSizeLimit), static_cast<rlim_t>(*fileSizeLimit)};
      ::signal(SIGXFSZ, SIG_IGN);  // kept across exec: a write past the limit fails instead
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    // The folder changes before exec, so a relative executable path is looked up from
    // workingDirectory. The copies made by dup2 stay open across exec, while the close-on-exec
    // originals do not.
    if (::chdir(workingDirectory.c_str()) == 0 && ::dup2(input, STDIN_FILENO) >= 0 &&
        ::dup2(output, STDOUT_FILENO) >= 0 && ::dup2(errors, STDERR_FILENO) >= 0) {
      // The terminal side must close with the child.
      if (output > STDERR_FILENO) ::close(output);
      if (errors > STDERR_FILENO && errors != output) ::close(errors);
      ::execve(executable.c_str(), argv.data(), envp.data());
    }
    // Reached only when chdir, dup2 or execve failed; errno is saved before the write can change
    // it.
    const int failure = errno;
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(input);
  ::close(errors);
  // The parent has to give up its copy of the terminal side too, or drainTerminal would never see
  // the end and would sit until the deadline.
  if (output != errors) ::close(output);

  ProgramOutcome outcome;
  // Drained before waiting, because a child that fills the terminal's buffer blocks until somebody
  // reads and would never exit.
  if (master >= 0) {
    (channel == OutputChannel::kTerminal ? outcome.output : outcome.errors) =
        drainTerminal(master, deadline);
    ::close(master);
  }
  outcome.status = waitFor(pid, deadline);
  int failure = 0;
  // The child has ended by now, so this does not block: it yields a whole int after a failed exec
  // and 0 bytes after a successful one.
  const ssize_t told = ::read(report[0], &failure, sizeof failure);
  ::close(report[0]);
  if (told == static_cast<ssize_t>(sizeof failure)) {
    errno = failure;
    throw systemError("cannot run " + executable + " in " + workingDirectory);
  }
  // A channel that went to the terminal has no capture file, and reading one would throw.
  if (channel != OutputChannel::kTerminal) outcome.output = captures.read("stdout");
  if (channel != OutputChannel::kErrorTerminal) outcome.errors = captures.read("stderr");
  return outcome;
}

ProgramOutcome runVeldrin(const ScratchDirectory& directory,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, OutputChannel channel) {
  return runExecutable(VELDRIN_BINARY, arguments, environment, directory.path(), channel);
}

std::string iconvToCp932(std::string_view utf8) {
  const ScratchDirectory scratch;
  // The text travels through a file, since the run's standard input is /dev/null.
  scratch.write("text", utf8);
  const ProgramOutcome converted =
      runExecutable("/usr/bin/iconv", {"-f", "UTF-8", "-t", "CP932", "text"}, {}, scratch.path());
  if (converted.status != 0) {
    throw std::runtime_error("iconv failed (" + std::to_string(converted.status) +
                             "): " + converted.errors);
  }
  return converted.output;
}

std::string wrongArgumentErrors(std::string_view program, std::string_view text) {
  const std::string name(program);
  return name + ": " + std::string(text) + "\n" + name + ": try '" + name +
         " --help' for the options\n";
}

long deadProcessId() {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot start a process");
  // _exit skips the exit handlers and the buffered output inherited from the test process.
  if (child == 0) ::_exit(0);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return child;
}

}  // namespace veldrin
