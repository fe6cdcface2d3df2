// The code-101 parser's creation of the scalable encoder.
#include "encode/frontend/parsers/zorn_parser.h"
#include "encode/frontend/parsers/zorn_records.h"
#include "encode/legacy/svc_encoder.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using namespace zorn;

// The client's values as the scalable encoder takes them; anything else is 0.
uint32_t LayeredUsage(uint32_t value) {
  // The index is the client's value: 2 becomes 4, 3 becomes 2 and 4 becomes 3. A value of 5 or
  // more lies past the table and becomes 0.
  constexpr uint32_t kUsages[] = {0, 1, 4, 2, 3};
  return value < std::size(kUsages) ? kUsages[value] : 0;
}
uint32_t LayeredPreset(uint32_t value) { return value == 1 || value == 5 || value == 10 ? value : 0; }
uint32_t TemporalStructureOf(uint32_t value) { return value <= 3 ? value : 0; }

}  // namespace

// Takes over the entry that Create prepared, so an early return frees it. Create has already
// zeroed the handle, and it is written only once the encoder has started.
ZORNFunctionParser::Result ZORNFunctionParser::CreateLayered(Device& device, const uint32_t* pInput,
                                                             std::unique_ptr<Encoder> pEntry, uint64_t& handle) {
  constexpr uint32_t kLayeredLevel = 4;
  const auto* c = ClientRecord<const uint32_t>(U64At(pInput, lanth_encode::create::kRecordAt));
  // Below level 4 the scalable encoder is made from the full record in Create instead.
  if (m_level < kLayeredLevel || !c) return Result::InvalidArgument;
  namespace w = lanth_encode::layered;
  // Only structure 2 counts as interlaced. The layer count of 4 stands unless the mask below
  // replaces it.
  LanthSvcSetup setup{.base = {.width = c[w::kWidth],
                               .height = c[w::kHeight],
                               .numerator = c[w::kNumerator],
                               .denominator = c[w::kDenominator],
                               .profile = c[w::kProfile],
                               .level = c[w::kLevel],
                               .clientMode = LayeredUsage(c[w::kUsage]),
                               .preset = LayeredPreset(c[w::kPreset]),
                               .interlaced = c[w::kStructure] == 2 ? 1u : 0u,
                               .clientFlag = Boolean(c[w::kClientFlag])},
                      .temporalStructure = TemporalStructureOf(c[w::kTemporalStructure]),
                      .clientWords = {c[w::kFirstClientWord], c[w::kSecondClientWord]},
                      .layerCount = 4};
  // From level 5 on, word 1 of the record says which optional fields count. With mask 0x5 and the
  // long-term switch at 1, the reference frames and the long-term count are taken and layerCount
  // stays 4.
  if (m_level >= 5) {
    const uint32_t mask = c[1];
    if (mask & 0x1) setup.base.referenceFrames = c[w::kReferenceFrames];
    if (mask & 0x2) setup.layerCount = c[w::kLayerCount];
    if ((mask & 0x4) && c[w::kLongTermOn] == 1) {
      setup.base.longTermOn = 1;
      setup.base.longTermCount = c[w::kLongTermCount];
    }
  }
  // The notification points into the entry. Moving the unique_ptr into the table later does not
  // move the entry itself, so that address stays valid.
  pEntry->pEncoder = Make<LANTHEncoderH264SVCFull>(setup, zorn::NotificationOf(*pEntry));
  if (!pEntry->pEncoder) return Result::Failed;
  // The client gets the status of the failed start; the status of the clean-up is dropped.
  if (const LanthStatus status = pEntry->pEncoder->Initialize(device); status != LanthStatus::Ok) {
    // What the failed start made goes with it.
    static_cast<void>(LANTHEncoderH264Full::DestroyEncoder(device, std::move(pEntry->pEncoder)));
    return CommonRule(status);
  }
  // Must come before the move into the table, which empties pEntry.
  handle = ParserObjectTable<Encoder>::HandleOf(pEntry.get());
  if (!m_encoders.Add(std::move(pEntry))) ZYL_REPORT("Too many encoder objects have been created.");
  return Result::Ok;
}

}  // namespace zyl
