/*
 * Turns the options shared by the verbs into a running simulated machine, and the end of a run
 * into success or an exception. A Session first puts a temporary system folder in place, then
 * applies the settings and only then starts the host. Finish comes last: it destroys the host, so
 * GetHost must not be used after it.
 */
#include "tools/zyl/session.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <random>

#include "platform/control.h"
#include "sim/host/system_files.h"
#include "sim/media/stream_feeder.h"
#include "tools/zyl/numbers.h"
#include "tools/zyl/ways.h"
#include "zyl/settings.h"

namespace zyl::tool {
namespace {

bool ParseNumber(std::string_view text, uint32_t& number) {
  // The end is compared because from_chars stops quietly at the first character that is no digit:
  // "142x" would otherwise pass as 142.
  const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && pEnd == text.data() + text.size();
}

sim::ChipId ParseChip(std::string_view text) {
  sim::ChipId chip;
  const size_t colon = text.find(':');
  if (colon == text.npos || !ParseNumber(text.substr(0, colon), chip.family) ||
      !ParseNumber(text.substr(colon + 1), chip.revision))
    throw std::invalid_argument("--chip takes FAMILY:REVISION, such as 142:1, not " + std::string(text));
  if (!sim::FindChip(chip.family, chip.revision))
    throw std::invalid_argument("there is no chip " + std::string(text) + "; 'zyl info --list' shows them all");
  return chip;
}

// A numeric setting holds 32 bits: a decimal number, negative ones as the driver reads them, or a hexadecimal one.
bool IsSettingNumber(std::string_view text) {
  // from_chars takes no "0x" itself, so the prefix is cut off first; more than 32 bits of digits
  // come back as an error.
  if (text.starts_with("0x")) {
    uint32_t number = 0;
    const std::string_view digits = text.substr(2);
    const auto [pEnd, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    return !digits.empty() && error == std::errc() && pEnd == digits.data() + digits.size();
  }
  const bool negative = text.starts_with('-');
  const std::optional<uint64_t> number = ParseWhole(negative ? text.substr(1) : text);
  // The sign is judged apart from the digits: -2147483648 passes with a magnitude of exactly
  // INT32_MAX + 1, and -2147483649 does not.
  return number && *number <= (negative ? uint64_t{INT32_MAX} + 1 : UINT32_MAX);
}

void CheckSetting(std::string_view name, std::string_view value) {
  // Only names in the driver's table are held to numbers; a value for another name goes through as
  // it is.
  const auto named = [name](const RegistryTableEntry& entry) { return entry.name == name; };
  if (std::ranges::any_of(kSettingTable, named) && !IsSettingNumber(value)) {
    throw std::invalid_argument("--set " + std::string(name) +
                                " takes a whole number from -2147483648 to 4294967295, or 0x0 to 0xFFFFFFFF, not " +
                                std::string(value));
  }
}

}  // namespace

void SessionOptions::AddTo(CLI::App& verb) {
  verb.add_option("--chip", chip, "The chip to simulate")->type_name("FAMILY:REVISION")->capture_default_str();
  verb.add_option("--host", host, "The host that drives the driver")
      ->check(CLI::IsMember({"d3d11", "d3d9"}))
      ->capture_default_str();
  // Each --set takes a single value, so that an argument after it is not swallowed as a further
  // setting.
  verb.add_option("--set", settings, "Writes a registry setting of the driver; may be repeated")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
}

InstalledSystemFolder::InstalledSystemFolder()
    : m_folder(std::filesystem::temp_directory_path() / ("zyl-system-" + std::to_string(std::random_device{}()))) {
  // The leftover is set before the folder is made, so the folder never exists without it.
  Uninterrupted([&] {
    m_leftover.emplace(m_folder);
    std::filesystem::create_directories(m_folder);
  });
  for (const bool firstVersion : {true, false}) {
    const std::vector<uint8_t> file = sim::StabilisationLogoFile(firstVersion);
    std::ofstream(m_folder / (firstVersion ? sim::kFirstLogoFileName : sim::kLogoFileName), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  // The facts are read, changed in one field and written back, which keeps the others. This
  // follows the writing of both logo files, so the folder is filled when the driver can first see
  // it.
  platform::control::SystemFacts facts = platform::control::GetSystemFacts();
  facts.systemFolder = m_folder.string();
  platform::control::SetSystemFacts(std::move(facts));
}

// The fact is withdrawn before the folder goes, so it never names a removed one. A failed removal
// lands in `error` instead of throwing out of the destructor.
InstalledSystemFolder::~InstalledSystemFolder() {
  platform::control::SystemFacts facts = platform::control::GetSystemFacts();
  facts.systemFolder.reset();
  platform::control::SetSystemFacts(std::move(facts));
  std::error_code error;
  std::filesystem::remove_all(m_folder, error);
}

// Member order matters: the system folder is declared first, so it stands before the machine is
// built and outlasts the host and the machine.
Session::Session(const SessionOptions& options) : m_machine(ParseChip(options.chip)) {
  for (const std::string& setting : options.settings) {
    // The first equals sign splits, so A=B=C sets A to "B=C".
    const size_t equals = setting.find('=');
    if (equals == setting.npos) throw std::invalid_argument("--set takes NAME=VALUE, not " + setting);
    CheckSetting(std::string_view(setting).substr(0, equals), std::string_view(setting).substr(equals + 1));
    m_machine.Set(setting.substr(0, equals), setting.substr(equals + 1));
  }
  const auto kind = options.host == "d3d9" ? sim::HostKind::D3d9 : sim::HostKind::D3d11;
  m_pHost = m_machine.StartHost(kind, m_library.Exports());
}

void Session::Finish() {
  // The host goes first, so that what it releases on the way out is not counted as a leak.
  m_pHost.reset();
  const std::vector<std::string> faults = m_machine.TakeFaultsAndLeaks();
  if (faults.empty()) return;
  // The message carries the first line of the first fault; three faults end in "(and 2 more)".
  const std::string more = faults.size() == 1 ? "" : " (and " + std::to_string(faults.size() - 1) + " more)";
  throw std::runtime_error(faults.front().substr(0, faults.front().find('\n')) + more);
}

void ThrowLackingDecoder(const sim::MissingDecoder& missing) { throw Lacking(missing.what()); }

}  // namespace zyl::tool
