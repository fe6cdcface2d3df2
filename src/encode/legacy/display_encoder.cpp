/*
 * Drives the engine through command-ring tasks: creation checks the request, makes the ring and
 * the task manager, and submits one session record set. The default configuration is only stored
 * at that point; the first start command sends it ahead of the start task. Later updates are
 * merged into the stored configuration, sent, and committed when the send succeeds, while audio
 * changes rewrite the multiplexer record and its program tables. Each submission first asks the
 * task manager for its current task, fills it and submits it, which moves the manager on. Release
 * must run before destruction, with the task manager going before the ring.
 */
#include "encode/legacy/display_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/adapter.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "encode/legacy/session_tasks.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

// The pixel count of 1280x720. The comparison is strict, so 720p itself does not count as large,
// while 1920x1080 (2,073,600) does.
constexpr uint32_t kLargeDisplay = 921'600;
constexpr uint32_t kDefaultAudioWord = 0x1241;
constexpr uint32_t kDisplayTicksPerSecond = 90'000;
constexpr uint32_t kDisplayBitRate = 10'000'000;
// Each program table gets 32 words, so 128 bytes; the second table starts right where the first
// area ends.
constexpr uint32_t kTableAreaWords = 32;
constexpr uint32_t kStartRecordWords = 96;

// The stream layout of each mode: the multiplexer's four flags.
struct ModeLayout {
  uint32_t audioCaptured = 0;
  uint32_t stuffing = 0;
  uint32_t elementary = 0;
  uint32_t separateAudio = 0;
};
// Indexed by mode - 1, so the order of the rows is part of the interface. Mode 2, for instance, is
// row 1 and sets all four flags, and mode 4 is row 3: elementary video with stuffing and no audio.
// The rows have to agree with the stream kinds that the task manager picks for the same mode.
constexpr ModeLayout kModeLayouts[] = {
    {1, 1, 0, 0}, {1, 1, 1, 1}, {0, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 0}, {1, 0, 1, 1},
};

// The packet identifiers and audio figures of each kind of program table. The two codes go to the firmware as they
// stand; the others describe one audio frame: 5 ms of linear PCM for the Blu-ray style table, 10 ms for Wi-Fi Display.
struct TableKindFigures {
  uint32_t videoPid = 0;
  uint32_t audioPid = 0;
  uint32_t audioStreamCode = 0;
  uint32_t audioFormatCode = 0;
  uint32_t audioFrameBytes = 0;
  uint32_t audioPesBytes = 0;    // the frame with its packet header
  uint32_t audioFrameTicks = 0;  // at 90 kHz
};
// Both rows describe the same data rate: 1920 bytes in 900 ticks (10 ms) and 960 bytes in 450
// ticks (5 ms) are each 192 bytes per millisecond, as 48 kHz stereo with 16-bit samples gives. The
// video PIDs are repeated as literals in the task manager's AddStuffing, which looks for them in
// finished packets; change them in both places.
constexpr TableKindFigures kWifiDisplayFigures = {0x1011, 0x1100, 23, 7, 1920, 1934, 900};
constexpr TableKindFigures kBluRayFigures = {0x1021, 0x1026, 5, 5, 960, 972, 450};

// A table written into an area of words, the rest of the area 0xFF.
template <typename Build>
void WriteTableArea(std::span<uint32_t> area, Build build) {
  std::array<uint8_t, kTableAreaWords * 4> bytes{};
  std::memcpy(bytes.data(), area.data(), bytes.size());
  const uint32_t length = build(std::span(bytes));
  ZYL_CHECK(length != 0 && length <= bytes.size(), "The program table does not fit its area.");
  // The min keeps the start of the fill inside the array even where the reported length is larger
  // than the area.
  std::fill(bytes.begin() + std::min<size_t>(length, bytes.size()), bytes.end(), uint8_t{0xFF});
  std::memcpy(area.data(), bytes.data(), bytes.size());
}

}  // namespace

// The output pointer is emptied first and set only at the end, so on failure the caller holds no
// encoder. Missing device caps pass the first test here and are refused by Initialize.
LanthStatus LANTHEncoderH264Display::CreateEncoder(Device& device, const LanthDisplayCreation& creation,
                                                   std::unique_ptr<LANTHEncoderH264Display>& pEncoder) {
  pEncoder.reset();
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (pCaps && pCaps->GetSettings().displayBlocked) return LanthStatus::Fail;
  const uint32_t numerator = creation.numerator;
  const uint32_t denominator = creation.denominator;
  // The zero test has to precede the divisions. Together with the quotient test it also ensures a
  // nonzero numerator, by which the buffer size and the frame ticks are divided later.
  if (denominator == 0 || denominator > numerator) return LanthStatus::Fail;
  // The quotient is truncated: 24000/1001 gives 23 and is accepted, 60000/1001 gives 59, and 61/1
  // is refused.
  if (numerator / denominator < 23 || numerator / denominator > 60) return LanthStatus::Fail;
  auto pMade = Make<LANTHEncoderH264Display>(creation);
  if (!pMade) return LanthStatus::OutOfMemory;
  if (const LanthStatus status = pMade->Initialize(device); status != LanthStatus::Ok) {
    // What the failed start made goes with it.
    static_cast<void>(pMade->Release(device));
    return status;
  }
  // A failed registration is reported but does not fail the creation; the encoder works without
  // it.
  if (pMade->RegisterCMSession(device) != LanthStatus::Ok) ZYL_REPORT("Failed to call register CM session");
  pEncoder = std::move(pMade);
  return LanthStatus::Ok;
}

// Takes ownership, so the encoder is gone on return whatever the status. Release comes first
// because the destructor checks that it has run. Its failure is only reported; the returned status
// is that of the unregistration.
LanthStatus LANTHEncoderH264Display::DestroyEncoder(Device& device, std::unique_ptr<LANTHEncoderH264Display> pEncoder) {
  if (!pEncoder) return LanthStatus::Fail;
  if (pEncoder->Release(device) != LanthStatus::Ok) ZYL_REPORT("Failed to call LANTHEncoder::Release.");
  const LanthStatus status = pEncoder->UnregisterCMSession(device);
  if (status != LanthStatus::Ok) ZYL_REPORT("Failed to call unregister CM session");
  return status;
}

LANTHEncoderH264Display::LANTHEncoderH264Display(const LanthDisplayCreation& creation) : m_creation(creation) {}

LANTHEncoderH264Display::~LANTHEncoderH264Display() {
  // The destructor has no device to release with, so it can only check that the owner called
  // Release.
  ZYL_CHECK(!m_initialized && !m_pTaskManager, "Release is not called properly.");
}

// The display flag makes the estimate two frames.
LanthStatus LANTHEncoderH264Display::RegisterCMSession(Device& device) {
  return RegisterLanthSession(device, true, m_creation.width, m_creation.height, 0, m_cmSession);
}

LanthStatus LANTHEncoderH264Display::UnregisterCMSession(Device&) {
  UnregisterLanthSession(m_cmSession);
  return LanthStatus::Ok;
}

// Chooses between clock modes 3 and 4 by picture size, and with two or more engine instances by
// frame rate too. 1920x1080 at 30 frames per second gets 4 on one instance but 3 on two; at 60 it
// gets 4 on both. It reads the device caps without a test, so Initialize calls it after checking
// them, and before the ring is created with the result.
void LANTHEncoderH264Display::DetermineClockMode(const Device& device) {
  const bool large = m_creation.width * m_creation.height > kLargeDisplay;
  if (device.GetDeviceCapsInfo()->GetSettings().instanceCount >= 2) {
    if (m_creation.denominator == 0 || m_creation.denominator >= m_creation.numerator)
      ZYL_REPORT("Invalid framerate denominator.");
    // A zero denominator counts as rate 0 and so ends in mode 3 instead of dividing by zero. The
    // rate is truncated: 30000/1001 gives 29 and does not exceed 30.
    const uint32_t rate = m_creation.denominator != 0 ? m_creation.numerator / m_creation.denominator : 0;
    m_clockMode = large && rate > 30 ? 4 : 3;
    return;
  }
  m_clockMode = large ? 4 : 3;
}

// The steps depend on each other: the caps and the request are checked first, then the clock mode
// and the engine choice are settled, as the ring is created from both, and the task manager is
// built on that ring. The session goes out last. A failure may leave a ring or a task manager
// behind, which Release then has to free, as CreateEncoder does.
LanthStatus LANTHEncoderH264Display::Initialize(Device& device) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || !(pCaps->GetSettings().modes & lanth_mode::kDisplay)) return LanthStatus::Fail;
  const LANTHEncoderHardwareConfig& hardware = pCaps->GetHardwareConfig();
  m_caps = hardware.GetModeCaps(lanth_mode::kDisplay);
  const LanthDisplayCreation& c = m_creation;
  if (!FitsModeCaps(m_caps, c.width, c.height, c.profile, c.level) || !IsCroppable(c.height, false))
    return LanthStatus::Fail;
  // Guards the table lookup by mode - 1 in SubmitSession; mode 0 would wrap to a huge index.
  if (c.mode < 1 || c.mode > std::size(kModeLayouts)) return LanthStatus::Fail;
  // Zero stays zero and leaves the count to the device settings; other requests are pulled into
  // range, so 1 becomes 3 and 40 becomes 32. The task manager may still use a different count than
  // the one GetBufferCount returns, for example 4 for a request of 3 on two engine instances.
  if (m_creation.bufferCount != 0) m_creation.bufferCount = std::clamp(m_creation.bufferCount, 3u, 32u);
  // Serves as the default slice and refresh size and as the upper bound for both in
  // ValidateConfig.
  m_frameMacroblocks = LanthMacroblocks(c.width) * LanthMacroblocks(c.height);
  m_multiplexerVariant = hardware.GetVariant().multiplexerVariant;
  DetermineClockMode(device);
  // Must be set before the ring is created: GetEngineSlot reads it and falls back to the
  // LanthQueue engine when the low-latency one is not available.
  m_engineFlag = !device.GetAdapter().GetResourceCollector().IsEngineAvailable(Engine::LanthLowLatency);
  ZYL_TRY(LANTHCommandRing::Create(device, GetEngineSlot(), m_clockMode, m_pRing));
  m_pRing->SetDumping(pCaps->GetSettings().commandDumping);
  const bool described = pCaps->GetSettings().bufferDescription;

  // The manager works through this ring for its whole life, which is why Release drops the manager
  // before the ring.
  m_pTaskManager = Make<LANTHTaskManagerH264Display>(*m_pRing, LanthDisplaySetup{.width = c.width,
                                                                                 .height = c.height,
                                                                                 .mode = c.mode,
                                                                                 .bufferCount = m_creation.bufferCount,
                                                                                 .tableKind = c.tableKind,
                                                                                 .bufferDescription = described});
  if (!m_pTaskManager) return LanthStatus::OutOfMemory;
  if (const LanthStatus status = m_pTaskManager->Initialize(device, {}); status != LanthStatus::Ok) {
    static_cast<void>(m_pTaskManager->Release(device));
    m_pTaskManager.reset();
    return status;
  }
  // Read before FillCurrentConfig, which copies it into the rate record.
  m_enforceHrd = pCaps->GetSettings().enforceHrd;
  FillCurrentConfig();
  ZYL_TRY(SubmitSession(device));
  // Set only after the session was submitted; Control and the output calls refuse to work until
  // then.
  m_initialized = true;
  return LanthStatus::Ok;
}

// Builds the defaults without sending anything. The section bits left in the configuration mark it
// as pending, and Control sends the marked sections when capture starts, or UpdateConfig does if
// it is called earlier.
void LANTHEncoderH264Display::FillCurrentConfig() {
  const LanthDisplayCreation& s = m_creation;
  LanthConfiguration& c = m_configuration;
  c = {};
  auto& p = c.pictureControl;
  // Half of the rows added by rounding the height up to whole macroblocks, since H.264 counts the
  // cropping of progressive 4:2:0 frames in pairs of rows. A height of 1080 gives (1088 - 1080) /
  // 2 = 4, and 720 gives 0.
  p[12] = ((s.height + 15) / 16 * 16 - s.height) / 2;
  // A slice as large as the frame means one slice per picture.
  p[picture_control::kSliceSize] = p[picture_control::kRefreshSize] = m_frameMacroblocks;
  p[picture_control::kPictureOption] = 1;

  using namespace layer_rates;
  auto& r = c.rates[0];
  r[kMethod] = 4;
  r[kTarget] = r[kPeak] = kDisplayBitRate;
  r[kNumerator] = s.numerator;
  r[kDenominator] = s.denominator;
  r[kGroupSize] = 1024;
  r[kQpI] = r[kQpP] = r[kQpB] = 22;
  r[kFullness] = 48;
  r[kWord16] = 20;
  r[kMaxQp] = 51;
  // Room for five frames at the target bit rate. At 30/1 this is 5 / 30 of 10,000,000, so
  // 1,666,666 bits; at 60/1 it is 833,333. The 5.0 makes the whole expression floating point; in
  // integers the quotient would be cut to 0.
  r[kBufferSize] = static_cast<uint32_t>(s.denominator * 5.0 / s.numerator * kDisplayBitRate);
  r[20] = m_enforceHrd ? 1 : 0;

  auto& m = c.motionSearch;
  m[0] = m[1] = m[2] = 1;
  m[6] = m[7] = 16;
  m[13] = 126;
  m[18] = m[19] = 4;

  auto& v = c.vui;
  v[0] = 1;
  v[1] = (s.width == 1280 && s.height == 720) || (s.width == 1920 && s.height == 1080);
  v[16] = 1;
  v[lanth_vui::kNumUnitsInTick] = s.denominator;
  // H.264 timing counts two ticks to a frame, hence the factor 2: for 30/1 the tick is 1 and the
  // scale 60, and 60 / (2 * 1) gives 30 frames per second.
  v[lanth_vui::kTimeScale] = 2 * s.numerator;
  v[lanth_vui::kFixedFrameRate] = 1;
  c.audio = kDefaultAudioWord;
  using namespace lanth_section;
  // Audio is left out on purpose of this mask: its default reaches the engine in the multiplexer
  // record of the session, not in a configuration task.
  c.sections = kPictureControl | Rates(0) | kMotionSearch | kSection11 | kSection12 | kVui;
  // GetConfig passes this mask along with the configuration, so the defaults count as committed
  // before the first send.
  m_committedSections = kAll;
}

// Fills the multiplexer state from the mode and the table kind and submits it with the session and
// stream-mode records as one CreateSession task. The records point to local arrays, so these must
// stay in scope until SubmitRecords returns.
LanthStatus LANTHEncoderH264Display::SubmitSession(Device& device) {
  const DeviceCapsInfo& caps = *device.GetDeviceCapsInfo();
  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  const LanthDisplayCreation& c = m_creation;
  const std::array<uint32_t, 14> session = LanthSessionRecord(
      caps, *m_pTaskManager, {.profile = c.profile, .level = c.level, .width = c.width, .height = c.height});
  const ModeLayout& layout = kModeLayouts[c.mode - 1];
  m_mux[lanth_mux::kAudioCaptured] = layout.audioCaptured;
  m_mux[lanth_mux::kStuffing] = layout.stuffing;
  m_mux[lanth_mux::kElementary] = layout.elementary;
  m_mux[lanth_mux::kSeparateAudio] = layout.separateAudio;
  const bool described = caps.GetSettings().bufferDescription;
  const uint32_t streamMode[6] = {BuildsTables() ? 1u : 0u, 1, c.startValue, 0, 0, described ? 1u : 0u};
  // Mode 4 delivers bare elementary video, so it skips the tables and the audio figures; these
  // words of its multiplexer record stay zero.
  if (BuildsTables()) {
    const bool variantOne = m_multiplexerVariant == 1;
    // Replaces the low half only. On a new encoder the record is zero, so the word becomes 0x1241.
    m_mux[lanth_mux::kAudioWord] = (m_mux[lanth_mux::kAudioWord] & 0xFFFF0000) | kDefaultAudioWord;
    m_mux[13] = 23;
    m_mux[8] = 1;
    if (variantOne) {
      m_mux[10] = 1;
      m_mux[12] = 184;
    } else {
      m_mux[9] = 1;
      m_mux[12] = 23;
      m_mux[130] = 1;
      m_mux[131] = 96;
      m_mux[36] = 0;
      m_mux[37] = 1;
    }
    m_mux[21] = 0;
    const bool wifiDisplay = c.tableKind == 1;
    // A table kind other than 1 takes the Blu-ray figures, even an unknown one, for which
    // UpdateAudioAVmuxConfig writes no PMT.
    const TableKindFigures& figures = wifiDisplay ? kWifiDisplayFigures : kBluRayFigures;
    m_mux[lanth_mux::kVideoPid] = figures.videoPid;
    m_mux[lanth_mux::kAudioPid] = figures.audioPid;
    m_mux[lanth_mux::kAudioStreamCode] = figures.audioStreamCode;
    if (wifiDisplay) {
      m_mux[lanth_mux::kWifiDisplay] = 1;
      if (variantOne) {
        m_mux[4] = 1;
        // Overrides the code 23 copied from the figures above, so this has to stay after that
        // assignment.
        m_mux[lanth_mux::kAudioStreamCode] = 7;
      }
    }
    m_mux[lanth_mux::kAudioFormatCode] = figures.audioFormatCode;
    m_mux[lanth_mux::kAudioFrameBytes] = figures.audioFrameBytes;
    m_mux[lanth_mux::kAudioPesBytes] = figures.audioPesBytes;
    m_mux[lanth_mux::kAudioFrameTicks] = figures.audioFrameTicks;
    // The first MPEG video stream id. PadTransportStream searches the finished stream for a packet
    // header with this same id.
    m_mux[lanth_mux::kVideoStreamId] = 0xE0;
    m_tableVersion = 0;
    // Has to come after the PIDs, the audio word and the version are set, as it builds the tables
    // from them.
    UpdateAudioAVmuxConfig();
  }
  // The length of a frame at 90 kHz, split into whole ticks and a fraction in units of 1/2^32. For
  // 24000/1001 it is 3753.75, so 3753 and 0.75 * 2^32 = 3,221,225,472. Without the fraction the
  // clock would lose three ticks in every four frames. The cast to double comes first, so that the
  // product cannot overflow 32 bits.
  const double frameTicks = static_cast<double>(c.denominator) * kDisplayTicksPerSecond / c.numerator;
  m_mux[lanth_mux::kFrameTicks] = static_cast<uint32_t>(frameTicks);
  m_mux[lanth_mux::kFrameTickFraction] = static_cast<uint32_t>((frameTicks - std::floor(frameTicks)) * 4294967296.0);
  const std::array<uint32_t, lanth_mux::kWords> mux = FillMuxConfig();

  // The display's working buffers have one instance: no second offsets or sizes.
  const LanthBufferDescription description = m_pTaskManager->GetBufferDescription();
  // The buffer description must stay last: without it the first three entries are sent.
  const LanthSlotRecord records[] = {{lanth_slot::kSession, session.data()},
                                     {lanth_slot::kStreamMode, streamMode},
                                     {lanth_slot::kMultiplexer, mux.data()},
                                     {lanth_slot::kBufferDescription, &description}};
  return SubmitRecords(device, *m_pTaskManager, *pTask, LanthTaskType::CreateSession,
                       std::span(records).first(described ? 4 : 3));
}

// Rebuilds the audio stream id and both program tables from the words already in m_mux, so callers
// change the audio word and the version first. It only updates the stored record; SubmitSession or
// SendMultiplexer carries it to the engine. The PAT occupies words 43 to 74 and the PMT words 75
// to 106.
void LANTHEncoderH264Display::UpdateAudioAVmuxConfig() {
  const uint32_t audioWord = m_mux[lanth_mux::kAudioWord];
  // 0xC0 is the first MPEG audio stream id, for AAC; 0xBD is private stream 1, under which the
  // other formats travel.
  m_mux[lanth_mux::kAudioStreamId] = transport_audio::TypeOf(audioWord) == transport_audio::kAac ? 0xC0 : 0xBD;
  m_mux[lanth_mux::kTableArea] = 0;
  m_mux[lanth_mux::kPatWords] = kTableAreaWords;
  m_mux[lanth_mux::kPmtOffset] = kTableAreaWords;
  m_mux[lanth_mux::kPmtWords] = kTableAreaWords;
  const std::span<uint32_t> pat = std::span(m_mux).subspan(lanth_mux::kPat, kTableAreaWords);
  const std::span<uint32_t> pmt = std::span(m_mux).subspan(lanth_mux::kPat + kTableAreaWords, kTableAreaWords);
  WriteTableArea(pat, [&](std::span<uint8_t> out) { return BuildPAT(out, m_crc); });
  const TransportStreams streams{.videoPid = m_mux[lanth_mux::kVideoPid],
                                 .audioPid = m_mux[lanth_mux::kAudioPid],
                                 .audioWord = audioWord,
                                 .profile = m_creation.profile,
                                 .level = m_creation.level,
                                 .version = m_tableVersion};
  switch (m_creation.tableKind) {
    case 0:
    case 2: WriteTableArea(pmt, [&](std::span<uint8_t> out) { return BuildHDMVPMTTable(out, streams, m_crc); }); break;
    case 1: WriteTableArea(pmt, [&](std::span<uint8_t> out) { return BuildWFDPMTTable(out, streams, m_crc); }); break;
    // An unknown kind gets an area of nothing but stuffing, so no table is described.
    default: std::ranges::fill(pmt, 0xFFFFFFFF); break;
  }
}

// Works on a copy, so m_mux keeps its full contents and the words cleared for variant 1 are
// cleared again at each send. Both senders of the record go through here.
std::array<uint32_t, lanth_mux::kWords> LANTHEncoderH264Display::FillMuxConfig() const {
  std::array<uint32_t, lanth_mux::kWords> record = m_mux;
  if (m_multiplexerVariant == 1)
    for (uint32_t word : {36u, 37u, 125u, 126u, 127u, 128u, 130u, 132u}) record[word] = 0;
  return record;
}

// Also serves an encoder whose Initialize failed midway, hence the test for the manager. The
// manager goes first because its tasks use the ring. The session registration is not touched here;
// UnregisterCMSession ends it.
LanthStatus LANTHEncoderH264Display::Release(Device& device) {
  m_initialized = false;
  m_configurationPending = false;
  if (m_pTaskManager) {
    static_cast<void>(m_pTaskManager->Release(device));
    m_pTaskManager.reset();
  }
  LANTHCommandRing::Destroy(device, m_pRing);
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264Display::GetConfig(LanthConfiguration& configuration) const {
  configuration = CommittedConfiguration(m_configuration, m_committedSections);
  return LanthStatus::Ok;
}

// Checks only the sections whose bits are set. The configuration is not const because the rate
// check may clamp values in place; UpdateConfig therefore passes a copy of the client's request.
LanthStatus LANTHEncoderH264Display::ValidateConfig(Device&, LanthConfiguration& c) const {
  const uint32_t macroblocks = m_frameMacroblocks;
  if (c.sections & lanth_section::kPictureControl) {
    using namespace picture_control;
    const auto& p = c.pictureControl;
    // Display mode takes no B pictures, and the refresh modes are 0 to 2. A slice size of 0
    // passes.
    if (p[kSliceSize] > macroblocks || p[kBPictures] != 0 || p[kRefreshMode] > 2) return LanthStatus::Fail;
    // Refresh mode 1 needs a size from 1 to the macroblocks of a frame; in the other modes the
    // size is not looked at.
    if (p[kRefreshMode] == 1 && (p[kRefreshSize] == 0 || p[kRefreshSize] > macroblocks)) return LanthStatus::Fail;
  }
  // Method 0 clamps the I and P QPs only.
  if ((c.sections & lanth_section::Rates(0)) &&
      !ValidateBaseRates(c.rates[0], m_caps, {.configurationPending = m_configurationPending, .clampB = false}))
    return LanthStatus::Fail;
  // H.264 requires a nonzero tick count, as it divides the time scale to give the frame rate.
  if ((c.sections & lanth_section::kVui) && c.vui[lanth_vui::kNumUnitsInTick] == 0) return LanthStatus::Fail;
  return LanthStatus::Ok;
}

// Validates a copy, merges the requested sections over the stored configuration and sends the
// result. The stored configuration is replaced only after the send, so a failed one leaves the old
// values and their pending bits for another try. Audio follows as a separate task; if that fails,
// the other sections are already committed.
LanthStatus LANTHEncoderH264Display::UpdateConfig(Device& device, const LanthConfiguration& request) {
  if (!m_pTaskManager) return LanthStatus::Fail;
  LanthConfiguration validated = request;
  ZYL_TRY(ValidateConfig(device, validated));
  LanthConfiguration next = m_configuration;
  // Starts from the sections still pending, so the first update of a new encoder sends its
  // defaults too, even where the request names one section.
  uint32_t changed = m_configuration.sections;
  const uint32_t asked = validated.sections;
  using namespace lanth_section;
  const auto copyIf = [&](uint32_t bit, auto& to, const auto& from) {
    if (asked & bit) {
      to = from;
      changed |= bit;
    }
  };
  copyIf(kPictureControl, next.pictureControl, validated.pictureControl);
  copyIf(Rates(0), next.rates[0], validated.rates[0]);
  // Tests the changed sections and not the requested ones, so that pending default rates also get
  // their derived values before they are sent.
  if (changed & Rates(0)) {
    UpdatePerFrameBits(next.rates[0]);
    if (!UpdateTimingConfig(next, m_configuration, true, changed)) return LanthStatus::Fail;
  }
  changed |= MergeLaterSections(next, validated, asked);
  // The engine takes only these sections in display mode; an update of the audio alone sends no base task.
  constexpr uint32_t kSent = kPictureControl | Rates(0) | kMotionSearch | kSection11 | kSection12 | kVui;
  if (changed & kSent) ZYL_TRY(SendConfiguration(device, next, changed & kSent));
  // Nothing is pending any more, so a later start command sends no configuration again.
  next.sections = 0;
  m_configuration = next;
  m_committedSections |= changed & ~kAudio;

  if (!(asked & kAudio)) return LanthStatus::Ok;
  const uint32_t audioWord = validated.audio;
  if (audioWord != m_mux[lanth_mux::kAudioWord]) {
    m_mux[lanth_mux::kAudioWord] = audioWord;
    // The version field of a table has five bits, so 31 is followed by 0. Receivers recognise a
    // new table by a changed version, which is why it rises only when the audio word differs and
    // before the tables are rebuilt. A repeated audio word still sends the record, with the
    // version unchanged.
    m_tableVersion = (m_tableVersion + 1) % 32;
    UpdateAudioAVmuxConfig();
  }
  ZYL_TRY(SendMultiplexer(device));
  m_configuration.audio = audioWord;
  return LanthStatus::Ok;
}

LanthStatus LANTHEncoderH264Display::SendConfiguration(Device& device, const LanthConfiguration& next,
                                                       uint32_t changed) {
  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  ZYL_TRY(SubmitConfiguration(device, *m_pTaskManager, *pTask, next, 1, changed));
  // Stays set until Release and tells the rate check in ValidateConfig that a configuration has
  // gone out.
  m_configurationPending = true;
  return LanthStatus::Ok;
}

// Uses a task of its own. After a configuration was sent, the manager has moved to the next task,
// so the two do not share one.
LanthStatus LANTHEncoderH264Display::SendMultiplexer(Device& device) {
  LANTHEncoderTask* pTask = nullptr;
  ZYL_TRY(m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask));
  const std::array<uint32_t, lanth_mux::kWords> mux = FillMuxConfig();
  const LanthSlotRecord record{lanth_slot::kMultiplexer, mux.data()};
  return SubmitRecords(device, *m_pTaskManager, *pTask, LanthTaskType::Configure, std::span(&record, 1));
}

// Start first sends the pending configuration, then a start record; stop carries no record.
// Whatever goes wrong underneath is returned as a plain Fail.
LanthStatus LANTHEncoderH264Display::Control(Device& device, uint32_t command) {
  if (!m_initialized) return LanthStatus::Fail;
  if (command != 1 && command != 4) return LanthStatus::Ok;
  if (command == 1 && m_configuration.sections != 0) {
    // The copy keeps the request apart from the member that UpdateConfig replaces.
    const LanthConfiguration pending = m_configuration;
    if (UpdateConfig(device, pending) != LanthStatus::Ok) return LanthStatus::Fail;
  }
  // Fetched after the configuration was sent, because that submission advances the ring of tasks;
  // a pointer taken earlier would name the wrong one.
  LANTHEncoderTask* pTask = nullptr;
  if (m_pTaskManager->ReleaseFirstNonEncodeTasks(device, pTask) != LanthStatus::Ok) return LanthStatus::Fail;
  std::array<uint32_t, kStartRecordWords> start{};
  if (command == 1) {
    start[2] = m_pTaskManager->GetStartValue();
    start[4] = m_creation.startParameter;
    start[11] = m_creation.height;
    start[12] = m_creation.width;
    start[16] = 3;
    const LanthBuffer entry{.pRecord = start.data()};
    if (pTask->SetBuffer(device, lanth_slot::kStart, &entry) != LanthStatus::Ok) return LanthStatus::Fail;
    pTask->SetType(LanthTaskType::Start);
  } else {
    pTask->SetType(LanthTaskType::Stop);
  }
  pTask->SetOutputId(m_pTaskManager->GetNextSequenceNumber());
  return m_pTaskManager->SubmitTask(device) == LanthStatus::Ok ? LanthStatus::Ok : LanthStatus::Fail;
}

LanthStatus LANTHEncoderH264Display::GetOutputs(Device& device, uint32_t& count, LanthOutput* pOutputs) {
  // While m_initialized is set the task manager exists, since Release clears both; the same holds
  // in ReleaseOutputResource.
  if (!m_initialized) return LanthStatus::Fail;
  return m_pTaskManager->GetOutputs(device, count, pOutputs, false);
}

LanthStatus LANTHEncoderH264Display::ReleaseOutputResource(Device& device, uint32_t id) {
  if (!m_initialized) return LanthStatus::Fail;
  return m_pTaskManager->ReleaseOutputResource(device, id);
}

}  // namespace zyl
