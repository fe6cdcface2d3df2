/*
 * Builds the engine's work for one picture as a run of firmware packages and later turns the
 * engine's feedback records into pieces of bitstream. Initialize opens the buffer with the session
 * and task header, pipeline stages append through AddPackage or AddIBPackage, and Submit adds the
 * picture packages, fills in the header's byte count and passes everything to the command ring.
 * After that, GetNextOutput is polled: it copies this task's records out of the shared feedback
 * ring and hands out the stored prefix units first, then the bitstream. Tasks share both rings, so
 * each must take its own records before a later task can reach those behind them. The pool
 * renumbers and resets a cached task through the same Initialize.
 */
#include "encode/hevcenc/hevc_enc_task.h"

#include <algorithm>
#include <cstring>

#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "encode/framework/log_line.h"
#include "encode/frontend/hevc/picture_management.h"
#include "encode/hevcenc/hevc_enc_command_ring.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

namespace feedback = hevc_enc_feedback;
namespace package = hevc_enc_package;
using Kind = HevcEncAddressPatch::Kind;

constexpr uint32_t kNv12Format = 20;
// Tiled NV12 kinds, which the engine reads by their layout codes.
constexpr uint32_t kTiledNv12Format = 18, kTiledNv12AltFormat = 19;
// Used as a pair for tiled input: the first goes into payload word 9 of the picture package, the
// second into word 10.
constexpr uint32_t kLayoutTiled = 2, kLayoutTiledAlt = 4;
constexpr uint32_t kPictureWords = 31;
constexpr uint32_t kMicrosecondsPerSecond = 1000000;
constexpr char kLogFile[] = "hevc_enc_log.txt";

// The log line's fields: label and feedback word.
struct LogWord {
  const char* label;
  uint32_t word;
};
// The table's order is the order of the fields in the log line, not that of the words in the
// record. Every index must stay below feedback::kWords (96), because WriteLogLine reads the record
// without a bounds check.
constexpr LogWord kLogWords[] = {
    {"temporal_layer_index", 64},
    {"enabled_filler_data", 7},
    {"filler_data_size", 8},
    {"rc_qp_first_ctb", 12},
    {"rc_qp_avg_ctb", 13},
    {"rc_qp_max_ctb", 14},
    {"rc_qp_min_ctb", 15},
    {"rc_decoder_buffer_level", 16},
    {"rc_tbr_global_balance", 17},
    {"rc_tbr_local_balance", 18},
    {"rc_flag_scene_change_detected", 19},
    {"rc_max_framesize_final", 20},
    {"rc_actual_framesize", 21},
    {"rc_skip_detected", 22},
    {"rc_preencode_target_bitcount", 55},
    {"rc_preencode_QP0", 56},
    {"rc_preencode_QP1", 57},
    {"rc_preencode_bc0", 58},
    {"rc_preencode_bc1", 59},
    {"rc_preencode_bc_final", 60},
    {"rc_preencode_avg_ratio", 61},
    {"rc_preencode_skip_detected0", 62},
    {"rc_preencode_skip_detected1", 63},
    {"rc_rd_final", 23},
    {"rc_rd_intra", 24},
    {"rc_rd_inter", 25},
    {"rc_sad_final", 26},
    {"rc_sad_intra", 27},
    {"rc_sad_inter", 28},
    {"rc_pix_intra", 29},
    {"rc_pix_inter", 30},
    {"rc_pix_skip", 31},
    {"rc_bitcount_residual", 32},
    {"rc_bitcount_all_minus_header", 33},
    {"rc_bitcount_motion", 34},
    {"rc_bitcount_inter", 35},
    {"rc_bitcount_intra", 36},
    {"rc_mv_x_frame", 37},
    {"rc_mv_y_frame", 38},
    {"rc_preencode_rd_final", 39},
    {"rc_preencode_rd_intra", 40},
    {"rc_preencode_rd_inter", 41},
    {"rc_preencode_sad_final", 42},
    {"rc_preencode_sad_intra", 43},
    {"rc_preencode_sad_inter", 44},
    {"rc_preencode_pix_intra", 45},
    {"rc_preencode_pix_inter", 46},
    {"rc_preencode_pix_skip", 47},
    {"rc_preencode_bitcount_residual", 48},
    {"rc_preencode_bitcount_all_minus_header", 49},
    {"rc_preencode_bitcount_motion", 50},
    {"rc_preencode_bitcount_inter", 51},
    {"rc_preencode_bitcount_intra", 52},
    {"rc_preencode_mv_x_frame", 53},
    {"rc_preencode_mv_y_frame", 54},
    {"downsample_cycle_count", 94},
    {"preencode_cycle_count", 95},
    {"encLMIHistBin0", 81},
    {"encLMIHistBin1", 82},
    {"encLMIHistBin2", 83},
    {"encLMIHistBin3", 84},
    {"encLMIHistBin4", 85},
    {"encLMIHistMaxLat", 86},
    {"encLMIHistAccumLat", 87},
    {"encLMIHistNumOfLatSamples", 88},
    {"encLMIHistAccumBinCount", 89},
    {"encLMIHistNumOfBinSamples", 90},
    {"encLMIHistSatFlag", 91},
    {"icache_misses", 92},
    {"dcache_misses", 93},
};

// The engine's code for a picture type: 0 intra, 1 inter, 2 inter, 3 bi-predicted.
uint32_t PictureTypeCode(uint32_t pictureType) {
  // Indexed by picture type, so intra (0) gives 2 and inter (1) gives 1. A type of 4 or more gives
  // kHevcEncNone, which Submit answers with InvalidArgument.
  constexpr uint32_t kCodes[] = {2, 1, 3, 0};
  return pictureType < std::size(kCodes) ? kCodes[pictureType] : kHevcEncNone;
}

// Copies the word out because the ring is a plain byte array; reading it through a uint32_t
// pointer would rest on alignment and aliasing that the type does not promise.
uint32_t WordAt(const uint8_t* pBytes, uint32_t word) {
  uint32_t value = 0;
  std::memcpy(&value, pBytes + 4 * word, sizeof value);
  return value;
}

}  // namespace

// Also the reset for a task from the pool, so any new per-picture state must be cleared here. The
// feedback copies are kept across uses, since the entry count comes from m_facts and does not
// change; the wrap buffer is kept too and grows on demand.
Status HevcEncTask::Initialize(uint32_t taskId) {
  const uint32_t entries = m_facts.feedbackEntriesPerTask;
  if (!m_copies) {
    m_copies = HeapArray<uint32_t>(size_t{entries} * feedback::kWords);
    if (!m_copies) return Status::OutOfMemory;
  }
  m_taskId = taskId;
  m_used = m_patchCount = m_prefixUsed = m_copied = m_delivered = 0;
  subsetMask = 0;
  subsets = {};
  picture = {};
  m_firstDelivered = m_allDelivered = m_failed = false;
  // Until the last feedback record arrives the real size is unknown, so the task counts as holding
  // a full picture's bytes and all its entries. CheckOutput lowers both.
  m_heldBytes = m_facts.bytesPerPicture;
  m_heldEntries = entries;

  // The session and the addresses of its buffer: high word at payload word 2, low at 3.
  const HevcEncAddressPatch session{.pSurface = m_facts.pSessionBuffer,
                                    .size = kHevcEncSessionBufferBytes,
                                    .planeSelector = 0,
                                    .kind = Kind::SessionBuffer,
                                    .highPosition = 16,
                                    .lowPosition = 20};
  // The zeros hold the places of the address words, which are patched later. Patch positions count
  // the 8 header bytes too: payload word 2 lies at 8 + 2 * 4 = 16.
  const uint32_t sessionPayload[] = {m_facts.contextId, 0, 0, 0};
  ZYL_TRY(AddPackage(package::kSession, sessionPayload, {&session, 1}));
  // The session package takes 2 + 4 words, so the header starts at byte 24. Submit needs this
  // position to write the byte count into the header's first payload word, here buffer word 24 / 4
  // + 2 = 8, which stays 0 until then.
  m_taskHeaderStart = m_used;
  const uint32_t taskHeader[] = {0, taskId, entries};
  return AddPackage(package::kTaskHeader, taskHeader);
}

Status HevcEncTask::AddPackage(uint32_t id, std::span<const uint32_t> payload,
                               std::span<const HevcEncAddressPatch> patches) {
  std::array<uint32_t, kIndirectBufferBytes / 4> package{};
  // Two header words precede the payload, and the length word counts them. A three-word payload
  // makes five words and a length of 20; an operation without payload has a length of 8.
  const auto words = static_cast<uint32_t>(payload.size() + 2);
  if (!ZYL_CHECK(words <= package.size(), "Exceeds the IB buffer size.")) return Status::InvalidArgument;
  package[0] = words * 4;
  package[1] = id;
  std::ranges::copy(payload, package.begin() + 2);
  return AddIBPackage(std::span(package).first(words), patches);
}

// All checks come before the first write, so a refused run leaves the buffer and the patch list as
// they were. The run's own length words are not verified; the caller must pass whole packages.
Status HevcEncTask::AddIBPackage(std::span<const uint32_t> packages, std::span<const HevcEncAddressPatch> patches) {
  const auto size = static_cast<uint32_t>(packages.size_bytes());
  if (!ZYL_CHECK(!packages.empty(), "Invalid pointer.")) return Status::InvalidArgument;
  if (!ZYL_CHECK(m_used + size <= kIndirectBufferBytes, "Insufficient IB buffer size.")) {
    return Status::InvalidArgument;
  }
  if (!ZYL_CHECK(m_patchCount + patches.size() <= kMaxPatches, "Insufficient patching list size.")) {
    return Status::InvalidArgument;
  }
  // Each patch is copied and moved from run-relative to buffer-relative positions. With 44 bytes
  // used, a high position of 12 becomes 56. This must happen before m_used grows, or the positions
  // would point past the run.
  for (HevcEncAddressPatch patch : patches) {
    patch.highPosition += m_used;
    patch.lowPosition += m_used;
    m_patches[m_patchCount++] = patch;
  }
  std::ranges::copy(packages, m_buffer.begin() + m_used / 4);
  m_used += size;
  return Status::Ok;
}

void HevcEncTask::AddPrefixNalu(std::span<const uint8_t> bytes) {
  // Units that do not fit are left out whole, so the prefix never ends in a truncated unit.
  if (!ZYL_CHECK(m_prefixUsed + bytes.size() <= kPrefixBytes, "Insufficient prefix NALU buffer size.")) return;
  std::ranges::copy(bytes, m_prefix.begin() + m_prefixUsed);
  m_prefixUsed += static_cast<uint32_t>(bytes.size());
}

uint32_t HevcEncTask::CalculatePictureBufferSize(const Surface& surface) {
  ZYL_CHECK(static_cast<uint32_t>(surface.GetFormat()) == kNv12Format, "Unexpected picture surface format");
  const Plane* pLuma = surface.GetPlane(0);
  if (!pLuma) return 0;
  // The product is formed in 64 bits before the narrowing. A pitch of 2048 and a height of 1080
  // give 2048 * 1080 * 3 / 2 = 3317760 bytes.
  return static_cast<uint32_t>(uint64_t{pLuma->GetPitch()} * surface.GetHeight() * 3 / 2);
}

// Call once per Initialize, after the stages have added their packages: each call puts another
// delimiter before the prefix and appends the picture packages again, even if an earlier call
// failed midway.
Status HevcEncTask::Submit(Device& device, HevcEncCommandRing& ring) {
  // The access unit delimiter opens the picture's output, before the units that picture management stored.
  std::array<uint8_t, kPrefixBytes> prefix{};
  // Goes in as the room available and comes back as the delimiter's length. The delimiter is
  // written into a fresh array so that the stored units can be copied in behind it without
  // overlapping themselves.
  uint32_t delimiter = kPrefixBytes;
  SarnHevcPictureManagement::GenerateAUD(picture.pictureType, picture.temporalLayer, prefix.data(), &delimiter, false);
  if (ZYL_CHECK(delimiter + m_prefixUsed <= kPrefixBytes, "Prefix Nalu data buffer overflow.")) {
    std::copy_n(m_prefix.begin(), m_prefixUsed, prefix.begin() + delimiter);
    m_prefixUsed += delimiter;
  } else {
    // Without room for both, the stored units are dropped and only the delimiter goes out.
    m_prefixUsed = delimiter;
  }
  m_prefix = prefix;

  Surface* pInput = subsets.encodeParam.pInput;
  if (!ZYL_CHECK(pInput && pInput->GetPlane(0) && pInput->GetPlane(1), "Invalid pointer.")) {
    return Status::InvalidArgument;
  }
  const uint32_t pictureCode = PictureTypeCode(picture.pictureType);
  if (pictureCode == kHevcEncNone) return Status::InvalidArgument;

  // The second picture, when there is one: its luma address, the chroma plane's distance and the pitch.
  Surface* pSecond = subsets.encodeParam.pSecondInput;
  // The package is sent in either case. All zeros, with a first word of 0, tell of no second
  // picture.
  std::array<uint32_t, 6> second{};
  if (pSecond && pSecond->GetPlane(0) && pSecond->GetPlane(1)) {
    const Plane& luma = *pSecond->GetPlane(0);
    // Only the luma address is patched; chroma is given as a distance from it. Luma at 0x100000
    // and chroma at 0x300000 give 0x200000. The distance is kept in 32 bits, so chroma must follow
    // luma within 4 GiB.
    second = {1,
              0,
              0,
              static_cast<uint32_t>(pSecond->GetPlane(1)->GetGpuAddress() - luma.GetGpuAddress()),
              luma.GetPitch(),
              luma.GetPitch()};
    const HevcEncAddressPatch patch{.pSurface = pSecond,
                                    .size = CalculatePictureBufferSize(*pSecond),
                                    .planeSelector = 1,
                                    .kind = Kind::SecondPicture,
                                    .highPosition = 12,
                                    .lowPosition = 16};
    ZYL_TRY(AddPackage(package::kSecondPicture, second, {&patch, 1}));
  } else {
    ZYL_TRY(AddPackage(package::kSecondPicture, second));
  }

  const Plane& luma = *pInput->GetPlane(0);
  // On chips that read swizzled planes, word 10 carries the plane's own mode and word 9 stays 0.
  // Otherwise the two tiled formats set both words, and other formats leave both at 0.
  uint32_t layout = 0, swizzle = 0;
  if (m_facts.swizzledInput) {
    swizzle = luma.GetSwizzleMode();
    if (std::ranges::find(kHevcEncReadableSwizzleModes, swizzle) == std::end(kHevcEncReadableSwizzleModes)) {
      return Status::InvalidArgument;
    }
  } else if (const auto format = static_cast<uint32_t>(pInput->GetFormat());
             format == kTiledNv12Format || format == kTiledNv12AltFormat) {
    layout = kLayoutTiled;
    swizzle = kLayoutTiledAlt;
  }
  // Words not assigned below go out as 0, except 1 to 4, which the address patches fill. An offset
  // that picture management left at kHevcEncNone passes through unchanged.
  std::array<uint32_t, kPictureWords> words{};
  words[0] = m_facts.bytesPerPicture;
  words[7] = words[8] = luma.GetPitch();
  words[9] = layout;
  words[10] = swizzle;
  words[11] = pictureCode;
  words[12] = picture.referenceLuma;
  words[13] = picture.referenceChroma;
  words[14] = picture.currentLuma;
  words[16] = picture.currentChroma;
  words[17] = picture.spareAuxiliaryLuma;
  words[18] = picture.spareAuxiliaryChroma;
  words[19] = picture.currentAuxiliaryLuma;
  words[20] = picture.currentAuxiliaryChroma;
  words[21] = picture.referenceAuxiliaryLuma;
  words[22] = picture.referenceAuxiliaryChroma;
  const uint32_t size = CalculatePictureBufferSize(*pInput);
  // Luma at payload words 1 and 2, chroma at 3 and 4.
  const HevcEncAddressPatch planes[] = {{.pSurface = pInput,
                                         .size = size,
                                         .planeSelector = 1,
                                         .kind = Kind::InputPicture,
                                         .highPosition = 12,
                                         .lowPosition = 16},
                                        {.pSurface = pInput,
                                         .size = size,
                                         .planeSelector = 2,
                                         .kind = Kind::InputPicture,
                                         .highPosition = 20,
                                         .lowPosition = 24}};
  ZYL_TRY(AddPackage(package::kPicture, words, planes));
  // The operation comes last, after the packages that describe its picture.
  ZYL_TRY(AddPackage(package::kEncodePicture, {}));

  // The task header counts the bytes from itself to the buffer's end.
  m_buffer[m_taskHeaderStart / 4 + 2] = m_used - m_taskHeaderStart;
  return ring.Submit(device, {m_buffer.data(), m_used / 4}, {m_patches.data(), m_patchCount}, pInput);
}

// Moves this task's records from the shared ring into m_copies. The ring's first word is the next
// entry to read, its second the next to be written, and equal values mean an empty ring.
void HevcEncTask::CheckOutput() {
  const uint32_t entries = m_facts.feedbackEntriesPerTask;
  // Once the last record is held there is nothing more to fetch. Going on would meet the next
  // task's entries at the head of the ring.
  if (m_copied > 0 &&
      WordAt(reinterpret_cast<const uint8_t*>(&m_copies[(m_copied - 1) * feedback::kWords]), feedback::kLast) == 1) {
    return;
  }
  uint8_t* pRing = m_facts.pFeedbackRing;
  const uint32_t count = m_facts.feedbackEntries;
  uint32_t read = WordAt(pRing, 0);
  const uint32_t write = WordAt(pRing, 1);
  bool otherTask = false;
  while (read != write && m_copied < entries) {
    // The read index forms the entry's address below, and a write index outside the ring would
    // never be met by the wrapping read index.
    if (!ZYL_CHECK(read < count && write < count, "ATTENTION: Feedback logic is broken.")) {
      // The task's output is lost; it counts as delivered.
      m_failed = m_allDelivered = true;
      return;
    }
    const uint8_t* pEntry = pRing + kHevcEncFeedbackHeaderBytes + size_t{read} * feedback::kBytes;
    // An entry of another task stays in the ring with the read index unmoved, so its owner can
    // still take it.
    if (WordAt(pEntry, feedback::kTaskId) != m_taskId) {
      otherTask = true;
      break;
    }
    // The copy must come before the new read index is stored, since that store gives the entry
    // back to the engine for reuse.
    std::memcpy(&m_copies[m_copied * feedback::kWords], pEntry, feedback::kBytes);
    ++m_copied;
    // With 16 entries, reading entry 15 brings the index back to 0.
    read = (read + 1) % count;
    std::memcpy(pRing, &read, sizeof read);
  }
  const uint32_t* pLastCopy = m_copied ? &m_copies[(m_copied - 1) * feedback::kWords] : nullptr;
  const bool complete = pLastCopy && pLastCopy[feedback::kLast] == 1;
  if (otherTask && !complete) ZYL_REPORT("ATTENTION: Feedback logic is broken.");
  // The reservation now shrinks to what was really written. A task that reserved 3000000 bytes and
  // wrote 50000 holds 50000, and no entries, since its records have been copied out. The full
  // written size counts, undelivered bytes included, because they occupy the ring as well.
  if (complete) {
    uint32_t held = 0;
    for (uint32_t i = 0; i < m_copied; ++i) {
      const uint32_t* pRecord = &m_copies[i * feedback::kWords];
      if (pRecord[feedback::kHasBitstream] == 1) held += pRecord[feedback::kSize];
    }
    m_heldBytes = held;
    m_heldEntries = 0;
  }
}

// Call repeatedly: each Piece is one part of the output, NotYet means ask again later, and Done
// follows the last piece. Broken ring indices give Failed once and Done from then on. The returned
// data lies in the task or in the bitstream ring, so it must be used before the task is
// initialized again or the ring space is reused.
HevcEncOutput HevcEncTask::GetNextOutput(HevcEncOutputRecord& record) {
  if (m_allDelivered) return HevcEncOutput::Done;
  CheckOutput();
  if (m_failed) return HevcEncOutput::Failed;
  // The prefix waits too, although it is ready earlier: nothing goes out before the engine has
  // answered for this picture.
  if (m_copied == 0) return HevcEncOutput::NotYet;
  record.taskId = m_taskId;
  record.longTermSlot = picture.longTermSlot;
  record.longTermReference = picture.longTermReference;
  // The prefix goes out as a piece of its own, marked first and never last. Clearing m_prefixUsed
  // makes the next call move on to the bitstream.
  if (m_prefixUsed > 0) {
    record.pData = m_prefix.data();
    record.size = m_prefixUsed;
    record.first = true;
    record.last = false;
    m_firstDelivered = true;
    m_prefixUsed = 0;
    return HevcEncOutput::Piece;
  }
  if (m_delivered >= m_copied) return HevcEncOutput::NotYet;

  const uint32_t* pRecord = &m_copies[m_delivered * feedback::kWords];
  ZYL_CHECK(pRecord[feedback::kTaskId] == m_taskId, "Mismatchig task ID.");
  ZYL_CHECK(pRecord[feedback::kHasBitstream] == 1, "A returned output doesn't contain bitstream data.");
  const bool last = pRecord[feedback::kLast] == 1;
  ZYL_CHECK(last, "ATTENTION: Feedback logic is broken.");
  const uint32_t offset = pRecord[feedback::kOffset];
  const uint32_t written = pRecord[feedback::kSize];
  const uint32_t undelivered = pRecord[feedback::kUndelivered];
  const uint32_t ringSize = m_facts.bitstreamRingSize;
  // A record that places its piece outside the ring, or delivers more than it wrote, is the engine's fault: the
  // record is spent and the picture lost.
  if (!ZYL_CHECK(offset < ringSize && written <= ringSize && undelivered <= written,
                 "A returned output lies outside the bitstream buffer.")) {
    ++m_delivered;
    m_allDelivered = last;
    return HevcEncOutput::Failed;
  }
  // A record with 5000 bytes written and 200 undelivered gives a piece of 4800, cut at its end.
  const uint32_t size = written - undelivered;
  uint8_t* pData = const_cast<uint8_t*>(m_facts.pBitstreamRing) + offset;
  // A piece that runs past the ring's end is joined in m_wrap so the caller sees contiguous bytes.
  // In a ring of 1000 bytes, offset 900 and size 250 give a head of 100 bytes and 150 more from
  // the ring's start. A piece that ends exactly at 1000 needs no copy.
  if (offset + size > ringSize) {
    if (m_wrap.size() < std::max(size, m_facts.bytesPerPicture)) {
      m_wrap = HeapArray<uint8_t>(std::max(size, m_facts.bytesPerPicture));
      // Nothing has been marked delivered yet, so the next call tries the same record again.
      if (!m_wrap) return HevcEncOutput::NotYet;
    }
    const uint32_t head = ringSize - offset;
    std::memcpy(m_wrap.data(), pData, head);
    std::memcpy(m_wrap.data() + head, m_facts.pBitstreamRing, size - head);
    pData = m_wrap.data();
  }
  record.pData = pData;
  record.size = size;
  // False when the prefix has already gone out as the opening piece.
  record.first = !m_firstDelivered;
  record.last = last;
  record.frameTime = pRecord[feedback::kFrameTime];
  record.keyCode = pRecord[feedback::kKeyPicture] == 1 ? 1 : 0;
  m_firstDelivered = true;
  m_allDelivered = last;
  if (m_facts.logDump) WriteLogLine(pRecord);

  // Filler replaces the piece's last bytes: a start code, the unit header, 0xFF bytes and the stop bit.
  const uint32_t filler = pRecord[feedback::kFillerSize];
  // The smallest filler that can be written: six head bytes, one 0xFF and the closing 0x80.
  constexpr uint32_t kMinFiller = 8;
  if (pRecord[feedback::kFiller] == feedback::kFillerPresent && filler >= kMinFiller && filler <= size) {
    // For a piece of 100 bytes with 10 of filler, the head takes bytes 90 to 95, 0xFF fills 96 to
    // 98 and 0x80 is byte 99. The size stays the same. The write goes to wherever pData points,
    // the ring itself or the joined copy.
    uint8_t* pFiller = pData + size - filler;
    constexpr uint8_t kFillerHead[] = {0, 0, 0, 1, 0x4C, 0x01};
    std::ranges::copy(kFillerHead, pFiller);
    std::fill(pFiller + std::size(kFillerHead), pFiller + filler - 1, 0xFF);
    pFiller[filler - 1] = 0x80;
  }
  ++m_delivered;
  return HevcEncOutput::Piece;
}

void HevcEncTask::WriteLogLine(const uint32_t* pRecord) const {
  std::array<LogField, std::size(kLogWords) + 1> fields{};
  // An engine that took no time has no throughput to show.
  const uint32_t time = pRecord[feedback::kFrameTime];
  // Whole frames per second: 4000 microseconds give 250, and a time above one second gives 0.
  fields[0] = {"throughput(fps)", time == 0 ? 0 : kMicrosecondsPerSecond / time};
  for (size_t i = 0; i < std::size(kLogWords); ++i) fields[i + 1] = {kLogWords[i].label, pRecord[kLogWords[i].word]};
  AppendLogLine(kLogFile, fields);
}

HevcEncTaskPtr HevcEncTaskPool::GetTask() {
  // The task is only looked at until Initialize succeeds, so on failure it stays in the cache. The
  // id advances only on success as well, so a failed attempt leaves no gap in the numbering.
  if (HevcEncTask* pCached = m_cache.Peek()) {
    if (pCached->Initialize(m_nextTaskId) != Status::Ok) return nullptr;
    ++m_nextTaskId;
    return m_cache.Take();
  }
  ZYL_CHECK(m_facts.pFeedbackRing && m_facts.pBitstreamRing, "Invalid pointer.");
  HevcEncTaskPtr pTask = Make<HevcEncTask>(m_facts);
  if (!pTask || pTask->Initialize(m_nextTaskId) != Status::Ok) return nullptr;
  ++m_nextTaskId;
  return pTask;
}

void HevcEncTaskPool::ReturnToPool(HevcEncTaskPtr pTask) {
  // When the cache is full the task is not moved from, and it is destroyed with the parameter,
  // along with its copies and wrap buffer.
  if (pTask && !m_cache.IsFull()) m_cache.Put(std::move(pTask));
}

}  // namespace zyl
