#include "fuzz/support/lanth_records.h"

#include <gmock/gmock.h>

#include <random>

#include "sim/host/lanth_client.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using fuzz::LanthRecords;
using lanth_encode::Function;

// The fuzzer promises that every pointer in its records goes to its own memory or nowhere, so that a fault is the
// driver's. A record of random words breaks that promise wherever the driver reads a pointer out of it: the callback
// record of a creation, the creation record, an item list and its records, a package, a list of outputs.
class LanthRecordsTest : public DeviceTest {
 protected:
  LanthRecordsTest() {
    options.chip = {141, 1};
    AllowAssertions();  // the driver reports what it refuses
  }

  // Bytes as the fuzzer's mutator leaves them: mostly anything, and often a hostile choice.
  static fuzz::Bytes RandomBytes(std::mt19937& random) {
    fuzz::Bytes bytes(4096);
    for (uint8_t& byte : bytes) byte = random() % 3 == 0 ? fuzz::kFirstHostileByte + random() % 24 : random();
    return bytes;
  }
};

TEST_F(LanthRecordsTest, EveryFunctionReadsOnlyTheApplicationsMemory) {
  sim::LanthEncoderClient client(host());
  // The newest interface revision reads the most records, the callback's among them.
  ASSERT_EQ(client.Handshake(lanth_encode::kFullInterfaceVersion), lanth_encode::Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144}), lanth_encode::Result::Ok);
  LanthRecords records;
  std::mt19937 random(7);
  for (uint32_t code = 1; code <= 60; ++code) {
    // Destroying the session would leave the rest of the functions nothing to work on.
    if (code == static_cast<uint32_t>(Function::Destroy) || code == static_cast<uint32_t>(Function::DestroyDisplay))
      continue;
    for (int call = 0; call < 40; ++call) {
      const fuzz::Bytes bytes = RandomBytes(random);
      fuzz::Input input(bytes);
      lanth_encode::Request request{};
      records.Write(input, Function{code}, request);
      for (const uint64_t pointer : {request.first.pointer, request.rest.pointers.second})
        EXPECT_TRUE(pointer == 0 || records.Holds(pointer, 4)) << code;
      static_cast<void>(client.Call(Function{code}, request));
    }
  }
}

}  // namespace
}  // namespace zyl::test
