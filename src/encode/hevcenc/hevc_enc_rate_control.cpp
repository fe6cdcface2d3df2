/*
 * Adds the rate control packages to each picture's task and passes it on. The session's method and
 * all layer settings go out with the first picture; after that only layers whose subsets arrive in
 * the task are sent again. The picture's own layer gets its QP package each time. Picture
 * management has to run before, since the picture type and temporal layer come from its record.
 */
#include "encode/hevcenc/hevc_enc_rate_control.h"

#include <cstring>

#include "encode/framework/subset_rules.h"
#include "runtime/check.h"

namespace zyl {
namespace {

namespace package = hevc_enc_package;
namespace subset = hevc_enc_subset;

// The per-picture values start at these QPs, intra and inter, until the subsets give theirs.
constexpr uint32_t kInitialIntraQp = 26, kInitialInterQp = 28;

}  // namespace

// Layers and pictures are taken only as a pair. With all three pointers null the call still
// answers Ok, keeps the starting QPs and leaves m_sessionSent alone.
Status HevcEncRateControl::Initialize(const HevcEncRateControlSessionInit* pSession,
                                      const std::array<HevcEncRateControlLayerInit, kHevcEncMaxLayers>* pLayers,
                                      const std::array<HevcEncRateControlPerPicture, kHevcEncMaxLayers>* pPictures) {
  for (HevcEncRateControlPerPicture& picture : m_pictures) {
    picture.words[0] = kInitialIntraQp;
    picture.words[1] = kInitialInterQp;
  }
  if (!pSession && !pLayers && !pPictures) {
    ZYL_REPORT("Invalid pointer.");
    return Status::Ok;
  }
  m_sessionSent = false;
  if (pSession) m_session = *pSession;
  if (pLayers && pPictures) {
    m_layers = *pLayers;
    m_pictures = *pPictures;
  }
  return Status::Ok;
}

// The select package goes first because the layer's settings do not carry the layer number
// themselves.
Status HevcEncRateControl::AddLayerInit(HevcEncTask& task, uint32_t layer) {
  const uint32_t select[] = {layer};
  ZYL_TRY(task.AddPackage(package::kLayerSelect, select));
  std::array<uint32_t, sizeof(HevcEncRateControlLayerInit) / 4> words{};
  std::memcpy(words.data(), &m_layers[layer], sizeof(HevcEncRateControlLayerInit));
  return task.AddPackage(package::kLayerInit, words);
}

Status HevcEncRateControl::AddPerPicture(HevcEncTask& task, uint32_t layer, uint32_t pictureType) {
  const uint32_t select[] = {layer};
  ZYL_TRY(task.AddPackage(package::kLayerSelect, select));
  const auto& w = m_pictures[layer].words;
  // The QP and its bounds of the picture's kind: intra words 0, 2, 3; inter words 1, 4, 5.
  std::array<uint32_t, 3> qp{};
  // A type other than 0, 1 or 2 leaves the QP and both bounds at 0.
  if (pictureType == 0) qp = {w[0], QpFloor(w[2], w[3]), w[3]};
  if (pictureType == 1 || pictureType == 2) qp = {w[1], QpFloor(w[4], w[5]), w[5]};
  const uint32_t payload[] = {w[6], qp[0], qp[1], qp[2], w[7], w[8], w[9]};
  return task.AddPackage(package::kPictureRateControl, payload);
}

Status HevcEncRateControl::PushTask(Device& device, HevcEncTaskPtr& pTask) {
  if (!ZYL_CHECK(GetNext() && pTask, "Invalid pointer")) return Status::InvalidArgument;
  HevcEncTask& task = *pTask;
  const bool sessionSent = m_sessionSent;
  if (!m_sessionSent) {
    // Methods 0 to 3 pass through; a higher number is sent as 0.
    const uint32_t method = m_session.method <= 3 ? m_session.method : 0;
    const uint32_t methodPayload[] = {method, m_session.parameter44};
    ZYL_TRY(task.AddPackage(package::kRateControlMethod, methodPayload));
    for (uint32_t layer = 0; layer < kHevcEncMaxLayers; ++layer) ZYL_TRY(AddLayerInit(task, layer));
    // The loop above ends on the last layer, so layer 0 is selected again before the session
    // package.
    const uint32_t select[] = {0};
    ZYL_TRY(task.AddPackage(package::kLayerSelect, select));
    const uint32_t session[] = {m_session.flag == 1 ? 1u : 0u, m_session.parameter56, m_session.parameter57};
    ZYL_TRY(task.AddPackage(package::kRateControlSession, session));
    m_sessionSent = true;
  }
  for (uint32_t layer = 0; layer < kHevcEncMaxLayers; ++layer) {
    if (!(task.subsetMask & subset::RateControlLayerInit(layer))) continue;
    // Stored as well as sent, so a session that has to go out again carries the newest values.
    m_layers[layer] = task.subsets.rateControlLayerInit[layer];
    ZYL_TRY(AddLayerInit(task, layer));
  }
  const uint32_t ownLayer = task.picture.temporalLayer;
  for (uint32_t layer = 0; layer < kHevcEncMaxLayers; ++layer) {
    if (!(task.subsetMask & subset::RateControlPerPicture(layer))) continue;
    m_pictures[layer] = task.subsets.rateControlPerPicture[layer];
    // The picture's own layer is left out here, because it is sent after the loop in any case.
    if (layer != ownLayer) ZYL_TRY(AddPerPicture(task, layer, task.picture.pictureType));
  }
  // Comes last, so the picture's own layer is the one left selected when the task moves on; a
  // layer number out of range falls back to 0.
  ZYL_TRY(AddPerPicture(task, ownLayer < kHevcEncMaxLayers ? ownLayer : 0, task.picture.pictureType));
  const Status status = GetNext()->PushTask(device, pTask);
  // A picture that never reached the engine did not carry the session.
  if (status != Status::Ok) m_sessionSent = sessionSent;
  return status;
}

}  // namespace zyl
