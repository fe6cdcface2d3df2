/*
 * Plans an H.264 stream picture by picture and turns each decision into a filled encode task.
 * AddPicture or AddField settles the type and either queues the picture as a B candidate or passes
 * it to Send, which selects references, places the reconstruction and calls the collector. The
 * driver's collector writes the picture record and submits the task, while the counting collector
 * only tallies types, so that a copy of the manager can rehearse a group. The decoded-picture
 * buffer, the frame number and the B queue are shared by these steps. A picture enters the queue
 * in display order and leaves it after its anchor, which makes coding order differ from display
 * order.
 */
#include "encode/legacy/reference_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/formats.h"
#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "encode/legacy/picture_pool.h"
#include "encode/legacy/task_manager.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kLog2MaxFrameNum = 8;
constexpr uint32_t kLog2MaxPictureOrder = 8;
// Frame numbers run from 0 to 255 and wrap, so distances between them are taken modulo 256.
constexpr uint32_t kMaxFrameNum = 1u << kLog2MaxFrameNum;
// The size of the markings array in the record; PlaceReconstruction fails when a picture would
// need more.
constexpr uint32_t kMaxMarkings = 4;

using lanth_marking::kForgetShortTerm;
using lanth_marking::kLongTermLimit;
using lanth_marking::kMarkLongTerm;

bool IsReference(LanthPictureType type) {
  return type != LanthPictureType::B && type != LanthPictureType::NonReferenceP;
}

// Undecided becomes P here, like an explicit P.
LanthPictureType EngineTypeOf(LanthTaskPicture type) {
  switch (type) {
    case LanthTaskPicture::Idr: return LanthPictureType::Idr;
    case LanthTaskPicture::I: return LanthPictureType::I;
    case LanthTaskPicture::B: return LanthPictureType::B;
    case LanthTaskPicture::NonReferenceP: return LanthPictureType::NonReferenceP;
    default: return LanthPictureType::P;
  }
}

// Bytes 56 and 57 of the picture record: the tiled NV12 kinds are marked 0x0402. Where surfaces are laid out by
// swizzle mode, the layout code is the picture's, of the four that the engine reads; otherwise an RGB picture read in
// place gives its tile mode in the engine's numbering. False for a swizzle mode that the engine cannot read.
bool SetLayoutCodes(LanthPictureRecord& record, const LANTHPicture& picture, bool swizzled) {
  const auto format = static_cast<SurfaceFormatId>(picture.GetFormat());
  if (format == SurfaceFormatId::Nv12Tiled || format == SurfaceFormatId::Nv12Stacked) {
    constexpr uint16_t kTiledNv12 = 0x0402;
    // Splits the mark into 0x02 for the format and 0x04 for the layout. With swizzle modes the
    // layout byte is overwritten below while the format byte stays.
    record.formatCode = kTiledNv12 & 0xFF;
    record.layoutCode = kTiledNv12 >> 8;
  }
  const LanthEncodeValues& values = picture.GetEncodeValues();
  if (swizzled) {
    constexpr uint32_t kReadable[] = {0, 2, 6, 10};
    if (std::ranges::find(kReadable, values.swizzleMode) == std::end(kReadable)) return false;
    record.layoutCode = static_cast<uint8_t>(values.swizzleMode);
    return true;
  }
  if (!picture.IsRgb() || (format != SurfaceFormatId::Xrgb8888 && format != SurfaceFormatId::Argb8888)) return true;
  // Pairs of tile mode and engine code: mode 10 is sent as 7 and mode 14 as 12. A mode that is not
  // listed, such as 4, is sent unchanged.
  constexpr std::pair<uint32_t, uint32_t> kLayouts[] = {{0, 0}, {2, 2}, {6, 3}, {7, 4}, {10, 7}, {14, 12}, {15, 13}};
  uint32_t code = values.tileMode;
  for (const auto& [mode, layout] : kLayouts)
    if (mode == values.tileMode) code = layout;
  record.layoutCode = static_cast<uint8_t>(code);
  return true;
}

}  // namespace

// Accepts each picture, so a rehearsal ends early only through the manager's own refusals. Layers
// beyond the last counter share it, and P pictures with and without reference are counted
// together.
bool LanthCountingCollector::AddPictureTask(const LanthPictureTask&, const LanthDecision& decision) {
  LanthGroupCounts& counts = m_counts[std::min<size_t>(decision.layer, m_counts.size() - 1)];
  switch (decision.type) {
    case LanthPictureType::Idr: ++counts.idr; break;
    case LanthPictureType::I: ++counts.i; break;
    case LanthPictureType::B: ++counts.b; break;
    default: ++counts.p; break;
  }
  return true;
}

// The converted input's frame layout: its address goes into the first two words, then the pitches and the chroma's
// offset from the luma.
bool LANTHDriverPictureTaskCollector::SetConvertedInput(LANTHEncoderTask& task, const LanthPictureTask& picture) {
  const Sample* pSample = picture.pConvertedInput->GetSample(SampleIndex::Frame);
  const Plane* pLuma = pSample ? pSample->GetPlane(0) : nullptr;
  const Plane* pChroma = pSample ? pSample->GetPlane(1) : nullptr;
  if (!pLuma || (!pChroma && !picture.pConvertedChroma)) return false;
  // A separate chroma surface takes precedence over the second plane of the input. Its offset from
  // the luma is then given as 0, and it is bound through a slot of its own.
  if (picture.pConvertedChroma) pChroma = picture.pConvertedChroma->GetPlane(0);
  if (!pChroma) return false;
  std::array<uint32_t, 12> layout{};
  layout[2] = pLuma->GetBytePitch();
  layout[3] = pChroma->GetBytePitch();
  layout[4] = picture.pConvertedChroma ? 0 : static_cast<uint32_t>(pChroma->GetGpuAddress() - pLuma->GetGpuAddress());
  const LanthBuffer layoutEntry{.pRecord = layout.data()};
  const LanthBuffer input{.pSurface = picture.pConvertedInput};
  const LanthBuffer chroma{.pSurface = picture.pConvertedChroma};
  return task.SetBuffer(m_device, lanth_slot::kConvertedLayout, &layoutEntry) == LanthStatus::Ok &&
         task.SetBuffer(m_device, lanth_slot::kConvertedInput, &input) == LanthStatus::Ok &&
         (!picture.pConvertedChroma ||
          task.SetBuffer(m_device, lanth_slot::kConvertedSecondInput, &chroma) == LanthStatus::Ok);
}

// The result says who owns the picture: on true the task will give it back, on false the encoder
// still has to. Each failure after a task was taken therefore clears the picture from it and sets
// its type back to None.
bool LANTHDriverPictureTaskCollector::AddPictureTask(const LanthPictureTask& task, const LanthDecision& decision) {
  if (!task.pPicture || !task.pPicture->GetAttachedSurface()) return false;
  LANTHEncoderTask* pTask = nullptr;
  if (m_manager.ReleaseFirstNonEncodeTasks(m_device, pTask) != LanthStatus::Ok) return false;
  pTask->SetType(LanthTaskType::EncodePicture);
  pTask->SetOutputId(task.sequence);

  const LANTHPicture& picture = *task.pPicture;
  LanthPictureRecord record{};
  record.flags = (decision.sequenceHeaders ? lanth_picture_flag::kSequenceHeaders : 0) |
                 (decision.timingHeaders ? lanth_picture_flag::kTimingHeaders : 0);
  record.structure = task.parity;
  record.bitstreamSize = m_manager.GetTaskBitstreamSize();
  record.controls = task.controls;
  record.chromaRows = picture.GetEncodeValues().chromaRows;
  record.lumaPitch = picture.GetEncodeValues().lumaPitch;
  record.chromaPitch = picture.GetEncodeValues().chromaPitch;
  if (!SetLayoutCodes(record, picture, m_device.GetResourceCollector().UsesSwizzleModes())) {
    pTask->ClearPicture();
    pTask->SetType(LanthTaskType::None);
    return false;
  }
  // The single flag, when set, overrides the separate ones and turns on both bytes.
  record.contentFlags = task.contentFlag ? std::array<uint8_t, 2>{1, 1} : task.contentFlags;
  record.tiling = picture.GetEncodeValues().tiling;
  record.type = decision.type;
  record.idr = decision.type == LanthPictureType::Idr;
  // The counter behind it has 32 bits and the record takes 16, so 65,536 is written as 0.
  record.idrPicId = decision.idrPicId & 0xFFFF;
  record.reference = decision.reference;
  record.longTerm = decision.longTermIndex != UINT32_MAX;
  record.pictureOrder = decision.pictureOrder;
  record.list0 = decision.list0;
  record.markings = decision.markings;
  record.list1 = decision.list1;
  record.first = decision.first;
  record.second = decision.second;
  record.secondType = decision.second.type;
  record.frameNum = decision.frameNum;
  record.reconstructionSlot = decision.reconstructionSlot;
  record.reconstruction = decision.reconstruction;
  record.log2MaxFrameNum = decision.log2MaxFrameNum;
  record.log2MaxPictureOrder = decision.log2MaxPictureOrder;
  record.referenceCount = decision.list0Count;
  record.referenceCount1 = decision.list1Count;
  // The number of pictures submitted before this one, so the first record holds 0.
  record.pictureCount = m_pictures;
  record.groupCounts = decision.groupCounts;
  record.refreshCounter = decision.refreshCounter;
  record.hasCount = decision.groupCounts.Sum() > 0;
  record.lastFlag = task.deviceOption;

  const LanthBuffer recordEntry{.pRecord = &record};
  const LanthBuffer pictureEntry{.pPicture = task.pPicture};
  // The 64-bit value goes low word first: 0x100000005 is stored as 5 and then 1.
  const uint32_t statistics[] = {2, task.statisticsSize, static_cast<uint32_t>(task.statisticsValue),
                                 static_cast<uint32_t>(task.statisticsValue >> 32)};
  const LanthBuffer statisticsEntry{.pRecord = statistics};
  bool filled = pTask->SetBuffer(m_device, lanth_slot::kInputPicture, &pictureEntry) == LanthStatus::Ok &&
                pTask->SetBuffer(m_device, lanth_slot::kPicture, &recordEntry) == LanthStatus::Ok;
  if (filled && task.statistics)
    filled = pTask->SetBuffer(m_device, lanth_slot::kStatistics, &statisticsEntry) == LanthStatus::Ok;
  if (filled && task.pConvertedInput) filled = SetConvertedInput(*pTask, task);
  // A picture that is no reference leaves no reconstruction to hand out.
  if (filled && task.pOutput && task.type == LanthTaskPicture::NonReferenceP) filled = false;
  if (filled && task.pOutput) {
    // For a field the client gets the sample of the same parity, 1 top and 2 bottom; a frame gives
    // the whole surface.
    const SampleIndex sample = task.parity == 2   ? SampleIndex::BottomField
                               : task.parity == 1 ? SampleIndex::TopField
                                                  : SampleIndex::Frame;
    const Sample* pSample = task.pOutput->GetSample(sample);
    const Plane* pLuma = pSample ? pSample->GetPlane(0) : nullptr;
    const Plane* pChroma = pSample ? pSample->GetPlane(1) : nullptr;
    filled = pLuma && pChroma;
    if (filled) {
      const uint32_t layout[] = {pLuma->GetBytePitch(), pChroma->GetBytePitch(),
                                 static_cast<uint32_t>(pChroma->GetGpuAddress() - pLuma->GetGpuAddress()), 0, 0};
      const LanthBuffer output{.pSurface = task.pOutput};
      const LanthBuffer layoutEntry{.pRecord = layout};
      filled = pTask->SetBuffer(m_device, lanth_slot::kOutputSurface, &output) == LanthStatus::Ok &&
               pTask->SetBuffer(m_device, lanth_slot::kOutputLayout, &layoutEntry) == LanthStatus::Ok;
    }
  }
  if (!filled) {
    // The encoder still owns the picture: the task must not give it back too.
    pTask->ClearPicture();
    pTask->SetType(LanthTaskType::None);
    return false;
  }
  // The task keeps the buffer slots that it reads and the one that it writes; the places it does
  // not use hold kNoPicture.
  pTask->ReferenceIds() = decision.referenceIds;
  pTask->PictureSlotIds() = {decision.reconstructionSlot, LANTHEncoderTask::kNoPicture, LANTHEncoderTask::kNoPicture,
                             LANTHEncoderTask::kNoPicture};
  // From here the task owns the picture, whether or not it could go to the engine at once.
  static_cast<void>(m_manager.SubmitTask(m_device));
  // Counted even when SubmitTask reports a failure, because the picture has been accepted and
  // belongs to the task.
  ++m_pictures;
  return true;
}

LANTHReferenceManagerH264Full::LANTHReferenceManagerH264Full(LanthPictureCollector* pCollector,
                                                             const LanthReferenceSetup& setup)
    : m_pCollector(pCollector), m_setup(setup), m_idrCounter(setup.idrCounter) {
  // A field session keeps each field apart: the frames of the references, and the two fields being coded.
  m_dpbSize = setup.interlaced ? 2 * setup.referenceFrames + 2 : setup.referenceFrames + 1;
  // With long-term references turned off the count is 0, so SetLongTermRequest refuses any index.
  m_longTermCount = setup.longTerm ? setup.longTermCount : 0;
  // Four reference frames give 5 entries for frames and 10 for fields. The room beyond the
  // references lets PlaceReconstruction find an entry while the picture still reads a reference
  // that it is about to drop.
  m_dpb.resize(m_dpbSize);
  // Each field has an entry of its own with half the rows: a height of 1080 gives 68 macroblock
  // rows as a frame and 34 as a field, so chroma starts after 1,088 or 544 lines.
  const uint32_t macroblockRows = setup.interlaced ? (setup.height + 31) / 32 : (setup.height + 15) / 16;
  for (uint32_t i = 0; i < m_dpbSize; ++i) {
    m_dpb[i].lumaOffset = setup.firstEntry + i * setup.entrySize;
    m_dpb[i].chromaOffset = m_dpb[i].lumaOffset + macroblockRows * 16 * setup.pitch;
  }
  m_queue.reserve(kMaxQueuedB);
}

// Takes the bit width of 4n + 7 less 4: 1 and 2 give 0, 3 to 6 give 1, and 7 to 14 give 2. Zero is
// answered apart and also gives 0.
uint32_t LANTHReferenceManagerH264Full::GetLog2Bits(uint32_t n) {
  if (n == 0) return 0;
  const uint32_t bits = static_cast<uint32_t>(std::bit_width(4 * n + 7));
  return bits > 4 ? bits - 4 : 0;
}

bool LANTHReferenceManagerH264Full::SetLayerConfig(const LanthLayerSettings& settings) {
  const bool bAsked = settings.bPictures != 0;
  // B pictures are refused when the session was not set up for them, beyond the queue's limit, in
  // mode 1 and with refresh columns. The test comes before any change, so refused settings leave
  // the manager as it was.
  if ((bAsked && !m_setup.bPictures) || settings.bPictures > kMaxQueuedB || (settings.mode == 1 && bAsked) ||
      (settings.refreshColumns != 0 && bAsked))
    return false;
  // The queued pictures go out before the new settings apply, and if that fails the old settings
  // stay.
  if (settings.reset && !Flush()) return false;
  m_settings = settings;
  // Field coding counts fields, and keeps a frame's two together.
  if (m_setup.interlaced) {
    // Rounds up to even: 15 becomes 16 and 30 stays. An odd period would fall on the second field
    // of a frame. A period of UINT32_MAX wraps to 0, which the period tests below read as no
    // period.
    for (uint32_t* pValue : {&m_settings.bPictures, &m_settings.idrPeriod, &m_settings.intraPeriod,
                             &m_settings.headerPeriod, &m_settings.refreshPeriod})
      *pValue = (*pValue + 1) & ~1u;
  }
  if (settings.reset) m_groupReset = true;
  // Keeps the counter below the new period: a count of 25 under a period of 10 goes on from 5.
  if (m_settings.refreshPeriod != 0) m_refreshCounter %= m_settings.refreshPeriod;
  return true;
}

// Runs the coming pictures through a copy of this manager with a collector that only counts, so
// the real buffer, queue and frame number do not move. After a reset it rehearses a fixed length;
// otherwise it rehearses as many pictures as the old counts still hold.
void LANTHReferenceManagerH264Full::SimulateGroup(bool reset, LanthTaskPicture first) {
  LanthCountingCollector counter;
  LANTHReferenceManagerH264Full copy(*this);
  copy.m_pCollector = &counter;
  copy.m_simulating = true;
  copy.m_groupReset = false;
  const uint32_t length = reset ? kGroupSimulationLength : m_groupCounts.Sum();
  uint32_t parity = m_lastParity;
  for (uint32_t n = 0; n < length; ++n) {
    LanthPictureTask picture{.type = n == 0 ? first : LanthTaskPicture::Undecided};
    // AddField refuses two fields of the same parity in a row, so the rehearsal goes on from the
    // last real field.
    if (m_setup.interlaced) parity = picture.parity = parity == 1 ? 2 : 1;
    if (!copy.AddPicture(picture)) break;
  }
  // Pictures still waiting as B would otherwise be missing from the counts.
  static_cast<void>(copy.Flush());
  m_groupCounts = counter.GetCounts();
}

// A reset counts the group again from this picture; otherwise each intra-refresh sweep counts what is left of it.
void LANTHReferenceManagerH264Full::StartGroup(LanthTaskPicture type) {
  // The copy calls this method for its own pictures; without this return a rehearsal could start
  // another one inside itself.
  if (m_simulating) return;
  const uint32_t n = m_picturesSinceIdr;
  if (type == LanthTaskPicture::I) m_refreshCounter = 0;
  if (m_groupReset) {
    m_groupReset = false;
    SimulateGroup(true, type);
  } else if (m_settings.refreshPeriod != 0 && n % m_settings.refreshPeriod == 0) {
    SimulateGroup(false, type);
  }
}

// Keeps what is left of the group after each picture sent. It stops at 0, since the counters are
// unsigned and would otherwise wrap to a huge number.
void LANTHReferenceManagerH264Full::CountDown(LanthPictureType type) {
  uint32_t& count = type == LanthPictureType::Idr ? m_groupCounts.idr
                    : type == LanthPictureType::I ? m_groupCounts.i
                    : type == LanthPictureType::B ? m_groupCounts.b
                                                  : m_groupCounts.p;
  if (count > 0) --count;
}

// Checks and stores the client's long-term wish for the picture being added. PlaceReconstruction
// reads it, and Send clears it once the collector has accepted a picture.
bool LANTHReferenceManagerH264Full::SetLongTermRequest(LanthTaskPicture type, const LanthLongTermRequest& request) {
  if (request.reset) {
    if (request.mask == 0) return false;
    // Bit k of the mask stands for long-term index k, so 5 names the indexes 0 and 2.
    // SelectReferences then predicts from one of the named pictures.
    m_longTermMarked = request.mask;
    m_resetPending = true;
  }
  if (request.use) {
    if (request.index >= m_longTermCount) return false;
    // An IDR picture can become long-term only with index 0, as H.264 gives it a flag and no
    // index.
    if (type == LanthTaskPicture::Idr && request.index != 0) return false;
    // A picture that is no reference cannot be marked as long-term.
    if (type == LanthTaskPicture::NonReferenceP || type == LanthTaskPicture::B) return false;
  }
  m_request = request;
  return true;
}

LanthTaskPicture LANTHReferenceManagerH264Full::DecideType(const LanthPictureTask& task) const {
  const uint32_t n = m_picturesSinceIdr;
  LanthTaskPicture type = LanthTaskPicture::Undecided;
  if (m_settings.intraPeriod != 0 && n % m_settings.intraPeriod == 0) type = LanthTaskPicture::I;
  if ((m_settings.idrPeriod != 0 && n % m_settings.idrPeriod == 0) || m_idrDue || (m_groupReset && n == 0))
    type = LanthTaskPicture::Idr;
  if (task.type != LanthTaskPicture::Undecided) type = task.type;
  if (task.noB && (type == LanthTaskPicture::B || type == LanthTaskPicture::Undecided)) type = LanthTaskPicture::P;
  return type;
}

// A converted input goes at once as a P picture of one reference, whatever the periods, the queue or the client ask;
// it anchors the B pictures that wait. A field decides for its frame. The stream still opens with its IDR.
bool LANTHReferenceManagerH264Full::SingleReference(const LanthPictureTask& task) const {
  return task.pConvertedInput && std::ranges::any_of(m_dpb, [](const Entry& e) { return e.reference; });
}

bool LANTHReferenceManagerH264Full::AddPicture(const LanthPictureTask& task) {
  if (!m_pCollector) return false;
  if (m_setup.interlaced) return AddField(task);
  const uint32_t n = m_picturesSinceIdr;
  const LanthTaskPicture type = SingleReference(task) ? LanthTaskPicture::P : DecideType(task);
  // Checked before anything is queued or sent, so a refused request does not advance the picture
  // count.
  if (!SetLongTermRequest(type, task.longTerm)) return false;
  StartGroup(type);

  switch (type) {
    case LanthTaskPicture::Idr:
      // The waiting pictures belong before the IDR picture and need references that Send drops for
      // it, so they go out first.
      if (!Flush()) return false;
      m_picturesSinceIdr = 0;
      if (!Send(task, LanthPictureType::Idr, 0)) return false;
      break;
    case LanthTaskPicture::B:
    case LanthTaskPicture::Undecided:
      // With two B pictures set, pictures 1 and 2 wait and picture 3 finds the queue full and
      // becomes a P anchor. The coding order is then 3, 1, 2, with picture orders 6, 2, 4. An
      // explicit B may wait up to the queue's own limit.
      if (m_queue.size() < (type == LanthTaskPicture::B ? kMaxQueuedB : m_settings.bPictures)) {
        m_queue.push_back({task, n});
        break;
      }
      [[fallthrough]];
    default: {
      const LanthPictureType anchor = type == LanthTaskPicture::I || type == LanthTaskPicture::NonReferenceP
                                          ? EngineTypeOf(type)
                                          : LanthPictureType::P;
      // The anchor goes first, because the waiting B pictures use it as their later reference.
      if (!Send(task, anchor, n) || !SendQueuedAsB()) return false;
    }
  }
  // Queued pictures count as well, so the periods and the picture order follow display order.
  m_picturesSinceIdr += 1;
  m_idrDue = false;
  return true;
}

// The type of a frame is decided at its first field and kept for the second, except that an IDR frame's second field
// is I or P. B fields wait in pairs for both fields of their anchor.
bool LANTHReferenceManagerH264Full::AddField(const LanthPictureTask& task) {
  // Fields must come as top and bottom in turn; either may open a frame.
  if ((task.parity != 1 && task.parity != 2) || task.parity == m_lastParity) return false;
  const uint32_t n = m_picturesSinceIdr;
  if (!m_secondField) {
    LanthTaskPicture type = SingleReference(task) ? LanthTaskPicture::P : DecideType(task);
    if (!SetLongTermRequest(type, task.longTerm)) return false;
    StartGroup(type);
    m_pairQueued = false;
    switch (type) {
      case LanthTaskPicture::Idr:
        if (!Flush()) return false;
        m_picturesSinceIdr = 0;
        // The last argument says that the frame is not finished, which holds the frame number for
        // the second field.
        if (!Send(task, LanthPictureType::Idr, 0, false)) return false;
        break;
      case LanthTaskPicture::B:
      case LanthTaskPicture::Undecided:
        // Room is tested at the first field only, and the second follows through m_pairQueued, so
        // a pair is never split between the queue and the engine.
        if (m_queue.size() < (type == LanthTaskPicture::B ? kMaxQueuedB : m_settings.bPictures)) {
          m_queue.push_back({task, n});
          m_pairQueued = true;
          // Undecided has become B by now; recording it in m_pairType makes the second field
          // refuse a long-term request.
          type = LanthTaskPicture::B;
          break;
        }
        [[fallthrough]];
      default:
        if (type != LanthTaskPicture::I && type != LanthTaskPicture::NonReferenceP) type = LanthTaskPicture::P;
        if (!Send(task, EngineTypeOf(type), n, false)) return false;
    }
    m_pairType = type;
  } else {
    if (!SetLongTermRequest(m_pairType, task.longTerm)) return false;
    if (m_pairQueued) {
      m_queue.push_back({task, m_picturesSinceIdr});
    } else {
      LanthTaskPicture type = m_pairType;
      // A second IDR field would drop the first one as a reference, since Send clears the buffer
      // for that type.
      if (type == LanthTaskPicture::Idr) type = m_setup.secondFieldIntra ? LanthTaskPicture::I : LanthTaskPicture::P;
      if (!Send(task, EngineTypeOf(type), m_picturesSinceIdr) || !SendQueuedAsB()) return false;
    }
  }
  m_picturesSinceIdr += 1;
  m_idrDue = false;
  m_lastParity = task.parity;
  m_secondField = !m_secondField;
  return true;
}

// Sends the waiting pictures in display order. After a failure the rest are not tried, but the
// queue is emptied either way.
bool LANTHReferenceManagerH264Full::SendQueuedAsB() {
  bool sent = true;
  for (const Queued& queued : m_queue) sent = sent && Send(queued.task, LanthPictureType::B, queued.order);
  m_queue.clear();
  return sent;
}

// The newest queued frame becomes the anchor of the others, which the queue holds as whole field pairs.
bool LANTHReferenceManagerH264Full::FlushFields() {
  if (m_queue.empty()) return true;
  // Refuses between the two fields of a frame, where the newest pair would not be complete.
  if (m_secondField || m_queue.size() % 2 != 0) return false;
  const Queued second = m_queue.back();
  m_queue.pop_back();
  const Queued first = m_queue.back();
  m_queue.pop_back();
  const bool sent =
      Send(first.task, LanthPictureType::P, first.order, false) && Send(second.task, LanthPictureType::P, second.order);
  // The queue is emptied even when the anchor failed, because SendQueuedAsB stands first in the
  // condition.
  return SendQueuedAsB() && sent;
}

// With no later picture to come, the waiting ones lack a second reference. The newest therefore
// becomes P and the others are coded against it: of the orders 4 and 5, 5 is sent as P and then 4
// as B. Both arguments are ignored.
bool LANTHReferenceManagerH264Full::Flush(uint8_t, uint8_t) {
  if (m_setup.interlaced) return FlushFields();
  if (m_queue.empty()) return true;
  const Queued anchor = m_queue.back();
  m_queue.pop_back();
  const bool sent = Send(anchor.task, LanthPictureType::P, anchor.order);
  return SendQueuedAsB() && sent;
}

// Place, frame number and long-term index come from the entry, but the type is the caller's.
// SelectReferences describes its references as P whatever they were coded as.
LanthPictureDescriptor LANTHReferenceManagerH264Full::Describe(uint32_t slot, LanthPictureType type) const {
  const Entry& entry = m_dpb[slot];
  return {.structure = entry.parity,
          .type = type,
          .lumaOffset = entry.lumaOffset,
          .chromaOffset = entry.chromaOffset,
          .frameNum = entry.frameNum,
          .longTermIndex = entry.longTermIndex};
}

bool LANTHReferenceManagerH264Full::SelectReferences(LanthPictureType type, uint32_t order, uint32_t parity,
                                                     LanthDecision& decision) {
  // A field predicts from fields of its own parity, save the second field of an IDR frame from its first.
  const auto ofParity = [&](const Entry& e) { return !m_setup.interlaced || e.parity == parity; };
  // Newest means last coded: age is a running count of placed reconstructions, so it does not wrap
  // with the frame number.
  const auto newest = [this](auto&& accept) {
    int best = -1;
    for (uint32_t i = 0; i < m_dpbSize; ++i) {
      const Entry& entry = m_dpb[i];
      if (!entry.reference || !accept(entry)) continue;
      if (best < 0 || entry.age > m_dpb[best].age) best = static_cast<int>(i);
    }
    return best;
  };
  if (type == LanthPictureType::Idr || type == LanthPictureType::I) return true;
  // The newest short-term picture; after a long-term reset, which gives up the short-term ones, the marked long-term
  // picture latest in output order.
  int reference = -1;
  if (m_resetPending) {
    for (uint32_t i = 0; i < m_dpbSize; ++i) {
      const Entry& e = m_dpb[i];
      // The bound of 16 keeps the shift in range and also rules out short-term entries, whose
      // index is UINT32_MAX.
      if (!e.reference || e.longTermIndex >= 16 || !(m_longTermMarked >> e.longTermIndex & 1)) continue;
      if (reference < 0 || e.pictureOrder > m_dpb[reference].pictureOrder) reference = static_cast<int>(i);
    }
  }
  if (reference < 0) reference = newest([&](const Entry& e) { return e.longTermIndex == UINT32_MAX && ofParity(e); });
  // Takes any reference when there is no short-term one of this parity. This serves the second
  // field of an IDR frame and a buffer that holds long-term pictures only.
  if (reference < 0) reference = newest([](const Entry&) { return true; });
  if (type == LanthPictureType::B) {
    int before = -1;
    int after = -1;
    for (uint32_t i = 0; i < m_dpbSize; ++i) {
      const Entry& e = m_dpb[i];
      if (!e.reference || e.longTermIndex != UINT32_MAX || !ofParity(e)) continue;
      // Finds the nearest neighbours in display order; stored orders are doubled, hence 2 * order.
      // For picture 2, at order 4, references at 0, 2 and 6 give 2 for list 0 and 6 for list 1.
      // Without one on each side the B picture fails.
      if (e.pictureOrder < 2 * order && (before < 0 || e.pictureOrder > m_dpb[before].pictureOrder)) before = i;
      if (e.pictureOrder > 2 * order && (after < 0 || e.pictureOrder < m_dpb[after].pictureOrder)) after = i;
    }
    if (before < 0 || after < 0) return false;
    decision.list1[0] = {1, static_cast<uint32_t>(after)};
    decision.second = Describe(after, LanthPictureType::P);
    decision.list1Count = 1;
    decision.referenceIds[1] = static_cast<uint32_t>(after);
    reference = before;
  }
  // A P picture with nothing to refer to is refused, so a stream cannot open with one.
  if (reference < 0) return false;
  const bool longTerm = m_dpb[reference].longTermIndex != UINT32_MAX;
  decision.list0[0] = {longTerm ? 2u : 1u, static_cast<uint32_t>(reference)};
  decision.first = Describe(reference, LanthPictureType::P);
  decision.list0Count = 1;
  decision.referenceIds[0] = static_cast<uint32_t>(reference);
  return true;
}

// A free entry takes the reconstruction; a reference beyond the stream's count drops the oldest short-term one.
bool LANTHReferenceManagerH264Full::PlaceReconstruction(LanthDecision& decision, const LanthPictureTask& task) {
  uint32_t markings = 0;
  const auto mark = [&](LanthMarking marking) {
    // The list has no room for a fifth operation, and a dropped reference that the decoder is not
    // told of would leave the two buffers different.
    if (markings == kMaxMarkings) return false;
    decision.markings[markings++] = marking;
    return true;
  };
  const uint32_t current = decision.frameNum;
  const auto forget = [&](Entry& entry) {
    // The modulo handles wrapped numbers: with current 2 and entry 254 the distance is 4, and the
    // operand, which is one less, is 3.
    const uint32_t difference = (current + kMaxFrameNum - entry.frameNum) % kMaxFrameNum;
    entry.reference = false;
    return mark({kForgetShortTerm, difference - 1, 0});
  };
  const bool idr = decision.type == LanthPictureType::Idr;
  if (decision.reference && !idr && m_setup.interlaced) {
    // Frames count, and a second field joins its first: the first field of a new frame makes room by forgetting both
    // fields of the oldest frame, each by its picture number (twice the frame's, and one more for this parity).
    // Each reference frame counted at its first entry; the buffer is small, and a picture allocates nothing.
    const auto frames = [this] {
      uint32_t count = 0;
      for (auto e = m_dpb.begin(); e != m_dpb.end(); ++e)
        count += e->reference && std::none_of(m_dpb.begin(), e, [&](const Entry& earlier) {
                   return earlier.reference && earlier.frameNum == e->frameNum;
                 });
      return count;
    };
    // The second field of a reference frame finds its first field here under the same number and
    // makes no room, or it would push out a frame that the first field had left in place.
    const bool second = std::ranges::any_of(
        m_dpb, [&](const Entry& e) { return e.reference && e.frameNum == current && e.parity != task.parity; });
    while (!second && frames() >= m_setup.referenceFrames) {
      const Entry* pOldest = nullptr;
      for (const Entry& entry : m_dpb)
        if (entry.reference && (!pOldest || entry.age < pOldest->age)) pOldest = &entry;
      if (!pOldest) return false;
      const uint32_t frameNum = pOldest->frameNum;
      for (Entry& entry : m_dpb) {
        if (!entry.reference || entry.frameNum != frameNum) continue;
        // At a distance of 3 frames the operand is 5 for the field of the same parity and 6 for
        // the other one.
        const uint32_t distance = (current + kMaxFrameNum - frameNum) % kMaxFrameNum;
        entry.reference = false;
        if (!mark({kForgetShortTerm, 2 * distance - (entry.parity == task.parity ? 1 : 0), 0})) return false;
      }
    }
  } else if (decision.reference && !idr) {
    if (m_resetPending) {
      for (Entry& entry : m_dpb)
        if (entry.reference && entry.longTermIndex == UINT32_MAX && !forget(entry)) return false;
      // Cleared only when a reference picture carries the operations. SelectReferences has read it
      // by then, and a picture that is no reference leaves the reset pending for the next.
      m_resetPending = false;
    }
    const bool asLongTerm = m_request.use;
    // A long-term index in use passes to this picture.
    if (asLongTerm) {
      // Needs no operation of its own, because marking the current picture with an index makes the
      // decoder free the picture that held it.
      for (Entry& entry : m_dpb)
        if (entry.reference && entry.longTermIndex == m_request.index) entry.reference = false;
    }
    const auto references = [this] {
      return static_cast<uint32_t>(std::ranges::count_if(m_dpb, [](const Entry& e) { return e.reference; }));
    };
    // Makes room for the current picture: with a limit of 2 and two references, one is dropped.
    // Long-term pictures are passed over, and when they alone fill the limit the picture fails.
    while (references() >= m_setup.referenceFrames) {
      Entry* pOldest = nullptr;
      for (Entry& entry : m_dpb)
        if (entry.reference && entry.longTermIndex == UINT32_MAX && (!pOldest || entry.age < pOldest->age))
          pOldest = &entry;
      if (!pOldest || !forget(*pOldest)) return false;
    }
    if (asLongTerm) {
      // A mark may name no index above MaxLongTermFrameIdx, which is "none" after an IDR picture that is not
      // long-term: the limit goes with every mark, also of index 0, or a decoder drops the picture.
      if (!mark({kLongTermLimit, 0, m_longTermCount}) || !mark({kMarkLongTerm, 0, m_request.index})) return false;
      decision.longTermIndex = m_request.index;
    }
  } else if (idr && m_request.use) {
    // An IDR picture needs no operations: the index alone sets the record's long-term field.
    decision.longTermIndex = 0;
  }
  // The reconstruction goes where no reference lies, nor one that this picture reads, though it drops it after.
  uint32_t slot = 0;
  while (slot < m_dpbSize &&
         (m_dpb[slot].reference || std::ranges::find(decision.referenceIds, slot) != decision.referenceIds.end()))
    ++slot;
  // Pictures that are no reference need a place too, as the engine still writes their
  // reconstruction; the next picture may take it again.
  if (slot == m_dpbSize) return false;
  // The whole entry is rebuilt, so its two offsets are carried over; they are set once in the
  // constructor and say where this slot lies in the reference buffer.
  Entry* const free = &m_dpb[slot];
  *free = {.inUse = true,
           .reference = decision.reference,
           .lumaOffset = free->lumaOffset,
           .chromaOffset = free->chromaOffset,
           .frameNum = decision.frameNum,
           .pictureOrder = decision.pictureOrder,
           .longTermIndex = decision.longTermIndex,
           .age = ++m_decoded,
           .parity = task.parity};
  decision.reconstructionSlot = slot;
  decision.reconstruction = Describe(slot, decision.type);
  return true;
}

// Codes one picture, where order is its display position since the last IDR picture. False means
// that it did not reach the collector or was refused there.
bool LANTHReferenceManagerH264Full::Send(const LanthPictureTask& task, LanthPictureType type, uint32_t order,
                                         bool endsFrame) {
  LanthDecision decision;
  decision.type = type;
  decision.referenceIds.fill(LANTHEncoderTask::kNoPicture);
  const bool idr = type == LanthPictureType::Idr;
  if (idr) {
    // An IDR picture ends the use of all earlier references, and this has to happen before its
    // place is chosen. The counter gives successive IDR pictures different identifiers.
    for (Entry& entry : m_dpb) entry.reference = false;
    m_longTermMarked = 0;
    m_frameNum = 0;
    decision.idrPicId = m_idrCounter++;
  }
  // A header period of 15 repeats the headers at display positions 15, 30 and so on; with 0 they
  // come with IDR pictures or when the task asks.
  const bool headerDue = m_settings.headerPeriod != 0 && order % m_settings.headerPeriod == 0;
  decision.sequenceHeaders = idr || headerDue || task.headers;
  decision.timingHeaders = idr || headerDue || task.timingHeaders;
  decision.reference = IsReference(type);
  decision.frameNum = m_frameNum;
  decision.pictureOrder = 2 * order;
  decision.log2MaxFrameNum = kLog2MaxFrameNum;
  decision.log2MaxPictureOrder = kLog2MaxPictureOrder;
  // Taken before CountDown, so the counts in the record still include this picture.
  decision.groupCounts = m_groupCounts;
  if (m_settings.refreshPeriod != 0) decision.refreshCounter = m_refreshCounter;
  // Selection must come first: placing drops old references and uses the selected slots to avoid
  // writing over a picture that is being read.
  if (!SelectReferences(type, order, task.parity, decision) || !PlaceReconstruction(decision, task)) return false;
  if (!m_pCollector->AddPictureTask(task, decision)) {
    // The picture never reached the engine: its place holds nothing.
    m_dpb[decision.reconstructionSlot].reference = false;
    return false;
  }
  // Both fields of a frame share its number.
  if (decision.reference && endsFrame) m_frameNum = (m_frameNum + 1) % kMaxFrameNum;
  // A long-term request holds for one picture, so it is cleared once that picture is accepted.
  m_request = {};
  CountDown(type);
  if (m_settings.refreshPeriod != 0) m_refreshCounter = (m_refreshCounter + 1) % m_settings.refreshPeriod;
  return true;
}

}  // namespace zyl
