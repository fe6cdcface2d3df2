#include "host/common/channel_services.h"

#include "core/adapter/host_services.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "gpu/shading/shader_manager.h"
#include "host/common/entry_point.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

constexpr char kResultsFile[] = R"(c:\log\ShaderTestResults.txt)";

void AppendTiming(const Device& device) {
  const platform::File file = Utility::OpenFile(kResultsFile, Utility::kFileWrite | Utility::kFileAppend);
  if (file) FilePrint(file.get(), "%6f ms\n", static_cast<float>(device.GetPerformance().GetLastShaderTime() * 1000));
}

}  // namespace

HResult ShaderTestRunner::Create(Device& device) {
  std::unique_ptr<SelfTest> pTest = device.GetFactory().CreateShaderTest();
  if (!pTest) return HResult::InvalidArgument;
  ZYL_TRY(ToHResult(ShaderManager::Of(device).AllocateResources(device)));
  m_pTest = std::move(pTest);
  return HResult::Ok;
}

HResult ShaderTestRunner::Run(Device& device, uint32_t testId, std::span<Surface* const> surfaces,
                              const void* pParameter, uint32_t repeatCount) {
  Status status = ToStatus(m_pTest && repeatCount != 0);
  for (uint32_t run = 0; run < repeatCount && status == Status::Ok; ++run)
    status = m_pTest->RunTest(device, testId, surfaces, pParameter);
  if (device.GetRegistryValue(Setting::SubmitOnDraw) == 1) AppendTiming(device);
  return ToHResult(status);
}

VideoProcessNotice::VideoProcessNotice(Device& device) : m_device(device) {
  device.GetAdapter().GetEvents().NotifyVideoProcess(device);
}

VideoProcessNotice::~VideoProcessNotice() { m_device.GetAdapter().GetEvents().NotifyVideoProcessEnd(m_device); }

BltNotice::BltNotice(Device& device) : m_device(device) {
  device.GetCmStrategy().NotifyBltStarted(device);
  device.GetAdapter().GetEvents().NotifyVideoProcess(device);
}

BltNotice::~BltNotice() { m_device.GetCmStrategy().NotifyBltCompleted(m_device); }

}  // namespace zyl
