// A run that a signal interrupts leaves nothing that it began, and ends by that signal.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace zyl::test {
namespace {

namespace fs = std::filesystem;

class InterruptionTest : public testing::Test {
 protected:
  InterruptionTest() {
    fs::create_directories(m_temporary);
    fs::create_directories(m_outputs);
  }
  ~InterruptionTest() override { fs::remove_all(m_folder); }

  // Starts zyl with the signals at their defaults, and its temporary files in a folder of the test's own.
  pid_t Start(std::vector<std::string> arguments) const {
    const std::string program = fs::path(platform::ProcessImagePath()).replace_filename("zyl").string();
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"TMPDIR=" + m_temporary};
    for (char** pEntry = environ; *pEntry; ++pEntry) {
      if (!std::string_view(*pEntry).starts_with("TMPDIR=")) environment.emplace_back(*pEntry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
  }

  static bool HoldsAnything(const std::string& folder) { return !fs::is_empty(folder); }

  // Waits as long as it takes a loaded machine to start the driver; a run that never begins fails the test.
  static bool AwaitFilesIn(const std::string& folder) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!HoldsAnything(folder)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::string m_folder = testing::TempDir() + "zyl_interruption_" +
                         testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(getpid());
  std::string m_temporary = m_folder + "/temporary";
  std::string m_outputs = m_folder + "/outputs";
};

// The input is a pipe that nobody writes, so each run waits for its first frame until it is interrupted: with its
// system folder made and, for process, the draft of its output begun.
TEST_F(InterruptionTest, ARunThatASignalInterruptsLeavesNothingAndEndsByTheSignal) {
  const std::string input = m_folder + "/in.y4m";
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    int signal;
    const std::string& begun;  // a folder that holds something once the run has begun
  };
  const std::string output = m_outputs + "/out";
  const Case kCases[] = {
      {{"process", input, "-o", output + ".y4m"}, SIGTERM, m_outputs},
      {{"process", input, "-o", output + ".y4m", "--chip", "110:20"}, SIGINT, m_outputs},
      {{"process", input, "-o", output + ".png"}, SIGHUP, m_outputs},
      {{"encode", input, "-o", output + ".264", "--codec", "h264"}, SIGTERM, m_temporary},
  };
  for (const Case& run : kCases) {
    const std::string name = run.arguments[0] + " -o " + run.arguments[3] + ", signal " + std::to_string(run.signal);
    const pid_t pid = Start(run.arguments);
    ASSERT_GT(pid, 0) << name;
    EXPECT_TRUE(AwaitFilesIn(run.begun)) << name;
    ASSERT_TRUE(AwaitFilesIn(m_temporary)) << name;
    kill(pid, run.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid) << name;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == run.signal) << name << ": status " << status;
    EXPECT_FALSE(HoldsAnything(m_outputs)) << name << ": " << fs::directory_iterator(m_outputs)->path();
    EXPECT_FALSE(HoldsAnything(m_temporary)) << name << ": " << fs::directory_iterator(m_temporary)->path();
    fs::remove_all(m_outputs);
    fs::remove_all(m_temporary);
    fs::create_directories(m_outputs);
    fs::create_directories(m_temporary);
  }
}

}  // namespace
}  // namespace zyl::test
