/*
 * Lists the chips, hosts and compositors on which a refused command may be tried again, and keeps
 * those tries silent and off the command's own output. RunNamingAWay takes the list from
 * WaysToTry, applies each Way to a copy of the options and runs it within a Trial, writing to a
 * TrialOutput. The flag and the redirected descriptors belong to the whole process, so trials must
 * not nest or overlap.
 */
#include "tools/zyl/ways.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>

#include "tools/zyl/names.h"
#include "tools/zyl/stages.h"

namespace zyl::tool {
namespace {

constexpr char kComputeCompositor[] = "EnablePCOMShaders=1";

bool g_trialRunning = false;
constexpr std::array<int, 2> kSilenced = {STDOUT_FILENO, STDERR_FILENO};

std::string OtherHost(const std::string& host) { return host == "d3d9" ? "d3d11" : "d3d9"; }

bool AsksComputeCompositor(const SessionOptions& options) {
  return std::ranges::count(options.settings, kComputeCompositor) != 0;
}

}  // namespace

void Way::ApplyTo(SessionOptions& options) const {
  options.chip = chip;
  options.host = host;
  if (!computeCompositor) return;
  // Drops the setting at whatever value, so none stays beside the new one; false leaves it out
  // altogether.
  std::erase_if(options.settings, [](const std::string& setting) { return setting.starts_with("EnablePCOMShaders="); });
  if (*computeCompositor) options.settings.emplace_back(kComputeCompositor);
}

// From d3d9 to d3d11 with the compositor on, the same chip gives "--host d3d11 --set
// EnablePCOMShaders=1". Empty where nothing differs, and RunNamingAWay then names only the change.
std::string Way::Describe(const SessionOptions& asked) const {
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (chip != asked.chip) add("--chip " + chip);
  if (host != asked.host) add("--host " + host);
  if (computeCompositor)
    add(*computeCompositor ? std::string("--set ") + kComputeCompositor
                           : std::string("without --set ") + kComputeCompositor);
  return text;
}

std::vector<Way> WaysToTry(const SessionOptions& asked, const WaysRound& ways) {
  std::vector<std::string> hosts = {asked.host, OtherHost(asked.host)};
  if (ways.hostFirst) std::ranges::reverse(hosts);
  std::vector<std::optional<bool>> compositors = {std::nullopt};
  if (ways.compositor) compositors.emplace_back(!AsksComputeCompositor(asked));

  std::vector<Way> found;
  for (const std::string& host : hosts) {
    for (const std::optional<bool>& compositor : compositors) {
      // The chip of the command first, where something else changes.
      std::vector<std::string> chips = {asked.chip};
      for (const sim::Chip& chip : sim::Chips())
        if (IdOf(chip) != asked.chip) chips.push_back(IdOf(chip));
      for (const std::string& chip : chips) {
        const bool unchanged = chip == asked.chip && host == asked.host && !compositor;
        // This is the command just refused, worth another run only where `apply` alters its
        // options.
        if (unchanged && !ways.apply) continue;
        // Where the chip has only the one compositor, the setting changes nothing.
        const std::optional<sim::Chip> named = ChipOf(chip);
        if (compositor && named) {
          SessionOptions toggled = asked;
          Way{chip, host, compositor}.ApplyTo(toggled);
          if (UsesComputeCompositor(*named, toggled.settings) == UsesComputeCompositor(*named, asked.settings))
            continue;
        }
        found.push_back({chip, host, compositor});
      }
    }
  }
  return found;
}

Trial::Trial() {
  g_trialRunning = true;
  // Text still buffered would otherwise be written to /dev/null with the trial's.
  std::fflush(stdout);
  std::fflush(stderr);
  const int nothing = open("/dev/null", O_WRONLY);
  for (size_t i = 0; i < m_saved.size(); ++i) {
    // A failed dup leaves -1, which the destructor skips.
    m_saved[i] = dup(kSilenced[i]);
    if (nothing >= 0) dup2(nothing, kSilenced[i]);
  }
  if (nothing >= 0) close(nothing);
}

Trial::~Trial() {
  // Discards what the trial left buffered, before the real streams return.
  std::fflush(stdout);
  std::fflush(stderr);
  for (size_t i = 0; i < m_saved.size(); ++i) {
    if (m_saved[i] < 0) continue;
    dup2(m_saved[i], kSilenced[i]);
    close(m_saved[i]);
  }
  g_trialRunning = false;
}

bool Trial::IsRunning() { return g_trialRunning; }

// Makes only a name, such as "zyl-trial-123.mp4" for "out.mp4"; the file appears once a run writes
// it.
TrialOutput::TrialOutput(const std::string& output)
    : m_path((std::filesystem::temp_directory_path() / ("zyl-trial-" + std::to_string(std::random_device{}()) +
                                                        std::filesystem::path(output).extension().string()))
                 .string()) {}

TrialOutput::~TrialOutput() {
  // With an error code, remove reports failure without throwing from the destructor.
  std::error_code error;
  std::filesystem::remove(m_path, error);
}

}  // namespace zyl::tool
