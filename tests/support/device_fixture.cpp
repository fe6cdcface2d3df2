/*
 * Runs a driver on a simulated machine for the length of a test and then judges what went wrong in
 * it. Each accessor builds what it needs on first use: device() asks for the host, which asks for
 * the machine and the driver's entry points. Stop() takes these down in the opposite order,
 * collects the machine's faults and leaks, and has Judge() compare them with the expected and
 * allowed texts. The rest supplies chip lists and names for parameterized tests, and reads job
 * tags out of the kernel driver's log.
 */
#include "support/device_fixture.h"

#include <algorithm>
#include <ostream>

#include "core/cmd/cmd_buf.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d9/device_vista.h"
#include "platform/control.h"
#include "runtime/telemetry.h"
#include "sim/host/d3d11/d3d11_host.h"
#include "sim/host/d3d9/d3d9_host.h"
#include "sim/kernel/escapes.h"

namespace zyl::test {
namespace {

const sim::DriverExports kLinkedDriver{.createDevice = ZylDxxCreateDevice, .initUmdFuncs = zyldllInitUMDFuncs};

bool Mentions(const std::string& fault, const std::string& text) { return fault.find(text) != std::string::npos; }

}  // namespace

// Finds the setting's registry name by its id, so that it ends up as the same pair of name and
// text as a setting given by name.
SettingValue::SettingValue(Setting setting, uint32_t value)
    : SettingValue(std::ranges::find(kSettingTable, setting, &RegistryTableEntry::id)->name, value) {}

TestDevice::~TestDevice() {
  // Does nothing if the test has already stopped the device and not started it again.
  Stop();
  platform::control::Reset();
}

sim::Machine& TestDevice::machine() {
  if (m_pMachine) return *m_pMachine;
  // Assigned before kernel() is called below: that call comes back into machine() and must find
  // the machine there, or it would recurse without end. From here on, changes to `options.chip`
  // and `options.settings` wait for the next machine.
  m_pMachine = std::make_unique<sim::Machine>(options.chip);
  for (const SettingValue& setting : options.settings) m_pMachine->Set(setting.name, setting.text);

  // Held open from before the start until after the end, so that no assertion goes unseen.
  const auto& location = kernel().KernelInfo().location;
  // Stop() closes the log under the same condition, so `loadLibrary` must not change while a
  // machine exists.
  if (!options.loadLibrary) TelemetryLog::Open({location.bus, location.device, location.function});
  return *m_pMachine;
}

const sim::DriverExports& TestDevice::driver() {
  if (!options.loadLibrary) return kLinkedDriver;
  // Held until Stop(), since the running host calls into the library's code.
  if (!m_pLibrary) m_pLibrary = std::make_unique<sim::DriverLibrary>();
  return m_pLibrary->Exports();
}

sim::Host& TestDevice::host() {
  if (!m_pHost) m_pHost = machine().StartHost(options.host, driver());
  return *m_pHost;
}

Device& TestDevice::device() {
  // Checked first, so that no host is started in vain.
  if (options.loadLibrary) throw std::logic_error("a loaded library keeps its objects to itself");
  if (options.host == sim::HostKind::D3d9) return *ddi9().Handle();
  return *ddi().Handle();
}

// Throws std::bad_cast if `options.host` chose the other kind of host.
sim::D3d11Device& TestDevice::ddi() { return dynamic_cast<sim::D3d11Host&>(host()).Ddi(); }

sim::D3d9Device& TestDevice::ddi9() { return dynamic_cast<sim::D3d9Host&>(host()).Ddi(); }

std::set<uint32_t> JobTagsOf(TestDevice& test, const std::function<Status()>& work) {
  CmdBuf& cmdBuf = test.device().GetGraphicsCmdBuf();
  // Sends off what was recorded earlier, so that its tags do not end up in the log.
  cmdBuf.Flush();
  test.kernel().GetEscapes().StartLog();
  EXPECT_EQ(work(), Status::Ok);
  // Whatever `work` left in the command buffer has to be submitted before the log is taken, or its
  // tags would be missing.
  cmdBuf.Flush();
  std::set<uint32_t> bits;
  for (const sim::LoggedEscape& event : test.kernel().GetEscapes().TakeLog(EscapeCode::TraceEvent)) {
    constexpr size_t kJobTagEvent = 67, kFirstTagWord = 40;
    // Trace events of other kinds share this escape code and are told apart by their size.
    if (event.input.size() != kJobTagEvent) continue;
    for (uint32_t word = 0; word < 2; ++word) {
      const uint32_t tags = sim::LoadRecord<uint32_t>(event.input, kFirstTagWord + 4 * word).value_or(0);
      // The second word continues the numbering: if bits 0 and 2 are set in word 1, the set
      // receives 32 and 34.
      for (uint32_t bit = 0; bit < 32; ++bit)
        if (tags >> bit & 1) bits.insert(32 * word + bit);
    }
  }
  return bits;
}

void TestDevice::Stop() {
  if (!m_pMachine) return;
  // The host goes before the library whose code it runs, and both go before the faults are taken,
  // so that objects still in use are not counted as leaks.
  m_pHost.reset();
  m_pLibrary.reset();
  if (!options.loadLibrary) TelemetryLog::Close();
  Judge(m_pMachine->TakeFaultsAndLeaks());
  m_pMachine.reset();
  // Expectations hold for one run. Allowances stay, and cover a later run on a new machine too.
  m_expected.clear();
}

void TestDevice::Judge(const std::vector<std::string>& faults) const {
  // One fault can satisfy several expectations, and an expectation may be met by several faults.
  for (const std::string& text : m_expected)
    if (std::ranges::none_of(faults, [&](const std::string& fault) { return Mentions(fault, text); }))
      ADD_FAILURE() << "No assertion mentioned \"" << text << "\"";

  for (const std::string& fault : faults) {
    const auto isMentioned = [&](const std::string& text) { return Mentions(fault, text); };
    // Allowing every assertion does not excuse the simulator's own faults.
    const auto isAllowed = [&](const std::string& text) {
      // An empty text would be found in every fault. It stands for "Assertion failed" instead, so
      // a leak report without those words still fails the test.
      return isMentioned(text.empty() ? "Assertion failed" : text);
    };
    if (std::ranges::none_of(m_expected, isMentioned) && std::ranges::none_of(m_allowed, isAllowed))
      ADD_FAILURE() << fault;
  }
}

std::vector<ChipId> AllChips() {
  std::vector<ChipId> chips;
  for (const sim::Chip& chip : sim::Chips()) chips.push_back({chip.family, chip.revision});
  return chips;
}

std::vector<ChipId> OnePerGeneration() { return {{110, 5}, {120, 20}, {130, 80}, {142, 1}, {143, 1}, {143, 40}}; }

// GoogleTest takes only letters, digits and underscores in these names, hence "143_40" and not the
// "143:40" that PrintTo writes.
std::string ChipName(const testing::TestParamInfo<ChipId>& info) {
  return std::to_string(info.param.family) + "_" + std::to_string(info.param.revision);
}

std::string HostAndChipName(const testing::TestParamInfo<HostAndChip>& info) {
  const std::string host = info.param.host == sim::HostKind::D3d11 ? "D3d11_" : "D3d9_";
  return host + std::to_string(info.param.chip.family) + "_" + std::to_string(info.param.chip.revision);
}

std::vector<HostAndChip> EncodeQueuesOnBothHosts() {
  std::vector<HostAndChip> cases;
  for (sim::HostKind host : {sim::HostKind::D3d11, sim::HostKind::D3d9}) {
    for (ChipId chip : {ChipId{142, 1}, ChipId{143, 40}}) cases.push_back({host, chip});
  }
  return cases;
}

}  // namespace zyl::test

namespace zyl {

// The cast shows a failure as its unsigned bit pattern rather than as a negative number.
void PrintTo(HResult result, std::ostream* pStream) { *pStream << sim::Hex(static_cast<uint32_t>(result)); }

void sim::PrintTo(ChipId chip, std::ostream* pStream) { *pStream << chip.family << ":" << chip.revision; }

}  // namespace zyl
