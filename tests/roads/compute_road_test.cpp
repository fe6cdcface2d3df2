// An application's own kernel, through the compute channel of the loaded library.

#include <numeric>

#include "support/compute_client.h"
#include "support/device_fixture.h"
#include "support/kernel_binaries.h"

namespace zyl::test {
namespace {

// Runs one kernel with three arguments through the compute client and compares the buffer it
// leaves with sums worked out on the CPU. The constructor asks for the loaded library, and the
// test repeats the run for three pairs of host and queue properties. Each round calls Stop()
// before it changes the host option, then builds a new client on host().
class ComputeRoad : public EveryChipTest {
 protected:
  ComputeRoad() { options.loadLibrary = true; }
};
INSTANTIATE_CHIPS(ComputeRoad, OnePerGeneration());

TEST_P(ComputeRoad, RunsAKernelFromABinaryOnBothKindsOfQueue) {
  constexpr size_t kCount = 1000;
  std::vector<float> values(kCount);
  std::iota(values.begin(), values.end(), 1.0f);
  std::vector<float> expected;
  // The sums start as the values, and the two launches add 2 and 0.5 times the value: 4 becomes 4
  // + 8 + 2 = 14. Every result is a multiple of one half and at most 3500, which a float holds
  // exactly, so the comparison needs no tolerance.
  for (const float value : values) expected.push_back(value + 2.0f * value + 0.5f * value);

  const std::pair<sim::HostKind, uint64_t> hostsAndQueues[] = {
      {sim::HostKind::D3d11, 0}, {sim::HostKind::D3d11, cl::kQueueImmediate}, {sim::HostKind::D3d9, 0}};
  for (const auto& [kind, properties] : hostsAndQueues) {
    Stop();
    options.host = kind;
    ComputeClient client(host(), properties);
    KolmKernel* pKernel = client.BuildKernel(MultiplyAddBinary(), "test");
    KolmImage* pSums = client.CreateBuffer(kCount * sizeof(float), values.data());
    KolmImage* pValues = client.CreateBuffer(kCount * sizeof(float), values.data());
    client.Must(client.SetArg(pKernel, 0, pSums));
    client.Must(client.SetArg(pKernel, 1, pValues));

    // Each launch keeps the factor that it was enqueued with, and the buffers that it needs.
    for (const float factor : {2.0f, 0.5f}) {
      client.Must(client.SetArg(pKernel, 2, factor));
      client.Must(client.Launch(pKernel, {kCount}));
    }
    client.Release(pValues);
    client.Release(pKernel);

    EXPECT_EQ(client.Read<float>(pSums, kCount), expected);
  }
}

}  // namespace
}  // namespace zyl::test
