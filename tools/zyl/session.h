// The options that every verb has, and the running machine that they describe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/machine.h"
#include "tools/zyl/interruption.h"

namespace CLI {
class App;
}

namespace zyl::sim {
class MissingDecoder;
}

namespace zyl::tool {

struct SessionOptions {
  void AddTo(CLI::App& verb);

  std::string chip = "142:1";
  std::string host = "d3d11";
  std::vector<std::string> settings;
};

// A system folder of its own for as long as it lives, holding the data files that the driver's installation puts
// there.
class InstalledSystemFolder {
 public:
  InstalledSystemFolder();
  InstalledSystemFolder(const InstalledSystemFolder&) = delete;
  InstalledSystemFolder& operator=(const InstalledSystemFolder&) = delete;
  ~InstalledSystemFolder();

 private:
  std::filesystem::path m_folder;
  std::optional<Leftover> m_leftover;
};

// The loaded driver with a started device.
class Session {
 public:
  explicit Session(const SessionOptions& options);

  const sim::Chip& GetChip() { return m_machine.GetKernel().GetChip(); }
  sim::Host& GetHost() { return *m_pHost; }

  // Stops the device. Throws when the driver reported an assertion, or the simulator saw a fault or a leak.
  void Finish();

 private:
  InstalledSystemFolder m_systemFolder;
  sim::Machine m_machine;
  sim::DriverLibrary m_library;
  std::unique_ptr<sim::Host> m_pHost;
};

// Says that this chip cannot decode the stream, as a lack that another chip may not have.
[[noreturn]] void ThrowLackingDecoder(const sim::MissingDecoder& missing);

}  // namespace zyl::tool
