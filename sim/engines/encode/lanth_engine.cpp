/*
 * Executes command buffers of length-prefixed packages in software and codes their pictures as
 * H.264. LanthRun walks the words; a package either changes the session, which outlives the
 * buffer, or adds to the pending task, and the task runs only when the next task package or the
 * end of the buffer closes it. A picture task writes its bytes to the bitstream ring, mirrors the
 * decoder's reference marking in the session and then writes its feedback entry. A display session
 * is started by a task, but its pictures are made later by AdvanceDisplay, capture by capture, as
 * long as the driver leaves room. Both ways into LanthEngine take the same mutex.
 */
#include "sim/engines/encode/lanth_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/engines/bitstream.h"
#include "sim/engines/encode/display_audio.h"
#include "sim/engines/encode/h264/slice_coder.h"
#include "sim/engines/encode/rate_follower.h"
#include "sim/engines/encode/transport_writer.h"
#include "sim/engines/engine_fault.h"

namespace zyl::sim {
namespace lanth {

// The distance from one feedback entry to the next, behind an 8-byte head with the two indices.
// The engine writes only the first 40 words of an entry.
constexpr uint32_t kFeedbackEntryBytes = 768;
// The index of a task that has no feedback entry. Finish takes such a task for a display command.
constexpr uint32_t kNoFeedbackEntry = 0xFFFFFFFF;
constexpr uint32_t kRejected = 0x10000001;
constexpr int kMaxQp = 51;

// The packages of this engine's firmware, with their payload sizes.
struct LanthPackage {
  uint32_t id;
  uint32_t bytes;
  const char* name;
};
// The sizes are those of the payload, without the two header words. A package's own size word
// counts the header too: the task package says 24 + 8 = 32 bytes, which is eight words. Run
// refuses any other size, and the handlers in Apply index and copy their payload relying on that.
// The names serve the fault messages.
constexpr LanthPackage kPackages[] = {
    {0x00000001, 4, "the session package"},
    {0x00000002, 24, "the task package"},
    {0x05000005, 12, "the feedback buffer"},
    {0x05000001, 8, "the reference buffer"},
    {0x05000004, 12, "the bitstream ring"},
    {0x05000009, 72, "the clock table"},
    {0x0500000C, 8, "the session flags"},
    {0x01000001, 56, "the session record"},
    {0x01000004, 12, "the short session record"},
    {0x05000002, 64, "the buffer description"},
    {0x01000003, 24, "the stream mode"},
    {0x01000002, 12, "the layers"},
    {0x01000006, 16, "the session values"},
    {0x01000007, 20, "the further session values"},
    {0x01000005, 556, "the multiplexer configuration"},
    {0x05000003, 12, "the session buffer"},
    {0x0500000F, 4, "the stream's extra word"},
    {0x02000001, 0, "the session destruction"},
    {0x04000002, 108, "the picture control"},
    {0x04000003, 8, "the key frames"},
    {0x04000004, 44, "the layer structure"},
    {0x04000005, 104, "the rate control"},
    {0x04000006, 8, "the rate control's layer"},
    {0x04000007, 96, "the motion search"},
    {0x04000008, 68, "the thirteen-word section"},
    {0x04000001, 4, "the single word"},
    {0x04000009, 536, "the video usability information"},
    {0x0400000A, 268, "the buffering period"},
    {0x0400000B, 64, "the picture timing"},
    {0x0400000C, 72, "the regions"},
    {0x0400000D, 8, "the two words"},
    {0x05000010, 4, "the last configuration word"},
    {0x05000006, 20, "the output picture"},
    {0x0500000D, 48, "the converted input"},
    {0x0500000A, 32, "the macroblock map"},
    {0x0500000E, 12, "the statistics request"},
    {0x03000001, 384, "the picture record"},
    {0x03000002, 16, "the two surfaces"},
    {0x03000003, 384, "the start record"},
    {0x05000008, 0, "the resynchronisation"},
    {0x03000004, 0, "the stop"},
    {0x03000006, 152, "the picture with its own package"},
};

// Returns null for an unknown id, which Run turns into a fault.
const LanthPackage* FindPackage(uint32_t id) {
  for (const LanthPackage& package : kPackages)
    if (package.id == id) return &package;
  return nullptr;
}

// The high word comes first: words 0x1 and 0x2000 give 0x100002000. The time stamps of a display
// entry go the other way, low word first.
uint64_t AddressAt(std::span<const uint32_t> words, size_t at) { return uint64_t{words[at]} << 32 | words[at + 1]; }

// Words of the records, as the firmware reads them.
namespace session_word {
// These and the indices below count words of the payload, behind the package's header.
constexpr uint32_t kProfile = 1, kLevel = 2, kInterlaced = 3, kWidth = 4, kHeight = 5, kLumaPitch = 6, kChromaPitch = 7;
}
namespace picture_control {
constexpr uint32_t kEntropy = 1, kSliceSize = 10, kBPictures = 19, kReferenceFrames = 22;
}
namespace rates_word {
// The bits for one picture come from three of these words: kTarget times kDenominator, divided by
// kNumerator.
constexpr uint32_t kMethod = 0, kTarget = 1, kNumerator = 3, kQpI = 5, kQpP = 6, kQpB = 7, kDenominator = 9,
                   kMaxQp = 17;
}
namespace picture_word {
// kFirst, kSecond and kReconstruction are where picture descriptors begin, and the descriptor
// words are added to them: the reconstruction's luma offset is word 69 + 2 = 71. kMarkings starts
// four operations of three words each, which fill words 33 to 44 up to kList1.
constexpr uint32_t kFlags = 0, kStructure = 1, kReserved = 2, kLuma = 7, kChroma = 9, kLumaPitch = 12,
                   kChromaPitch = 13, kType = 16, kIdrPicId = 18, kReference = 19, kLongTerm = 20, kOrder = 21,
                   kList0 = 25, kMarkings = 33, kList1 = 45, kFirst = 53, kSecond = 59, kFrameNum = 67,
                   kReconstruction = 69, kLog2FrameNum = 75, kLog2Order = 76, kList0Count = 77, kList1Count = 79;
// Words of a picture descriptor.
constexpr uint32_t kDescriptorStructure = 0, kLumaOffset = 2, kChromaOffset = 3, kDescriptorFrameNum = 4;
}  // namespace picture_word
// As no long-term index can be this large, one field tells both whether a reference is long-term
// and which one it is.
constexpr uint32_t kShortTerm = 0xFFFFFFFF;  // the long-term index of a short-term reference
// The bits of the picture record's flags: the parameter sets, and the timing messages, come before the picture.
constexpr uint32_t kSequenceHeaders = 0x1, kTimingHeaders = 0x10;
constexpr uint32_t kTopField = 1, kBottomField = 2;  // the structure of a field picture and of its references
// The bits of frame_num and of the order count, which H.264 holds to 4 to 16.
void RequireCounterLengths(std::span<const uint32_t> p) {
  // The parameter set writes these lengths less 4, and the reference lists shift 1 by them. A
  // length below 4 would wrap to a huge code, and a shift by 32 or more is undefined.
  Require(p[picture_word::kLog2FrameNum] >= 4 && p[picture_word::kLog2FrameNum] <= 16 &&
              p[picture_word::kLog2Order] >= 4 && p[picture_word::kLog2Order] <= 16,
          "the picture record's counter lengths are outside what H.264 allows");
}
// Words of the multiplexer configuration and of a display feedback entry.
namespace display_word {
constexpr uint32_t kAudioCaptured = 0, kStuffing = 3, kElementary = 6, kSeparateAudio = 22, kVideoPid = 26,
                   kVideoStreamId = 27, kFrameTicks = 28, kAudioPid = 30, kAudioStreamId = 31, kPatWords = 40,
                   kPmtOffset = 41, kPmtWords = 42, kPat = 43, kFrameTickFraction = 133, kAudioWord = 134;
}
constexpr uint32_t kDescribedBuffers = 5;  // of the stream mode: a buffer description came with the session
namespace display_entry {
// Word indices in a display entry. Each time stamp takes two words, low word first. The two End
// words hold the byte counts of the output, and CaptureOne adds them up again to learn how full
// the rings are.
constexpr uint32_t kVideoPresent = 0, kAudioPresent = 1, kVideoOffset = 2, kVideoEnd = 3, kStuffing = 4,
                   kAudioOffset = 6, kAudioEnd = 7, kVideoTimeStamp = 10, kAudioTimeStamp = 12, kPictureType = 14,
                   kFlags = 15;
}
constexpr uint64_t kClockLead = 90'000;  // the first picture's time stamp, the clock reference a frame before
constexpr uint32_t kTablePeriod = 15;    // pictures between the program tables

namespace vui_word {
// The three CPB tables hold 32 words each: bit rates from 24, sizes from 56, the constant rate
// flags from 88. The four delay lengths begin at 120.
constexpr uint32_t kNumUnits = 17, kTimeScale = 18, kFixedRate = 19, kCpbCount = 21, kBitRateScale = 22,
                   kCpbSizeScale = 23, kBitRates = 24, kCpbSizes = 56, kCbr = 88, kDelayLengths = 120, kLowDelay = 124,
                   kRestrictions = 127, kReorder = 132;
}

// The values are those of the picture record's type word, so Encode checks the range before its
// cast. NonReferenceP is coded as a P picture and also reported as one.
enum class Type : uint32_t { P = 0, B = 1, I = 2, Idr = 3, NonReferenceP = 4 };

// A reference picture that a decoder of the stream holds, as the slice headers have marked it; known by where its
// reconstruction lies in the reference buffer.
struct HeldPicture {
  // Serves as the picture's identity: NameReferences and MarkReferences find a held picture by
  // this offset, so no two held pictures may share it.
  uint32_t lumaOffset = 0;
  uint32_t frameNum = 0;
  uint32_t order = 0;
  uint32_t longTermIndex = kShortTerm;
  uint32_t parity = 0;  // of a field session's fields: 1 top, 2 bottom
};

// How a decoder would hold the picture that a record codes, once it is a reference.
HeldPicture HeldOf(std::span<const uint32_t> p) {
  // longTermIndex keeps its default, so the picture counts as short-term until the marking says
  // otherwise.
  return {.lumaOffset = p[picture_word::kReconstruction + picture_word::kLumaOffset],
          .frameNum = p[picture_word::kFrameNum],
          .order = p[picture_word::kOrder],
          .parity = p[picture_word::kStructure]};
}

// A picture that is no reference, which must leave the references where they lie.
bool BecomesReference(std::span<const uint32_t> p, const std::vector<HeldPicture>& held) {
  // A picture that does become a reference is let through here without the overlap test. Its own
  // marking may first drop the picture whose place it takes, so the marking functions test that
  // afterwards.
  if (p[picture_word::kReference] != 0) return true;
  const uint32_t offset = p[picture_word::kReconstruction + picture_word::kLumaOffset];
  Require(std::ranges::find(held, offset, &HeldPicture::lumaOffset) == held.end(),
          "a picture's reconstruction overwrites a reference that its stream holds");
  return false;
}

// ref_pic_list_modification of one list: how a slice names the reference that the default order does not put first.
struct Renaming {
  // With present false the slice header carries a single zero flag, and the default order of the
  // list stands.
  bool present = false;
  uint32_t idc = 0;  // modification_of_pic_nums_idc: 0 a short-term picture before the predicted one, 2 a long-term
  uint32_t value = 0;
};

// Where the engine reads a picture to code.
struct InputPlanes {
  uint64_t luma = 0;
  uint64_t chroma = 0;
  uint32_t lumaPitch = 0;  // from one row to the next that the picture codes
  uint32_t chromaPitch = 0;
};

// A size in whole macroblocks: 1920 x 1080 is coded as 1920 x 1088.
struct CodedSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The picture in whole macroblocks, its last row and column repeated; chroma follows luma.
std::vector<uint8_t> PadToMacroblocks(const uint8_t* pLuma, uint32_t lumaPitch, const uint8_t* pChroma,
                                      uint32_t chromaPitch, uint32_t width, uint32_t height);

}  // namespace lanth

struct LanthEngine::Session {
  bool open = false;
  // Each of these arrays has exactly as many words as its package's payload, for example 56 / 4 =
  // 14 here. Apply copies whole payloads into them, so a size changed in kPackages must be changed
  // here as well.
  std::array<uint32_t, 14> record{};
  std::array<uint32_t, 27> pictureControl{};
  std::array<uint32_t, 26> rates{};
  std::array<uint32_t, 134> vui{};
  std::array<uint32_t, 67> bufferingPeriod{};
  std::array<uint32_t, 16> timing{};
  // Set once the base layer's rates have arrived. Neither a picture nor a display capture is coded
  // before that.
  bool configured = false;
  // The next byte to write, kept from one submission to the next and taken modulo the ring's size.
  std::array<uint32_t, 2> offsets{};  // of each instance in its part of the bitstream ring
  encode::RateFollower rate;
  int64_t rateBalance = 0;  // bits above the target so far
  // Pictures coded since the last buffering period message. The removal delay in the picture
  // timing message is counted from it.
  uint32_t sinceBufferingPeriod = 0;
  uint32_t decoded = 0;  // pictures since the last IDR, in decode order
  // Task indices refused on purpose whose pictures have not been coded since. Finding its index
  // here keeps a picture that is sent again from being chosen for refusal a second time.
  std::set<uint32_t> rejected;
  bool rejecting = false;  // after a rejection, until the driver resynchronises
  bool layered = false;    // temporal layers: each P picture names its reference
  // The references that the stream's decoder holds, and MaxLongTermFrameIdx (-1: none), outside layered sessions.
  std::vector<lanth::HeldPicture> held;
  int32_t maxLongTermIndex = -1;

  // What a display session keeps between its start and its stop.
  struct Display {
    bool present = false;
    std::array<uint32_t, 6> streamMode{};
    std::array<uint32_t, 139> mux{};
    // Where the engine keeps its working buffers in the reference buffer: four offsets, then (at 8) four sizes.
    std::optional<std::array<uint32_t, 16>> description;
    // Zero while no audio ring was given. The hold beside it is weak, so the session does not keep
    // the driver's buffer alive but can tell when it has gone.
    uint64_t audioRing = 0;
    uint32_t audioSize = 0;
    std::weak_ptr<const Allocation> audioHold;
    // From a start to its stop.
    struct Run {
      // The display works on after the submission that started it has ended; AdvanceDisplay
      // derives its later submissions from this one.
      Submission origin;  // the start, for the work that follows it
      std::vector<std::weak_ptr<const Allocation>> held;
      uint64_t videoRing = 0;
      uint32_t videoSize = 0;
      uint64_t feedback = 0;
      uint32_t entries = 0;
      uint64_t reference = 0;
      // Drives nearly everything about a capture: the picture type, which half of the reference
      // buffer is written, frame_num, the order count and the time stamps. It stays put when a
      // capture is dropped.
      uint32_t frame = 0;  // captures since the start
      uint32_t videoWrite = 0;
      uint32_t audioWrite = 0;
      uint64_t samples = 0;                  // of audio since the start
      std::map<uint32_t, uint8_t> counters;  // continuity, by PID
      bool tablesDue = true;                 // the program tables changed since they were last sent
      // The format of the audio word that the coder codes (0: none), the coder, and what it coded that no ring holds
      // yet.
      std::optional<uint32_t> audioFormat;
      std::unique_ptr<DisplayAudio> pAudio;
      std::vector<CodedAudioFrame> pendingAudio;
    };
    // Set exactly while the display runs: StartDisplay fills it, and a stop, the end of the
    // session or a freed buffer empties it.
    std::unique_ptr<Run> run;
  } display;
};

namespace lanth {

struct Feedback {
  uint64_t address = 0;
  uint32_t count = 0;
};
// For picture tasks the size is that of one engine instance's part, and the parts lie one behind
// the other. A display uses the ring as a single part.
struct Ring {
  uint64_t address = 0;
  uint32_t size = 0;
};

// Carries out one submission or one advance of a display. It holds references to its arguments and
// spans into the submission's words, so it must not outlive the call that made it. The session
// pointer is set by the first package in Run, or by CaptureDisplay.
class LanthRun {
 public:
  LanthRun(const Submission& submission, bool coding, const std::function<void(const EncodedPicture&)>& listener,
           const LanthEngineControls& controls, uint32_t& pictures)
      : m_submission(submission), m_coding(coding), m_listener(listener), m_controls(controls), m_pictures(pictures) {}

  void Run(std::map<uint32_t, std::shared_ptr<LanthEngine::Session>>& sessions) {
    const std::span<const uint32_t> words = m_submission.Words();
    size_t at = 0;
    while (at < words.size()) {
      // The size and the id must both be there before either is read.
      Require(words.size() - at >= 2, "a package header is cut short");
      const uint32_t size = words[at];
      const LanthPackage* pRule = FindPackage(words[at + 1]);
      if (!pRule) throw EngineFault("package " + std::to_string(words[at + 1]) + " is of no kind this engine knows");
      // The size word counts the header, so an accepted package is at least two words long and the
      // walk moves on. The comparison with the words left comes before the payload is cut out.
      Require(size == pRule->bytes + 8 && size / 4 <= words.size() - at,
              (std::string(pRule->name) + " is not of the size the firmware expects").c_str());
      const std::span<const uint32_t> payload = words.subspan(at + 2, pRule->bytes / 4);
      if (at == 0) {
        Require(pRule->id == 1, "an indirect buffer does not open with the session package");
        // An id that was not seen before leaves a null entry in the map, which is filled with a
        // fresh session at once. Later submissions with the same id find the state again.
        auto& pSession = sessions[payload[0]];
        if (!pSession) pSession = std::make_shared<LanthEngine::Session>();
        m_pSession = pSession.get();
      }
      Apply(*pRule, payload, words, at);
      at += size / 4;
    }
    // The last task has no task package behind it to close it.
    Finish();
  }

 private:
  // What the packages after a task package have given so far. Their order within the task does not
  // matter much, since nothing runs before Finish. The spans point into the submission's words and
  // are valid only during Run.
  struct Task {
    bool present = false;
    uint32_t code = 0;
    uint32_t index = 0;
    uint32_t instance = 0;
    Feedback feedback;
    uint64_t reference = 0;
    Ring ring;
    std::span<const uint32_t> picture;
    std::span<const uint32_t> outputPicture;   // where the reconstruction goes as well
    std::span<const uint32_t> convertedInput;  // read in place of the picture record's input
    std::span<const uint32_t> macroblockMap;
    bool start = false;
    bool stop = false;
  };

  LanthEngine::Session& S() { return *m_pSession; }

  void Apply(const LanthPackage& rule, std::span<const uint32_t> w, std::span<const uint32_t> words, size_t at) {
    switch (rule.id) {
      case 0x2:
        // The new task package closes the task before it, which must run before m_task is
        // overwritten.
        Finish();
        Require(w[0] * 4 <= words.size() * 4 && w[0] > at, "the task package's length runs past the buffer");
        // The designated initialisers reset every other member, so buffers and pictures of the
        // task before do not carry over.
        m_task = {.present = true, .code = w[1], .index = w[4], .instance = w[5]};
        Require(m_task.instance < 2, "the task names an engine instance that does not exist");
        break;
      case 0x05000005: m_task.feedback = {AddressAt(w, 0), w[2]}; break;
      case 0x05000001: m_task.reference = AddressAt(w, 0); break;
      case 0x05000004: m_task.ring = {AddressAt(w, 0), w[2]}; break;
      case 0x01000002: S().layered = true; break;
      case 0x01000001:
        std::copy(w.begin(), w.end(), S().record.begin());
        Require(w[0] == 1 && w[session_word::kWidth] != 0 && w[session_word::kHeight] != 0 &&
                    w[session_word::kLumaPitch] >= w[session_word::kWidth],
                "the session record gives no picture");
        S().open = true;
        break;
      // Replaces the whole state, a running display included. The map keeps the entry, so the id
      // can be opened again.
      case 0x02000001: S() = {}; break;
      case 0x04000002: std::copy(w.begin(), w.end(), S().pictureControl.begin()); break;
      case 0x04000005:
        // Rates that no layer package followed are the base layer's.
        if (!m_lastRates.empty()) TakeBaseRates();
        // Only the next package tells whose rates these are: a layer package drops them, while
        // anything else makes them the base layer's. So they are just remembered here, as a span
        // into the submission.
        m_lastRates = w;
        break;
      case 0x04000006: m_lastRates = {}; break;  // the rates of a further layer: this engine codes one
      case 0x04000009: std::copy(w.begin(), w.end(), S().vui.begin()); break;
      case 0x0400000A: std::copy(w.begin(), w.end(), S().bufferingPeriod.begin()); break;
      case 0x0400000B: std::copy(w.begin(), w.end(), S().timing.begin()); break;
      case 0x05000002: {
        std::array<uint32_t, 16> description{};
        std::copy(w.begin(), w.end(), description.begin());
        S().display.description = description;
        break;
      }
      case 0x01000003:
        std::copy(w.begin(), w.end(), S().display.streamMode.begin());
        S().display.present = true;
        break;
      case 0x01000005:
        std::copy(w.begin(), w.end(), S().display.mux.begin());
        // A new multiplexer configuration may bring new program tables, so the next capture sends
        // them without waiting for the regular period.
        if (S().display.run) S().display.run->tablesDue = true;
        break;
      case 0x05000003:
        S().display.audioRing = AddressAt(w, 0);
        S().display.audioSize = w[2];
        S().display.audioHold = m_submission.Hold(S().display.audioRing, "the audio ring");
        break;
      case 0x03000003:
        Require(S().open && S().display.present, "a start comes before its display session");
        // The start is only noted. The ring, feedback and reference packages of the same task may
        // still follow it.
        m_task.start = true;
        break;
      case 0x03000004: m_task.stop = true; break;
      case 0x03000001:
        Require(S().open, "a picture comes before its session");
        m_task.picture = w;
        break;
      case 0x05000006:
      case 0x0500000D:
      case 0x0500000A:
        Require(m_task.present && m_task.code == 3, (std::string(rule.name) + " comes outside a picture").c_str());
        (rule.id == 0x05000006   ? m_task.outputPicture
         : rule.id == 0x0500000D ? m_task.convertedInput
                                 : m_task.macroblockMap) = w;
        break;
      default: break;
    }
    // A layer's rates stand alone unless its layer package follows.
    if (rule.id != 0x04000005 && !m_lastRates.empty()) TakeBaseRates();
  }

  // Makes the remembered rates the session's and forgets the span, so that the same package is not
  // taken twice.
  void TakeBaseRates() {
    std::copy(m_lastRates.begin(), m_lastRates.end(), S().rates.begin());
    S().configured = true;
    m_lastRates = {};
  }

  void Finish() {
    // Rates at the very end of a buffer have no package behind them that would settle them.
    if (!m_lastRates.empty()) TakeBaseRates();
    if (!m_task.present) return;
    // The pending task is emptied before it runs, so it cannot run a second time, not even if
    // coding it throws.
    const Task task = std::exchange(m_task, {});
    // A resynchronisation has no feedback entry.
    if (task.code == 4) {
      S().rejecting = false;
      return;
    }
    if (task.index == kNoFeedbackEntry) {
      // The display's commands: the engine writes entries of its own while it runs.
      if (task.start) StartDisplay(task);
      // Handled after a start, so a task that holds both leaves the display stopped.
      if (task.stop) S().display.run.reset();
      return;
    }
    // All zeros unless a picture fills it. A task without a picture still gets this entry written,
    // which moves the completion index on.
    std::array<uint32_t, 40> entry{};
    if (task.code == 3 && !task.picture.empty()) {
      // Counts the pictures of the whole engine, refused ones included, because m_pictures refers
      // to the engine's own counter.
      const uint32_t serial = m_pictures++;
      // The pictures behind a rejected one are refused too, uncoded: the driver sends them all again.
      if (S().rejecting) {
        entry[0] = kRejected;
      } else if (m_controls.rejectEvery != 0 && serial % m_controls.rejectEvery == m_controls.rejectEvery - 1 &&
                 S().rejected.insert(task.index).second) {
        // With rejectEvery of 4 the serials 3, 7 and 11 are candidates. The insertion in the
        // condition fails for an index that is already in the set, so a resent picture gets
        // through even when its new serial is a candidate again.
        entry[0] = kRejected;
        S().rejecting = true;
      } else {
        // Feedback indices come round again, so a later picture with this index has to count as a
        // new one.
        S().rejected.erase(task.index);
        if (m_coding) {
          Encode(task, entry);
        } else {
          entry[1] = 1;  // a picture that took no time and no bytes
          entry[6] = task.instance;
        }
        if (m_controls.feedback) m_controls.feedback(serial, entry);
      }
    }
    // Written last, when the picture's bytes are already in the ring.
    WriteFeedback(task, entry);
  }

  void WriteFeedback(const Task& task, const std::array<uint32_t, 40>& entry);
  void StartDisplay(const Task& task);
  void CheckWorkingBuffers(const std::array<uint32_t, 16>& description, uint64_t reference);

 public:
  // Runs the display of the session for up to `frames` captures.
  uint32_t CaptureDisplay(LanthEngine::Session& session, uint32_t frames);

 private:
  bool CaptureOne();
  void CodeAudio(uint64_t due);
  ByteVector TransportStream(std::span<const uint8_t> unit, std::span<const CodedAudioFrame> audio, uint64_t pts,
                             bool tables, std::map<uint32_t, uint8_t>& counters);
  void Encode(const Task& task, std::array<uint32_t, 40>& entry);
  ByteVector SequenceParameterSet(std::span<const uint32_t> p) const;
  ByteVector PictureParameterSet() const;
  ByteVector TimingMessages(bool bufferingPeriod, uint32_t order, uint32_t decodeIndex) const;
  void WriteSliceHeader(BitWriter& writer, std::span<const uint32_t> p, Type type, uint32_t firstMb, int qp,
                        const std::array<Renaming, 2>& renamings) const;
  // How each list's slices name the references that the picture record gives.
  std::array<Renaming, 2> NameReferences(std::span<const uint32_t> p, Type type) const;
  // Marks the references after a picture as its slice header tells the decoder to.
  void MarkReferences(std::span<const uint32_t> p, Type type);
  // The same of a field session, whose references are fields, counted by the frames they belong to.
  std::array<Renaming, 2> NameFieldReferences(std::span<const uint32_t> p, Type type) const;
  void MarkFieldReferences(std::span<const uint32_t> p, Type type);
  bool Interlaced() const { return S_().record[session_word::kInterlaced] != 0; }
  // Of a frame, whose height a field session codes as two fields of whole macroblocks; and of a coded picture.
  uint32_t FrameMbRows() const {
    // A field session rounds up to 32 rows, so that each field has whole macroblocks. A height of
    // 720 gives 751 / 32 * 2 = 46 rows of macroblocks there, against 45 for progressive frames.
    const uint32_t height = S_().record[session_word::kHeight];
    return Interlaced() ? (height + 31) / 32 * 2 : (height + 15) / 16;
  }
  // For a field session this is one field's height: 1080 rows give 68 macroblock rows for the
  // frame and 34 here.
  uint32_t PictureMbRows() const { return Interlaced() ? FrameMbRows() / 2 : FrameMbRows(); }
  int ChooseQp(Type type, uint64_t pixels);
  void FollowRate(Type type, uint64_t pixels, size_t bytes, int qp);
  bool Rated() const;
  uint64_t TargetBits() const;
  void CodeSlices(ByteVector& bytes, std::span<const uint32_t> p, Type type, const h264::ConstPlanes& input,
                  const h264::Planes& reconstruction, std::optional<h264::ConstPlanes> reference,
                  std::optional<h264::ConstPlanes> reference1, int qp, const std::array<Renaming, 2>& renamings,
                  std::span<const int8_t> qpOffsets = {}) const;
  InputPlanes ConvertedInput(std::span<const uint32_t> w, uint32_t structure) const;
  std::vector<int8_t> ReadMacroblockMap(std::span<const uint32_t> w, uint32_t macroblocks) const;
  void WriteOutputPicture(std::span<const uint32_t> w, const h264::Planes& reconstruction, uint32_t rows,
                          bool fields) const;
  void Report(uint32_t taskId, CodedSize coded, const h264::Planes& reconstruction, int qp, size_t bytes,
              uint32_t order = 0, bool field = false) const;
  // The HRD needs both a rate to hold and a clock to count delays in. The same answer decides
  // whether the parameter set describes it and whether pictures carry timing messages, so the two
  // agree.
  bool Hrd() const { return S_().rates[rates_word::kMethod] != 0 && S_().vui[vui_word::kNumUnits] != 0; }
  const LanthEngine::Session& S_() const { return *m_pSession; }

  const Submission& m_submission;
  const bool m_coding;
  const std::function<void(const EncodedPicture&)>& m_listener;
  const LanthEngineControls& m_controls;
  uint32_t& m_pictures;
  LanthEngine::Session* m_pSession = nullptr;
  Task m_task;
  std::span<const uint32_t> m_lastRates;
};

void LanthRun::WriteFeedback(const Task& task, const std::array<uint32_t, 40>& entry) {
  // With two entries or more the next index differs from the current one, so an advance can be
  // seen.
  Require(task.feedback.count >= 2 && task.index < task.feedback.count, "the task names no feedback entry");
  const auto bytes = m_submission.Access(task.feedback.address, 8 + uint64_t{task.feedback.count} * kFeedbackEntryBytes,
                                         "the feedback buffer");
  Require(!bytes.empty(), "");
  // The entry goes in before the index below moves past it, so the index does not announce an
  // entry that is still to be filled.
  std::memcpy(bytes.data() + 8 + uint64_t{task.index} * kFeedbackEntryBytes, entry.data(), sizeof(entry));
  // The index wraps: with four entries, finishing entry 3 sets it to 0.
  const uint32_t next = (task.index + 1) % task.feedback.count;
  std::memcpy(bytes.data() + 4, &next, 4);
}

// The HRD's counts and field lengths, which H.264 holds to 32 CPBs, 4-bit scales and 5-bit delay lengths. The
// timing messages write their delays with these lengths, so one outside them is no stream at all.
void RequireHrdFields(std::span<const uint32_t> vui) {
  // The word is the number of CPBs less one, so 31 stands for 32. The bound also keeps the loops
  // over the CPB tables inside their 32 words.
  Require(vui[vui_word::kCpbCount] < 32, "the HRD has more CPBs than H.264 allows");
  Require(vui[vui_word::kBitRateScale] < 16 && vui[vui_word::kCpbSizeScale] < 16,
          "the HRD's scales are outside what H.264 allows");
  // These words are lengths less one. At most 31 means that no delay field is wider than 32 bits.
  Require(std::ranges::all_of(vui.subspan(vui_word::kDelayLengths, 4), [](uint32_t length) { return length < 32; }),
          "the HRD's delay lengths are outside what H.264 allows");
}

void WriteHrd(BitWriter& w, std::span<const uint32_t> vui) {
  RequireHrdFields(vui);
  const uint32_t count = vui[vui_word::kCpbCount];
  w.Unsigned(count).Bits(4, vui[vui_word::kBitRateScale]).Bits(4, vui[vui_word::kCpbSizeScale]);
  // Inclusive, since the count is sent less one: a count of 0 still writes one CPB.
  for (uint32_t n = 0; n <= count; ++n) {
    w.Unsigned(vui[vui_word::kBitRates + n]).Unsigned(vui[vui_word::kCpbSizes + n]).Flag(vui[vui_word::kCbr + n]);
  }
  // In the order of the syntax: the lengths of the initial removal delay, the removal delay and
  // the output delay, then the time offset. TimingMessages uses the first three for its own
  // fields.
  for (uint32_t k = 0; k < 4; ++k) w.Bits(5, vui[vui_word::kDelayLengths + k]);
}

// Builds the set from the session record, the picture control and the VUI words, but takes the
// counter lengths from the picture record, because the slice headers of that record write their
// counters with them.
ByteVector LanthRun::SequenceParameterSet(std::span<const uint32_t> p) const {
  const auto& r = S_().record;
  const uint32_t width = r[session_word::kWidth];
  const uint32_t height = r[session_word::kHeight];
  const uint32_t widthMbs = (width + 15) / 16;
  const uint32_t frameRows = FrameMbRows();
  const bool fields = Interlaced();
  const uint32_t profile = r[session_word::kProfile];
  BitWriter w;
  // The NAL unit header, the profile, the constraint flags all zero, the level, and parameter set
  // id 0.
  w.Bits(8, 0x67).Bits(8, profile).Bits(8, 0).Bits(8, r[session_word::kLevel]).Unsigned(0);
  // Profiles from 100 on have further fields: 4:2:0, 8 bits for luma and chroma, no transform
  // bypass and no scaling matrix. A lower profile must not carry them.
  if (profile >= 100) w.Unsigned(1).Unsigned(0).Unsigned(0).Flag(false).Flag(false);
  const uint32_t references = std::max(1u, S_().pictureControl[picture_control::kReferenceFrames]);
  RequireCounterLengths(p);
  // The zero between the two lengths is the order count type that sends the low bits of the count
  // in each slice header, as WriteSliceHeader does.
  w.Unsigned(p[picture_word::kLog2FrameNum] - 4).Unsigned(0).Unsigned(p[picture_word::kLog2Order] - 4);
  // A layered stream leaves out whole layers, and their frame numbers with them.
  w.Unsigned(references).Flag(S_().layered);
  // pic_height_in_map_units_minus1, then frame_mbs_only_flag: a field session's map units are field rows, and it
  // has no macroblock-adaptive frames.
  w.Unsigned(widthMbs - 1).Unsigned((fields ? frameRows / 2 : frameRows) - 1).Flag(!fields);
  // The flag for macroblock-adaptive frames exists only where frames are not purely progressive.
  if (fields) w.Flag(false);
  w.Flag(true);  // direct_8x8_inference_flag
  // Rows are cropped in pairs of a frame, or of each field.
  const uint32_t cropRowUnit = fields ? 4 : 2;
  // For 1080 rows coded as 1088, the 8 extra rows are 4 units of 2 for a frame session and 2 units
  // of 4 for a field session. A remainder would crop to the wrong height, so it is refused.
  Require((frameRows * 16 - height) % cropRowUnit == 0,
          "the picture's height cannot be cropped from whole macroblocks");
  const uint32_t cropRight = (widthMbs * 16 - width) / 2;
  const uint32_t cropBottom = (frameRows * 16 - height) / cropRowUnit;
  w.Flag(cropRight != 0 || cropBottom != 0);
  if (cropRight != 0 || cropBottom != 0) w.Unsigned(0).Unsigned(cropRight).Unsigned(0).Unsigned(cropBottom);
  const auto& v = S_().vui;
  w.Flag(true);               // vui_parameters_present_flag
  w.Flag(false).Flag(false);  // aspect ratio, overscan
  w.Flag(false);              // video_signal_type_present_flag
  w.Flag(false);              // chroma_loc_info_present_flag
  // A zero tick count stands for no timing, and Hrd() then answers false as well.
  const bool timing = v[vui_word::kNumUnits] != 0;
  w.Flag(timing);
  if (timing) w.Bits(32, v[vui_word::kNumUnits]).Bits(32, v[vui_word::kTimeScale]).Flag(v[vui_word::kFixedRate]);
  const bool hrd = Hrd();
  w.Flag(hrd);
  if (hrd) WriteHrd(w, v);
  w.Flag(false);  // vcl_hrd_parameters_present_flag
  // The low delay flag is in the syntax only when an HRD was written.
  if (hrd) w.Flag(v[vui_word::kLowDelay]);
  w.Flag(false);  // pic_struct_present_flag
  // bitstream_restriction_flag, then the restrictions as the configuration gives them.
  w.Flag(true).Flag(v[vui_word::kRestrictions] != 0);
  for (uint32_t k = 1; k < 5; ++k) w.Unsigned(v[vui_word::kRestrictions + k]);
  // Each anchor goes before the B pictures shown ahead of it, and follows every one of them when shown: a decoder
  // holds back one frame.
  const uint32_t reorder =
      std::max(v[vui_word::kReorder], S_().pictureControl[picture_control::kBPictures] != 0 ? 1u : 0u);
  // The frame buffer may not be smaller than the reference count or the reorder depth, whatever
  // the configuration says. With two references, B pictures and a configured zero this writes 1
  // and 2.
  w.Unsigned(reorder).Unsigned(std::max({references, reorder, v[vui_word::kReorder + 1]}));
  w.Flag(true);  // rbsp_stop_one_bit
  ByteVector unit{0};
  AppendNalUnit(unit, w.Bytes());
  return unit;
}

ByteVector LanthRun::PictureParameterSet() const {
  BitWriter w;
  // Picture parameter set 0, referring to sequence parameter set 0. The entropy flag must agree
  // with the coder that CodeSlices picks from the same word.
  w.Bits(8, 0x68).Unsigned(0).Unsigned(0).Flag(S_().pictureControl[picture_control::kEntropy] != 0).Flag(false);
  // One slice group, one active reference in each list, no weighted prediction, and an initial QP
  // of 26, which is why the slice headers write their QP less 26.
  w.Unsigned(0).Unsigned(0).Unsigned(0).Flag(false).Bits(2, 0).Signed(0).Signed(0).Signed(0);
  // The first flag promises in-loop filter fields in each slice header, and WriteSliceHeader ends
  // with them. The last flag is the stop bit.
  w.Flag(true).Flag(false).Flag(false).Flag(true);
  ByteVector unit{0};
  AppendNalUnit(unit, w.Bytes());
  return unit;
}

void WriteSeiPayload(BitWriter& sei, uint32_t type, const BitWriter& payload) {
  // Rounds up to whole bytes. The callers have already aligned the payload, so the last byte is
  // complete.
  const size_t bytes = (payload.Position() + 7) / 8;
  sei.Bits(8, type).Bits(8, static_cast<uint32_t>(bytes));
  for (size_t i = 0; i < bytes; ++i) sei.Bits(8, payload.Bytes()[i]);
}

// Puts up to two messages into one NAL unit: the buffering period where asked for, then the
// picture timing. The field widths come from the same VUI words that the parameter set announced.
ByteVector LanthRun::TimingMessages(bool bufferingPeriod, uint32_t order, uint32_t decodeIndex) const {
  const auto& v = S_().vui;
  const auto& b = S_().bufferingPeriod;
  // The lengths are used as bit counts below, so they are checked before anything is written. This
  // matters for a picture without parameter sets, where WriteHrd has not checked them.
  RequireHrdFields(v);
  BitWriter sei;
  sei.Bits(8, 0x06);
  if (bufferingPeriod) {
    BitWriter payload;
    payload.Unsigned(0);
    for (uint32_t n = 0; n <= v[vui_word::kCpbCount]; ++n) {
      // The initial delays start at word 3 and their offsets at word 35, one pair for each CPB.
      // With the largest count the last index is 35 + 31 = 66, the end of the array.
      payload.Bits(v[vui_word::kDelayLengths] + 1, b[3 + n]).Bits(v[vui_word::kDelayLengths] + 1, b[35 + n]);
    }
    // A payload that ends inside a byte is filled with a one and then zeros.
    if (payload.Position() % 8) payload.Flag(true);
    while (payload.Position() % 8) payload.Flag(false);
    WriteSeiPayload(sei, 0, payload);
  }
  BitWriter payload;
  // With B pictures every output waits one frame more, so that the delay below does not go
  // negative. Take frames of orders 0, 4 and 2 decoded in that sequence: the delays are 0 + 2 - 0
  // = 2, 4 + 2 - 2 = 4 and 2 + 2 - 4 = 0.
  const uint32_t reorder = S_().pictureControl[picture_control::kBPictures] != 0 ? 2 : 0;
  // A frame lasts two ticks, a field one; order counts go in twos from picture to picture.
  const uint32_t ticks = Interlaced() ? 1 : 2;
  // The removal delay in ticks from the start of the buffering period: the picture that starts it
  // has 0, and the third frame after it has 2 * 3 = 6.
  payload.Bits(v[vui_word::kDelayLengths + 1] + 1, ticks * S_().sinceBufferingPeriod);
  // The picture leaves the buffer at its place in output order: its order count, plus the frame held back.
  payload.Bits(v[vui_word::kDelayLengths + 2] + 1, order * ticks / 2 + reorder - ticks * decodeIndex);
  if (payload.Position() % 8) payload.Flag(true);
  while (payload.Position() % 8) payload.Flag(false);
  WriteSeiPayload(sei, 1, payload);
  sei.Bits(8, 0x80);
  ByteVector unit{0};
  AppendNalUnit(unit, sei.Bytes());
  return unit;
}

// Writes the NAL unit header byte and the slice header, and leaves the writer at the bit where the
// slice data begins. Each field here is present because of a choice made in the parameter sets, so
// a change there needs its match here.
void LanthRun::WriteSliceHeader(BitWriter& w, std::span<const uint32_t> p, Type type, uint32_t firstMb, int qp,
                                const std::array<Renaming, 2>& renamings) const {
  const bool reference = p[picture_word::kReference] != 0;
  const bool idr = type == Type::Idr;
  const uint32_t nalType = idr ? 5 : 1;
  // Gives 0x65 for an IDR picture that is a reference, 0x61 for another reference and 0x01 for a
  // picture that no other refers to.
  w.Bits(8, (reference ? 0x60 : 0) | nalType);
  const uint32_t sliceType = type == Type::B ? 1 : (type == Type::I || idr) ? 2 : 0;
  w.Unsigned(firstMb).Unsigned(sliceType).Unsigned(0);
  w.Bits(p[picture_word::kLog2FrameNum], p[picture_word::kFrameNum]);
  if (Interlaced())
    w.Flag(true).Flag(p[picture_word::kStructure] == kBottomField);  // field_pic_flag, bottom_field_flag
  if (idr) w.Unsigned(p[picture_word::kIdrPicId]);
  // Only the low bits are sent: an order of 300 with 8 bits goes out as 44.
  w.Bits(p[picture_word::kLog2Order], p[picture_word::kOrder] & ((1u << p[picture_word::kLog2Order]) - 1));
  if (sliceType == 1) w.Flag(true);  // direct_spatial_mv_pred_flag
  if (sliceType != 2) {
    // Overrides the number of active references with one for each list. So whichever reference a
    // picture uses has to stand first in its list.
    w.Flag(true).Unsigned(0);
    if (sliceType == 1) w.Unsigned(0);
    const auto rename = [&w](const Renaming& renaming) {
      w.Flag(renaming.present);
      // The 3 ends the list of modifications; one is enough to bring a reference to the front.
      if (renaming.present) w.Unsigned(renaming.idc).Unsigned(renaming.value).Unsigned(3);
    };
    // A layered session names each P picture's reference, which need not be the newest.
    if (S_().layered && sliceType == 0) {
      const uint32_t maxFrameNum = 1u << p[picture_word::kLog2FrameNum];
      // Counted modulo the range of frame_num: with 4 bits, picture 2 and reference 15 give (2 +
      // 16 - 15) % 16 = 3, sent as 2.
      const uint32_t distance =
          (p[picture_word::kFrameNum] + maxFrameNum - p[picture_word::kFirst + picture_word::kDescriptorFrameNum]) %
          maxFrameNum;
      Require(distance != 0, "a picture names itself as its reference");
      rename({.present = true, .idc = 0, .value = distance - 1});
    } else {
      rename(renamings[0]);
    }
    if (sliceType == 1) rename(renamings[1]);
  }
  // Marking fields are present only in reference pictures. An IDR picture has its own short form,
  // without operations.
  if (reference) {
    if (idr) {
      w.Flag(false).Flag(p[picture_word::kLongTerm] != 0);
    } else {
      const bool adaptive = p[picture_word::kMarkings] != 0;
      w.Flag(adaptive);
      // Up to four operations of three words, ended early by a zero. MarkReferences goes through
      // the same words in the same way, so the session's view stays that of the decoder.
      for (uint32_t k = 0; adaptive && k < 4 && p[picture_word::kMarkings + 3 * k] != 0; ++k) {
        const uint32_t operation = p[picture_word::kMarkings + 3 * k];
        Require(operation == 1 || operation == 4 || operation == 6, "a marking operation of no known kind");
        w.Unsigned(operation);
        // Operation 1 takes its operand from the second word of the three, operations 4 and 6 from
        // the third.
        if (operation == 1) w.Unsigned(p[picture_word::kMarkings + 3 * k + 1]);
        if (operation == 6) w.Unsigned(p[picture_word::kMarkings + 3 * k + 2]);
        if (operation == 4) w.Unsigned(p[picture_word::kMarkings + 3 * k + 2]);
      }
      if (adaptive) w.Unsigned(0);
    }
  }
  if (S_().pictureControl[picture_control::kEntropy] != 0 && sliceType != 2) w.Unsigned(0);
  w.Signed(qp - 26);
  w.Unsigned(0).Signed(0).Signed(0);  // the in-loop filter on, without offsets
}

// Codes one picture from its record: it checks the record against the session, pads the input,
// resolves the references, picks a QP, writes headers and slices, copies them to the ring and
// brings the session up to date. The session's counters and references change only towards the
// end, because the headers and reference names describe the state before this picture.
void LanthRun::Encode(const Task& task, std::array<uint32_t, 40>& entry) {
  const std::span<const uint32_t> p = task.picture;
  LanthEngine::Session& s = S();
  Require(s.configured, "a picture comes before the session's rate control");
  Require(task.reference != 0 && task.ring.size != 0, "a picture comes without its buffers");
  const auto& r = s.record;
  const uint32_t width = r[session_word::kWidth];
  const uint32_t height = r[session_word::kHeight];
  const uint32_t widthMbs = (width + 15) / 16;
  const uint32_t heightMbs = PictureMbRows();
  const uint32_t pitch = r[session_word::kLumaPitch];
  const uint32_t chromaPitch = r[session_word::kChromaPitch];
  // A field session codes each field as a picture of its own, and keeps each field's reconstruction apart.
  const bool fields = Interlaced();
  Require(r[session_word::kInterlaced] <= 1, "the session record's field flag is of no known kind");
  // Word kStructure must be 1 or 2 in a field session and 0 otherwise. It is used further on as
  // the parity of a held field and as the coder's structure.
  Require(fields ? p[picture_word::kStructure] == kTopField || p[picture_word::kStructure] == kBottomField
                 : p[picture_word::kStructure] == 0,
          "a picture's structure is not one that its session codes");
  Require(!fields || height % 2 == 0, "a field session's frames have an odd number of rows");
  const uint32_t inputHeight = fields ? height / 2 : height;
  Require(p[picture_word::kType] <= 4, "the picture record's type is of no known kind");
  const Type type = static_cast<Type>(p[picture_word::kType]);
  // Also for a picture sent without parameter sets before it, as a replayed capture may be.
  RequireCounterLengths(p);

  // The input, its edges repeated out to whole macroblocks.
  const InputPlanes in = task.convertedInput.empty() ? InputPlanes{.luma = AddressAt(p, picture_word::kLuma),
                                                                   .chroma = AddressAt(p, picture_word::kChroma),
                                                                   .lumaPitch = p[picture_word::kLumaPitch],
                                                                   .chromaPitch = p[picture_word::kChromaPitch]}
                                                     : ConvertedInput(task.convertedInput, p[picture_word::kStructure]);
  Require(in.lumaPitch >= width && in.chromaPitch >= width, "the input's pitch is below its width");
  // The last row counts with its width only, so a surface that ends right behind the last visible
  // sample is accepted. For 1920 x 1080 at a pitch of 2048 that is 2048 * 1079 + 1920 bytes.
  const auto luma =
      m_submission.Access(in.luma, uint64_t{in.lumaPitch} * (inputHeight - 1) + width, "the input's luma");
  const auto chroma = m_submission.Access(in.chroma, uint64_t{in.chromaPitch} * ((inputHeight + 1) / 2 - 1) + width,
                                          "the input's chroma");
  Require(!luma.empty() && !chroma.empty(), "");
  const std::vector<uint8_t> source =
      PadToMacroblocks(reinterpret_cast<const uint8_t*>(luma.data()), in.lumaPitch,
                       reinterpret_cast<const uint8_t*>(chroma.data()), in.chromaPitch, width, inputHeight);
  const uint32_t codedWidth = widthMbs * 16;
  const uint32_t codedHeight = heightMbs * 16;
  // Ties the two ways of rounding together. A field of 540 rows is padded to 544, and
  // PictureMbRows gives 34 macroblock rows, which is 544 too.
  Require(source.size() == uint64_t{codedWidth} * codedHeight * 3 / 2, "the input is not of the picture's size");
  const uint8_t* chromaOut = source.data() + uint64_t{codedWidth} * codedHeight;

  const auto buffer = m_submission.AccessToEnd(task.reference, "the reference buffer");
  Require(!buffer.empty(), "");
  auto* base = reinterpret_cast<uint8_t*>(buffer.data());
  // Finds a picture of the reference buffer by its descriptor. The sums are made in 64 bits, and
  // the whole coded height must fit, not just the visible rows, as the coder works on whole
  // macroblocks.
  const auto planesAt = [&](uint32_t word) {
    const uint64_t lumaOffset = p[word + picture_word::kLumaOffset];
    const uint64_t chromaOffset = p[word + picture_word::kChromaOffset];
    Require(lumaOffset + uint64_t{pitch} * codedHeight <= buffer.size() &&
                chromaOffset + uint64_t{chromaPitch} * codedHeight / 2 <= buffer.size(),
            "a picture of the reference buffer runs past its end");
    return h264::Planes{base + lumaOffset, pitch, base + chromaOffset, chromaPitch};
  };
  const h264::Planes reconstruction = planesAt(picture_word::kReconstruction);
  const auto referenceAt = [&](uint32_t word) {
    const h264::Planes planes = planesAt(word);
    return h264::ConstPlanes{planes.pLuma, planes.lumaPitch, planes.pChroma, planes.chromaPitch};
  };
  std::optional<h264::ConstPlanes> reference;
  std::optional<h264::ConstPlanes> reference1;
  if (type == Type::P || type == Type::NonReferenceP || type == Type::B) {
    // Exactly one reference for each list, to match the single active reference that the slice
    // header announces.
    Require(p[picture_word::kList0] != 0 && p[picture_word::kList0Count] == 1, "a P or B picture names no reference");
    reference = referenceAt(picture_word::kFirst);
  }
  if (type == Type::B) {
    Require(p[picture_word::kList1] != 0 && p[picture_word::kList1Count] == 1,
            "a B picture names no reference in its second list");
    // Compared by place in the buffer, which is what identifies a picture here.
    Require(p[picture_word::kFirst + picture_word::kLumaOffset] != p[picture_word::kSecond + picture_word::kLumaOffset],
            "a B picture names one picture in both lists");
    reference1 = referenceAt(picture_word::kSecond);
  }
  if (fields) {
    const auto parityAt = [&](uint32_t word) { return p[word + picture_word::kDescriptorStructure]; };
    Require(!reference || parityAt(picture_word::kFirst) == kTopField || parityAt(picture_word::kFirst) == kBottomField,
            "a field names a reference that is no field");
    Require(
        !reference1 || parityAt(picture_word::kSecond) == kTopField || parityAt(picture_word::kSecond) == kBottomField,
        "a field names a reference that is no field");
  }
  // Has to come before the marking further down: the names are relative to the references that a
  // decoder holds when this picture arrives.
  const std::array<Renaming, 2> renamings = fields ? NameFieldReferences(p, type) : NameReferences(p, type);

  const uint64_t pixels = uint64_t{codedWidth} * codedHeight;
  // May be above 51 when the rate control asks for still fewer bits; CodeSlices then splits the
  // value.
  const int qp = ChooseQp(type, pixels);
  ByteVector bytes;
  const bool headers = p[picture_word::kFlags] & kSequenceHeaders;
  if (headers) {
    Append(bytes, SequenceParameterSet(p));
    Append(bytes, PictureParameterSet());
  }
  // Reset before the timing messages are written, because they place the picture's output relative
  // to the last IDR picture.
  if (type == Type::Idr) s.decoded = 0;
  if (Hrd()) {
    // A picture that asks for the timing messages starts a buffering period, as an IDR picture does.
    const bool period = (p[picture_word::kFlags] & kTimingHeaders) || type == Type::Idr;
    if (period) s.sinceBufferingPeriod = 0;
    Append(bytes, TimingMessages(period, p[picture_word::kOrder], s.decoded));
  }
  const std::vector<int8_t> qpOffsets =
      task.macroblockMap.empty() ? std::vector<int8_t>{} : ReadMacroblockMap(task.macroblockMap, widthMbs * heightMbs);
  CodeSlices(bytes, p, type, {source.data(), codedWidth, chromaOut, codedWidth}, reconstruction, reference, reference1,
             qp, renamings, qpOffsets);
  // The limit is for the coded bytes. Stuffing is not counted here but goes into the total that
  // must fit the ring.
  Require(bytes.size() <= p[picture_word::kReserved], "the picture does not fit the bytes its task reserved");
  if (!task.outputPicture.empty()) WriteOutputPicture(task.outputPicture, reconstruction, inputHeight, fields);

  const uint32_t stuffing = m_controls.stuffing;
  const uint32_t total = static_cast<uint32_t>(bytes.size()) + stuffing;
  Require(total <= task.ring.size, "the picture does not fit the bitstream ring");
  const auto ring = m_submission.AccessToEnd(task.ring.address, "the bitstream ring");
  // Each instance owns a part of the given size, so instance 1 needs the buffer to hold two of
  // them and writes from the second.
  Require(ring.size() >= uint64_t{task.ring.size} * (task.instance + 1), "the bitstream ring is smaller than it says");
  uint32_t& offset = s.offsets[task.instance];
  std::byte* pRing = ring.data() + uint64_t{task.instance} * task.ring.size;
  // Wraps at the end of the instance's part. With a part of 1000 bytes, an offset of 900 and 300
  // bytes to write, the first 100 go to 900 and the rest to 0, and the next picture starts at 200.
  // The stuffing is written as zeros.
  for (uint32_t i = 0; i < total; ++i)
    pRing[(offset + i) % task.ring.size] = static_cast<std::byte>(i < bytes.size() ? bytes[i] : 0);
  // Word 3 is where the picture starts in its part of the ring and word 4 its length with the
  // stuffing, which word 5 names separately so that it can be taken off.
  entry[1] = 1;
  entry[3] = offset;
  entry[4] = total;
  entry[5] = stuffing;
  entry[6] = task.instance;
  entry[15] = type == Type::NonReferenceP ? 0 : static_cast<uint32_t>(type);
  offset = (offset + total) % task.ring.size;

  s.sinceBufferingPeriod += 1;
  s.decoded += 1;
  if (fields) {
    MarkFieldReferences(p, type);
  } else {
    MarkReferences(p, type);
  }
  // The rate control is told the coded bytes without the stuffing.
  FollowRate(type, pixels, bytes.size(), qp);

  Report(task.index, {codedWidth, codedHeight}, reconstruction, qp, bytes.size(), p[picture_word::kOrder], fields);
}

// Rebuilds the lists that a decoder would form by default and compares their heads with the
// references in the picture record. Where the wanted picture is already first nothing is sent;
// otherwise one modification moves it there.
std::array<Renaming, 2> LanthRun::NameReferences(std::span<const uint32_t> p, Type type) const {
  std::array<Renaming, 2> renamings{};
  // In a layered session WriteSliceHeader works out the name itself from the frame numbers, and
  // nothing is kept in held.
  if (S_().layered || type == Type::I || type == Type::Idr) return renamings;
  const uint32_t maxFrameNum = 1u << p[picture_word::kLog2FrameNum];
  const uint32_t current = p[picture_word::kFrameNum];
  const uint32_t order = p[picture_word::kOrder];
  // FrameNumWrap of 8.2.4.1: frame numbers above the current one are from before it wrapped.
  const auto wrap = [&](const HeldPicture& h) {
    // With 4 bits of frame number and a current number of 1, a held picture with number 15 counts
    // as 15 - 16 = -1, and so as older than number 0.
    return h.frameNum > current ? int64_t{h.frameNum} - maxFrameNum : int64_t{h.frameNum};
  };
  std::vector<const HeldPicture*> shortTerm, longTerm, before, after;
  for (const HeldPicture& h : S_().held) (h.longTermIndex == kShortTerm ? shortTerm : longTerm).push_back(&h);
  std::ranges::sort(longTerm, {}, &HeldPicture::longTermIndex);
  // The initial lists of 8.2.4.2: of a P picture the newest short-term picture first; of a B picture those nearest
  // in output order, list 0 from before it, list 1 from after it; long-term ones last.
  std::array<std::vector<const HeldPicture*>, 2> lists;
  if (type == Type::B) {
    for (const HeldPicture* h : shortTerm) (h->order < order ? before : after).push_back(h);
    std::ranges::sort(before, std::greater{}, &HeldPicture::order);
    std::ranges::sort(after, {}, &HeldPicture::order);
    lists[0] = before, lists[0].insert(lists[0].end(), after.begin(), after.end());
    lists[1] = after, lists[1].insert(lists[1].end(), before.begin(), before.end());
    for (auto& list : lists) list.insert(list.end(), longTerm.begin(), longTerm.end());
    // H.264 swaps the first two entries when both lists come out equal, as happens when all
    // references lie on one side of the picture. References A and B, both shown before it, give A,
    // B in list 0 and B, A in list 1.
    if (lists[1].size() > 1 && lists[1] == lists[0]) std::swap(lists[1][0], lists[1][1]);
  } else {
    lists[0] = shortTerm;
    std::ranges::sort(lists[0], [&](const HeldPicture* a, const HeldPicture* b) { return wrap(*a) > wrap(*b); });
    lists[0].insert(lists[0].end(), longTerm.begin(), longTerm.end());
  }
  for (uint32_t list = 0; list < (type == Type::B ? 2u : 1u); ++list) {
    const uint32_t offset = p[(list == 0 ? picture_word::kFirst : picture_word::kSecond) + picture_word::kLumaOffset];
    // The record names its reference by place in the buffer. If that place is not among the held
    // pictures, a decoder could not find it either, and the picture is refused.
    const auto named = std::ranges::find(lists[list], offset, &HeldPicture::lumaOffset);
    Require(named != lists[list].end(), "a picture names a reference that its stream no longer holds");
    if (named == lists[list].begin()) continue;
    const HeldPicture& h = **named;
    if (h.longTermIndex != kShortTerm) {
      renamings[list] = {.present = true, .idc = 2, .value = h.longTermIndex};
    } else {
      // The distance in picture numbers less one, counted from the current picture: current 5 and
      // reference 3 give 1. After a wrap, current 1 and reference -1 give 1 as well.
      renamings[list] = {.present = true, .idc = 0, .value = static_cast<uint32_t>(current - wrap(h) - 1)};
    }
  }
  return renamings;
}

// Applies to the held references what the slice header just told the decoder. NameReferences
// relies on the result for the next picture, so both must follow the same reading of the record.
void LanthRun::MarkReferences(std::span<const uint32_t> p, Type type) {
  LanthEngine::Session& s = S();
  if (s.layered) return;
  std::vector<HeldPicture>& held = s.held;
  const HeldPicture current = HeldOf(p);
  // Searches anew at each call, because the marking removes pictures in between and would leave an
  // earlier result stale.
  const auto overwritten = [&] { return std::ranges::find(held, current.lumaOffset, &HeldPicture::lumaOffset); };
  if (!BecomesReference(p, held)) return;
  if (type == Type::Idr) {
    const bool longTerm = p[picture_word::kLongTerm] != 0;
    // An IDR picture drops every reference before it, so there is no overlap to test. It may
    // itself become long-term, and then takes index 0.
    held = {current};
    held[0].longTermIndex = longTerm ? 0 : kShortTerm;
    s.maxLongTermIndex = longTerm ? 0 : -1;
    return;
  }
  const uint32_t maxFrameNum = 1u << p[picture_word::kLog2FrameNum];
  const auto picNum = [&](const HeldPicture& h) {
    return h.frameNum > current.frameNum ? int64_t{h.frameNum} - maxFrameNum : int64_t{h.frameNum};
  };
  const uint32_t references = std::max(1u, s.pictureControl[picture_control::kReferenceFrames]);
  uint32_t longTermIndex = kShortTerm;
  if (p[picture_word::kMarkings] != 0) {
    // The adaptive marking of 8.2.5.4, in the order of the operations.
    for (uint32_t k = 0; k < 4 && p[picture_word::kMarkings + 3 * k] != 0; ++k) {
      const uint32_t operation = p[picture_word::kMarkings + 3 * k];
      const uint32_t first = p[picture_word::kMarkings + 3 * k + 1];
      const uint32_t second = p[picture_word::kMarkings + 3 * k + 2];
      if (operation == 1) {
        // The operand is the distance less one: with current number 5 an operand of 1 forgets
        // picture 3. Long-term pictures are not matched.
        const int64_t forgotten = int64_t{current.frameNum} - (int64_t{first} + 1);
        const auto found = std::ranges::find_if(
            held, [&](const HeldPicture& h) { return h.longTermIndex == kShortTerm && picNum(h) == forgotten; });
        Require(found != held.end(), "a marking operation forgets a picture that is no short-term reference");
        held.erase(found);
      } else if (operation == 4) {
        // The operand is the largest index plus one, so 0 gives -1 and drops every long-term
        // reference.
        s.maxLongTermIndex = static_cast<int32_t>(second) - 1;
        std::erase_if(held, [&](const HeldPicture& h) {
          return h.longTermIndex != kShortTerm && static_cast<int64_t>(h.longTermIndex) > s.maxLongTermIndex;
        });
      } else {
        // Marks the current picture itself, not an older one. Whoever held the index gives it up,
        // and the picture gets it only when it is added at the end.
        Require(static_cast<int64_t>(second) <= s.maxLongTermIndex,
                "a picture is marked long-term beyond the stream's largest long-term index");
        std::erase_if(held, [&](const HeldPicture& h) { return h.longTermIndex == second; });
        longTermIndex = second;
      }
    }
  } else if (held.size() >= references) {
    // The sliding window: the short-term picture decoded longest ago goes.
    const auto oldest = std::ranges::min_element(held, [&](const HeldPicture& a, const HeldPicture& b) {
      // Orders short-term pictures ahead of long-term ones, then by age. The smallest is therefore
      // long-term only if no short-term picture is left, which the check below refuses.
      const bool aShort = a.longTermIndex == kShortTerm, bShort = b.longTermIndex == kShortTerm;
      return aShort != bShort ? aShort : picNum(a) < picNum(b);
    });
    Require(oldest->longTermIndex == kShortTerm, "the references are all long-term and fill the stream's count");
    held.erase(oldest);
  }
  // Adaptive marking does not also run the sliding window, so its operations have to make room for
  // this picture themselves.
  Require(held.size() < references, "the marking keeps more references than the stream's count");
  // Checked after the marking, since a picture may be written over one that its own marking has
  // just dropped.
  Require(overwritten() == held.end(), "a picture's reconstruction overwrites a reference that its stream holds");
  held.push_back(current);
  held.back().longTermIndex = longTermIndex;
}

// The lists of a field (8.2.4.2.2, 8.2.4.2.4 and 8.2.4.2.5): the frames that hold reference fields, by frame number
// for a P field and by order count for a B field, then their fields taken in turns of parity, the current field's
// first. A field session has no long-term references.
std::array<Renaming, 2> LanthRun::NameFieldReferences(std::span<const uint32_t> p, Type type) const {
  std::array<Renaming, 2> renamings{};
  if (type == Type::I || type == Type::Idr) return renamings;
  const uint32_t maxFrameNum = 1u << p[picture_word::kLog2FrameNum];
  const uint32_t current = p[picture_word::kFrameNum];
  const uint32_t order = p[picture_word::kOrder];
  const uint32_t parity = p[picture_word::kStructure];
  const auto wrap = [&](const HeldPicture& h) {
    return h.frameNum > current ? int64_t{h.frameNum} - maxFrameNum : int64_t{h.frameNum};
  };
  // The frames, each with its reference fields; a frame's order count is its lowest field's.
  struct Frame {
    std::vector<const HeldPicture*> fields;
    int64_t wrap = 0;
    uint32_t order = 0;
  };
  std::vector<Frame> frames;
  // Gathers the fields by frame number into frames. The wrapped number is the same for both
  // fields, and the lower of their order counts becomes the frame's.
  for (const HeldPicture& h : S_().held) {
    Require(h.longTermIndex == kShortTerm, "a field session holds a long-term reference");
    auto found = std::ranges::find_if(frames, [&](const Frame& f) { return f.fields[0]->frameNum == h.frameNum; });
    if (found == frames.end()) {
      frames.push_back({{&h}, wrap(h), h.order});
    } else {
      found->fields.push_back(&h);
      found->order = std::min(found->order, h.order);
    }
  }
  const auto fieldsOf = [parity](const std::vector<const Frame*>& ordered) {
    std::array<std::vector<const HeldPicture*>, 2> byParity;  // the current field's parity first
    for (const Frame* pFrame : ordered)
      for (const HeldPicture* h : pFrame->fields) byParity[h->parity == parity ? 0 : 1].push_back(h);
    std::vector<const HeldPicture*> list;
    // Takes one field from each side in turn. For a current bottom field in frame 5 with top 5,
    // top 4 and bottom 4 held, the own side is bottom 4 and the other top 5, top 4, so the list is
    // bottom 4, top 5, top 4.
    for (size_t k = 0; k < byParity[0].size() || k < byParity[1].size(); ++k)
      for (const auto& side : byParity)
        if (k < side.size()) list.push_back(side[k]);
    // Once one parity runs out, the other's follow in their order: the turns above already do that.
    return list;
  };
  std::array<std::vector<const HeldPicture*>, 2> lists;
  if (type == Type::B) {
    std::vector<const Frame*> before, after;
    // Equal counts go to the earlier side here, where NameReferences puts only smaller ones, since
    // the frame may be the one that the current field belongs to.
    for (const Frame& f : frames) (f.order <= order ? before : after).push_back(&f);
    std::ranges::sort(before, std::greater{}, &Frame::order);
    std::ranges::sort(after, {}, &Frame::order);
    std::vector<const Frame*> first = before, second = after;
    first.insert(first.end(), after.begin(), after.end());
    second.insert(second.end(), before.begin(), before.end());
    lists = {fieldsOf(first), fieldsOf(second)};
    if (lists[1].size() > 1 && lists[1] == lists[0]) std::swap(lists[1][0], lists[1][1]);
  } else {
    std::vector<const Frame*> ordered;
    ordered.reserve(frames.size());
    for (const Frame& f : frames) ordered.push_back(&f);
    // Newest frame first. When the second field of a frame is coded, the frame of its own first
    // field leads.
    std::ranges::sort(ordered, std::greater{}, &Frame::wrap);
    lists[0] = fieldsOf(ordered);
  }
  // PicNum of a field: 2 FrameNumWrap + 1 for the current parity, 2 FrameNumWrap for the other; CurrPicNum is
  // 2 frame_num + 1.
  const int64_t currentPicNum = 2 * int64_t{current} + 1;
  for (uint32_t list = 0; list < (type == Type::B ? 2u : 1u); ++list) {
    const uint32_t offset = p[(list == 0 ? picture_word::kFirst : picture_word::kSecond) + picture_word::kLumaOffset];
    const auto named = std::ranges::find(lists[list], offset, &HeldPicture::lumaOffset);
    Require(named != lists[list].end(), "a field names a reference that its stream no longer holds");
    const HeldPicture& h = **named;
    const uint32_t namedParity = p[(list == 0 ? picture_word::kFirst : picture_word::kSecond)];
    // The offset finds the field and the descriptor states its parity. Both have to agree, because
    // the parity decides the picture number and how the coder predicts from it.
    Require(h.parity == namedParity, "a field names its reference with the other parity");
    if (named == lists[list].begin()) continue;
    // Continuing with bottom 5 predicted from top 5: the current number is 11 and the other
    // parity's is 2 * 5 + 0 = 10, so the value sent is 0.
    const int64_t picNum = 2 * wrap(h) + (h.parity == parity ? 1 : 0);
    renamings[list] = {.present = true, .idc = 0, .value = static_cast<uint32_t>(currentPicNum - picNum - 1)};
  }
  return renamings;
}

// 8.2.5.3 and 8.2.5.4 for fields: the sliding window counts frames and runs at the first field of a frame only; a
// forgetting operation names one field.
void LanthRun::MarkFieldReferences(std::span<const uint32_t> p, Type type) {
  // Fields enter held one at a time, but the stream's count of references is in frames, so the two
  // fields of a frame take one place together.
  LanthEngine::Session& s = S();
  std::vector<HeldPicture>& held = s.held;
  const HeldPicture current = HeldOf(p);
  const auto overwritten = [&] { return std::ranges::find(held, current.lumaOffset, &HeldPicture::lumaOffset); };
  if (!BecomesReference(p, held)) return;
  Require(p[picture_word::kLongTerm] == 0, "a field is marked long-term");
  if (type == Type::Idr) {
    held = {current};
    return;
  }
  const uint32_t maxFrameNum = 1u << p[picture_word::kLog2FrameNum];
  const auto wrap = [&](const HeldPicture& h) {
    return h.frameNum > current.frameNum ? int64_t{h.frameNum} - maxFrameNum : int64_t{h.frameNum};
  };
  const auto frameCount = [&] {
    std::set<uint32_t> frameNums;
    for (const HeldPicture& h : held) frameNums.insert(h.frameNum);
    return frameNums.size();
  };
  // The other parity with the same frame number is already held, so this field completes that
  // frame and needs no new place.
  const bool secondField = std::ranges::any_of(
      held, [&](const HeldPicture& h) { return h.frameNum == current.frameNum && h.parity != current.parity; });
  const uint32_t references = std::max(1u, s.pictureControl[picture_control::kReferenceFrames]);
  if (p[picture_word::kMarkings] != 0) {
    const int64_t currentPicNum = 2 * int64_t{current.frameNum} + 1;
    for (uint32_t k = 0; k < 4 && p[picture_word::kMarkings + 3 * k] != 0; ++k) {
      Require(p[picture_word::kMarkings + 3 * k] == 1, "a field carries a marking operation other than forgetting");
      // With frame number 5 the current picture number is 11. Operand 0 forgets number 10, the
      // other field of frame 5, and operand 1 forgets number 9, the field of equal parity in frame
      // 4.
      const int64_t forgotten = currentPicNum - (int64_t{p[picture_word::kMarkings + 3 * k + 1]} + 1);
      const auto found = std::ranges::find_if(
          held, [&](const HeldPicture& h) { return 2 * wrap(h) + (h.parity == current.parity ? 1 : 0) == forgotten; });
      Require(found != held.end(), "a marking operation forgets a field that is no reference");
      held.erase(found);
    }
  } else if (!secondField && frameCount() >= references) {
    // Ages are compared by wrapped number, but the erasure uses the plain frame number, which both
    // fields of the oldest frame share.
    const auto oldest = std::ranges::min_element(held, {}, wrap);
    const uint32_t frameNum = oldest->frameNum;
    std::erase_if(held, [&](const HeldPicture& h) { return h.frameNum == frameNum; });
  }
  Require(overwritten() == held.end(), "a field's reconstruction overwrites a reference that its stream holds");
  held.push_back(current);
  // Counted after the field has been added, because a second field raises the number of fields and
  // not of frames.
  Require(frameCount() <= references, "the marking keeps more reference frames than the stream's count");
}

// Gives a packed NV12 picture whose pitch is the coded width. Rows and columns past the edge
// repeat the last real ones, which adds no artificial edge for the coder to spend bits on. Width
// and height must not be zero, as the last row and column are taken by subtracting one.
std::vector<uint8_t> PadToMacroblocks(const uint8_t* pLuma, uint32_t lumaPitch, const uint8_t* pChroma,
                                      uint32_t chromaPitch, uint32_t width, uint32_t height) {
  const uint32_t codedWidth = (width + 15) / 16 * 16;
  const uint32_t codedHeight = (height + 15) / 16 * 16;
  std::vector<uint8_t> source(uint64_t{codedWidth} * codedHeight * 3 / 2);
  for (uint32_t y = 0; y < codedHeight; ++y) {
    const uint8_t* row = pLuma + uint64_t{std::min(y, height - 1)} * lumaPitch;
    uint8_t* out = source.data() + uint64_t{y} * codedWidth;
    std::memcpy(out, row, width);
    std::fill(out + width, out + codedWidth, row[width - 1]);
  }
  uint8_t* chromaOut = source.data() + uint64_t{codedWidth} * codedHeight;
  for (uint32_t y = 0; y < codedHeight / 2; ++y) {
    const uint8_t* row = pChroma + uint64_t{std::min(y, (height + 1) / 2 - 1)} * chromaPitch;
    uint8_t* out = chromaOut + uint64_t{y} * codedWidth;
    // An odd width still has a whole Cb and Cr pair for its last column: 5 luma samples go with 6
    // chroma bytes.
    const uint32_t bytes = (width + 1) / 2 * 2;
    std::memcpy(out, row, bytes);
    // Repeats the last pair, not the last byte, or Cb and Cr would be mixed up.
    for (uint32_t x = bytes; x < codedWidth; x += 2) std::memcpy(out + x, row + bytes - 2, 2);
  }
  return source;
}

// The numerator is also the divisor in TargetBits, so that function may only be called when this
// is true.
bool LanthRun::Rated() const {
  const auto& rates = S_().rates;
  return rates[rates_word::kMethod] != 0 && rates[rates_word::kNumerator] != 0;
}

// The base layer's bits per picture; a field takes half of a frame's.
uint64_t LanthRun::TargetBits() const {
  const auto& rates = S_().rates;
  // Multiplied in 64 bits before the division: a target of 6000000 with 60 over 1 gives 100000
  // bits for a frame, and 50000 for each of its fields.
  const uint64_t frame =
      uint64_t{rates[rates_word::kTarget]} * rates[rates_word::kDenominator] / rates[rates_word::kNumerator];
  return Interlaced() ? frame / 2 : frame;
}

int LanthRun::ChooseQp(Type type, uint64_t pixels) {
  const auto& rates = S_().rates;
  const uint32_t qpWord = type == Type::I || type == Type::Idr ? rates_word::kQpI
                          : type == Type::B                    ? rates_word::kQpB
                                                               : rates_word::kQpP;
  const int highest = static_cast<int>(std::min<uint32_t>(rates[rates_word::kMaxQp], kMaxQp));
  // Without a target the session's constant QP is used, held to the configured maximum and to 51.
  if (!Rated()) return std::min(static_cast<int>(std::min<uint32_t>(rates[qpWord], kMaxQp)), highest);
  // Where the maximum is H.264's coarsest, the coder takes the steps past it as coarser choices at QP 51.
  const int ceiling = highest == kMaxQp ? kMaxQp + h264::kMaxDecisionSteps : highest;
  // The result can lie above 51 only when the maximum is 51. A lower maximum is kept strictly.
  return S().rate.Choose(type == Type::I || type == Type::Idr, pixels, TargetBits(), 0, -1, 0, ceiling);
}

// Reports the size actually reached, in bits, against the same target that ChooseQp used. The QP
// is passed as chosen, including steps past 51, so the follower sees the setting that led to this
// size.
void LanthRun::FollowRate(Type type, uint64_t pixels, size_t bytes, int qp) {
  if (Rated())
    S().rate.Follow(type == Type::I || type == Type::Idr, qp, 8 * uint64_t{bytes}, pixels, TargetBits(),
                    S().rateBalance);
}

// A converted input: its luma at the (field) address with its pitch, its chroma behind it at the offset, or on a
// second surface when there is one. A field's rows are every second row of the frame's.
InputPlanes LanthRun::ConvertedInput(std::span<const uint32_t> w, uint32_t structure) const {
  const uint64_t luma = AddressAt(w, 0);
  const uint64_t second = AddressAt(w, 5);
  const uint32_t lumaPitch = w[2];
  const uint32_t chromaPitch = w[3];
  Require(luma != 0 && lumaPitch != 0 && chromaPitch != 0, "the converted input names no picture");
  // The bottom field's address lies a row into the frame, and so does its chroma on the second surface.
  const uint64_t chroma = second != 0 ? second + (structure == kBottomField ? chromaPitch : 0) : luma + w[4];
  // Doubling the pitch skips the other field's rows. A progressive picture has structure 0 and
  // keeps the pitch.
  const uint32_t step = structure != 0 ? 2 : 1;
  return {.luma = luma, .chroma = chroma, .lumaPitch = step * lumaPitch, .chromaPitch = step * chromaPitch};
}

// The map's block: its kind (1 or 2) and macroblock count, then from byte 64 one byte a macroblock, a signed offset
// from the picture's QP.
std::vector<int8_t> LanthRun::ReadMacroblockMap(std::span<const uint32_t> w, uint32_t macroblocks) const {
  constexpr uint32_t kMapHeaderBytes = 64;
  const uint32_t size = w[2];
  const auto map = m_submission.Access(AddressAt(w, 0), size, "the macroblock map");
  // The size is tested before the header is read, so the copy below stays inside the map.
  Require(!map.empty() && size >= kMapHeaderBytes, "the macroblock map has no header");
  uint32_t header[2] = {};
  std::memcpy(header, map.data(), sizeof(header));
  Require(header[0] == 1 || header[0] == 2, "the macroblock map is of no known kind");
  // A 1920 x 1088 picture has 120 * 68 = 8160 macroblocks, so its map must be 8224 bytes long.
  Require(header[1] == macroblocks && size == macroblocks + kMapHeaderBytes,
          "the macroblock map does not cover the picture's macroblocks");
  std::vector<int8_t> offsets(macroblocks);
  std::memcpy(offsets.data(), map.data() + kMapHeaderBytes, macroblocks);
  return offsets;
}

// The output picture holds the reconstruction as well: its luma at the (field) address, its chroma at the offset
// behind it. The package keeps no pitch, so the picture must have the reference buffer's.
void LanthRun::WriteOutputPicture(std::span<const uint32_t> w, const h264::Planes& reconstruction, uint32_t rows,
                                  bool fields) const {
  const uint64_t luma = AddressAt(w, 0);
  const uint32_t pitch = S_().record[session_word::kLumaPitch];
  const uint32_t width = S_().record[session_word::kWidth];
  const std::shared_ptr<const Allocation> pHeld = m_submission.Hold(luma, "the output picture");
  // The pitch is learned from the allocation behind the address and compared with the one that the
  // rows below are laid out by.
  Require(pHeld && pHeld->PitchAt(luma) == pitch, "the output picture's pitch is not the reference buffer's");
  // A field fills every second row of the frame; the rows between belong to the other field and
  // are left alone.
  const uint64_t step = fields ? 2 * uint64_t{pitch} : pitch;
  const auto lumaBytes = m_submission.Access(luma, step * (rows - 1) + width, "the output picture's luma");
  const auto chromaBytes =
      m_submission.Access(luma + w[2], step * ((rows + 1) / 2 - 1) + width, "the output picture's chroma");
  Require(!lumaBytes.empty() && !chromaBytes.empty(), "");
  // Copies the visible width only, without the padding of the coded picture.
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(lumaBytes.data() + y * step, reconstruction.pLuma + uint64_t{y} * reconstruction.lumaPitch, width);
  for (uint32_t y = 0; y < (rows + 1) / 2; ++y)
    std::memcpy(chromaBytes.data() + y * step, reconstruction.pChroma + uint64_t{y} * reconstruction.chromaPitch,
                width);
}

// Codes the picture as one or more slices, each in a NAL unit of its own, and appends them. Encode
// and CaptureOne both use it. The reconstruction is complete when it returns, and the callers read
// it only then.
void LanthRun::CodeSlices(ByteVector& bytes, std::span<const uint32_t> p, Type type, const h264::ConstPlanes& input,
                          const h264::Planes& reconstruction, std::optional<h264::ConstPlanes> reference,
                          std::optional<h264::ConstPlanes> reference1, int wantedQp,
                          const std::array<Renaming, 2>& renamings, std::span<const int8_t> qpOffsets) const {
  const auto& r = S_().record;
  // Past QP 51 the levels stay at 51 and the choices take the rest.
  const int qp = std::min(wantedQp, kMaxQp);
  const uint32_t widthMbs = (r[session_word::kWidth] + 15) / 16;
  const uint32_t heightMbs = PictureMbRows();
  const uint32_t mbs = widthMbs * heightMbs;
  const auto structureOf = [](uint32_t structure) {
    return structure == kTopField      ? h264::Structure::TopField
           : structure == kBottomField ? h264::Structure::BottomField
                                       : h264::Structure::Frame;
  };
  const uint32_t sliceSize = S_().pictureControl[picture_control::kSliceSize];
  // A slice size of 0 means one slice for the picture. With 8160 macroblocks and a size of 2000
  // there are four full slices and one of 160.
  const uint32_t perSlice = sliceSize != 0 ? std::min(sliceSize, mbs) : mbs;
  h264::PictureCoder coder;
  // The structures of the references come from the first word of their descriptors. The fields are
  // stored apart, so each plane pointer leads to one field with consecutive rows.
  Require(coder.BeginPicture({.widthInMbs = widthMbs,
                              .heightInMbs = heightMbs,
                              .structure = structureOf(p[picture_word::kStructure]),
                              .source = input,
                              .sourceFieldOnly = true,
                              .reconstruction = reconstruction,
                              .reference = reference,
                              .referenceField = structureOf(p[picture_word::kFirst]),
                              .reference1 = reference1,
                              .referenceField1 = structureOf(p[picture_word::kSecond]),
                              .fieldsStoredApart = true,
                              .qpOffsets = qpOffsets}),
          "the picture is of a size this engine cannot code");
  for (uint32_t first = 0; first < mbs; first += perSlice) {
    BitWriter writer;
    // The header and the slice data share one writer, because the data goes on at whatever bit the
    // header ends.
    WriteSliceHeader(writer, p, type, first, qp, renamings);
    // The slice type follows from which references were given. A wanted QP of 54 arrives here as
    // QP 51 with 3 decision steps; the header carries only the 51.
    const h264::SliceSettings settings{
        .entropy = S_().pictureControl[picture_control::kEntropy] ? h264::Entropy::Cabac : h264::Entropy::Cavlc,
        .type = reference1  ? h264::SliceType::B
                : reference ? h264::SliceType::P
                            : h264::SliceType::I,
        .qp = qp,
        .decisionSteps = wantedQp - qp,
        .firstMb = first,
        .mbCount = std::min(perSlice, mbs - first)};
    Require(coder.CodeSlice(settings, writer), "the coder refused a slice");
    ByteVector unit{0};
    AppendNalUnit(unit, writer.Bytes());
    Append(bytes, unit);
  }
  coder.EndPicture();
}

void LanthRun::Report(uint32_t taskId, CodedSize coded, const h264::Planes& reconstruction, int qp, size_t bytes,
                      uint32_t order, bool field) const {
  // Without a listener the copies of the planes are not made.
  if (!m_listener) return;
  EncodedPicture picture{.taskId = taskId,
                         .width = coded.width,
                         .height = coded.height,
                         .field = field,
                         .qp = static_cast<uint32_t>(std::min(qp, kMaxQp)),  // as coded
                         .bytes = static_cast<uint32_t>(bytes),
                         .pictureOrder = order};
  // The listener gets packed planes of the coded size, so the reference buffer's pitch does not
  // show.
  picture.luma.resize(uint64_t{coded.width} * coded.height);
  picture.chroma.resize(uint64_t{coded.width} * coded.height / 2);
  for (uint32_t y = 0; y < coded.height; ++y)
    std::memcpy(picture.luma.data() + uint64_t{y} * coded.width,
                reconstruction.pLuma + uint64_t{y} * reconstruction.lumaPitch, coded.width);
  for (uint32_t y = 0; y < coded.height / 2; ++y)
    std::memcpy(picture.chroma.data() + uint64_t{y} * coded.width,
                reconstruction.pChroma + uint64_t{y} * reconstruction.chromaPitch, coded.width);
  m_listener(picture);
}

void LanthRun::StartDisplay(const Task& task) {
  LanthEngine::Session::Display& display = S().display;
  Require(task.feedback.count >= 2 && task.reference != 0, "the start names no feedback or reference buffer");
  // Built apart from the session and moved in only when all checks have passed, so a refused start
  // leaves the display as it was.
  LanthEngine::Session::Display::Run run{.origin = m_submission.Continue({}),
                                         .videoRing = task.ring.address,
                                         .videoSize = task.ring.size,
                                         .feedback = task.feedback.address,
                                         .entries = task.feedback.count,
                                         .reference = task.reference};
  const auto hold = [&](uint64_t address, const char* what) {
    const std::shared_ptr<const Allocation> pHeld = m_submission.Hold(address, what);
    Require(pHeld != nullptr, "");
    // Stored as weak references: the run does not keep the driver's buffers alive, and
    // AdvanceDisplay notices when one has been freed.
    run.held.push_back(pHeld);
  };
  hold(task.feedback.address, "the feedback buffer");
  hold(task.reference, "the reference buffer");
  // A start without a video ring is allowed and captures audio alone.
  if (task.ring.address != 0) hold(task.ring.address, "the video ring");
  Require(display.audioRing == 0 || !display.audioHold.expired(), "the audio ring is gone before the start");
  Require(display.mux[display_word::kSeparateAudio] == 0 || display.audioRing != 0,
          "the display sends audio apart but gave no audio ring");
  // The flag in the stream mode and the presence of a description must match in both directions.
  Require((display.streamMode[kDescribedBuffers] != 0) == display.description.has_value(),
          "the stream mode and the buffer description disagree");
  if (display.description) CheckWorkingBuffers(*display.description, task.reference);
  display.run = std::make_unique<LanthEngine::Session::Display::Run>(std::move(run));
}

// The display's working buffers lie in the reference buffer behind its two pictures, apart from each other; it has
// one instance, so the second instance's half of the description stays empty.
void LanthRun::CheckWorkingBuffers(const std::array<uint32_t, 16>& description, uint64_t reference) {
  const auto& r = S().record;
  const uint64_t codedHeight = (r[session_word::kHeight] + 15) / 16 * 16;
  const uint64_t pictureBytes =
      r[session_word::kLumaPitch] * codedHeight + r[session_word::kChromaPitch] * codedHeight / 2;
  const uint64_t bufferBytes = m_submission.AccessToEnd(reference, "the reference buffer").size();
  // Starts behind the two pictures and moves to the end of each buffer in turn. The buffers must
  // therefore come in ascending order, which makes comparing every pair unnecessary.
  uint64_t end = 2 * pictureBytes;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t offset = description[i];
    const uint32_t size = description[8 + i];
    Require(size != 0 && offset >= end && offset + uint64_t{size} <= bufferBytes,
            "a working buffer lies outside the reference buffer, over its pictures or over another");
    // Words 4 to 7 and 12 to 15 are the second instance's offsets and sizes.
    Require(description[4 + i] == 0 && description[12 + i] == 0, "the display describes a second instance");
    end = offset + uint64_t{size};
  }
}

// Stops at the first capture that finds no room, and returns how many were made. It sets the
// session itself, as no package has done so.
uint32_t LanthRun::CaptureDisplay(LanthEngine::Session& session, uint32_t frames) {
  m_pSession = &session;
  uint32_t captured = 0;
  while (captured < frames && CaptureOne()) ++captured;
  return captured;
}

// A moving pattern of ramps, for a display that shows nothing else.
void TestPattern(uint32_t n, uint32_t width, uint32_t height, std::vector<uint8_t>& nv12) {
  // Luma wraps at 256 and shifts by three for each picture. Cb stays within 128 to 159 and Cr
  // within 112 to 143.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) nv12[uint64_t{y} * width + x] = static_cast<uint8_t>(x + 2 * y + 3 * n);
  uint8_t* chroma = nv12.data() + uint64_t{width} * height;
  for (uint32_t y = 0; y < height / 2; ++y)
    for (uint32_t x = 0; x < width; x += 2) {
      chroma[uint64_t{y} * width + x] = static_cast<uint8_t>(128 + (x / 8 + n) % 32);
      chroma[uint64_t{y} * width + x + 1] = static_cast<uint8_t>(112 + (y / 8) % 32);
    }
}

// An audio frame's presentation time at 90 kHz, on the clock of the video's time stamps.
uint64_t AudioTicks(int64_t pts) {
  // Converts a position in samples to 90 kHz ticks: the frame that starts one second in, at sample
  // kSampleRate, gets 90000 + 90000 = 180000. The sum is made with signs, so a position slightly
  // before the start still works.
  return static_cast<uint64_t>(static_cast<int64_t>(kClockLead) + pts * 90'000 / DisplayAudio::kSampleRate);
}

// The display's sound up to sample `due`, in the format of the audio word: a new format takes over where the
// capture stands. What the old coder still holds is dropped, as its frames would follow the new tables.
void LanthRun::CodeAudio(uint64_t due) {
  auto& display = S().display;
  auto& run = *display.run;
  const uint32_t format =
      display.mux[display_word::kAudioCaptured] != 0 ? display.mux[display_word::kAudioWord] & kAudioFormatBits : 0;
  // The format is empty before the first capture, so the comparison also holds then and the coder
  // is made, even where the format is 0.
  if (run.audioFormat != format) {
    run.pAudio = MakeDisplayAudio(format, run.samples);
    run.audioFormat = format;
  }
  if (run.pAudio) std::ranges::move(run.pAudio->CodeUntil(due), std::back_inserter(run.pendingAudio));
  // Moves on without a coder too, so that audio switched on later starts at the time of the video.
  run.samples = due;
}

// Packs one capture into transport packets: the tables when due, then the clock reference, the
// picture and the audio frames. It advances the continuity counters that it was given; CaptureOne
// passes a copy and keeps it only if the capture counts.
ByteVector LanthRun::TransportStream(std::span<const uint8_t> unit, std::span<const CodedAudioFrame> audio,
                                     uint64_t pts, bool tables, std::map<uint32_t, uint8_t>& counters) {
  const auto& mux = S().display.mux;
  ByteVector out;
  TransportWriter writer(out);
  std::array<uint8_t, 4 * 32> pat{};
  std::array<uint8_t, 4 * 32> pmt{};
  // Both tables are cut out at fixed places of 32 words each, so any other layout in the
  // configuration is refused.
  Require(
      mux[display_word::kPatWords] == 32 && mux[display_word::kPmtOffset] == 32 && mux[display_word::kPmtWords] == 32,
      "the multiplexer's table areas are of no layout this engine knows");
  std::memcpy(pat.data(), mux.data() + display_word::kPat, pat.size());
  std::memcpy(pmt.data(), mux.data() + display_word::kPat + 32, pmt.size());
  Require(pat[0] == 0x47 && pmt[0] == 0x47, "the driver's program tables are no transport packets");
  // The PID of the clock reference stands 8 bytes into the program map section, which starts
  // behind 4 bytes of packet header and one pointer byte. Only 13 bits count: bytes 0xE1 and 0x00
  // give 0x100.
  const uint32_t pcrPid = (pmt[13] & 0x1F) << 8 | pmt[14];
  if (tables) {
    writer.Table(pat, counters);
    writer.Table(pmt, counters);
  }
  // The clock runs at 27 MHz, 300 times the rate of the time stamps. It starts at 0 with the first
  // capture, which is presented at 90000 ticks.
  writer.ClockReference(pcrPid, (pts - kClockLead) * 300, counters);
  writer.Packets(mux[display_word::kVideoPid], TransportWriter::Pes(mux[display_word::kVideoStreamId], pts, unit, true),
                 counters);
  // Each audio frame in a packet of its own, with its own time stamp.
  for (const CodedAudioFrame& frame : audio)
    writer.Packets(mux[display_word::kAudioPid],
                   TransportWriter::Pes(mux[display_word::kAudioStreamId], AudioTicks(frame.pts), frame.bytes, false),
                   counters);
  return out;
}

// Makes one capture, or returns false when the driver has left no room. The work is done on local
// values first and taken over only after the room in both rings is known, so a dropped capture can
// be made again with the same frame number.
bool LanthRun::CaptureOne() {
  LanthEngine::Session& s = S();
  auto& display = s.display;
  auto& run = *display.run;
  const auto& mux = display.mux;
  const auto feedback =
      m_submission.Access(run.feedback, 8 + uint64_t{run.entries} * kFeedbackEntryBytes, "the feedback buffer");
  Require(!feedback.empty(), "");
  // Copies the bytes rather than casting the pointer, so alignment does not matter.
  const auto word = [&](uint64_t at) {
    uint32_t value = 0;
    std::memcpy(&value, feedback.data() + at, 4);
    return value;
  };
  // The driver moves the release index and the engine the completion index. The entries between
  // them are waiting to be read.
  const uint32_t release = word(0);
  const uint32_t completion = word(4);
  Require(release < run.entries && completion < run.entries, "the display's feedback indices are outside its entries");
  // One entry stays empty so that a full ring differs from an empty one, where both indices are
  // equal. With four entries, completion 2 and release 3 means full, with three entries waiting.
  if ((completion + 1) % run.entries == release) return false;  // every entry waits for the driver
  uint64_t videoHeld = 0;
  uint64_t audioHeld = 0;
  // The bytes still in use are the sums over the waiting entries, so room comes back simply by the
  // driver moving its index.
  for (uint32_t t = release; t != completion; t = (t + 1) % run.entries) {
    const uint64_t entry = 8 + uint64_t{t} * kFeedbackEntryBytes;
    videoHeld += word(entry + 4 * display_entry::kVideoEnd);
    audioHeld += word(entry + 4 * display_entry::kAudioEnd);
  }

  const bool elementary = mux[display_word::kElementary] != 0;
  const bool separateAudio = mux[display_word::kSeparateAudio] != 0;
  // The duration is a whole number of ticks and a fraction in units of 2 to the power -32: 1501
  // with 0x80000000 is 1501.5.
  const double frameTicks = mux[display_word::kFrameTicks] + mux[display_word::kFrameTickFraction] / 4294967296.0;
  Require(frameTicks >= 1, "the multiplexer gives no frame duration");
  // Computed from the frame count, not added up, so that rounding does not build up: at 1501.5
  // ticks frame 3 gets 90000 + 4504.
  const uint64_t pts = kClockLead + static_cast<uint64_t>(run.frame * frameTicks);
  // Codes the sound up to the end of this picture. The frames stay in pendingAudio if the capture
  // is dropped, and go out with the next one that finds room.
  CodeAudio(static_cast<uint64_t>((run.frame + 1) * frameTicks * DisplayAudio::kSampleRate / 90000.0));

  // What this capture writes; nothing of it counts until the rings have room.
  std::array<uint32_t, 40> entry{};
  ByteVector video;
  // A copy, since the packets of a dropped capture must not leave a gap in the numbering.
  std::map<uint32_t, uint8_t> counters = run.counters;
  bool tables = false;
  CodedSize coded;
  h264::Planes reconstruction{};
  int qp = 0;
  size_t unitBytes = 0;
  if (run.videoRing != 0) {
    Require(s.configured, "the display starts before its rate control");
    const auto& r = s.record;
    const uint32_t width = r[session_word::kWidth];
    const uint32_t height = r[session_word::kHeight];
    coded = {(width + 15) / 16 * 16, (height + 15) / 16 * 16};
    std::vector<uint8_t> shown(uint64_t{width} * height * 3 / 2);
    if (m_controls.display)
      m_controls.display(run.frame, width, height, shown);
    else
      TestPattern(run.frame, width, height, shown);
    // The display callback gets the vector itself and could resize it, so the size is checked
    // before the planes are read.
    Require(shown.size() == uint64_t{width} * height * 3 / 2, "the display shows a picture of another size");
    const std::vector<uint8_t> source =
        PadToMacroblocks(shown.data(), width, shown.data() + uint64_t{width} * height, width, width, height);

    // Two pictures in the reference buffer: the one coded now, and the one before, its reference.
    const uint32_t pitch = r[session_word::kLumaPitch];
    const uint32_t chromaPitch = r[session_word::kChromaPitch];
    const uint64_t pictureBytes = uint64_t{pitch} * coded.height + uint64_t{chromaPitch} * coded.height / 2;
    const auto buffer = m_submission.AccessToEnd(run.reference, "the reference buffer");
    Require(buffer.size() >= 2 * pictureBytes, "the reference buffer holds no two pictures");
    auto* base = reinterpret_cast<uint8_t*>(buffer.data());
    const auto planes = [&](uint32_t k) {
      uint8_t* luma = base + k * pictureBytes;
      return h264::Planes{luma, pitch, luma + uint64_t{pitch} * coded.height, chromaPitch};
    };
    const Type type = run.frame == 0 ? Type::Idr : Type::P;
    // The two halves take turns: frame 5 writes half 1 and reads half 0. A repeated capture writes
    // the same half again, so the reference survives a drop.
    reconstruction = planes(run.frame % 2);
    std::optional<h264::ConstPlanes> reference;
    if (type == Type::P) {
      const h264::Planes before = planes((run.frame + 1) % 2);
      reference = h264::ConstPlanes{before.pLuma, before.lumaPitch, before.pChroma, before.chromaPitch};
    }
    // The picture record that this engine's own picture management makes.
    std::array<uint32_t, 96> p{};
    p[picture_word::kFlags] = type == Type::Idr;
    p[picture_word::kType] = static_cast<uint32_t>(type);
    p[picture_word::kReference] = 1;
    p[picture_word::kLog2FrameNum] = 8;
    p[picture_word::kLog2Order] = 9;
    // The remainders fit the two lengths above: 8 bits for the frame number, and 9 for the order
    // count, which grows by two for each frame.
    p[picture_word::kFrameNum] = run.frame % 256;
    p[picture_word::kOrder] = 2 * run.frame % 512;
    qp = ChooseQp(type, uint64_t{coded.width} * coded.height);
    ByteVector unit;
    if (type == Type::Idr) {
      Append(unit, SequenceParameterSet(p));
      Append(unit, PictureParameterSet());
    }
    // No renaming is needed: the reference is the picture just before, which is first in the
    // default order.
    CodeSlices(unit, p, type,
               {source.data(), coded.width, source.data() + uint64_t{coded.width} * coded.height, coded.width},
               reconstruction, reference, std::nullopt, qp, {});
    // Taken before the multiplexer and the stuffing add their bytes, because the rate control
    // looks at the picture alone.
    unitBytes = unit.size();

    const uint32_t stuffing = mux[display_word::kStuffing] != 0 ? m_controls.stuffing : 0;
    if (elementary) {
      video = std::move(unit);
      video.insert(video.end(), stuffing, 0);
    } else {
      // The tables go out with every fifteenth capture, and also as soon as the configuration has
      // changed.
      tables = run.frame % kTablePeriod == 0 || run.tablesDue;
      const std::span<const CodedAudioFrame> audio =
          separateAudio ? std::span<const CodedAudioFrame>{} : run.pendingAudio;
      video = TransportStream(unit, audio, pts, tables, counters);
      // The driver pads the stream with the stuffing's whole packets on the video PID, counting on from its last.
      uint8_t& counter = counters[mux[display_word::kVideoPid]];
      // The counter has four bits: 14 and five more packets give 19 & 15 = 3.
      counter = static_cast<uint8_t>((counter + stuffing / TransportWriter::kPacket) & 0xF);
    }
    entry[display_entry::kStuffing] = stuffing;
    entry[display_entry::kPictureType] = type == Type::Idr ? 3 : 0;
    entry[display_entry::kFlags] = type == Type::Idr;
  }
  ByteVector audio;
  if (separateAudio)
    for (const CodedAudioFrame& frame : run.pendingAudio) Append(audio, frame.bytes);
  // Up to here the frame number, the counters and the ring positions are untouched, so returning
  // leaves them ready for another try.
  if (video.size() + videoHeld > run.videoSize || audio.size() + audioHeld > display.audioSize)
    return false;  // the rings are full: the picture is dropped until the driver takes its outputs

  if (run.videoRing != 0) {
    FollowRate(run.frame == 0 ? Type::Idr : Type::P, uint64_t{coded.width} * coded.height, unitBytes, qp);
    Report(run.frame, coded, reconstruction, qp, unitBytes);
  }
  run.counters = std::move(counters);
  // Cleared only by a capture that really sent the tables. With an elementary stream they remain
  // due.
  run.tablesDue = run.tablesDue && !tables;
  // Has to be read before the pending frames are cleared. Without audio the picture's own time
  // stands in.
  const uint64_t audioPts = run.pendingAudio.empty() ? pts : AudioTicks(run.pendingAudio.front().pts);
  run.pendingAudio.clear();
  ++run.frame;
  // The capture counts and time moves on, but with nothing to show no feedback entry is used.
  if (video.empty() && audio.empty()) return true;  // audio alone, and its coder has no frame ready yet

  // Copies with wrap-around, moves the ring's position on and returns where the data began, which
  // is what the driver needs in the entry.
  const auto write = [&](uint64_t address, uint32_t size, uint32_t& at, ByteView bytes, const char* what) {
    const auto ring = m_submission.Access(address, size, what);
    Require(!ring.empty(), "");
    const uint32_t offset = at;
    for (size_t i = 0; i < bytes.size(); ++i) ring[(offset + i) % size] = static_cast<std::byte>(bytes[i]);
    at = static_cast<uint32_t>((offset + bytes.size()) % size);
    return offset;
  };
  if (!video.empty()) {
    entry[display_entry::kVideoPresent] = 1;
    entry[display_entry::kVideoOffset] = write(run.videoRing, run.videoSize, run.videoWrite, video, "the video ring");
    // A byte count, not a position; later captures add it up to find the room left.
    entry[display_entry::kVideoEnd] = static_cast<uint32_t>(video.size());
  }
  if (!audio.empty()) {
    entry[display_entry::kAudioPresent] = 1;
    entry[display_entry::kAudioOffset] =
        write(display.audioRing, display.audioSize, run.audioWrite, audio, "the audio ring");
    entry[display_entry::kAudioEnd] = static_cast<uint32_t>(audio.size());
  }
  entry[display_entry::kVideoTimeStamp] = static_cast<uint32_t>(pts);
  entry[display_entry::kVideoTimeStamp + 1] = static_cast<uint32_t>(pts >> 32);
  entry[display_entry::kAudioTimeStamp] = static_cast<uint32_t>(audioPts);
  entry[display_entry::kAudioTimeStamp + 1] = static_cast<uint32_t>(audioPts >> 32);
  if (m_controls.displayFeedback) m_controls.displayFeedback(entry);
  // The entry is complete before the completion index moves past it, as in WriteFeedback.
  std::memcpy(feedback.data() + 8 + uint64_t{completion} * kFeedbackEntryBytes, entry.data(), sizeof(entry));
  const uint32_t next = (completion + 1) % run.entries;
  std::memcpy(feedback.data() + 4, &next, 4);
  return true;
}

}  // namespace lanth

void LanthEngine::Run(const Submission& submission, bool coding,
                      const std::function<void(const EncodedPicture&)>& listener) {
  // The sessions and the picture counter are shared with AdvanceDisplay, so only one of the two
  // may work at a time.
  const std::scoped_lock lock(m_mutex);
  ReportingFaults(submission,
                  [&] { lanth::LanthRun(submission, coding, listener, m_controls, m_pictures).Run(m_sessions); });
}

}  // namespace zyl::sim

namespace zyl::sim {

// Lets every session with a running display make up to the given number of captures, and returns
// the sum over all sessions.
uint32_t LanthEngine::AdvanceDisplay(uint32_t frames, const std::function<void(const EncodedPicture&)>& listener) {
  const std::scoped_lock lock(m_mutex);
  uint32_t made = 0;
  for (auto& [id, pSession] : m_sessions) {
    auto& display = pSession->display;
    if (!display.run) continue;
    // Turns the weak references into owning ones for as long as the captures run, so that no
    // buffer can disappear halfway.
    std::vector<std::shared_ptr<const Allocation>> resident;
    bool gone = false;
    for (const auto& held : display.run->held) {
      if (auto pHeld = held.lock())
        resident.push_back(std::move(pHeld));
      else
        gone = true;
    }
    if (display.audioRing != 0) {
      if (auto pHeld = display.audioHold.lock())
        resident.push_back(std::move(pHeld));
      else
        gone = true;
    }
    const Submission work = display.run->origin.Continue(std::move(resident));
    if (gone) {
      // A freed buffer ends the run for good; the driver has to send a new start.
      work.Fault("the display's buffers were freed while it ran");
      display.run.reset();
      continue;
    }
    ReportingFaults(work, [&] {
      made += lanth::LanthRun(work, true, listener, m_controls, m_pictures).CaptureDisplay(*pSession, frames);
    });
  }
  return made;
}

}  // namespace zyl::sim
