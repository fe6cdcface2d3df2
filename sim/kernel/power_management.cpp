/*
 * Answers the driver's power and clock escapes from fixed figures and the chip description.
 * ServePowerManagement registers one handler per request; the handlers keep no state between
 * calls, so a power or clock request changes nothing that a later query reports. Clock records are
 * computed once at registration and copied into their handlers, while others hold a reference to
 * the chip, which must therefore outlive them. PowerLevelsOf stands apart: it builds a table
 * directly from the same chip figures and encode clocks.
 */
#include "sim/kernel/power_management.h"

#include "zyl/escape_power.h"

namespace zyl::sim {
namespace {

// The clock escapes count in hundredths of a megahertz, so the idle clock of 300 MHz becomes
// 30000.
constexpr uint32_t kUnitsPerMegahertz = 100;
constexpr uint32_t kIdleClock = 300 * kUnitsPerMegahertz;
constexpr uint32_t kActivityPercent = 50;
constexpr uint32_t kFirstFamilyThatManagesPower = 141;
constexpr uint32_t kFirstFamilyWithSensors = 143;

// Slowest first.
constexpr std::array<uint32_t, 4> kEncodeMegahertz = {400, 550, 700, 850};

PowerStateClocks ClocksOf(const Chip& chip) {
  return {.minMemoryClock = kIdleClock,
          .maxEngineClock = chip.engineMegahertz * kUnitsPerMegahertz,
          .minEngineClock = kIdleClock,
          .maxMemoryClock = chip.memoryMegahertz * kUnitsPerMegahertz,
          .videoClock = 700 * kUnitsPerMegahertz,
          .decodeClock = 550 * kUnitsPerMegahertz};
}

void ServeClockQueries(Escapes& escapes, const Chip& chip) {
  const PowerStateClocks clocks = ClocksOf(chip);
  escapes.Serve<ClockLevelsQuery>([=](const auto&, auto& reply) { reply.clocks = clocks; });
  escapes.Serve<ClocksQuery>([=, &chip](const auto&, auto& reply) {
    reply.engineClock = clocks.maxEngineClock;
    reply.memoryClock = clocks.maxMemoryClock;
    // The reply is filled either way; from family 143 on the status alone turns the query down.
    // The sensor query below gives plain megahertz, without the factor of 100.
    return chip.family < kFirstFamilyWithSensors ? kEscapeOk : kEscapeNotSupported;
  });
  escapes.Serve<ClockSensorsQuery>([&chip](const auto&, auto& reply) {
    reply.engineMegahertz = chip.engineMegahertz;
    reply.memoryMegahertz = chip.memoryMegahertz;
  });
  escapes.Serve<ClockLimitsQuery>([=](const auto&, auto& reply) {
    reply.engineClock = clocks.maxEngineClock;
    reply.memoryClock = clocks.maxMemoryClock;
  });
  escapes.Serve<CurrentClocksQuery>([=](const auto&, auto& reply) {
    reply.averageEngineClock = clocks.maxEngineClock;
    reply.averageMemoryClock = clocks.maxMemoryClock;
    reply.averageActivity = kActivityPercent;
  });
}

void ServeEncodeClocks(Escapes& escapes) {
  escapes.Serve<EncodeClockCountQuery>([](const auto&, auto& reply) { reply.count = kEncodeMegahertz.size(); });
  escapes.Serve(ServiceFunction::EncodeClockList, [](const EscapeCall& call) {
    const EncodeClockListReply header{.count = kEncodeMegahertz.size()};
    size_t offset = sizeof(header);
    for (uint32_t megahertz : kEncodeMegahertz) {
      const uint32_t clock = megahertz * kUnitsPerMegahertz;
      // Entries go in behind the space left for the header, and the header is stored last, so an
      // output too small for all four entries fails before any count is written.
      if (!StoreRecord(call.output, EncodeClockListReply::Entry{clock, clock, 0, 0, {}}, offset)) return kEscapeBadSize;
      offset += sizeof(EncodeClockListReply::Entry);
    }
    StoreRecord(call.output, header);
    return kEscapeOk;
  });
  escapes.Serve<ClockInformationQuery>([](const auto&, auto& reply) {
    constexpr size_t kInstanceCount = 1;
    reply.words[kInstanceCount] = 1;
  });
}

void ServeRequests(Escapes& escapes, const Chip& chip) {
  escapes.Serve<PowerQueryRecord>([&chip](const PowerQueryRecord& query, auto& reply) {
    // Only the KernelManagesPower topic depends on the chip: family 140 gets no, 141 gets yes.
    // Every other topic is answered yes.
    reply.supported = reply.enabled =
        query.topic != PowerQueryRecord::Topic::KernelManagesPower || chip.family >= kFirstFamilyThatManagesPower;
  });
  escapes.Serve(EscapeCode::DecodePowerState, [](const EscapeCall& call) {
    return LoadRecord<DecodePowerStateRequest>(call.input) ? kEscapeOk : kEscapeBadSize;
  });
  escapes.Serve<PowerRequest>([](const PowerRequest& request, auto& reply) { reply.handle = request.client; });
  escapes.Serve<ClockRequestRecord>([clocks = ClocksOf(chip)](const ClockRequestRecord& request, auto& reply) {
    // This relies on the order of the enumerators: operations before StopCounters succeed with the
    // reply left as it was, the rest get the clocks.
    if (request.operation < ClockRequestRecord::Operation::StopCounters) return;
    constexpr uint32_t kCounterBytes = 56;
    reply.dataSize = kCounterBytes;
    reply.engineClock = clocks.maxEngineClock;
    reply.decodeClock = clocks.decodeClock;
    reply.videoClock = clocks.videoClock;
  });
}

}  // namespace

std::array<PowerLevel, kPowerLevelCount> PowerLevelsOf(const Chip& chip) {
  constexpr size_t kFirstEncodeLevel = 2;
  std::array<PowerLevel, kPowerLevelCount> levels{};
  levels[0] = {chip.engineMegahertz, chip.memoryMegahertz};
  levels[1] = {chip.engineMegahertz / 2, chip.memoryMegahertz / 2};
  // Fills the second entry of each pair: i = 0 lands in levels[3], i = 3 in levels[9], so the
  // table needs at least ten entries. The first entries, 2, 4, 6 and 8, stay zero, also after the
  // scaling below.
  for (size_t i = 0; i < kEncodeMegahertz.size(); ++i)
    levels[kFirstEncodeLevel + 2 * i + 1] = {kEncodeMegahertz[i], kEncodeMegahertz[i]};

  // The first chips of family 141 keep this table in the escapes' unit; all others in megahertz.
  if (chip.family == 141 && chip.revision < 20)
    for (PowerLevel& level : levels)
      level = {level.engineClock * kUnitsPerMegahertz, level.memoryClock * kUnitsPerMegahertz};
  return levels;
}

void ServePowerManagement(Escapes& escapes, const Chip& chip) {
  ServeClockQueries(escapes, chip);
  ServeEncodeClocks(escapes);
  ServeRequests(escapes, chip);
}

}  // namespace zyl::sim
