#include "host/common/power/power_states_vista.h"

#include <algorithm>
#include <bit>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "host/common/power/clock_request.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

Status SendPowerState(Device& device, bool enter, KestoPowerState state, EscapeAccess access) {
  const DecodePowerStateRequest request{enter, ToUnderlying(state)};
  return ToStatus(device.Escape(EscapeCode::DecodePowerState, BytesOf(request), {}, access) == kEscapeOk);
}

LanthClockLevel DefaultClocks(const Device& device) {
  const DeviceCapsInfo* info = device.GetDeviceCapsInfo();
  const ClockLevel clocks = info ? info->GetSettings().defaultClocks : ClockLevel{};
  return {.engineClock = clocks.engine, .memoryClock = clocks.memory};
}

// Levels that name their own engine and memory clocks are taken as they stand.
bool IsComplete(const LanthClockLevel& level) { return level.engineClock && level.memoryClock; }

}  // namespace

Status MultiKestoPowerStatesInterfaceVista::GetClocks(Device& device, KestoPowerState state, KestoClocks& clocks) {
  const auto reply = device.Query(ClockLevelsQuery{.powerState = ToUnderlying(state)});
  if (!reply) return Status::Fail;
  clocks.values = std::bit_cast<decltype(clocks.values)>(reply->clocks);
  clocks.validMask = (1u << clocks.values.size()) - 1;
  return Status::Ok;
}

// The new state is entered before the old one is left, so that the engine is never without one.
Status MultiKestoPowerStatesInterfaceVista::SetKestoPowerStateInternal(Device& device, KestoPowerState state) {
  if (state != KestoPowerState::None) {
    const bool hardware = !device.GetRegistry().Raw(Setting::DisableHardwareAccess);
    ZYL_TRY(SendPowerState(device, true, state, hardware ? EscapeAccess::Hardware : EscapeAccess::Software));
  }
  if (m_currentState != KestoPowerState::None)
    ZYL_TRY(SendPowerState(device, false, m_currentState, EscapeAccess::Hardware));
  m_currentState = state;
  return Status::Ok;
}

LANTHPowerStatesVista::ClockTable LANTHPowerStatesVista::Spread(std::span<const LanthClockLevel> entries,
                                                                const LanthClockLevel& defaults) {
  // The upper three levels count down from the fastest entry and the lower three down to the slowest. With fewer than
  // six entries the levels in between share the middle ones.
  using Picks = std::array<size_t, 6>;
  const size_t count = entries.size();
  const Picks picks = count >= 6   ? Picks{count - 1, count - 2, count - 3, 2, 1, 0}
                      : count >= 4 ? Picks{count - 1, count - 2, 2, (count + 1) / 2, 1, 0}
                      : count >= 2 ? Picks{count - 1, 1, 1, (count + 1) / 2, (count + 1) / 2, 0}
                                   : Picks{};
  ClockTable table;
  for (size_t level = 0; level < table.size(); ++level) {
    const LanthClockLevel entry = entries.empty() ? LanthClockLevel{} : entries[picks[level]];
    table[level] = {entry.encodeClock1, entry.encodeClock2, defaults.engineClock, defaults.memoryClock};
  }
  return table;
}

Status LANTHPowerStatesVista::LoadClockTable(Device& device) {
  if (!device.UsesCachedClocks()) return QueryLevels(device);
  TakeAdapterLevels(device);
  return Status::Ok;
}

// After its first two entries the adapter's table holds the encoder's levels, each as two pairs of clocks.
void LANTHPowerStatesVista::TakeAdapterLevels(const Device& device) {
  const auto pairs = std::span(device.GetResourceCollector().GetPowerLevels()).subspan<2>();
  std::array<LanthClockLevel, pairs.extent / 2> levels;
  for (size_t i = 0; i < levels.size(); ++i)
    levels[i] = {pairs[2 * i + 1].engine, pairs[2 * i + 1].memory, pairs[2 * i].engine, pairs[2 * i].memory};

  if (IsComplete(levels[0])) {
    std::copy_n(levels.begin(), m_clockTable.size(), m_clockTable.begin());
  } else {
    const auto end = std::ranges::find(levels, 0u, &LanthClockLevel::encodeClock1);
    m_clockTable = Spread({levels.begin(), end}, DefaultClocks(device));
  }
}

Status LANTHPowerStatesVista::QueryLevels(Device& device) {
  using Entry = EncodeClockListReply::Entry;
  const auto counted = device.Query(EncodeClockCountQuery{});
  if (!counted) return Status::Fail;
  HeapArray<std::byte> area(sizeof(EncodeClockListReply) + size_t{counted->count} * sizeof(Entry));
  HeapArray<LanthClockLevel> room(size_t{counted->count} + 1);
  if (!area || !room) return Status::OutOfMemory;

  WriteRecord(area, EncodeClockListReply{});
  if (device.Escape(EncodeClockListQuery::kCode, BytesOf(EncodeClockListQuery{}), area, EscapeAccess::Software) !=
      kEscapeOk)
    return Status::Fail;
  const std::span levels(room.data(), std::min(ReadRecord<EncodeClockListReply>(area)->count, counted->count));
  for (size_t i = 0; i < levels.size(); ++i) {
    const Entry entry = *ReadRecord<Entry>(area, sizeof(EncodeClockListReply) + i * sizeof(Entry));
    levels[i] = {entry.firstEncodeClock, entry.secondEncodeClock, entry.engineClock, entry.memoryClock};
  }

  if (!levels.empty() && IsComplete(levels[0])) {
    std::copy_n(levels.begin(), std::min(levels.size(), m_clockTable.size()), m_clockTable.begin());
  } else {
    m_clockTable = Spread(levels, DefaultClocks(device));
  }
  return Status::Ok;
}

Status LANTHPowerStatesVista::RequestClocksPassThrough(Device& device, const LanthClockLevel& clocks, Engine engine) {
  if (device.UsesCachedClocks()) return Status::Ok;
  const bool lowLatency = engine == Engine::LanthLowLatency || engine == Engine::LanthQueueLowLatency;
  const ClockRequestRecord request{.node = *GetClockNode(IsLanthEngine(engine) ? engine : Engine::Lanth),
                                   .options = lowLatency ? ClockRequestRecord::kLowLatency : 0,
                                   .engineClock = clocks.engineClock,
                                   .memoryClock = clocks.memoryClock,
                                   .firstEncodeClock = clocks.encodeClock1,
                                   .secondEncodeClock = clocks.encodeClock2,
                                   .engineClockFloor = clocks.engineClock};
  ClockRequestRecord::Reply reply;
  return ToStatus(SendClockRequest(device, engine, request, reply) && reply.status == reply.kGranted);
}

Status LANTHPowerStatesVista::RequestClocksEscape(Device& device, uint8_t instance, const LanthClockLevel& clocks,
                                                  uint32_t& handle) {
  if (device.UsesCachedClocks()) return Status::Ok;
  const auto reply = device.Query(PowerRequest{.client = PowerRequest::kFirstEncodeClient + instance,
                                               .handle = handle,
                                               .engineClock = clocks.engineClock,
                                               .memoryClock = clocks.memoryClock,
                                               .firstEncodeClock = clocks.encodeClock1,
                                               .secondEncodeClock = clocks.encodeClock2});
  if (!reply || reply->status != 0) return Status::Fail;
  handle = reply->handle;
  return Status::Ok;
}

}  // namespace zyl
