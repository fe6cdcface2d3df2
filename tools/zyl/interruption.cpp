/*
 * Keeps one list of paths for the whole process, which Leftover objects join and leave under a
 * lock. On a signal, a waiting thread takes that lock for good, removes the listed paths and ends
 * the process. Uninterrupted holds the same lock around a step, so the removal falls wholly before
 * or after it. WatchForInterruption must run first, since it opens the pipe that the handler
 * writes to.
 */
#include "tools/zyl/interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace zyl::tool {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Watch {
  // Recursive, because a step inside Uninterrupted already holds it when the Leftover that it
  // makes locks it again.
  std::recursive_mutex lock;  // held by the removal to the end, so that nothing is made or renamed after it
  std::vector<std::filesystem::path> leftovers;
  int pipe[2] = {-1, -1};
};

// Never destroyed: a signal may come while the command exits.
Watch& TheWatch() {
  static Watch* const pWatch = new Watch;
  return *pWatch;
}

extern "C" void OnSignal(int signal) {
  // The handler may break in between a failed call and the reading of its errno, so the value is
  // put back after the write.
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = write(TheWatch().pipe[1], &number, 1);
  errno = saved;
}

void RemoveLeftoversOnSignal() {
  Watch& watch = TheWatch();
  unsigned char number = 0;
  ssize_t read = 0;
  do {
    read = ::read(watch.pipe[0], &number, 1);
  } while (read < 0 && errno == EINTR);
  if (read != 1) return;

  watch.lock.lock();
  for (const std::filesystem::path& path : watch.leftovers) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  const int signal = number;
  // The default action must be back and the signal unblocked in this thread before the raise, or
  // OnSignal would run again or the signal would stay pending. Should the process outlive the
  // raise, _exit gives the shell's usual status, 130 for SIGINT (2).
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  _exit(128 + signal);
}

}  // namespace

void WatchForInterruption() {
  Watch& watch = TheWatch();
  if (pipe2(watch.pipe, O_CLOEXEC) != 0) return;
  // The reader starts before any handler is installed; where the pipe cannot be made, signals keep
  // the action that they had.
  std::thread(RemoveLeftoversOnSignal).detach();
  for (const int signal : kSignals) {
    struct sigaction action = {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;  // the work goes on, unaware, until the removal ends it
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

Leftover::Leftover(const std::filesystem::path& path) : m_path(std::filesystem::absolute(path)) {
  Watch& watch = TheWatch();
  const std::scoped_lock held(watch.lock);
  watch.leftovers.push_back(m_path);
}

Leftover::~Leftover() {
  Watch& watch = TheWatch();
  const std::scoped_lock held(watch.lock);
  if (const auto found = std::ranges::find(watch.leftovers, m_path); found != watch.leftovers.end())
    watch.leftovers.erase(found);
}

void Uninterrupted(const std::function<void()>& step) {
  const std::scoped_lock held(TheWatch().lock);
  step();
}

}  // namespace zyl::tool
