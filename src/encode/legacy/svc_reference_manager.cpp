/*
 * Turns each picture handed to AddPicture into a complete decision: type, temporal layer,
 * reference, numbering, reference markings and the slot for its reconstruction. Fixed tables give
 * layer, reference layer and release by place in the pattern, while running counters raise the
 * periodic I, IDR and header pictures. AddPicture first takes the long-term request, then decides
 * the type, clears state for an IDR picture, finds the reference, writes the markings, picks a
 * slot and calls the collector. Its position, picture and pattern counters move on only once the
 * collector has accepted. m_dpb holds the slots, and m_lastOfLayer and m_releaseLater refer to
 * them by index.
 */
#include "encode/legacy/svc_reference_manager.h"

#include <algorithm>

#include "encode/legacy/encoder_task.h"

namespace zyl {
namespace {

constexpr uint32_t kSvcLog2MaxFrameNum = 8;
// The order count rises by 2 per picture, so nine bits wrap after 256 pictures.
constexpr uint32_t kSvcLog2MaxPictureOrder = 9;
constexpr uint32_t kSvcMaxFrameNum = 1u << kSvcLog2MaxFrameNum;
// Markings that one picture can carry; Mark refuses a fifth.
constexpr uint32_t kSvcMaxMarkings = 4;
using lanth_marking::kForgetShortTerm;
using lanth_marking::kLongTermLimit;
using lanth_marking::kMarkLongTerm;

// By place in the pattern (rows) and layer count (columns): the picture's layer, the layer it refers to, and whether
// that reference goes once the picture is coded.
constexpr uint8_t kLayers[8][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 0, 1, 2}, {0, 0, 2, 3},
                                   {0, 0, 0, 1}, {0, 0, 0, 3}, {0, 0, 0, 2}, {0, 0, 0, 3}};
// With three layers the pictures at places 0 to 3 lie in layers 0, 2, 1, 2 and refer to layers 0,
// 0, 0, 1. Places beyond a shorter pattern hold zeros that mean nothing.
constexpr uint8_t kReferenceLayers[8][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 2},
                                            {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 2}};
// A reference goes with its last reader. With three layers the old base picture goes at place 0,
// and the layer 1 picture coded at place 2 goes at place 3.
constexpr bool kReleases[8][4] = {{true, true, true, true},     {false, false, false, false},
                                  {false, false, false, false}, {false, false, true, true},
                                  {false, false, false, false}, {false, false, false, false},
                                  {false, false, false, true},  {false, false, false, true}};

// A period of `length` pictures in whole units of `unit`, rounded up.
uint32_t InUnits(uint32_t length, uint32_t unit) { return (length + unit - 1) / unit; }

// Whether a running counter stands at the start of its period, and then moves on.
bool Tick(uint32_t& counter, uint32_t period) {
  // A period of 0 is never due and leaves its counter alone. With period 3 and a counter of 0,
  // calls 1, 4 and 7 are due.
  if (period == 0) return false;
  const bool due = counter == 0;
  counter = (counter + 1) % period;
  return due;
}

}  // namespace

// The caller keeps position below 2^(layers - 1): with two layers, place 3 would read a filling
// zero instead of a layer.
uint32_t LANTHReferenceManagerH264SVC::LayerAt(uint32_t position, uint32_t layers) {
  return kLayers[position % 8][std::clamp(layers, 1u, kMaxTemporalLayers) - 1];
}

uint32_t LANTHReferenceManagerH264SVC::ReferenceLayerAt(uint32_t position, uint32_t layers) {
  return kReferenceLayers[position % 8][std::clamp(layers, 1u, kMaxTemporalLayers) - 1];
}

LANTHReferenceManagerH264SVC::LANTHReferenceManagerH264SVC(LanthPictureCollector* pCollector,
                                                           const LanthReferenceSetup& setup, uint32_t structure)
    : m_pCollector(pCollector), m_setup(setup), m_structure(structure), m_idrPicId(setup.idrCounter) {
  // One slot more than there are references, so that a picture can be written while all references
  // are still held.
  m_dpb.resize(setup.referenceFrames + 1);
  m_longTermCount = setup.longTerm ? setup.longTermCount : 0;
  // Chroma starts after whole macroblock rows of luma: a height of 1080 gives 68 rows, so chroma
  // lies 1088 lines behind.
  const uint32_t macroblockRows = (setup.height + 15) / 16;
  for (uint32_t i = 0; i < m_dpb.size(); ++i) {
    m_dpb[i].lumaOffset = setup.firstEntry + i * setup.entrySize;
    m_dpb[i].chromaOffset = m_dpb[i].lumaOffset + macroblockRows * 16 * setup.pitch;
  }
  m_releaseLater.reserve(m_dpb.size());
}

// The checks come before the first assignment, so refused settings leave the old ones in force.
bool LANTHReferenceManagerH264SVC::SetLayerConfig(const LanthSvcLayerSettings& settings) {
  constexpr uint32_t kRefreshLayerMode = 2;
  if (settings.temporalLayers > kMaxTemporalLayers ||
      (settings.refreshPeriod != 0 && settings.layerMode != kRefreshLayerMode))
    return false;
  const uint32_t layers = std::max(settings.temporalLayers, 1u);
  // A new pattern begins with the next base-layer picture.
  if (layers != m_settings.temporalLayers && m_position != 0) m_idrDue = true;
  m_settings = settings;
  m_settings.temporalLayers = layers;
  const uint32_t pattern = PatternLength();
  // An exponent of 3 gives units of 4 pictures, and 0 and 1 both give units of 1. With whole
  // patterns of 4, an IDR period of 30 becomes 8 units, which is 32 pictures.
  m_unit = settings.unitCompanion == 0 ? pattern : 1u << (std::max(settings.unitExponent, 1u) - 1);
  m_settings.idrPeriod = InUnits(settings.idrPeriod, m_unit);
  m_settings.intraPeriod = InUnits(settings.intraPeriod, m_unit);
  m_settings.headerPeriod = InUnits(settings.headerPeriod, pattern);
  m_settings.refreshPeriod = InUnits(settings.refreshPeriod, pattern);
  // Counters keep running across a change: 9 of an old period of 12 becomes 1 of a new period of
  // 4. The modulo also keeps them inside the new period.
  for (const auto& [pCounter, period] : {std::pair{&m_idrPeriodCounter, m_settings.idrPeriod},
                                         {&m_intraPeriodCounter, m_settings.intraPeriod},
                                         {&m_headerPeriodCounter, m_settings.headerPeriod},
                                         {&m_refreshPeriodCounter, m_settings.refreshPeriod}})
    *pCounter = period != 0 ? *pCounter % period : 0;
  m_inUnit %= m_unit;
  if (settings.reset) m_groupReset = true;
  return true;
}

// AddPicture passes each task's request through here before deciding anything. Bit i of the reset
// mask stands for long-term index i, and an empty mask is refused. The index is checked only when
// the request is to be used.
bool LANTHReferenceManagerH264SVC::SetLongTermRequest(LanthTaskPicture type, const LanthLongTermRequest& request) {
  if (request.reset) {
    if (request.mask == 0) return false;
    m_longTermMarked = request.mask;
    m_longTermReset = true;
    // Every short-term picture goes, with the next reference picture's marking.
    for (uint32_t slot = 0; slot < m_dpb.size(); ++slot)
      if (m_dpb[slot].reference && m_dpb[slot].longTermIndex == UINT32_MAX &&
          std::ranges::find(m_releaseLater, slot) == m_releaseLater.end())
        m_releaseLater.push_back(slot);
    // With no last picture in any layer, FindReference can only fall back on the marked long-term
    // pictures. The slots themselves stay references until Forget has written their markings, so
    // none is overwritten early.
    m_lastOfLayer.fill(kNone);
  }
  if (request.use) {
    if (request.index >= m_longTermCount) return false;
    // An IDR picture is marked with index 0 in AddPicture, so no other index can be asked for.
    if (type == LanthTaskPicture::Idr && request.index != 0) return false;
    if (type == LanthTaskPicture::NonReferenceP) return false;
  }
  m_request = request;
  return true;
}

LanthPictureDescriptor LANTHReferenceManagerH264SVC::Describe(uint32_t slot, LanthPictureType type) const {
  const Entry& entry = m_dpb[slot];
  return {.type = type,
          .lumaOffset = entry.lumaOffset,
          .chromaOffset = entry.chromaOffset,
          .frameNum = entry.frameNum,
          .longTermIndex = entry.longTermIndex};
}

bool LANTHReferenceManagerH264SVC::Mark(LanthDecision& decision, uint32_t& markings, LanthMarking marking) {
  if (markings == kSvcMaxMarkings) return false;
  decision.markings[markings++] = marking;
  return true;
}

bool LANTHReferenceManagerH264SVC::Forget(uint32_t slot, LanthDecision& decision, uint32_t& markings) {
  Entry& entry = m_dpb[slot];
  // Frame numbers wrap at 256: for a current number of 2 and an entry with 254 the difference is
  // 4, written as 3. The entry must have another number than the current picture, since 0 - 1
  // would wrap.
  const uint32_t difference = (decision.frameNum + kSvcMaxFrameNum - entry.frameNum) % kSvcMaxFrameNum;
  entry.reference = false;
  return Mark(decision, markings, {kForgetShortTerm, difference - 1, 0});
}

// The I and IDR periods look at the start of each unit, the header and refresh periods at the start of each
// pattern; the first picture and a forced IDR open the stream again. `headers`: both header flags are due.
LanthPictureType LANTHReferenceManagerH264SVC::DecideType(const LanthPictureTask& task, bool& headers, bool& simulate) {
  LanthPictureType type = LanthPictureType::P;
  headers = false;
  simulate = false;
  if (m_inUnit == 0) {
    if (Tick(m_intraPeriodCounter, m_settings.intraPeriod)) type = LanthPictureType::I;
    // Tick stands first so that the counter advances even in the first pattern after an IDR
    // picture, where the result is dropped.
    if (Tick(m_idrPeriodCounter, m_settings.idrPeriod) && m_patterns != 0) m_idrDue = true;
  }
  if (m_position == 0) {
    if (Tick(m_headerPeriodCounter, m_settings.headerPeriod)) headers = true;
    if (m_groupReset) {
      const uint32_t every = m_settings.layerRefresh[0];
      // A value of 0 counts the group at once; the test also keeps the modulo from dividing by
      // zero.
      simulate = every == 0 || m_patterns % every == 0;
    }
  }
  if (task.type == LanthTaskPicture::I) type = LanthPictureType::I;
  if (m_idrDue) {
    type = LanthPictureType::Idr;
    headers = true;
  }
  return type;
}

uint32_t LANTHReferenceManagerH264SVC::FindReference(uint32_t referenceLayer) const {
  if (m_longTermReset) {
    // After a reset only the marked long-term pictures are left: the latest in output order.
    uint32_t best = kNone;
    for (uint32_t slot = 0; slot < m_dpb.size(); ++slot) {
      const Entry& e = m_dpb[slot];
      // The bound skips short-term pictures, whose index is UINT32_MAX, and keeps the shift within
      // the 16-bit mask.
      if (!e.reference || e.longTermIndex >= 16 || !(m_longTermMarked >> e.longTermIndex & 1)) continue;
      if (best == kNone || e.pictureOrder > m_dpb[best].pictureOrder) best = slot;
    }
    if (best != kNone) return best;
  }
  // Falls back layer by layer: when layer 1 has no live picture, the last one of layer 0 serves.
  // The index starts one too high so that the unsigned countdown still visits layer 0.
  for (uint32_t layer = referenceLayer + 1; layer-- > 0;)
    if (m_lastOfLayer[layer] != kNone && m_dpb[m_lastOfLayer[layer]].reference) return m_lastOfLayer[layer];
  return kNone;
}

// Plays the coming pictures on a copy whose collector only counts, then takes over the counts by
// layer. The copy's m_simulating flag keeps it from starting a simulation of its own, and the real
// slots and counters stay untouched. A refused picture ends the run with the counts so far.
void LANTHReferenceManagerH264SVC::SimulateGroup(bool reset, LanthTaskPicture first) {
  LanthCountingCollector counter;
  LANTHReferenceManagerH264SVC copy(*this);
  copy.m_pCollector = &counter;
  copy.m_simulating = true;
  copy.m_groupReset = false;
  uint32_t length = reset ? LANTHReferenceManagerH264Full::kGroupSimulationLength : 0;
  if (!reset)
    for (const LanthGroupCounts& counts : m_groupCounts) length += counts.Sum();
  for (uint32_t n = 0; n < length; ++n)
    if (!copy.AddPicture({.type = n == 0 ? first : LanthTaskPicture::NonReferenceP})) break;
  for (uint32_t layer = 0; layer < kMaxTemporalLayers; ++layer) m_groupCounts[layer] = counter.GetCounts(layer);
}

bool LANTHReferenceManagerH264SVC::AddPicture(const LanthPictureTask& task) {
  if (!m_pCollector) return false;
  if (task.type != LanthTaskPicture::Idr && task.type != LanthTaskPicture::I &&
      task.type != LanthTaskPicture::NonReferenceP)
    return false;
  if (!SetLongTermRequest(task.type, task.longTerm)) return false;
  if (task.type == LanthTaskPicture::Idr) m_idrDue = true;
  if (m_idrDue) m_position = m_inUnit = 0;
  const uint32_t layers = m_settings.temporalLayers;
  const uint32_t position = m_position;
  bool headers = false;
  bool simulate = false;
  LanthDecision decision;
  decision.type = DecideType(task, headers, simulate);
  if (simulate && !m_simulating) {
    m_groupReset = false;
    SimulateGroup(true, task.type);
  }
  decision.referenceIds.fill(LANTHEncoderTask::kNoPicture);
  decision.log2MaxFrameNum = kSvcLog2MaxFrameNum;
  decision.log2MaxPictureOrder = kSvcLog2MaxPictureOrder;
  const bool idr = decision.type == LanthPictureType::Idr;
  // Runs before FindReference, so an IDR picture finds no reference and carries no markings for
  // older ones. The picture id is not reset but moves on, wrapping after 65535.
  if (idr) {
    for (Entry& entry : m_dpb) entry.reference = false;
    m_lastOfLayer.fill(kNone);
    m_releaseLater.clear();
    m_longTermMarked = 0;
    m_longTermReset = false;
    m_frameNum = 0;
    m_patterns = 0;
    m_pictures = 0;
    m_refreshPeriodCounter = 0;
    decision.idrPicId = m_idrPicId++;
  }
  const uint32_t layer = LayerAt(position, layers);
  decision.layer = layer;
  decision.groupCounts = m_groupCounts[layer];
  // Of layer mode 2: the refresh period's place, 0 at a refresh picture; an IDR picture always is one.
  if (m_settings.refreshPeriod != 0) decision.refreshCounter = m_refreshPeriodCounter;
  decision.sequenceHeaders = headers || task.headers;
  decision.timingHeaders = headers || task.timingHeaders;
  decision.reference = layers == 1 || layer + 1 < layers;
  decision.frameNum = m_frameNum;
  decision.pictureOrder = 2 * m_pictures % (1u << kSvcLog2MaxPictureOrder);

  uint32_t markings = 0;
  const uint32_t reference = FindReference(ReferenceLayerAt(position, layers));
  if (decision.type == LanthPictureType::P) {
    if (reference == kNone) return false;
    const bool longTerm = m_dpb[reference].longTermIndex != UINT32_MAX;
    decision.list0[0] = {longTerm ? 2u : 1u, reference};
    decision.first = Describe(reference, LanthPictureType::P);
    decision.list0Count = 1;
    decision.referenceIds[0] = reference;
  }
  // References let go: those that a picture without marking left behind, then this picture's own when the pattern
  // says so and it is short-term. A picture that is no reference carries no marking, so the next reference picture
  // lets go for it.
  const bool releases =
      !idr && reference != kNone && kReleases[position % 8][layers - 1] && m_dpb[reference].longTermIndex == UINT32_MAX;
  // With three layers, the picture at place 3 is no reference and only notes the layer 1 picture.
  // The next base picture then writes two markings, one for that picture and one for the old base
  // picture.
  if (decision.reference && !idr) {
    for (uint32_t slot : m_releaseLater)
      if (m_dpb[slot].reference && !Forget(slot, decision, markings)) return false;
    m_releaseLater.clear();
    if (releases && m_dpb[reference].reference && !Forget(reference, decision, markings)) return false;
    m_longTermReset = false;
  } else if (releases) {
    m_releaseLater.push_back(reference);
  }
  // A long-term mark: its index passes from an older picture to this one.
  if (m_request.use && decision.reference) {
    decision.longTermIndex = idr ? 0 : m_request.index;
    for (Entry& entry : m_dpb)
      if (entry.reference && entry.longTermIndex == decision.longTermIndex) entry.reference = false;
    if (!idr && (!Mark(decision, markings, {kLongTermLimit, 0, m_longTermCount}) ||
                 !Mark(decision, markings, {kMarkLongTerm, 0, decision.longTermIndex})))
      return false;
  }
  const auto references = std::ranges::count_if(m_dpb, [](const Entry& e) { return e.reference; });
  // The current picture needs a place among the references too, so the held ones must stay below
  // the limit after all releases.
  if (decision.reference && static_cast<uint32_t>(references) >= m_setup.referenceFrames) return false;

  // The reconstruction goes where no reference lies, nor the picture this one reads.
  uint32_t slot = 0;
  while (slot < m_dpb.size() && (m_dpb[slot].reference || slot == reference)) ++slot;
  // A reference released just now is still being read. With one reference frame the pictures
  // therefore alternate between slots 0 and 1.
  if (slot == m_dpb.size()) return false;
  const Entry before = m_dpb[slot];
  m_dpb[slot] = {.reference = decision.reference,
                 .lumaOffset = before.lumaOffset,
                 .chromaOffset = before.chromaOffset,
                 .frameNum = decision.frameNum,
                 .pictureOrder = decision.pictureOrder,
                 .longTermIndex = decision.longTermIndex};
  decision.reconstructionSlot = slot;
  decision.reconstruction = Describe(slot, decision.type);
  if (!m_pCollector->AddPictureTask(task, decision)) {
    m_dpb[slot] = before;
    return false;
  }
  // Only reference pictures advance the frame number: three layers give 0, 1, 1, 2, 2 for the
  // first five pictures.
  if (decision.reference) {
    m_lastOfLayer[layer] = slot;
    m_frameNum = (m_frameNum + 1) % kSvcMaxFrameNum;
  }
  LanthGroupCounts& counts = m_groupCounts[layer];
  uint32_t& count = decision.type == LanthPictureType::Idr ? counts.idr
                    : decision.type == LanthPictureType::I ? counts.i
                                                           : counts.p;
  // The decision took its copy before this step, so its counts still include the picture itself.
  if (count > 0) --count;
  m_request = {};
  m_idrDue = false;
  ++m_pictures;
  m_inUnit = (m_inUnit + 1) % m_unit;
  m_position = (position + 1) % PatternLength();
  if (m_position == 0) {
    ++m_patterns;
    if (m_settings.refreshPeriod != 0) m_refreshPeriodCounter = (m_refreshPeriodCounter + 1) % m_settings.refreshPeriod;
  }
  return true;
}

}  // namespace zyl
