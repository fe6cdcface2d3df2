/*
 * Turns the few bytes that an input begins with into a simulated machine, and checks that machine
 * when it goes. The chip byte is reduced to a table row and the host byte to one of two kinds, so
 * no value is refused. The constructor puts limits, engine and settings on the kernel before a
 * device exists; GetHost starts the device on first use, and the destructor ends it before asking
 * for faults.
 */
#include "fuzz/support/rig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/control.h"
#include "sim/engines/decode_engine.h"
#include "zyl/d3d11/device.h"
#include "zyl/d3d9/device.h"

namespace zyl::fuzz {
namespace {

// Most of a run's time would otherwise go to touching fresh memory.
constexpr uint64_t kMaxAllocationSize = 64 << 20;
constexpr uint64_t kMaxPoisonedBytes = 16 << 10;

sim::ChipId ChipOf(const Setup& setup) {
  const sim::Chip& chip = sim::Chips()[setup.chip % sim::Chips().size()];
  return {chip.family, chip.revision};
}

const char* NameOf(Setting setting) { return std::ranges::find(kSettingTable, setting, &RegistryTableEntry::id)->name; }

}  // namespace

// Stores the chip as its row in the table, found by name, so ChipOf later yields that row's own
// family and revision rather than the ones asked for here.
Setup Setup::For(sim::ChipId chip, sim::HostKind host) {
  const auto chips = sim::Chips();
  const auto row = std::ranges::find(chips, sim::FindChip(chip.family, chip.revision).value().name, &sim::Chip::name);
  return {static_cast<uint8_t>(row - chips.begin()), static_cast<uint8_t>(host)};
}

std::vector<Bytes> SoundSeeds(size_t choiceCount) {
  // Eight chips on two hosts make 16 seeds.
  constexpr sim::ChipId kChips[] = {{110, 5}, {120, 20}, {125, 1}, {130, 80}, {135, 1}, {142, 1}, {143, 1}, {143, 40}};
  std::vector<Bytes> seeds;
  for (const sim::ChipId chip : kChips) {
    for (const sim::HostKind host : {sim::HostKind::D3d11, sim::HostKind::D3d9}) {
      seeds.push_back(Setup::For(chip, host).ToBytes());
      // The seed is already in the list, so this number runs from 1 to 16 and differs for each
      // seed.
      AppendSoundChoices(seeds.back(), choiceCount, static_cast<uint32_t>(seeds.size()));
    }
  }
  return seeds;
}

Rig::Rig(const Setup& setup, std::span<const Option> options)
    : m_hostKind(static_cast<sim::HostKind>(setup.host % 2)), m_machine(ChipOf(setup)) {
  platform::control::FreezeClock(true);
  sim::Kernel& kernel = GetKernel();
  kernel.AllowAssertions("");
  kernel.Memory().LimitAllocationSize(kMaxAllocationSize);
  kernel.Memory().LimitPoison(kMaxPoisonedBytes);
  // What libavcodec makes of a damaged stream says nothing about the driver.
  kernel.GetScheduler().Attach(sim::EngineClass::Decode, std::make_shared<sim::DecodeEngine>(/*makesPictures=*/false));
  // Bit i belongs to options[i]: a byte of 5 applies entries 0 and 2. Bits past the end of the
  // list do nothing.
  for (size_t i = 0; i < options.size(); ++i)
    if (setup.options >> i & 1) kernel.SetSetting(NameOf(options[i].setting), options[i].value);
}

Rig::~Rig() {
  // The device goes first, or what it still holds would count as leaked.
  m_pHost.reset();
  const std::vector<std::string> faults = m_machine.TakeFaultsAndLeaks();
  for (const std::string& fault : faults) std::fprintf(stderr, "Fault: %s\n", fault.c_str());
  if (!faults.empty()) std::abort();
  platform::control::Reset();
}

sim::Host& Rig::GetHost() {
  // If the start throws, the pointer stays empty and the next call tries again.
  if (!m_pHost) m_pHost = m_machine.StartHost(m_hostKind, {ZylDxxCreateDevice, zyldllInitUMDFuncs});
  return *m_pHost;
}

}  // namespace zyl::fuzz
