// The slice coder's streams decode, strictly, to exactly its reconstruction.
#include "sim/engines/encode/h264/slice_coder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "support/lavfi.h"
#include "support/strict_decode.h"

namespace zyl::sim::h264 {
namespace {

// One 8-bit 4:2:0 picture in the layout the coder takes. A chroma row holds width / 2 pairs of Cb
// and Cr, so it is as many bytes long as a luma row and both planes use width as their stride.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;  // Cb and Cr interleaved

  Frame() = default;
  // The fill is the same for each new frame. A macroblock that the coder never writes keeps 0x55
  // and 0xAA in the reconstruction and then differs from the decoded picture, whose samples are
  // all copied in.
  Frame(int w, int h) : width(w), height(h), luma(w * h, 0x55), chroma(w * h / 2, 0xAA) {}
  // The views point into the vectors, so the frame must outlive them and its planes must not be
  // resized meanwhile.
  ConstPlanes Const() const { return {luma.data(), width, chroma.data(), width}; }
  Planes Mutable() { return {luma.data(), width, chroma.data(), width}; }
  bool operator==(const Frame&) const = default;
};

// Camera-like footage: moving shapes and gradients under a little sensor grain.
std::vector<Frame> Footage(int width, int height, int count, const std::string& extra = "") {
  std::vector<Frame> frames;
  // `extra` is pasted onto the end of the filter graph, so a further filter has to begin with its
  // own comma, as in ",hflip,negate".
  const std::string source =
      "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25,noise=alls=5:allf=t" + extra;
  for (const Picture& picture : test::Generated(source, count)) {
    const PictureView view = picture.View();
    Frame& frame = frames.emplace_back(width, height);
    // Copied row by row because the generated picture's rows need not lie `width` bytes apart,
    // while those of a Frame do.
    for (int y = 0; y < height; ++y) std::memcpy(&frame.luma[y * width], view.planes[0].Row(y), width);
    for (int y = 0; y < height / 2; ++y) std::memcpy(&frame.chroma[y * width], view.planes[1].Row(y), width);
  }
  return frames;
}

// What one test stream varies. Encode reads all of it; EncodeWithB takes only the entropy coder,
// cabacInitIdc, the QP and the slice count for its slices, though the parameter sets it writes
// also follow `fields`, `chromaQpIndexOffset` and `constrainedIntra`.
struct Options {
  Entropy entropy = Entropy::Cavlc;
  int qp = 26;
  int decisionSteps = 0;
  bool deblock = true;
  // Both filter offsets must be even, from -12 to 12: the slice header carries half of each, so 6
  // is sent as 3, and an odd value would reach the decoder rounded while the coder used it whole.
  int filterOffsetA = 0;
  int filterOffsetB = 0;
  // Sent in the picture parameter set and also given to the coder with each slice. The two must
  // agree, or the decoder's chroma QPs differ from the coder's.
  int chromaQpIndexOffset = 0;
  uint8_t cabacInitIdc = 0;
  // Codes each frame as two field pictures, so the frame must be an even number of macroblocks
  // high: 160 rows are 10 macroblock rows, 5 for each field.
  bool fields = false;
  int slices = 1;
  // Odd slices differ from even ones: QP 4 higher, the filter off.
  bool mixed = false;
  // Each field's source rows one after the other, not interleaved.
  bool stacked = false;
  bool bottomFirst = false;
  // When false, the filter still runs inside each slice but leaves the edges between slices alone.
  bool sliceEdges = true;
  bool constrainedIntra = false;
  // Of each macroblock of a picture, by its place: added to the slice QP.
  std::function<int8_t(uint32_t x, uint32_t y)> qpOffset;
};

// The parameter sets and slice headers that the coder's slice data needs, in their simplest form.
void AppendUnit(ByteVector& stream, int type, const BitWriter& writer, bool reference = true) {
  // The NAL unit header: two bits of nal_ref_idc, 3 for a reference and 0 otherwise, above five
  // bits of type. An IDR slice (5) gives 0x65, a B slice that nothing refers to (type 1) gives
  // 0x01.
  ByteVector payload = {static_cast<uint8_t>((reference ? 0x60 : 0) | type)};
  Append(payload, writer.Bytes());
  // Annex B wants an extra zero byte before the start code of parameter sets and of the first unit
  // of a picture, and allows it before the others.
  stream.push_back(0);
  AppendNalUnit(stream, payload);
}

// Ends a parameter set with the stop bit and zeros up to the byte boundary. The stop bit is
// written even when the position is already aligned, so 16 bits grow to 24. Slices don't come
// through here: what CodeSlice leaves in the writer is sent as it is.
void TrailingBits(BitWriter& writer) {
  writer.Bits(1, 1);
  while (writer.Position() % 8) writer.Bits(1, 0);
}

// With B pictures, whose output order differs from their decode order: picture order counts of type 0, and two
// reference frames, the anchors on either side.
void AppendParameterSets(ByteVector& stream, const Options& options, int widthInMbs, int heightInMbs,
                         bool bPictures = false) {
  BitWriter sps;
  // Main profile (77), which has CABAC, B pictures and fields, then no constraint flags, level 3.0
  // and parameter set 0.
  sps.Bits(8, 77).Bits(8, 0).Bits(8, 30).Unsigned(0);
  // Zero makes frame_num 4 bits long, which is why both encoders write it with Bits(4, ...) modulo
  // 16.
  sps.Unsigned(0);  // log2_max_frame_num_minus4
  if (bPictures) {
    // 4 + 4 makes the picture order count's low part 8 bits long, the width that EncodeWithB
    // writes.
    sps.Unsigned(0).Unsigned(4);  // pic_order_cnt_type, log2_max_pic_order_cnt_lsb_minus4
    sps.Unsigned(2).Flag(false);
  } else {
    // Type 2 derives the output order from the decode order, so Encode's slice headers carry no
    // picture order count. It can't express B pictures, which are shown before an anchor decoded
    // ahead of them.
    sps.Unsigned(2);  // pic_order_cnt_type
    sps.Unsigned(1).Flag(false);
  }
  // When fields are allowed the height counts pairs of macroblock rows: 160 rows are 10 macroblock
  // rows, 5 pairs, sent as 4. The width of 176 is 11 macroblocks, sent as 10.
  sps.Unsigned(widthInMbs - 1).Unsigned((options.fields ? heightInMbs / 2 : heightInMbs) - 1);
  sps.Flag(!options.fields);
  if (options.fields) sps.Flag(false);  // mb_adaptive_frame_field_flag
  // direct_8x8_inference_flag, which the standard requires to be set once fields are allowed, then
  // no cropping and no VUI. Without cropping, the picture size has to be a whole number of
  // macroblocks.
  sps.Flag(true).Flag(false).Flag(false);
  TrailingBits(sps);
  AppendUnit(stream, 7, sps);

  BitWriter pps;
  // Picture set 0 of sequence set 0, the entropy coder, no extra picture order count fields in
  // slice headers, and a single slice group.
  pps.Unsigned(0).Unsigned(0).Flag(options.entropy == Entropy::Cabac).Flag(false).Unsigned(0);
  // One active reference in each list, which lets slice headers leave the override flag off; no
  // weighted prediction; and an initial QP of 26, against which each slice header sends its
  // difference.
  pps.Unsigned(0).Unsigned(0).Flag(false).Bits(2, 0).Signed(0).Signed(0).Signed(options.chromaQpIndexOffset);
  // The first flag makes slice headers carry the deblocking fields, so each header has to write
  // them. The last says that they carry no redundant picture count.
  pps.Flag(true).Flag(options.constrainedIntra).Flag(false);
  TrailingBits(pps);
  AppendUnit(stream, 8, pps);
}

// What an encoder run yields. The packets are in decode order but the reconstructions are in
// output order; the two orders are the same from Encode and differ from EncodeWithB.
struct Coded {
  std::vector<ByteVector> stream;  // a packet for each frame
  std::vector<Frame> reconstruction;
  SliceSummary total;
  // Filled by EncodeWithB only; Encode leaves it empty.
  std::vector<SliceSummary> pictures;  // in decode order
};

SliceSummary& operator+=(SliceSummary& a, const SliceSummary& b) {
  a.intraMbs += b.intraMbs, a.interMbs += b.interMbs, a.skippedMbs += b.skippedMbs, a.pcmMbs += b.pcmMbs;
  return a;
}

// The rows of one field, then the other's, so that the coder cannot find the field by interleaving.
Frame Stacked(const Frame& frame, bool bottom) {
  Frame stacked(frame.width, frame.height);
  auto copy = [&](const std::vector<uint8_t>& from, std::vector<uint8_t>& to, int rows) {
    for (int y = 0; y < rows; ++y) {
      // The wanted field's rows come first, then the other's. For the top field of 160 rows, y = 3
      // takes row 6 and y = 83 takes row 7; for the bottom field they take rows 7 and 6.
      const int row = y < rows / 2 ? 2 * y + bottom : 2 * (y - rows / 2) + !bottom;
      std::memcpy(&to[y * frame.width], &from[row * frame.width], frame.width);
    }
  };
  copy(frame.luma, stacked.luma, frame.height);
  copy(frame.chroma, stacked.chroma, frame.height / 2);
  return stacked;
}

// One IDR picture, then P pictures, each predicting from the one before. With one reference frame, the second field
// of a frame predicts from the first, and a first field from the same parity of the frame before.
Coded Encode(const std::vector<Frame>& clip, const Options& options) {
  Coded coded;
  // The clip must not be empty, and the first frame's size stands for all. Sizes must be multiples
  // of 16, since the division drops any rest.
  const int widthInMbs = clip[0].width / 16, heightInMbs = clip[0].height / 16;
  coded.stream.emplace_back();
  AppendParameterSets(coded.stream[0], options, widthInMbs, heightInMbs);
  // One coder serves the whole clip. Each picture goes through BeginPicture, then CodeSlice for
  // each slice in ascending order, then EndPicture.
  PictureCoder coder;
  const Structure firstField = options.bottomFirst ? Structure::BottomField : Structure::TopField;
  const Structure secondField = options.bottomFirst ? Structure::TopField : Structure::BottomField;
  for (size_t n = 0; n < clip.size(); ++n) {
    // Both fields of a frame write into this one reconstruction. The reference holds only for this
    // pass of the loop, as the next emplace_back may move the frames, so the frame before is
    // looked up anew by index.
    Frame& recon = coded.reconstruction.emplace_back(clip[n].width, clip[n].height);
    if (n > 0) coded.stream.emplace_back();
    const std::vector<Structure> pictures =
        options.fields ? std::vector{firstField, secondField} : std::vector{Structure::Frame};
    for (const Structure structure : pictures) {
      const bool idr = n == 0 && structure != secondField;
      const Frame source = options.stacked ? Stacked(clip[n], structure == Structure::BottomField) : clip[n];
      PictureSettings picture{.widthInMbs = static_cast<uint32_t>(widthInMbs),
                              .heightInMbs = static_cast<uint32_t>(options.fields ? heightInMbs / 2 : heightInMbs),
                              .structure = structure,
                              .source = source.Const(),
                              .sourceFieldOnly = options.stacked,
                              .reconstruction = recon.Mutable()};
      // Declared here rather than in the branch below so that the offsets live until the picture
      // ends. There is one for each macroblock in raster order, counted in field rows when coding
      // fields.
      std::vector<int8_t> offsets;
      if (options.qpOffset) {
        for (uint32_t y = 0; y < picture.heightInMbs; ++y)
          for (uint32_t x = 0; x < picture.widthInMbs; ++x) offsets.push_back(options.qpOffset(x, y));
        picture.qpOffsets = offsets;
      }
      if (options.fields && structure == secondField) {
        // The reference and the reconstruction are the same frame here: the first field's rows are
        // read while this field's rows, of the other parity, are written.
        picture.reference = recon.Const();
        picture.referenceField = firstField;
      } else if (!idr) {
        picture.reference = coded.reconstruction[n - 1].Const();
        picture.referenceField = structure;
      }
      EXPECT_TRUE(coder.BeginPicture(picture));
      const uint32_t mbs = picture.widthInMbs * picture.heightInMbs;
      // Rounded up, so the last slice takes what remains: 110 macroblocks in 7 slices are six of
      // 16 and one of 14. Slices may thus begin and end in the middle of a macroblock row.
      const uint32_t perSlice = (mbs + options.slices - 1) / options.slices;
      for (uint32_t first = 0; first < mbs; first += perSlice) {
        const bool odd = options.mixed && first / perSlice % 2;
        const SliceSettings slice{.entropy = options.entropy,
                                  .cabacInitIdc = options.cabacInitIdc,
                                  .type = idr ? SliceType::I : SliceType::P,
                                  .qp = options.qp + (odd ? 4 : 0),
                                  .decisionSteps = options.decisionSteps,
                                  .chromaQpIndexOffset = options.chromaQpIndexOffset,
                                  .constrainedIntra = options.constrainedIntra,
                                  .deblock = options.deblock && !odd,
                                  .filterSliceEdges = options.sliceEdges,
                                  .filterOffsetA = options.filterOffsetA,
                                  .filterOffsetB = options.filterOffsetB,
                                  .firstMb = first,
                                  .mbCount = std::min(perSlice, mbs - first)};
        // The fields must come in the standard's order and match the flags in the parameter sets,
        // or the decoder reads all that follows at the wrong place. The cast relies on SliceType
        // having the values of slice_type. Both fields of a frame share one frame_num.
        BitWriter header;
        header.Unsigned(first).Unsigned(static_cast<uint32_t>(slice.type)).Unsigned(0).Bits(4, n % 16);
        // field_pic_flag and bottom_field_flag, present only because the sequence set then allows
        // fields.
        if (options.fields) header.Flag(true).Flag(structure == Structure::BottomField);
        // idr_pic_id, which is sent in IDR slices only.
        if (idr) header.Unsigned(0);
        if (!idr)
          header.Flag(false).Flag(false);  // num_ref_idx_active_override_flag, ref_pic_list_modification_flag_l0
        // One flag with two meanings: no_output_of_prior_pics_flag in an IDR slice, where
        // long_term_reference_flag follows, and adaptive_ref_pic_marking_mode_flag in the others,
        // where false keeps the sliding window.
        header.Flag(false);
        if (idr) header.Flag(false);
        if (options.entropy == Entropy::Cabac && !idr) header.Unsigned(options.cabacInitIdc);
        // The QP as its difference from the 26 of the picture set, then
        // disable_deblocking_filter_idc: 1 is off, 0 filters all edges and 2 spares those between
        // slices. An odd slice of a mixed stream at QP 26 sends 4 and 1.
        header.Signed(slice.qp - 26).Unsigned(!slice.deblock ? 1 : slice.filterSliceEdges ? 0 : 2);
        // The offsets are absent from the syntax when the filter is off.
        if (slice.deblock) header.Signed(options.filterOffsetA / 2).Signed(options.filterOffsetB / 2);
        SliceSummary summary;
        // The slice data goes into the same writer straight after the header, as it need not start
        // on a byte boundary.
        EXPECT_TRUE(coder.CodeSlice(slice, header, &summary));
        coded.total += summary;
        AppendUnit(coded.stream.back(), idr ? 5 : 1, header);
      }
      coder.EndPicture();
    }
  }
  return coded;
}

// An IDR picture, then groups of `bPictures` B pictures between two P anchors: each anchor predicts from the one
// before, and each B picture from the anchors on either side, list 0 the earlier. The reconstructions come in output
// order.
Coded EncodeWithB(const std::vector<Frame>& clip, const Options& options, int bPictures) {
  Coded coded;
  const int widthInMbs = clip[0].width / 16, heightInMbs = clip[0].height / 16;
  // All reconstructions exist before the first picture is coded, because an anchor is written
  // ahead of the B pictures shown before it. The frames never move afterwards, so views of them
  // stay valid.
  coded.reconstruction.reserve(clip.size());
  for (const Frame& frame : clip) coded.reconstruction.emplace_back(frame.width, frame.height);
  std::vector<int> order = {0};  // display index of each picture in decode order
  for (int anchor = 0; anchor + 1 < static_cast<int>(clip.size());) {
    // The last group is cut short at the clip's end, so that the last frame is always an anchor.
    // Seven frames with three B pictures are coded as 0, 4, 1, 2, 3, 6, 5.
    const int next = std::min<int>(anchor + bPictures + 1, static_cast<int>(clip.size()) - 1);
    order.push_back(next);
    for (int b = anchor + 1; b < next; ++b) order.push_back(b);
    anchor = next;
  }
  PictureCoder coder;
  int frameNum = 0;
  int lastAnchor = 0, previousAnchor = 0;
  for (const int n : order) {
    const bool idr = n == 0;
    // Anchors come in ascending order and each B picture after the later of its two, so an index
    // above the last anchor can only be a new anchor.
    const bool anchor = idr || n > lastAnchor;
    // Moved on before the references are chosen. For a P picture previousAnchor is then the anchor
    // just before it, and for the B pictures that follow, the two variables are the anchors on
    // either side.
    if (anchor && !idr) previousAnchor = lastAnchor, lastAnchor = n;
    const SliceType type = idr ? SliceType::I : anchor ? SliceType::P : SliceType::B;
    PictureSettings picture{.widthInMbs = static_cast<uint32_t>(widthInMbs),
                            .heightInMbs = static_cast<uint32_t>(heightInMbs),
                            .source = clip[n].Const(),
                            .reconstruction = coded.reconstruction[n].Mutable()};
    if (type == SliceType::P) picture.reference = coded.reconstruction[previousAnchor].Const();
    if (type == SliceType::B) {
      picture.reference = coded.reconstruction[previousAnchor].Const();
      picture.reference1 = coded.reconstruction[lastAnchor].Const();
    }
    ByteVector& packet = coded.stream.emplace_back();
    SliceSummary& pictureSummary = coded.pictures.emplace_back();
    if (idr) AppendParameterSets(packet, options, widthInMbs, heightInMbs, true);
    EXPECT_TRUE(coder.BeginPicture(picture));
    const uint32_t mbs = picture.widthInMbs * picture.heightInMbs;
    const uint32_t perSlice = (mbs + options.slices - 1) / options.slices;
    for (uint32_t first = 0; first < mbs; first += perSlice) {
      // Options for the filter, the chroma QP offset and the decision steps aren't passed on. A
      // chroma offset in particular must stay 0, since the picture set would still announce it to
      // the decoder.
      const SliceSettings slice{.entropy = options.entropy,
                                .cabacInitIdc = options.cabacInitIdc,
                                .type = type,
                                .qp = options.qp,
                                .firstMb = first,
                                .mbCount = std::min(perSlice, mbs - first)};
      BitWriter header;
      // frame_num moves on only after a reference picture, so B pictures share the number of the
      // anchor that comes next. The order 0, 3, 1, 2, 6 gets 0, 1, 2, 2, 2.
      header.Unsigned(first).Unsigned(static_cast<uint32_t>(type)).Unsigned(0).Bits(4, frameNum % 16);
      if (idr) header.Unsigned(0);
      // Counts two for each frame, one per field, by display index rather than decode order. This
      // is what lets the decoder put the B pictures back between their anchors.
      header.Bits(8, 2 * n % 256);                  // pic_order_cnt_lsb
      if (type == SliceType::B) header.Flag(true);  // direct_spatial_mv_pred_flag
      if (type != SliceType::I) header.Flag(false).Flag(false);
      if (type == SliceType::B) header.Flag(false);  // ref_pic_list_modification_flag_l1
      // In an IDR slice the two marking flags; a P slice has one instead, and a B slice none,
      // because its unit is sent with a nal_ref_idc of 0. The last argument of AppendUnit below
      // must keep to this.
      if (idr) header.Flag(false).Flag(false);
      if (type == SliceType::P) header.Flag(false);  // adaptive_ref_pic_marking_mode_flag
      if (options.entropy == Entropy::Cabac && !idr) header.Unsigned(options.cabacInitIdc);
      // The QP difference, then the filter on for all edges with both offsets 0, which the
      // defaults of SliceSettings must match.
      header.Signed(slice.qp - 26).Unsigned(0).Signed(0).Signed(0);
      SliceSummary summary;
      EXPECT_TRUE(coder.CodeSlice(slice, header, &summary));
      coded.total += summary;
      pictureSummary += summary;
      // B pictures are marked as unused for reference, so they don't push an anchor out of the two
      // reference frames.
      AppendUnit(packet, idr ? 5 : 1, header, type != SliceType::B);
    }
    coder.EndPicture();
    if (type != SliceType::B) ++frameNum;
  }
  return coded;
}

// Every warning or error that the decoder gives is a failure.
std::vector<Frame> Decode(const std::vector<ByteVector>& stream, std::vector<std::string>& messages) {
  std::vector<Frame> frames;
  // The callback gets the pictures in output order, and the messages come back once the whole
  // stream has been decoded.
  messages = test::DecodeStrictly(AV_CODEC_ID_H264, stream, [&](const AVFrame& picture) {
               Frame& frame = frames.emplace_back(picture.width, picture.height);
               for (int y = 0; y < frame.height; ++y) {
                 std::memcpy(&frame.luma[y * frame.width], picture.data[0] + y * picture.linesize[0], frame.width);
               }
               for (int y = 0; y < frame.height / 2; ++y) {
                 for (int x = 0; x < frame.width / 2; ++x) {
                   // The decoder gives Cb and Cr as separate planes with strides of their own;
                   // they are interleaved here to compare with the coder's layout.
                   frame.chroma[y * frame.width + 2 * x] = picture.data[1][y * picture.linesize[1] + x];
                   frame.chroma[y * frame.width + 2 * x + 1] = picture.data[2][y * picture.linesize[2] + x];
                 }
               }
             }).messages;
  return frames;
}

// Pools the squared error over all frames rather than averaging a figure for each. `b` needs at
// least as many frames as `a`, of the same sizes. A mean squared error of 1 gives 48.1 dB.
double LumaPsnr(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  double error = 0;
  size_t samples = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t k = 0; k < a[i].luma.size(); ++k) error += std::pow(a[i].luma[k] - b[i].luma[k], 2);
    samples += a[i].luma.size();
  }
  // The floor of 1 keeps identical clips finite instead of dividing by zero: six frames of 176x160
  // then give about 100 dB.
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / std::max(error, 1.0));
}

// The match must be exact, because the coder predicts later pictures from its reconstruction and
// any difference would spread through the decoder's.
void ExpectDecodesToReconstruction(const Coded& coded) {
  std::vector<std::string> messages;
  const std::vector<Frame> decoded = Decode(coded.stream, messages);
  EXPECT_THAT(messages, testing::IsEmpty());
  // Guards the indexing below. A failure leaves only this helper; the calling test goes on.
  ASSERT_EQ(decoded.size(), coded.reconstruction.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_TRUE(decoded[i].luma == coded.reconstruction[i].luma) << "luma of picture " << i;
    EXPECT_TRUE(decoded[i].chroma == coded.reconstruction[i].chroma) << "chroma of picture " << i;
  }
}

// Generated once and shared by the tests. Its 11 by 10 macroblocks split into two fields of 5
// rows, which 144 rows would not.
const std::vector<Frame>& Clip() {
  static const std::vector<Frame> clip = Footage(176, 160, 6);
  return clip;
}

class EveryQp : public testing::TestWithParam<std::tuple<Entropy, int>> {};

// The floor for the quality runs from 34.3 dB at QP 22 down to 27.1 dB at QP 34.
TEST_P(EveryQp, DecodesToTheReconstructionWithQualityThatFollowsQp) {
  const auto [entropy, qp] = GetParam();
  const Coded coded = Encode(Clip(), {.entropy = entropy, .qp = qp});
  ExpectDecodesToReconstruction(coded);
  // The totals include the first picture, whose 110 macroblocks can't be inter, so the five P
  // pictures must make up for them as well.
  EXPECT_GT(coded.total.interMbs + coded.total.skippedMbs, coded.total.intraMbs);
  // Quality falls by about 3 dB for every 4 steps of QP on this footage.
  EXPECT_GT(LumaPsnr(coded.reconstruction, Clip()), 47.5 - 0.6 * qp);
}

INSTANTIATE_TEST_SUITE_P(Streams, EveryQp,
                         testing::Combine(testing::Values(Entropy::Cavlc, Entropy::Cabac),
                                          testing::Values(22, 26, 30, 34)));

// At coarse QPs the P pictures of a slow pan cost no more than those of libx264 held to the same tools (16x16
// partitions, CAVLC, one reference, no B pictures): 712 bytes a picture of this clip at QP 44, 537 at QP 51. Intra
// macroblocks are chosen where they pay, about as often as there (a tenth of them).
TEST(SliceCoder, CoarseQpsSpendNoMoreOnASlowPanThanAReferenceEncoder) {
  constexpr int kWidthInMbs = 22, kHeightInMbs = 12, kPictures = 6;
  const std::vector<Frame> clip = Footage(16 * kWidthInMbs, 16 * kHeightInMbs, kPictures, ",scroll=h=0.004:v=0.002");
  for (const auto& [qp, referenceBytes] : {std::pair{44, 712}, {51, 537}}) {
    const Coded coded = Encode(clip, {.qp = qp});
    ExpectDecodesToReconstruction(coded);
    size_t pBytes = 0;
    for (size_t n = 1; n < coded.stream.size(); ++n) pBytes += coded.stream[n].size();
    // Allows 5 percent over the reference: 747 bytes at QP 44 and 563 at QP 51, in whole bytes.
    EXPECT_LT(pBytes / (kPictures - 1), referenceBytes * 105 / 100) << "QP " << qp;
    EXPECT_GT(LumaPsnr(coded.reconstruction, clip), 47.5 - 0.6 * qp) << "QP " << qp;
    const uint32_t pMbs = (kPictures - 1) * kWidthInMbs * kHeightInMbs;
    // Takes away the first picture's 264 macroblocks, all of them intra, to leave those that the P
    // pictures chose: fewer than 132 of 1320 may be.
    const uint32_t intraInP = coded.total.intraMbs - kWidthInMbs * kHeightInMbs;
    EXPECT_LT(intraInP, pMbs / 10) << "QP " << qp;
  }
}

// Past QP 51 the choices weigh bits as a coarser QP would: each few steps take fewer bits from the P pictures of a
// slow pan (at six steps, two fifths of them), which lose some quality (2.6 to 2.8 dB) and still decode to the
// reconstruction.
TEST(SliceCoder, DecisionStepsPastTheCoarsestQpTakeFewerBits) {
  const std::vector<Frame> clip = Footage(16 * 22, 16 * 12, 6, ",scroll=h=0.004:v=0.002");
  for (const Entropy entropy : {Entropy::Cavlc, Entropy::Cabac}) {
    // Lets the first pass succeed whatever its size. The product below wraps, but a tenth of the
    // wrapped value is still far above any real stream.
    size_t before = SIZE_MAX;
    double atQp51 = 0;
    for (const int steps : {0, 3, kMaxDecisionSteps}) {
      SCOPED_TRACE(testing::Message() << "entropy " << static_cast<int>(entropy) << " steps " << steps);
      const Coded coded = Encode(clip, {.entropy = entropy, .qp = 51, .decisionSteps = steps});
      ExpectDecodesToReconstruction(coded);
      size_t pBytes = 0;
      for (size_t n = 1; n < coded.stream.size(); ++n) pBytes += coded.stream[n].size();
      EXPECT_LT(pBytes, before * 9 / 10);
      const double psnr = LumaPsnr(coded.reconstruction, clip);
      // The later passes are measured against this one, so 0 has to stay first in the list of
      // steps.
      if (steps == 0) atQp51 = psnr;
      EXPECT_GT(psnr, atQp51 - 3.5);
      before = pBytes;
    }
  }
}

TEST(SliceCoder, DecodesToTheReconstructionUnderEverySetting) {
  // A mixed case needs a base QP of at most 47, as its odd slices add 4, and a stacked case needs
  // `fields`, as Stacked orders the rows for one field.
  const Options cases[] = {
      {.deblock = false},
      {.entropy = Entropy::Cabac, .deblock = false},
      {.filterOffsetA = 6, .filterOffsetB = -4, .chromaQpIndexOffset = 3},
      {.entropy = Entropy::Cabac, .qp = 40, .filterOffsetA = -12, .filterOffsetB = 12, .chromaQpIndexOffset = -5},
      {.entropy = Entropy::Cabac, .cabacInitIdc = 1, .slices = 3},
      {.entropy = Entropy::Cabac, .cabacInitIdc = 2, .slices = 7},
      {.filterOffsetA = 4, .slices = 5, .mixed = true},
      {.entropy = Entropy::Cabac, .filterOffsetB = 4, .slices = 5, .mixed = true},
      {.qp = 30, .slices = 3, .sliceEdges = false},
      {.entropy = Entropy::Cabac, .fields = true, .slices = 5, .mixed = true, .sliceEdges = false},
      {.qp = 12, .slices = 4},
      {.qp = 51, .filterOffsetA = 12, .filterOffsetB = 12, .chromaQpIndexOffset = 12},
      {.entropy = Entropy::Cabac, .qp = 51, .chromaQpIndexOffset = -12},
      {.fields = true},
      {.entropy = Entropy::Cabac, .qp = 30, .fields = true, .slices = 2},
      {.entropy = Entropy::Cabac, .deblock = false, .fields = true},
      {.fields = true, .stacked = true},
      {.entropy = Entropy::Cabac, .fields = true, .bottomFirst = true},
  };
  for (const Options& options : cases) {
    SCOPED_TRACE(testing::Message() << "entropy " << static_cast<int>(options.entropy) << " qp " << options.qp
                                    << " fields " << options.fields << " slices " << options.slices << " mixed "
                                    << options.mixed);
    const Coded coded = Encode(Clip(), options);
    ExpectDecodesToReconstruction(coded);
    // Matching the decoder only shows that the stream agrees with the reconstruction. A coder that
    // read the wrong rows, say of the other field, would pass that and be caught here, against the
    // source.
    EXPECT_GT(LumaPsnr(coded.reconstruction, Clip()), 47.5 - 0.6 * options.qp) << "codes the source it was given";
  }
}

// Offsets that reach both ends of the QP range, jump by more than half of it from one macroblock to the next (so that
// mb_qp_delta wraps), and leave runs of equal QPs, over skipped macroblocks and slice edges.
TEST(SliceCoder, MacroblockQpsDecodeToTheReconstructionAndSetTheQuality) {
  const auto offsets = [](uint32_t x, uint32_t y) {
    constexpr int8_t kPattern[] = {0, 0, 25, -26, 30, -30, 7, 7, 7, -3};
    // From a slice QP of 30 the third and fourth entries ask for 55 and 4, where legal QPs end at
    // 51. Going from 51 to 4 is a step of -47, which mb_qp_delta can only carry modulo 52, as 5.
    // The 3 * y shifts the pattern from row to row, so that neighbours above differ too.
    return kPattern[(x + 3 * y) % std::size(kPattern)];
  };
  for (const Options& options :
       {Options{.qp = 30, .qpOffset = offsets}, Options{.entropy = Entropy::Cabac, .qp = 30, .qpOffset = offsets},
        Options{.entropy = Entropy::Cabac, .qp = 24, .slices = 3, .mixed = true, .qpOffset = offsets},
        Options{.qp = 26, .fields = true, .slices = 2, .qpOffset = offsets},
        Options{.entropy = Entropy::Cabac, .qp = 40, .fields = true, .qpOffset = offsets}}) {
    SCOPED_TRACE(testing::Message() << "entropy " << static_cast<int>(options.entropy) << " fields " << options.fields
                                    << " slices " << options.slices);
    ExpectDecodesToReconstruction(Encode(Clip(), options));
  }
  // A coarser right part: only it loses quality against one QP throughout.
  const auto coarserRight = [](uint32_t x, uint32_t) { return static_cast<int8_t>(x < 5 ? 0 : 10); };
  // Crops the luma only. The chroma keeps its fill, which LumaPsnr doesn't read.
  const auto part = [](const std::vector<Frame>& frames, int x0, int x1) {
    std::vector<Frame> parts;
    for (const Frame& frame : frames) {
      Frame& p = parts.emplace_back(x1 - x0, frame.height);
      for (int y = 0; y < frame.height; ++y)
        std::memcpy(&p.luma[y * p.width], &frame.luma[y * frame.width + x0], p.width);
    }
    return parts;
  };
  const auto psnr = [&](const Coded& coded, int x0, int x1) {
    return LumaPsnr(part(coded.reconstruction, x0, x1), part(Clip(), x0, x1));
  };
  for (const Entropy entropy : {Entropy::Cavlc, Entropy::Cabac}) {
    const Coded plain = Encode(Clip(), {.entropy = entropy, .qp = 30});
    const Coded mapped = Encode(Clip(), {.entropy = entropy, .qp = 30, .qpOffset = coarserRight});
    ExpectDecodesToReconstruction(mapped);
    // Close but not equal: the left part may predict from samples right of the border, which are
    // coarser in the mapped stream.
    EXPECT_NEAR(psnr(mapped, 0, 80), psnr(plain, 0, 80), 1.0);
    EXPECT_LT(psnr(mapped, 80, 176), psnr(plain, 80, 176) - 3);
  }
}

// A scene that changes half way: the P pictures after the change mix intra macroblocks with inter ones, which
// intra prediction must then not read.
TEST(SliceCoder, ConstrainedIntraPredictionReadsOnlyIntraNeighbours) {
  std::vector<Frame> clip = Footage(176, 160, 6);
  const std::vector<Frame> other = Footage(176, 160, 3, ",hflip,negate");
  for (int n = 3; n < 6; ++n) {
    // The new scene takes the lower half and the right side, so that its macroblocks border inter ones.
    for (int y = 0; y < 160; ++y) {
      // Rows from 80 down change over their whole width, and those above from column 96, so the
      // borders of the new scene lie on macroblock edges, at row 5 and column 6.
      const int from = y >= 80 ? 0 : 96;
      std::memcpy(&clip[n].luma[y * 176 + from], &other[n - 3].luma[y * 176 + from], 176 - from);
      if (y < 80) std::memcpy(&clip[n].chroma[y * 176 + from], &other[n - 3].chroma[y * 176 + from], 176 - from);
    }
  }
  for (const Options& options :
       {Options{.constrainedIntra = true}, Options{.entropy = Entropy::Cabac, .qp = 34, .constrainedIntra = true},
        Options{.qp = 30, .slices = 3, .constrainedIntra = true},
        Options{.entropy = Entropy::Cabac, .fields = true, .constrainedIntra = true}}) {
    SCOPED_TRACE(testing::Message() << "entropy " << static_cast<int>(options.entropy) << " qp " << options.qp
                                    << " fields " << options.fields);
    const Coded coded = Encode(clip, options);
    // With fields only the first field is an IDR picture, half of the frame's macroblocks.
    const uint32_t idrMbs = options.fields ? 11 * 5 : 11 * 10;
    // These two checks make sure that the clip really mixes both kinds in its P pictures; without
    // that, the comparison below would pass without testing the constraint.
    ASSERT_GT(coded.total.intraMbs, idrMbs + 4) << "the P pictures code intra macroblocks";
    ASSERT_GT(coded.total.interMbs, 100u);
    ExpectDecodesToReconstruction(coded);
  }
}

TEST(SliceCoder, DecodesToTheReconstructionAtThePicturesSmallestSizes) {
  // A single macroblock has no neighbours at all, a single column none to the left or right, and a
  // single row none above or below.
  for (const auto& [width, height] : {std::pair{16, 16}, {16, 96}, {96, 16}, {32, 64}}) {
    for (const Entropy entropy : {Entropy::Cavlc, Entropy::Cabac}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height << " entropy " << static_cast<int>(entropy));
      ExpectDecodesToReconstruction(Encode(Footage(width, height, 4), {.entropy = entropy}));
    }
  }
  // 32 rows are the least that fields can have: one macroblock for each.
  ExpectDecodesToReconstruction(Encode(Footage(16, 32, 4), {.entropy = Entropy::Cabac, .fields = true}));
}

TEST(SliceCoder, BPicturesDecodeToTheReconstructionInOutputOrder) {
  const std::vector<Frame> clip = Footage(176, 160, 7);
  struct Case {
    Options options;
    int bPictures;
  };
  const Case cases[] = {
      {{}, 1},
      {{.entropy = Entropy::Cabac}, 1},
      {{.qp = 34, .slices = 3}, 2},
      {{.entropy = Entropy::Cabac, .cabacInitIdc = 2, .slices = 2}, 2},
      {{.entropy = Entropy::Cabac, .qp = 16, .cabacInitIdc = 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entropy " << static_cast<int>(c.options.entropy) << " qp " << c.options.qp
                                    << " B pictures " << c.bPictures);
    const Coded coded = EncodeWithB(clip, c.options, c.bPictures);
    // This checks the order too: the decoder's pictures come in output order and are compared by
    // index with reconstructions kept by display index.
    ExpectDecodesToReconstruction(coded);
    EXPECT_GT(LumaPsnr(coded.reconstruction, clip), 47.5 - 0.6 * c.options.qp);
  }
}

TEST(SliceCoder, BPicturesPredictFromEitherListOrBoth) {
  // A frame halfway between two others: its shapes lie between theirs, which only both lists together match.
  const std::vector<Frame> moving = Footage(176, 160, 3);
  const Coded coded = EncodeWithB(moving, {}, 1);
  ExpectDecodesToReconstruction(coded);
  // The pictures are in decode order, 0, 2, 1, so index 2 is the middle one.
  const SliceSummary& between = coded.pictures[2];  // decoded after both anchors
  EXPECT_GT(between.interMbs, 3 * between.intraMbs);

  // A B picture equal to one anchor predicts from that list alone, and costs far less than either anchor.
  for (const int same : {0, 2}) {
    std::vector<Frame> clip = moving;
    clip[1] = clip[same];
    const Coded still = EncodeWithB(clip, {.entropy = Entropy::Cabac}, 1);
    ExpectDecodesToReconstruction(still);
    // Packet 1 is the P anchor, shown last. The B picture must take less than a quarter of its
    // bytes.
    EXPECT_LT(still.stream[2].size() * 4, still.stream[1].size()) << "the B picture equal to picture " << same;
  }
}

TEST(SliceCoder, SendsSamplesForMacroblocksThatWouldNotFit) {
  // 64x48 is 12 macroblocks. Sent as samples, each costs a fixed 384 bytes, 256 of luma and 128 of
  // chroma, which strong noise at QP 0 can exceed when coded as a residual.
  const std::vector<Frame> noise = Footage(64, 48, 2, ",noise=alls=100:allf=t");
  for (const Entropy entropy : {Entropy::Cavlc, Entropy::Cabac}) {
    const Coded coded = Encode(noise, {.entropy = entropy, .qp = 0});
    EXPECT_GT(coded.total.pcmMbs, 0u);
    ExpectDecodesToReconstruction(coded);
    // In a B picture too: the last of three pictures is its anchor.
    const Coded withB = EncodeWithB(Footage(64, 48, 3, ",noise=alls=100:allf=t"), {.entropy = entropy, .qp = 0}, 1);
    // The two anchors can have at most 24 between them, so a 25th must be in the B picture.
    EXPECT_GT(withB.total.pcmMbs, 2 * 12u) << "more than the two anchors' twelve blocks each: the B picture's too";
    ExpectDecodesToReconstruction(withB);
  }
}

TEST(SliceCoder, RefusesSlicesOutsideThePictureOrItsRanges) {
  std::vector<Frame> clip = Footage(32, 32, 1);
  Frame recon(32, 32);
  PictureCoder coder;
  EXPECT_FALSE(coder.BeginPicture(
      {.widthInMbs = 0, .heightInMbs = 2, .source = clip[0].Const(), .reconstruction = recon.Mutable()}));
  EXPECT_FALSE(coder.BeginPicture({.widthInMbs = 2, .heightInMbs = 2, .reconstruction = recon.Mutable()}));
  ASSERT_TRUE(coder.BeginPicture(
      {.widthInMbs = 2, .heightInMbs = 2, .source = clip[0].Const(), .reconstruction = recon.Mutable()}));
  // The picture has macroblocks 0 to 3. Each entry breaks one rule and is otherwise acceptable: a
  // first macroblock of 4 lies past the end, and 2 + 3 runs one beyond it.
  const SliceSettings refused[] = {
      {.firstMb = 4, .mbCount = 1},
      {.firstMb = 2, .mbCount = 3},
      {.mbCount = 0},
      {.qp = 52, .mbCount = 4},
      {.decisionSteps = kMaxDecisionSteps + 1, .mbCount = 4},
      {.decisionSteps = -1, .mbCount = 4},
      {.type = SliceType::P, .mbCount = 4},  // no reference
      {.type = SliceType::B, .mbCount = 4},
      {.entropy = Entropy::Cabac, .cabacInitIdc = 3, .mbCount = 4},
      {.filterOffsetA = 14, .mbCount = 4},
  };
  for (const SliceSettings& settings : refused) {
    BitWriter writer;
    EXPECT_FALSE(coder.CodeSlice(settings, writer));
    // A refused slice leaves the writer untouched, header and all, so the caller has nothing to
    // undo.
    EXPECT_EQ(writer.Position(), 0u);
  }
  BitWriter writer;
  // The refusals above haven't spoiled the picture, which still takes a valid slice. The slice may
  // start at 1 with macroblock 0 uncoded, but the next may not return to macroblock 2, which this
  // one covers.
  EXPECT_TRUE(coder.CodeSlice({.firstMb = 1, .mbCount = 2}, writer));
  EXPECT_FALSE(coder.CodeSlice({.firstMb = 2, .mbCount = 2}, writer)) << "overlaps the slice before";

  // A B slice needs two pictures.
  const Frame other(32, 32);
  const struct {
    const char* why;
    PictureSettings picture;
  } bRefused[] = {
      {"one picture in both lists", {.reference = recon.Const(), .reference1 = recon.Const()}},
      {"no picture in list 0", {.reference1 = other.Const()}},
  };
  for (const auto& [why, settings] : bRefused) {
    PictureSettings picture = settings;
    picture.widthInMbs = 2;
    picture.heightInMbs = picture.structure == Structure::Frame ? 2 : 1;
    picture.source = clip[0].Const();
    picture.reconstruction = recon.Mutable();
    // BeginPicture accepts these references, also while the picture before hasn't been ended. The
    // refusal comes from CodeSlice, once the slice type is known.
    ASSERT_TRUE(coder.BeginPicture(picture)) << why;
    BitWriter refusedWriter;
    // The slice covers the whole picture, so its range can't be the reason for the refusal.
    EXPECT_FALSE(coder.CodeSlice({.type = SliceType::B, .mbCount = picture.heightInMbs * 2}, refusedWriter)) << why;
  }
}

}  // namespace
}  // namespace zyl::sim::h264
