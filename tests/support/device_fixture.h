// A started device on a simulated chip. The test fails on any assertion, simulator fault or leak that it did not
// expect.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "sim/host/machine.h"
#include "support/pictures.h"
#include "zyl/settings.h"

namespace zyl {
class Device;
namespace sim {
class D3d11Device;
class D3d9Device;
}  // namespace sim
}  // namespace zyl

namespace zyl::test {

using sim::ChipId;

struct SettingValue {
  SettingValue(std::string name, std::string text) : name(std::move(name)), text(std::move(text)) {}
  SettingValue(std::string name, uint32_t value) : SettingValue(std::move(name), std::to_string(value)) {}
  SettingValue(Setting setting, uint32_t value);

  std::string name;
  std::string text;
};

struct DeviceOptions {
  ChipId chip;
  std::vector<SettingValue> settings;
  sim::HostKind host = sim::HostKind::D3d11;
  bool loadLibrary = false;  // in place of the driver that is linked in; device() is then out of reach
};

// The machine is built, and the device started, when first asked for. Until then `options` and the kernel driver's
// facts may be changed. Whatever the host made must be destroyed before this object.
class TestDevice {
 public:
  explicit TestDevice(DeviceOptions initial = {}) : options(std::move(initial)) {}
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;
  ~TestDevice();

  sim::Machine& machine();
  sim::Kernel& kernel() { return machine().GetKernel(); }
  const sim::DriverExports& driver();

  sim::Host& host();
  // The driver's own object, for tests of its parts.
  Device& device();
  // The Direct3D 11 function table, for calls that an application's host would not make.
  sim::D3d11Device& ddi();
  // The same for the Direct3D 9 host.
  sim::D3d9Device& ddi9();

  // An assertion or a fault whose text contains `text` (a message, or a Class::Method) must occur, or may.
  void ExpectAssertion(std::string text) { m_expected.push_back(std::move(text)); }
  void AllowAssertions(std::string text = "") { m_allowed.push_back(std::move(text)); }

  // Stops the device and judges the run. A later call of host() starts afresh on a new machine, with the same options.
  void Stop();

  DeviceOptions options;

 private:
  void Judge(const std::vector<std::string>& faults) const;

  std::unique_ptr<sim::Machine> m_pMachine;
  std::unique_ptr<sim::DriverLibrary> m_pLibrary;
  std::unique_ptr<sim::Host> m_pHost;
  std::vector<std::string> m_expected;
  std::vector<std::string> m_allowed;
};

// The job-tag bits of the submissions that `work` went into, as the kernel driver hears of them; the device must have
// the setting JobTagging on. `work` must succeed.
std::set<uint32_t> JobTagsOf(TestDevice& test, const std::function<Status()>& work);

class DeviceTest : public testing::Test, public TestDevice {};

// Runs once for each chip of a list: INSTANTIATE_CHIPS(MySuite, OnePerGeneration()).
class EveryChipTest : public DeviceTest, public testing::WithParamInterface<ChipId> {
 protected:
  EveryChipTest() { options.chip = GetParam(); }
};

std::vector<ChipId> AllChips();
std::vector<ChipId> OnePerGeneration();
std::string ChipName(const testing::TestParamInfo<ChipId>& info);

struct HostAndChip {
  sim::HostKind host = sim::HostKind::D3d11;
  ChipId chip;
};

// Runs once for each host and chip of a list.
class HostAndChipTest : public DeviceTest, public testing::WithParamInterface<HostAndChip> {
 protected:
  HostAndChipTest() {
    options.host = GetParam().host;
    options.chip = GetParam().chip;
  }
};

std::string HostAndChipName(const testing::TestParamInfo<HostAndChip>& info);
// Each generation of the video-core encode engine's queues, on both hosts.
std::vector<HostAndChip> EncodeQueuesOnBothHosts();

#define INSTANTIATE_CHIPS(Suite, chips) \
  INSTANTIATE_TEST_SUITE_P(On, Suite, testing::ValuesIn(chips), ::zyl::test::ChipName)

// What the driver answered to a step that throws when it is refused.
template <typename Step>
HResult ResultOf(Step step) {
  try {
    step();
    return HResult::Ok;
  } catch (const sim::DriverError& error) {
    return error.Result();
  }
}

}  // namespace zyl::test

namespace zyl {

void PrintTo(HResult result, std::ostream* pStream);

namespace sim {
void PrintTo(ChipId chip, std::ostream* pStream);
}

}  // namespace zyl
