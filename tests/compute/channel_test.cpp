// What the channel makes of records, queries and creation calls.

#include <functional>

#include "compute/channel/host_channels.h"
#include "core/surface/surface_srv.h"
#include "platform/control.h"
#include "sim/kernel/kernel.h"
#include "support/compute_client.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/kernel_binaries.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

using cl::Error;
using cl::Function;
using cl::Info;

// The client is a member built from host(), so the DeviceTest part already exists when it is made.
// The tests take client.context, client.device and client.queue as given and create their other
// objects through it.
class Channel : public DeviceTest {
 protected:
  ComputeClient client{host()};
};

// Through the Direct3D 11 host, a record too short for a known function is an invalid argument, and from the size that
// holds it on the answer no longer changes; an unknown function fails whatever its record. The Direct3D 9 channel
// answers alike but for a short record, which fails there.
TEST_F(Channel, EveryFunctionSurvivesAnEmptyOrShortRecord) {
  AllowAssertions();
  int served = 0;
  // These are 21 groups of 20 indexes, so 420 function codes, and each is sent with 29 record
  // sizes from 0 to 112 bytes. The groups past 18 reach codes far from the dense range.
  for (const uint32_t group : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 1000, 5000}) {
    for (uint32_t index = 0; index < 20; ++index) {
      // The shift binds tighter than the bitwise or, so the group lands in the upper 16 bits and
      // the index in the lower: group 2 with index 3 is 0x20003.
      const Function function{group << 16 | index};
      // Holds the result for the previous, smaller size. It is empty on the first pass, when there
      // is nothing to compare with.
      std::optional<HResult> answer;
      for (size_t size = 0; size <= 112; size += 4) {
        std::vector<uint8_t> record(size);  // on the heap, where the sanitiser guards its end
        const HResult result = client.Send(function, record);
        const auto where = testing::Message() << std::hex << group << ' ' << index << std::dec << " size " << size;
        // A call that fails must not have written to the record. It went out filled with zeros, so
        // it has to equal a fresh zeroed vector of the same size.
        if (result != HResult::Ok) ASSERT_EQ(record, std::vector<uint8_t>(size)) << where;
        // InvalidArgument may give way to something else as the record grows, but any other answer
        // is final. If 16 bytes gave Ok, then 20 bytes and more must give Ok too.
        if (answer && answer != HResult::InvalidArgument) ASSERT_EQ(result, answer) << where;
        answer = result;

        // The answer is stored before this point, so the checks after the size loop still cover
        // group 1000. What is skipped is the comparison with Direct3D 9.
        if (group == 1000) continue;  // the hosts share different surfaces
        // The first call may have written its result into the other record, so the second channel
        // gets zeroed bytes of its own and both start from the same input.
        std::vector<uint8_t> record9(size);
        const cl::ChannelPackage package{
            .size = sizeof package, .function = function, .pRecord = record9.data(), .recordSize = Low32(size)};
        // Ok must match Ok and Fail must match Fail; InvalidArgument is the one answer that is
        // translated before the comparison.
        ASSERT_EQ(RunD3d9ComputeCall(device(), &package, nullptr),
                  result == HResult::InvalidArgument ? HResult::Fail : result)
            << where;
      }
      // At 112 bytes no function may still find its record too short. A function whose record
      // outgrows that needs a larger bound in the loop above.
      ASSERT_NE(answer, HResult::InvalidArgument) << std::hex << group << ' ' << index;
      // Ok here is the channel's own result and says that the function was served. A zeroed record
      // can still get an OpenCL error in its result field, as the next test shows, and such a
      // function counts as served.
      served += answer == HResult::Ok;
    }
  }
  // Of the 420 codes, 101 are served at the largest size. Adding or dropping a function in these
  // groups changes the number, so it has to be updated along with them.
  EXPECT_EQ(served, 101);
}

// Sends records of zeros, so that every handle in them is null, and expects the code that belongs
// to whichever handle the function looks at first. Where a function takes several handles, the
// table therefore also fixes the order of its checks.
TEST_F(Channel, ANullHandleIsNamedByItsKind) {
  // The codes stand as plain numbers, so the test pins the values an application sees and not just
  // the names of the enumerators. The same kind of handle may get different codes: a null device
  // is -30 for GetDeviceInfo but -33 for RetainDevice.
  const std::pair<Function, int> cases[] = {
      {Function::GetPlatformInfo, -32},
      {Function::GetDeviceInfo, -30},
      {Function::RetainDevice, -33},
      {Function::ReleaseDevice, -33},
      {Function::RetainContext, -34},
      {Function::ReleaseContext, -34},
      {Function::RetainCommandQueue, -36},
      {Function::ReleaseCommandQueue, -36},
      {Function::Flush, -36},
      {Function::Finish, -36},
      {Function::GetSupportedImageFormats, -34},
      {Function::GetMemObjectInfo, -38},
      {Function::GetImageInfo, -38},
      {Function::RetainMemObject, -38},
      {Function::ReleaseMemObject, -38},
      {Function::EnqueueReadImage, -38},
      {Function::EnqueueCopyBuffer, -36},
      {Function::RetainSampler, -41},
      {Function::ReleaseSampler, -41},
      {Function::GetSamplerInfo, -41},
      {Function::RetainProgram, -44},
      {Function::ReleaseProgram, -44},
      {Function::BuildProgram, -44},
      {Function::CompileProgram, -44},
      {Function::GetProgramInfo, -44},
      {Function::CreateKernelsInProgram, -44},
      {Function::RetainKernel, -48},
      {Function::ReleaseKernel, -48},
      {Function::SetKernelArg, -48},
      {Function::GetKernelInfo, -48},
      {Function::GetKernelArgInfo, -48},
      {Function::GetKernelWorkGroupInfo, -48},
      {Function::WaitForEvents, 0},  // no events to wait for
      {Function::RetainEvent, -58},
      {Function::ReleaseEvent, -58},
      {Function::SetUserEventStatus, -58},
      {Function::SetEventCallback, -58},
      {Function::GetEventProfilingInfo, -58},
      {Function::ChangeImageFormat, -38},
      {Function::RetainThreadTrace, -30},
      {Function::ReleaseThreadTrace, -30},
      {Function::EnqueueThreadTraceCommand, -30},
      {Function::EnqueueNdRangeKernel, -48},
      {Function::EnqueueTask, -59},
      // Reads and writes name the memory object first; maps, unmaps and fills the queue.
      {Function::EnqueueReadBuffer, -38},
      {Function::EnqueueWriteImage, -38},
      {Function::EnqueueUnmapMemObject, -36},
      {Function::EnqueueFillBuffer, -36},
      {Function::EnqueueFillImage, -36},
  };
  // One record for all the functions in the table: the result comes first, and 13 fields of 8
  // bytes bring the whole to 112 bytes, the largest size the previous test sends. None of the
  // functions can turn it down as too short.
  struct Blank {
    Error result;
    uint64_t fields[13];
  };
  // The record goes out with a result of 0. A function that left it alone would answer 0, so every
  // row but WaitForEvents also shows that the status was written.
  for (const auto& [function, error] : cases) EXPECT_EQ(client.Call(function, Blank{}), Error{error});

  // A map answers a pointer and its status through the record.
  Error mapBuffer = Error::Ok, mapImage = Error::Ok;
  // Call returns the record's result, which for a map is the pointer, so it is dropped and the
  // status is read from the variable. That variable starts at Ok, and a call that wrote nothing
  // would fail the check below.
  std::ignore = client.Call(Function::EnqueueMapBuffer, cl::MapBufferCall{.pError = &mapBuffer});
  std::ignore = client.Call(Function::EnqueueMapImage, cl::MapImageCall{.pError = &mapImage});
  EXPECT_EQ(mapBuffer, Error{-36});
  EXPECT_EQ(mapImage, Error{-36});

  // Given a queue, what names a memory object names it first.
  EXPECT_EQ(client.Call(Function::EnqueueFillBuffer, cl::FillBufferCall{.pQueue = client.queue}), Error{-38});
  EXPECT_EQ(client.Call(Function::EnqueueFillImage, cl::FillImageCall{.pQueue = client.queue}), Error{-38});
  EXPECT_EQ(client.Call(Function::EnqueueUnmapMemObject, cl::UnmapCall{.pQueue = client.queue}), Error{-38});
  // Both variables still hold -36 from the calls without a queue, so finding -38 in them proves
  // that these calls wrote their status anew.
  std::ignore =
      client.Call(Function::EnqueueMapBuffer, cl::MapBufferCall{.pQueue = client.queue, .pError = &mapBuffer});
  std::ignore = client.Call(Function::EnqueueMapImage, cl::MapImageCall{.pQueue = client.queue, .pError = &mapImage});
  EXPECT_EQ(mapBuffer, Error{-38});
  EXPECT_EQ(mapImage, Error{-38});

  // A wait names the list when it has none, and the event when an entry is null.
  KolmEvent* const noEvent = nullptr;
  // Here the count promises one event. With a null list the list is at fault, -30; with a list
  // whose single entry is null the event is, -58. A count of 0 with no list succeeds, as in the
  // table above.
  EXPECT_EQ(client.Call(Function::WaitForEvents, cl::WaitForEventsCall{.count = 1}), Error{-30});
  EXPECT_EQ(client.Call(Function::WaitForEvents, cl::WaitForEventsCall{.count = 1, .pEvents = &noEvent}), Error{-58});
}

// A retained object outlives the release that follows it and still answers; until then the retain counts on the object
// and on its ancestors. Each object is fresh and held once, so it would not survive a retain that released.
TEST_F(Channel, ARetainedObjectOutlivesOneRelease) {
  KolmInfo* pDevice = nullptr;
  client.Must(
      client.Call(Function::GetDeviceIds,
                  cl::GetDeviceIdsCall{
                      .platform = cl::kPlatform, .type = cl::DeviceType::Gpu, .capacity = 1, .pDevices = &pDevice}));
  // This device came out of a plain Call and is handed to Keep, as are the other objects in these
  // tests that are obtained without Create. What Create returns is not passed to Keep.
  client.Keep(pDevice);
  KolmContext* pContext =
      client.Create(Function::CreateContext, cl::CreateContextCall{.deviceCount = 1, .pDevices = &client.device});
  KolmCommandQueue* pQueue = client.CreateQueue(0);
  KolmImage* pBuffer = client.CreateBuffer(16);
  KolmSampler* pSampler =
      client.Create(Function::CreateSampler, cl::CreateSamplerCall{.pContext = client.context,
                                                                   .addressing = cl::AddressingMode::ClampToEdge,
                                                                   .filter = cl::FilterMode::Nearest});
  KolmProgram* pProgram = client.CreateProgram(MultiplyAddBinary());
  // The kernel gets a program of its own. A program counts its kernels' references as well, so
  // making the kernel from pProgram would spoil the exact count that the row for pProgram expects.
  KolmProgram* pParent = client.CreateProgram(MultiplyAddBinary());
  // The program has to be built before a kernel can be created from it by name.
  client.Must(client.Call(Function::BuildProgram, cl::ObjectCall<KolmProgram>{.pObject = pParent}));
  KolmKernel* pKernel =
      client.Create(Function::CreateKernel, cl::CreateKernelCall{.pProgram = pParent, .pName = "test"});
  KolmEvent* pEvent = client.Create(Function::CreateUserEvent, cl::CreateUserEventCall{.pContext = client.context});
  // The row for the event reads this status back, so it checks a value that was set and not merely
  // that some answer comes.
  client.Must(client.Call(Function::SetUserEventStatus,
                          cl::SetUserEventStatusCall{.pEvent = pEvent, .status = cl::ExecutionStatus::Submitted}));
  KolmThreadTrace* pTrace =
      client.Create(Function::CreateThreadTrace, cl::CreateThreadTraceCall{.pDevice = client.device});

  const auto count = [&](auto* pObject, Function function, Info name) {
    return client.Ask<uint32_t>(function, pObject, name);
  };
  // A row pairs the two functions with a check that the object still works. The pointer is stored
  // as void because retain and release take a record with nothing but the object in it; the checks
  // capture the typed pointer instead. Objects with a usable reference count compare it with held,
  // and the others ignore the argument.
  const struct {
    Function retain, release;
    void* pObject;
    std::function<void(uint32_t held)> answers;  // held: the references the application has on the object
  } rows[] = {
      {Function::RetainDevice, Function::ReleaseDevice, pDevice,
       [&](uint32_t) { EXPECT_EQ(client.Ask<uint64_t>(Function::GetDeviceInfo, pDevice, Info::DeviceType), 4u); }},
      {Function::RetainContext, Function::ReleaseContext, pContext,
       [&](uint32_t) {
         // GetContextInfo is not offered, so the context proves that it is alive by making a user
         // event.
         EXPECT_EQ(client.TryCreate(Function::CreateUserEvent, cl::CreateUserEventCall{.pContext = pContext}),
                   Error::Ok);
       }},
      {Function::RetainCommandQueue, Function::ReleaseCommandQueue, pQueue,
       [&](uint32_t) {
         // GetCommandQueueInfo is not offered either, so the queue shows that it is alive by
         // finishing its work.
         EXPECT_EQ(client.Call(Function::Finish, cl::ObjectCall<KolmCommandQueue>{.pObject = pQueue}), Error::Ok);
       }},
      {Function::RetainMemObject, Function::ReleaseMemObject, pBuffer,
       [&](uint32_t held) { EXPECT_EQ(count(pBuffer, Function::GetMemObjectInfo, Info::MemReferenceCount), held); }},
      {Function::RetainSampler, Function::ReleaseSampler, pSampler,
       [&](uint32_t) {
         // 0x1140 is the Nearest filter that pSampler was made with. Its reference count cannot be
         // compared, since that query answers -59 for samplers.
         EXPECT_EQ(client.Ask<uint32_t>(Function::GetSamplerInfo, pSampler, Info::SamplerFilterMode), 0x1140u);
       }},
      {Function::RetainProgram, Function::ReleaseProgram, pProgram,
       [&](uint32_t held) { EXPECT_EQ(count(pProgram, Function::GetProgramInfo, Info::ProgramReferenceCount), held); }},
      // The program counts the kernel's references besides its own.
      {Function::RetainKernel, Function::ReleaseKernel, pKernel,
       [&](uint32_t held) {
         // The program's own reference comes on top of the kernel's: 1 + 2 = 3 after the retain,
         // and 1 + 1 = 2 after the release.
         EXPECT_EQ(count(pParent, Function::GetProgramInfo, Info::ProgramReferenceCount), 1 + held);
         EXPECT_EQ(client.Ask<uint32_t>(Function::GetKernelInfo, pKernel, Info::KernelNumArgs), 3u);
         // Index 2 is the last of the three arguments. Setting it shows that the kernel can still
         // be changed and not just queried.
         EXPECT_EQ(client.SetArg(pKernel, 2, 1.5f), Error::Ok);
       }},
      {Function::RetainEvent, Function::ReleaseEvent, pEvent,
       [&](uint32_t) {
         EXPECT_EQ(client.Ask<cl::ExecutionStatus>(Function::GetEventInfo, pEvent, Info::EventCommandExecutionStatus),
                   cl::ExecutionStatus::Submitted);
       }},
      {Function::RetainThreadTrace, Function::ReleaseThreadTrace, pTrace,
       [&](uint32_t) {
         EXPECT_GT(client.Ask<uint32_t>(Function::GetThreadTraceInfo, pTrace, Info::TraceEngineCount), 0u);
       }},
  };
  for (const auto& [retain, release, pObject, answers] : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(retain));
    EXPECT_EQ(client.Call(retain, cl::ObjectCall<void>{.pObject = pObject}), Error::Ok);
    // One reference from the creation and one from the retain make 2. After the release below, the
    // one from the creation is left, and the loop does not give that one up.
    answers(2);
    EXPECT_EQ(client.Call(release, cl::ObjectCall<void>{.pObject = pObject}), Error::Ok);
    answers(1);
  }
}

// What makes an object answers no object and names what it lacks through the error pointer.
TEST_F(Channel, ACreatorNamesWhatItLacks) {
  AllowAssertions();
  KolmImage* pImage = client.CreateBuffer(16);
  const cl::ImageFormat format{cl::ChannelOrder::Rgba, cl::ChannelType::Float};
  const cl::ImageDesc desc{cl::MemType::Image2d, 4, 4};
  // The type of the record's result is the type of pointer the function makes, so one lambda
  // serves all the creators. It returns the error and leaves that check to the caller, where the
  // expected code stands beside the record.
  const auto noObject = [&](Function function, auto record) {
    decltype(record.result) pObject = nullptr;
    const Error error = client.TryCreate(function, record, &pObject);
    EXPECT_EQ(pObject, nullptr) << std::hex << static_cast<uint32_t>(function);
    return error;
  };
  EXPECT_EQ(noObject(Function::CreateBuffer, cl::CreateBufferCall{.size = 4}), Error{-34});
  EXPECT_EQ(noObject(Function::CreateImage, cl::CreateImageCall{.pFormat = &format, .pDesc = &desc}), Error{-34});
  // With the context present, the check moves on to the format and the description. Leaving out
  // either one is an invalid value, -30.
  EXPECT_EQ(noObject(Function::CreateImage, cl::CreateImageCall{.pContext = client.context, .pDesc = &desc}),
            Error{-30});
  EXPECT_EQ(noObject(Function::CreateImage, cl::CreateImageCall{.pContext = client.context, .pFormat = &format}),
            Error{-30});
  EXPECT_EQ(noObject(Function::CreateSampler, cl::CreateSamplerCall{.addressing = cl::AddressingMode::ClampToEdge,
                                                                    .filter = cl::FilterMode::Nearest}),
            Error{-34});
  EXPECT_EQ(noObject(Function::CreateUserEvent, cl::CreateUserEventCall{}), Error{-34});
  EXPECT_EQ(noObject(Function::CreateFormatView, cl::CreateFormatViewCall{.pFormat = &format}), Error{-38});
  // A format view without a format answers -39, whereas CreateImage without one answers -30. The
  // buffer serves as the image here, since both are a KolmImage.
  EXPECT_EQ(noObject(Function::CreateFormatView, cl::CreateFormatViewCall{.pImage = pImage}), Error{-39});
  EXPECT_EQ(noObject(Function::CreateFlatView, cl::CreateFlatViewCall{}), Error{-38});
  // The missing device is named -33 here, while retaining a null thread trace answers -30.
  EXPECT_EQ(noObject(Function::CreateThreadTrace, cl::CreateThreadTraceCall{}), Error{-33});
}

// A sampler clamps to the edge and filters by the nearest or the linear rule, and tells what it was made with.
TEST_F(Channel, ASamplerKeepsWhatItWasMadeWith) {
  // Without ppSampler only the error is of interest, as in the four refused cases below.
  const auto sampler = [&](cl::AddressingMode addressing, cl::FilterMode filter, KolmSampler** ppSampler = nullptr) {
    return client.TryCreate(
        Function::CreateSampler,
        cl::CreateSamplerCall{
            .pContext = client.context, .normalizedCoords = 1, .addressing = addressing, .filter = filter},
        ppSampler);
  };
  using enum cl::AddressingMode;
  // ClampToEdge is the one addressing mode accepted in these tests. Both other modes come with a
  // valid filter, so the refusal can only be for the addressing.
  EXPECT_EQ(sampler(Clamp, cl::FilterMode::Nearest), Error{-30});
  EXPECT_EQ(sampler(None, cl::FilterMode::Linear), Error{-30});
  // The two filters are 0x1140 and 0x1141. The values just past either end, 0x1142 and 0x113F, are
  // refused, which tests both bounds.
  EXPECT_EQ(sampler(ClampToEdge, cl::FilterMode{0x1142}), Error{-30});
  EXPECT_EQ(sampler(ClampToEdge, cl::FilterMode{0x113F}), Error{-30});

  KolmSampler* pSampler = nullptr;
  client.Must(sampler(ClampToEdge, cl::FilterMode::Linear, &pSampler));
  // The context comes back as its pointer, written as a 64-bit number.
  EXPECT_EQ(client.Ask<uint64_t>(Function::GetSamplerInfo, pSampler, Info::SamplerContext),
            reinterpret_cast<uint64_t>(client.context));
  EXPECT_EQ(client.Ask<uint32_t>(Function::GetSamplerInfo, pSampler, Info::SamplerNormalizedCoords), 1u);
  EXPECT_EQ(client.Ask<uint32_t>(Function::GetSamplerInfo, pSampler, Info::SamplerAddressingMode), 0x1131u);
  EXPECT_EQ(client.Ask<uint32_t>(Function::GetSamplerInfo, pSampler, Info::SamplerFilterMode), 0x1141u);

  const auto ask = [&](Info name, cl::Query query) {
    return client.Call(Function::GetSamplerInfo,
                       cl::InfoCall<KolmSampler>{.pObject = pSampler, .name = name, .query = query});
  };
  uint64_t size = 0;
  // The reference count is a known name that is not offered, so it answers -59. A name the sampler
  // does not know answers -30 in the next call.
  EXPECT_EQ(ask(Info::SamplerReferenceCount, {8, &size}), Error{-59});
  EXPECT_EQ(ask(Info{0x1155}, {8, &size}), Error{-30});
  // The room is checked even when there is no buffer: 2 bytes are too few for a 4-byte value, and
  // 7 are too few for the 8-byte pointer. With a size of 4 the same null buffer is accepted, and
  // the width is still told.
  EXPECT_EQ(ask(Info::SamplerFilterMode, {2, nullptr}), Error{-30});
  EXPECT_EQ(ask(Info::SamplerContext, {7, nullptr}), Error{-30});
  EXPECT_EQ(ask(Info::SamplerFilterMode, {4, nullptr, &size}), Error::Ok);
  EXPECT_EQ(size, 4u);
}

// Every memory object, images too, reads as a buffer, with the flags it keeps and the size it has.
TEST_F(Channel, AMemoryObjectAnswersItsInformation) {
  KolmImage* pBuffer = client.CreateBuffer(64);
  // A size of 0 with a null buffer asks for the width alone. That is allowed here, though a room
  // of one byte too few is refused below.
  const auto width = [&](KolmImage* pObject, Info name) {
    uint64_t size = 0;
    client.Must(client.Call(Function::GetMemObjectInfo,
                            cl::InfoCall<KolmImage>{.pObject = pObject, .name = name, .query = {0, nullptr, &size}}));
    return size;
  };
  // Each row gives the width the query must report and the value it must write. The fields that
  // have no meaning for a plain buffer, such as the parent object or the Direct3D resource, answer
  // 0 and not an error.
  const struct {
    Info name;
    uint64_t width, value;
  } rows[] = {
      {Info::MemType, 4, 0x10F0},
      {Info::MemFlags, 8, 1},
      {Info::MemSize, 8, 64},
      {Info::MemHostPtr, 8, 0},
      {Info::MemMapCount, 4, 0},
      {Info::MemReferenceCount, 4, 1},
      {Info::MemContext, 8, reinterpret_cast<uint64_t>(client.context)},
      {Info::MemAssociatedMemObject, 8, 0},
      {Info::MemOffset, 8, 0},
      {Info::MemDx9MediaSurfaceInfo, 8, 0},
      {Info::MemD3d11Resource, 8, 0},
  };
  for (const auto& [name, bytes, value] : rows) {
    const auto where = testing::Message() << std::hex << static_cast<uint32_t>(name);
    EXPECT_EQ(width(pBuffer, name), bytes) << where;
    uint64_t answer = 0;
    // The answer starts at 0 and is 64 bits wide, so a 4-byte value fills its low half and
    // compares equal to the value in the row. The room is exactly the width, the least that must
    // be accepted.
    client.Must(client.Call(Function::GetMemObjectInfo,
                            cl::InfoCall<KolmImage>{.pObject = pBuffer, .name = name, .query = {bytes, &answer}}));
    EXPECT_EQ(answer, value) << where;
    // One byte less than the width must be refused, and together with the call above this fixes
    // the limit exactly.
    EXPECT_EQ(client.Call(Function::GetMemObjectInfo,
                          cl::InfoCall<KolmImage>{.pObject = pBuffer, .name = name, .query = {bytes - 1, &answer}}),
              Error{-30})
        << where;
  }
  EXPECT_EQ(client.Call(Function::GetMemObjectInfo,
                        cl::InfoCall<KolmImage>{.pObject = pBuffer, .name = Info{0x1109}, .query = {8, nullptr}}),
            Error{-30});
  KolmImage* pImage = client.CreateImage({cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt8}, 4, 4);
  // 0x10F0 is the type of the 64-byte buffer above too: the image does not give an image type
  // here.
  EXPECT_EQ(client.Ask<uint32_t>(Function::GetMemObjectInfo, pImage, Info::MemType), 0x10F0u);
  KolmImage* pReadOnly = client.CreateBuffer(8, nullptr, cl::mem_flag::kReadOnly | 0x100);
  // The read-only bit, 4, and the host-access bit, 0x100, are both kept. Since an access was
  // named, no read-write bit is added.
  EXPECT_EQ(client.Ask<uint64_t>(Function::GetMemObjectInfo, pReadOnly, Info::MemFlags), 0x104u);
}

// An image answers its own descriptor and format, each at its width.
TEST_F(Channel, AnImageAnswersItsDescriptor) {
  const cl::ImageFormat format{cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt8};
  KolmImage* pImage = client.CreateImage(format, 16, 8);
  // The host chooses the pitch, so the test asks for it first and requires no more than room for a
  // row: 16 pixels of 4 bytes are 64 bytes. The row in the table then checks its width and that
  // the answer stays the same.
  const uint64_t pitch = client.Ask<uint64_t>(Function::GetImageInfo, pImage, Info::ImageRowPitch);
  EXPECT_GE(pitch, 64u);
  // The format answers as two 32-bit numbers, the order first and the type after it. Read as one
  // 64-bit number, the order is the low half and the type the high half. A plain 2D image has a
  // depth and an array size of 1, but 0 mip levels and samples.
  const struct {
    Info name;
    uint64_t width, value;
  } rows[] = {
      {Info::ImageFormat, 8, uint64_t{ToUnderlying(format.type)} << 32 | ToUnderlying(format.order)},
      {Info::ImageElementSize, 8, 4},
      {Info::ImageRowPitch, 8, pitch},
      {Info::ImageWidth, 8, 16},
      {Info::ImageHeight, 8, 8},
      {Info::ImageDepth, 8, 1},
      {Info::ImageArraySize, 8, 1},
      {Info::ImageBuffer, 8, 0},
      {Info::ImageNumMipLevels, 4, 0},
      {Info::ImageNumSamples, 4, 0},
      {Info::ImageD3d11Subresource, 8, 0},
  };
  for (const auto& [name, bytes, value] : rows) {
    const auto where = testing::Message() << std::hex << static_cast<uint32_t>(name);
    uint64_t answer = 0, size = 0;
    // Value and width are asked for in a single call here, so both must come back together.
    client.Must(
        client.Call(Function::GetImageInfo,
                    cl::InfoCall<KolmImage>{.pObject = pImage, .name = name, .query = {bytes, &answer, &size}}));
    EXPECT_EQ(size, bytes) << where;
    EXPECT_EQ(answer, value) << where;
    EXPECT_EQ(client.Call(Function::GetImageInfo,
                          cl::InfoCall<KolmImage>{.pObject = pImage, .name = name, .query = {bytes - 1, &answer}}),
              Error{-30})
        << where;
  }
  EXPECT_EQ(client.Call(Function::GetImageInfo,
                        cl::InfoCall<KolmImage>{.pObject = pImage, .name = Info{0x111B}, .query = {8, nullptr}}),
            Error{-30});
  uint64_t size = 0;
  // For the tiling the test fixes the width alone and leaves the value open.
  client.Must(
      client.Call(Function::GetImageInfo,
                  cl::InfoCall<KolmImage>{.pObject = pImage, .name = Info::ImageTiling, .query = {0, nullptr, &size}}));
  EXPECT_EQ(size, 4u);
}

// An event answers its status only at four bytes and its times only at eight, and takes callbacks of the four states.
TEST_F(Channel, AnEventAnswersAtItsOwnWidths) {
  KolmEvent* pEvent = client.Create(Function::CreateUserEvent, cl::CreateUserEventCall{.pContext = client.context});
  // The value is thrown away, since these checks concern the status. The flag chooses between a
  // real buffer and a null one.
  const auto ask = [&](Function function, Info name, uint64_t size, bool buffer) {
    uint64_t value = 0;
    return client.Call(
        function, cl::InfoCall<KolmEvent>{.pObject = pEvent, .name = name, .query = {size, buffer ? &value : nullptr}});
  };
  EXPECT_EQ(ask(Function::GetEventInfo, Info::EventCommandExecutionStatus, 4, true), Error::Ok);
  EXPECT_EQ(ask(Function::GetEventInfo, Info::EventCommandExecutionStatus, 4, false), Error::Ok);
  // The width must match exactly. Eight bytes would hold the status but are refused, and a size of
  // 0 with no buffer, which asks other objects for the width, is refused as well. A null buffer at
  // the right width is accepted.
  EXPECT_EQ(ask(Function::GetEventInfo, Info::EventCommandExecutionStatus, 8, true), Error{-30});
  EXPECT_EQ(ask(Function::GetEventInfo, Info::EventCommandExecutionStatus, 0, false), Error{-30});
  EXPECT_EQ(ask(Function::GetEventInfo, Info{0x11D2}, 4, true), Error{-30});
  for (const Info name : {Info::ProfilingCommandStart, Info::ProfilingCommandEnd}) {
    EXPECT_EQ(ask(Function::GetEventProfilingInfo, name, 8, true), Error::Ok);
    EXPECT_EQ(ask(Function::GetEventProfilingInfo, name, 4, true), Error{-30});
    EXPECT_EQ(ask(Function::GetEventProfilingInfo, name, 16, true), Error{-30});
  }
  // Of the profiling times, only the start and the end are answered. These other names are refused
  // even at the right width.
  for (const Info name : {Info{0x1280}, Info{0x1281}, Info{0x1284}})
    EXPECT_EQ(ask(Function::GetEventProfilingInfo, name, 8, true), Error{-30});

  // The lambda captures nothing, so it converts to the plain function pointer that the record
  // takes.
  const auto note = [](void*, cl::ExecutionStatus, void*) {};
  // The accepted states run from 0 to 3, and -1 and 4 test the values just outside them.
  for (const int type : {-1, 0, 1, 2, 3, 4}) {
    EXPECT_EQ(
        client.Call(Function::SetEventCallback,
                    cl::SetEventCallbackCall{.pEvent = pEvent, .status = cl::ExecutionStatus{type}, .pCallback = note}),
        type >= 0 && type <= 3 ? Error::Ok : Error{-30})
        << type;
  }
}

// Of the sharing functions the channels serve only those that make images or find devices; the rest succeed and do
// nothing. A Direct3D 9 package of another size is not read.
TEST_F(Channel, TheSharingFunctionsThatDoNothingSucceed) {
  // The bytes are 0x5A and not 0, so that a write of zeros would show too. Both loops share this
  // record, and the comparison at the end covers all their calls.
  std::vector<uint8_t> record(64, 0x5A);
  for (const Function function : {Function::CreateFromD3d11Buffer, Function::CreateFromD3d11Texture3d,
                                  Function::EnqueueAcquireD3d11Objects, Function::EnqueueReleaseD3d11Objects}) {
    EXPECT_EQ(client.Send(function, record), HResult::Ok) << std::hex << static_cast<uint32_t>(function);
  }
  // GetInterfaceVersion has to come last: it writes to the shared record, and the checks for the
  // other two functions expect the first byte to be 0x5A still.
  for (const Function function : {Function::EnqueueAcquireDx9MediaSurfaces, Function::EnqueueReleaseDx9MediaSurfaces,
                                  Function::GetInterfaceVersion}) {
    // The accepted size, 32, comes after the two wrong ones for the same reason. Once the version
    // has been written, a package that was not read could no longer be told by its first byte.
    for (const uint32_t size : {31u, 33u, 32u}) {
      const cl::ChannelPackage package{
          .size = size, .function = function, .pRecord = record.data(), .recordSize = Low32(record.size())};
      EXPECT_EQ(RunD3d9ComputeCall(device(), &package, nullptr), HResult::Ok);
      // Only one of the nine calls writes: the version query in a package of the right size.
      const bool read = size == 32 && function == Function::GetInterfaceVersion;
      EXPECT_EQ(record[0], read ? 0x01 : 0x5A) << std::hex << static_cast<uint32_t>(function) << " size " << size;
    }
  }
  std::vector<uint8_t> expected(record.size(), 0x5A);
  // The version is the 64-bit number 0x60001, stored with its low byte first as 01 00 06 00 and
  // four zeros. The other 56 bytes must still hold 0x5A.
  std::ranges::fill(std::span(expected).first(8), 0);
  expected[0] = 0x01;
  expected[2] = 0x06;
  EXPECT_EQ(record, expected) << "only the version was written";
}

TEST_F(Channel, AnyKernelRunsInGroupsOfUpTo256) {
  KolmKernel* pKernel = client.BuildKernel(MultiplyAddBinary(), "test");
  // The function takes no input, so its record is nothing but the 64-bit result.
  struct Version {
    uint64_t result;
  };
  EXPECT_EQ(client.Call(Function::GetInterfaceVersion, Version{}), 0x60001u);
  uint64_t size = 0;
  client.Must(client.Call(
      Function::GetKernelWorkGroupInfo,
      cl::GetKernelWorkGroupInfoCall{.pKernel = pKernel, .name = Info::KernelWorkGroupSize, .query = {8, &size}}));
  EXPECT_EQ(size, 256u);
  EXPECT_EQ(client.Call(Function::GetKernelWorkGroupInfo,
                        cl::GetKernelWorkGroupInfoCall{.pKernel = pKernel, .name = Info{0x11B2}, .query = {8, &size}}),
            Error{-30});
}

// The one platform, in whatever room the caller gives: a list without room, or a call that asks for nothing, is
// refused and changes nothing.
TEST_F(Channel, ThePlatformListHoldsTheOnePlatform) {
  // The 7s and the 9 are marks that show whether a call has written to the list or to the count.
  uint64_t platforms[2] = {7, 7};
  uint32_t count = 9;
  const auto list = [&](uint32_t capacity, uint64_t* pPlatforms, uint32_t* pCount) {
    return client.Call(Function::GetPlatformIds,
                       cl::GetPlatformIdsCall{.capacity = capacity, .pPlatforms = pPlatforms, .pCount = pCount});
  };
  // A list with a capacity of 0 is refused although a count is given, and the count is not
  // written. Asking for the count alone takes a null list, as below.
  EXPECT_EQ(list(0, platforms, &count), Error{-30});
  EXPECT_EQ(list(2, nullptr, nullptr), Error{-30});
  EXPECT_THAT(platforms, testing::ElementsAre(7, 7));
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(list(0, nullptr, &count), Error::Ok);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(list(2, platforms, nullptr), Error::Ok);
  // There is room for two, but only the first entry is written. The platform's handle is 1, the
  // number that the platform and device queries in the other tests pass.
  EXPECT_THAT(platforms, testing::ElementsAre(1, 7));
}

// What the runtime does not offer answers CL_INVALID_OPERATION, whatever the record holds.
TEST_F(Channel, WhatIsNotOfferedIsAnInvalidOperationOrNoObject) {
  // 112 bytes again, so none of these functions can fail for want of room in its record.
  struct Blank {
    Error result;
    uint64_t fields[13];
  };
  for (const Function function :
       {Function::CreateSubDevices, Function::GetContextInfo, Function::GetCommandQueueInfo,
        Function::SetMemObjectDestructorCallback, Function::UnloadPlatformCompiler, Function::GetProgramBuildInfo,
        Function::EnqueueReadBufferRect, Function::EnqueueWriteBufferRect, Function::EnqueueMigrateMemObjects,
        Function::EnqueueTask, Function::EnqueueNativeKernel, Function::EnqueueMarkerWithWaitList,
        Function::EnqueueBarrierWithWaitList, Function::SetPrintfCallback}) {
    EXPECT_EQ(client.Call(function, Blank{}), Error{-59}) << std::hex << static_cast<uint32_t>(function);
  }
  // What would make an object it does not offer answers no object, and no error.
  struct Making {
    uint64_t result;
    uint64_t fields[13];
  };
  for (const Function function :
       {Function::CreateContextFromType, Function::CreateSubBuffer, Function::CreateProgramWithBuiltInKernels,
        Function::LinkProgram, Function::GetExtensionFunctionAddress}) {
    EXPECT_EQ(client.Call(function, Making{}), 0u) << std::hex << static_cast<uint32_t>(function);
  }
}

TEST_F(Channel, QueriesTellTheirSizeAndWriteOnlyWhatFits) {
  char text[64] = "untouched";
  uint64_t size = 0;
  const auto ask = [&](Info name, cl::Query query) {
    return client.Call(Function::GetDeviceInfo,
                       cl::InfoCall<KolmInfo>{.pObject = client.device, .name = name, .query = query});
  };
  // The device name is refused although 64 bytes are plenty, so here the name of the query is at
  // fault. For the version in the next call it is the room, as 10 bytes cannot hold the text.
  EXPECT_EQ(ask(Info::DeviceName, {sizeof text, text}), Error::InvalidValue);
  EXPECT_EQ(ask(Info::DeviceVersion, {10, text}), Error::InvalidValue);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(ask(Info::DeviceVersion, {0, nullptr, &size}), Error::Ok);
  // The size counts the closing zero: 23 characters and one more make 24.
  EXPECT_EQ(size, sizeof "OpenCL 1.2 VANDREL-KOLM");

  client.Must(client.Call(Function::GetPlatformInfo,
                          cl::GetPlatformInfoCall{.platform = 1, .name = Info{0x901}, .query = {sizeof text, text}}));
  EXPECT_STREQ(text, "OpenCL 1.2 VANDREL-KOLM(1.6.0)");
  EXPECT_EQ(client.Ask<uint32_t>(Function::GetDeviceInfo, client.device, Info{0x1018}), 16u);
  // This answer depends on the chip. DeviceFacts sets another chip and gets 0x21002 for the same
  // query.
  EXPECT_EQ(client.Ask<uint32_t>(Function::GetDeviceInfo, client.device, Info{0x21001}), 0x21007u);
}

// The device-id query of either host counts the one device, whatever room it is given, and makes it only for a GPU
// or any device; the queries that name a host device take the GPU as asked.
TEST_F(Channel, TheDeviceIdQueryCountsTheOneDevice) {
  AllowAssertions();
  // Type 4 is the GPU, 1 the default and 0xFFFFFFFF all devices, and these succeed. Types 2 and 8
  // find nothing and answer -31, yet the count is still written as 1. A wrong platform, a list
  // without room, or neither list nor count leaves the count at 9.
  const struct {
    uint64_t platform;
    uint64_t type;
    uint32_t capacity;
    bool devices, count;
    int error;
    uint32_t counted;  // 9: untouched
  } cases[] = {
      {1, 4, 1, true, true, 0, 1},     {1, 1, 1, true, true, 0, 1},    {1, 0xFFFFFFFF, 1, true, true, 0, 1},
      {1, 2, 1, true, true, -31, 1},   {1, 8, 1, false, true, -31, 1}, {2, 4, 1, true, true, -32, 9},
      {0, 4, 0, false, true, -32, 9},  {1, 4, 0, true, true, -30, 9},  {1, 4, 1, false, false, -30, 9},
      {1, 4, 0, false, false, -30, 9}, {1, 4, 0, false, true, 0, 1},
  };
  for (const auto& [platform, type, capacity, devices, count, error, counted] : cases) {
    const auto where = testing::Message() << platform << " " << type << " " << capacity << " " << devices << count;
    KolmInfo* pDevice = nullptr;
    uint32_t number = 9;
    const cl::GetDeviceIdsCall call{.platform = platform,
                                    .type = cl::DeviceType{type},
                                    .capacity = capacity,
                                    .pDevices = devices ? &pDevice : nullptr,
                                    .pCount = count ? &number : nullptr};
    EXPECT_EQ(client.Call(Function::GetDeviceIds, call), Error{error}) << where;
    // When no count was passed, the variable has to keep its 9 whatever the row says.
    EXPECT_EQ(number, count ? counted : 9u) << where;
    // A device is made only if the query succeeds and the caller gave a list to put it in.
    EXPECT_EQ(pDevice != nullptr, error == 0 && devices) << where;
    if (pDevice) client.Keep(pDevice);

    // The Direct3D 9 channel answers alike.
    pDevice = nullptr;
    // Both variables are reset, so the checks below cannot pass on what the Direct3D 11 call left
    // in them.
    number = 9;
    // The copy takes its own result, but its pointers still lead to the same pDevice and number.
    cl::GetDeviceIdsCall record9 = call;
    const cl::ChannelPackage package{
        .size = sizeof package, .function = Function::GetDeviceIds, .pRecord = &record9, .recordSize = sizeof record9};
    // The channel's result is Ok even in the rows that fail: it says that the record was handled,
    // while the OpenCL error stands inside the record.
    ASSERT_EQ(RunD3d9ComputeCall(device(), &package, nullptr), HResult::Ok);
    EXPECT_EQ(record9.result, Error{error}) << where;
    EXPECT_EQ(number, count ? counted : 9u) << where;
    if (pDevice) client.Keep(pDevice);
  }

  for (const uint64_t platform : {1, 2}) {
    KolmInfo* pDevice = nullptr;
    uint32_t number = 9;
    // The 5 is no handle that the test got from anywhere. The query still finds the one device,
    // and what makes it fail is the wrong platform.
    const cl::GetHostDeviceIdsCall call{
        .platform = platform, .hostDevice = 5, .capacity = 1, .pDevices = &pDevice, .pCount = &number};
    EXPECT_EQ(client.Call(Function::GetDeviceIdsFromD3d11, call), platform == 1 ? Error::Ok : Error{-32});
    EXPECT_EQ(number, platform == 1 ? 1u : 9u);
    if (pDevice) client.Keep(pDevice);
    // Cleared, so that the check below sees only a device that the Direct3D 9 query made.
    pDevice = nullptr;
    cl::GetHostDeviceIdsCall record9 = call;
    const cl::ChannelPackage package{.size = sizeof package,
                                     .function = Function::GetDeviceIdsFromDx9MediaAdapter,
                                     .pRecord = &record9,
                                     .recordSize = sizeof record9};
    ASSERT_EQ(RunD3d9ComputeCall(device(), &package, nullptr), HResult::Ok);
    EXPECT_EQ(record9.result, platform == 1 ? Error::Ok : Error{-32});
    EXPECT_EQ(pDevice != nullptr, platform == 1);
    if (pDevice) client.Keep(pDevice);
  }
}

// What an application learns of the device, at the width the query gives, on a chip of the newest generation with
// 4 GiB: a generation without a code of its own answers the first code, and an allocation may take a quarter of the
// memory. The queries left unset answer an invalid value.
class DeviceFacts : public DeviceTest {
 protected:
  // The chip is set in the body of the constructor, which runs after the members are initialised.
  // A client held as a member, as in Channel, would be built before this line, so the test makes
  // its client itself.
  DeviceFacts() { options.chip = {143, 70}; }
};

TEST_F(DeviceFacts, EachQueryAnswersItsValueAtItsWidth) {
  ComputeClient client{host()};
  // Widened before the shift, because 4 << 30 is 2 to the power of 32 and does not fit in 32 bits.
  constexpr uint64_t kMemory = uint64_t{4} << 30;
  const struct {
    uint32_t name;
    uint64_t value;
    uint64_t width;
  } kFacts[] = {
      {0x1000, 4, 8},    {0x1003, 3, 4},           {0x1004, 256, 8},   {0x100D, 64, 4},        {0x100E, 128, 4},
      {0x100F, 8, 4},    {0x1010, kMemory / 4, 8}, {0x1011, 4096, 8},  {0x1012, 4096, 8},      {0x1013, 2048, 8},
      {0x1014, 2048, 8}, {0x1015, 2048, 8},        {0x1016, 1, 4},     {0x1017, 1024, 8},      {0x1018, 16, 4},
      {0x101B, 6, 8},    {0x101F, kMemory, 8},     {0x1020, 65536, 8}, {0x1021, 8, 4},         {0x1023, 32768, 8},
      {0x1026, 1, 4},    {0x1031, 1, 8},           {0x1035, 0, 4},     {0x1040, 0x1000000, 8}, {0x21001, 0x21002, 4},
  };
  // All these queries get 8 bytes of room, and those with a width of 4 must accept it and report
  // 4. An event would refuse a room larger than its answer. The value starts at 0, so a 4-byte
  // answer leaves the upper half clear.
  for (const auto& fact : kFacts) {
    uint64_t value = 0, size = 0;
    client.Must(client.Call(Function::GetDeviceInfo, cl::InfoCall<KolmInfo>{.pObject = client.device,
                                                                            .name = Info{fact.name},
                                                                            .query = {sizeof value, &value, &size}}));
    EXPECT_EQ(value, fact.value) << std::hex << fact.name;
    EXPECT_EQ(size, fact.width) << std::hex << fact.name;
  }
  uint64_t sizes[4] = {};
  client.Must(client.Call(
      Function::GetDeviceInfo,
      cl::InfoCall<KolmInfo>{.pObject = client.device, .name = Info{0x1005}, .query = {sizeof sizes, sizes}}));
  // The answer is three 8-byte sizes, one for each dimension, so the fourth entry stays 0 although
  // there is room for it.
  EXPECT_THAT(sizes, testing::ElementsAre(256, 256, 256, 0));

  const std::pair<uint32_t, std::string_view> kTexts[] = {
      {0x102C, "Orrentide, Inc."},
      {0x102E, "FULL_PROFILE"},
      {0x102F, "OpenCL 1.2 VANDREL-KOLM"},
      {0x1030, "cl_khr_dx9_media_sharing cl_khr_d3d11_sharing cl_vandrel_kolm"},
      {0x103D, "OpenCL C 1.2"},
  };
  for (const auto& [name, text] : kTexts) {
    char answer[80] = {};
    uint64_t size = 0;
    client.Must(client.Call(
        Function::GetDeviceInfo,
        cl::InfoCall<KolmInfo>{.pObject = client.device, .name = Info{name}, .query = {sizeof answer, answer, &size}}));
    EXPECT_EQ(answer, text);
    EXPECT_EQ(size, text.size() + 1);
  }

  // The ranges include both ends and name 42 queries. With the two tables above and 0x1005 they
  // leave no name between 0x1003 and 0x1049 unchecked, so a query that gains an answer has to move
  // from here to one of the tables.
  const std::pair<uint32_t, uint32_t> kUnset[] = {
      {0x1006, 0x100C}, {0x1019, 0x101A}, {0x101C, 0x101E}, {0x1022, 0x1022}, {0x1024, 0x1025}, {0x1027, 0x102B},
      {0x102D, 0x102D}, {0x1032, 0x1034}, {0x1036, 0x103C}, {0x103E, 0x103F}, {0x1041, 0x1049}};
  std::vector<uint32_t> unset;
  for (const auto& [first, last] : kUnset)
    for (uint32_t name = first; name <= last; ++name) unset.push_back(name);
  for (const uint32_t name : unset) {
    uint64_t value = 0;
    EXPECT_EQ(client.Call(Function::GetDeviceInfo,
                          cl::InfoCall<KolmInfo>{
                              .pObject = client.device, .name = Info{name}, .query = {sizeof value, &value}}),
              Error::InvalidValue)
        << std::hex << name;
  }
}

// An object for which there is no host memory is not made, and each creator names the want in its own words.
TEST_F(Channel, EachCreatorWithoutMemoryAnswersItsCode) {
  KolmProgram* pProgram = client.CreateProgram(MultiplyAddBinary());
  // The program is created and built before any failure is set, so the kernel's row can fail only
  // in CreateKernel.
  client.Must(client.Call(Function::BuildProgram, cl::ObjectCall<KolmProgram>{.pObject = pProgram}));
  const struct {
    const char* what;
    Error error;
    std::function<Error()> create;
  } kCreators[] = {
      {"sampler", Error::OutOfHostMemory,
       [&] {
         return client.TryCreate(Function::CreateSampler,
                                 cl::CreateSamplerCall{.pContext = client.context,
                                                       .addressing = cl::AddressingMode::ClampToEdge,
                                                       .filter = cl::FilterMode::Nearest});
       }},
      {"user event", Error::OutOfResources,
       [&] {
         return client.TryCreate(Function::CreateUserEvent, cl::CreateUserEventCall{.pContext = client.context});
       }},
      {"queue", Error::OutOfResources,
       [&] {
         return client.TryCreate(
             Function::CreateCommandQueue,
             cl::CreateCommandQueueCall{.pContext = client.context, .properties = cl::kQueueImmediate});
       }},
      {"kernel", Error::OutOfResources,
       [&] {
         return client.TryCreate(Function::CreateKernel, cl::CreateKernelCall{.pProgram = pProgram, .pName = "test"});
       }},
      {"thread trace", Error::OutOfHostMemory,
       [&] {
         return client.TryCreate(Function::CreateThreadTrace, cl::CreateThreadTraceCall{.pDevice = client.device});
       }},
  };
  for (const auto& creator : kCreators) {
    // The failure is in force for the creator alone and is lifted before the check, whose own
    // message may need memory.
    platform::control::FailAllocation(1);
    const Error error = creator.create();
    platform::control::FailAllocation(0);
    EXPECT_EQ(error, creator.error) << creator.what;
  }
}

// A kernel tells its argument count, and each argument's address space by the space that its metadata names.
TEST_F(Channel, AKernelTellsItsArgumentsAddressSpaces) {
  using enum ArgumentMemory;
  // Eight kinds of memory map to four qualifiers, so the rows also fix which kinds answer alike.
  // Of the global kinds, PlainGlobal answers 0x119B, while Global answers 0x119E, the same as a
  // plain value.
  const std::pair<ArgumentMemory, uint32_t> spaces[] = {
      {PlainGlobal, 0x119B}, {LocalInGlobal, 0x119C},     {Local, 0x119C},  {ConstantInGlobal, 0x119D},
      {Constant, 0x119D},    {ConstantInSegment, 0x119D}, {Global, 0x119E}, {None, 0x119E},
  };
  std::vector<KernelArgument> arguments;
  for (uint32_t i = 0; i < std::size(spaces); ++i) {
    // The arguments lie 16 bytes apart and are numbered in the order of the table, so that
    // argument i belongs to row i.
    KernelArgument argument = GlobalPointer("a", i, 16 * i);
    argument.memory = spaces[i].first;
    // None means that the argument is not a pointer, so the whole entry is replaced by an int at
    // the same offset and not just its memory kind.
    if (spaces[i].first == None) argument = {.name = "n", .type = ArgumentType::Int, .offset = 16 * i};
    arguments.push_back(argument);
  }
  // The queries read the metadata only, so the kernel does without code.
  KolmKernel* pKernel = client.BuildKernel(MakeKernelBinary(TestKernel::NoCode, arguments), "test");
  EXPECT_EQ(client.Ask<uint32_t>(Function::GetKernelInfo, pKernel, Info::KernelNumArgs), std::size(spaces));
  EXPECT_EQ(client.Call(Function::GetKernelInfo,
                        cl::InfoCall<KolmKernel>{.pObject = pKernel, .name = Info{0x1190}, .query = {4, nullptr}}),
            Error{-30});
  const auto ask = [&](uint32_t index, Info name, uint32_t& value) {
    return client.Call(
        Function::GetKernelArgInfo,
        cl::GetKernelArgInfoCall{.pKernel = pKernel, .index = index, .name = name, .query = {sizeof value, &value}});
  };
  for (uint32_t i = 0; i < std::size(spaces); ++i) {
    uint32_t qualifier = 0;
    client.Must(ask(i, Info::KernelArgAddressQualifier, qualifier));
    EXPECT_EQ(qualifier, spaces[i].second) << i;
  }
  uint32_t value = 0;
  // The eight arguments have the indexes 0 to 7, so 8 is the first that does not exist and answers
  // -49. A valid index with a name that is not answered gives -30.
  EXPECT_EQ(ask(std::size(spaces), Info::KernelArgAddressQualifier, value), Error{-49});
  EXPECT_EQ(ask(0, Info{0x1197}, value), Error{-30});
}

TEST_F(Channel, EveryListedImageFormatCanBeMade) {
  // Room for 200 is well above the 104 formats expected, so the list cannot be cut short by its
  // capacity.
  std::vector<cl::ImageFormat> formats(200);
  uint32_t count = 0;
  client.Must(
      client.Call(Function::GetSupportedImageFormats,
                  cl::GetSupportedImageFormatsCall{
                      .pContext = client.context, .capacity = 200, .pFormats = formats.data(), .pCount = &count}));
  // This has to stop the test on failure, because the count bounds the part of the vector that the
  // loop reads.
  ASSERT_EQ(count, 104u);
  for (const cl::ImageFormat format : std::span(formats).first(count)) {
    KolmImage* pImage = client.CreateImage(format, 300, 2);
    const auto element = client.Ask<uint64_t>(Function::GetImageInfo, pImage, Info::ImageElementSize);
    // An element of YUY2 covers two pixels, so a row of 300 pixels has 150 elements.
    const uint64_t elements = format.order == cl::ChannelOrder::Yuy2 ? 150 : 300;
    EXPECT_GE(client.Ask<uint64_t>(Function::GetImageInfo, pImage, Info::ImageRowPitch), element * elements);
    // Released at once, so that the images of 104 formats do not all exist together.
    client.Release(pImage);
  }
}

TEST_F(Channel, RefusesMemoryObjectsThatCannotBe) {
  const auto buffer = [&](uint64_t flags, uint64_t size) {
    return client.TryCreate(Function::CreateBuffer,
                            cl::CreateBufferCall{.pContext = client.context, .flags = flags, .size = size});
  };
  // 0x3 and 0x6 name two accesses at once, 0x180 names two host accesses, and 0x20 asks for a copy
  // but gives no data. 0x8 and 0x10 are refused by themselves.
  for (const uint64_t flags : {0x3, 0x6, 0x8, 0x10, 0x20, 0x180}) EXPECT_EQ(buffer(flags, 4), Error::InvalidValue);
  // The low 32 bits of 0x100000004 are 4, so a size cut to 32 bits would pass for a small valid
  // buffer. The largest 64-bit value would wrap around if anything were added to it.
  for (const uint64_t size : {uint64_t{0x100000004}, UINT64_MAX}) EXPECT_EQ(buffer(0, size), Error::InvalidValue);

  const auto image = [&](cl::ImageDesc desc, cl::ChannelType type = cl::ChannelType::Float) {
    const cl::ImageFormat format{cl::ChannelOrder::Rgba, type};
    return client.TryCreate(Function::CreateImage,
                            cl::CreateImageCall{.pContext = client.context, .pFormat = &format, .pDesc = &desc});
  };
  EXPECT_EQ(image({cl::MemType::Image3d, 4, 4, 4}), Error::InvalidImageSize);
  // Again a width whose low 32 bits are a harmless 4.
  EXPECT_EQ(image({cl::MemType::Image2d, 0x100000004, 4}), Error::InvalidImageSize);
  // Each side fits in 32 bits, but 32768 by 32768 pixels of 16 bytes come to 16 GiB.
  EXPECT_EQ(image({cl::MemType::Image2d, 0x8000, 0x8000}), Error::InvalidImageSize);
  // The size is one that NewMemoryObjectsKeepTheirFlags gets an image for, so the refusal is for
  // the format: the 565 type does not go with the Rgba order.
  EXPECT_EQ(image({cl::MemType::Image2d, 4, 4}, cl::ChannelType::UnormShort565), Error::ImageFormatNotSupported);
}

// The access and host-access flags of a new buffer or image: read-write is added when no access is named, one access
// and at most one host access may be, and the object keeps what it was given with that addition.
TEST_F(Channel, NewMemoryObjectsKeepTheirFlags) {
  // The kept flags are signed so that -30 can mark a refusal. 0x80 names a host access alone and
  // becomes 0x81, 0x202 already names an access and stays, and 5 is refused because it joins 1 and
  // 4. 0x21 fails since no data comes with the copy flag.
  const struct {
    uint64_t flags;
    int64_t kept;  // -30: refused
  } cases[] = {
      {0, 1},         {1, 1},       {2, 2},         {4, 4},      {0x80, 0x81}, {0x100, 0x101},
      {0x200, 0x201}, {0x40, 0x41}, {0x202, 0x202}, {5, -30},    {7, -30},     {0x280, -30},
      {0x300, -30},   {0x380, -30}, {0x9, -30},     {0x11, -30}, {0x21, -30},
  };
  const uint32_t data = 0;
  const cl::ImageFormat format{cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt8};
  const cl::ImageDesc desc{cl::MemType::Image2d, 4, 4};
  for (const auto& [flags, kept] : cases) {
    const auto where = testing::Message() << std::hex << "flags " << flags;
    KolmImage* pBuffer = nullptr;
    KolmImage* pImage = nullptr;
    // The buffer and the image get the same flags, and one row judges both, so the two creators
    // must follow the same rules.
    const Error bufferError = client.TryCreate(
        Function::CreateBuffer, cl::CreateBufferCall{.pContext = client.context, .flags = flags, .size = 4}, &pBuffer);
    const Error imageError = client.TryCreate(
        Function::CreateImage,
        cl::CreateImageCall{.pContext = client.context, .flags = flags, .pFormat = &format, .pDesc = &desc}, &pImage);
    if (kept < 0) {
      EXPECT_EQ(bufferError, Error{-30}) << where;
      EXPECT_EQ(imageError, Error{-30}) << where;
      EXPECT_EQ(pBuffer, nullptr) << where;
      EXPECT_EQ(pImage, nullptr) << where;
      continue;
    }
    // These stop the test, because the queries below need both objects.
    ASSERT_NE(pBuffer, nullptr) << where;
    ASSERT_NE(pImage, nullptr) << where;
    EXPECT_EQ(client.Ask<uint64_t>(Function::GetMemObjectInfo, pBuffer, Info::MemFlags), uint64_t(kept)) << where;
    EXPECT_EQ(client.Ask<uint64_t>(Function::GetMemObjectInfo, pImage, Info::MemFlags), uint64_t(kept)) << where;
  }
  // Copying needs the data, and data without the copy flag is not read.
  KolmImage* pCopied = nullptr;
  // The same flag, 0x20, is refused in RefusesMemoryObjectsThatCannotBe, where no data is given.
  // The data is what makes the difference.
  EXPECT_EQ(
      client.TryCreate(Function::CreateBuffer,
                       cl::CreateBufferCall{.pContext = client.context, .flags = 0x20, .size = 4, .pHostData = &data},
                       &pCopied),
      Error::Ok);
  EXPECT_EQ(client.TryCreate(Function::CreateBuffer,
                             cl::CreateBufferCall{.pContext = client.context, .size = 4, .pHostData = &data}),
            Error::Ok);
}

// The format list gives as many formats as there is room for, and always the whole count.
TEST_F(Channel, TheFormatListFillsTheRoomGiven) {
  // Entries of 7 mark what the list has not written.
  std::vector<cl::ImageFormat> formats(5, cl::ImageFormat{cl::ChannelOrder{7}, cl::ChannelType{7}});
  uint32_t count = 0;
  const auto list = [&](uint32_t capacity, cl::ImageFormat* pFormats, uint32_t* pCount) {
    return client.Call(Function::GetSupportedImageFormats,
                       cl::GetSupportedImageFormatsCall{
                           .pContext = client.context, .capacity = capacity, .pFormats = pFormats, .pCount = pCount});
  };
  // As with the platforms, a list without room is refused before the count is written, so the
  // count stays 0.
  EXPECT_EQ(list(0, formats.data(), &count), Error{-30});
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list(0, nullptr, &count), Error::Ok);
  EXPECT_EQ(count, 104u);
  EXPECT_EQ(list(3, formats.data(), nullptr), Error::Ok);
  // With room for three, the entries 0 to 2 are filled and entry 3 keeps its mark in both fields.
  EXPECT_NE(ToUnderlying(formats[2].order), 7u);
  EXPECT_EQ(ToUnderlying(formats[3].order), 7u);
  EXPECT_EQ(ToUnderlying(formats[3].type), 7u);
}

TEST_F(Channel, AFailedHostCallLeavesNoObjectBehind) {
  AllowAssertions();
  const uint32_t data = 7;
  // Runs one creation again and again until the sweep has no more failures to try. In each pass
  // there is either an object with Ok or no object with OutOfResources. An object alongside an
  // error, or Ok without an object, fails the test.
  const auto sweepCreation = [&](Function function, const auto& record) {
    for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
      // Declared inside the loop, so an object from an earlier pass cannot be taken for one made
      // in this pass.
      decltype(record.result) pObject = nullptr;
      const Error error = sweep.Run(kernel(), [&] { return client.TryCreate(function, record, &pObject); });
      EXPECT_EQ(error, pObject ? Error::Ok : Error::OutOfResources);
    }
  };
  sweepCreation(Function::CreateContext, cl::CreateContextCall{.deviceCount = 1, .pDevices = &client.device});
  // The buffer is made with data to copy, so the sweep also covers what the host is asked to do to
  // fill it.
  sweepCreation(Function::CreateBuffer,
                cl::CreateBufferCall{
                    .pContext = client.context, .flags = cl::mem_flag::kCopyHostPtr, .size = 4, .pHostData = &data});
}

TEST_F(Channel, SharingATextureTakesExactlyOneResource) {
  const auto pSurface = host().CreateSurface({sim::Format::Nv12, 16, 8});
  Error error{};
  cl::CreateSharedImageCall call{.pContext = client.context, .hostHandle = 1, .pError = &error};
  // The call passes two resources where one is expected. Unlike a wrong argument in the record,
  // this fails the channel call itself, and the error pointer is written as well.
  EXPECT_EQ(client.Send(Function::CreateFromD3d11Texture2d, {reinterpret_cast<uint8_t*>(&call), sizeof call},
                        {pSurface.get(), pSurface.get()}),
            HResult::Fail);
  EXPECT_EQ(error, Error::InvalidD3d11Resource);
}

TEST_F(Channel, TheDirect3D9ChannelSharesOnePlane) {
  const SurfacePtr pSurface = MakeSurface(device(), 16, 8, SurfaceFormatId::Nv12);
  // The surface travels beside the package as an argument of its own. The handle 5 is just a
  // number in the record, which the query below must give back.
  cl::CreateSharedImageCall call{.pContext = client.context, .hostHandle = 5, .subresourceOrPlane = 1};
  cl::ChannelPackage package{.size = 24,
                             .flags = 1,
                             .function = Function::CreateFromDx9MediaSurface,
                             .pRecord = &call,
                             .recordSize = sizeof call};
  // With a size of 24 the package is not read: the call succeeds, but no image is made and the
  // result stays null.
  EXPECT_EQ(RunD3d9ComputeCall(device(), &package, pSurface.get()), HResult::Ok);
  EXPECT_EQ(call.result, nullptr);

  package.size = sizeof package;
  ASSERT_EQ(RunD3d9ComputeCall(device(), &package, pSurface.get()), HResult::Ok);
  KolmImage* pPlane = client.Keep(call.result);
  // Plane 1 of an NV12 surface holds the colour at half the width, so 16 pixels become 8.
  EXPECT_EQ(client.Ask<uint64_t>(Function::GetImageInfo, pPlane, Info::ImageWidth), 8u);
  EXPECT_EQ(client.Ask<uint64_t>(Function::GetMemObjectInfo, pPlane, Info::MemDx9MediaSurfaceInfo), 5u);
  // Sharing also leaves its mark on the surface itself, where the rest of the device can see it.
  EXPECT_TRUE(pSurface->Records().Get<OriginRecord>().sharedWithCompute);
  client.Release(pPlane);
}

}  // namespace
}  // namespace zyl::test
