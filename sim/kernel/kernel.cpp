/*
 * Builds the simulated kernel driver around a chip by registering the handlers that answer the
 * driver's escapes, and gathers the faults found on the way. The handlers run under the mutex of
 * m_escapes, so the display list, which outside calls share with them, is touched under that lock;
 * poll listeners have a mutex of their own. Settings and the registry escapes meet below one
 * registry key, which the destructor deletes. ReportLeaks has to come before the last TakeFaults,
 * or its findings stay uncollected.
 */
#include "sim/kernel/kernel.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/registry.h"
#include "sim/kernel/log_device.h"
#include "sim/kernel/power_management.h"
#include "zyl/escape_adapter.h"

namespace zyl::sim {
namespace {

std::string KeyBelowAdapter(std::string_view suffix) { return std::string(kAdapterKey) + "\\" + std::string(suffix); }

// Copies at most N - 1 characters and writes no terminator. The rest of the field keeps what it
// held, so the text ends properly in a field that came in cleared.
template <size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
  text.copy(field.data(), N - 1);
}

std::string KeyOf(const RegistryRequest& request) { return KeyBelowAdapter(request.keySuffix.AsPointer<char>()); }

// Text goes out as UTF-16.
uint32_t ReadRegistry(const RegistryRequest& request, RegistryRequest::Reply&) {
  const auto value = platform::ReadRegistryValue(KeyOf(request), request.valueName.AsPointer<char>());
  // A value of another type than the one asked for counts as a failure, like a missing one.
  if (!value || value->type != platform::RegistryType{request.valueType}) return kEscapeFailed;

  const std::u16string wide = platform::Widen({reinterpret_cast<const char*>(value->data.data()), value->data.size()});
  // The size that counts is the one after widening: a text of four ASCII characters takes 8 bytes
  // of valueSize.
  const auto bytes = value->type == platform::RegistryType::Text ? std::as_bytes(std::span(wide))
                                                                 : std::as_bytes(std::span(value->data));
  // Nothing is copied when the value does not fit, so the caller's buffer is left as it was.
  if (bytes.size() > request.valueSize) return kEscapeFailed;
  std::ranges::copy(bytes, request.value.AsPointer<std::byte>());
  return kEscapeOk;
}

uint32_t WriteRegistry(const RegistryRequest& request, RegistryRequest::Reply&) {
  const auto* data = request.value.AsPointer<uint8_t>();
  // The bytes go in as given; unlike ReadRegistry, this does no conversion of text.
  const platform::RegistryValue value{
      request.valueName.AsPointer<char>(), platform::RegistryType{request.valueType}, {data, data + request.valueSize}};
  return platform::WriteRegistryValue(KeyOf(request), value) ? kEscapeOk : kEscapeFailed;
}

}  // namespace

Kernel::Kernel(const Chip& chip)
    : m_chip(chip), m_hostInfo(DescribeForHost(chip)), m_kernelInfo(DescribeForKernel(chip)) {
  // The log device takes its location by value here, so a later change through KernelInfo() does
  // not reach it. The handlers registered below capture `this` and read m_hostInfo when they are
  // called, so changes through HostInfo() do show.
  const KernelAdapterInfo::PciLocation location = m_kernelInfo.location;
  m_pLogDevice = std::make_unique<LogDevice>(platform::PciLocation{location.bus, location.device, location.function});
  ServeAdapterQueries();
  ServeDisplayQueries();
  ServeSessions();
  ServeSharedBuffer();
  ServePowerManagement(m_escapes, m_chip);
}

Kernel::~Kernel() { platform::DeleteRegistryKey(std::string(kAdapterKey)); }

void Kernel::SetSetting(std::string_view name, uint32_t value) {
  // Written as signed decimal text: 5 becomes "5" and 0xFFFFFFFF becomes "-1".
  SetSetting(name, std::to_string(static_cast<int32_t>(value)));
}

void Kernel::SetSetting(std::string_view name, std::string_view text) {
  if (!platform::WriteRegistryText(KeyBelowAdapter("DXVA"), std::string(name), std::string(text)))
    m_faults.Add("The setting " + std::string(name) + " cannot be written");
}

void Kernel::AddPollListener(const void* owner, PollListener listener) {
  std::scoped_lock lock(m_listenerMutex);
  m_listeners.emplace_back(owner, std::move(listener));
}

// The owner serves as a mark to compare and is not dereferenced. All listeners added under it go
// at once.
void Kernel::RemovePollListener(const void* owner) {
  std::scoped_lock lock(m_listenerMutex);
  std::erase_if(m_listeners, [owner](const auto& listener) { return listener.first == owner; });
}

// The mutex is held while the listeners run, so once RemovePollListener has returned on another
// thread, no listener of that owner is still running. A listener may raise a further event on its
// thread, but must not add or remove listeners, since the loop is walking the vector.
void Kernel::RaisePollEvent(PollEventType type, const void* payload) {
  std::scoped_lock lock(m_listenerMutex);
  for (const auto& [owner, listener] : m_listeners) listener(type, payload);
}

void Kernel::SetDisplays(std::vector<Display> displays) {
  // The cut comes before the loop, which fills one entry of event.paths per display. A longer list
  // loses its tail, and a shorter one does not grow.
  displays.resize(std::min<size_t>(displays.size(), kMaxDisplayPaths));
  DisplayPathsEvent event;
  for (const Display& display : displays)
    event.paths[event.count++] = {display.width, display.height, display.refreshRate};
  {
    // The display query reads m_displays under this same lock. The scope ends before the event is
    // raised, so this function does not hold the escape lock while it waits for the listener
    // mutex; a listener that sends an escape takes the two in the opposite order, and the threads
    // could block each other.
    const auto lock = m_escapes.Lock();
    m_displays = std::move(displays);
  }
  // The payload is a local variable, which is enough because the listeners run before this
  // returns. One that needs the paths later must copy them.
  RaisePollEvent(PollEventType::DisplayPaths, &event);
}

std::vector<Display> Kernel::Displays() const {
  const auto lock = m_escapes.Lock();
  return m_displays;
}

void Kernel::AllowAssertions(std::string text) { m_allowedAssertions.push_back(std::move(text)); }

std::vector<std::string> Kernel::TakeFaults() {
  // Assertions join the faults here, behind those already collected, and fall under the same
  // limits: Faults::Add drops duplicates and whatever comes after the 64th text.
  for (std::string& assertion : m_pLogDevice->TakeAssertions()) {
    const auto isIn = [&](const std::string& text) { return assertion.find(text) != std::string::npos; };
    if (std::ranges::none_of(m_allowedAssertions, isIn)) m_faults.Add(std::move(assertion));
  }
  return m_faults.Take();
}

void Kernel::ReportLeaks() {
  for (const auto& allocation : m_memory.LiveAllocations())
    m_faults.Add("Leaked " + allocation->Desc().name + " (" + std::to_string(allocation->Size()) + " bytes at " +
                 Hex(allocation->Address()) + ")");
  m_scheduler.ReportLeaks();
  if (m_pSharedBuffer) m_faults.Add("The display's shared buffer is still registered");
}

void Kernel::ServeAdapterQueries() {
  m_escapes.Serve<RegisterReadRequest>([this](const RegisterReadRequest& request, auto& reply) {
    // An unreadable register gives a fault, a zero value and a failed status. The reply is stored
    // whatever the status.
    const std::optional<uint32_t> value = ReadRegister(m_chip, request.index);
    if (!value) m_faults.Add("Register " + Hex(request.index) + " cannot be read");
    reply.value = value.value_or(0);
    return value ? kEscapeOk : kEscapeFailed;
  });
  m_escapes.Serve<BiosInfoQuery>([this](const auto&, BiosInfoReply& reply) {
    reply.flags = BiosInfoReply::kHasMemoryType;
    SetText(reply.version, "1.0");
    SetText(reply.partNumber, m_chip.name);
    SetText(reply.date, "2020/01/01");
    SetText(reply.memoryType, m_chip.memoryType);
  });
  m_escapes.Serve<ChipsetQuery>([](const auto&, ChipsetReply& reply) { reply.flags = ChipsetReply::kLevel2; });
  m_escapes.Serve<MemoryUsageQuery>([this](const auto&, MemoryUsageReply& reply) {
    reply.flags = MemoryUsageReply::kHasLocal;
    reply.localMebibytes = m_chip.memoryMebibytes;
  });
  m_escapes.Serve<ConnectionQuery>([this](const auto&, auto& reply) {
    reply.width = m_hostInfo.connectionWidth;
    reply.speed = m_hostInfo.connectionSpeed;
  });
  m_escapes.Serve<ProfileSupportQuery>([](const auto&, auto& reply) { reply.supported = 1; });
  m_escapes.Serve<MultiGpuQuery>([](const auto&, auto& reply) { reply.gpuCount = 1; });
  // One record type serves two functions, so the key is given here and not derived from the
  // request.
  m_escapes.Serve<RegistryRequest>(ServiceFunction::RegistryRead, ReadRegistry);
  m_escapes.Serve<RegistryRequest>(ServiceFunction::RegistryWrite, WriteRegistry);

  // The replies go out cleared: one GPU drives the displays, and decoding is not restricted.
  m_escapes.Accept(EscapeCode::HybridState);
  m_escapes.Accept(EscapeCode::DecodeRefusal);
  m_escapes.Accept(ServiceFunction::DecodeRefusal);
  m_escapes.Accept(EscapeCode::TraceEvent);
}

void Kernel::ServeDisplayQueries() {
  m_escapes.Serve<DisplayStateQuery>([this](const DisplayStateQuery& query, auto& reply) {
    constexpr uint32_t kXrgb = 22;
    // An index past the list is still a success, because an answer without a status counts as
    // kEscapeOk. The reply then goes back with the bytes it came in with, so `active` is 0 if the
    // caller cleared it.
    if (query.display >= m_displays.size()) return;
    const Display& display = m_displays[query.display];
    reply.active = 1;
    reply.width = display.width;
    reply.height = display.height;
    reply.quarterTurns = display.quarterTurns;
    reply.pixelFormat = kXrgb;
  });
  m_escapes.Serve<DisplayLimitsQuery>([](const auto&, auto& reply) {
    reply.displayCount = kMaxDisplayPaths;
    reply.overlayCount = 1;
  });
  // Changes nothing, but unlike Accept it still has the sizes of request and reply checked.
  m_escapes.Serve<ScalerTapsRequest>([](const auto&, auto&) {});
  m_escapes.Accept(EscapeCode::SurfaceOnDisplay);
  m_escapes.Accept(EscapeCode::FullScreenOptimisation);
}

void Kernel::ServeSessions() {
  m_escapes.Serve(EscapeCode::RegisterSession, [this](const EscapeCall& call) {
    // Checked before the scheduler registers anything, so a reply area that is too short leaves no
    // session behind whose id the driver never learns.
    if (call.output.size() < sizeof(SessionRecord)) return kEscapeBadSize;
    StoreRecord(call.output, SessionRecord{.sessionId = m_scheduler.RegisterSession()});
    return kEscapeOk;
  });
  m_escapes.Serve(EscapeCode::UnregisterSession, [this](const EscapeCall& call) {
    const auto session = LoadRecord<SessionRecord>(call.input);
    if (!session) return kEscapeBadSize;
    return m_scheduler.UnregisterSession(session->sessionId) ? kEscapeOk : kEscapeFailed;
  });
  m_escapes.Serve<ThroughputRequest>([](const auto&, auto& reply) {
    constexpr uint32_t kMacroblocksPerSecond = 4'000'000;
    // Both figures are the same constant: running sessions take nothing off what is available.
    reply.total = reply.available = kMacroblocksPerSecond;
  });
}

// The display half keeps one buffer with the display-mode encoder: zero when it is registered, and registered until
// the encoder lets it go.
void Kernel::ServeSharedBuffer() {
  constexpr uint32_t kSharedBufferBytes = 0x10000;
  m_escapes.Serve<SharedBufferSizeQuery>([](const auto&, auto& reply) { reply.bufferSize = kSharedBufferBytes; });
  m_escapes.Serve<SharedBufferRegistration>([this](const SharedBufferRegistration& request, auto&) {
    if (request.dataSize.Value() != 32) return kEscapeBadSize;
    std::shared_ptr<const Allocation> pBuffer = m_memory.Get(static_cast<AllocationHandle>(request.allocation.Value()));
    if (!pBuffer) return kEscapeFailed;
    if (m_pSharedBuffer) {
      m_faults.Add("A second shared buffer is registered before the first is let go");
      return kEscapeFailed;
    }
    // The scan stops at the end of a small allocation, so Bytes is not asked for a range beyond
    // it. A buffer of 0x8000 bytes is scanned for 0x8000 and then reported for its size.
    const std::span<const std::byte> bytes = pBuffer->Bytes(0, std::min<uint64_t>(pBuffer->Size(), kSharedBufferBytes));
    if (pBuffer->Size() < kSharedBufferBytes ||
        std::ranges::any_of(bytes, [](std::byte b) { return b != std::byte{0}; }))
      m_faults.Add("The shared buffer is smaller than asked for, or not cleared");
    // A buffer that is too small or not cleared is registered all the same, after its fault, so
    // letting it go later does not raise a second one.
    m_pSharedBuffer = std::move(pBuffer);
    return kEscapeOk;
  });
  m_escapes.Serve<SharedBufferUnregistration>([this](const SharedBufferUnregistration& request, auto&) {
    if (request.dataSize != 16) return kEscapeBadSize;
    if (!m_pSharedBuffer) {
      m_faults.Add("The shared buffer is let go, but none is registered");
      return kEscapeFailed;
    }
    // The shared pointer has kept the Allocation object since registration, which is why it can
    // still be asked whether its memory was freed in the meantime.
    if (!m_pSharedBuffer->IsAlive()) m_faults.Add("The shared buffer was freed while it was registered");
    m_pSharedBuffer.reset();
    return kEscapeOk;
  });
}

}  // namespace zyl::sim
