/*
 * Holds the table of simulated chips, finds the row that stands for a family and revision, and
 * tells which kinds of work a chip's queues take. Each row refers to one of the constant engine
 * lists, so a copy of a row stays usable for the whole run. ClassOf folds the many engine types
 * into a few classes; one form of Has searches by such a class, the other by the exact type.
 */
#include "sim/kernel/chip.h"

#include <algorithm>

namespace zyl::sim {
namespace {

using enum EngineType;

// The driver looks the decode and JPEG engines up as None until an adapter start has named them, so None comes with
// them. Where two types stand for one queue, the later one is used.
constexpr EngineType kDecodeAndEncode[] = {Graphics, Copy, None, Decode, Encode, EncodeLowLatency};
// The order is part of the data, because DescribeEngines numbers the engines by position. Jpeg
// stands before Encode here, which moves Encode from index 4 to 5.
constexpr EngineType kWithJpeg[] = {Graphics, Copy, None, Decode, Jpeg, Encode, EncodeLowLatency};
// The HEVC queues come last, so the positions from kWithJpeg stay as they are.
constexpr EngineType kWithHevcEncode[] = {
    Graphics, Copy, None, Decode, Jpeg, Encode, EncodeLowLatency, HevcEncode, HevcEncodeLowLatency};
// Needs no None, as decode goes by its unified name at index 2. Such a chip has the class Encode
// but not the type Encode.
constexpr EngineType kUnified[] = {
    Graphics,         Copy, UnifiedDecode, UnifiedJpeg, UnifiedEncode, UnifiedEncodeLowLatency, UnifiedEncodeRealTime,
    UnifiedEncodeJobs};
// Starts with all of kUnified and adds the shared queue's names. Both lists give the same answers
// by class, so only a search by type, such as SharedQueue, tells them apart.
constexpr EngineType kSharedQueue[] = {Graphics,
                                       Copy,
                                       UnifiedDecode,
                                       UnifiedJpeg,
                                       UnifiedEncode,
                                       UnifiedEncodeLowLatency,
                                       UnifiedEncodeRealTime,
                                       UnifiedEncodeJobs,
                                       SharedQueue,
                                       SharedQueueEncode,
                                       SharedQueueEncodeLowLatency,
                                       SharedQueueEncodeRealTime};
// Has is false here for both the JPEG and the Encode class.
constexpr EngineType kDecodeOnly[] = {Graphics, Copy, UnifiedDecode};

// clang-format off
constexpr Chip kChips[] = {
    // name       family  rev  covers                              device  units MHz   MHz   MiB    memory   engines
    {"NwA",       110,    5,   {{{110, 0, 19}}},                   0x1101, 32,   900,  1400, 3072,  "GDDR5", kDecodeAndEncode},
    {"NwB",       110,    20,  {{{110, 20, 59}}},                  0x1102, 20,   1000, 1200, 2048,  "GDDR5", kDecodeAndEncode},
    {"NwC",       110,    60,  {{{110, 60, 69}}},                  0x1103, 6,    750,  900,  1024,  "DDR3",  kDecodeAndEncode},
    {"KqA",       120,    20,  {{{120, 20, 39}}},                  0x1201, 14,   1000, 1500, 2048,  "GDDR5", kDecodeAndEncode},
    {"KqB",       120,    40,  {{{120, 40, 59}}},                  0x1202, 44,   950,  1250, 4096,  "GDDR5", kDecodeAndEncode},
    {"JorvaleA",  125,    1,   {{{125, 1, 64}, {125, 161, 191}}},  0x1251, 8,    700,  800,  1024,  "DDR3",  kDecodeAndEncode},
    {"JorvaleB",  125,    65,  {{{125, 65, 160}}},                 0x1252, 4,    600,  800,  512,   "DDR3",  kDecodeAndEncode},
    {"JxA",       130,    20,  {{{130, 0, 39}}},                   0x1301, 28,   900,  1400, 2048,  "GDDR5", kWithJpeg},
    {"JxB",       130,    60,  {{{130, 40, 79}}},                  0x1302, 64,   1050, 500,  4096,  "HBM",   kWithJpeg},
    {"JxC",       130,    80,  {{{130, 80, 255}}},                 0x1303, 36,   1250, 2000, 8192,  "GDDR5", kWithHevcEncode},
    {"VennickA",  135,    1,   {{{135, 1, 32}}},                   0x1351, 8,    800,  1000, 1024,  "DDR3",  kWithJpeg},
    {"VennickB",  135,    33,  {{{135, 33, 64}}},                  0x1352, 8,    900,  1200, 1024,  "DDR4",  kWithJpeg},
    {"VennickC",  135,    97,  {{{135, 97, 254}}},                 0x1353, 4,    650,  1000, 512,   "DDR4",  kWithJpeg},
    {"OstvaldA",  141,    1,   {{{141, 0, 39}}},                   0x1411, 64,   1500, 950,  8192,  "HBM",   kWithHevcEncode},
    {"OstvaldB",  141,    40,  {{{141, 40, 49}}},                  0x1412, 60,   1750, 1000, 16384, "HBM",   kWithHevcEncode},
    {"CorvashA",  142,    1,   {{{142, 1, 130}}},                  0x1421, 10,   1200, 1200, 2048,  "DDR4",  kUnified},
    {"CorvashB",  142,    145, {{{142, 145, 254}}},                0x1422, 8,    1700, 1600, 2048,  "DDR4",  kUnified},
    {"LussenA",   143,    1,   {{{143, 0, 39}, {143, 208, 223}}},  0x1431, 40,   1900, 1750, 8192,  "GDDR5", kUnified},
    {"LussenB",   143,    40,  {{{143, 40, 69}, {143, 192, 207}}}, 0x1432, 64,   2200, 2000, 16384, "GDDR5", kSharedQueue},
    {"LussenC",   143,    70,  {{{143, 70, 191}}},                 0x1433, 16,   2400, 2000, 4096,  "GDDR5", kDecodeOnly},
    {"Quorrel",   146,    1,   {{{146, 1, 254}}},                  0x1461, 12,   2200, 2400, 2048,  "DDR4",  kUnified},
    {"Imbrel",    149,    1,   {{{149, 1, 254}, {151, 1, 254}}},   0x1491, 4,    2000, 2400, 1024,  "DDR4",  kUnified},
};
// clang-format on

}  // namespace

EngineClass ClassOf(EngineType type) {
  switch (type) {
    case Graphics: return EngineClass::Graphics;
    case Decode:
    case SecondDecode:
    case UnifiedDecode:
    case SecondUnifiedDecode:
    case SharedQueue:
    case SecondSharedQueue: return EngineClass::Decode;
    case Jpeg:
    case SecondJpeg:
    case UnifiedJpeg: return EngineClass::Jpeg;
    case Copy:
    case Auxiliary:
    case AuxiliaryLowLatency: return EngineClass::Other;
    case None: return EngineClass::None;
    // The unified, HEVC and shared-queue encode types all arrive here. A type newly added to
    // EngineType counts as an encode queue until it gets a case of its own.
    default: return EngineClass::Encode;
  }
}

// The enumerator's value is the index, so the names must keep the order of EngineClass, and a new
// class needs a name here. Other prints as "Auxiliary", and None as "No", to be followed by a word
// such as "engine".
std::string_view NameOf(EngineClass engineClass) {
  constexpr std::string_view kNames[] = {"Graphics", "Decode", "JPEG", "Encode", "Auxiliary", "No"};
  return kNames[static_cast<size_t>(engineClass)];
}

// None is refused first because several lists contain a None entry, which would otherwise count as
// an engine.
bool Chip::Has(EngineClass engineClass) const {
  return engineClass != EngineClass::None && std::ranges::find(engines, engineClass, ClassOf) != engines.end();
}

// Unlike the search by class, this one does find None in the lists that hold it.
bool Chip::Has(EngineType type) const { return std::ranges::find(engines, type) != engines.end(); }

std::span<const Chip> Chips() { return kChips; }

// The row's own family and revision are overwritten with those asked for: family 151, revision 5
// finds Imbrel, listed under 149, and returns it as 151. Later tests on the family then see the
// requested one. A revision in no range, such as 70 of family 110, finds nothing.
std::optional<Chip> FindChip(uint32_t family, uint32_t revision) {
  // Taken by value, since the row is changed before it is returned. The first match wins, so
  // ranges of one family should not overlap.
  for (Chip chip : kChips) {
    for (const Chip::Revisions& range : chip.covers) {
      // Family 0 marks an unused second entry of covers. Without this test a request for family 0,
      // revision 0 would match it. Both ends of a range are included.
      if (range.family == 0 || range.family != family || revision < range.first || revision > range.last) continue;
      chip.family = family;
      chip.revision = revision;
      return chip;
    }
  }
  return std::nullopt;
}

}  // namespace zyl::sim
