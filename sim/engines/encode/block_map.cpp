/*
 * Runs block-map buffers from a submission and writes block means and differences of luma to the
 * output buffer. RunBlockMaps gives each buffer a fresh BlockMapRun, which walks the packages in
 * order, checks each against kRules and lets Apply gather the request. The map is written only in
 * Finish, after the last package, so an output buffer may be named after the encode operation.
 * What must outlast a buffer is SessionState: the session package loads it from the session
 * buffer, later packages change the copy, and Finish stores it back.
 */
#include "sim/engines/encode/block_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "sim/engines/engine_fault.h"

namespace zyl::sim::encode {
namespace {

constexpr uint32_t kSessionBufferSize = 0x20000;
// Only the initialize operation sets this mark. Session() looks for it, so a session buffer that
// holds anything else is refused instead of being read as sizes and a codec.
constexpr uint32_t kSessionMark = 0x41535753;
// A package opens with its size in bytes, these two words included, and then its id.
constexpr uint32_t kHeaderWords = 2;
constexpr uint32_t kBlockMapTask = 1;

enum class Kind : uint8_t {
  Session,
  TaskInfo,
  EncodeContext,
  Initialize,
  SessionInit,
  HevcSliceControl,
  HevcLoopFilter,
  HevcCodecTools,
  H264SliceControl,
  H264LoopFilter,
  H264CodecTools,
  TuningMode,
  HevcTuning,
  H264Tuning,
  Preset,
  PictureValue,
  PictureBuffer,
  InputPicture,
  H264InputPicture,
  OutputBuffer,
  Encode,
};

// The firmware's own table of block-map packages: payload sizes on the second and on the third generation.
struct Rule {
  // The id is the second word of a package's header. The sizes are payload bytes without the
  // header, so a session package of the second generation has 16 here and 24 in its size word.
  uint32_t id;
  Kind kind;
  const char* name;
  std::array<uint32_t, 2> sizes;
};

constexpr Rule kRules[] = {
    {1, Kind::Session, "the block map's session package", {16, 12}},
    {2, Kind::TaskInfo, "the block map's task information", {12, 12}},
    {0x12, Kind::EncodeContext, "the block map's encode context", {20, 20}},
    {0x1000001, Kind::Initialize, "the block map's initialize operation", {0, 0}},
    {3, Kind::SessionInit, "the block map's session initialisation", {32, 36}},
    {0x100001, Kind::HevcSliceControl, "the block map's HEVC block count", {12, 12}},
    {0x100003, Kind::HevcLoopFilter, "the block map's HEVC filter values", {28, 28}},
    {0x100002, Kind::HevcCodecTools, "the block map's HEVC session values", {32, 36}},
    {0x200001, Kind::H264SliceControl, "the block map's H.264 block count", {8, 8}},
    {0x200004, Kind::H264LoopFilter, "the block map's H.264 filter values", {20, 20}},
    {0x200002, Kind::H264CodecTools, "the block map's H.264 session values", {28, 36}},
    {0x10000002, Kind::TuningMode, "the block map's engine mode", {16, 16}},
    {0x10100001, Kind::HevcTuning, "the block map's HEVC configuration", {64, 64}},
    {0x10200001, Kind::H264Tuning, "the block map's H.264 configuration", {68, 76}},
    {0x1000009, Kind::Preset, "the block map's preset", {0, 0}},
    {8, Kind::PictureValue, "the block map's picture value", {28, 32}},
    {0x11, Kind::PictureBuffer, "the block map's frame buffer", {600, 604}},
    {0xF, Kind::InputPicture, "the block map's input picture", {44, 44}},
    {0x200003, Kind::H264InputPicture, "the block map's H.264 input values", {16, 72}},
    {0x17, Kind::OutputBuffer, "the block map's output buffer", {28, 48}},
    {0x100000A, Kind::Encode, "the block map operation", {0, 0}},
};

// Answers null for an id outside the table, which RunBuffer turns into a fault.
const Rule* FindRule(uint32_t id) {
  const auto found = std::ranges::find(kRules, id, &Rule::id);
  return found == std::end(kRules) ? nullptr : &*found;
}

// The high word comes first: 0x1 followed by 0x80000000 gives 0x180000000. The widening has to
// come before the shift, since a 32-bit word cannot be shifted by 32.
uint64_t AddressAt(std::span<const uint32_t> words, size_t at) { return uint64_t{words[at]} << 32 | words[at + 1]; }

// What the engine keeps of a block-map session between runs, in the session buffer.
struct SessionState {
  // These fields are copied byte for byte to and from the session buffer, so their order and
  // widths are the stored format. A changed layout would misread a session stored with the old
  // one.
  uint32_t mark = 0;
  uint32_t hevc = 0;
  uint32_t alignedWidth = 0;
  uint32_t alignedHeight = 0;
  uint32_t rightPadding = 0;
  uint32_t bottomPadding = 0;
  uint32_t qp = 0;
};
static_assert(std::is_trivially_copyable_v<SessionState> && sizeof(SessionState) <= kSessionBufferSize);

struct PictureAddress {
  uint64_t luma = 0;
  // 0 when the package gives no pitch of its own; WriteMap then takes the input's.
  uint32_t lumaPitch = 0;
};

// What one run's packages asked for.
struct Run {
  // Starts empty for each buffer, unlike SessionState, so pictures and output have to be named
  // again in every run.
  bool task = false;
  bool encode = false;
  std::optional<PictureAddress> input;
  std::optional<PictureAddress> second;
  uint64_t output = 0;
  uint32_t blockMode = 0;
  uint32_t outputFlags = 0;
};

// One region as the engine places it.
struct Region {
  // Kinds are 0 for the default region, 1 for means, 2 for differences beside means, and 4 for the
  // summary byte. Offset and size are in bytes from the output address.
  uint32_t kind = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Bytes of one map; blockMode must be at least 1. The product is taken before the shift: 1920 x
// 1088 in H.264 has 120 * 68 = 8160 blocks, so 32640 bytes in mode 1, 8160 in mode 2 and 2040 in
// mode 3. The result must equal the byte count of ComputeBlockMap, because WriteMap checks the
// output memory by this size and copies by the other.
uint32_t RegionSize(const SessionState& state, uint32_t blockMode) {
  const uint32_t edge = state.hevc ? 64 : 16;
  const uint32_t entry = state.hevc ? 64 : 4;
  const uint32_t blocks = (state.alignedWidth + edge - 1) / edge * ((state.alignedHeight + edge - 1) / edge);
  return entry * blocks >> 2 * (blockMode - 1);
}

// Regions follow each other without gaps and in rising order, and WriteMap relies on the last one
// to find the end. With maps of S bytes, flags 0 give one region of 2S, flags 3 give means at 0
// and differences at S, and flags 7 add the summary byte at 2S. Flags 2 or 4 leave bit 0 clear, so
// the first region is of kind 0 and S bytes long.
std::vector<Region> Regions(const SessionState& state, uint32_t blockMode, uint32_t flags) {
  const uint32_t size = RegionSize(state, blockMode);
  std::vector<Region> regions{{.kind = flags & 1, .offset = 0, .size = flags == 0 ? 2 * size : size}};
  const bool second = (flags & 3) == 3;
  if (second) regions.push_back({.kind = 2, .offset = size, .size = size});
  if (flags & 4) regions.push_back({.kind = 4, .offset = second ? 2 * size : size, .size = 1});
  return regions;
}

class BlockMapRun {
 public:
  BlockMapRun(const Submission& submission, Generation generation, bool computing)
      : m_submission(submission), m_third(generation == Generation::Third), m_computing(computing) {}

  // One indirect buffer; answers its length in words.
  size_t RunBuffer(std::span<const uint32_t> words) {
    // Until the task information gives the real length, all remaining words count as this buffer.
    size_t length = words.size();
    for (size_t at = 0; at < length;) {
      Require(length - at >= kHeaderWords, "a block map's package header is cut short");
      const uint32_t size = words[at];
      const Rule* pRule = FindRule(words[at + 1]);
      if (!pRule) throw EngineFault("package " + Hex(words[at + 1]) + " is of no kind that the block map knows");
      const std::string name = pRule->name;
      // The size must cover its own header, be whole words and end inside the buffer. This comes
      // first because the next check subtracts the header from it, which would wrap for a size
      // below 8.
      Require(size >= 4 * kHeaderWords && size % 4 == 0 && size / 4 <= length - at,
              (name + " has a size that does not fit the buffer").c_str());
      // Apply reads payload words by fixed index without bounds checks of its own and depends on
      // this exact match. A new field read there needs an index below the size in kRules for that
      // generation.
      Require(size - 4 * kHeaderWords == pRule->sizes[m_third ? 1 : 0],
              (name + " is not of the size the firmware expects").c_str());
      // The session has to be loaded before any other package touches the state. It also keeps the
      // task information away from word 0, so the answered length is never 0 and RunBlockMaps
      // moves on.
      Require(at != 0 || pRule->kind == Kind::Session, "a block map's buffer does not open with its session");
      const std::span<const uint32_t> payload = words.subspan(at + kHeaderWords, size / 4 - kHeaderWords);
      if (pRule->kind == Kind::TaskInfo) {
        Require(payload[0] % 4 == 0 && payload[0] / 4 <= length - at,
                "the block map's task information runs past the buffer");
        // The task's length counts from the start of its own package, not from the start of the
        // buffer. With the task at word 6 and a length of 400 bytes, the buffer ends at word 106.
        length = at + payload[0] / 4;
      }
      Apply(pRule->kind, payload, name);
      at += size / 4;
    }
    Finish();
    return length;
  }

 private:
  // The gate for packages that need an initialised session. Some cases call it for the check alone
  // and drop the result.
  SessionState& Session(const std::string& name) {
    Require(m_state.mark == kSessionMark, (name + " comes before the session was initialised").c_str());
    return m_state;
  }

  // The three positions are word indices into the payload, as the input and output packages place
  // the same fields differently. The low byte of the swizzle word must be 0, since ReadLuma walks
  // plain rows.
  PictureAddress ReadPicture(std::span<const uint32_t> w, size_t luma, size_t pitch, size_t swizzle) const {
    Require((w[swizzle] & 0xFF) == 0, "a block map's picture is not linear");
    return {.luma = AddressAt(w, luma), .lumaPitch = w[pitch]};
  }

  void Apply(Kind kind, std::span<const uint32_t> w, const std::string& name) {
    switch (kind) {
      case Kind::Session: {
        Require(w[0] == (m_third ? 0x1001A : 0x10014), "the block map's session names another firmware interface");
        // Only the second generation's package has a fourth word; on the third, w[3] would lie
        // past the payload.
        if (!m_third) Require(w[3] == 0, "the block map's session package's last word is not 0");
        const std::span<uint8_t> bytes =
            RequireMemory(m_submission, AddressAt(w, 1), kSessionBufferSize, "the block map's session buffer");
        // The pointer is kept for Finish, which writes the state back to the same place. Until
        // then changes stay in m_state.
        m_pSession = bytes.data();
        std::memcpy(&m_state, m_pSession, sizeof(m_state));
        break;
      }
      case Kind::TaskInfo:
        Require(!m_run.task, "a second task information stands in one block map's buffer");
        Require(w[1] == kBlockMapTask && w[2] == 0, "a block map's task is not task 1 without feedback slots");
        m_run.task = true;
        break;
      case Kind::EncodeContext:
        Require(w[0] == 1 && w[3] != 0, "the block map's encode context is empty");
        RequireMemory(m_submission, AddressAt(w, 1), w[3], "the block map's encode context buffer");
        break;
      // Discards whatever the session buffer held, sizes and codec included, and sets the mark
      // that lets later packages pass Session().
      case Kind::Initialize: m_state = {.mark = kSessionMark}; break;
      case Kind::SessionInit: {
        SessionState& state = Session(name);
        Require(w[0] <= 1, "the block map's session names no codec");
        state.hevc = w[0] == 0;
        state.alignedWidth = w[1];
        state.alignedHeight = w[2];
        state.rightPadding = w[3];
        state.bottomPadding = w[4];
        // Padding below the alignment of a size that is not 0 leaves at least one visible column
        // and row, which ReadLuma needs to repeat the last ones. A picture of 1920 x 1080 comes as
        // 1920 x 1088 with a bottom padding of 8.
        Require(state.alignedWidth % 64 == 0 && state.alignedHeight % 16 == 0 && state.alignedWidth != 0 &&
                    state.alignedHeight != 0 && state.rightPadding < 64 && state.bottomPadding < 16,
                "the block map's session gives no aligned size");
        break;
      }
      case Kind::HevcSliceControl:
        // The multiplication binds before the shift, so this counts units of 64 samples: 1920 *
        // 1088 >> 6 = 32640. H.264 below counts units of 16, which gives 130560 for the same size.
        Require(Session(name).hevc && w[1] == m_state.alignedWidth * m_state.alignedHeight >> 6 && w[2] == w[1],
                "the block map's HEVC block count does not match its session");
        break;
      case Kind::H264SliceControl:
        Require(!Session(name).hevc && w[1] == m_state.alignedWidth * m_state.alignedHeight >> 4,
                "the block map's H.264 block count does not match its session");
        break;
      case Kind::HevcLoopFilter:
      case Kind::HevcCodecTools:
      case Kind::HevcTuning: Require(Session(name).hevc, (name + " stands in an H.264 session").c_str()); break;
      case Kind::H264LoopFilter:
      case Kind::H264CodecTools:
      case Kind::H264Tuning:
      case Kind::H264InputPicture: Require(!Session(name).hevc, (name + " stands in an HEVC session").c_str()); break;
      case Kind::TuningMode:
        Require(Session(name).hevc ? w[0] <= 3 : w[0] >= 4 && w[0] <= 9, "the block map's engine mode is unknown");
        break;
      case Kind::PictureValue:
        Require(w[0] <= 51, "the block map's QP is out of range");
        Session(name).qp = w[0];
        break;
      case Kind::PictureBuffer: {
        const SessionState& state = Session(name);
        Require(w[3] >= state.alignedWidth && w[5] == 1, "the block map's frame buffer is not laid out as NV12");
        // The span checked is the offset in w[7] plus half the aligned height in rows of pitch
        // w[4]. The widening keeps large values from wrapping before the check.
        RequireMemory(m_submission, AddressAt(w, 0), uint64_t{w[7]} + uint64_t{w[4]} * state.alignedHeight / 2,
                      "the block map's frame buffer");
        break;
      }
      case Kind::InputPicture:
        Session(name);
        Require(w[0] == 1, "the block map's input picture is not announced");
        m_run.input = ReadPicture(w, 2, 6, 8);
        break;
      case Kind::OutputBuffer:
        Session(name);
        // The bounds keep the shifts in RegionSize and ComputeBlockMap meaningful: mode 0 would
        // make the shift count wrap, and a fourth H.264 mode would leave entries of 0 bits.
        Require(w[0] >= 1 && w[0] <= (m_state.hevc ? 4u : 3u), "the block map's block mode is out of range");
        Require(w[1] <= 15, "the block map's output flags are out of range");
        m_run.blockMode = w[0];
        m_run.outputFlags = w[1];
        m_run.output = AddressAt(w, 2);
        // The second generation names the second picture by one address, laid out as the input.
        m_run.second = m_third ? ReadPicture(w, 4, 8, 10) : PictureAddress{.luma = AddressAt(w, 4)};
        break;
      case Kind::Encode:
        Session(name);
        Require(m_run.input.has_value(), "the block map operation comes without an input picture");
        // Only notes the request. The work waits for Finish, when the output package has been seen
        // wherever it stood.
        m_run.encode = true;
        break;
      case Kind::Preset: Session(name); break;
    }
  }

  // Copies the visible luma and extends it to the aligned size, so that blocks at the right and
  // bottom edges are full.
  BlockMapPicture ReadLuma(const PictureAddress& address, const char* what) const {
    const SessionState& state = m_state;
    const uint32_t width = state.alignedWidth - state.rightPadding;
    const uint32_t height = state.alignedHeight - state.bottomPadding;
    Require(address.lumaPitch >= width, "a block map's picture has a pitch below its width");
    // The last row needs only its visible bytes, not a whole pitch: 1920 x 1080 at pitch 2048
    // takes 2048 * 1079 + 1920 = 2211712 bytes.
    const std::span<uint8_t> luma =
        RequireMemory(m_submission, address.luma, uint64_t{address.lumaPitch} * (height - 1) + width, what);
    BlockMapPicture picture{.width = state.alignedWidth, .height = state.alignedHeight};
    picture.luma.resize(uint64_t{picture.width} * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
      // Rows below the visible picture read its last row again; with 1080 visible rows, rows 1080
      // to 1087 all copy row 1079.
      const uint8_t* row = luma.data() + uint64_t{std::min(y, height - 1)} * address.lumaPitch;
      uint8_t* out = picture.luma.data() + uint64_t{y} * picture.width;
      std::memcpy(out, row, width);
      std::fill(out + width, out + picture.width, row[width - 1]);
    }
    return picture;
  }

  // The session is stored even when no map is due, so a run that only sets up the session, or one
  // with computing off, still leaves it for later runs. The null check must precede the copy.
  void Finish() {
    Require(m_pSession != nullptr, "a block map's buffer holds no session");
    Require(m_run.task, "a block map's buffer holds no task");
    if (m_run.encode && m_run.output != 0 && m_computing) WriteMap();
    std::memcpy(m_pSession, &m_state, sizeof(m_state));
  }

  void WriteMap() {
    Require(m_run.second.has_value(), "the block map comes without a second picture");
    const std::vector<Region> regions = Regions(m_state, m_run.blockMode, m_run.outputFlags);
    // Regions rise in offset, so the end of the last one covers them all.
    const uint64_t end = uint64_t{regions.back().offset} + regions.back().size;
    const std::span<uint8_t> output = RequireMemory(m_submission, m_run.output, end, "the block map's output");
    PictureAddress secondAddress = *m_run.second;
    if (secondAddress.lumaPitch == 0) secondAddress.lumaPitch = m_run.input->lumaPitch;
    const BlockMapPicture input = ReadLuma(*m_run.input, "the block map's input picture");
    const BlockMapPicture second = ReadLuma(secondAddress, "the block map's second picture");
    const BlockMapCodec codec = m_state.hevc ? BlockMapCodec::Hevc : BlockMapCodec::H264;
    for (const Region& region : regions) {
      uint8_t* out = output.data() + region.offset;
      if (region.kind == 4) {
        *out = ComputeBlockMapSummary(input, second);
        continue;
      }
      const std::vector<uint8_t> differences = ComputeBlockMap(input, &second, codec, m_run.blockMode);
      // With flags 0 the single region holds both maps, so the pointer moves past the means and
      // the differences fill the second half. Kind 1 stops after the means; the other kinds take
      // only the differences.
      if (region.kind == 1 || (region.kind == 0 && m_run.outputFlags == 0)) {
        const std::vector<uint8_t> means = ComputeBlockMap(input, nullptr, codec, m_run.blockMode);
        std::memcpy(out, means.data(), means.size());
        if (region.kind == 1) continue;
        out += means.size();
      }
      std::memcpy(out, differences.data(), differences.size());
    }
  }

  const Submission& m_submission;
  const bool m_third;
  const bool m_computing;
  // Null until a session package is applied; it points into the submission's memory, not to
  // anything owned here.
  uint8_t* m_pSession = nullptr;
  SessionState m_state;
  Run m_run;
};

}  // namespace

// Only looks and raises no fault, so it can be asked about any buffer.
bool IsBlockMapBuffer(Generation generation, std::span<const uint32_t> words) {
  const bool videoCore = generation == Generation::Second || generation == Generation::Third;
  if (!videoCore || words.size() < kHeaderWords || words[1] != 1 || words[0] % 4 != 0) return false;
  // The session package, then the task information of task 1 without feedback slots.
  const size_t task = words[0] / 4;
  // Offsets count from the task package's header, so payload words 1 and 2 are at 3 and 4. A
  // second-generation session of 24 bytes puts the task at word 6, and words 7, 9 and 10 are
  // compared.
  return task + 5 <= words.size() && words[task + 1] == 2 && words[task + 3] == kBlockMapTask && words[task + 4] == 0;
}

std::vector<uint8_t> ComputeBlockMap(const BlockMapPicture& picture, const BlockMapPicture* pSecond,
                                     BlockMapCodec codec, uint32_t blockMode) {
  const bool hevc = codec == BlockMapCodec::Hevc;
  const uint32_t edge = hevc ? 64 : 16;
  // HEVC entries have 512, 128, 32 and 8 bits in modes 1 to 4, H.264 entries 32, 8 and 2 in modes
  // 1 to 3. The grid is then 8, 4, 2 and 1 cells wide, or 2, 1 and 1.
  const uint32_t entryBits = (hevc ? 512 : 32) >> 2 * (blockMode - 1);
  // Cells of a whole byte make a square grid in the block; below a byte the block is one cell of fewer bits.
  const uint32_t cells = std::max<uint32_t>(entryBits / 8, 1);
  uint32_t grid = 1;
  while (grid * grid < cells) ++grid;
  const uint32_t cell = edge / grid;
  const uint32_t columns = (picture.width + edge - 1) / edge;
  const uint32_t rows = (picture.height + edge - 1) / edge;

  // Rounded mean of one cell, cut at the picture's edges; a cell wholly outside gives 0. Adding
  // half the count rounds to nearest: a sum of 100 over 64 samples gives 132 / 64 = 2.
  const auto value = [&](uint32_t x0, uint32_t y0) {
    uint64_t sum = 0;
    uint32_t count = 0;
    for (uint32_t y = y0; y < std::min(y0 + cell, picture.height); ++y) {
      for (uint32_t x = x0; x < std::min(x0 + cell, picture.width); ++x) {
        const size_t at = size_t{y} * picture.width + x;
        const int sample = picture.luma[at];
        // Both pictures are read at the same index, so the second must have the first one's size.
        // The sample is an int so that the difference can go below 0 before abs.
        sum += pSecond ? static_cast<uint32_t>(std::abs(sample - pSecond->luma[at])) : static_cast<uint32_t>(sample);
        ++count;
      }
    }
    return static_cast<uint8_t>(count == 0 ? 0 : (sum + count / 2) / count);
  };

  std::vector<uint8_t> bytes;
  const uint64_t totalBits = uint64_t{entryBits} * columns * rows;
  bytes.reserve(totalBits / 8);
  // Bits carry over from block to block and also from one row of blocks to the next; rows do not
  // start on a fresh byte.
  uint32_t partial = 0;
  uint32_t partialBits = 0;
  for (uint32_t by = 0; by < rows; ++by) {
    for (uint32_t bx = 0; bx < columns; ++bx) {
      for (uint32_t cy = 0; cy < grid; ++cy) {
        for (uint32_t cx = 0; cx < grid; ++cx) {
          const uint8_t v = value(bx * edge + cx * cell, by * edge + cy * cell);
          if (entryBits >= 8) {
            bytes.push_back(v);
            continue;
          }
          // Keeps the top bits of the value and puts earlier blocks higher. With 2-bit entries,
          // values 200, 100, 50 and 10 become 3, 1, 0 and 0, which pack to 0xD0.
          partial = partial << entryBits | v >> (8 - entryBits);
          partialBits += entryBits;
          if (partialBits == 8) {
            bytes.push_back(static_cast<uint8_t>(partial));
            partial = 0;
            partialBits = 0;
          }
        }
      }
    }
  }
  // A last byte that the blocks do not fill is not part of the map.
  return bytes;
}

// Works on the padded pictures, so repeated edge samples count too. Both must have the same size;
// an empty picture gives 0.
uint8_t ComputeBlockMapSummary(const BlockMapPicture& picture, const BlockMapPicture& second) {
  uint64_t sum = 0;
  for (size_t i = 0; i < picture.luma.size(); ++i)
    sum += static_cast<uint32_t>(std::abs(picture.luma[i] - second.luma[i]));
  const uint64_t count = picture.luma.size();
  return static_cast<uint8_t>(count == 0 ? 0 : (sum + count / 2) / count);
}

void RunBlockMaps(const Submission& submission, Generation generation, bool computing) {
  std::span<const uint32_t> words = submission.Words();
  while (!words.empty()) {
    // A new object for each buffer clears the request. Session state passes from one buffer to the
    // next only through the session buffer, which Finish has written by then.
    BlockMapRun run(submission, generation, computing);
    words = words.subspan(run.RunBuffer(words));
  }
}

}  // namespace zyl::sim::encode
