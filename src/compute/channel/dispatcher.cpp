/*
 * Serves the compute calls of applications from one constexpr table that maps a function code to a
 * server for its record. The templates Reading, Answer, Run, On and Ask build the servers: each
 * one hides the type of its call struct behind the same function pointer and notes that struct's
 * size. A call goes from KolmDispatchFunction through FindRow to the row's server, which checks
 * handles and passes the work to the object concerned. The outcome of the operation goes into the
 * record, while the bool returned says only whether the call was handled.
 */
#include "compute/channel/dispatcher.h"

#include <algorithm>

#include "compute/channel/records.h"
#include "compute/memory/memory_commands.h"
#include "compute/objects/sampler.h"
#include "compute/objects/thread_trace.h"
#include "compute/programs/kernel.h"
#include "compute/queues/command_queue.h"

namespace zyl {
namespace {

using cl::Error;
using Record = std::span<std::byte>;

// How a row serves its record, and the least record that it can serve.
struct Server {
  // A plain function pointer carries no state, which is what lets servers for different call types
  // sit in one constexpr table.
  bool (*pServe)(Record record);
  // IsShortRecord compares against this. A size of 0, as NoOperation has, means that no record is
  // too short.
  size_t recordSize;
};

// Reads the record as a `Call` and hands it to `body`, a lambda without captures.
template <class Call, class Body>
constexpr Server Reading(Body) {
  // The body is passed for its type alone and built anew as Body{} inside the inner lambda. That
  // works only for lambdas without captures, and it keeps the inner lambda convertible to a
  // function pointer.
  return {[](Record record) { return Serve<Call>(record, Body{}); }, sizeof(Call)};
}

// Reads nothing and answers `value`.
template <auto value>
constexpr Server Answer{[](Record record) { return WriteRecord(record, value); }, sizeof(decltype(value))};

// Rows that are all alike

constexpr Server Unsupported = Answer<Error::InvalidOperation>;
// Writes eight zero bytes, the null address, for functions whose answer is a handle or pointer.
// Unsupported writes an error code instead, so the two are not interchangeable in a row.
constexpr Server AnswerNone = Answer<uint64_t{0}>;

// Declared for use in decltype and never called, so it needs no definition. It deduces the call
// struct from a handler's signature, which is why a handler given to Run must take exactly one
// const reference and must not be an overloaded name.
template <class Result, class Call>
Call CallOf(Result (*)(const Call&));

// A function of its whole record.
template <auto function>
constexpr Server Run = Reading<decltype(CallOf(function))>([](const auto& call) { return function(call); });

// An operation of the object whose handle is the record's only parameter.
template <class Object, auto operation>
constexpr Server On = Reading<cl::ObjectCall<Object>>([](const auto& call) {
  // ZYL_TRY leaves the handler with the error when the check fails, so the member call below is
  // not reached with a null handle.
  ZYL_TRY(Require(call.pObject));
  // An operation that returns nothing has no way to fail, so it is answered with Ok; any other
  // hands back its own result. Neither branch touches the object afterwards, which matters for
  // Release, since that may drop the last reference.
  if constexpr (std::is_void_v<decltype((call.pObject->*operation)())>) {
    (call.pObject->*operation)();
    return Error::Ok;
  } else {
    return (call.pObject->*operation)();
  }
});

// The operation comes from KolmBase for all types. Object still matters, because it sets the type
// of the handle in the record and of the pointer given to Require.
template <class Object>
constexpr Server Retain = On<Object, &KolmBase::Retain>;
template <class Object>
constexpr Server Release = On<Object, &KolmBase::Release>;

// The error for a null handle is worked out at compile time from the object's type, unless the row
// names another, as GetDeviceInfo does with InvalidValue. A row may also replace GetInfo with a
// different query method, as GetMemObjectInfo does.
template <class Object, auto answer = &Object::GetInfo, Error kIfNull = Require(static_cast<Object*>(nullptr))>
constexpr Server Ask = Reading<cl::InfoCall<Object>>(
    [](const auto& call) { return call.pObject ? (call.pObject->*answer)(call.name, call.query) : kIfNull; });

// Platform and queues

Error GetPlatformIds(const cl::GetPlatformIdsCall& call) {
  // With an array, its capacity must not be 0; without one, the count pointer must be there. So an
  // array with capacity 0 is refused even when pCount is given, and an array with capacity 4 is
  // accepted without pCount.
  ZYL_TRY(Require(call.pPlatforms ? call.capacity != 0 : call.pCount != nullptr));
  if (call.pCount) *call.pCount = 1;
  // There is a single platform, so only the first entry is written, whatever the capacity.
  if (call.pPlatforms) call.pPlatforms[0] = cl::kPlatform;
  return Error::Ok;
}

Error GetPlatformInfo(const cl::GetPlatformInfoCall& call) {
  ZYL_TRY(Require(call.platform == cl::kPlatform, Error::InvalidPlatform));
  return KolmInfo::GetPlatformInfo(call.name, call.query);
}

AddressResult CreateContext(const cl::CreateContextCall& call) { return KolmContext::Create(call); }

AddressResult CreateCommandQueue(const cl::CreateCommandQueueCall& call) {
  ZYL_TRY(Require(call.pContext));
  return KolmCommandQueue::Create(*call.pContext, call.properties);
}

// Memory objects

AddressResult CreateImage(const cl::CreateImageCall& call) {
  // Fills the same argument struct that the CreateTiledImage row hands straight to
  // KolmImage::Create. Fields not named here keep their defaults, and the context is passed on as
  // a pointer without a check at this point.
  return KolmImage::Create({.pContext = call.pContext,
                            .flags = call.flags,
                            .pFormat = call.pFormat,
                            .pDesc = call.pDesc,
                            .pHostData = call.pHostData});
}

Error GetSupportedImageFormats(const cl::GetSupportedImageFormatsCall& call) {
  ZYL_TRY(Require(call.pContext));
  ZYL_TRY(Require(!call.pFormats || call.capacity != 0));
  const std::span<const SupportedFormat> formats = GetSupportedFormats();
  // The count is the full number of formats, not the number copied, so a caller can ask with a
  // null array first and then allocate.
  if (call.pCount) *call.pCount = Low32(formats.size());
  // Copies no more than the array holds or the list offers. With 10 formats and a capacity of 4,
  // four entries are written while the count says 10. A null array ends the loop at once.
  for (size_t i = 0; call.pFormats && i < std::min<size_t>(call.capacity, formats.size()); ++i)
    call.pFormats[i] = formats[i].format;
  return Error::Ok;
}

// Shared by the three calls that make an image from another. The context is optional: null skips
// the comparison, but one that is given must be the very context of the source image.
Error CheckViewSource(const auto& call) {
  ZYL_TRY(Require(call.pImage));
  return Require(!call.pContext || call.pContext == &call.pImage->GetContext(), Error::InvalidContext);
}

AddressResult CreatePlaneImage(const cl::CreatePlaneImageCall& call) {
  ZYL_TRY(CheckViewSource(call));
  return call.pImage->CreatePlaneImage(call.plane);
}

AddressResult CreateFormatView(const cl::CreateFormatViewCall& call) {
  ZYL_TRY(CheckViewSource(call));
  ZYL_TRY(Require(call.pFormat, Error::InvalidImageFormatDescriptor));
  return call.pImage->CreateFormatView(*call.pFormat);
}

AddressResult CreateFlatView(const cl::CreateFlatViewCall& call) {
  ZYL_TRY(CheckViewSource(call));
  return call.pImage->CreateFlatView();
}

// Works on the image itself and returns only an error, where the view calls return a new address.
// That is also why there is no context to compare.
Error ChangeImageFormat(const cl::ChangeImageFormatCall& call) {
  ZYL_TRY(Require(call.pImage));
  ZYL_TRY(Require(call.pFormat, Error::InvalidImageFormatDescriptor));
  return call.pImage->ChangeFormat(*call.pFormat);
}

// The direction is a template argument, so the handler keeps the single parameter that Run needs
// and one body serves both reads and writes.
template <Transfer direction>
Error TransferBuffer(const cl::BufferTransferCall& call) {
  return EnqueueBufferTransfer(direction, call);
}

template <Transfer direction>
Error TransferImage(const cl::ImageTransferCall& call) {
  return EnqueueImageTransfer(direction, call);
}

// One body for buffers and images, with the call type selecting the EnqueueMap. The mapped address
// comes back through the reference and reaches the record only when the enqueue succeeded.
template <class Call>
AddressResult Map(const Call& call) {
  void* pMapped = nullptr;
  ZYL_TRY(EnqueueMap(call, pMapped));
  return {Error::Ok, pMapped};
}

// Programs and kernels

AddressResult CreateProgramWithBinary(const cl::CreateProgramWithBinaryCall& call) {
  return KolmProgram::CreateWithBinary(call);
}

AddressResult CreateKernel(const cl::CreateKernelCall& call) {
  ZYL_TRY(Require(call.pProgram));
  ZYL_TRY(Require(call.pName));
  return KolmKernel::Create(*call.pProgram, call.pName);
}

Error CreateKernels(const cl::CreateKernelsCall& call) {
  ZYL_TRY(Require(call.pProgram));
  return call.pProgram->CreateKernels(call);
}

Error SetKernelArg(const cl::SetKernelArgCall& call) {
  ZYL_TRY(Require(call.pKernel));
  return call.pKernel->SetArg(call.index, Low32(call.size), call.pValue);
}

Error GetKernelArgInfo(const cl::GetKernelArgInfoCall& call) {
  ZYL_TRY(Require(call.pKernel));
  return call.pKernel->GetArgInfo(call.index, call.name, call.query);
}

Error GetKernelWorkGroupInfo(const cl::GetKernelWorkGroupInfoCall& call) {
  ZYL_TRY(Require(call.pKernel));
  return call.pKernel->GetWorkGroupInfo(call.name, call.query);
}

// Both handles are checked before either is dereferenced. The offset and size pointers are passed
// on as they came, so checking them is left to the kernel.
Error EnqueueNdRange(const cl::NdRangeCall& call) {
  ZYL_TRY(RequireHandles(call.pKernel, call.pQueue));
  return call.pKernel->EnqueueNDRange(*call.pQueue, {call.dimensions, call.pOffset, call.pGlobalSize, call.pLocalSize},
                                      call.events);
}

// Events

Error WaitForEvents(const cl::WaitForEventsCall& call) {
  // A null list is accepted only together with a count of 0; the loop then does nothing and the
  // call succeeds.
  ZYL_TRY(Require(call.pEvents || call.count == 0));
  for (KolmEvent* pEvent : std::span(call.pEvents, call.count)) {
    // Checked as the loop reaches it, not in advance: with a null third entry, the first two
    // events have already been waited for when the error returns.
    ZYL_TRY(Require(pEvent));
    const Ref<KolmEvent> event(*pEvent);  // a callback may release it
    // A command that fails behind the event's own is no failure of the wait.
    if (KolmCommandQueue* pQueue = event->GetQueue()) static_cast<void>(pQueue->Flush());
    // Comes after the flush, so that the wait is not for a command still held back in its queue.
    // The first event that fails ends the call, and those after it are not waited for.
    ZYL_TRY(event->Wait());
  }
  return Error::Ok;
}

Created<KolmEvent> CreateUserEvent(const cl::CreateUserEventCall& call) {
  ZYL_TRY(Require(call.pContext));
  return MakeObject<KolmEvent>(*call.pContext);
}

Error SetUserEventStatus(const cl::SetUserEventStatusCall& call) {
  // A null handle and an event that is not a user event get the same error. The null test must
  // stay on the left, as it guards the call on the right.
  ZYL_TRY(Require(call.pEvent && call.pEvent->IsUserEvent(), Error::InvalidEvent));
  return call.pEvent->SetStatus(call.status);
}

Error SetEventCallback(const cl::SetEventCallbackCall& call) {
  ZYL_TRY(Require(call.pEvent));
  return call.pEvent->SetCallback(call);
}

// Thread traces

AddressResult CreateThreadTrace(const cl::CreateThreadTraceCall& call) {
  // A trace is made from a device, not from a context as queues, programs and user events are.
  ZYL_TRY(Require(call.pDevice));
  return KolmThreadTrace::Create(*call.pDevice);
}

Error SetThreadTraceParameter(const cl::SetThreadTraceParameterCall& call) {
  ZYL_TRY(Require(call.pTrace));
  return call.pTrace->SetParameter(call.parameter, call.value);
}

Error BindThreadTraceBuffers(const cl::BindThreadTraceBuffersCall& call) {
  ZYL_TRY(Require(call.pTrace));
  return call.pTrace->BindBuffers(call);
}

Error EnqueueThreadTraceCommand(const cl::ThreadTraceCommandCall& call) {
  ZYL_TRY(RequireHandles(call.pTrace, call.pQueue));
  return call.pTrace->Command(*call.pQueue, call.command, {call.waitCount, call.pWaitList, call.ppEvent});
}

struct Row {
  cl::Function function;
  Server server;
};

using F = cl::Function;

// Rows must stay in ascending order of function code, because FindRow searches by halving.
// Functions that the host channels answer themselves, such as GetDeviceIds, have no row and so
// count as unknown here. The memory object rows read the handle as a KolmImage, and BuildProgram
// and CompileProgram run the same operation.
constexpr Row kFunctions[] = {
    {F::GetInterfaceVersion, Answer<cl::kInterfaceVersion>},
    {F::NoOperation, {[](Record) { return true; }, 0}},
    {F::GetPlatformIds, Run<GetPlatformIds>},
    {F::GetPlatformInfo, Run<GetPlatformInfo>},

    {F::GetDeviceInfo, Ask<KolmInfo, &KolmInfo::GetInfo, Error::InvalidValue>},
    {F::CreateSubDevices, Unsupported},
    {F::RetainDevice, Retain<KolmInfo>},
    {F::ReleaseDevice, Release<KolmInfo>},

    {F::CreateContext, Run<CreateContext>},
    {F::CreateContextFromType, AnswerNone},
    {F::RetainContext, Retain<KolmContext>},
    {F::ReleaseContext, Release<KolmContext>},
    {F::GetContextInfo, Unsupported},

    {F::CreateCommandQueue, Run<CreateCommandQueue>},
    {F::RetainCommandQueue, Retain<KolmCommandQueue>},
    {F::ReleaseCommandQueue, Release<KolmCommandQueue>},
    {F::GetCommandQueueInfo, Unsupported},

    {F::CreateBuffer, Run<KolmBuffer::Create>},
    {F::CreateSubBuffer, AnswerNone},
    {F::CreateImage, Run<CreateImage>},
    {F::RetainMemObject, Retain<KolmImage>},
    {F::ReleaseMemObject, Release<KolmImage>},
    {F::GetSupportedImageFormats, Run<GetSupportedImageFormats>},
    {F::GetMemObjectInfo, Ask<KolmImage, &KolmImage::GetMemInfo>},
    {F::GetImageInfo, Ask<KolmImage>},
    {F::SetMemObjectDestructorCallback, Unsupported},

    {F::CreateSampler, Run<KolmSampler::CreateSampler>},
    {F::RetainSampler, Retain<KolmSampler>},
    {F::ReleaseSampler, Release<KolmSampler>},
    {F::GetSamplerInfo, Ask<KolmSampler>},

    {F::CreateProgramWithSource, Run<KolmProgram::CreateWithSource>},
    {F::CreateProgramWithBinary, Run<CreateProgramWithBinary>},
    {F::CreateProgramWithBuiltInKernels, AnswerNone},
    {F::RetainProgram, Retain<KolmProgram>},
    {F::ReleaseProgram, Release<KolmProgram>},
    {F::BuildProgram, On<KolmProgram, &KolmProgram::Build>},
    {F::CompileProgram, On<KolmProgram, &KolmProgram::Build>},
    {F::LinkProgram, AnswerNone},
    {F::UnloadPlatformCompiler, Unsupported},
    {F::GetProgramInfo, Ask<KolmProgram>},
    {F::GetProgramBuildInfo, Unsupported},

    {F::CreateKernel, Run<CreateKernel>},
    {F::CreateKernelsInProgram, Run<CreateKernels>},
    {F::RetainKernel, Retain<KolmKernel>},
    {F::ReleaseKernel, Release<KolmKernel>},
    {F::SetKernelArg, Run<SetKernelArg>},
    {F::GetKernelInfo, Ask<KolmKernel>},
    {F::GetKernelArgInfo, Run<GetKernelArgInfo>},
    {F::GetKernelWorkGroupInfo, Run<GetKernelWorkGroupInfo>},

    {F::WaitForEvents, Run<WaitForEvents>},
    {F::GetEventInfo, Ask<KolmEvent>},
    {F::CreateUserEvent, Run<CreateUserEvent>},
    {F::RetainEvent, Retain<KolmEvent>},
    {F::ReleaseEvent, Release<KolmEvent>},
    {F::SetUserEventStatus, Run<SetUserEventStatus>},
    {F::SetEventCallback, Run<SetEventCallback>},
    {F::GetEventProfilingInfo, Ask<KolmEvent, &KolmEvent::GetProfilingInfo>},

    {F::Flush, On<KolmCommandQueue, &KolmCommandQueue::Flush>},
    {F::Finish, On<KolmCommandQueue, &KolmCommandQueue::Finish>},

    {F::EnqueueReadBuffer, Run<TransferBuffer<Transfer::Read>>},
    {F::EnqueueReadBufferRect, Unsupported},
    {F::EnqueueWriteBuffer, Run<TransferBuffer<Transfer::Write>>},
    {F::EnqueueWriteBufferRect, Unsupported},
    {F::EnqueueFillBuffer, Run<EnqueueFillBuffer>},
    {F::EnqueueCopyBuffer, Run<EnqueueCopyBuffer>},
    {F::EnqueueCopyBufferRect, Run<EnqueueCopyRect>},
    {F::EnqueueReadImage, Run<TransferImage<Transfer::Read>>},
    {F::EnqueueWriteImage, Run<TransferImage<Transfer::Write>>},
    {F::EnqueueFillImage, Run<EnqueueFillImage>},
    {F::EnqueueCopyImage, Run<EnqueueCopyImage>},
    {F::EnqueueCopyImageToBuffer, Run<EnqueueCopyToBuffer>},
    {F::EnqueueCopyBufferToImage, Run<EnqueueCopyFromBuffer>},
    {F::EnqueueMapBuffer, Run<Map<cl::MapBufferCall>>},
    {F::EnqueueMapImage, Run<Map<cl::MapImageCall>>},
    {F::EnqueueUnmapMemObject, Run<EnqueueUnmap>},
    {F::EnqueueMigrateMemObjects, Unsupported},

    {F::EnqueueNdRangeKernel, Run<EnqueueNdRange>},
    {F::EnqueueTask, Unsupported},
    {F::EnqueueNativeKernel, Unsupported},
    {F::EnqueueMarkerWithWaitList, Unsupported},
    {F::EnqueueBarrierWithWaitList, Unsupported},
    {F::SetPrintfCallback, Unsupported},
    {F::GetExtensionFunctionAddress, AnswerNone},

    {F::CreatePlaneImage, Run<CreatePlaneImage>},
    {F::CreateFormatView, Run<CreateFormatView>},
    {F::CreateFlatView, Run<CreateFlatView>},
    {F::ChangeImageFormat, Run<ChangeImageFormat>},
    {F::CreateTiledImage, Run<KolmImage::Create>},

    {F::CreateThreadTrace, Run<CreateThreadTrace>},
    {F::RetainThreadTrace, Retain<KolmThreadTrace>},
    {F::ReleaseThreadTrace, Release<KolmThreadTrace>},
    {F::SetThreadTraceParameter, Run<SetThreadTraceParameter>},
    {F::GetThreadTraceInfo, Ask<KolmThreadTrace>},
    {F::BindThreadTraceBuffers, Run<BindThreadTraceBuffers>},
    {F::EnqueueThreadTraceCommand, Run<EnqueueThreadTraceCommand>},
};
// Stops the build when a row is out of order. Equal neighbours pass the test, though the search
// would only find the first of them, so a code must not be listed twice.
static_assert(std::ranges::is_sorted(kFunctions, {}, &Row::function));

// lower_bound gives the first row whose code is not less than the one sought, so a hit must still
// be compared. With rows for 3 and 5, a search for 4 lands on 5 and must give null; a code above
// the last row lands on the end, which must not be read.
const Row* FindRow(cl::Function function) {
  const Row* pRow = std::ranges::lower_bound(kFunctions, function, {}, &Row::function);
  return pRow != std::end(kFunctions) && pRow->function == function ? pRow : nullptr;
}

}  // namespace

// True does not mean that the operation succeeded: an unsupported function is handled too, by
// writing InvalidOperation into its record.
bool KolmDispatchFunction(cl::Function function, std::span<std::byte> record) {
  const Row* pRow = FindRow(function);
  return pRow && pRow->server.pServe(record);
}

// False for an unknown function as well, so a caller cannot take it as proof that dispatching will
// work.
bool IsShortRecord(cl::Function function, size_t size) {
  const Row* pRow = FindRow(function);
  return pRow && size < pRow->server.recordSize;
}

}  // namespace zyl
