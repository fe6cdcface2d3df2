// The driver's packages through the command ring to the simulated encode engine and its feedback back: the stream
// that comes out decodes, strictly, to exactly the engine's reconstruction.
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "encode/backend/engine_resource.h"
#include "encode/backend/h264_command_packer.h"
#include "encode/framework/command_ring.h"
#include "encode/framework/format_conversion.h"
#include "encode/h264_stream.h"
#include "encode/packer_packages.h"
#include "sim/engines/bitstream.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/engines/encode/format_converter.h"
#include "sim/engines/libav.h"
#include "sim/host/encoder_client.h"
#include "sim/media/reference_scaler.h"
#include "support/clips.h"
#include "support/coded_qps.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/own_folder.h"
#include "support/pictures.h"
#include "zyl/h264_encode.h"

namespace zyl::test {
namespace {

using sim::BitWriter;
using sim::ByteVector;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 64;
constexpr uint32_t kPitch = 256;  // of the reference pictures
constexpr uint32_t kSlices = 3;

// Rows are stored without padding and chroma as interleaved pairs, the layout of the engine's
// reconstruction, so two frames can be compared byte for byte.
struct Frame {
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  bool operator==(const Frame&) const = default;
};

// The libav log callback belongs to the whole process and may be called from another thread, so
// the list it fills is locked.
std::mutex g_messagesLock;
std::vector<std::string> g_messages;

void Collect(void*, int level, const char* format, va_list arguments) {
  // In libav a lower level is more severe, so this drops information and debug output and keeps
  // warnings and errors.
  if (level > AV_LOG_WARNING) return;
  char text[512];
  vsnprintf(text, sizeof(text), format, arguments);
  std::lock_guard lock(g_messagesLock);
  g_messages.emplace_back(text);
}

// Decodes as strictly as libavcodec can; a warning fails the test.
std::vector<Frame> DecodeStrictly(const std::vector<ByteVector>& pictures) {
  // The callback is global: it is set for the length of this function and put back before the
  // messages are checked.
  av_log_set_callback(Collect);
  const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
  sim::av::Codec pContext(avcodec_alloc_context3(pCodec));
  // With these flags the decoder reports damage as an error instead of concealing it, so a stream
  // that is merely watchable does not pass.
  pContext->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
  pContext->thread_count = 1;
  EXPECT_EQ(avcodec_open2(pContext.get(), pCodec, nullptr), 0);
  std::vector<Frame> frames;
  // One packet can yield no frame or several, so this takes whatever is ready and is called after
  // each packet and once more after the flush.
  const auto receive = [&] {
    const sim::av::Frame pFrame = sim::av::MakeFrame();
    while (avcodec_receive_frame(pContext.get(), pFrame.get()) == 0) {
      Frame& frame = frames.emplace_back();
      // A decoder's line can be longer than the picture is wide, so each row is copied by its
      // width and the padding stays out of the comparison.
      for (int y = 0; y < pFrame->height; ++y)
        frame.luma.insert(frame.luma.end(), pFrame->data[0] + y * pFrame->linesize[0],
                          pFrame->data[0] + y * pFrame->linesize[0] + pFrame->width);
      for (int y = 0; y < pFrame->height / 2; ++y)
        for (int x = 0; x < pFrame->width / 2; ++x) {
          // The decoder gives Cb and Cr in planes of their own; they are woven into pairs here to
          // match the engine's layout.
          frame.chroma.push_back(pFrame->data[1][y * pFrame->linesize[1] + x]);
          frame.chroma.push_back(pFrame->data[2][y * pFrame->linesize[2] + x]);
        }
    }
  };
  for (const ByteVector& picture : pictures) {
    const sim::av::Packet pPacket = sim::av::MakePacket(picture);
    EXPECT_EQ(avcodec_send_packet(pContext.get(), pPacket.get()), 0);
    receive();
  }
  // A null packet tells the decoder that the stream is over, and it gives up the frames it still
  // holds.
  EXPECT_EQ(avcodec_send_packet(pContext.get(), nullptr), 0);
  receive();
  av_log_set_callback(av_log_default_callback);
  std::lock_guard lock(g_messagesLock);
  EXPECT_THAT(g_messages, testing::IsEmpty());
  // Emptied so that the next decode in the same test is judged by its own messages.
  g_messages.clear();
  return frames;
}

// The frame of two fields, each of whose rows is a row of the frame.
Frame Interleave(const Frame& top, const Frame& bottom, size_t width = kWidth) {
  Frame frame;
  for (const auto& [pFrom, pTo] : {std::pair{&Frame::luma, &Frame::luma}, {&Frame::chroma, &Frame::chroma}}) {
    // An interleaved chroma row is as many bytes long as a luma row, so one width serves both. Two
    // 64 by 32 fields have 32 luma rows and 16 chroma rows each, and give a frame of 64 and 32.
    const size_t rows = (top.*pFrom).size() / width;
    for (size_t y = 0; y < rows; ++y)
      for (const Frame* pField : {&top, &bottom})
        (frame.*pTo)
            .insert((frame.*pTo).end(), (pField->*pFrom).begin() + y * width,
                    (pField->*pFrom).begin() + (y + 1) * width);
  }
  return frame;
}

// An H.264 unit's payload ends with a one bit and then zeros up to the next byte. At bit 13 that
// means a one and two zeros, to bit 16. The one is written even when the position is on a byte
// already.
void TrailingBits(BitWriter& writer) {
  writer.Bits(1, 1);
  while (writer.Position() % 8) writer.Bits(1, 0);
}

// A unit in the word form of the header packages: four bytes to a word, the first in its top bits.
struct WordUnit {
  std::vector<uint32_t> words;
  // In bytes, without the zeros that fill the last word; the package needs it to know where the
  // unit ends.
  uint32_t length = 0;
};

WordUnit Unit(uint8_t header, const BitWriter& writer) {
  ByteVector payload{header};
  sim::Append(payload, writer.Bytes());
  // The unit begins with a zero byte of its own, ahead of what AppendNalUnit writes, and the
  // length counts it.
  ByteVector unit{0};
  sim::AppendNalUnit(unit, payload);
  WordUnit form{std::vector<uint32_t>((unit.size() + 3) / 4), static_cast<uint32_t>(unit.size())};
  // Byte 0 lands in bits 31 to 24 of word 0, and byte 5 in bits 23 to 16 of word 1. The words
  // start at zero, so a short last word is filled with zeros.
  for (size_t i = 0; i < unit.size(); ++i) form.words[i / 4] |= uint32_t{unit[i]} << (24 - 8 * (i % 4));
  return form;
}

// The parameter sets that the picture management would write, in their simplest form.
WordUnit Sps(bool fields) {
  BitWriter sps;
  // Main profile, level 3.0. The zero after the set's id gives frame_num four bits, which is the
  // width that Template writes. Picture order count type 2 makes output order equal decoding
  // order, so slice headers carry no order count, and one reference frame is allowed.
  sps.Bits(8, 77).Bits(8, 0).Bits(8, 30).Unsigned(0).Unsigned(0).Unsigned(2).Unsigned(1).Flag(false);
  // Sizes are in macroblocks less one: 64 wide gives 3. The height counts frame rows, 3, or for
  // fields pairs of rows, 1. The last flag says that there are frames only, which is why Template
  // writes the field flags for fields alone.
  sps.Unsigned(kWidth / 16 - 1).Unsigned(kHeight / 16 / (fields ? 2 : 1) - 1).Flag(!fields);
  if (fields) sps.Flag(false);  // mb_adaptive_frame_field_flag
  sps.Flag(true).Flag(false).Flag(false);
  TrailingBits(sps);
  // 0x67 is a sequence parameter set with the highest reference priority; 0x68 below is the
  // picture parameter set.
  return Unit(0x67, sps);
}

WordUnit Pps(bool cabac) {
  BitWriter pps;
  // Both ids are 0 and each list has one reference by default, so a P slice need not override the
  // count.
  pps.Unsigned(0).Unsigned(0).Flag(cabac).Flag(false).Unsigned(0).Unsigned(0).Unsigned(0).Flag(false).Bits(2, 0);
  // The initial QP is left at 26, the base of each slice's QP delta. The first flag announces
  // deblocking fields in the slice headers, and Template's third segment supplies them.
  pps.Signed(0).Signed(0).Signed(0).Flag(true).Flag(false).Flag(false);
  TrailingBits(pps);
  return Unit(0x68, pps);
}

// Each segment starts on a word; the bit counts are exact.
SarnH264SliceHeaderTemplate Template(bool idr, bool cabac, uint32_t frameNum, uint32_t structure) {
  using T = SarnH264SliceHeaderTemplate;
  T header;
  // The unit's header byte sits in the top of word 0: 0x65 for an IDR slice, 0x41 for another
  // reference slice. The first entry copies just these eight bits.
  header.bits[0] = (idr ? 0x65u : 0x41u) << 24;
  BitWriter second;
  second.Unsigned(idr ? 7 : 5).Unsigned(0).Bits(4, frameNum % 16);
  if (structure != 0) second.Flag(true).Flag(structure == 2);
  if (idr) second.Unsigned(0);
  // A P slice keeps the default reference count and the default order of its list.
  if (!idr) second.Flag(false).Flag(false);
  // This bit means different things by slice: for an IDR picture it is
  // no_output_of_prior_pics_flag, followed by the long-term flag below, and for the others it says
  // that references are dropped by the sliding window.
  second.Flag(false);
  if (idr) second.Flag(false);
  // A CABAC slice that is not intra also names its table of initial contexts.
  if (!idr && cabac) second.Unsigned(0);
  // What follows the QP delta: deblocking on, with both of its offsets 0.
  BitWriter third;
  third.Unsigned(0).Signed(0).Signed(0);
  // Word 0 holds the header byte, so the segments begin at word 1, and each is filled up to whole
  // words before it is copied.
  uint32_t word = 1;
  for (const BitWriter* pSegment : {&second, &third}) {
    ByteVector bytes = pSegment->Bytes();
    bytes.resize((bytes.size() + 3) / 4 * 4);
    for (size_t i = 0; i < bytes.size(); i += 4, ++word)
      header.bits[word] = uint32_t{bytes[i]} << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3];
  }
  // The engine walks this list to write a slice header. It copies bits from the template and puts
  // in the two values that differ by slice itself, the first macroblock and the QP delta. An IDR
  // frame copies 15 bits for the second segment and 3 for the third; a CAVLC P frame copies 13 for
  // the second.
  header.entries = {{{T::kCopyBits, 8},
                     {T::kFirstMbInSlice},
                     {T::kCopyBits, static_cast<uint32_t>(second.Position())},
                     {T::kSliceQpDelta},
                     {T::kCopyBits, static_cast<uint32_t>(third.Position())},
                     {T::kEnd}}};
  return header;
}

// Drives the engine without the encoder above it. StartTask opens the session, PictureTask codes
// one picture, and a task with m_close set ends it. Each of them goes through BeginTask and
// Submit, and Output then collects that task's bytes before the next BeginTask replaces its
// handler. The listener keeps the engine's reconstructions in coding order for the comparison.
class EngineRoad : public DeviceTest, public testing::WithParamInterface<ChipId> {
 protected:
  EngineRoad() { options.chip = GetParam(); }

  void SetUp() override {
    machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      m_reconstructions.push_back({picture.luma, picture.chroma});
      m_qps.push_back(picture.qp);
      m_field.push_back(picture.field);
    });
    const SarnConfig& config = *device().GetSarnConfig();
    m_pEngine = SelectSarnEngine(config, SarnCodec::H264);
    ASSERT_NE(m_pEngine, nullptr);
    m_pResource = EngineResource::Create(*m_pEngine);
    // The sizes and slot counts have to be known before Initialize makes the buffers from them.
    m_pResource->SetPerPictureBytes(PerPictureBytes(kWidth, kHeight, config.GetWorstCaseOutputCount()));
    // Where the encoder chooses, a picture may come in as many pieces as it has slices.
    if (m_pEngine->slotsFromParameters) m_pResource->SetPerPictureSlots(kSlices);
    ASSERT_EQ(m_pResource->Initialize(device()), Status::Ok);
    ASSERT_EQ(m_ring.Initialize(device()), Status::Ok);
    Surface* pContext = nullptr;
    // Room for two 4:2:0 frames at the reference pitch: 2 * 256 * 64 * 3/2 = 49,152 bytes. The
    // same bytes hold four fields.
    ASSERT_EQ(m_pResource->CreateBuffer(device(), 2 * kPitch * kHeight * 3 / 2, pContext), Status::Ok);
    m_pContext.reset(pContext);
    // CreateBuffer gives a bare pointer, so the deleter has to be told which device to release it
    // on.
    m_pContext.get_deleter().device = &device();
    m_pInput = MakeSurface(device(), kWidth, kHeight, SurfaceFormatId::Nv12, {.pool = MemoryPool::Visible});
    ASSERT_NE(m_pInput, nullptr);
  }

  void TearDown() override {
    // The listener captures this fixture and is taken off before the fixture goes. The surfaces,
    // the ring and the resource then go while the device still exists, and DestroyResources is
    // needed to keep the resource's assertion silent.
    machine().GetEncodeEngine().SetPictureListener({});
    m_pInput.reset();
    m_pContext.reset();
    m_ring.Release(device());
    m_pResource->DestroyResources(device());
  }

  // The cast holds because SetUp picks an H.264 engine and the task's packer comes from that
  // engine's resource.
  VideoCoreH264Packer& Packer() { return static_cast<VideoCoreH264Packer&>(*m_pTask); }

  void BeginTask(bool picture) {
    m_pTask = m_pResource->CreateCommandPacker();
    m_pHandler = m_pResource->CreateOutputHandler(picture);
    // The id ties the engine's feedback to this handler, so the handler and the task package get
    // the same one. Ids start at 1.
    m_pHandler->SetTaskId(++m_taskId);
    // The task package comes first in the buffer and already says how many feedback slots the task
    // will use, so the handler has to exist before it.
    ASSERT_EQ(m_pTask->PackTaskInfo(m_taskId, m_pHandler->GetReservedSlotCount()), Status::Ok);
  }

  // The scheduler's packages, the task's end and the submission.
  std::vector<uint32_t> Submit() {
    // The buffers that the engine writes to are named before the package that makes it write.
    EXPECT_EQ(
        m_pTask->AddIbParamFeedbackBuffer(m_pResource->GetFeedbackRing(), m_pResource->GetFeedbackSlotSize(),
                                          m_pResource->GetFeedbackSlotCount(), m_pResource->GetFeedbackRingSize()),
        Status::Ok);
    EXPECT_EQ(m_pTask->PackBitstreamBuffer(m_pResource->GetBitstreamBuffer(), m_pResource->GetBitstreamBufferSize()),
              Status::Ok);
    // These flags let one function end each kind of task: a start task sets neither, a picture
    // task sets m_encode and a closing task m_close.
    if (m_close) EXPECT_EQ(Packer().PackClose(), Status::Ok);
    if (m_encode) {
      // The reserved bytes come from the handler, so the engine is told of the same room that the
      // handler set aside. Picture type 0 is IDR and 1 is P.
      EXPECT_EQ(Packer().PackEncodePicture({.pictureType = m_idr ? 0u : 1u,
                                            .reservedBytes = m_pHandler->GetReservedBitstreamSize(),
                                            .pInput = m_pInput.get(),
                                            .inputSize = kWidth * kHeight * 3 / 2,
                                            .structure = m_structure,
                                            .fieldLayout = m_structure != 0 ? 2u : 0u,
                                            .currentSlot = m_currentSlot,
                                            .referenceSlot = m_referenceSlot}),
                Status::Ok);
      EXPECT_EQ(Packer().PackEncode(), Status::Ok);
    }
    EXPECT_EQ(m_pTask->FinalizeTaskInfo(), Status::Ok);
    // A second packer builds the submission around the finished task: header, session package, the
    // task's packages, then the header's completion once the contents are known.
    auto pSubmission = m_pResource->CreateCommandPacker();
    EXPECT_EQ(pSubmission->OpenSessionHeader(), Status::Ok);
    EXPECT_EQ(pSubmission->PackSessionInfo(m_ring.GetContextId(), m_pResource->GetSessionBuffer(), 0x20000),
              Status::Ok);
    EXPECT_EQ(pSubmission->Append(*m_pTask), Status::Ok);
    EXPECT_EQ(pSubmission->FinalizeSessionHeader(), Status::Ok);
    // Read before the submission, so that a test can compare the order of the packages with the
    // one the firmware expects.
    std::vector<uint32_t> ids = IdsOf(*pSubmission);
    EXPECT_EQ(m_ring.Submit(device(), *pSubmission), Status::Ok);
    // Cleared so that the next task does not repeat this one's close or encode.
    m_close = m_encode = false;
    return ids;
  }

  ByteVector Output() {
    ByteVector bytes;
    SarnOutputRecord record;
    m_pieces = 0;
    // The record is emptied before each query, so a piece without data cannot show the pointer of
    // the one before. A piece without data adds no bytes and is not counted.
    while (m_pHandler->GetNextOutput(device(), record = {}) == SarnTaskOutput::Piece) {
      if (record.pData) bytes.insert(bytes.end(), record.pData, record.pData + record.length);
      m_pieces += record.pData ? 1 : 0;
    }
    SarnOutputRecord after;
    // The loop stops at whatever is not a piece. Asking once more shows that it stopped because
    // the task is done, and that a finished task goes on saying so.
    EXPECT_EQ(m_pHandler->GetNextOutput(device(), after), SarnTaskOutput::Done);
    return bytes;
  }

  std::vector<uint32_t> StartTask(uint32_t method = 0, uint32_t targetBits = 0) {
    BeginTask(false);
    VideoCoreH264Packer& packer = Packer();
    EXPECT_EQ(packer.PackInitialize(), Status::Ok);
    // When coding fields the session is set up for the height of one field, 32 rows, not that of
    // the frame.
    EXPECT_EQ(
        packer.PackSessionInit({.valid = 1, .alignedWidth = kWidth, .alignedHeight = kHeight / (m_fields ? 2 : 1)}),
        Status::Ok);
    EXPECT_EQ(packer.PackParameterValue(0), Status::Ok);
    EXPECT_EQ(packer.PackParameterPairA({1, 1}), Status::Ok);
    // The macroblocks of a slice; 0 leaves the picture in one piece.
    EXPECT_EQ(packer.PackParameterPairB({.parameter12 = m_sliceMbs}), Status::Ok);
    // Profile and level repeat what Sps writes, and the entropy coder is the one that Pps and the
    // slice headers announce.
    EXPECT_EQ(packer.PackParameterRecord({.cabac = m_cabac, .profile = 77, .level = 30}), Status::Ok);
    EXPECT_EQ(packer.PackParameterTriple({}), Status::Ok);
    EXPECT_EQ(packer.PackPreset(1), Status::Ok);
    EXPECT_EQ(packer.PackRateControlMethod({.method = method}), Status::Ok);
    EXPECT_EQ(packer.PackRateControlSessionInit({}), Status::Ok);
    // Each layer is initialised after a package that selects it, since the values apply to the
    // layer selected last.
    for (uint32_t layer = 0; layer < 4; ++layer) {
      EXPECT_EQ(packer.PackRateControlLayerSelect(layer), Status::Ok);
      EXPECT_EQ(
          packer.PackRateControlLayerInit({.targetBitsPerPicture = targetBits, .peakBitsPerPicture = targetBits * 4}),
          Status::Ok);
    }
    EXPECT_EQ(packer.PackPreAnalysis(0), Status::Ok);
    // The loop leaves layer 3 selected, so layer 0 is selected again before the values per
    // picture.
    EXPECT_EQ(packer.PackRateControlLayerSelect(0), Status::Ok);
    EXPECT_EQ(packer.PackRateControlPerPicture({.qp = m_qp, .maximumQp = 51}), Status::Ok);
    return Submit();
  }

  // A frame, or with `structure` 1 or 2 its top or bottom field, into the slot of its frame.
  std::vector<uint32_t> PictureTask(uint32_t frameNum, uint32_t structure = 0) {
    BeginTask(true);
    VideoCoreH264Packer& packer = Packer();
    m_structure = structure;
    // Only the first picture of the stream is IDR. With fields that is the top field of frame 0,
    // and the bottom field of the same frame is already a P picture that refers to it.
    m_idr = frameNum == 0 && structure != 2;
    // A frame takes one of two slots; a field one of four, each field a slot of its own, the second referring to
    // the first and the first to the first field of the frame before.
    m_currentSlot = structure == 0 ? frameNum % 2 : (2 * frameNum + structure - 1) % 4;
    // Frames alternate between slots 0 and 1. For fields, frame 1 has its top field in slot 2,
    // referring to slot 0, and its bottom field in slot 3, referring to slot 2. Frame 2 starts
    // again at slot 0 and refers to slot 2.
    m_referenceSlot = structure == 0   ? (frameNum + 1) % 2
                      : structure == 2 ? (m_currentSlot + 3) % 4
                                       : (m_currentSlot + 2) % 4;
    // The parameter sets go in front of the IDR picture alone; the later pictures keep using them.
    if (m_idr) {
      for (const auto& [kind, unit] : {std::pair{1u, Sps(m_fields)}, {2u, Pps(m_cabac)}})
        EXPECT_EQ(packer.PackHeaderUnit(kind, unit.words, unit.length), Status::Ok);
    }
    EXPECT_EQ(packer.PackSliceHeaderTemplate(Template(m_idr, m_cabac, frameNum, structure)), Status::Ok);
    EXPECT_EQ(packer.PackPictureManagementValues({}), Status::Ok);
    const uint32_t slots = structure == 0 ? 2 : 4;
    // 64 rows for a frame's slot, 32 for a field's, so the whole layout takes the same space in
    // both cases.
    const uint32_t rows = kHeight * 2 / slots;
    // An entry holds a slot's luma offset and its chroma offset. Frame slot 1 starts at 256 * 64 *
    // 3/2 = 24,576 and its chroma 16,384 later, at 40,960. Field slot 3 starts at 36,864 and its
    // chroma at 45,056.
    H264ContextLayout layout{.entryCount = slots};
    for (uint32_t i = 0; i < slots; ++i)
      layout.entries[i] = {i * kPitch * rows * 3 / 2, i * kPitch * rows * 3 / 2 + kPitch * rows};
    EXPECT_EQ(packer.PackEncodeContextBuffer(m_pContext.get(), 2 * kPitch * kHeight * 3 / 2, layout), Status::Ok);
    EXPECT_EQ(packer.PackRateControlLayerSelect(0), Status::Ok);
    EXPECT_EQ(packer.PackRateControlPerPicture({.qp = m_qp, .maximumQp = 51}), Status::Ok);
    // Submit adds the encode packages last, after the buffers.
    m_encode = true;
    return Submit();
  }

  // The pattern moves with the frame number, so the P pictures have motion to predict, and the
  // term modulo 11 adds fine detail that leaves a residual to code. The cast wraps luma at 256.
  // The lock ends with this function, before a task reads the picture.
  void Paint(uint32_t frame) {
    SurfaceLock lock(device(), *m_pInput);
    ASSERT_TRUE(lock);
    const Plane& luma = *m_pInput->GetPlane(0);
    const Plane& chroma = *m_pInput->GetPlane(1);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        luma.GetRow(y)[x] = static_cast<uint8_t>((x + frame) * 3 + y * 2 + ((x * 7 + y * 13) % 11) * 4);
    for (uint32_t y = 0; y < kHeight / 2; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) chroma.GetRow(y)[x] = static_cast<uint8_t>(128 + (x + y + frame) % 32);
  }

  const SarnEngine* m_pEngine = nullptr;
  std::unique_ptr<EngineResource> m_pResource;
  SarnCommandRing m_ring;
  SurfacePtr m_pContext;
  SurfacePtr m_pInput;
  std::unique_ptr<SarnCommandPacker> m_pTask;
  std::unique_ptr<SarnOutputHandler> m_pHandler;
  uint32_t m_taskId = 0;
  uint8_t m_cabac = 0;
  uint32_t m_qp = 26;
  uint32_t m_sliceMbs = 0;
  bool m_fields = false;
  uint32_t m_structure = 0;
  uint32_t m_currentSlot = 0;
  uint32_t m_referenceSlot = 0;
  // The pieces with data that the last Output took.
  uint32_t m_pieces = 0;
  bool m_idr = false;
  bool m_close = false;
  bool m_encode = false;
  std::vector<Frame> m_reconstructions;
  std::vector<uint32_t> m_qps;
  std::vector<bool> m_field;
};

TEST_P(EngineRoad, AStartTaskCarriesTheSessionInTheFirmwaresOrder) {
  // The firmware's ids of the parameter value, the feedback ring and the bitstream buffer; the later generations open
  // the submission with a session header.
  struct Ids {
    uint32_t value, feedback, bitstream;
    bool sessionHeader;
  };
  // The first generation has numbers of its own for these three packages and writes no session
  // header; the two later ones share theirs.
  const Ids ids = m_pEngine == &kOrvaH264 ? Ids{34, 16, 14, false} : Ids{24, 21, 18, true};
  // Packages 1 and 2 are those of the session and the task. The rest follow the calls in StartTask
  // one for one, so a change of order there has to be made here too.
  std::vector<uint32_t> expected = {1, 2, 0x1000001, 3, ids.value, 4, 0x200001, 0x200002, 0x200004, 0x1000007, 6, 9};
  // Selecting a layer and initialising it, four times.
  for (int layer = 0; layer < 4; ++layer) expected.insert(expected.end(), {5, 7});
  expected.insert(expected.end(), {0x10000006, 5, 8, ids.feedback, ids.bitstream});
  // OpenSessionHeader is called for each generation, but the first one's buffer begins with the
  // session package.
  if (ids.sessionHeader) expected.insert(expected.begin(), 0x30000001);
  EXPECT_THAT(StartTask(), testing::ElementsAreArray(expected));
  EXPECT_THAT(Output(), testing::IsEmpty());

  // The close goes in a task without a picture, after the buffers, and gives no bytes.
  BeginTask(false);
  m_close = true;
  const std::vector<uint32_t> end = Submit();
  EXPECT_EQ(end.back(), 0x1000002u);
  EXPECT_THAT(Output(), testing::IsEmpty());
}

TEST_P(EngineRoad, PicturesDecodeToTheReconstruction) {
  for (const uint8_t cabac : {0, 1}) {
    SCOPED_TRACE(cabac ? "CABAC in slices" : "CAVLC");
    m_cabac = cabac;
    // 4096 samples are 16 macroblocks, and 16 / 3 gives 5 to a slice.
    m_sliceMbs = cabac ? kWidth * kHeight / 256 / kSlices : 0;
    // Both passes share one fixture, so the reconstructions of the first would otherwise be
    // compared with the second's frames.
    m_reconstructions.clear();
    StartTask();
    // The start task's feedback is taken before the first picture's task replaces the handler.
    Output();
    std::vector<ByteVector> stream;
    for (uint32_t frame = 0; frame < 4; ++frame) {
      Paint(frame);
      PictureTask(frame);
      stream.push_back(Output());
      // Where the parameters set the number of slots, each slice comes as a piece of its own;
      // elsewhere a picture comes as one piece, however it is cut.
      EXPECT_EQ(m_pieces, cabac && m_pEngine->slotsFromParameters ? kSlices : 1u);
    }
    // The session is closed so that the next pass can start one with the other entropy coder.
    BeginTask(false);
    m_close = true;
    Submit();
    Output();
    ASSERT_EQ(m_reconstructions.size(), 4u);
    const std::vector<Frame> decoded = DecodeStrictly(stream);
    ASSERT_EQ(decoded.size(), 4u);
    // With output order equal to decoding order, frame i of the decoder is the i-th
    // reconstruction.
    for (size_t i = 0; i < decoded.size(); ++i) {
      EXPECT_EQ(decoded[i].luma, m_reconstructions[i].luma) << i;
      EXPECT_EQ(decoded[i].chroma, m_reconstructions[i].chroma) << i;
    }
  }
}

// Fields interleaved in their frame: each field goes into the rows of its parity, the second predicts from the
// first, and the decoder's frames are the engine's.
TEST_P(EngineRoad, FieldPairsDecodeToTheReconstruction) {
  m_fields = true;
  StartTask();
  Output();
  std::vector<ByteVector> stream;
  for (uint32_t frame = 0; frame < 3; ++frame) {
    Paint(frame);
    // Both fields read the same painted input, the top field first and then the bottom one.
    for (uint32_t structure : {1u, 2u}) {
      PictureTask(frame, structure);
      stream.push_back(Output());
    }
  }
  // The engine reports each field as a picture, while the decoder joins two fields into a frame:
  // six reconstructions against three frames.
  ASSERT_EQ(m_reconstructions.size(), 6u);
  const std::vector<Frame> decoded = DecodeStrictly(stream);
  ASSERT_EQ(decoded.size(), 3u);
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_TRUE(m_field[2 * i] && m_field[2 * i + 1]);
    EXPECT_EQ(decoded[i], Interleave(m_reconstructions[2 * i], m_reconstructions[2 * i + 1])) << i;
  }
}

// Packages of another generation's firmware are faults that name what the engine found.
TEST_P(EngineRoad, TheEngineNamesThePackageThatItCannotTake) {
  struct Case {
    const SarnEngine* pRow;
    const char* fault;
  };
  // The first generation is given the third's packages, the two others the first's.
  const SarnEngine* pOther = m_pEngine == &kOrvaH264 ? &kOrva3H264 : &kOrvaH264;
  // Each engine trips over something else: the first does not know the session header, the second
  // misses it at the start, and the third reads a session package of the wrong size.
  const char* opening = m_pEngine == &kOrvaH264    ? "package 0x30000001 is of no kind that this engine knows"
                        : m_pEngine == &kOrva2H264 ? "does not open as the firmware expects"
                                                   : "the session package is not of the size the firmware expects";
  const Case cases[] = {{pOther, opening}};
  for (const Case& c : cases) {
    ExpectAssertion(c.fault);
    // A packer built straight on the other engine's row writes that engine's numbers and sizes,
    // while the ring and the session buffer are this chip's.
    VideoCoreH264Packer task(*c.pRow);
    ASSERT_EQ(task.PackTaskInfo(1, 1), Status::Ok);
    ASSERT_EQ(task.PackInitialize(), Status::Ok);
    ASSERT_EQ(task.FinalizeTaskInfo(), Status::Ok);
    VideoCoreH264Packer submission(*c.pRow);
    ASSERT_EQ(submission.OpenSessionHeader(), Status::Ok);
    ASSERT_EQ(submission.PackSessionInfo(1, m_pResource->GetSessionBuffer(), 0x20000), Status::Ok);
    ASSERT_EQ(submission.Append(task), Status::Ok);
    ASSERT_EQ(submission.FinalizeSessionHeader(), Status::Ok);
    // The fault shows up in the engine, not in the ring, so the submission itself still answers Ok
    // and the expected assertion carries the check.
    EXPECT_EQ(m_ring.Submit(device(), submission), Status::Ok);
  }
  // A package that this generation numbers otherwise, inside a buffer that is otherwise right.
  ExpectAssertion(m_pEngine == &kOrvaH264 ? "package 0x18 is of no kind" : "package 0x22 is of no kind");
  StartTask();
  Output();
  BeginTask(false);
  VideoCoreH264Packer foreign(*pOther);
  // The parameter value is package 24, 0x18, on the later generations and 34, 0x22, on the first,
  // so each engine meets the other's number inside its own task.
  ASSERT_EQ(foreign.PackParameterValue(0), Status::Ok);
  ASSERT_EQ(foreign.PackParameterPairA({1, 1}), Status::Ok);
  ASSERT_EQ(m_pTask->Append(foreign), Status::Ok);
  Submit();
}

INSTANTIATE_TEST_SUITE_P(On, EngineRoad, testing::Values(ChipId{142, 1}, ChipId{142, 145}, ChipId{143, 40}), ChipName);

// The same road through the extension channel, as an application drives it.
struct ChannelCase {
  ChipId chip;
  bool cabac = false;
  uint32_t qp = 26;
};

// Encodes through the channel as a client does. Encode sets the parameters, sends the pictures and
// gathers the stream, and Collect cuts the pieces into pictures. Reconstructions, coded pictures
// and kinds are added to what is already there, so a test that encodes more than once clears the
// ones it compares.
class ChannelRoad : public DeviceTest, public testing::WithParamInterface<ChannelCase> {
 protected:
  ChannelRoad() { options.chip = GetParam().chip; }

  // Each picture's bytes, in the order of the pictures.
  std::vector<ByteVector> Encode(const Clip& clip, const std::vector<std::pair<uint32_t, uint32_t>>& parameters) {
    using namespace h264_encode;
    machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      m_reconstructions.push_back({picture.luma, picture.chroma});
      m_coded.push_back(picture);
    });
    sim::H264EncoderClient client(host());
    EXPECT_EQ(client.Create(), Result::Ok);
    for (const auto& [id, value] : parameters) {
      // Two of the parameters are flags and have to be set with the Bool type; the others go as
      // unsigned integers.
      const bool flag = id == parameter::kCabac || id == parameter::kConstrainedIntra;
      EXPECT_EQ(client.Set(id, value, flag ? SarnValueType::Bool : SarnValueType::UInt), Result::Ok)
          << "parameter " << static_cast<int>(id) << " = " << static_cast<int>(value);
    }
    EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
    std::vector<ByteVector> pictures;
    // The inputs stay alive until the client has been destroyed, so none is freed while the
    // encoder may still be using it.
    std::vector<std::unique_ptr<sim::HostSurface>> surfaces;
    for (const sim::Picture& picture : clip) {
      surfaces.push_back(host().Upload(picture));
      uint32_t taskId = 0;
      // The input is set as a parameter first and then passed to Encode as well.
      EXPECT_EQ(client.SetSurface(parameter::kInputSurface, *surfaces.back()), Result::Ok);
      EXPECT_EQ(client.Encode(*surfaces.back(), taskId), Result::Ok);
      Collect(client, pictures);
    }
    // Draining brings out the pieces that were not ready after the last picture, so Collect runs
    // once more before the session goes idle.
    EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
    Collect(client, pictures);
    EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    // The listener captures this fixture, so it is removed before the fixture can go.
    machine().GetEncodeEngine().SetPictureListener({});
    return pictures;
  }

  // The pieces that are ready, each picture's bytes in an element of its own, and the kind of each picture as its
  // first engine piece gives it.
  void Collect(sim::H264EncoderClient& client, std::vector<ByteVector>& pictures) {
    constexpr uint32_t kEnginePiece = 1, kNotYet = 0xFF;
    for (sim::H264EncoderClient::Piece piece; client.NextPiece(piece) == h264_encode::Result::Ok; piece = {}) {
      // A picture can come in several pieces, and the first flag opens a new element. The check
      // for an empty list keeps back() valid if the very first piece comes without the flag.
      if (piece.first || pictures.empty()) {
        pictures.emplace_back();
        m_pictureKinds.push_back(kNotYet);
      }
      sim::Append(pictures.back(), piece.bytes);
      // Pieces of other kinds add their bytes but do not decide the picture's kind, and neither
      // does a second engine piece.
      if (piece.kind == kEnginePiece && m_pictureKinds.back() == kNotYet) m_pictureKinds.back() = piece.picture;
    }
  }

  std::vector<Frame> m_reconstructions;
  std::vector<sim::EncodedPicture> m_coded;
  std::vector<uint32_t> m_pictureKinds;  // 0 IDR, 1 other intra, 2 inter
};

TEST_P(ChannelRoad, TheStreamDecodesToTheEnginesReconstruction) {
  namespace parameter = h264_encode::parameter;
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 6, 3);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176},
                                                         {parameter::kHeight, 144},
                                                         {parameter::kCabac, GetParam().cabac},
                                                         {parameter::kIntraQp, GetParam().qp},
                                                         {parameter::kInterQp, GetParam().qp}});
  ASSERT_EQ(pictures.size(), clip.size());
  ASSERT_EQ(m_reconstructions.size(), clip.size());
  // One IDR picture and then inter pictures, with no intra picture in between.
  EXPECT_THAT(m_pictureKinds, testing::ElementsAre(0, 2, 2, 2, 2, 2));
  // FFmpeg's own parser reads the fields that the engine wrote into each slice header.
  ByteVector stream;
  for (const ByteVector& picture : pictures) sim::Append(stream, picture);
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::string trace = TraceHeaders(stream);
  // A first macroblock of 0 in each header means one slice to a picture.
  EXPECT_THAT(TracedValues(trace, "first_mb_in_slice"), testing::Each(0));
  // The delta is written against the initial QP of 26: a QP of 30 gives 4, and 22 gives -4.
  EXPECT_THAT(TracedValues(trace, "slice_qp_delta"),
              testing::ElementsAreArray(std::vector<int64_t>(clip.size(), static_cast<int>(GetParam().qp) - 26)));
  // Matching the reconstruction byte for byte shows that engine and decoder hold the same
  // references, so an error in one picture would spread to the later ones and be seen.
  const std::vector<Frame> decoded = DecodeStrictly(pictures);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].luma, m_reconstructions[i].luma) << i;
    EXPECT_EQ(decoded[i].chroma, m_reconstructions[i].chroma) << i;
  }
}

// Under constrained intra prediction the P pictures' intra macroblocks predict from intra neighbours only, as the
// flag in the picture parameter set tells the decoder.
TEST_P(ChannelRoad, ConstrainedIntraPredictionDecodesToTheEnginesReconstruction) {
  namespace parameter = h264_encode::parameter;
  // A patch of new detail appears in the third picture: its macroblocks are coded intra, next to inter ones.
  const Clip clip = Generated(
      "testsrc2=size=176x144:rate=25,drawbox=x=40:y=40:w=72:h=56:color=white:t=fill:enable='gte(n,2)',"
      "noise=alls=40:allf=t",
      6);
  // The QP is fixed, so the choice between intra and inter depends on the clip and not on rate
  // control.
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176},
                                                         {parameter::kHeight, 144},
                                                         {parameter::kCabac, GetParam().cabac},
                                                         {parameter::kConstrainedIntra, 1},
                                                         {parameter::kIntraQp, GetParam().qp},
                                                         {parameter::kInterQp, GetParam().qp}});
  ASSERT_EQ(pictures.size(), clip.size());
  ByteVector stream;
  for (const ByteVector& picture : pictures) sim::Append(stream, picture);
  EXPECT_THAT(TracedValues(TraceHeaders(stream), "constrained_intra_pred_flag"), testing::Each(1));
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  // The decoder follows the flag. An engine that set it but still predicted from inter neighbours
  // would give other samples than the decoder does, and the comparison would fail.
  const std::vector<Frame> decoded = DecodeStrictly(pictures);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].luma, m_reconstructions[i].luma) << i;
    EXPECT_EQ(decoded[i].chroma, m_reconstructions[i].chroma) << i;
  }
}

// Pictures go on past the end of the bitstream buffer, where the engine carries on at its start; a height that is
// not a whole number of macroblocks is cropped from the coded one.
TEST_P(ChannelRoad, PicturesGoOnAcrossTheBitstreamBuffersEnd) {
  namespace parameter = h264_encode::parameter;
  // 136 rows are eight and a half macroblocks, so nine rows of them are coded, 144 lines, and the
  // last eight lines are cropped away.
  constexpr uint32_t kVisibleRows = 136;
  // Grain makes the pictures large enough to pass the buffer's end within a few dozen.
  const Clip clip = WithNoise(MovingScene(sim::Format::Nv12, 176, kVisibleRows, 40, 3), 20);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176},
                                                         {parameter::kHeight, kVisibleRows},
                                                         {parameter::kIntraQp, 14},
                                                         {parameter::kInterQp, 14}});
  size_t bytes = 0;
  for (const ByteVector& picture : pictures) bytes += picture.size();
  // Makes sure that the clip reaches the case under test. A picture's share is 176 * 144 * 3/2 =
  // 38,016 bytes, rounded up to 38,144, and three of them are 114,432, so a longer stream has to
  // have gone past the buffer's end.
  EXPECT_GT(bytes, 3 * PerPictureBytes(176, 144, 3));
  ASSERT_EQ(pictures.size(), clip.size());
  const std::vector<Frame> decoded = DecodeStrictly(pictures);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    Frame visible = m_reconstructions[i];
    // The reconstruction has all 144 rows and the decoder's frame 136. Rows are packed and 176 is
    // a whole number of macroblocks, so cutting the tail removes just the cropped rows.
    visible.luma.resize(176 * kVisibleRows);
    visible.chroma.resize(176 * kVisibleRows / 2);
    EXPECT_EQ(decoded[i], visible) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(On, ChannelRoad,
                         testing::Values(ChannelCase{{142, 1}}, ChannelCase{{142, 145}, true, 30},
                                         ChannelCase{{143, 40}, false, 22}, ChannelCase{{143, 40}, true, 34}));

// Hostile requests between the pictures each give their error, and the stream that the good ones make still
// decodes, strictly, to the engine's reconstruction.
TEST_P(ChannelRoad, HostileRequestsLeaveTheStreamWhole) {
  namespace parameter = h264_encode::parameter;
  using h264_encode::Result;
  using h264_encode::State;
  constexpr uint32_t kPictures = 6;
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, kPictures, 3);
  machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
    m_reconstructions.push_back({picture.luma, picture.chroma});
  });
  sim::H264EncoderClient client(host());
  ASSERT_EQ(client.Create(), Result::Ok);
  // One long-term picture is allowed, so index 0 is the only valid one; a later request asks for
  // index 1.
  for (const auto& [id, value] : {std::pair{parameter::kWidth, 176u},
                                  {parameter::kHeight, 144u},
                                  {parameter::kCabac, GetParam().cabac},
                                  {parameter::kMaxReferenceFrames, 2u},
                                  {parameter::kLongTermCount, 1u}})
    ASSERT_EQ(client.Set(id, value, id == parameter::kCabac ? SarnValueType::Bool : SarnValueType::UInt), Result::Ok);
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  // A second encoder is made and destroyed while the first one is encoding, to have a handle that
  // was valid once.
  sim::H264EncoderClient other(host());
  ASSERT_EQ(other.Create(), Result::Ok);
  const uint64_t stale = other.Handle();
  ASSERT_EQ(other.Destroy(), Result::Ok);
  const auto pSmall = host().Upload(Picture::Solid(Format::Nv12, 64, 48, {120, 128, 128, 255}));

  // Each picture follows one hostile request.
  const std::function<void()> hostile[kPictures] = {
      [&] {
        other.SetHandle(stale);
        EXPECT_EQ(other.SetState(State::Encoding), Result::InvalidArgument) << "a stale handle";
        other.SetHandle(stale);
        EXPECT_EQ(other.Destroy(), Result::InvalidArgument) << "a second destroy";
      },
      [&] {
        // The value is given as a surface, but no surface goes along with the call.
        EXPECT_EQ(client.Set(parameter::kInputSurface, 0x1234, SarnValueType::Surface), Result::InvalidArgument)
            << "a surface without its resource";
      },
      [&] {
        ASSERT_EQ(client.Set(parameter::kMarkLongTerm, 1, SarnValueType::Bool), Result::Ok);
        ASSERT_EQ(client.Set(parameter::kLongTermIndex, 1), Result::Ok);
        // Marking is accepted as a parameter and refused when the picture is encoded, because only
        // then are the index and the count put together.
        uint32_t taskId = 0;
        EXPECT_EQ(client.Encode(*host().Upload(clip[2]), taskId), Result::Failed) << "a mark beyond the count";
        // The mark has to be taken back, or the good picture that follows would fail for the same
        // reason.
        ASSERT_EQ(client.Set(parameter::kMarkLongTerm, 0, SarnValueType::Bool), Result::Ok);
      },
      [&] {
        ExpectAssertion("The input picture is smaller than the coded picture.");
        // The surface is 64 by 48 and the coded picture 176 by 144.
        uint32_t taskId = 0;
        EXPECT_EQ(client.Encode(*pSmall, taskId), Result::Failed) << "a picture smaller than the coded one";
      },
      [&] {
        // An empty request has no place for the task id, and the call is refused for that.
        h264_encode::Request request{};
        EXPECT_EQ(client.Call(h264_encode::Function::Encode, request), Result::InvalidArgument)
            << "no task id to write";
      },
      [&] {
        h264_encode::Request request{};
        EXPECT_EQ(client.Call(h264_encode::Function::Reserved, request), Result::Failed) << "the reserved function";
      },
  };
  std::vector<ByteVector> pictures;
  std::vector<std::unique_ptr<sim::HostSurface>> surfaces;
  for (uint32_t i = 0; i < kPictures; ++i) {
    // Request i goes in front of picture i, so each kind of failure is followed by a picture that
    // refers back to those before it.
    hostile[i]();
    surfaces.push_back(host().Upload(clip[i]));
    uint32_t taskId = 0;
    // The input goes to Encode alone here, without being set as a parameter first.
    EXPECT_EQ(client.Encode(*surfaces.back(), taskId), Result::Ok) << i;
    Collect(client, pictures);
  }
  EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
  Collect(client, pictures);
  EXPECT_EQ(client.Destroy(), Result::Ok);
  machine().GetEncodeEngine().SetPictureListener({});
  // As many pictures as good requests: the refused ones left nothing in the stream.
  ASSERT_EQ(pictures.size(), kPictures);
  const std::vector<Frame> decoded = DecodeStrictly(pictures);
  ASSERT_EQ(decoded.size(), kPictures);
  for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], m_reconstructions[i]) << i;
}

// Layers, long-term pictures and slices change which pictures reference which, and how a picture is cut.
struct StructureCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> parameters;
};

class StructureRoad : public ChannelRoad {};

TEST_P(StructureRoad, EveryStructureDecodesToTheReconstruction) {
  namespace parameter = h264_encode::parameter;
  // The size is 11 by 9 macroblocks, 99 in all, so 33 to a slice cuts each picture into three. The
  // cases with three and four layers also raise the number of reference frames, to 2 and 4.
  const StructureCase cases[] = {
      {"two layers", {{parameter::kMaxTemporalLayers, 2}, {parameter::kTemporalLayers, 2}}},
      {"three layers",
       {{parameter::kMaxReferenceFrames, 2}, {parameter::kMaxTemporalLayers, 3}, {parameter::kTemporalLayers, 3}}},
      {"four layers",
       {{parameter::kMaxReferenceFrames, 4}, {parameter::kMaxTemporalLayers, 4}, {parameter::kTemporalLayers, 4}}},
      {"a long-term picture",
       {{parameter::kMaxReferenceFrames, 2}, {parameter::kLongTermCount, 1}, {parameter::kLongTermMode, 1}}},
      {"slices", {{parameter::kSliceMacroblocks, 33}}},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Encode adds to the list, so each case starts with an empty one.
    m_reconstructions.clear();
    std::vector<std::pair<uint32_t, uint32_t>> parameters = {
        {parameter::kWidth, 176}, {parameter::kHeight, 144}, {parameter::kCabac, GetParam().cabac}};
    // The case's own parameters come after the common ones and are set in that order, the largest
    // number of layers before the number in use.
    parameters.insert(parameters.end(), c.parameters.begin(), c.parameters.end());
    const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 12, 3);
    const std::vector<ByteVector> pictures = Encode(clip, parameters);
    ASSERT_EQ(pictures.size(), clip.size());
    const std::vector<Frame> decoded = DecodeStrictly(pictures);
    ASSERT_EQ(decoded.size(), m_reconstructions.size());
    for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], m_reconstructions[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(On, StructureRoad,
                         testing::Values(ChannelCase{{142, 1}}, ChannelCase{{142, 145}, true}, ChannelCase{{143, 40}}));

class LogRoad : public ChannelRoad {};

// With the log dump on, the engine writes full slots and each piece's statistics reach the log.
TEST_P(LogRoad, EachPieceLogsTheQpItWasCodedAt) {
  namespace parameter = h264_encode::parameter;
  // Set before Encode asks for the host, since the driver takes its settings when it starts.
  options.settings.emplace_back("SarnEnableLogDump", 1);
  // The process id keeps test processes that run side by side out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("encode_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  // The log is read by a bare file name, so the working directory decides where it lands. It is
  // changed before the encoder starts and put back before the first ASSERT, which could otherwise
  // leave the test early in the wrong place.
  std::filesystem::current_path(folder);
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 3, 3);
  const std::vector<ByteVector> pictures =
      Encode(clip, {{parameter::kWidth, 176}, {parameter::kHeight, 144}, {parameter::kInterQp, 30}});
  std::vector<std::string> lines;
  {
    // The block closes the file before its folder is removed.
    std::ifstream file("sarnh264_log.txt");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(DecodeStrictly(pictures).size(), clip.size());
  // One line for each picture, so line i belongs to coded picture i.
  ASSERT_EQ(lines.size(), clip.size());
  ASSERT_EQ(m_coded.size(), clip.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], testing::HasSubstr("rc_qp_frame, " + std::to_string(m_coded[i].qp) + ", "));
    // The log counts bits and the engine bytes, hence the factor of 8.
    EXPECT_THAT(lines[i], testing::HasSubstr("rc_actual_framesize, " + std::to_string(8 * m_coded[i].bytes) + ", "));
  }
}

// With the engine doing nothing, as for benchmarks, every picture still completes, without bytes.
TEST_P(LogRoad, AnEngineThatDoesNothingStillCompletesEveryPicture) {
  namespace parameter = h264_encode::parameter;
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 4, 3);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176}, {parameter::kHeight, 144}});
  // The listener was not called once, yet each Encode answered Ok and the drain came to its end.
  EXPECT_THAT(m_coded, testing::IsEmpty());
  for (const ByteVector& picture : pictures) EXPECT_THAT(picture, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(On, LogRoad, testing::Values(ChannelCase{{142, 1}}, ChannelCase{{143, 40}}));

class RateControlRoad : public ChannelRoad {};

// The engine's rate control follows the target and holds the peak over a buffer of one second at the peak rate.
TEST_P(RateControlRoad, TheRateFollowsTheTargetUnderThePeak) {
  namespace parameter = h264_encode::parameter;
  constexpr uint32_t kTarget = 160'000;
  // Three seconds at 30 pictures a second, long enough for the average to settle.
  constexpr uint32_t kPictures = 90;
  for (const uint32_t method : {1u, 2u}) {
    SCOPED_TRACE(method);
    // The two methods share the fixture, so the first one's pictures must not count towards the
    // second's rate.
    m_coded.clear();
    const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, kPictures, 2);
    const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176},
                                                           {parameter::kHeight, 144},
                                                           {parameter::kRateControlMethod, method},
                                                           {parameter::kTargetBitRate, kTarget},
                                                           {parameter::kPeakBitRate, 2 * kTarget}});
    ASSERT_EQ(m_coded.size(), kPictures);
    uint64_t bits = 0;
    // The buffer drains the peak's share of a second, at 30 pictures a second, while a picture is sent.
    constexpr uint64_t kPeakOfPicture = 2 * kTarget / 30, kBuffer = 2 * kTarget;
    // A leaky bucket: each picture pours its bits in and 320,000 / 30 = 10,666 drain away
    // meanwhile. A picture of 50,000 bits into an empty bucket leaves 39,334.
    uint64_t fullness = 0;
    for (const sim::EncodedPicture& picture : m_coded) {
      bits += 8 * picture.bytes;
      // The comparison comes before the subtraction because the values are unsigned: a bucket that
      // drains dry stops at 0 and does not wrap round.
      fullness = fullness + 8 * picture.bytes > kPeakOfPicture ? fullness + 8 * picture.bytes - kPeakOfPicture : 0;
      // At QP 51, the coarsest there is, the engine has no means left to make a picture smaller,
      // so an overflow there is not held against it.
      if (picture.qp < 51) EXPECT_LE(fullness, kBuffer) << "QP " << picture.qp;
    }
    // Bits per picture times pictures per second; for 90 pictures that is a third of the total.
    const double rate = static_cast<double>(bits) * 30 / kPictures;
    // A tenth either way: from 144,000 to 176,000 bits a second.
    EXPECT_NEAR(rate, kTarget, kTarget / 10);
    EXPECT_EQ(DecodeStrictly(pictures).size(), kPictures);
  }
}

// Without rate control, the intra picture takes the intra QP and the others the inter QP, each of its own word.
TEST_P(RateControlRoad, EachPictureTypeTakesItsOwnFixedQp) {
  namespace parameter = h264_encode::parameter;
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 4, 2);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176},
                                                         {parameter::kHeight, 144},
                                                         {parameter::kRateControlMethod, 0},
                                                         {parameter::kIntraQp, 26},
                                                         {parameter::kInterQp, 40}});
  // The first picture is the intra one at 26; the three after it are inter pictures at 40.
  EXPECT_THAT(CodedQps(m_coded), testing::ElementsAre(26, 40, 40, 40));
  EXPECT_EQ(DecodeStrictly(pictures).size(), clip.size());
}

// Each QP bound is set alone, so a client can give a minimum above the maximum: under rate control the engine then
// gets the maximum for both, and the picture codes at it.
TEST_P(RateControlRoad, BoundsThatCrossHoldThePictureAtTheMaximum) {
  namespace parameter = h264_encode::parameter;
  // Three pictures are enough for both types: one intra with its bounds crossed at 30 and 28, and
  // two inter with theirs at 45 and 38.
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 3, 2);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176},
                                                         {parameter::kHeight, 144},
                                                         {parameter::kRateControlMethod, 1},
                                                         {parameter::kTargetBitRate, 160'000},
                                                         {parameter::kPeakBitRate, 320'000},
                                                         {parameter::kIntraMinQp, 30},
                                                         {parameter::kIntraMaxQp, 28},
                                                         {parameter::kInterMinQp, 45},
                                                         {parameter::kInterMaxQp, 38}});
  EXPECT_THAT(CodedQps(m_coded), testing::ElementsAre(28, 38, 38));
  EXPECT_EQ(DecodeStrictly(pictures).size(), clip.size());
}

// The fourth method, which the third video-core generation offers, starts a session as the others do.
TEST_P(RateControlRoad, TheFourthMethodCodesWhereTheChipHasIt) {
  namespace parameter = h264_encode::parameter;
  // Families below 143 do not offer the method, so the test is skipped there and not failed.
  if (GetParam().chip.family < 143) GTEST_SKIP() << "the chip has no fourth method";
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 4, 2);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, 176},
                                                         {parameter::kHeight, 144},
                                                         {parameter::kRateControlMethod, 4},
                                                         {parameter::kTargetBitRate, 160'000},
                                                         {parameter::kPeakBitRate, 320'000}});
  // No rate is checked, only that each picture is coded and decodes.
  EXPECT_EQ(m_coded.size(), clip.size());
  EXPECT_EQ(DecodeStrictly(pictures).size(), clip.size());
}

INSTANTIATE_TEST_SUITE_P(On, RateControlRoad, testing::Values(ChannelCase{{142, 1}}, ChannelCase{{143, 40}, true}));

// An RGB input goes through the engine's own format converter, by the table that the driver loads from the file in
// its folder: the planes that the coder takes are libswscale's BT.709 conversion of the input.
class ConversionRoad : public ChannelRoad {
 protected:
  // The file goes by a bare name into the working directory, which the folder member provides. The
  // stream is a temporary that closes at the end of the statement, so the table is complete on
  // disk before an encoder looks for it.
  void WriteTableFile() {
    const std::vector<uint8_t> bytes = sim::encode::ConversionTableFile();
    std::ofstream(kEfcTableFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  OwnFolder folder{"zyl_efc_road"};  // the driver's folder, the simulated adapter's "./"
};

TEST_P(ConversionRoad, AnRgbInputReachesTheCoderAsLibswscaleConvertsIt) {
  namespace parameter = h264_encode::parameter;
  constexpr uint32_t kClipWidth = 176, kClipHeight = 144;
  Clip clip = Generated("testsrc2=size=176x144:rate=30", 3);
  for (sim::Picture& picture : clip) picture = picture.Converted(sim::Format::Argb);
  // Input format 1 with colour volume 4 asks for the table of BT.709 at limited range.
  const std::vector<std::pair<uint32_t, uint32_t>> parameters = {{parameter::kWidth, kClipWidth},
                                                                 {parameter::kHeight, kClipHeight},
                                                                 {parameter::kInputFormat, 1},
                                                                 {parameter::kInputColorVolume, 4}};
  {
    // Without the file the pipeline cannot be built.
    sim::H264EncoderClient client(host());
    ASSERT_EQ(client.Create(), h264_encode::Result::Ok);
    for (const auto& [id, value] : parameters) EXPECT_EQ(client.Set(id, value), h264_encode::Result::Ok);
    // The parameters are taken one by one without complaint; the missing table shows when encoding
    // is to start, since that is when the pipeline is built. The client can still be destroyed in
    // the ordinary way.
    EXPECT_NE(client.SetState(h264_encode::State::Encoding), h264_encode::Result::Ok);
    EXPECT_EQ(client.Destroy(), h264_encode::Result::Ok);
  }
  // The driver keeps running between the two attempts, so this also shows that the failed one does
  // not stand in the way of a later session.
  WriteTableFile();
  const std::vector<ByteVector> pictures = Encode(clip, parameters);
  ASSERT_EQ(m_coded.size(), clip.size());
  ByteVector stream;
  for (const ByteVector& picture : pictures) sim::Append(stream, picture);
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  for (size_t i = 0; i < clip.size(); ++i) {
    // The same four bytes a pixel are put into a picture whose format ignores alpha, so that the
    // reference conversion depends on the colours alone.
    sim::Picture xrgb(sim::Format::Xrgb, kClipWidth, kClipHeight);
    for (uint32_t y = 0; y < kClipHeight; ++y)
      std::memcpy(xrgb.View().planes[0].Row(y), clip[i].View().planes[0].Row(y), 4 * kClipWidth);
    const sim::Picture expected = sim::ScaleByReference(xrgb, sim::Format::Nv12, kClipWidth, kClipHeight);
    sim::Picture read(sim::Format::Nv12, kClipWidth, kClipHeight);
    const sim::PictureView view = read.View();
    for (uint32_t y = 0; y < kClipHeight; ++y) {
      // The planes that the coder took are packed at the width of the clip. They are copied row by
      // row into a picture, whose own rows may be spaced differently; chroma has half the rows at
      // the same length.
      std::memcpy(view.planes[0].Row(y), m_coded[i].inputLuma.data() + y * kClipWidth, kClipWidth);
      if (y < kClipHeight / 2)
        std::memcpy(view.planes[1].Row(y), m_coded[i].inputChroma.data() + y * kClipWidth, kClipWidth);
    }
    // A limit of 40 dB and not equality, because two converters can round differently.
    EXPECT_THAT(read, PsnrAtLeast(expected, 40)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(On, ConversionRoad, testing::Values(ChannelCase{{143, 1}}, ChannelCase{{143, 40}}));

// On the first video-core generation an RGB input is blitted into a pooled NV12 picture before the engine reads it:
// with the studio-range BT.601 matrix that a decoder assumes of a stream that names none.
class BlitConversionRoad : public ChannelRoad {};

TEST_P(BlitConversionRoad, AnRgbInputIsBlittedAsLibswscaleConvertsIt) {
  namespace parameter = h264_encode::parameter;
  constexpr uint32_t kClipWidth = 176, kClipHeight = 144;
  // The source is fixed as RGB before it branches, so the clip and the reference start from the
  // same samples and differ only in who converts them.
  const std::string source = "testsrc2=size=176x144:rate=30,format=rgb24";
  const Clip clip = Generated(source, 4, sim::Format::Argb);
  const Clip reference = Generated(source + ",scale=out_color_matrix=bt601:out_range=tv:flags=area", 4);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, kClipWidth},
                                                         {parameter::kHeight, kClipHeight},
                                                         {parameter::kCabac, GetParam().cabac},
                                                         {parameter::kInputFormat, 1}});
  ASSERT_EQ(m_coded.size(), clip.size());
  const std::vector<Frame> decoded = DecodeStrictly(pictures);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i) {
    // The coding itself is checked exactly, apart from the conversion, which is judged below by
    // its distance from the reference.
    EXPECT_EQ(decoded[i], m_reconstructions[i]) << i;
    const auto bytes = reference[i].Bytes();
    // The reference has its planes one after the other: 25,344 bytes of luma and then 12,672 of
    // chroma. They are judged apart, so that good luma cannot hide an error in chroma.
    const double lumaPsnr = PlanePsnr(m_coded[i].inputLuma, bytes.subspan(0, m_coded[i].inputLuma.size()));
    const double chromaPsnr =
        PlanePsnr(m_coded[i].inputChroma, bytes.subspan(m_coded[i].inputLuma.size(), m_coded[i].inputChroma.size()));
    EXPECT_GT(lumaPsnr, 60) << i;
    EXPECT_GT(chromaPsnr, 60) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(On, BlitConversionRoad, testing::Values(ChannelCase{{142, 1}}, ChannelCase{{142, 1}, true}));

// A session that names no input format converts nothing, and the engine would read any input as 8-bit 4:2:0: the
// driver refuses another before it is sent.
class UnconvertedInputRoad : public ChannelRoad {};

TEST_P(UnconvertedInputRoad, OnlyAnEightBitFourTwoZeroInputIsSent) {
  using namespace h264_encode;
  constexpr uint32_t kClipWidth = 176, kClipHeight = 144;
  const Clip clip = Generated("testsrc2=size=176x144:rate=30", 1);
  uint32_t coded = 0;
  // The listener counts into a local variable, so it has to be taken off before the test returns.
  machine().GetEncodeEngine().SetPictureListener([&coded](const sim::EncodedPicture&) { ++coded; });
  sim::H264EncoderClient client(host());
  ASSERT_EQ(client.Create(), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kWidth, kClipWidth), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kHeight, kClipHeight), Result::Ok);
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  // The accepted format comes last, which shows that the two refusals leave the session able to
  // encode.
  for (const sim::Format format : {sim::Format::P010, sim::Format::Argb, sim::Format::Nv12}) {
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(clip[0].Converted(format));
    uint32_t taskId = 0;
    ASSERT_EQ(client.SetSurface(parameter::kInputSurface, *pSurface), Result::Ok);
    const Result result = client.Encode(*pSurface, taskId);
    // The two sides are compared as truth values: Ok is expected for NV12 and some error for the
    // others, whichever it is.
    EXPECT_EQ(result == Result::Ok, format == sim::Format::Nv12) << sim::NameOf(format);
    if (format != sim::Format::Nv12) ExpectAssertion("not 8-bit 4:2:0");
  }
  EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
  std::vector<ByteVector> pictures;
  Collect(client, pictures);
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
  machine().GetEncodeEngine().SetPictureListener({});
  // One picture reached the engine out of three requests, so the refusals came before anything was
  // sent.
  EXPECT_EQ(coded, 1u);
}

INSTANTIATE_TEST_SUITE_P(On, UnconvertedInputRoad,
                         testing::Values(ChannelCase{{142, 1}}, ChannelCase{{142, 145}}, ChannelCase{{143, 40}}));

}  // namespace
}  // namespace zyl::test
