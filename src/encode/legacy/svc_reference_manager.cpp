#include "encode/legacy/svc_reference_manager.h"

#include <algorithm>

#include "encode/legacy/encoder_task.h"

namespace zyl {
namespace {

constexpr uint32_t kSvcLog2MaxFrameNum = 8;
constexpr uint32_t kSvcLog2MaxPictureOrder = 9;
constexpr uint32_t kSvcMaxFrameNum = 1u << kSvcLog2MaxFrameNum;
constexpr uint32_t kSvcMaxMarkings = 4;
constexpr uint32_t kForgetShortTerm = 1;

// By place in the pattern (rows) and layer count (columns): the picture's layer, the layer it refers to, and whether
// that reference goes once the picture is coded.
constexpr uint8_t kLayers[8][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 0, 1, 2}, {0, 0, 2, 3},
                                   {0, 0, 0, 1}, {0, 0, 0, 3}, {0, 0, 0, 2}, {0, 0, 0, 3}};
constexpr uint8_t kReferenceLayers[8][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 2},
                                            {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 2}};
constexpr bool kReleases[8][4] = {{true, true, true, true},     {false, false, false, false},
                                  {false, false, false, false}, {false, false, true, true},
                                  {false, false, false, false}, {false, false, false, false},
                                  {false, false, false, true},  {false, false, false, true}};

}  // namespace

uint32_t LANTHReferenceManagerH264SVC::LayerAt(uint32_t position, uint32_t layers) {
  return kLayers[position % 8][std::clamp(layers, 1u, kMaxTemporalLayers) - 1];
}

uint32_t LANTHReferenceManagerH264SVC::ReferenceLayerAt(uint32_t position, uint32_t layers) {
  return kReferenceLayers[position % 8][std::clamp(layers, 1u, kMaxTemporalLayers) - 1];
}

LANTHReferenceManagerH264SVC::LANTHReferenceManagerH264SVC(LANTHDriverPictureTaskCollector* pCollector,
                                                           const LanthReferenceSetup& setup)
    : m_pCollector(pCollector), m_setup(setup), m_idrCounter(setup.idrCounter) {
  m_dpb.resize(setup.referenceFrames + 1);
  const uint32_t macroblockRows = (setup.height + 15) / 16;
  for (uint32_t i = 0; i < m_dpb.size(); ++i) {
    m_dpb[i].lumaOffset = setup.firstEntry + i * setup.entrySize;
    m_dpb[i].chromaOffset = m_dpb[i].lumaOffset + macroblockRows * 16 * setup.pitch;
  }
  m_releaseLater.reserve(m_dpb.size());
}

bool LANTHReferenceManagerH264SVC::SetLayerConfig(const LanthSvcLayerSettings& settings) {
  if (settings.temporalLayers > kMaxTemporalLayers) return false;
  // A new pattern begins with the next base-layer picture.
  if (settings.temporalLayers != m_settings.temporalLayers && m_position != 0) m_idrDue = true;
  m_settings = settings;
  m_settings.temporalLayers = std::max(settings.temporalLayers, 1u);
  return true;
}

LanthPictureDescriptor LANTHReferenceManagerH264SVC::Describe(uint32_t slot, LanthPictureType type) const {
  const Entry& entry = m_dpb[slot];
  return {.type = type, .lumaOffset = entry.lumaOffset, .chromaOffset = entry.chromaOffset, .frameNum = entry.frameNum};
}

bool LANTHReferenceManagerH264SVC::Forget(uint32_t slot, LanthDecision& decision, uint32_t& markings) {
  if (markings == kSvcMaxMarkings) return false;
  Entry& entry = m_dpb[slot];
  const uint32_t difference = (decision.frameNum + kSvcMaxFrameNum - entry.frameNum) % kSvcMaxFrameNum;
  decision.markings[markings++] = {kForgetShortTerm, difference - 1, 0};
  entry.reference = false;
  return true;
}

bool LANTHReferenceManagerH264SVC::AddPicture(const LanthPictureTask& task) {
  if (!m_pCollector) return false;
  if (task.type != LanthTaskPicture::Undecided && task.type != LanthTaskPicture::Idr &&
      task.type != LanthTaskPicture::I)
    return false;
  const uint32_t layers = m_settings.temporalLayers;
  if (task.type == LanthTaskPicture::Idr ||
      (m_position == 0 && m_settings.idrPeriod != 0 && m_patterns % m_settings.idrPeriod == 0 && m_patterns != 0))
    m_idrDue = true;
  if (m_idrDue) m_position = 0;
  const uint32_t position = m_position;
  LanthDecision decision;
  decision.referenceIds.fill(LANTHEncoderTask::kNoPicture);
  decision.log2MaxFrameNum = kSvcLog2MaxFrameNum;
  decision.log2MaxPictureOrder = kSvcLog2MaxPictureOrder;
  const bool idr = m_idrDue;
  if (idr) {
    for (Entry& entry : m_dpb) entry.reference = false;
    m_lastOfLayer.fill(kNone);
    m_releaseLater.clear();
    m_frameNum = 0;
    m_patterns = 0;
    decision.type = LanthPictureType::Idr;
    decision.idrPicId = m_idrCounter++;
  } else if (task.type == LanthTaskPicture::I ||
             (position == 0 && m_settings.intraPeriod != 0 && m_patterns % m_settings.intraPeriod == 0)) {
    decision.type = LanthPictureType::I;
  }
  const uint32_t layer = LayerAt(position, layers);
  const bool headers = idr || task.headers ||
                       (position == 0 && m_settings.headerPeriod != 0 && m_patterns % m_settings.headerPeriod == 0);
  decision.sequenceHeaders = decision.timingHeaders = headers;
  decision.reference = layers == 1 || layer + 1 < layers;
  decision.frameNum = m_frameNum;
  decision.pictureOrder = 2 * (m_patterns * PatternLength() + position) % (1u << kSvcLog2MaxPictureOrder);

  uint32_t markings = 0;
  const uint32_t reference = m_lastOfLayer[ReferenceLayerAt(position, layers)];
  if (decision.type == LanthPictureType::P) {
    if (reference == kNone || !m_dpb[reference].reference) return false;
    decision.list0[0] = {1, reference};
    decision.first = Describe(reference, LanthPictureType::P);
    decision.list0Count = 1;
    decision.referenceIds[0] = reference;
  }
  // References let go: those that a picture without marking left behind, then this picture's own when the pattern
  // says so. A picture that is no reference carries no marking, so the next reference picture lets go for it.
  const bool releases = !idr && reference != kNone && kReleases[position % 8][layers - 1];
  if (decision.reference && !idr) {
    for (uint32_t slot : m_releaseLater)
      if (m_dpb[slot].reference && !Forget(slot, decision, markings)) return false;
    m_releaseLater.clear();
    if (releases && m_dpb[reference].reference && !Forget(reference, decision, markings)) return false;
  } else if (releases) {
    m_releaseLater.push_back(reference);
  }
  const auto references = std::ranges::count_if(m_dpb, [](const Entry& e) { return e.reference; });
  if (decision.reference && static_cast<uint32_t>(references) >= m_setup.referenceFrames) return false;

  // The reconstruction goes where no reference lies, nor the picture this one reads.
  uint32_t slot = 0;
  while (slot < m_dpb.size() && (m_dpb[slot].reference || slot == reference)) ++slot;
  if (slot == m_dpb.size()) return false;
  m_dpb[slot].reference = decision.reference;
  m_dpb[slot].frameNum = decision.frameNum;
  decision.reconstructionSlot = slot;
  decision.reconstruction = Describe(slot, decision.type);
  if (!m_pCollector->AddPictureTask(task, decision)) {
    m_dpb[slot].reference = false;
    return false;
  }
  if (decision.reference) {
    m_lastOfLayer[layer] = slot;
    m_frameNum = (m_frameNum + 1) % kSvcMaxFrameNum;
  }
  m_idrDue = false;
  m_position = (position + 1) % PatternLength();
  if (m_position == 0) ++m_patterns;
  return true;
}

}  // namespace zyl
