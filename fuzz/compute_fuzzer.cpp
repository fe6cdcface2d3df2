// The compute channel's memory objects, commands, events and queries. Handles and host memory are always good, as the
// interface demands; every number may be hostile. The simulated GPU runs the copies and fills, and checks their bounds.

#include <algorithm>
#include <utility>

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "fuzz/support/surfaces.h"
#include "support/compute_client.h"

namespace zyl::fuzz {
namespace {

using cl::Function;
using enum cl::Function;

// The count includes calls that the driver refuses, so together with the check for spent input in
// Run it bounds how long one input can take.
constexpr int kMaxCalls = 64;
constexpr uint64_t kBufferSize = 1024;
constexpr uint64_t kSide = 16;

// A hostile size is either small enough for the host memory, or too large for any object.
constexpr uint64_t kMaxSmallSize = 255;
constexpr uint64_t kMinHugeSize = (uint64_t{1} << 31) - 1;
constexpr size_t kHostMemorySize = 4 << 20;

constexpr cl::ImageFormat kFormats[] = {
    {cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt8},     {cl::ChannelOrder::R, cl::ChannelType::UnormInt8},
    {cl::ChannelOrder::Rg, cl::ChannelType::UnsignedInt16},   {cl::ChannelOrder::Rgba, cl::ChannelType::Float},
    {cl::ChannelOrder::Rgb, cl::ChannelType::UnormInt101010}, {cl::ChannelOrder::Nv12, cl::ChannelType::UnormInt8},
    {cl::ChannelOrder::Yuy2, cl::ChannelType::UnormInt8},     {cl::ChannelOrder::P010, cl::ChannelType::UnormInt16}};

// It outlives every command, as an application's memory must.
uint8_t* HostMemory() {
  // Made on the first call and then kept for the life of the process, so whatever one run's reads
  // leave in it is still there for the next run.
  static Bytes memory(kHostMemorySize);
  return memory.data();
}

// Holds the handles that calls may use and builds one random call at a time from them. A
// successful creation adds its handle to m_objects and a release removes it, so a picked object is
// either live or null. Events are only ever added, so an event in the list stays usable for the
// rest of the run.
class Application {
 public:
  // Members are initialised in the order of their declaration: the surface pool receives the input
  // before the queue's flag is drawn from it. Changing that order can change what a stored input
  // means.
  Application(sim::Host& host, Input& input)
      : m_host(host), m_input(input), m_surfaces(host, input), m_client(host, input.Flag() ? cl::kQueueImmediate : 0) {
    // Both kinds of object exist from the start, so copies and transfers have something to work on
    // before any creation succeeds. Each image has as many bytes as a buffer: 16 x 16 pixels of 4
    // bytes are 1024.
    m_objects = {m_client.CreateBuffer(kBufferSize), m_client.CreateImage(kFormats[0], kSide, kSide),
                 m_client.CreateBuffer(kBufferSize), m_client.CreateImage(kFormats[0], kSide, kSide)};
  }

  void MakeCall() {
    using A = Application;
    // The input picks a row, so moving or inserting one changes which calls a stored input makes.
    constexpr void (A::*kCalls[])() = {&A::MakeBuffer,    &A::MakeImage,      &A::ShareSurface,  &A::MakeView,
                                       &A::ReleaseObject, &A::TransferBuffer, &A::TransferImage, &A::FillBuffer,
                                       &A::FillImage,     &A::CopyBuffer,     &A::CopyRect,      &A::CopyImage,
                                       &A::CopyAcross,    &A::MapBuffer,      &A::MapImage,      &A::Unmap,
                                       &A::AddUserEvent,  &A::Wait,           &A::Ask,           &A::SendCleared};
    (this->*m_input.Pick(kCalls))();
    // Events() may have handed out the address of m_pNewEvent, and the driver fills it during the
    // call. Only now does the event join the list. The exchange clears the field, so that a later
    // call which asks for no event doesn't add the same one twice.
    if (m_pNewEvent) m_events.push_back(m_client.Keep(std::exchange(m_pNewEvent, nullptr)));
  }

 private:
  // The result is dropped because a refusal is an ordinary answer to a hostile record.
  void Send(Function function, const auto& record) { static_cast<void>(m_client.Call(function, record)); }

  // Only a handle that the driver really returned joins the list, so a refused creation leaves
  // m_objects as it was.
  void Make(Function function, const auto& record, std::vector<sim::HostSurface*> surfaces = {}) {
    KolmImage* pObject = nullptr;
    static_cast<void>(m_client.TryCreate(function, record, &pObject, std::move(surfaces)));
    if (pObject) m_objects.push_back(pObject);
  }

  // Arguments

  KolmImage* Object() { return m_input.Misbehaves() ? nullptr : m_input.Pick(m_objects); }
  uint32_t Blocking() { return m_input.Below(2); }
  uint64_t Flags() { return m_input.Or<uint64_t>(m_input.OneIn(4) ? cl::mem_flag::kCopyHostPtr : 0); }
  // Any flag other than the read-write one brings the host memory with it, unless the input turns
  // the 1 into a 0, which gives a flag without its pointer. With no such flag the && stops early:
  // the result is null and no input is used.
  void* HostDataFor(uint64_t flags) {
    return flags & ~cl::mem_flag::kReadWrite && m_input.Or(1) ? HostMemory() : nullptr;
  }
  // The sound modes are the single bits 1, 2 and 4; combinations come only from Or.
  cl::MapMode Mode() { return m_input.Or(cl::MapMode{uint64_t{1} << m_input.Below(3)}); }

  // Keeps hostile sizes out of the gap between the host memory and the huge sizes. With a sound
  // value of 1024, a drawn 1024 passes as it is, 1000 becomes 1000 % 256 = 232, and anything from
  // 2^31 - 1 up passes unchanged, for the driver to refuse.
  uint64_t Size(uint64_t sound) {
    const uint64_t size = m_input.Or(sound);
    return size == sound || size >= kMinHugeSize ? size : size % (kMaxSmallSize + 1);
  }
  // Sound offsets run from 0 to 112 and sound lengths from 16 to 128, so the furthest sound range
  // ends at 240, well inside a buffer of 1024 bytes. A hostile offset needs no limit like that of
  // Size, because it applies to the object and not to the host memory.
  uint64_t Offset() { return m_input.Or<uint64_t>(16 * m_input.Below(8)); }
  uint64_t Length() { return Size(16 + 16 * m_input.Below(8)); }
  // A pitch multiplies the rows of host memory that a command touches, so it is bounded even when
  // hostile: at most 16 * 254 = 4064 bytes, which over 255 rows makes 1,036,320 of the 4 MiB.
  uint64_t HostPitch() { return m_input.Misbehaves() ? 16 * m_input.Below(kMaxSmallSize) : 0; }

  // Sound origins are even and at most 6, and sound regions are even and at most 8, so they end by
  // 14 in an image of 16 x 16. Even numbers also suit the formats whose chroma is subsampled, such
  // as NV12.
  cl::Size3 Origin() {
    return {m_input.Or<uint64_t>(2 * m_input.Below(4)), m_input.Or<uint64_t>(2 * m_input.Below(4)),
            m_input.Or<uint64_t>(0)};
  }
  cl::Size3 Region() { return {Size(2 + 2 * m_input.Below(4)), Size(2 + 2 * m_input.Below(4)), Size(1)}; }

  // Order and type are replaced independently, so a known order can meet a type that doesn't go
  // with it.
  cl::ImageFormat Format() {
    const cl::ImageFormat format = m_input.Pick(kFormats);
    return {m_input.Or(format.order), m_input.Or(format.type)};
  }

  // The wait list is the tail of m_events itself: with five events and a count of 2 it starts at
  // m_events[3]. The vector must therefore not grow until the call has returned, which is why a
  // new event goes to m_pNewEvent first. An empty list is passed as null, as OpenCL asks.
  cl::Events Events() {
    const auto count = static_cast<uint32_t>(std::min<size_t>(m_input.Below(3), m_events.size()));
    return {count, count ? &m_events[m_events.size() - count] : nullptr, m_input.OneIn(3) ? &m_pNewEvent : nullptr};
  }

  // Objects

  void MakeBuffer() {
    // Drawn once and used twice, so that the host pointer is chosen for the very flags that the
    // driver sees.
    const uint64_t flags = Flags();
    Make(CreateBuffer, cl::CreateBufferCall{nullptr, m_client.context, flags, Size(kBufferSize), HostDataFor(flags)});
  }

  void MakeImage() {
    const uint64_t flags = Flags();
    const cl::ImageFormat format = Format();
    const cl::ImageDesc desc{m_input.Or(cl::MemType::Image2d), Size(kSide), Size(kSide), Size(0), Size(0), HostPitch()};
    Make(CreateTiledImage, cl::CreateTiledImageCall{nullptr, m_client.context, flags, &format, &desc,
                                                    m_input.Or(m_input.Below(2)), HostDataFor(flags)});
  }

  // The entry point must match the host's API, so the host's kind chooses it and not the input.
  // The surface itself travels beside the record.
  void ShareSurface() {
    Make(m_host.Kind() == sim::HostKind::D3d9 ? CreateFromDx9MediaSurface : CreateFromD3d11Texture2d,
         cl::CreateSharedImageCall{.pContext = m_client.context, .hostHandle = 1, .subresourceOrPlane = m_input.Or(0u)},
         {&m_surfaces.Pick()});
  }

  // The object may be a buffer, a view or null, so the driver has to check its kind. Three of the
  // cases make a new object; the last changes an existing one in place and so goes through Send.
  void MakeView() {
    KolmImage* pImage = Object();
    const cl::ImageFormat format = Format();
    switch (m_input.Below(4)) {
      case 0:
        return Make(CreatePlaneImage,
                    cl::CreatePlaneImageCall{.pImage = pImage, .plane = m_input.Or(m_input.Below(2))});
      case 1: return Make(CreateFormatView, cl::CreateFormatViewCall{.pImage = pImage, .pFormat = &format});
      case 2: return Make(CreateFlatView, cl::CreateFlatViewCall{.pImage = pImage});
      default: return Send(ChangeImageFormat, cl::ChangeImageFormatCall{.pImage = pImage, .pFormat = &format});
    }
  }

  void ReleaseObject() {
    // Object() picks from the list, which must never become empty.
    if (m_objects.size() == 1) return;
    KolmImage* pObject = m_input.Pick(m_objects);
    // The handle leaves the list before its release, so no later call can pick it. Views are
    // entries of their own, so an image may be released before the views made from it, or after
    // them.
    std::erase(m_objects, pObject);
    m_client.Release(pObject);
  }

  // Commands

  void TransferBuffer() {
    Send(m_input.Flag() ? EnqueueReadBuffer : EnqueueWriteBuffer,
         cl::BufferTransferCall{{}, m_client.queue, Object(), Blocking(), Offset(), Length(), HostMemory(), Events()});
  }

  void TransferImage() {
    const cl::Size3 origin = Origin(), region = Region();
    Send(m_input.Flag() ? EnqueueReadImage : EnqueueWriteImage, cl::ImageTransferCall{{},
                                                                                      m_client.queue,
                                                                                      Object(),
                                                                                      Blocking(),
                                                                                      &origin,
                                                                                      &region,
                                                                                      HostPitch(),
                                                                                      HostPitch(),
                                                                                      HostMemory(),
                                                                                      Events()});
  }

  void FillBuffer() {
    // Sound patterns have 1 to 128 bytes, a power of two, but the length is drawn separately. A
    // pattern of 128 with a length of 48 is possible, which OpenCL refuses because the length must
    // be a multiple of the pattern.
    Send(EnqueueFillBuffer,
         cl::FillBufferCall{
             {}, m_client.queue, Object(), HostMemory(), Size(1 << m_input.Below(8)), Offset(), Length(), Events()});
  }

  void FillImage() {
    const float color[] = {PickFraction(m_input), PickFraction(m_input), PickFraction(m_input), PickFraction(m_input)};
    const cl::Size3 origin = Origin(), region = Region();
    Send(EnqueueFillImage, cl::FillImageCall{{}, m_client.queue, Object(), color, &origin, &region, Events()});
  }

  // The two objects are drawn independently and may be the same one, so overlapping ranges occur
  // too.
  void CopyBuffer() {
    Send(EnqueueCopyBuffer,
         cl::CopyBufferCall{{}, m_client.queue, Object(), Object(), Offset(), Offset(), Length(), Events()});
  }

  void CopyRect() {
    const cl::Size3 from = Origin(), to = Origin(), region = Region();
    // Each pitch is zero or the sound value, before Or may replace it. With 16 bytes a row, a
    // sound rectangle reaches at most byte 13 * 16 + 13 = 221.
    const auto pitch = [&](uint64_t sound) { return m_input.Or(m_input.Flag() ? sound : 0); };
    Send(EnqueueCopyBufferRect, cl::CopyBufferRectCall{{},
                                                       m_client.queue,
                                                       Object(),
                                                       Object(),
                                                       &from,
                                                       &to,
                                                       &region,
                                                       pitch(kSide),
                                                       pitch(kSide * kSide),
                                                       pitch(kSide),
                                                       pitch(kSide * kSide),
                                                       Events()});
  }

  void CopyImage() {
    const cl::Size3 from = Origin(), to = Origin(), region = Region();
    Send(EnqueueCopyImage, cl::CopyImageCall{{}, m_client.queue, Object(), Object(), &from, &to, &region, Events()});
  }

  void CopyAcross() {
    const cl::Size3 origin = Origin(), region = Region();
    if (m_input.Flag()) {
      Send(EnqueueCopyImageToBuffer,
           cl::CopyImageToBufferCall{{}, m_client.queue, Object(), Object(), &origin, &region, Offset(), Events()});
    } else {
      Send(EnqueueCopyBufferToImage,
           cl::CopyBufferToImageCall{{}, m_client.queue, Object(), Object(), Offset(), &origin, &region, Events()});
    }
  }

  void MapBuffer() {
    const cl::MapBufferCall call{nullptr, m_client.queue, Object(), Blocking(), Mode(), Offset(), Length(), Events()};
    // Clears the whole mapped range, so a mapping shorter than the size that was asked for shows
    // up as a bad access.
    if (void* pMapped = m_client.Call(EnqueueMapBuffer, call)) std::memset(pMapped, 0, call.size);
  }

  void MapImage() {
    const cl::Size3 origin = Origin(), region = Region();
    uint64_t pitch = 0;
    const cl::MapImageCall call{nullptr, m_client.queue, Object(), Blocking(), Mode(),
                                &origin, &region,        &pitch,   nullptr,    Events()};
    auto* pMapped = static_cast<uint8_t*>(m_client.Call(EnqueueMapImage, call));
    // Touches the first byte of each row at the pitch that the driver reported: 8 rows at a pitch
    // of 64 end at offset 448. An empty region has no byte to touch.
    for (uint64_t row = 0; pMapped && region.x != 0 && row < region.y; ++row) pMapped[row * pitch] = 0;
  }

  void Unmap() { Send(EnqueueUnmapMemObject, cl::UnmapCall{{}, m_client.queue, Object(), HostMemory(), Events()}); }

  // It is complete before any command waits for it, since there is no other thread to complete it.
  void AddUserEvent() {
    KolmEvent* pEvent = m_client.Create(CreateUserEvent, cl::CreateUserEventCall{.pContext = m_client.context});
    const auto status = [&] { return m_input.Enumerator<cl::ExecutionStatus>(4); };
    Send(SetEventCallback, cl::SetEventCallbackCall{{}, pEvent, status(), [](void*, cl::ExecutionStatus, void*) {}});
    // This status may be hostile, and the driver may refuse it. The next call completes the event
    // in that case, before it joins the list from which wait lists are taken.
    Send(SetUserEventStatus, cl::SetUserEventStatusCall{{}, pEvent, status()});
    Send(SetUserEventStatus, cl::SetUserEventStatusCall{{}, pEvent, cl::ExecutionStatus::Complete});
    m_events.push_back(pEvent);
  }

  void Wait() {
    // Without events there is nothing to wait for by name, so the whole queue is finished instead.
    if (m_events.empty() || m_input.Flag()) return static_cast<void>(m_client.Finish());
    Send(WaitForEvents, cl::WaitForEventsCall{{}, 1, &m_input.Pick(m_events)});
  }

  // Queries

  template <typename Handle>
  void AskAbout(Function function, Handle* pObject, cl::Info first, uint32_t count) {
    constexpr size_t kSizes[] = {4, 8, 1, 24, 256};
    // The driver is told the true size of this block, which is often too small for the answer.
    // Writing more than that leaves the allocation.
    Bytes answer(m_input.Pick(kSizes));
    uint64_t size = 0;
    const cl::Info name = m_input.Or(cl::Info{static_cast<uint32_t>(first) + m_input.Below(count)});
    Send(function, cl::InfoCall<Handle>{{}, pObject, name, {answer.size(), answer.data(), &size}});
  }

  void Ask() {
    KolmEvent* pEvent = m_events.empty() ? nullptr : m_events.back();
    // The last argument is how many consecutive names, from the given one, count as sound. It has
    // to follow the enumeration when names are added.
    switch (m_input.Below(5)) {
      case 0: return AskAbout(GetDeviceInfo, m_client.device, cl::Info::DeviceType, 65);
      case 1: return AskAbout(GetMemObjectInfo, Object(), cl::Info::MemType, 9);
      case 2: return AskAbout(GetImageInfo, Object(), cl::Info::ImageFormat, 11);
      case 3: return AskAbout(GetEventInfo, pEvent, cl::Info::EventCommandExecutionStatus, 1);
      default: return AskAbout(GetEventProfilingInfo, pEvent, cl::Info::ProfilingCommandStart, 2);
    }
  }

  // Any function at all, with a record of any size that holds only nulls.
  void SendCleared() {
    // A function's number is a group's start plus an entry: group 2 and entry 5 give 0x20005. The
    // two named starts are picked as often as all 18 groups together with one third each, so their
    // neighbours are tried far more often than any one group. Many numbers may name no function.
    constexpr uint32_t kGroupStep = 0x10000, kGroups = 18, kLargestGroup = 24;
    const uint32_t first[] = {kGroupStep * m_input.Below(kGroups), static_cast<uint32_t>(GetDeviceIdsFromD3d11),
                              static_cast<uint32_t>(CreatePlaneImage)};
    const Function function{m_input.Pick(first) + m_input.Below(kLargestGroup)};
    Bytes record(m_input.Below(128));
    static_cast<void>(m_client.Send(function, record));
  }

  sim::Host& m_host;
  Input& m_input;
  SurfacePool m_surfaces;
  // Declared after the surfaces and so destroyed before them, while the surfaces that its shared
  // images use still exist.
  test::ComputeClient m_client;
  std::vector<KolmImage*> m_objects;
  std::vector<KolmEvent*> m_events;
  KolmEvent* m_pNewEvent = nullptr;
};

}  // namespace

std::vector<Bytes> MakeSeeds() { return SoundSeeds(700); }

void Run(Input& input) {
  // The setup takes the first bytes of the input, and the rest drives the calls. The rig stands
  // outside the application's scope, so the host outlives it.
  Rig rig(input.Raw<Setup>());
  Attempt([&] {
    Application application(rig.GetHost(), input);
    for (int calls = 0; calls < kMaxCalls && !input.IsEmpty(); ++calls) Attempt([&] { application.MakeCall(); });
  });
}

}  // namespace zyl::fuzz
