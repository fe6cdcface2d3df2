// The way round a refusal: another chip, host or compositor that does all that the command asks. Each is found by
// trying the whole command there, so that a refusal never names a way that would refuse it again.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zyl/session.h"

namespace zyl::tool {

// Where to look for a way round a refusal, and how to name it.
struct WaysRound {
  std::string found = " does";  // follows the way that is named
  std::string none = "; no chip does all that the command asks, on either host";
  bool compositor = false;  // whether the other of the two compositors may do it
  bool hostFirst = false;   // whether what lacks is the host's rather than the chip's
  // An option that every way takes besides, such as "--codec h264", and how it changes the options of the verb that
  // threw the refusal.
  std::string change;
  std::function<void(SessionOptions&)> apply;
};

// What the chip or the host that the command names lacks for it.
class Lacking : public std::runtime_error {
 public:
  using Ways = WaysRound;

  explicit Lacking(const std::string& what, Ways ways = {}) : std::runtime_error(what), m_ways(std::move(ways)) {}
  const Ways& GetWays() const { return m_ways; }

 private:
  Ways m_ways;
};

// A chip, a host and a compositor that the command may be tried on.
struct Way {
  std::string chip;
  std::string host;
  std::optional<bool> computeCompositor;  // none where it stays as the command asks

  void ApplyTo(SessionOptions& options) const;
  // The options that take it, beside those of `asked`.
  std::string Describe(const SessionOptions& asked) const;
};

// In the order in which they are tried: first the fewest changes.
std::vector<Way> WaysToTry(const SessionOptions& asked, const WaysRound& ways);

// While one lives, the command only tries a way: it says nothing, and a refusal names no way of its own.
class Trial {
 public:
  Trial();
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;
  ~Trial();

  static bool IsRunning();

 private:
  std::array<int, 2> m_saved{-1, -1};  // the output and the error stream
};

// A file for the output of the trials, with the extension of the command's own, removed at the end.
class TrialOutput {
 public:
  explicit TrialOutput(const std::string& output);
  TrialOutput(const TrialOutput&) = delete;
  TrialOutput& operator=(const TrialOutput&) = delete;
  ~TrialOutput();

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs `run(options)`. Where a chip or a host lacks what it needs, the refusal names the first way on which `run`
// takes one input frame without a refusal, or says that none does.
template <typename Options>
void RunNamingAWay(const Options& options, const std::function<void(Options)>& run) {
  try {
    run(options);
  } catch (const Lacking& lacking) {
    if (Trial::IsRunning()) throw;
    const Lacking::Ways& ways = lacking.GetWays();
    const TrialOutput output(options.output);
    for (const Way& way : WaysToTry(options, ways)) {
      Options trial = options;
      if (ways.apply) ways.apply(trial);
      way.ApplyTo(trial);
      trial.output = output.Path();
      trial.frames = 1;
      bool taken = false;
      try {
        const Trial scope;
        run(trial);
        taken = true;
      } catch (...) {
      }
      if (!taken) continue;
      const std::string named = way.Describe(options);
      const std::string change =
          ways.change.empty() || named.empty() ? ways.change + named : ways.change + " on " + named;
      throw std::runtime_error(lacking.what() + ("; " + change) + ways.found);
    }
    throw std::runtime_error(lacking.what() + ways.none);
  }
}

}  // namespace zyl::tool
