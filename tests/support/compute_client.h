// An application of the compute channel: a device, a context and a queue, and handles that release themselves.
#pragma once

#include <cstring>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include "sim/host/host.h"
#include "zyl/compute/calls.h"

namespace zyl::test {

// Whatever it made is released with it, oldest first. The helpers fail the test when the driver refuses.
class ComputeClient {
 public:
  // The properties are for the client's own queue; further queues come from CreateQueue().
  explicit ComputeClient(sim::Host& host, uint64_t queueProperties = 0);
  // A copy would list the same handles in m_kept, and each would be released a second time.
  ComputeClient(const ComputeClient&) = delete;
  ComputeClient& operator=(const ComputeClient&) = delete;
  ~ComputeClient();

  // Hands the result back, so a test that expects a refusal calls this; Call() turns a failure
  // into an exception.
  HResult Send(cl::Function function, std::span<uint8_t> record, std::vector<sim::HostSurface*> surfaces = {});

  // The result in the record of a call that must be handled.
  template <class Record>
  auto Call(cl::Function function, Record record, std::vector<sim::HostSurface*> surfaces = {}) {
    // The pattern makes a result that was never written stand out. Without it, a zero or null
    // already in the caller's record could pass for the driver's answer.
    std::memset(static_cast<void*>(&record.result), 0x55, sizeof record.result);
    // `record` is this function's own copy, so the result lands in the copy and the caller's
    // record stays as it was. Memory that the record points to is still shared with the caller.
    const HResult result = Send(function, {reinterpret_cast<uint8_t*>(&record), sizeof record}, std::move(surfaces));
    sim::ThrowIfFailed(result, "a compute call");
    return record.result;
  }

  // The error word of a call that makes an object, which is kept if there is one.
  template <class Record>
  cl::Error TryCreate(cl::Function function, Record record, decltype(Record::result)* ppObject = nullptr,
                      std::vector<sim::HostSurface*> surfaces = {}) {
    // Starts at 1, so that a call that never writes its error word does not give back zero.
    cl::Error error{1};
    record.pError = &error;
    // Call() copies the record once more, but the copy's pError still points at `error` here,
    // which outlives the call.
    auto* pObject = Call(function, record, std::move(surfaces));
    // Kept before anyone looks at the error word, so an object that arrives together with an error
    // is released too.
    if (pObject) Keep(pObject);
    if (ppObject) *ppObject = pObject;
    return error;
  }

  template <class Record>
  auto* Create(cl::Function function, const Record& record, std::vector<sim::HostSurface*> surfaces = {}) {
    decltype(Record::result) pObject = nullptr;
    // If this throws, an object that was made after all is already in m_kept.
    Must(TryCreate(function, record, &pObject, std::move(surfaces)));
    return pObject;
  }

  template <class Object>
  Object* Keep(Object* pObject) {
    // The overload is picked by the handle's static type, which is lost once the pointer is stored
    // as void*; the release function is therefore stored beside it. Duplicates are not looked for:
    // a handle kept twice gets two entries.
    m_kept.emplace_back(pObject, ReleaseFunction(pObject));
    return pObject;
  }
  void Release(void* pKept);

  template <class Value, class Object>
  Value Ask(cl::Function function, Object* pObject, cl::Info name) {
    Value value{};
    // The driver is given the size and address of `value`, so Value must be a plain type of
    // exactly the size that the query answers with. For a uint32_t the call offers 4 bytes.
    Must(Call(function, cl::InfoCall<Object>{.pObject = pObject, .name = name, .query = {sizeof value, &value}}));
    return value;
  }

  KolmCommandQueue* CreateQueue(uint64_t properties);
  KolmImage* CreateBuffer(uint64_t size, const void* pData = nullptr, uint64_t flags = 0);
  KolmImage* CreateImage(cl::ImageFormat format, uint64_t width, uint64_t height, uint32_t privateFlags = 0);
  KolmProgram* CreateProgram(std::span<const std::byte> binary);
  KolmKernel* BuildKernel(std::span<const std::byte> binary, const char* name);

  template <class Value>
  cl::Error SetArg(KolmKernel* pKernel, uint32_t index, const Value& value) {
    // The bytes of `value` itself are the argument: a float passes 4 bytes, and a KolmImage*
    // passes the pointer, not what it points to.
    return Call(cl::Function::SetKernelArg,
                cl::SetKernelArgCall{.pKernel = pKernel, .index = index, .size = sizeof value, .pValue = &value});
  }
  cl::Error Launch(KolmKernel* pKernel, const std::vector<uint64_t>& global, const std::vector<uint64_t>& local = {},
                   const cl::Events& events = {});
  // Acts on the client's own `queue`; work on a queue from CreateQueue() is not covered. The error
  // comes back unchecked, so wrap it in Must() where it matters.
  cl::Error Flush() { return Call(cl::Function::Flush, cl::ObjectCall<KolmCommandQueue>{.pObject = queue}); }
  cl::Error Finish() { return Call(cl::Function::Finish, cl::ObjectCall<KolmCommandQueue>{.pObject = queue}); }

  template <class Element = uint8_t>
  std::vector<Element> Read(KolmImage* pBuffer, size_t count) {
    // Sized before the call, because the driver writes straight into this storage. `count` is in
    // elements: 16 floats make a transfer of 64 bytes.
    std::vector<Element> elements(count);
    // The read must block: `elements` is handed to the caller right after, and has to be filled by
    // then.
    Must(Call(cl::Function::EnqueueReadBuffer, cl::BufferTransferCall{.pQueue = queue,
                                                                      .pBuffer = pBuffer,
                                                                      .blocking = 1,
                                                                      .size = count * sizeof(Element),
                                                                      .pHost = elements.data()}));
    return elements;
  }

  // Throws unless it is `Ok`.
  static void Must(cl::Error error);

  KolmInfo* device = nullptr;
  KolmContext* context = nullptr;
  KolmCommandQueue* queue = nullptr;

 private:
  // One overload for each kind of handle that Keep() accepts; a kind without one does not compile.
  // Buffers and images share the KolmImage overload.
  static cl::Function ReleaseFunction(KolmInfo*) { return cl::Function::ReleaseDevice; }
  static cl::Function ReleaseFunction(KolmContext*) { return cl::Function::ReleaseContext; }
  static cl::Function ReleaseFunction(KolmCommandQueue*) { return cl::Function::ReleaseCommandQueue; }
  static cl::Function ReleaseFunction(KolmImage*) { return cl::Function::ReleaseMemObject; }
  static cl::Function ReleaseFunction(KolmSampler*) { return cl::Function::ReleaseSampler; }
  static cl::Function ReleaseFunction(KolmProgram*) { return cl::Function::ReleaseProgram; }
  static cl::Function ReleaseFunction(KolmKernel*) { return cl::Function::ReleaseKernel; }
  static cl::Function ReleaseFunction(KolmEvent*) { return cl::Function::ReleaseEvent; }
  static cl::Function ReleaseFunction(KolmThreadTrace*) { return cl::Function::ReleaseThreadTrace; }

  std::unique_ptr<sim::HostChannel> m_pChannel;
  // In the order of Keep() calls. The entries are bare pointers, so erasing one releases nothing
  // by itself.
  std::vector<std::pair<void*, cl::Function>> m_kept;
};

}  // namespace zyl::test

namespace zyl::cl {
// Declared in the namespace of Error, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(Error error, std::ostream* pStream);
}
