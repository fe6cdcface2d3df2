/*
 * Runs the work submitted to the encode queues: EncodeEngine::Run picks a handler by queue type
 * and by the first words, and what is left goes to EncodeRun as firmware packages. EncodeRun walks
 * one indirect buffer after another, checks each package's size and lets Apply sort its words into
 * the lasting SessionState or the Task of that buffer. Finish then codes the picture, writes its
 * bytes and feedback slots and stores the state. The state is worked on as a copy and goes back to
 * the session buffer only at the end of Finish, so a fault on the way leaves the stored session as
 * it was. Within a buffer the session package has to precede packages that touch the state, and
 * the encode picture has to precede the encode operation.
 */
#include "sim/engines/encode/encode_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "sim/engines/encode/block_map.h"
#include "sim/engines/encode/format_converter.h"
#include "sim/engines/encode/h264/slice_coder.h"
#include "sim/engines/encode/hevc/slice_coder.h"
#include "sim/engines/encode/hevc/stream_headers.h"
#include "sim/engines/encode/lanth_engine.h"
#include "sim/engines/encode/packages.h"
#include "sim/engines/encode/rate_follower.h"
#include "sim/engines/encode/zorn_hevc_engine.h"
#include "sim/engines/engine_fault.h"

namespace zyl::sim {
namespace {

using namespace encode;

// OpenSession asks for access to this many bytes at the session address, though just the front of
// them holds SessionState.
constexpr uint32_t kSessionBufferSize = 0x20000;
// Initialize sets this mark and Finish clears it for a closing task; Session() refuses to work on
// a buffer without it, so stale or foreign memory is not taken for a session.
constexpr uint32_t kSessionMark = 0x53455353;
// The size word and the identifier word, both of which a package's size counts in.
constexpr uint32_t kPackageHeaderBytes = 8;
// For the H.264 context pictures, whose pitch is worked out here: a width of 1920 gives 2048. The
// HEVC path reads its pitch from the context package instead.
constexpr uint32_t kReferencePitchAlignment = 256;
constexpr uint32_t kMaxLayers = 4;
// Bounds both the slots that a context package may list and the index into
// SessionState::slotParity.
constexpr uint32_t kMaxContextEntries = 34;
constexpr int kMaxQp = 51;
// In force until a picture parameter set among the header units gives another value.
constexpr uint32_t kDefaultPicInitQp = 26;
constexpr uint32_t kConversionTableWord = 1728;  // the conversion table package's fourth word

// Where the statistics records of a full slot keep what the log shows of a picture. The video cores count the
// picture's cycles; the decode engine gives its time for the picture instead, in microseconds.
struct StatisticsPlaces {
  // Byte offsets from the start of the record named beside each. WriteSlot adds the basic slot in
  // front: on the third generation record A starts at 60 and record B at 60 + 224 = 284, so the
  // frame's bits lie at byte 100 and the cycles at 364.
  uint32_t qp;                        // record A
  uint32_t frameBits;                 // record A
  uint32_t layer;                     // record A
  // This and the next are optional so that WriteSlot writes the one that the generation's record
  // has and leaves the other place alone.
  std::optional<uint32_t> cycles;     // record B
  std::optional<uint32_t> frameTime;  // record B
};
constexpr StatisticsPlaces kVideoCoreStatistics{.qp = 0, .frameBits = 40, .layer = 216, .cycles = 80};
constexpr StatisticsPlaces kDecodeEngineStatistics{.qp = 0, .frameBits = 36, .layer = 208, .frameTime = 52};
// The same figure goes into the slot for each picture, whatever its size.
constexpr uint32_t kFrameTimeMicroseconds = 1000;

// LayerInit fills in the numbers; the follower instead learns from the pictures coded, so it must
// survive between submissions with the rest of the state.
struct LayerRates {
  // Bits of a whole frame, which ShareOfPicture halves for a field. At 0 the layer has no target,
  // and ChooseQp falls back on the task's QP word.
  uint32_t targetBits = 0;
  // Whole bits in the upper word and the fraction in the lower; PeakOfPicture drops the fraction.
  uint64_t peakBits = 0;  // 32.32 fixed point
  uint64_t bufferBits = 0;
  encode::RateFollower follower;
};

// Both bounds are inclusive. Without rate control the QP is used as it stands and the bounds do
// not move it.
struct PictureQp {
  uint32_t qp = 26;
  uint32_t minimum = 0;
  uint32_t maximum = kMaxQp;
};

// A session stays Unknown from Initialize until its SessionInit. Finish sends such a session down
// the H.264 path, which refuses it because the width is still 0.
enum class Codec : uint32_t { Unknown, H264, Hevc };

// All that the engine keeps of a session between submissions. It lives in the session buffer.
struct SessionState {
  uint32_t mark = 0;
  Codec codec = Codec::Unknown;
  // The coded size, padding included. For H.264 fields the height is that of one field, so
  // EncodePicture doubles it to read the input frame.
  uint32_t alignedWidth = 0;
  uint32_t alignedHeight = 0;
  // Padding at the right and bottom, to be taken off the aligned size for the visible one: 1088
  // aligned rows with 8 extra give 1080.
  uint32_t extraColumns = 0;
  uint32_t extraRows = 0;
  uint32_t maxLayers = 1;
  // HEVC cuts slices by ctusPerSlice when this is 1 and otherwise codes one slice; the H.264 path
  // goes by mbsPerSlice alone.
  uint32_t sliceMode = 0;
  // 0 means the whole picture in one slice.
  uint32_t mbsPerSlice = 0;
  uint32_t cabac = 0;
  uint32_t cabacInitIdc = 0;
  uint32_t deblockingDisabled = 0;
  // Half of the filter offsets, as the package gives them; CodeSlices doubles them for the coder.
  int32_t alphaDiv2 = 0;
  int32_t betaDiv2 = 0;
  uint32_t rateControlMethod = 0;
  // A cursor: LayerInit and PictureRateControl write to the layer that the last LayerSelect named.
  // It is kept between buffers, so a selection holds until the next one.
  uint32_t selectedLayer = 0;
  std::array<LayerRates, kMaxLayers> rates{};
  int64_t rateBalance = 0;        // bits above the layers' targets so far
  encode::PeakBucket peakBucket;  // of the whole stream: every layer's peak is the stream's
  std::array<PictureQp, kMaxLayers> pictureQp{};
  // Where the next piece starts in the bitstream buffer, which is filled as a ring across pictures
  // and submissions.
  uint32_t bitstreamOffset = 0;
  // The slice header carries the QP as a difference from this: QP 30 against 26 is sent as 4.
  uint32_t picInitQp = kDefaultPicInitQp;
  int32_t chromaQpIndexOffset = 0;
  uint32_t constrainedIntra = 0;
  uint32_t pictures = 0;
  // EncodePicture sets the entry of the slot it rebuilds into, and reads the reference's entry to
  // learn which rows of a frame that field belongs in.
  std::array<uint32_t, kMaxContextEntries>
      slotParity{};  // of the picture in each context slot: 0 a frame, 1 top, 2 bottom field
  // HEVC: the rules of the last parameter sets, or what the packages say where the engine sees none.
  hevc::StreamRules hevc{};
  // Counts in slice mode 1; 0 then still means one slice for the whole picture.
  uint32_t ctusPerSlice = 0;
  // Kept as the package's raw number. ConversionSetup refuses a number that InputPackingOf does
  // not know, and the readers dereference that function's answer without testing it.
  uint32_t inputPacking = 0;  // of the conversion set-up, which comes once
};
// The state moves to and from the session buffer by memcpy. A member that owns memory, such as a
// vector, would leave a dangling pointer there, and a state larger than the buffer would write
// past the bytes that Access granted.
static_assert(std::is_trivially_copyable_v<SessionState> && sizeof(SessionState) <= kSessionBufferSize);

// The upper word comes first: {0x1, 0x2000} is address 0x100002000.
uint64_t AddressAt(std::span<const uint32_t> words, size_t at) { return uint64_t{words[at]} << 32 | words[at + 1]; }

// Undoes the signed Exp-Golomb mapping, where odd codes are positive and even ones negative or
// zero: 0, 1, 2, 3, 4 become 0, 1, -1, 2, -2.
int32_t ReadSigned(BitReader& reader) {
  const uint32_t code = reader.Unsigned();
  return code % 2 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
}

// The rules of a picture parameter set that the slice data depends on.
void ReadPictureParameterSet(ByteView unit, SessionState& state) {
  // The escape bytes have to go before any field is read, or each field after one would be read
  // from shifted bits. The caller has already cut off the start code.
  const ByteVector payload = Unescape(unit);
  BitReader reader(payload);
  reader.Bits(8);  // the NAL unit header
  // The identifiers of the picture and sequence parameter sets. Like the other results dropped
  // below, they are read to move on to the next field, as Exp-Golomb codes have no fixed length.
  reader.Unsigned();
  reader.Unsigned();
  state.cabac = reader.Flag();
  reader.Flag();
  // The field holds the number of groups less one, so 0 is the ordinary single group.
  Require(reader.Unsigned() == 0, "the picture parameter set asks for slice groups");
  reader.Unsigned();
  reader.Unsigned();
  Require(!reader.Flag(), "the picture parameter set asks for weighted prediction");
  reader.Bits(2);
  // Coded as a distance from 26: a field of -3 gives an initial QP of 23.
  state.picInitQp = static_cast<uint32_t>(26 + ReadSigned(reader));
  ReadSigned(reader);
  state.chromaQpIndexOffset = ReadSigned(reader);
  reader.Flag();  // deblocking_filter_control_present_flag
  state.constrainedIntra = reader.Flag();
  // One check at the end covers all the reads above. By then the state has been changed, but a
  // refusal leaves before Finish copies it back, so the stored session keeps its former values.
  Require(!reader.Overran(), "the picture parameter set is cut short");
}

// The header units of a package: {kind, length}, then the bytes of an escaped unit with its start code.
struct HeaderUnit {
  uint32_t kind = 0;
  ByteVector bytes;
};

// In memory the ring is 8 bytes of indices and then slotCount slots of slotSize bytes. The two
// sizes are equal until a statistics layout adds its records to the slot.
struct Ring {
  uint64_t address = 0;
  uint32_t slotCount = 0;
  uint32_t slotSize = 0;
  uint32_t basicSize = 0;
};

// What one task's packages said.
struct Task {
  // Tells a buffer without task information from one whose identifier happens to be 0; Finish
  // requires it.
  bool present = false;
  uint32_t id = 0;
  // The most feedback slots that the picture may use. WritePieces gathers slices into that many
  // pieces if there are more slices than slots.
  uint32_t slots = 0;
  bool encode = false;
  bool close = false;
  std::vector<HeaderUnit> headerUnits;
  // This and the spans below look into the submission's own words and are no copies, so they last
  // as long as the submission does. An empty span means that the package did not come.
  std::span<const uint32_t> sliceTemplate;
  std::span<const uint32_t> picture;
  std::span<const uint32_t> layout;
  std::span<const uint32_t> context;
  std::optional<Ring> ring;
  uint64_t bitstream = 0;
  uint32_t bitstreamSize = 0;
  // Copied from the session's selected layer when the picture's rate control comes, so a later
  // LayerSelect in the same buffer does not move the picture to another layer.
  uint32_t layer = 0;
  std::optional<PictureQp> qp;
  std::optional<ConversionTable> conversionTable;
};

// An eight-bit 4:2:0 picture that owns its samples, with Cb and Cr interleaved in one plane of
// half the rows. Both planes use the width as their pitch, so 1920x1088 takes 2088960 bytes of
// luma and 1044480 of chroma. The planes it hands out point into it and die with it.
class Picture264 {
 public:
  Picture264(uint32_t width, uint32_t height) : m_pitch(width), m_luma(width * height), m_chroma(width * height / 2) {}

  h264::Planes Planes() { return {m_luma.data(), m_pitch, m_chroma.data(), m_pitch}; }
  h264::ConstPlanes ConstPlanes() const { return {m_luma.data(), m_pitch, m_chroma.data(), m_pitch}; }
  std::vector<uint8_t>& Luma() { return m_luma; }
  std::vector<uint8_t>& Chroma() { return m_chroma; }
  uint32_t Pitch() const { return m_pitch; }

 private:
  uint32_t m_pitch;
  std::vector<uint8_t> m_luma;
  std::vector<uint8_t> m_chroma;
};

// Holds references to the submission and the listener, so it must not outlive the call that made
// it. One object runs all the buffers of a submission: the task is reset and the state loaded anew
// for each, whereas m_structure and m_referenceField carry over unless a picture sets them.
class EncodeRun {
 public:
  EncodeRun(const Submission& submission, Generation generation,
            const std::function<void(const EncodedPicture&)>& listener, bool coding)
      : m_submission(submission), m_generation(generation), m_listener(listener), m_coding(coding) {}

  void Run() {
    // Indirect buffers lie end to end, and each tells where it ends. One is finished and its state
    // stored before the next is read, so a later buffer for the same session builds on the earlier
    // one's results.
    std::span<const uint32_t> words = m_submission.Words();
    while (!words.empty()) words = words.subspan(RunBuffer(words));
  }

 private:
  // One indirect buffer; answers its length in words.
  size_t RunBuffer(std::span<const uint32_t> words) {
    // These two generations give the buffer's length up front in a session header. The others give
    // it in the task information, so until that comes the walk is bounded by the whole submission.
    const bool withHeader = m_generation == Generation::Second || m_generation == Generation::Third;
    size_t length = words.size();
    size_t at = 0;
    // Nothing of the last buffer's task may leak into this one. A null session tells Session() and
    // Finish() that no session package has come.
    m_task = {};
    m_session = nullptr;
    while (at < length) {
      Require(length - at >= 2, "a package header is cut short");
      const uint32_t size = words[at];
      const uint32_t id = words[at + 1];
      const std::optional<PackageRule> rule = FindPackage(m_generation, id);
      if (!rule) throw EngineFault("package " + Hex(id) + " is of no kind that this engine knows");
      const std::string name(rule->name);
      // The order of these tests matters: a size under 8 would make the payload length below wrap
      // around. The size counts bytes and includes the header, so 24 leaves a payload of 4 words.
      Require(size >= kPackageHeaderBytes && size % 4 == 0 && size / 4 <= length - at,
              (name + " has a size that does not fit the buffer").c_str());
      const std::span<const uint32_t> payload = words.subspan(at + 2, size / 4 - 2);
      // The second payload word counts the bytes that follow it, padded to whole words: 5 bytes
      // need a payload of (5 + 3) / 4 + 2 = 4 words. Header units are read on the strength of this
      // check.
      if (rule->variable) {
        Require(payload.size() >= 2 && (payload[1] + 3) / 4 + 2 == payload.size(),
                (name + " is not as long as its length word says").c_str());
      } else {
        Require(payload.size() * 4 == rule->payloadSize, (name + " is not of the size the firmware expects").c_str());
      }
      // Tested on the first package alone. The session has to be open early because most later
      // packages change its state.
      if (at == 0) {
        const Operation first = withHeader ? Operation::SessionHeader : Operation::Session;
        Require(rule->operation == first, "an indirect buffer does not open as the firmware expects");
      }
      if (rule->operation == Operation::SessionHeader) {
        // The length counts bytes from the start of the buffer, this package included, which is
        // why the header may stand nowhere else.
        Require(at == 0 && payload[0] == 2 && payload[1] % 4 == 0 && payload[1] / 4 <= words.size(),
                "the session header does not give the buffer's length");
        length = payload[1] / 4;
      }
      if (rule->operation == Operation::TaskInfo) {
        Require(payload[0] % 4 == 0 && payload[0] / 4 <= words.size() - at,
                "the task information's length runs past the buffer");
        // The task's length counts from its own package: 200 bytes at word 10 put the end at word
        // 60. Where there is no session header this sets the end of the walk; where there is one,
        // the check below makes the two agree.
        if (!withHeader) length = at + payload[0] / 4;
        Require(at + payload[0] / 4 == length, "the task information's length does not reach the end of the buffer");
      }
      // Apply indexes the payload with fixed numbers and relies on the size having been matched
      // with the rule above.
      Apply(*rule, payload, name);
      at += size / 4;
    }
    // Coding waits for the end of the buffer, so packages that come after the encode operation
    // still count for its picture.
    Finish();
    return length;
  }

  // The gate to the session state: answers it only once a session package has loaded it and its
  // mark shows that it was initialised. The cases in Apply that go on to use m_state directly lean
  // on a call to this first.
  SessionState& Session(const std::string& name) {
    Require(m_session != nullptr, (name + " comes before the session package").c_str());
    Require(m_state.mark == kSessionMark, (name + " comes before the session was initialised").c_str());
    return m_state;
  }

  void Apply(const PackageRule& rule, std::span<const uint32_t> w, const std::string& name) {
    switch (rule.operation) {
      case Operation::SessionHeader: break;
      case Operation::Session: OpenSession(w); break;
      case Operation::TaskInfo:
        Require(!m_task.present, "a second task information stands in one buffer");
        m_task.present = true;
        m_task.id = w[1];
        m_task.slots = w[2];
        Require(m_task.slots >= 1, "a task reserves no feedback slot");
        break;
      // Does not go through Session(), which would refuse a buffer that has no mark yet.
      // Everything else returns to its default, the bitstream offset and the rate history
      // included.
      case Operation::Initialize: m_state = {.mark = kSessionMark}; break;
      case Operation::Close:
        Session(name);
        // Just noted here. Finish takes the mark away after the slots are written, so a task can
        // still code a picture and close its session.
        m_task.close = true;
        break;
      case Operation::Encode:
        Session(name);
        // The picture must have come already; the other packages that coding needs are checked
        // when the picture is coded.
        Require(!m_task.picture.empty(), "the encode operation comes without an encode picture");
        m_task.encode = true;
        break;
      case Operation::SessionInit: {
        SessionState& state = Session(name);
        // The video cores lead with the codec, 1 for H.264 and 0 for HEVC; the decode engine codes HEVC only.
        const bool decodeEngine = m_generation == Generation::DecodeEngine;
        // The decode engine has no codec word, so its first word is the width and must not be
        // tested as a codec.
        Require(decodeEngine || w[0] <= 1, "the session initialisation names no codec");
        state.codec = decodeEngine || w[0] == 0 ? Codec::Hevc : Codec::H264;
        // Past the codec word both layouts go on with the same four words, so one span serves the
        // two.
        const std::span<const uint32_t> size = w.subspan(decodeEngine ? 0 : 1);
        state.alignedWidth = size[0];
        state.alignedHeight = size[1];
        state.extraColumns = size[2];
        state.extraRows = size[3];
        if (state.codec == Codec::Hevc) {
          // Width comes in whole 64-sample blocks but height in steps of 16, so the last row of
          // tree blocks can be partly filled. Padding below one step keeps at least one visible
          // column and row, which the edge repetition needs.
          Require(state.alignedWidth % 64 == 0 && state.alignedHeight % 16 == 0 && state.alignedWidth != 0 &&
                      state.alignedHeight != 0 && state.extraColumns < 64 && state.extraRows < 16,
                  "the session initialisation gives no size in whole coding tree blocks");
          // EncodeHevcPicture compares the size in these rules with the session's once a sequence
          // parameter set is known.
          state.hevc.width = state.alignedWidth;
          state.hevc.height = state.alignedHeight;
          break;
        }
        // 1920x1080 arrives as 1920x1088 with 8 extra rows. Since the padding is less than a
        // macroblock, the visible size cannot fall to 0.
        Require(state.alignedWidth % 16 == 0 && state.alignedHeight % 16 == 0 && state.alignedWidth != 0 &&
                    state.alignedHeight != 0 && state.extraColumns < 16 && state.extraRows < 16,
                "the session initialisation gives no size in whole macroblocks");
        break;
      }
      case Operation::TemporalLayers:
        // The layers in use may exceed the maximum: the picture management clamps them.
        Require(w[0] >= 1 && w[0] <= kMaxLayers && w[1] >= 1 && w[1] <= kMaxLayers,
                "the temporal layers are out of range");
        Session(name).maxLayers = w[0];
        if (!m_state.hevc.sps) {
          // The sets of the temporal-layer patterns, and the POC's bits, that the parameter sets would give.
          constexpr uint32_t kPatternSets[] = {1, 2, 4, 8};
          // The range check above keeps the index within the four patterns. Three layers give 4
          // short-term sets and 4 bits of picture order count, four layers give 8 sets and 5 bits.
          m_state.hevc.shortTermSets = kPatternSets[w[0] - 1];
          m_state.hevc.log2PocLsb = w[0] == kMaxLayers ? 5 : 4;
        }
        break;
      case Operation::LayerSelect:
        // Checked because the number later indexes the rates and QP arrays directly.
        Require(w[0] < kMaxLayers, "the rate-control layer select names no layer");
        Session(name).selectedLayer = w[0];
        break;
      case Operation::SliceControl:
        Session(name).sliceMode = w[0];
        m_state.mbsPerSlice = w[1];
        break;
      case Operation::HevcSliceControl:
        Require(w[0] <= 1, "the slice control names no slice mode");
        Session(name).sliceMode = w[0];
        m_state.ctusPerSlice = w[1];
        break;
      case Operation::HevcCodingTools:
        Require(w[0] <= 1, "the coding tools give no minimum coding block");
        // Where no parameter set comes, the blocks follow the coding tools.
        if (!Session(name).hevc.sps) {
          // A word of 0 means coding blocks down to 8 samples, transform blocks down to 4 and a
          // depth of 6 - 3 + 1 = 4; a word of 1 means 16, 8 and a depth of 3. The 6 is the log2 of
          // the 64-sample tree block.
          m_state.hevc.log2MinCbSize = static_cast<int>(w[0]) + 3;
          m_state.hevc.log2MinTbSize = m_state.hevc.log2MinCbSize - 1;
          m_state.hevc.depthInter = m_state.hevc.depthIntra = 6 - m_state.hevc.log2MinCbSize + 1;
        }
        Require(w[3] <= 1, "the coding tools' constrained intra prediction is neither 0 nor 1");
        // This one belongs to the picture parameter set, so that set's presence decides, while the
        // block sizes above hang on the sequence parameter set.
        if (!m_state.hevc.pps) m_state.hevc.constrainedIntra = w[3] != 0;
        break;
      case Operation::HevcDeblocking: {
        // The offsets arrive as two's complement words, so 0xFFFFFFFE is -2. They are checked even
        // where a parameter set overrides them.
        const auto beta = static_cast<int32_t>(w[2]), tc = static_cast<int32_t>(w[3]);
        Require(std::abs(beta) <= 6 && std::abs(tc) <= 6, "the filter offsets are out of range");
        if (!Session(name).hevc.pps) {
          hevc::StreamRules& rules = m_state.hevc;
          rules.loopFilterAcrossSlices = w[0] != 0;
          rules.deblockingDisabled = w[1] != 0;
          // With the filter off the offsets are held at 0, whatever the package says.
          rules.betaOffsetDiv2 = rules.deblockingDisabled ? 0 : beta;
          rules.tcOffsetDiv2 = rules.deblockingDisabled ? 0 : tc;
          rules.cbQpOffset = static_cast<int32_t>(w[4]);
          rules.crQpOffset = static_cast<int32_t>(w[5]);
        }
        break;
      }
      case Operation::CodecTools:
        // A picture parameter set writes this field and `cabac` too. Of the package and the set,
        // the one that comes later in the submission stands.
        Session(name).constrainedIntra = w[0] != 0;
        Session(name).cabac = w[1];
        m_state.cabacInitIdc = w[2];
        Require(w[2] <= 2, "the codec tools give no cabac_init_idc");
        break;
      case Operation::LoopFilter:
        Session(name).deblockingDisabled = w[0];
        // Signed and halved, hence the range of -6 to 6; the coder gets -12 to 12.
        m_state.alphaDiv2 = static_cast<int32_t>(w[1]);
        m_state.betaDiv2 = static_cast<int32_t>(w[2]);
        Require(std::abs(m_state.alphaDiv2) <= 6 && std::abs(m_state.betaDiv2) <= 6,
                "the filter offsets are out of range");
        break;
      case Operation::RateControlMethod:
        Require(w[0] <= 4, "the rate-control method is of no known kind");
        // 0 switches rate control off: the QP word is taken as given, no peak is kept, and neither
        // follower nor bucket is updated.
        Session(name).rateControlMethod = w[0];
        // Rate control moves the QP within the picture, as the parameter set it goes with allows.
        if (!m_state.hevc.pps) m_state.hevc.cuQpDelta = w[0] != 0;
        break;
      case Operation::LayerInit: {
        // The layer chosen by the last LayerSelect. Its follower is left alone, so new rates in
        // the middle of a stream keep what was learnt from earlier pictures.
        LayerRates& rates = Session(name).rates[m_state.selectedLayer];
        rates.targetBits = w[5];
        rates.peakBits = uint64_t{w[6]} << 32 | w[7];
        rates.bufferBits = encode::PeakBucket::SizeOf(w[4], w[1]);
        break;
      }
      case Operation::PictureRateControl: {
        const PictureQp qp{w[0], w[1], w[2]};
        // Holds the three words within the codec's range, but does not ask that the QP lie between
        // the two bounds.
        Require(qp.minimum <= qp.maximum && qp.maximum <= kMaxQp && qp.qp <= kMaxQp,
                "the picture's QP words are out of range");
        Session(name).pictureQp[m_state.selectedLayer] = qp;
        m_task.layer = m_state.selectedLayer;
        // The task gets its own copy with the layer, and this is the one that ChooseQp and
        // HighestQp read. Without it a coded picture is refused.
        m_task.qp = qp;
        break;
      }
      case Operation::HeaderUnit: {
        // The codec decides how a unit is read, so the session initialisation has to come before
        // the header units.
        if (Session(name).codec == Codec::Hevc) {
          m_task.headerUnits.push_back(ReadHevcHeaderUnit(w));
          break;
        }
        Require(w[0] <= 5 && w[0] != 1, "a header unit is of no known kind");
        // Four bytes to a word, the first in its top bits.
        ByteVector unit(w[1]);
        for (uint32_t i = 0; i < w[1]; ++i) unit[i] = static_cast<uint8_t>(w[2 + i / 4] >> (24 - 8 * (i % 4)));
        // Five bytes are the start code and the one-byte H.264 unit header, the least that can be
        // read.
        Require(unit.size() >= 5 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1,
                "a header unit lacks its start code");
        // Kind 3 is the picture parameter set, the one unit whose contents the H.264 path needs.
        // The first four bytes are the start code, which the reader does not expect.
        if (w[0] == 3) ReadPictureParameterSet(ByteView(unit).subspan(4), m_state);
        m_task.headerUnits.push_back({w[0], std::move(unit)});
        break;
      }
      case Operation::SliceHeader: m_task.sliceTemplate = w; break;
      case Operation::EncodePicture: m_task.picture = w; break;
      case Operation::PictureLayout: m_task.layout = w; break;
      case Operation::EncodeContext: m_task.context = w; break;
      case Operation::FeedbackRing:
        // At least two slots, because one always stays empty to tell a full ring from an empty
        // one.
        Require(w[0] == 1 && w[3] >= 2 && w[4] == BasicSlotSize(),
                "the feedback ring is not laid out as the firmware expects");
        m_task.ring = Ring{.address = AddressAt(w, 1), .slotCount = w[3], .slotSize = w[4], .basicSize = w[4]};
        break;
      case Operation::StatisticsLayout:
        // The ring must come first, since its slot size grows here.
        Require(m_task.ring.has_value(), "the statistics layout comes without a feedback ring");
        Require(w[0] == 0x8000001 && w[1] == RecordASize() && w[2] == 0x8000002 && w[3] == RecordBSize(),
                "the statistics records are not those the firmware writes");
        // Each slot now holds the basic part and both records: 60 + 224 + 180 = 464 bytes on the
        // third generation, 40 + 220 + 116 = 376 on the decode engine.
        m_task.ring->slotSize = m_task.ring->basicSize + w[1] + w[3];
        break;
      case Operation::Bitstream:
        Require(w[0] == 1 && w[3] != 0, "the bitstream buffer is empty");
        m_task.bitstream = AddressAt(w, 1);
        m_task.bitstreamSize = w[3];
        // Asked for already here, so a buffer that cannot be reached stops the task before a
        // picture is coded. WritePieces asks again when it writes.
        Require(!m_submission.Access(m_task.bitstream, m_task.bitstreamSize, "the bitstream buffer").empty(), "");
        break;
      case Operation::ConversionSetup:
        Require(InputPackingOf(w[6]).has_value(),
                "the conversion set-up names a packing that this engine does not read");
        Session(name).inputPacking = w[6];
        break;
      case Operation::Efc: {
        Require(w[2] != 0 && w[3] == kConversionTableWord,
                "the conversion table is not laid out as the firmware expects");
        const std::span<const uint8_t> bytes =
            RequireMemory(m_submission, AddressAt(w, 0), w[2], "the conversion table");
        // The table is read at once and belongs to the task, not the session. Each buffer whose
        // input needs converting therefore has to bring it, though the packing itself is
        // remembered from the set-up.
        m_task.conversionTable = ReadConversionTable(bytes);
        Require(m_task.conversionTable.has_value(), "the conversion table is too short for a table");
        break;
      }
      case Operation::ExtraOutputPicture:
      case Operation::ExtraInputPicture:
      case Operation::ExtraInputBuffer:
      case Operation::QpMap:
      case Operation::ExtraOutputBuffer:
        // These packages are accepted when their first word switches them off, and refused
        // otherwise instead of being ignored.
        Require(w[0] == 0, (name + " asks for what this engine does not do").c_str());
        break;
      // Packages that the table knows but that change nothing here; they still need an open,
      // initialised session.
      default: Session(name); break;
    }
  }

  // In bytes. WriteSlot fills ten words, which is exactly the smallest of these sizes, so a
  // smaller one would let it write past the basic part.
  uint32_t BasicSlotSize() const {
    switch (m_generation) {
      case Generation::First: return 48;
      case Generation::DecodeEngine: return 40;
      default: return 60;
    }
  }
  // The size of record A is also the distance from its start to record B; WriteSlot relies on the
  // statistics layout having been checked against it.
  uint32_t RecordASize() const { return m_generation == Generation::DecodeEngine ? 220 : 224; }
  uint32_t RecordBSize() const {
    switch (m_generation) {
      case Generation::Third: return 180;
      case Generation::DecodeEngine: return 116;
      default: return 152;
    }
  }

  // A header unit of an HEVC session: the engine reads its parameter sets for the rules of the slice data.
  HeaderUnit ReadHevcHeaderUnit(std::span<const uint32_t> w) {
    // The kinds as each engine numbers them: the access unit delimiter, the three parameter sets, then SEI.
    const bool decodeEngine = m_generation == Generation::DecodeEngine;
    // The decode engine counts its kinds from 1, so a sequence parameter set is kind 3 there and
    // kind 2 on the video cores. Taking `first` off gives one numbering for both.
    const uint32_t first = decodeEngine ? 1 : 0;
    // Up to kind 5 on the decode engine, 4 on the first generation and 7 on the others.
    const uint32_t last = decodeEngine || m_generation == Generation::First ? first + 4 : 7;
    Require(w[0] >= first && w[0] <= last, "a header unit is of no known kind");
    ByteVector unit(w[1]);
    for (uint32_t i = 0; i < w[1]; ++i) unit[i] = static_cast<uint8_t>(w[2 + i / 4] >> (24 - 8 * (i % 4)));
    // Six bytes are the start code and the two-byte HEVC unit header.
    Require(unit.size() >= 6 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1,
            "a header unit lacks its start code");
    constexpr uint32_t kSps = 2, kPps = 3;
    // What the sets say goes into the session state, so it holds for later buffers that bring no
    // sets of their own.
    if (w[0] - first == kSps) hevc::ReadSps(unit, m_state.hevc);
    if (w[0] - first == kPps) hevc::ReadPps(unit, m_state.hevc);
    return {w[0], std::move(unit)};
  }

  void OpenSession(std::span<const uint32_t> w) {
    // The decode engine's package leads with a word of 0.
    const bool decodeEngine = m_generation == Generation::DecodeEngine;
    if (decodeEngine) Require(w[0] == 0, "the session package's first word is not 0");
    // The words further on are read by the layout of this interface, so another version is refused
    // before the address is used.
    Require(w[decodeEngine ? 1 : 0] == InterfaceVersionOf(m_generation),
            "the session package names another firmware interface");
    // Not every video core's package has this fourth word; its length was already matched with the
    // generation's rule.
    if (!decodeEngine && w.size() > 3) Require(w[3] == 1, "the session package's last word is not 1");
    const std::span<std::byte> bytes =
        m_submission.Access(AddressAt(w, decodeEngine ? 2 : 1), kSessionBufferSize, "the session buffer");
    Require(!bytes.empty(), "");
    // The pointer is kept for Finish, while the work is done on the copy in m_state. Each buffer
    // loads the state afresh, so sessions can alternate within a submission.
    m_session = bytes.data();
    std::memcpy(&m_state, m_session, sizeof(m_state));
  }

  void Finish() {
    // A buffer without a session package has no state to store and no task to answer.
    if (!m_session) return;
    Require(m_task.present, "an indirect buffer holds no task");
    // The coding functions write their own slots. A task without a picture, or with one that is
    // being skipped, gets a single empty slot if it named a ring, so whoever waits for the
    // feedback still sees the task end.
    if (m_task.encode && m_coding) {
      m_state.codec == Codec::Hevc ? EncodeHevcPicture() : EncodePicture();
    } else if (m_task.ring) {
      WriteSlot({.last = true});
    }
    // After the coding, which still needed the session, and before the copy back, so that the next
    // buffer finds it closed.
    if (m_task.close) m_state.mark = 0;
    std::memcpy(m_session, &m_state, sizeof(m_state));
  }

  // What one feedback slot tells. Offset and size are bytes of the bitstream buffer and may wrap
  // past its end; frameBits is of the whole picture and the same in each of its pieces.
  struct Piece {
    bool first = false;
    bool last = false;
    bool bitstream = false;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t qp = 0;
    uint32_t frameBits = 0;
  };

  void WriteSlot(const Piece& piece) {
    Require(m_task.ring.has_value(), "a task comes without a feedback ring");
    const Ring& ring = *m_task.ring;
    // Widened to 64 bits before multiplying, as a large slot count could overflow 32.
    const uint64_t ringBytes = 8 + uint64_t{ring.slotCount} * ring.slotSize;
    const std::span<std::byte> bytes = m_submission.Access(ring.address, ringBytes, "the feedback ring");
    Require(!bytes.empty(), "");
    // The first index is where the reader stands and the second where the next slot is written.
    // Equal indices mean an empty ring.
    uint32_t indices[2];
    std::memcpy(indices, bytes.data(), sizeof(indices));
    // Has to come before the index is used, since it is read from shared memory and becomes an
    // offset into the ring.
    Require(indices[0] < ring.slotCount && indices[1] < ring.slotCount, "the feedback ring's indices are out of range");
    // One slot is kept free: of 4 slots with the reader at 1 and the writer at 0, the next
    // position (0 + 1) % 4 is 1, so the ring counts as full although slot 0 is unused. Filling it
    // would make the indices equal, as in an empty ring.
    Require((indices[1] + 1) % ring.slotCount != indices[0], "the feedback ring is full");
    std::byte* slot = bytes.data() + 8 + uint64_t{indices[1]} * ring.slotSize;
    // The slot may hold an older task's feedback, and the statistics below fill in just a few of
    // their places.
    std::memset(slot, 0, ring.slotSize);
    const uint32_t basic[] = {m_task.id,    piece.first, piece.last, 0, piece.bitstream,
                              piece.offset, piece.size,  0,          0, 0};
    std::memcpy(slot, basic, sizeof(basic));
    // True only after a statistics layout has enlarged the slot.
    if (ring.slotSize > ring.basicSize) {
      const auto put = [&](uint32_t offset, uint32_t value) { std::memcpy(slot + offset, &value, sizeof(value)); };
      const uint32_t recordA = ring.basicSize;
      const uint32_t recordB = recordA + RecordASize();
      const StatisticsPlaces& places =
          m_generation == Generation::DecodeEngine ? kDecodeEngineStatistics : kVideoCoreStatistics;
      put(recordA + places.qp, piece.qp);
      put(recordA + places.frameBits, piece.frameBits);
      put(recordA + places.layer, m_task.layer);
      // The cycle count is simply the number of blocks, one for each macroblock or coding tree
      // unit. It is 0 if nothing has been coded yet.
      if (places.cycles) put(recordB + *places.cycles, m_mbs);
      if (places.frameTime) put(recordB + *places.frameTime, kFrameTimeMicroseconds);
    }
    // The index moves on after the slot is filled, so a reader that follows it does not find a
    // half-written slot. The first index belongs to the reader and is not touched.
    const uint32_t next = (indices[1] + 1) % ring.slotCount;
    std::memcpy(bytes.data() + 4, &next, sizeof(next));
  }

  // The planes of one entry of the encode context buffer.
  h264::Planes ContextPlanes(uint32_t entry, uint32_t pitch, uint32_t height) {
    // Words 0 and 1 are the address, word 5 the number of slots, and from word 6 on each slot has
    // a luma and a chroma offset: slot 2 uses words 10 and 11. The pitch comes from the caller.
    const std::span<const uint32_t> c = m_task.context;
    Require(!c.empty(), "the encode picture comes without an encode context buffer");
    Require(c[5] <= kMaxContextEntries && entry < c[5],
            "the encode picture names a context slot that the layout lacks");
    const std::span<std::byte> buffer = m_submission.AccessToEnd(AddressAt(c, 0), "the encode context buffer");
    Require(!buffer.empty(), "");
    const uint64_t luma = c[6 + 2 * entry];
    const uint64_t chroma = c[7 + 2 * entry];
    // In 64 bits, so that neither the product nor the sums below can wrap and slip past the bounds
    // check.
    const uint64_t lumaBytes = uint64_t{pitch} * height;
    Require(luma + lumaBytes <= buffer.size() && chroma + lumaBytes / 2 <= buffer.size(),
            "a picture of the encode context buffer runs past its end");
    auto* base = reinterpret_cast<uint8_t*>(buffer.data());
    return {base + luma, pitch, base + chroma, pitch};
  }

  // The visible input picture as 8-bit 4:2:0, through the format converter when the conversion set-up named
  // another packing. The codecs count the pitches differently; these are in bytes.
  ConvertedPicture ReadVisibleInput(uint32_t width, uint32_t height, uint64_t firstPitch, uint64_t secondPitch) {
    const std::span<const uint32_t> p = m_task.picture;
    // The dereference relies on ConversionSetup having refused unknown packings.
    const InputPacking packing = *InputPackingOf(m_state.inputPacking);
    const uint32_t sampleBytes = SampleBytesOf(packing);
    const uint64_t rowBytes = uint64_t{width} * sampleBytes;
    const bool twoPlanes = HasTwoPlanes(packing);
    const uint32_t chromaRows = (height + 1) / 2;
    // Chroma has one Cb and Cr pair for two columns, rounded up: at one byte a sample, a visible
    // width of 1919 still needs 960 pairs, or 1920 bytes.
    const uint64_t chromaRowBytes = uint64_t{(width + 1) / 2 * 2} * sampleBytes;
    Require(firstPitch >= rowBytes && (!twoPlanes || secondPitch >= chromaRowBytes),
            "the input picture's pitch is below its width");
    // Both pitches are narrowed to 32 bits for the converter below, so a larger one has to be
    // refused before that.
    Require(firstPitch <= UINT32_MAX && secondPitch <= UINT32_MAX, "the input picture's pitch is out of range");
    const std::span<const uint8_t> first =
        RequireMemory(m_submission, AddressAt(p, 2), firstPitch * (height - 1) + rowBytes,
                      twoPlanes ? "the input picture's luma" : "the input picture");
    std::span<const uint8_t> second;
    if (twoPlanes) {
      second = RequireMemory(m_submission, AddressAt(p, 4), secondPitch * (chromaRows - 1) + chromaRowBytes,
                             "the input picture's chroma");
    }
    // A packing with one plane leaves `second` empty, so its pointer is null.
    const PackedInput input{.packing = packing,
                            .pFirst = first.data(),
                            .firstPitch = static_cast<uint32_t>(firstPitch),
                            .pSecond = second.data(),
                            .secondPitch = static_cast<uint32_t>(secondPitch)};
    if (packing != InputPacking::Yuv420) {
      Require(m_task.conversionTable.has_value(), "the input picture needs the conversion table, which the task lacks");
      return Convert(input, *m_task.conversionTable, width, height);
    }
    // Nothing to convert: the rows are copied one by one to drop the pitch. Luma rows end up
    // `width` bytes apart, chroma rows the width rounded up to even.
    ConvertedPicture visible{.width = width, .height = height};
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* pRow = input.pFirst + uint64_t{y} * input.firstPitch;
      visible.luma.insert(visible.luma.end(), pRow, pRow + width);
    }
    for (uint32_t y = 0; y < chromaRows; ++y) {
      const uint8_t* pRow = input.pSecond + uint64_t{y} * input.secondPitch;
      visible.chroma.insert(visible.chroma.end(), pRow, pRow + chromaRowBytes);
    }
    return visible;
  }

  // The input picture, its edges repeated out to whole macroblocks.
  Picture264 ReadInput(uint32_t width, uint32_t height, uint32_t extraRows) {
    // The low byte alone is tested; the rest of the word is not looked at.
    Require((m_task.picture[8] & 0xFF) == 0, "the input picture is not linear");
    const uint32_t visibleWidth = width - m_state.extraColumns;
    // The caller gives the rows, because for fields the input is the whole frame and has twice the
    // padding of one field.
    const uint32_t visibleHeight = height - extraRows;
    const uint32_t unit = PitchUnitOf(*InputPackingOf(m_state.inputPacking));
    // Kept in a member since Report hands the unpadded input to the listener after coding.
    m_input = ReadVisibleInput(visibleWidth, visibleHeight, uint64_t{m_task.picture[6]} * unit,
                               uint64_t{m_task.picture[7]} * unit);
    Picture264 input(width, height);
    for (uint32_t y = 0; y < height; ++y) {
      // Rows past the visible ones repeat the last: with 1080 visible of 1088, rows 1080 to 1087
      // all copy row 1079.
      const uint8_t* row = m_input.luma.data() + uint64_t{std::min(y, visibleHeight - 1)} * visibleWidth;
      uint8_t* out = input.Luma().data() + uint64_t{y} * width;
      std::memcpy(out, row, visibleWidth);
      std::fill(out + visibleWidth, out + width, row[visibleWidth - 1]);
    }
    const uint32_t chromaRows = (visibleHeight + 1) / 2;
    const uint32_t bytes = (visibleWidth + 1) / 2 * 2;
    for (uint32_t y = 0; y < height / 2; ++y) {
      const uint8_t* row = m_input.chroma.data() + uint64_t{std::min(y, chromaRows - 1)} * bytes;
      uint8_t* out = input.Chroma().data() + uint64_t{y} * width;
      std::memcpy(out, row, bytes);
      // Filled in pairs, so that Cb and Cr stay in turn; repeating the last byte alone would put
      // Cr into both.
      for (uint32_t x = bytes; x < width; x += 2) std::memcpy(out + x, row + bytes - 2, 2);
    }
    return input;
  }

  // The template's segments with first_mb_in_slice and slice_qp_delta where its operations say.
  void WriteSliceHeader(BitWriter& writer, uint32_t firstMb, int qpDelta) const {
    // Words 0 to 15 hold the header's bits, and from word 16 on come up to 16 entries of an
    // operation and a bit count. Operation 0 ends them.
    const std::span<const uint32_t> t = m_task.sliceTemplate;
    uint32_t word = 0;
    for (uint32_t entry = 0; entry < 16; ++entry) {
      const uint32_t operation = t[16 + 2 * entry];
      if (operation == 0) return;
      if (operation == 0x20000) {
        writer.Unsigned(firstMb);
      } else if (operation == 0x20001) {
        writer.Signed(qpDelta);
      } else {
        Require(operation == 1, "the slice-header template holds an operation of no known kind");
        const uint32_t bits = t[17 + 2 * entry];
        // Keeps the copy within the sixteen words of bits; past them it would take the entries
        // themselves for header bits.
        Require(word * 32 + bits <= 16 * 32, "the slice-header template's bits run past its words");
        for (uint32_t bit = 0; bit < bits; ++bit) {
          const uint32_t position = word * 32 + bit;
          writer.Flag(t[position / 32] >> (31 - position % 32) & 1);
        }
        // Each copied segment starts on a fresh word, however few bits the last one had: after 8
        // bits from word 0, the next segment begins at word 1.
        word += (bits + 31) / 32;
      }
    }
  }

  // The slice type and whether the picture is an IDR picture, as the template's bits have them.
  std::pair<h264::SliceType, bool> SliceKindOf() const {
    const std::span<const uint32_t> t = m_task.sliceTemplate;
    Require(!t.empty(), "the encode picture comes without a slice-header template");
    // With the first segment just 8 bits long and first_mb_in_slice after it, the second segment
    // starts at word 1 with slice_type. The two reads below depend on that layout.
    Require(t[16] == 1 && t[17] == 8 && t[18] == 0x20000 && t[20] == 1,
            "the slice-header template does not open with the NAL unit header and first_mb_in_slice");
    const uint8_t nalHeader = static_cast<uint8_t>(t[0] >> 24);
    std::array<uint8_t, 4> second{};
    for (int i = 0; i < 4; ++i) second[i] = static_cast<uint8_t>(t[1] >> (24 - 8 * i));
    BitReader reader(second);
    const uint32_t sliceType = reader.Unsigned() % 5;
    Require(sliceType == 0 || sliceType == 2, "the slice-header template asks for a slice type this engine lacks");
    // The unit type is the low five bits of the header byte: 0x65 gives 5, an IDR slice.
    return {sliceType == 2 ? h264::SliceType::I : h264::SliceType::P, (nalHeader & 0x1F) == 5};
  }

  // Reads m_rated, so CodeWithinBudget has to describe the picture there first. Without rate
  // control or a target the QP comes from the task's words, else from the layer's follower.
  int ChooseQp() {
    Require(m_task.qp.has_value(), "the encode picture comes without its rate control");
    const PictureQp& words = *m_task.qp;
    if (m_state.rateControlMethod == 0) return static_cast<int>(words.qp);
    LayerRates& rates = m_state.rates[m_task.layer];
    const int minimum = static_cast<int>(words.minimum);
    if (rates.targetBits == 0) return std::clamp(static_cast<int>(words.qp), minimum, static_cast<int>(words.maximum));
    // A layer's first pictures start where the base layer is.
    const int start = m_task.layer != 0 ? m_state.rates[0].follower.Qp() : -1;
    return rates.follower.Choose(m_rated.intra, m_rated.pixels, ShareOfPicture(rates.targetBits), PeakRoom(), start,
                                 minimum, HighestQp());
  }

  // The highest QP that a picture may be given: the task's maximum, and where that is H.264's coarsest, the steps
  // past it that the coder takes as coarser choices at QP 51.
  int HighestQp() const {
    const int maximum = m_task.qp ? static_cast<int>(m_task.qp->maximum) : kMaxQp;
    // An H.264 maximum of 51 is raised by the coder's extra steps, but one of 40 stays 40, since
    // the task then wants finer pictures than the codec's coarsest.
    return m_state.codec == Codec::H264 && maximum == kMaxQp ? kMaxQp + h264::kMaxDecisionSteps : maximum;
  }

  // The peak bits of a picture of the task's layer, 0 where the rate control sets none.
  uint64_t PeakOfPicture() const {
    const LayerRates& rates = m_state.rates[m_task.layer];
    // The shift keeps the whole bits of the 32.32 number. A field gets half of them.
    return m_state.rateControlMethod != 0 && rates.targetBits != 0 ? ShareOfPicture(rates.peakBits >> 32) : 0;
  }
  // The most bits that the picture may take and keep the peak over the buffer; 0: no limit.
  uint64_t PeakRoom() const {
    const uint64_t peak = PeakOfPicture();
    // 0 means no limit to the callers, so a bucket without room has to answer 1, or the tightest
    // case would turn into no limit at all.
    return peak != 0 ? std::max<uint64_t>(m_state.peakBucket.Room(peak, m_state.rates[m_task.layer].bufferBits), 1) : 0;
  }

  // The most bits that the picture may take before it is coded again coarser; 0: no limit.
  uint64_t RateLimit() const {
    const uint64_t peak = PeakOfPicture();
    // Without a peak there is no rate limit, and only the reserved bytes can cause another try.
    if (peak == 0) return 0;
    const LayerRates& rates = m_state.rates[m_task.layer];
    return rates.follower.Limit(m_rated.intra, ShareOfPicture(rates.targetBits), peak, PeakRoom());
  }

  // Codes the picture at the chosen QP, and again at coarser ones until it fits the bytes that its task reserved and,
  // under rate control, keeps near its plan and the peak over the buffer; `qp` is the one it took.
  template <typename CodeAt>
  std::vector<ByteVector> CodeWithinBudget(uint32_t reserved, bool intra, uint64_t pixels, int& qp, CodeAt codeAt) {
    // First of all, because ChooseQp, RateLimit and later FollowRate read it.
    m_rated = {.intra = intra, .pixels = pixels};
    qp = ChooseQp();
    // Worked out once: the follower and the bucket do not change until FollowRate, after the last
    // try.
    const uint64_t limit = RateLimit();
    size_t headerBytes = 0;
    // The header units go out with the picture, so they count against both the reserved bytes and
    // the rate limit.
    for (const HeaderUnit& unit : m_task.headerUnits) headerBytes += unit.bytes.size();
    const int maximum = HighestQp();
    for (;;) {
      // Each try codes the whole picture again into the same reconstruction planes. As the last
      // try is the one returned, those planes match the slices.
      std::vector<ByteVector> slices = codeAt(qp);
      size_t total = headerBytes;
      for (const ByteVector& slice : slices) total += slice.size();
      // The rate limit gives way at the maximum: a picture still too large there is kept, provided
      // it fits the reserved bytes.
      const bool overLimit = limit != 0 && total * 8 > limit && qp < maximum;
      if (total <= reserved && !overLimit) return slices;
      // Those bytes are a hard bound, so for them the QP may go past the task's maximum as far as
      // the codec's 51. Only beyond that is the picture refused.
      Require(qp < std::max(maximum, kMaxQp), "the picture does not fit the bytes its task reserved");
      const int coarser = overLimit ? encode::RateFollower::CoarserBy(total * 8, limit) : 0;
      // Too many bytes move the QP by at least 6 each time. With a start of 30, a maximum of 40
      // and no rate limit, the tries run 30, 36, 42, 48 and 51, and then the picture is refused.
      qp = std::min(qp + (total > reserved ? std::max(coarser, 6) : coarser), std::max(maximum, kMaxQp));
    }
  }

  // A layer's rates are of frames: each field of a frame takes half of the frame's bits.
  uint64_t ShareOfPicture(uint64_t frameBits) const {
    return m_structure == h264::Structure::Frame ? frameBits : frameBits / 2;
  }

  // After a picture: the next QP of its layer, from the bits it took and the balance so far.
  void FollowRate(int qp, uint64_t bits) {
    // With no rate control or no target the bucket and the balance stay as they were, just as
    // ChooseQp does not look at the follower then.
    if (m_state.rateControlMethod == 0) return;
    LayerRates& rates = m_state.rates[m_task.layer];
    if (rates.targetBits == 0) return;
    // The bucket takes in the bits actually spent, headers included, so that PeakRoom for the next
    // picture starts from there.
    m_state.peakBucket.Pour(bits, PeakOfPicture());
    rates.follower.Follow(m_rated.intra, qp, bits, m_rated.pixels, ShareOfPicture(rates.targetBits),
                          m_state.rateBalance);
  }

  void EncodePicture() {
    const SessionState& state = m_state;
    // Catches a session that never got its initialisation, whatever its codec field says.
    Require(state.alignedWidth != 0, "the encode operation comes before the session initialisation");
    Require(m_task.bitstream != 0, "the encode operation comes without a bitstream buffer");
    const std::span<const uint32_t> p = m_task.picture;
    Require(!m_task.layout.empty() && m_task.layout[0] <= 2, "the picture layout names no picture structure");
    // The check above holds the word to the three structures, which makes the cast valid. It is
    // set early because the shares of the rates and the slice coding read it.
    m_structure = static_cast<h264::Structure>(m_task.layout[0]);
    const bool field = m_structure != h264::Structure::Frame;
    // The third generation keeps a further word before the field layout.
    const uint32_t fieldLayout = m_task.layout[m_generation == Generation::Third ? 2 : 1];
    Require(!field || fieldLayout == 2, "this engine takes fields only interleaved in their frame");
    const uint32_t width = state.alignedWidth;
    const uint32_t height = state.alignedHeight;  // of a field when the pictures are fields
    // Rounded up to a multiple of 256, as no word of the package gives the pitch.
    const uint32_t pitch = (width + kReferencePitchAlignment - 1) / kReferencePitchAlignment * kReferencePitchAlignment;
    const auto [sliceType, idr] = SliceKindOf();
    // Fields lie interleaved in the input, so the full frame is read with twice the field's rows
    // and padding. The coder picks out the rows of its structure.
    const Picture264 input =
        ReadInput(width, field ? 2 * height : height, field ? 2 * state.extraRows : state.extraRows);
    // The number also indexes slotParity below, so it is bounded here besides the layout's own
    // count.
    Require(p[10] < kMaxContextEntries, "the encode picture names no context slot");
    const h264::Planes slot = ContextPlanes(p[10], pitch, height);
    std::optional<h264::Planes> referenceSlot;
    if (sliceType == h264::SliceType::P) {
      // The reference must be another slot, because the reconstruction is written while the
      // reference is still being read.
      Require(p[9] != p[10] && p[9] < kMaxContextEntries, "a P picture names its own slot as its reference");
      referenceSlot = ContextPlanes(p[9], pitch, height);
    }

    // A field is coded in the rows of its parity of a frame, and its reference is the field that its slot holds,
    // in the rows of that field's parity; each slot holds one field.
    std::optional<Picture264> frame;
    std::optional<Picture264> referenceFrame;
    // For a frame the coder rebuilds straight into the context slot and reads its reference from
    // one; for a field both are replaced below by planes of a temporary frame.
    h264::Planes reconstruction = slot;
    std::optional<h264::ConstPlanes> reference;
    if (referenceSlot) {
      reference = h264::ConstPlanes{referenceSlot->pLuma, referenceSlot->lumaPitch, referenceSlot->pChroma,
                                    referenceSlot->chromaPitch};
    }
    if (field) {
      frame.emplace(width, 2 * height);
      reconstruction = frame->Planes();
      if (referenceSlot) {
        m_referenceField = static_cast<h264::Structure>(m_state.slotParity[p[9]]);
        // A parity of 0 marks a slot that holds a frame or that this session has not written.
        Require(m_referenceField != h264::Structure::Frame, "a field names a frame as its reference");
        referenceFrame.emplace(width, 2 * height);
        // Only the rows of the reference's parity are filled in; the other rows of the temporary
        // frame stay 0.
        CopyField(*referenceSlot, referenceFrame->Planes(), m_referenceField, width, height, true);
        reference = referenceFrame->ConstPlanes();
      }
    }
    // Evaluated from left to right: 1920 / 16 * 1088 / 16 is 8160. For a field the height is the
    // field's, so this counts half a frame.
    m_mbs = width / 16 * height / 16;
    // A count of 0 becomes the whole picture, which also keeps CodeEachSlice from a step of 0.
    const uint32_t perSlice = state.mbsPerSlice != 0 ? std::min(state.mbsPerSlice, m_mbs) : m_mbs;
    const uint32_t reserved = p[1];

    int qp = 0;
    const std::vector<ByteVector> slices = CodeWithinBudget(
        reserved, sliceType == h264::SliceType::I, uint64_t{width} * height, qp,
        [&](int pictureQp) { return CodeSlices(input, reconstruction, reference, sliceType, pictureQp, perSlice); });
    // Copied out once the QP is settled, so tries that were thrown away do not reach the context
    // slot.
    if (field) CopyField(slot, frame->Planes(), m_structure, width, height, false);
    // Set for frames as well, so a slot used for a field before is not taken for one again.
    m_state.slotParity[p[10]] = static_cast<uint32_t>(m_structure);
    WritePieces(slices, qp);
    m_state.pictures += 1;
    // The QP can stand above 51 by the coder's extra steps, and what is reported stops at 51.
    Report(slot, width, height, std::min(qp, kMaxQp), slices);
  }

  // HEVC.

  // The slice segment header of one slice: the template's segments, which start on a byte, with the engine's
  // fields where its operations say.
  struct HevcTemplate {
    uint32_t nalType = 0;
    hevc::SliceFields fields;
  };

  // The operation codes of the engine's template entries.
  struct HevcOperations {
    uint32_t independent, copy, firstSlice, address, qpDelta, saoFlags, loopFilter;
  };
  HevcOperations HevcOperationCodes() const {
    // The same number means different things on the two engines: 1 opens the independent part here
    // but copies bits on the video cores. The last two operations have no code on the decode
    // engine.
    if (m_generation == Generation::DecodeEngine) return {1, 2, 3, 4, 5, UINT32_MAX, UINT32_MAX};
    return {0x10000, 1, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005};
  }

  // Calls `visit(operation, bitPosition, bitCount)` for each entry up to the end.
  template <typename Visit>
  void WalkHevcTemplate(Visit visit) const {
    const std::span<const uint32_t> t = m_task.sliceTemplate;
    Require(!t.empty(), "the encode picture comes without a slice-header template");
    const HevcOperations codes = HevcOperationCodes();
    // Counts template bits, which only copied segments use up. The other entries have a count of 0
    // and leave it in place.
    uint32_t position = 0;
    for (uint32_t entry = 0; entry < 16; ++entry) {
      const uint32_t operation = t[16 + 2 * entry];
      if (operation == 0) return;
      uint32_t bits = 0;
      if (operation == codes.copy) {
        bits = t[17 + 2 * entry];
        Require(position + bits <= 16 * 32, "the slice-header template's bits run past its words");
      } else {
        Require(operation == codes.independent || operation == codes.firstSlice || operation == codes.address ||
                    operation == codes.qpDelta || operation == codes.saoFlags || operation == codes.loopFilter,
                "the slice-header template holds an operation of no known kind");
      }
      visit(operation, position, bits);
      // A segment starts on the next whole byte, not the next word as in the H.264 template: after
      // 5 bits from position 0 the next one begins at 8.
      position += (bits + 7) / 8 * 8;
    }
  }

  // Position 0 is the top bit of the first word; position 40 is bit 23 of the second.
  bool TemplateBit(uint32_t position) const { return m_task.sliceTemplate[position / 32] >> (31 - position % 32) & 1; }

  // What the template says of the slices: the unit's type and the fields of its independent part.
  HevcTemplate ReadHevcTemplate() const {
    // Joins the segments copied between the `independent` operation and the QP delta into one run
    // of bits and has that parsed, since the slice type and the other fields can lie across
    // several segments.
    const HevcOperations codes = HevcOperationCodes();
    HevcTemplate header;
    BitWriter independent;
    size_t independentBits = 0;
    bool inIndependent = false, first = true;
    WalkHevcTemplate([&](uint32_t operation, uint32_t position, uint32_t bits) {
      if (first) {
        Require(operation == codes.copy && bits == 16, "the slice-header template does not open with the unit header");
        // One bit stands before the six-bit type in the unit header: a first word of 0x26010000
        // gives 19.
        header.nalType = (m_task.sliceTemplate[0] >> 25) & 0x3F;
        first = false;
      }
      if (operation == codes.independent) inIndependent = true;
      // What is copied after the QP delta is not among the fields parsed here, so collecting
      // stops.
      if (operation == codes.qpDelta) inIndependent = false;
      if (operation != codes.copy || !inIndependent) return;
      for (uint32_t bit = 0; bit < bits; ++bit) independent.Flag(TemplateBit(position + bit));
      // The exact count goes along, because the run need not end on a byte.
      independentBits += bits;
    });
    const hevc::StreamRules& rules = m_state.hevc;
    // Where no parameter set said whether long-term pictures are named, the bits tell.
    const bool parsed = rules.longTermKnown
                            ? hevc::ReadSliceFields(independent.Bytes(), independentBits, header.nalType, rules,
                                                    rules.longTermPresent, header.fields)
                            : hevc::ReadSliceFields(independent.Bytes(), independentBits, header.nalType, rules, false,
                                                    header.fields) ||
                                  hevc::ReadSliceFields(independent.Bytes(), independentBits, header.nalType, rules,
                                                        true, header.fields);
    // Slices built on misread fields would not decode, so the picture is refused before anything
    // is coded.
    Require(parsed, "the slice-header template's fields do not follow the parameter sets");
    return header;
  }

  void WriteHevcSliceHeader(BitWriter& writer, uint32_t firstCtu, uint32_t ctus, int qpDelta) const {
    const HevcOperations codes = HevcOperationCodes();
    const hevc::StreamRules& rules = m_state.hevc;
    WalkHevcTemplate([&](uint32_t operation, uint32_t position, uint32_t bits) {
      if (operation == codes.copy) {
        // Copied as they are; the parsing in ReadHevcTemplate does not alter what goes into the
        // stream.
        for (uint32_t bit = 0; bit < bits; ++bit) writer.Flag(TemplateBit(position + bit));
      } else if (operation == codes.firstSlice) {
        writer.Flag(firstCtu == 0);
      } else if (operation == codes.address && firstCtu != 0) {
        if (rules.dependentSlices) writer.Flag(false);
        // Just enough bits for the highest address: a picture of 1920x1088 has 30 * 17 = 510
        // units, and 509 needs 9 bits.
        writer.Bits(static_cast<unsigned>(std::bit_width(ctus - 1)), firstCtu);
      } else if (operation == codes.qpDelta) {
        writer.Signed(qpDelta);
      } else if (operation == codes.saoFlags) {
        // Both flags say off, for luma and for chroma. They exist only when the sequence parameter
        // set turns the tool on, so writing them regardless would shift the rest of the header.
        if (rules.sao) writer.Flag(false).Flag(false);
      } else if (operation == codes.loopFilter) {
        writer.Flag(rules.loopFilterAcrossSlices);
      }
    });
    // A one and then zeros up to the byte, so that the slice data starts on a whole byte.
    writer.Flag(true);  // byte_alignment()
    while (writer.Position() % 8) writer.Flag(false);
  }

  struct HevcPicture {
    uint32_t pitch = 0;  // bytes
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
    hevc::Planes Planes() { return {luma.data(), pitch, chroma.data(), pitch}; }
    hevc::ConstPlanes ConstPlanes() const { return {luma.data(), pitch, chroma.data(), pitch}; }
  };

  // The input picture at the coded size, its edges repeated. Pitches come in the units of the picture's samples.
  // The input picture, its edges repeated out to the coded size. An input of another packing goes through the
  // format converter first.
  HevcPicture ReadHevcInput(uint32_t width, uint32_t height, uint32_t sampleBytes) {
    const std::span<const uint32_t> p = m_task.picture;
    const bool decodeEngine = m_generation == Generation::DecodeEngine;
    // The decode engine's pitches are used as bytes, whereas the video cores' are scaled below to
    // become bytes.
    uint32_t lumaPitch = p[6], chromaPitch = p[7];
    if (decodeEngine) {
      Require(p[8] == 0 && p[9] == 0, "the input picture is not linear");
    } else {
      Require(p[8] == 0, "the input picture is not linear");
      // Luma in samples, chroma in pairs of them.
      lumaPitch *= sampleBytes;
      chromaPitch *= 2 * sampleBytes;
    }
    const uint32_t visibleWidth = width - m_state.extraColumns;
    const uint32_t visibleHeight = height - m_state.extraRows;
    const uint32_t rowBytes = visibleWidth * sampleBytes;
    const uint32_t chromaRowBytes = (visibleWidth + 1) / 2 * 2 * sampleBytes;
    const uint32_t chromaRows = (visibleHeight + 1) / 2;
    // Emptied first: samples of two bytes are not copied into it, and the listener then gets empty
    // input planes and not those of an earlier picture.
    m_input = {};
    if (!decodeEngine && m_state.inputPacking != static_cast<uint32_t>(InputPacking::Yuv420)) {
      Require(sampleBytes == 1, "the format converter makes pictures of eight bits only");
      // The pitches count the packing's samples, chroma in pairs of them.
      const uint64_t unit = SampleBytesOf(*InputPackingOf(m_state.inputPacking));
      m_input = ReadVisibleInput(visibleWidth, visibleHeight, p[6] * unit, p[7] * 2 * unit);
      // The converted planes have no gaps between rows, so the row lengths serve as pitches.
      return PadHevcInput(m_input.luma.data(), visibleWidth, m_input.chroma.data(), chromaRowBytes, width, height, 1);
    }
    Require(lumaPitch >= rowBytes && chromaPitch >= chromaRowBytes, "the input picture's pitch is below its width");
    const auto luma = m_submission.Access(AddressAt(p, 2), uint64_t{lumaPitch} * (visibleHeight - 1) + rowBytes,
                                          "the input picture's luma");
    const auto chroma = m_submission.Access(AddressAt(p, 4), uint64_t{chromaPitch} * (chromaRows - 1) + chromaRowBytes,
                                            "the input picture's chroma");
    Require(!luma.empty() && !chroma.empty(), "");
    // A copy just for the listener; the padding below reads the submission's memory directly.
    if (sampleBytes == 1) m_input = CopyVisibleInput(luma, lumaPitch, chroma, chromaPitch, visibleWidth, visibleHeight);
    return PadHevcInput(reinterpret_cast<const uint8_t*>(luma.data()), lumaPitch,
                        reinterpret_cast<const uint8_t*>(chroma.data()), chromaPitch, width, height, sampleBytes);
  }

  // The visible samples of a picture of eight bits, as the engine read it.
  static ConvertedPicture CopyVisibleInput(std::span<const std::byte> luma, uint32_t lumaPitch,
                                           std::span<const std::byte> chroma, uint32_t chromaPitch, uint32_t width,
                                           uint32_t height) {
    ConvertedPicture visible{.width = width, .height = height};
    const auto append = [](std::vector<uint8_t>& plane, std::span<const std::byte> from, size_t bytes) {
      const auto* pFrom = reinterpret_cast<const uint8_t*>(from.data());
      plane.insert(plane.end(), pFrom, pFrom + bytes);
    };
    // Each row starts a pitch further on, but only the visible bytes are taken, so the copy has no
    // gaps.
    for (uint32_t y = 0; y < height; ++y) append(visible.luma, luma.subspan(uint64_t{y} * lumaPitch), width);
    for (uint32_t y = 0; y < (height + 1) / 2; ++y)
      append(visible.chroma, chroma.subspan(uint64_t{y} * chromaPitch), (width + 1) / 2 * 2);
    return visible;
  }

  // Spreads the visible picture over the coded size by repeating its last column and row. It takes
  // any source pitch, so both converted and directly read pictures come through here.
  HevcPicture PadHevcInput(const uint8_t* pLuma, uint32_t lumaPitch, const uint8_t* pChroma, uint32_t chromaPitch,
                           uint32_t width, uint32_t height, uint32_t sampleBytes) const {
    const uint32_t visibleWidth = width - m_state.extraColumns;
    const uint32_t visibleHeight = height - m_state.extraRows;
    const uint32_t rowBytes = visibleWidth * sampleBytes;
    const uint32_t chromaRowBytes = (visibleWidth + 1) / 2 * 2 * sampleBytes;
    const uint32_t chromaRows = (visibleHeight + 1) / 2;
    HevcPicture input{.pitch = width * sampleBytes};
    input.luma.resize(uint64_t{input.pitch} * height);
    input.chroma.resize(uint64_t{input.pitch} * height / 2);
    // `unit` is the number of samples repeated together: 1 for luma and 2 for a Cb and Cr pair.
    // With two-byte samples a chroma step is therefore 4 bytes.
    const auto widen = [sampleBytes](const uint8_t* row, uint32_t bytes, uint8_t* out, uint32_t outBytes,
                                     uint32_t unit) {
      std::memcpy(out, row, bytes);
      for (uint32_t x = bytes; x < outBytes; x += unit * sampleBytes)
        std::memcpy(out + x, row + bytes - unit * sampleBytes, unit * sampleBytes);
    };
    for (uint32_t y = 0; y < height; ++y) {
      // Held at the last visible row, so the rows of padding repeat it.
      const uint8_t* row = pLuma + uint64_t{std::min(y, visibleHeight - 1)} * lumaPitch;
      widen(row, rowBytes, input.luma.data() + uint64_t{y} * input.pitch, input.pitch, 1);
    }
    for (uint32_t y = 0; y < height / 2; ++y) {
      const uint8_t* row = pChroma + uint64_t{std::min(y, chromaRows - 1)} * chromaPitch;
      widen(row, chromaRowBytes, input.chroma.data() + uint64_t{y} * input.pitch, input.pitch, 2);
    }
    return input;
  }

  // The planes of one picture of the encode context buffer, whose pitch counts samples.
  hevc::Planes HevcContextPlanes(uint32_t entry, uint32_t height, uint32_t sampleBytes) const {
    const std::span<const uint32_t> c = m_task.context;
    Require(!c.empty(), "the encode picture comes without an encode context buffer");
    // The decode engine has one more word before the pitches. From `first` on come the luma pitch,
    // the chroma pitch, the number of slots and then two offsets for each: slot 1 of a video core
    // uses words 8 and 9.
    const uint32_t first = m_generation == Generation::DecodeEngine ? 4 : 3;
    const uint32_t pitch = c[first] * sampleBytes;
    const uint32_t count = c[first + 2];
    Require(count <= kMaxContextEntries && entry < count,
            "the encode picture names a context slot that the layout lacks");
    // One pitch serves both planes below, so two different ones have to be refused.
    Require(c[first] >= m_state.alignedWidth && c[first + 1] == c[first],
            "the encode context's pitches are below the picture");
    const std::span<std::byte> buffer = m_submission.AccessToEnd(AddressAt(c, 0), "the encode context buffer");
    Require(!buffer.empty(), "");
    const uint64_t luma = c[first + 3 + 2 * entry];
    const uint64_t chroma = c[first + 4 + 2 * entry];
    // As in ContextPlanes, 64-bit sums keep the bounds check from wrapping.
    const uint64_t lumaBytes = uint64_t{pitch} * height;
    Require(luma + lumaBytes <= buffer.size() && chroma + lumaBytes / 2 <= buffer.size(),
            "a picture of the encode context buffer runs past its end");
    auto* base = reinterpret_cast<uint8_t*>(buffer.data());
    return {base + luma, pitch, base + chroma, pitch};
  }

  void EncodeHevcPicture() {
    const SessionState& state = m_state;
    const hevc::StreamRules& rules = state.hevc;
    Require(state.alignedWidth != 0, "the encode operation comes before the session initialisation");
    Require(m_task.bitstream != 0, "the encode operation comes without a bitstream buffer");
    // The planes are laid out by the session's size while a decoder goes by the parameter set, so
    // the two must agree. Without a set there is nothing to compare.
    Require(!rules.sps || (rules.width == state.alignedWidth && rules.height == state.alignedHeight),
            "the sequence parameter set is of another size than the session");
    // The session's extra columns and rows are cropped back in whole chroma samples, from the right and the bottom.
    const std::array<uint32_t, 4> window = {0, state.extraColumns / 2, 0, state.extraRows / 2};
    Require(!rules.sps || rules.conformanceWindow == window,
            "the sequence parameter set's conformance window is not the session's padding");
    const std::span<const uint32_t> p = m_task.picture;
    const bool decodeEngine = m_generation == Generation::DecodeEngine;
    // The firmware's types: 2 intra, 1 and 3 inter.
    Require(p[0] >= 1 && p[0] <= 3, "the encode picture is of a type this engine lacks");
    const bool intra = p[0] == 2;
    // The decode engine has one more word ahead of the slot numbers.
    const uint32_t referenceEntry = p[decodeEngine ? 10 : 9], currentEntry = p[decodeEngine ? 11 : 10];
    const HevcTemplate header = ReadHevcTemplate();
    // The picture package decides whether a reference is used and the template what the stream
    // says; a mismatch would give slices that cannot be decoded.
    Require((header.fields.sliceType == 2) == intra, "the slice-header template's slice type is not the picture's");

    const uint32_t width = state.alignedWidth, height = state.alignedHeight;
    // Above eight bits each sample takes two bytes, in the input and in the context alike.
    const uint32_t sampleBytes = rules.bitDepth > 8 ? 2 : 1;
    const HevcPicture input = ReadHevcInput(width, height, sampleBytes);
    const hevc::Planes slot = HevcContextPlanes(currentEntry, height, sampleBytes);
    std::optional<hevc::ConstPlanes> reference;
    if (!intra) {
      // Reading the reference from the slot being rebuilt would mix old and new samples.
      Require(referenceEntry != currentEntry, "a P picture names its own slot as its reference");
      const hevc::Planes planes = HevcContextPlanes(referenceEntry, height, sampleBytes);
      reference = hevc::ConstPlanes{planes.pLuma, planes.lumaPitch, planes.pChroma, planes.chromaPitch};
    }
    // Counts tree blocks of 64 samples here, not macroblocks. The width is a whole number of them,
    // but 1088 rows need 17 with the last one partly filled.
    m_mbs = width / 64 * ((height + 63) / 64);
    const uint32_t ctus = m_mbs;
    const uint32_t perSlice =
        state.sliceMode == 1 && state.ctusPerSlice != 0 ? std::min(state.ctusPerSlice, ctus) : ctus;
    const uint32_t reserved = p[1];

    // Set again because an earlier buffer of this submission may have coded a field, which would
    // halve the rates and mark the report as a field.
    m_structure = h264::Structure::Frame;
    int qp = 0;
    const std::vector<ByteVector> slices = CodeWithinBudget(
        reserved, intra, uint64_t{width} * height, qp,
        [&](int pictureQp) { return CodeHevcSlices(input, slot, reference, header, pictureQp, perSlice); });
    WritePieces(slices, qp);
    m_state.pictures += 1;
    // The width goes over in bytes, doubled for samples of two bytes.
    Report(slot, width * sampleBytes, height, qp, slices, rules.bitDepth);
  }

  std::vector<ByteVector> CodeHevcSlices(const HevcPicture& input, const hevc::Planes& reconstruction,
                                         const std::optional<hevc::ConstPlanes>& reference, const HevcTemplate& header,
                                         int qp, uint32_t perSlice) {
    const SessionState& state = m_state;
    const hevc::StreamRules& rules = state.hevc;
    constexpr int kLog2Ctb = 6;
    // A new coder for each try, so nothing of a rejected QP carries into the next one.
    hevc::PictureCoder coder;
    Require(coder.BeginPicture({.width = state.alignedWidth,
                                .height = state.alignedHeight,
                                .bitDepth = rules.bitDepth,
                                .log2CtbSize = kLog2Ctb,
                                .log2MinCbSize = rules.log2MinCbSize,
                                .log2MinTbSize = rules.log2MinTbSize,
                                .log2MaxTbSize = rules.log2MaxTbSize,
                                .maxTransformHierarchyDepthIntra = rules.depthIntra,
                                .maxTransformHierarchyDepthInter = rules.depthInter,
                                .cuQpDeltaEnabled = rules.cuQpDelta,
                                .diffCuQpDeltaDepth = rules.diffCuQpDeltaDepth,
                                .cbQpOffset = rules.cbQpOffset,
                                .crQpOffset = rules.crQpOffset,
                                .transformSkipEnabled = rules.transformSkip,
                                // Without a parameter set the level is not known here: no package carries it.
                                .log2ParallelMergeLevel = rules.pps ? rules.log2ParallelMergeLevel : 0,
                                .source = input.ConstPlanes(),
                                .reconstruction = reconstruction,
                                .reference = reference}),
            "the picture is of a size this engine cannot code");
    const uint32_t ctus = m_mbs;
    std::vector<ByteVector> slices =
        CodeEachSlice(ctus, perSlice, [&](BitWriter& writer, uint32_t first, uint32_t count) {
          // The header holds the QP as a difference from the initial QP in the rules, so it is
          // rebuilt for each try.
          WriteHevcSliceHeader(writer, first, ctus, qp - rules.initQp);
          const hevc::SliceSettings settings{
              .type = header.fields.sliceType == 2 ? hevc::SliceType::I : hevc::SliceType::P,
              .qp = qp,
              .cabacInitFlag = header.fields.cabacInitFlag,
              .constrainedIntra = rules.constrainedIntra,
              .maxNumMergeCand = header.fields.maxNumMergeCand,
              .deblock = !rules.deblockingDisabled,
              .filterAcrossSlices = rules.loopFilterAcrossSlices,
              .betaOffsetDiv2 = rules.betaOffsetDiv2,
              .tcOffsetDiv2 = rules.tcOffsetDiv2,
              .firstCtu = first,
              .ctuCount = count};
          return coder.CodeSlice(settings, writer);
        });
    // After the last slice and before the slices are handed back; the caller reads the
    // reconstruction only later.
    coder.EndPicture();
    return slices;
  }

  // The slices of a picture of `units` macroblocks or CTUs, `perSlice` to a slice: `codeSlice` writes each one's header
  // and data, given its first unit and count, and each becomes a NAL unit after a zero byte.
  template <typename CodeSlice>
  static std::vector<ByteVector> CodeEachSlice(uint32_t units, uint32_t perSlice, CodeSlice codeSlice) {
    std::vector<ByteVector> slices;
    // The last slice takes what is left: 8160 macroblocks at 3000 to a slice give 3000, 3000 and
    // 2160. The step must not be 0, which both callers make sure of.
    for (uint32_t first = 0; first < units; first += perSlice) {
      BitWriter writer;
      Require(codeSlice(writer, first, std::min(perSlice, units - first)), "the coder refused a slice");
      ByteVector unit{0};
      AppendNalUnit(unit, writer.Bytes());
      slices.push_back(std::move(unit));
    }
    return slices;
  }

  // Between a field's own planes and the rows of its parity in a frame: into the frame, or out of it.
  static void CopyField(const h264::Planes& field, const h264::Planes& frame, h264::Structure parity, uint32_t width,
                        uint32_t height, bool intoFrame) {
    // Row y of a field is row 2y of the frame for the top field and 2y + 1 for the bottom: row 3
    // of a bottom field is row 7.
    const uint32_t first = parity == h264::Structure::BottomField ? 1 : 0;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* pField = field.pLuma + y * field.lumaPitch;
      uint8_t* pFrame = frame.pLuma + (2 * y + first) * frame.lumaPitch;
      intoFrame ? std::memcpy(pFrame, pField, width) : std::memcpy(pField, pFrame, width);
    }
    // Half the rows but as many bytes in each, since a chroma row holds pairs.
    for (uint32_t y = 0; y < height / 2; ++y) {
      uint8_t* pField = field.pChroma + y * field.chromaPitch;
      uint8_t* pFrame = frame.pChroma + (2 * y + first) * frame.chromaPitch;
      intoFrame ? std::memcpy(pFrame, pField, width) : std::memcpy(pField, pFrame, width);
    }
  }

  std::vector<ByteVector> CodeSlices(const Picture264& input, const h264::Planes& reconstruction,
                                     const std::optional<h264::ConstPlanes>& reference, h264::SliceType sliceType,
                                     int wantedQp, uint32_t perSlice) {
    const SessionState& state = m_state;
    // Past QP 51 the levels stay at 51 and the choices take the rest.
    const int qp = std::min(wantedQp, kMaxQp);
    h264::PictureCoder coder;
    Require(coder.BeginPicture({.widthInMbs = state.alignedWidth / 16,
                                .heightInMbs = state.alignedHeight / 16,
                                .structure = m_structure,
                                .source = input.ConstPlanes(),
                                .reconstruction = reconstruction,
                                .reference = reference,
                                .referenceField = m_referenceField}),
            "the picture is of a size this engine cannot code");
    std::vector<ByteVector> slices =
        CodeEachSlice(m_mbs, perSlice, [&](BitWriter& writer, uint32_t first, uint32_t count) {
          // Takes the capped QP, because the difference in the header must match the one the
          // levels are coded with.
          WriteSliceHeader(writer, first, qp - static_cast<int>(state.picInitQp));
          const h264::SliceSettings settings{.entropy = state.cabac ? h264::Entropy::Cabac : h264::Entropy::Cavlc,
                                             .cabacInitIdc = static_cast<uint8_t>(state.cabacInitIdc),
                                             .type = sliceType,
                                             .qp = qp,
                                             .decisionSteps = wantedQp - qp,
                                             .chromaQpIndexOffset = state.chromaQpIndexOffset,
                                             .constrainedIntra = state.constrainedIntra != 0,
                                             .deblock = state.deblockingDisabled == 0,
                                             .filterOffsetA = state.alphaDiv2 * 2,
                                             .filterOffsetB = state.betaDiv2 * 2,
                                             .firstMb = first,
                                             .mbCount = count};
          return coder.CodeSlice(settings, writer);
        });
    coder.EndPicture();
    return slices;
  }

  // The header units and slices, in pieces of whole slices, one feedback slot each; `qp` is the one that the rate
  // control chose, which the slots give as far as the codec's coarsest.
  void WritePieces(const std::vector<ByteVector>& slices, int qp) {
    const std::span<std::byte> buffer =
        m_submission.Access(m_task.bitstream, m_task.bitstreamSize, "the bitstream buffer");
    Require(!buffer.empty(), "");
    // The last piece takes what the division leaves over: 7 slices in 3 slots go out as 2, 2 and
    // 3. With fewer slices than slots, the slots left over are not written.
    const size_t pieces = std::min<size_t>(m_task.slots, slices.size());
    // Added up before the first slot is written, as each slot carries the total of the whole
    // picture.
    uint64_t frameBits = 0;
    for (const HeaderUnit& unit : m_task.headerUnits) frameBits += 8 * unit.bytes.size();
    for (const ByteVector& slice : slices) frameBits += 8 * slice.size();
    size_t next = 0;
    for (size_t piece = 0; piece < pieces; ++piece) {
      ByteVector bytes;
      // The header units stand ahead of the first slice and share its piece, so they take no slot
      // of their own.
      if (piece == 0)
        for (const HeaderUnit& unit : m_task.headerUnits) Append(bytes, unit.bytes);
      const size_t end = piece + 1 == pieces ? slices.size() : next + slices.size() / pieces;
      for (; next < end; ++next) Append(bytes, slices[next]);
      // The remainder is taken again because this buffer may be smaller than the one that the
      // offset was kept for.
      const uint32_t offset = m_state.bitstreamOffset % m_task.bitstreamSize;
      // Wraps byte by byte: a piece of 300 bytes at offset 900 of a 1000-byte buffer puts 100 at
      // the end and 200 at the start, and the next piece begins at 200.
      for (size_t i = 0; i < bytes.size(); ++i)
        buffer[(offset + i) % m_task.bitstreamSize] = static_cast<std::byte>(bytes[i]);
      m_state.bitstreamOffset = static_cast<uint32_t>((offset + bytes.size()) % m_task.bitstreamSize);
      WriteSlot({.first = piece == 0,
                 .last = piece + 1 == pieces,
                 .bitstream = true,
                 .offset = offset,
                 .size = static_cast<uint32_t>(bytes.size()),
                 .qp = static_cast<uint32_t>(std::min(qp, kMaxQp)),
                 .frameBits = static_cast<uint32_t>(frameBits)});
    }
    // Once for each picture and after its last try, with the full QP, extra steps included, so
    // that the follower knows what gave these bits.
    FollowRate(qp, frameBits);
  }

  // `width` counts the bytes of a row.
  void Report(const CoderPlanes& reconstruction, uint32_t width, uint32_t height, int qp,
              const std::vector<ByteVector>& slices, int bitDepth = 8) const {
    // Without a listener the planes are not copied at all.
    if (!m_listener) return;
    EncodedPicture picture{.taskId = m_task.id,
                           .width = width,
                           .height = height,
                           .field = m_structure != h264::Structure::Frame,
                           .qp = static_cast<uint32_t>(qp),
                           .bitDepth = static_cast<uint32_t>(bitDepth)};
    for (const HeaderUnit& unit : m_task.headerUnits) picture.bytes += static_cast<uint32_t>(unit.bytes.size());
    for (const ByteVector& slice : slices) picture.bytes += static_cast<uint32_t>(slice.size());
    picture.luma.resize(uint64_t{width} * height);
    picture.chroma.resize(uint64_t{width} * height / 2);
    // Row by row, since the context slot's pitch may be larger than the width while the listener's
    // planes have no gaps.
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(picture.luma.data() + uint64_t{y} * width, reconstruction.pLuma + y * reconstruction.lumaPitch,
                  width);
    for (uint32_t y = 0; y < height / 2; ++y)
      std::memcpy(picture.chroma.data() + uint64_t{y} * width, reconstruction.pChroma + y * reconstruction.chromaPitch,
                  width);
    // The input without its padding, as kept by the read functions.
    picture.inputLuma = m_input.luma;
    picture.inputChroma = m_input.chroma;
    m_listener(picture);
  }

  const Submission& m_submission;
  const Generation m_generation;
  const std::function<void(const EncodedPicture&)>& m_listener;
  const bool m_coding;  // else every task gets one empty slot, as a picture that took no time and no bytes
  // Points into the submission's memory and stays null until OpenSession; written through only at
  // the end of Finish.
  std::byte* m_session = nullptr;
  // The working copy of the session buffer. It holds nothing usable before OpenSession has loaded
  // it, which Session() watches over.
  SessionState m_state;
  Task m_task;
  // Macroblocks for H.264, tree blocks of 64 samples for HEVC. Sets the slice bounds and doubles
  // as the cycle count in the statistics.
  uint32_t m_mbs = 0;
  ConvertedPicture m_input;  // of the H.264 picture, as the engine read it
  h264::Structure m_structure = h264::Structure::Frame;
  struct RatedPicture {
    bool intra = false;
    uint64_t pixels = 0;
  } m_rated;  // what the rate control knows of the picture being coded
  // Set when a P field is coded and handed to the coder with each picture; it matters only for
  // fields with a reference.
  h264::Structure m_referenceField = h264::Structure::TopField;
};

// A submission of command packets, as the JPEG engines take them.
bool IsCommandPackets(std::span<const uint32_t> words) { return !words.empty() && words[0] >> 30 == 3; }

}  // namespace

// The JPEG engine is shared and may be null, in which case Run does not hand command packets to
// it.
EncodeEngine::EncodeEngine(std::shared_ptr<JpegEngine> pJpegEngine)
    : m_pJpegEngine(std::move(pJpegEngine)), m_pLanthEngine(std::make_unique<LanthEngine>()) {}

// Defined here, where LanthEngine is a complete type, as deleting it through a unique_ptr
// requires.
EncodeEngine::~EncodeEngine() = default;

void EncodeEngine::SetLanthControls(const LanthEngineControls& controls) { m_pLanthEngine->SetControls(controls); }

uint32_t EncodeEngine::AdvanceDisplay(uint32_t frames) { return m_pLanthEngine->AdvanceDisplay(frames, m_listener); }

void EncodeEngine::Execute(const Submission& submission) { Run(submission, true); }

// Takes the same path as Execute without coding, so that tasks still get the feedback that their
// sender waits for.
void EncodeEngine::Skip(const Submission& submission) { Run(submission, false); }

// The order of the tests is the dispatch: some handlers are known by the queue and others by the
// first words, and work that none of them claims is read as firmware packages at the end.
void EncodeEngine::Run(const Submission& submission, bool coding) {
  // The enhancement engine writes its status also when it skips the work, as the driver polls it.
  if (submission.GetEngineType() == EngineType::UnifiedEncodeJobs) {
    ReportingFaults(submission,
                    [&] { RunEnhancementJobs(submission, coding ? m_enhancementListener : EnhancementListener{}); });
    return;
  }
  // Known by its words and so tested before the queue type. Skipping this work, or the queued
  // instructions below, does nothing at all.
  if (IsEncrCommand(submission.Words())) {
    if (coding) ReportingFaults(submission, [&] { RunEncrCommand(submission, m_encrListener); });
    return;
  }
  if (IsQueuedInstructions(submission.Words())) {
    if (coding) ReportingFaults(submission, [&] { RunQueuedInstructions(submission, m_queueListener); });
    return;
  }
  if (IsCommandPackets(submission.Words()) && m_pJpegEngine) {
    if (coding) return m_pJpegEngine->Execute(submission);
    return m_pJpegEngine->Skip(submission);
  }
  // The older engine's queues.
  if (submission.GetEngineType() == EngineType::Encode || submission.GetEngineType() == EngineType::EncodeLowLatency) {
    // The chip is asked first, since a queue's type alone does not mean that the chip has the
    // engine behind it.
    if (!submission.GetChip().Has(submission.GetEngineType())) return submission.Fault("this chip has no LANTH engine");
    // Told of the submission before the engine runs it, and also when the work is being skipped.
    if (m_lanthBufferListener) m_lanthBufferListener(submission);
    return m_pLanthEngine->Run(submission, coding, m_listener);
  }
  const EngineType type = submission.GetEngineType();
  if (type == EngineType::HevcEncode || type == EngineType::HevcEncodeLowLatency) {
    if (!submission.GetChip().Has(type)) return submission.Fault("this chip has no HEVC encode path");
    // Other work on these queues falls through and is read as packages below.
    if (IsZornHevcWork(submission.Words())) return RunZornHevc(submission, m_listener, m_feedbackFilter, coding);
  }
  // A failed check inside ends the run and is reported for this submission. Buffers finished
  // before it keep their slots and stored state.
  ReportingFaults(submission, [&] {
    const Generation generation = GenerationOf(submission.GetChip());
    Require(generation != Generation::None, "this chip has no encode engine");
    // Tested before the packages, because EncodeRun would refuse a buffer that does not open with
    // a session.
    if (IsBlockMapBuffer(generation, submission.Words())) return RunBlockMaps(submission, generation, coding);
    EncodeRun(submission, generation, m_listener, coding).Run();
  });
}

}  // namespace zyl::sim
