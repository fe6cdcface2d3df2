/*
 * Plays the firmware side of an HEVC encode interface: it reads a submission's command words,
 * keeps the session they describe and writes coded pictures and feedback records into the driver's
 * memory. ZornRun walks the indirect buffers one after another, and in each one the packages fill
 * a Task, which lasts for that buffer, and a SessionState, which is loaded from the session buffer
 * first and stored back last. The encode operation only marks the task; the picture is coded once
 * the whole buffer has been read. Coding pads the input, expands the slice-header template per
 * slice, repeats the picture coarser while it is over its bit limit, and then fills the bitstream
 * ring and the feedback ring.
 */
#include "sim/engines/encode/zorn_hevc_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "sim/engines/encode/hevc/slice_coder.h"
#include "sim/engines/encode/rate_follower.h"
#include "sim/engines/engine_fault.h"

namespace zyl::sim {
// The interface's own names, apart from the other encode paths' that share the folder.
namespace zorn {

// The least memory that the session package's address must offer; SessionState has to fit in it,
// which the static_assert below the struct checks.
constexpr uint32_t kSessionBufferSize = 0x20000;
// Set when a session starts and cleared when it ends, so a session buffer without it counts as one
// with no running session.
constexpr uint32_t kSessionMark = 0x5A4F524E;
constexpr uint32_t kMaxLayers = 4;
constexpr int kMaxQp = 51;
constexpr uint32_t kFeedbackWords = 96;
// One feedback record is 96 * 4 = 384 bytes. Behind the 8-byte header that holds the two indices,
// record n starts at 8 + n * 384.
constexpr uint32_t kFeedbackBytes = kFeedbackWords * 4;
constexpr uint32_t kFeedbackHeaderBytes = 8;
constexpr uint32_t kCtbSize = 64;
constexpr uint32_t kFrameTimeMicroseconds = 1000;
// In the encode picture this stands in place of the reference's luma offset and says that the
// picture has no reference; 0 is an ordinary offset.
constexpr uint32_t kNone = 0xFFFFFFFF;

// The packages and operations of the interface, and their payload sizes in words.
enum Package : uint32_t {
  kSession = 1,
  kTaskHeader = 2,
  kSequence = 3,
  kTemporalLayers = 4,
  kLayerSelect = 5,
  kSliceControl = 6,
  kCodecTools = 7,
  kRateControlMethod = 8,
  kLayerInit = 9,
  kPictureRateControl = 10,
  kEncodeTuning = 11,
  kSliceHeader = 12,
  kPicture = 13,
  kRateControlSession = 14,
  kLoopFilter = 15,
  kIntraRefresh = 16,
  kSecondPicture = 17,
  kReferenceBuffer = 18,
  kBitstreamRing = 19,
  kFeedbackRing = 20,
  // The three operations carry no payload and act on what earlier packages have set, so their
  // place in the buffer matters.
  kStartSession = 0x8000001,
  kEndSession = 0x8000002,
  kEncodePicture = 0x8000003,
};

// The word count covers the payload alone. RunBuffer adds two words for the size and the id in
// front, so the session package with 4 words must state (4 + 2) * 4 = 24 bytes. The name goes into
// the fault's text.
struct PackageRule {
  uint32_t id;
  const char* name;
  uint32_t words;
};

// An id without a row here is refused. A new package needs a row and a case in Apply as well,
// since Apply's default would accept it and do nothing.
constexpr PackageRule kPackages[] = {
    {kSession, "the session package", 4},        {kTaskHeader, "the task header", 3},
    {kSequence, "the sequence package", 24},     {kTemporalLayers, "the temporal layers", 2},
    {kLayerSelect, "the layer select", 1},       {kSliceControl, "the slice control", 3},
    {kCodecTools, "the codec tools", 7},         {kRateControlMethod, "the rate-control method", 2},
    {kLayerInit, "the layer's rate control", 8}, {kPictureRateControl, "the picture's rate control", 7},
    {kEncodeTuning, "the encode tuning", 29},    {kSliceHeader, "the slice-header template", 48},
    {kPicture, "the encode picture", 31},        {kRateControlSession, "the rate-control session", 3},
    {kLoopFilter, "the loop filter", 6},         {kIntraRefresh, "the intra refresh", 3},
    {kSecondPicture, "the second picture", 6},   {kReferenceBuffer, "the reference picture buffer", 2},
    {kBitstreamRing, "the bitstream ring", 3},   {kFeedbackRing, "the feedback ring", 3},
    {kStartSession, "the session start", 0},     {kEndSession, "the session end", 0},
    {kEncodePicture, "the encode operation", 0},
};

// Answers null for an unknown id, which RunBuffer turns into a fault.
const PackageRule* FindRule(uint32_t id) {
  const auto* pFound = std::ranges::find(kPackages, id, &PackageRule::id);
  return pFound == std::end(kPackages) ? nullptr : pFound;
}

// The words of the encode tuning, each within the values of the parameter it carries (the chroma workaround may set
// bit 0 of the four from word 17).
struct WordRange {
  uint32_t minimum;
  uint32_t maximum;
};
// Entry i bounds payload word i, both ends included. The fault's text counts from 1, so a bad
// entry 7 is reported as word 8.
constexpr WordRange kTuningWords[] = {
    {0, 3},     {0, 1},   {0, 1},   {0, 1},   {0, 1},   {0, 1}, {0, 1}, {1, 255},   {1, 255},   {2, 255},
    {2, 255},   {3, 255}, {3, 255}, {4, 255}, {4, 255}, {0, 0}, {0, 2}, {0, 65537}, {0, 65537}, {0, 65537},
    {0, 65537}, {0, 1},   {0, 1},   {0, 1},   {0, 1},   {0, 1}, {0, 1}, {0, 1},     {0, 1},
};
// Apply indexes the payload by this table's length, so the count has to stay equal to the encode
// tuning's 29 words in kPackages.
static_assert(std::size(kTuningWords) == 29);

// How the intra refresh names the coding tree blocks that a picture codes intra.
enum RefreshType : uint32_t { kNoRefresh = 0, kRefreshRows = 1, kRefreshColumns = 2 };

// The layouts of the input picture: plain, swizzled (whose modes the chip reads) and tiled. Every one is stored
// linearly inside its pitch here.
constexpr uint32_t kLayoutPlain = 0, kLayoutTiled = 2, kTiledSwizzle = 4;
constexpr uint32_t kSwizzleModes[] = {0, 2, 6, 10};

// The rate control of one temporal layer. A target of 0 means that no rate is followed and the
// picture's own QP is used; a peak of 0 means that no limit is set.
struct LayerRates {
  uint32_t targetBits = 0;
  uint32_t peakBits = 0;
  uint64_t bufferBits = 0;
  encode::RateFollower follower;
};

// Apply takes these only with minimum <= maximum <= 51, which the std::clamp in ChooseQp relies
// on.
struct PictureQp {
  uint32_t qp = 26;
  uint32_t minimum = 0;
  uint32_t maximum = kMaxQp;
};

// All that the engine keeps of a session between submissions. It lives in the session buffer.
struct SessionState {
  uint32_t mark = 0;
  uint32_t alignedWidth = 0;
  uint32_t alignedHeight = 0;
  uint32_t padWidth = 0;
  uint32_t padHeight = 0;
  uint32_t referencePitch = 0;
  // Coding tree blocks in a slice; 0 makes the whole picture one slice.
  uint32_t sliceCtbs = 0;
  uint32_t log2MinCbMinus3 = 0;
  uint32_t constrainedIntra = 0;
  uint32_t log2ParallelMergeMinus2 = 0;
  uint32_t fiveMinusMaxMergeCand = 0;
  uint32_t loopFilterAcrossSlices = 0;
  uint32_t deblockingDisabled = 0;
  int32_t betaOffsetDiv2 = 0;
  int32_t tcOffsetDiv2 = 0;
  int32_t cbQpOffset = 0;
  int32_t crQpOffset = 0;
  uint32_t rateControlMethod = 0;
  // Kept between submissions: the layer's rate control and the picture's QP words go to this layer
  // until another layer select arrives.
  uint32_t selectedLayer = 0;
  std::array<LayerRates, kMaxLayers> rates{};
  int64_t rateBalance = 0;        // bits above the layers' targets so far
  encode::PeakBucket peakBucket;  // of the whole stream: every layer's peak is the stream's
  std::array<PictureQp, kMaxLayers> pictureQp{};
  // Where the next picture's bytes go in the bitstream ring. It is kept here because a task gives
  // the ring's address and size but no write position.
  uint32_t bitstreamOffset = 0;
  uint32_t pictures = 0;
};
// The state is moved to and from the session buffer with memcpy, so a member that owns memory,
// such as a vector, must not be added.
static_assert(std::is_trivially_copyable_v<SessionState> && sizeof(SessionState) <= kSessionBufferSize);

// The high word comes first: the words 0x1, 0x2000 give the address 0x100002000.
uint64_t AddressAt(std::span<const uint32_t> words, size_t at) { return uint64_t{words[at]} << 32 | words[at + 1]; }

// What one task's packages said.
struct Task {
  uint32_t id = 0;
  uint32_t feedbackRecords = 0;
  bool hasHeader = false;
  bool encode = false;
  std::span<const uint32_t> sliceTemplate;
  std::span<const uint32_t> picture;
  uint64_t referenceBuffer = 0;
  uint64_t bitstream = 0;
  uint32_t bitstreamSize = 0;
  uint64_t feedback = 0;
  uint32_t feedbackEntries = 0;
  std::optional<PictureQp> ownQp;  // of the last per-picture package: the picture's own layer
  uint32_t ownLayer = 0;
  uint32_t refreshType = kNoRefresh;
  hevc::CtbSpan refresh;
  std::span<const uint32_t> secondPicture;
};

// Reads the template's bits in order; segments start on a word.
class TemplateReader {
 public:
  explicit TemplateReader(std::span<const uint32_t> words) : m_words(words) {}
  // Takes the highest bit of a word first: position 0 is bit 31 of word 0 and position 33 is bit
  // 30 of word 1.
  uint32_t Bit() {
    Require(m_position < m_words.size() * 32, "the slice-header template runs past its bits");
    const uint32_t bit = (m_words[m_position / 32] >> (31 - m_position % 32)) & 1;
    ++m_position;
    return bit;
  }
  uint32_t Bits(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = value << 1 | Bit();
    return value;
  }
  // Rounds up to a multiple of 32: after a 16-bit segment the position goes from 16 to 32, while a
  // position of 64 stays, as it is on a word already.
  void NextSegment() { m_position = (m_position + 31) / 32 * 32; }
  uint32_t Position() const { return m_position; }
  void Seek(uint32_t position) { m_position = position; }

 private:
  std::span<const uint32_t> m_words;
  uint32_t m_position = 0;
};

// Decodes an unsigned Exp-Golomb code, ue(v) in the standard: 00101 has two leading zeros, so the
// value is (1 << 2) - 1 = 3 plus the two bits 01, which makes 4. The bound of fewer than 32 zeros
// keeps the shift within 32 bits.
uint32_t ReadUnsigned(TemplateReader& reader) {
  uint32_t zeros = 0;
  while (reader.Bit() == 0) Require(++zeros < 32, "the slice-header template holds no Exp-Golomb code");
  return (1u << zeros) - 1 + reader.Bits(zeros);
}

// The length in bits of the code that ReadUnsigned would read for the value: 1 bit for 0, 3 bits
// for 1 and 2, 5 bits for 3 to 6.
uint32_t UnsignedLength(uint32_t value) { return 2 * (std::bit_width(value + 1) - 1) + 1; }

// The slice segment header as the template gives it, with the engine's fields in their places.
struct ExpandedHeader {
  hevc::SliceType type = hevc::SliceType::I;
  bool cabacInit = false;
  uint32_t temporalId = 0;
};

// Runs one submission. It keeps references to the submission, the listener and the filter, so it
// must not outlive them.
class ZornRun {
 public:
  ZornRun(const Submission& submission, const std::function<void(const EncodedPicture&)>& listener,
          const FeedbackFilter& filter, bool coding)
      : m_submission(submission), m_listener(listener), m_filter(filter), m_coding(coding) {}

  void Run() {
    // RunBuffer answers how far to advance. A buffer that passes is at least the 6 words of its
    // session package long, so the loop moves on each time.
    std::span<const uint32_t> words = m_submission.Words();
    while (!words.empty()) words = words.subspan(RunBuffer(words));
  }

 private:
  // One indirect buffer; answers its length in words.
  size_t RunBuffer(std::span<const uint32_t> words) {
    // Both resets matter: the buffer must not inherit the last one's task, and it must open its
    // session again before a package may use it.
    m_task = {};
    m_pSessionBytes = nullptr;
    // Until the task header gives the buffer's own length, the rest of the submission is the
    // bound.
    size_t length = words.size();
    size_t at = 0;
    while (at < length) {
      Require(length - at >= 2, "a package header is cut short");
      const uint32_t size = words[at];
      const uint32_t id = words[at + 1];
      const PackageRule* pRule = FindRule(id);
      if (!pRule) throw EngineFault("package " + std::to_string(id) + " is of no kind that this engine knows");
      const std::string name(pRule->name);
      // The stated size must match the rule exactly and must also fit what is left, because the
      // payload's subspan and the fixed word indices in Apply rest on it.
      Require(size % 4 == 0 && size / 4 == pRule->words + 2 && size / 4 <= length - at,
              (name + " is not of the size the firmware expects").c_str());
      const std::span<const uint32_t> payload = words.subspan(at + 2, pRule->words);
      if (at == 0) Require(id == kSession, "an indirect buffer does not open with the session package");
      if (id == kTaskHeader) {
        // The session package takes 2 + 4 = 6 words, so the task header can stand only at word 6.
        // Its first payload word is the byte count from the header itself to the buffer's end: 400
        // bytes give a length of 6 + 100 = 106 words.
        Require(at == 6 && payload[0] % 4 == 0 && payload[0] / 4 <= length - at,
                "the task header does not give the buffer's length");
        length = at + payload[0] / 4;
      }
      Apply(id, payload, name);
      at += size / 4;
    }
    Require(m_task.hasHeader, "an indirect buffer has no task header");
    // Coding waits until here, so packages behind the encode operation in the same buffer still
    // count for the picture.
    if (m_task.encode) EncodePicture();
    // Comes after coding, so that the ring offset and the rate control's state as the picture left
    // them are kept. A fault thrown earlier skips this and leaves the session buffer as it was.
    SaveSession();
    return length;
  }

  // The way to the state for packages that need a running session. Some cases call it just for its
  // two checks, so dropping a call whose result is unused would let the package through without a
  // session.
  SessionState& Session(const std::string& name) {
    Require(m_pSessionBytes != nullptr, (name + " comes before the session package").c_str());
    Require(m_state.mark == kSessionMark, (name + " comes before the session was started").c_str());
    return m_state;
  }

  // Loads the state whatever it holds, since a buffer that has not been started yet must still
  // open for the session start. The mark is checked later, in Session().
  void OpenSession(std::span<const uint32_t> w) {
    m_pSessionBytes = RequireMemory(m_submission, AddressAt(w, 2), kSessionBufferSize, "the session buffer").data();
    std::memcpy(&m_state, m_pSessionBytes, sizeof m_state);
  }

  void SaveSession() {
    if (m_pSessionBytes) std::memcpy(m_pSessionBytes, &m_state, sizeof m_state);
  }

  // Checks one package's payload and files it in the task or the session. RunBuffer has already
  // matched the payload's length with the package's rule, so the fixed indices stay inside it.
  void Apply(uint32_t id, std::span<const uint32_t> w, const std::string& name) {
    switch (id) {
      case kSession: OpenSession(w); break;
      case kTaskHeader:
        m_task.hasHeader = true;
        m_task.id = w[1];
        m_task.feedbackRecords = w[2];
        // The session's start and end name no task and want no record.
        Require(w[2] <= 1, "a task asks for a number of feedback records this engine does not write");
        break;
      case kStartSession:
        Require(m_pSessionBytes != nullptr, "the session starts without its buffer");
        // Replaces the whole state, so the ring offset, the rates and the selected layer start
        // again from their defaults.
        m_state = {.mark = kSessionMark};
        break;
      // The cleared mark reaches the session buffer through SaveSession. Later packages that ask
      // for the session are refused until it is started again.
      case kEndSession: Session(name).mark = 0; break;
      case kSequence: {
        SessionState& state = Session(name);
        // The height needs to be a multiple of 16 only, the largest minimum coding block that the
        // codec tools allow. The padding stays below one alignment step, so at least one visible
        // row and column remain, and ReadPicture counts on that. A 1920x1080 picture comes as
        // 1920x1088 with padding 0 and 8.
        Require(w[0] == 1 && w[1] != 0 && w[2] != 0 && w[1] % kCtbSize == 0 && w[2] % 16 == 0 && w[3] < kCtbSize &&
                    w[4] < 16 && w[7] >= w[1] && w[7] % 256 == 0,
                "the sequence package gives no size in whole coding blocks");
        state.alignedWidth = w[1];
        state.alignedHeight = w[2];
        state.padWidth = w[3];
        state.padHeight = w[4];
        state.referencePitch = w[7];
        break;
      }
      case kTemporalLayers:
        Require(w[0] >= 1 && w[0] <= kMaxLayers && w[1] >= 1 && w[1] <= kMaxLayers,
                "the temporal layers are out of range");
        Session(name);
        break;
      case kLayerSelect:
        Require(w[0] < kMaxLayers, "the layer select names no layer");
        Session(name).selectedLayer = w[0];
        break;
      case kSliceControl: Session(name).sliceCtbs = w[1]; break;
      case kCodecTools: {
        SessionState& state = Session(name);
        // The parallel merge level may reach the coding tree block: log2 64 - 2.
        Require(w[0] <= 1 && w[3] <= 1 && w[4] <= 4 && w[6] <= 4,
                "the codec tools ask for what this engine does not do");
        state.log2MinCbMinus3 = w[0];
        state.constrainedIntra = w[3];
        state.log2ParallelMergeMinus2 = w[4];
        state.fiveMinusMaxMergeCand = w[6];
        break;
      }
      case kLoopFilter: {
        SessionState& state = Session(name);
        state.loopFilterAcrossSlices = w[0];
        state.deblockingDisabled = w[1];
        // Negative offsets arrive as two's complement in unsigned words: 0xFFFFFFFE becomes -2.
        state.betaOffsetDiv2 = static_cast<int32_t>(w[2]);
        state.tcOffsetDiv2 = static_cast<int32_t>(w[3]);
        state.cbQpOffset = static_cast<int32_t>(w[4]);
        state.crQpOffset = static_cast<int32_t>(w[5]);
        Require(std::abs(state.betaOffsetDiv2) <= 6 && std::abs(state.tcOffsetDiv2) <= 6 &&
                    std::abs(state.cbQpOffset) <= 12 && std::abs(state.crQpOffset) <= 12,
                "the loop filter's offsets are out of range");
        break;
      }
      case kRateControlMethod:
        Require(w[0] <= 3, "the rate-control method is of no known kind");
        Session(name).rateControlMethod = w[0];
        break;
      case kLayerInit: {
        // Belongs to the layer selected last, so the layer select has to come before it.
        LayerRates& rates = Session(name).rates[m_state.selectedLayer];
        rates.targetBits = w[5];
        rates.peakBits = w[6];
        rates.bufferBits = encode::PeakBucket::SizeOf(w[4], w[1]);
        break;
      }
      case kPictureRateControl: {
        const PictureQp qp{w[1], w[2], w[3]};
        Session(name);
        // A picture type that no QP belongs to sends zeros.
        Require((qp.minimum <= qp.maximum && qp.maximum <= kMaxQp && qp.qp <= kMaxQp),
                "the picture's QP words are out of range");
        m_state.pictureQp[m_state.selectedLayer] = qp;
        // A task may send these words for several layers. The last package overwrites the earlier
        // ones here, and its layer becomes the picture's own.
        m_task.ownQp = qp;
        m_task.ownLayer = m_state.selectedLayer;
        break;
      }
      case kEncodeTuning:
        Session(name);
        for (size_t i = 0; i < std::size(kTuningWords); ++i) {
          Require(w[i] >= kTuningWords[i].minimum && w[i] <= kTuningWords[i].maximum,
                  ("word " + std::to_string(i + 1) + " of the encode tuning is out of range").c_str());
        }
        break;
      case kRateControlSession: Session(name); break;
      case kIntraRefresh:
        Session(name);
        Require(w[0] <= kRefreshColumns, "the intra refresh is of no known type");
        Require(w[0] == kNoRefresh || w[2] != 0, "the intra refresh names no coding tree block");
        m_task.refreshType = w[0];
        m_task.refresh = {w[1], w[2]};
        break;
      case kSecondPicture:
        Require(w[0] <= 1, "the second picture's flag is neither 0 nor 1");
        // With the flag at 0 the remaining words must be zero, and the task's span stays empty,
        // which is how ReadSecondPicture knows that there is nothing to read.
        Require(w[0] == 1 || std::ranges::all_of(w.subspan(1), [](uint32_t word) { return word == 0; }),
                "an absent second picture gives an address");
        if (w[0] == 1) m_task.secondPicture = w;
        break;
      case kSliceHeader: m_task.sliceTemplate = w; break;
      case kPicture: m_task.picture = w; break;
      case kReferenceBuffer: m_task.referenceBuffer = AddressAt(w, 0); break;
      case kBitstreamRing:
        Require(w[2] != 0, "the bitstream ring is empty");
        m_task.bitstream = AddressAt(w, 0);
        m_task.bitstreamSize = w[2];
        RequireMemory(m_submission, m_task.bitstream, m_task.bitstreamSize, "the bitstream ring");
        break;
      case kFeedbackRing:
        // One entry stays free to tell a full ring from an empty one, so a ring of one entry could
        // not take a record.
        Require(w[2] >= 2, "the feedback ring has room for no record");
        m_task.feedback = AddressAt(w, 0);
        m_task.feedbackEntries = w[2];
        RequireMemory(m_submission, m_task.feedback, kFeedbackHeaderBytes + uint64_t{w[2]} * kFeedbackBytes,
                      "the feedback ring");
        break;
      case kEncodePicture:
        // The checks from here on look at what has been read so far, so the picture, the template,
        // the reference buffer and both rings must stand before the encode operation.
        Session(name);
        Require(!m_task.picture.empty(), "the encode operation comes without an encode picture");
        Require(!m_task.sliceTemplate.empty(), "the encode operation comes without a slice-header template");
        Require(m_task.referenceBuffer != 0, "the encode operation comes without a reference picture buffer");
        Require(m_task.bitstream != 0 && m_task.feedback != 0, "the encode operation comes without its rings");
        Require(m_state.alignedWidth != 0, "the encode operation comes before the sequence package");
        Require(m_task.feedbackRecords == 1, "the encode operation's task wants no feedback record");
        m_task.encode = true;
        break;
      default: break;
    }
  }

  // The segments of the template with first_slice_segment_in_pic_flag, the segment's address, slice_qp_delta and
  // the alignment filled in.
  ExpandedHeader WriteHeader(BitWriter& writer, uint32_t firstCtu, uint32_t ctus, int qp) {
    const std::span<const uint32_t> t = m_task.sliceTemplate;
    TemplateReader bits(t.first(16));
    ExpandedHeader header;
    uint32_t segment = 0;
    for (uint32_t entry = 0; entry < 16; ++entry) {
      const uint32_t operation = t[16 + 2 * entry], count = t[17 + 2 * entry];
      switch (operation) {
        case 0: {
          // A one bit and then zeros up to the byte, so the slice data starts on a whole byte: a
          // header of 13 bits gets 1, 0, 0. A header that is aligned already still gets a full
          // byte.
          writer.Flag(true);  // byte_alignment()
          while (writer.Position() % 8) writer.Flag(false);
          return header;
        }
        case 1: break;
        case 2: {
          Require(count <= 64 * 8, "the slice-header template copies more bits than it holds");
          const uint32_t start = bits.Position();
          if (segment == 0) {
            // The first copied segment is the two-byte NAL unit header. It is read ahead here, and
            // the seek puts the position back so that it is copied too.
            Require(count == 16, "the slice-header template opens without a unit header");
            header.temporalId = (bits.Bits(16) & 7) - 1;
            bits.Seek(start);
          }
          if (segment == 2) ReadSliceFields(bits, count, header);
          // ReadSliceFields moves the reader about, so the position returns to the segment's start
          // before its bits are copied.
          bits.Seek(start);
          for (uint32_t i = 0; i < count; ++i) writer.Flag(bits.Bit());
          bits.NextSegment();
          ++segment;
          break;
        }
        case 3: writer.Flag(firstCtu == 0); break;
        case 4:
          // The first slice segment has neither field in the standard. For the others the address
          // takes Ceil(Log2(ctus)) bits: 510 blocks give bit_width(509) = 9.
          if (firstCtu != 0) {
            writer.Flag(false);  // dependent_slice_segment_flag
            writer.Bits(std::bit_width(ctus - 1), firstCtu);
          }
          break;
        // slice_qp_delta relative to 26, so it fits a picture parameter set whose init_qp_minus26
        // is 0. QP 30 is written as 4 and QP 22 as -4.
        case 5: writer.Signed(qp - 26); break;
        default: Require(false, "the slice-header template holds an operation this engine does not know");
      }
    }
    Require(false, "the slice-header template does not end");
    return header;
  }

  // The slice type opens the third segment; cabac_init_flag stands before five_minus_max_num_merge_cand at its end.
  void ReadSliceFields(TemplateReader& bits, uint32_t count, ExpandedHeader& header) {
    const uint32_t start = bits.Position();
    const uint32_t type = ReadUnsigned(bits);
    Require(type == 1 || type == 2, "the slice-header template asks for a slice type this engine lacks");
    header.type = type == 2 ? hevc::SliceType::I : hevc::SliceType::P;
    if (header.type == hevc::SliceType::P) {
      // The flag is found by counting back from the segment's end: one bit for it plus the length
      // of the merge candidate code. A value of 0 makes the tail 2 bits, a value of 4 makes it 6.
      const uint32_t tail = UnsignedLength(m_state.fiveMinusMaxMergeCand) + 1;
      Require(count > tail, "the slice-header template is too short for a P slice");
      bits.Seek(start + count - tail);
      header.cabacInit = bits.Bit() != 0;
      // The tail's length was computed from the codec tools' value, so a template made with
      // another value would yield the wrong bit as the flag. Comparing the two catches that.
      Require(ReadUnsigned(bits) == m_state.fiveMinusMaxMergeCand,
              "the slice-header template's merge candidates differ from the codec tools'");
    }
  }

  // Three ways to a QP: without rate control the driver's word as it is, with rate control but no
  // target the same word held to its limits, and otherwise the layer's follower. The base layer
  // passes -1 as its start, having no lower layer to take one from.
  int ChooseQp(uint32_t layer, bool intra) {
    Require(m_task.ownQp.has_value(), "the encode picture comes without its rate control");
    const PictureQp& words = *m_task.ownQp;
    if (m_state.rateControlMethod == 0) return static_cast<int>(words.qp);
    LayerRates& rates = m_state.rates[layer];
    const int minimum = static_cast<int>(words.minimum), maximum = static_cast<int>(words.maximum);
    if (rates.targetBits == 0) return std::clamp(static_cast<int>(words.qp), minimum, maximum);
    // A layer's first pictures start where the base layer is.
    const int start = layer != 0 ? m_state.rates[0].follower.Qp() : -1;
    return rates.follower.Choose(intra, Pixels(), rates.targetBits, PeakRoom(layer), start, minimum, maximum);
  }

  // The peak bits of a picture of the layer, 0 where the rate control sets none.
  uint64_t PeakOfPicture(uint32_t layer) const {
    const LayerRates& rates = m_state.rates[layer];
    return m_state.rateControlMethod != 0 && rates.targetBits != 0 ? rates.peakBits : 0;
  }
  // The most bits that the layer's picture may take and keep the peak over the buffer; 0: no limit.
  uint64_t PeakRoom(uint32_t layer) const {
    const uint64_t peak = PeakOfPicture(layer);
    // Since 0 means no limit to the callers, a bucket without room answers 1 bit instead, the
    // tightest limit there is.
    return peak != 0 ? std::max<uint64_t>(m_state.peakBucket.Room(peak, m_state.rates[layer].bufferBits), 1) : 0;
  }
  // The most bits that the layer's picture may take before it is coded again coarser; 0: no limit.
  uint64_t RateLimit(uint32_t layer, bool intra) const {
    const uint64_t peak = PeakOfPicture(layer);
    if (peak == 0) return 0;
    const LayerRates& rates = m_state.rates[layer];
    return rates.follower.Limit(intra, rates.targetBits, peak, PeakRoom(layer));
  }

  static uint32_t CtbsAcross(uint32_t samples) { return (samples + kCtbSize - 1) / kCtbSize; }

  uint64_t Pixels() const { return uint64_t{m_state.alignedWidth} * m_state.alignedHeight; }

  // The input picture, padded to the coded size by repeating its last row and column.
  void ReadInput(std::vector<uint8_t>& luma, std::vector<uint8_t>& chroma, EncodedPicture& picture) {
    const std::span<const uint32_t> p = m_task.picture;
    const bool plain = p[9] == kLayoutPlain && std::ranges::find(kSwizzleModes, p[10]) != std::end(kSwizzleModes);
    Require(plain || (p[9] == kLayoutTiled && p[10] == kTiledSwizzle),
            "the input picture is in a layout this engine does not read");
    // ReadPicture takes one pitch for both planes, so the two pitch words have to agree.
    Require(p[8] == p[7], "the input picture's pitch is shorter than its rows");
    ReadPicture(AddressAt(p, 1), AddressAt(p, 3), p[7], "the input picture", luma, chroma, picture.inputLuma,
                picture.inputChroma);
  }

  // The second picture, where the task gives one, read as the input is.
  void ReadSecondPicture(EncodedPicture& picture) {
    const std::span<const uint32_t> w = m_task.secondPicture;
    if (w.empty()) return;
    Require(w[5] == w[4], "the second picture's pitch is shorter than its rows");
    const uint64_t luma = AddressAt(w, 1);
    std::vector<uint8_t> lumaSamples, chromaSamples;
    // Unlike the input picture, which gives two addresses, this one gives its chroma as an offset
    // from its luma. The padded samples are dropped and the visible ones stay in the picture for
    // the listener.
    ReadPicture(luma, luma + w[3], w[4], "the second picture", lumaSamples, chromaSamples, picture.secondLuma,
                picture.secondChroma);
  }

  // A picture of the application's at the coded size, its last row and column repeated, and its visible part as
  // read.
  void ReadPicture(uint64_t lumaAddress, uint64_t chromaAddress, uint32_t pitch, const std::string& what,
                   std::vector<uint8_t>& luma, std::vector<uint8_t>& chroma, std::vector<uint8_t>& visibleLuma,
                   std::vector<uint8_t>& visibleChroma) {
    const uint32_t width = m_state.alignedWidth, height = m_state.alignedHeight;
    const uint32_t visibleWidth = width - m_state.padWidth, visibleHeight = height - m_state.padHeight;
    Require(pitch >= visibleWidth, (what + "'s pitch is shorter than its rows").c_str());
    luma.assign(size_t{width} * height, 0);
    chroma.assign(size_t{width} * height / 2, 0);
    visibleLuma.clear(), visibleChroma.clear();
    const std::string lumaName = what + "'s luma", chromaName = what + "'s chroma";
    for (uint32_t y = 0; y < height; ++y) {
      // Rows below the visible part read its last row again: with 1080 visible rows of 1088, rows
      // 1080 to 1087 repeat row 1079. The pad limits of the sequence package keep visibleHeight
      // above 0, so the subtraction cannot wrap.
      const uint32_t from = std::min(y, visibleHeight - 1);
      const std::span<uint8_t> row =
          RequireMemory(m_submission, lumaAddress + uint64_t{from} * pitch, visibleWidth, lumaName.c_str());
      if (y < visibleHeight) visibleLuma.insert(visibleLuma.end(), row.begin(), row.end());
      uint8_t* pTo = luma.data() + size_t{y} * width;
      std::ranges::copy(row, pTo);
      std::fill(pTo + visibleWidth, pTo + width, row.back());
    }
    // The chroma is interleaved at half the resolution both ways, so odd sizes round up: 1080
    // visible rows give 540 chroma rows, and a width of 1919 gives 1920 bytes.
    const uint32_t chromaRows = (visibleHeight + 1) / 2, chromaBytes = (visibleWidth + 1) / 2 * 2;
    for (uint32_t y = 0; y < height / 2; ++y) {
      const uint32_t from = std::min(y, chromaRows - 1);
      const std::span<uint8_t> row =
          RequireMemory(m_submission, chromaAddress + uint64_t{from} * pitch, chromaBytes, chromaName.c_str());
      if (y < chromaRows) visibleChroma.insert(visibleChroma.end(), row.begin(), row.end());
      uint8_t* pTo = chroma.data() + size_t{y} * width;
      std::ranges::copy(row, pTo);
      // Steps by two bytes, because a chroma sample is a pair; repeating the last single byte
      // would mix the two components.
      for (uint32_t x = chromaBytes; x < width; x += 2) {
        pTo[x] = row[chromaBytes - 2];
        pTo[x + 1] = row[chromaBytes - 1];
      }
    }
  }

  // A slot of the reference picture buffer: its luma and chroma at the package's offsets.
  CoderPlanes Slot(uint32_t lumaOffset, uint32_t chromaOffset, const char* what) {
    const uint32_t pitch = m_state.referencePitch, height = m_state.alignedHeight;
    uint8_t* pLuma =
        RequireMemory(m_submission, m_task.referenceBuffer + lumaOffset, uint64_t{pitch} * height, what).data();
    uint8_t* pChroma =
        RequireMemory(m_submission, m_task.referenceBuffer + chromaOffset, uint64_t{pitch} * height / 2, what).data();
    return {pLuma, pitch, pChroma, pitch};
  }

  // Codes the picture as consecutive slices, and leaves the last slice's header in the caller's
  // variable for the check of the slice type.
  std::vector<ByteVector> CodeSlices(hevc::PictureCoder& coder, int qp, ExpandedHeader& header) {
    const uint32_t columns = m_state.alignedWidth / kCtbSize + (m_state.alignedWidth % kCtbSize != 0);
    const uint32_t rows = (m_state.alignedHeight + kCtbSize - 1) / kCtbSize;
    const uint32_t ctus = columns * rows;
    // At 1920x1088 there are 30 * 17 = 510 blocks. With 120 to a slice, slices start at 0, 120,
    // 240, 360 and 480, and the last has 30 blocks.
    const uint32_t perSlice = m_state.sliceCtbs != 0 ? std::min(m_state.sliceCtbs, ctus) : ctus;
    std::vector<ByteVector> slices;
    for (uint32_t first = 0; first < ctus; first += perSlice) {
      BitWriter writer;
      // The header goes into the same writer that the coder then continues, so it has to be
      // complete and byte-aligned before the slice data follows.
      header = WriteHeader(writer, first, ctus, qp);
      const hevc::SliceSettings slice{.type = header.type,
                                      .qp = qp,
                                      .cabacInitFlag = header.cabacInit,
                                      .constrainedIntra = m_state.constrainedIntra != 0,
                                      .maxNumMergeCand = 5 - static_cast<int>(m_state.fiveMinusMaxMergeCand),
                                      .deblock = m_state.deblockingDisabled == 0,
                                      .filterAcrossSlices = m_state.loopFilterAcrossSlices != 0,
                                      .betaOffsetDiv2 = m_state.betaOffsetDiv2,
                                      .tcOffsetDiv2 = m_state.tcOffsetDiv2,
                                      .firstCtu = first,
                                      .ctuCount = std::min(perSlice, ctus - first)};
      Require(coder.CodeSlice(slice, writer), "the HEVC coder refused a slice");
      ByteVector& unit = slices.emplace_back();
      unit.push_back(0);  // a four-byte start code
      AppendNalUnit(unit, writer.Bytes());
    }
    return slices;
  }

  void EncodePicture() {
    const std::span<const uint32_t> p = m_task.picture;
    // 1 is a P picture and 2 an intra picture. The feedback record numbers them the other way
    // round.
    const uint32_t code = p[11];
    Require(code == 1 || code == 2, "the encode picture is of a type this engine does not code");
    // An engine that does nothing still completes the task: its record announces a piece without bytes.
    if (!m_coding) return WriteOutput({}, ChooseQp(m_task.ownLayer, code == 2), code == 2, m_task.ownLayer);
    EncodedPicture picture{.taskId = m_task.id, .width = m_state.alignedWidth, .height = m_state.alignedHeight};
    std::vector<uint8_t> luma, chroma;
    ReadInput(luma, chroma, picture);
    ReadSecondPicture(picture);
    const uint32_t width = m_state.alignedWidth;
    const CoderPlanes current = Slot(p[14], p[16], "the current picture's slot");
    // An intra picture may name a reference as well: its slot must lie in memory, but the coder is
    // given none.
    std::optional<ConstCoderPlanes> reference;
    if (p[12] != kNone) {
      const CoderPlanes slot = Slot(p[12], p[13], "the reference picture's slot");
      reference = ConstCoderPlanes{slot.pLuma, slot.lumaPitch, slot.pChroma, slot.chromaPitch};
    }
    Require(code == 2 || reference.has_value(), "an inter picture comes without its reference");
    // The coder ignores what lies beyond the picture: the last picture of a period may name a column more than it has.
    const uint32_t refreshLimit = m_task.refreshType == kRefreshColumns ? CtbsAcross(m_state.alignedWidth)
                                  : m_task.refreshType == kRefreshRows  ? CtbsAcross(m_state.alignedHeight)
                                                                        : 1;
    Require(m_task.refresh.first < refreshLimit, "the intra refresh starts outside the picture");

    const uint32_t layer = m_task.ownLayer;
    int qp = ChooseQp(layer, code == 2);
    const uint64_t limit = RateLimit(layer, code == 2);
    std::vector<ByteVector> slices;
    // Each round codes the whole picture anew with a fresh coder, from the same padded input into
    // the same slot. Only the last round's slices and reconstruction remain.
    for (;;) {
      hevc::PictureCoder coder;
      // The sizes are log2 values. With a field of 0 the coding blocks go down to 8x8 and the
      // transforms to 4x4, and the hierarchy depth of 4 is the full way from 64 down to 4. A field
      // of 1 doubles both minimums and makes the depth 3.
      const hevc::PictureSettings settings{
          .width = m_state.alignedWidth,
          .height = m_state.alignedHeight,
          .bitDepth = 8,
          .log2CtbSize = 6,
          .log2MinCbSize = static_cast<int>(m_state.log2MinCbMinus3) + 3,
          .log2MinTbSize = static_cast<int>(m_state.log2MinCbMinus3) + 2,
          .log2MaxTbSize = 5,
          .maxTransformHierarchyDepthIntra = 4 - static_cast<int>(m_state.log2MinCbMinus3),
          .maxTransformHierarchyDepthInter = 4 - static_cast<int>(m_state.log2MinCbMinus3),
          .cuQpDeltaEnabled = m_state.rateControlMethod != 0,
          .diffCuQpDeltaDepth = 0,
          .cbQpOffset = m_state.cbQpOffset,
          .crQpOffset = m_state.crQpOffset,
          .log2ParallelMergeLevel = static_cast<int>(m_state.log2ParallelMergeMinus2) + 2,
          .intraColumns = m_task.refreshType == kRefreshColumns ? m_task.refresh : hevc::CtbSpan{},
          .intraRows = m_task.refreshType == kRefreshRows ? m_task.refresh : hevc::CtbSpan{},
          .source = {luma.data(), width, chroma.data(), width},
          .reconstruction = current,
          .reference = code == 1 ? reference : std::nullopt};
      Require(coder.BeginPicture(settings), "the HEVC coder refused the picture");
      ExpandedHeader header;
      slices = CodeSlices(coder, qp, header);
      // A mismatch would give the stream a slice type that disagrees with the reference handling
      // and the rate control, both of which go by the encode picture's code.
      Require((header.type == hevc::SliceType::I) == (code == 2),
              "the slice-header template's slice type differs from the encode picture's");
      size_t total = 0;
      for (const ByteVector& slice : slices) total += slice.size();
      const int maximum = static_cast<int>(m_task.ownQp->maximum);
      // Accepted when there is no limit, when the size fits, or when the QP is as coarse as the
      // driver allows, even if the picture is then still too large. 60000 bytes against a limit of
      // 400000 bits are 480000 bits and go round again.
      if (limit == 0 || total * 8 <= limit || qp >= maximum) {
        coder.EndPicture();
        picture.qp = static_cast<uint32_t>(qp);
        picture.bytes = static_cast<uint32_t>(total);
        break;
      }
      // The loop's progress rests on this step: CoarserBy must answer at least 1 for a picture
      // over its limit. The cap at the maximum makes the next round the last one once it is
      // reached.
      qp = std::min(qp + encode::RateFollower::CoarserBy(total * 8, limit), maximum);
    }
    // Runs after the loop, so the bucket and the follower count the accepted picture once and none
    // of the rejected attempts.
    if (m_state.rateControlMethod != 0 && m_state.rates[layer].targetBits != 0) {
      LayerRates& rates = m_state.rates[layer];
      m_state.peakBucket.Pour(uint64_t{picture.bytes} * 8, PeakOfPicture(layer));
      rates.follower.Follow(code == 2, qp, uint64_t{picture.bytes} * 8, Pixels(), rates.targetBits,
                            m_state.rateBalance);
    }
    WriteOutput(slices, qp, code == 2, layer);
    ++m_state.pictures;
    // The listener gets the reconstruction at the coded size, padding included, with the pitch's
    // spare bytes left out.
    if (m_listener) {
      const uint32_t pitch = m_state.referencePitch;
      for (uint32_t y = 0; y < picture.height; ++y)
        picture.luma.insert(picture.luma.end(), current.pLuma + size_t{y} * pitch,
                            current.pLuma + size_t{y} * pitch + width);
      for (uint32_t y = 0; y < picture.height / 2; ++y)
        picture.chroma.insert(picture.chroma.end(), current.pChroma + size_t{y} * pitch,
                              current.pChroma + size_t{y} * pitch + width);
      m_listener(picture);
    }
  }

  // The slice segments into the ring at the write position, then the task's record.
  void WriteOutput(const std::vector<ByteVector>& slices, int qp, bool intra, uint32_t layer) {
    ByteVector bytes;
    for (const ByteVector& slice : slices) Append(bytes, slice);
    if (!m_coding) bytes.clear();
    const uint32_t ringSize = m_task.bitstreamSize;
    Require(bytes.size() <= ringSize, "a picture does not fit the bitstream ring");
    const std::span<uint8_t> ring = RequireMemory(m_submission, m_task.bitstream, ringSize, "the bitstream ring");
    // The stored offset may come from a larger ring, so it is brought inside this task's ring
    // before use.
    const uint32_t offset = m_state.bitstreamOffset % ringSize;
    // A picture may wrap round the ring's end: at offset 900 of a 1000-byte ring, 250 bytes put
    // 100 at the end and 150 at the start, and the next offset is 150.
    const size_t head = std::min<size_t>(bytes.size(), ringSize - offset);
    std::copy_n(bytes.begin(), head, ring.begin() + offset);
    std::copy(bytes.begin() + static_cast<ptrdiff_t>(head), bytes.end(), ring.begin());
    m_state.bitstreamOffset = static_cast<uint32_t>((offset + bytes.size()) % ringSize);

    const std::span<uint8_t> feedback =
        RequireMemory(m_submission, m_task.feedback,
                      kFeedbackHeaderBytes + uint64_t{m_task.feedbackEntries} * kFeedbackBytes, "the feedback ring");
    // The ring opens with the read index and then the write index, both counting records rather
    // than bytes.
    uint32_t indices[2];
    std::memcpy(indices, feedback.data(), sizeof indices);
    const uint32_t write = indices[1];
    Require(write < m_task.feedbackEntries, "the feedback ring's write index lies outside it");
    // Full means that the next write index would meet the read index, so a ring of 4 entries holds
    // 3 records. Equal indices are left to mean empty.
    Require((write + 1) % m_task.feedbackEntries != indices[0], "the feedback ring is full");
    std::array<uint32_t, kFeedbackWords> record{};
    record[0] = m_task.id;
    record[2] = 1;  // the task's last record
    record[4] = 1;  // with bitstream data
    record[5] = offset;
    record[6] = static_cast<uint32_t>(bytes.size());
    // The picture is coded with a single QP, so the four QP words are the same.
    for (uint32_t word : {12u, 13u, 14u, 15u}) record[word] = static_cast<uint32_t>(qp);
    record[21] = static_cast<uint32_t>(bytes.size() * 8);
    record[64] = layer;
    record[78] = kFrameTimeMicroseconds;
    record[79] = intra ? 1 : 2;
    // The filter runs before the copy, so what it changes in the record is what lands in the ring.
    if (m_filter) m_filter(record);
    std::memcpy(feedback.data() + kFeedbackHeaderBytes + size_t{write} * kFeedbackBytes, record.data(), kFeedbackBytes);
    // The write index moves on after the record has been copied, so it does not announce an entry
    // that is still unwritten. The read index is left alone.
    const uint32_t next = (write + 1) % m_task.feedbackEntries;
    std::memcpy(feedback.data() + 4, &next, sizeof next);
  }

  const Submission& m_submission;
  const std::function<void(const EncodedPicture&)>& m_listener;
  const FeedbackFilter& m_filter;
  bool m_coding;
  Task m_task;
  SessionState m_state;
  uint8_t* m_pSessionBytes = nullptr;
};

}  // namespace zorn

// Looks at the fixed start of a buffer: a session package of 24 bytes takes words 0 to 5 and a
// task header of 20 bytes words 6 to 10, hence the minimum of 11 words.
bool IsZornHevcWork(std::span<const uint32_t> words) {
  // The other interface of the path opens alike, but names its firmware interface where this one's session
  // package keeps a reserved 0.
  return words.size() >= 11 && words[0] == 24 && words[1] == zorn::kSession && words[3] == 0 && words[6] == 20 &&
         words[7] == zorn::kTaskHeader;
}

void RunZornHevc(const Submission& submission, const std::function<void(const EncodedPicture&)>& listener,
                 const FeedbackFilter& filter, bool coding) {
  // The run lives as a temporary inside the call, so the references that it holds stay valid
  // throughout.
  ReportingFaults(submission, [&] { zorn::ZornRun(submission, listener, filter, coding).Run(); });
}

}  // namespace zyl::sim
