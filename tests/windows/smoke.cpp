// Drives the loaded library down its main roads and prints what came out, in a form that is the same on every platform.

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/process.h"
#include "platform/sha256.h"
#include "sim/host/machine.h"
#include "windows/log_device_hook.h"
#include "zyl/decode_profiles.h"

namespace zyl::test {
namespace {

using namespace sim;

void Require(bool holds, const std::string& claim) {
  if (!holds) throw std::runtime_error("not true: " + claim);
}

std::string Digest(std::span<const uint8_t> bytes) {
  const platform::Sha256Digest digest = platform::Sha256(std::as_bytes(bytes)).value();
  std::string text;
  for (uint8_t byte : std::span(digest).first(8))
    text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
  return text;
}

// Loads the library, starts a device, runs `step` on it, and unloads again. Gives the faults and assertions.
template <typename Step>
std::vector<std::string> Run(Machine& machine, HostKind kind, Step step) {
  {
    const DriverLibrary library;
    HookLogDevice();
    step(*machine.StartHost(kind, library.Exports()));
  }
  return machine.TakeFaultsAndLeaks();
}

template <typename Step>
void RunCleanly(Machine& machine, HostKind kind, Step step) {
  for (const std::string& fault : Run(machine, kind, step)) throw std::runtime_error(fault);
}

void SettingsAreRead(HostKind kind) {
  for (bool allowed : {true, false}) {
    Machine machine;
    machine.Set("VForceKESTOH265", allowed ? "0x1" : "0");
    RunCleanly(machine, kind, [&](Host& host) {
      const std::vector<Guid> profiles = host.DecoderProfiles();
      Require(std::ranges::count(profiles, profile::kHevcMain) == allowed, "the setting decides on HEVC");
      std::printf("%u decoder profiles\n", static_cast<unsigned>(profiles.size()));
    });
  }
}

void AFailedCheckReachesTheLogDevice() {
  Machine machine;
  std::vector<std::string> faults = Run(machine, HostKind::D3d11, [](Host& host) {
    try {
      host.CreateDecoder({.profile = profile::kH264Vld, .width = 16384, .height = 16384, .config = DecoderConfig()});
    } catch (const DriverError& error) {
      std::printf("%s\n", error.what());
    }
  });
  Require(!faults.empty(), "the refusal is reported");

  const std::string process =
      "         ProcessId: " + std::to_string(platform::CurrentProcessId()) + "                 ";
  for (std::string& fault : faults) {
    const size_t at = fault.find(process + "Assertion failed");
    Require(at != std::string::npos, "this is an assertion: " + fault);
    std::printf("%s\n", fault.replace(at, process.size(), " ").c_str());
  }
}

void Blit(HostKind kind, ChipId chip) {
  const Picture source = Picture::Paint(Format::Nv12, 96, 64, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>(16 + (x * x + 3 * y) % 220), static_cast<float>(80 + x),
                 static_cast<float>(90 + y)};
  });
  Machine machine(chip);
  RunCleanly(machine, kind, [&](Host& host) {
    const Picture result = host.Blit(source, Format::Xrgb, dxx::Size{128, 72});
    Require(result.Get(0, 0) != result.Get(100, 50), "the blit drew a picture");
    std::printf("blit on %u:%u gives %s\n", chip.family, chip.revision, Digest(result.Bytes()).c_str());
  });
}

}  // namespace
}  // namespace zyl::test

int main() try {
  using namespace zyl::test;
  AFailedCheckReachesTheLogDevice();
  for (HostKind kind : {HostKind::D3d11}) {
    SettingsAreRead(kind);
    for (ChipId chip : {ChipId{110, 20}, ChipId{142, 1}, ChipId{143, 40}}) Blit(kind, chip);
  }
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "smoke test failed: %s\n", error.what());
  return 1;
}
