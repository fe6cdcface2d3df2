#include "runtime/log/packaged_handle.h"

#include <array>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "runtime/bytes.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "zyl/escape.h"

namespace zyl {
namespace {

constexpr uint32_t kAnswerTimeoutMs = 5000;
constexpr size_t kPrivateInfoSize = 2400;
constexpr size_t kKeyPathCapacity = 280;

std::string ValueName(platform::PciLocation adapter) {
  return FormatTextUnbounded("aInfo_0x%x_b%d_d%d_f%d", platform::CurrentProcessId(), adapter.bus, adapter.device,
                             adapter.function);
}

// An escape without a host: straight through the graphics kernel.
Status SendEscape(platform::PciLocation location, std::span<const std::byte> request, std::span<std::byte> reply) {
  auto adapter = platform::KernelAdapter::Open(location);
  if (!adapter) return Status::Fail;
  std::array<std::byte, kPrivateInfoSize> privateInfo{};
  const size_t headerAt = adapter->QueryPrivateInfo(privateInfo) ? sizeof(DirectEscapePrefix) : 0;
  const size_t requestAt = headerAt + sizeof(EscapeHeader);

  std::vector<std::byte> data(requestAt + request.size() + reply.size());
  if (headerAt != 0) WriteRecord(data, DirectEscapePrefix{.totalSize = static_cast<uint32_t>(data.size())});
  WriteRecord(data, EscapeHeader{.code = EscapeCode::Service}, headerAt);
  std::ranges::copy(reply, std::ranges::copy(request, data.data() + requestAt).out);

  if (!adapter->Escape(data) || ReadRecord<EscapeHeader>(data, headerAt)->status % 0x10000 != kEscapeOk)
    return Status::Fail;
  std::ranges::copy(std::span(data).last(reply.size()), reply.begin());
  return Status::Ok;
}

Status WriteRequest(platform::PciLocation adapter, const LogHandleRequest& request) {
  return RegistryVista::WriteValue([&](auto in, auto out) { return SendEscape(adapter, in, out); },
                                   ValueName(adapter).c_str(), platform::RegistryType::Binary, BytesOf(request),
                                   LogHandleRequest::kKeySuffix);
}

std::optional<LogHandleRequest> RunRequestProtocol(platform::PciLocation adapter) {
  const std::optional<std::string> driverKey = platform::FindDisplayDriverKey(adapter);
  if (!driverKey) return std::nullopt;
  std::string key = R"(SYSTEM\CurrentControlSet\Control\Class\)" + *driverKey;
  if (key.size() >= kKeyPathCapacity) return std::nullopt;
  key += LogHandleRequest::kKeySuffix;

  if (WriteRequest(adapter, {.processId = platform::CurrentProcessId()}) != Status::Ok) return std::nullopt;
  auto watch = platform::RegistryWatch::Open(key);
  if (!watch) return std::nullopt;
  // The answer can come before the watch begins, so look first and wait second.
  do {
    const auto value = platform::ReadRegistryValue(key, ValueName(adapter));
    const auto answered = value ? ReadRecord<LogHandleRequest>(std::as_bytes(std::span(value->data))) : std::nullopt;
    if (answered && answered->answer != 0) return answered;
  } while (watch->WaitForChange(kAnswerTimeoutMs));
  return std::nullopt;
}

}  // namespace

std::optional<LogHandleRequest> RequestLogHandle(platform::PciLocation adapter) {
  struct Job {
    platform::PciLocation adapter;
    std::optional<LogHandleRequest> result;
  } job{adapter};

  auto thread = platform::Thread::Start(
      [](void* argument) {
        Job& job = *static_cast<Job*>(argument);
        job.result = RunRequestProtocol(job.adapter);
      },
      &job);
  if (thread) thread->Wait(platform::kInfinite);
  return job.result;
}

void WithdrawLogHandleRequest(platform::PciLocation adapter) { (void)WriteRequest(adapter, {}); }

}  // namespace zyl
