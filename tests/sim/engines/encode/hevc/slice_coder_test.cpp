// The HEVC slice coder's streams decode, strictly, to exactly its reconstruction.
#include "sim/engines/encode/hevc/slice_coder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "support/lavfi.h"
#include "support/strict_decode.h"

namespace zyl::sim::hevc {
namespace {

// A 4:2:0 picture of the coded size, a sample to a 16-bit word whatever the depth.
struct Frame {
  int width = 0;
  int height = 0;
  // Rows follow each other without padding, so sample (x, y) is at y * width + x. Chroma uses the
  // same row length, because half as many samples of two components fill it.
  std::vector<uint16_t> luma;
  std::vector<uint16_t> chroma;  // Cb and Cr interleaved

  Frame() = default;
  // The fill is a recognisable pattern. Encode starts each reconstruction from it, so a sample the
  // coder never wrote keeps the pattern instead of passing for picture content. At 8 bits only the
  // low bytes, 0x55 and 0xAA, survive the packing.
  Frame(int w, int h) : width(w), height(h), luma(w * h, 0x155), chroma(w * h / 2, 0x2AA) {}
  bool operator==(const Frame&) const = default;
};

// The same in the engine's planes: NV12 at 8 bits, P010 at 10.
struct PlaneBytes {
  int bitDepth = 8;
  int width = 0;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;

  PlaneBytes(const Frame& frame, int depth) : bitDepth(depth), width(frame.width) {
    // Appends to its target, so it relies on luma and chroma being empty when the constructor
    // runs.
    auto pack = [&](const std::vector<uint16_t>& from, std::vector<uint8_t>& to) {
      for (uint16_t value : from) {
        if (bitDepth == 8) {
          to.push_back(static_cast<uint8_t>(value));
        } else {
          // P010 keeps the ten bits at the top of a little-endian word: 0x155 becomes 0x5540,
          // stored as 0x40 and then 0x55.
          to.push_back(static_cast<uint8_t>(value << 6)), to.push_back(static_cast<uint8_t>(value >> 2));
        }
      }
    };
    pack(frame.luma, luma);
    pack(frame.chroma, chroma);
  }
  // In bytes, and the same for both planes, since an interleaved chroma row has as many samples as
  // a luma row.
  ptrdiff_t Pitch() const { return width * (bitDepth == 8 ? 1 : 2); }
  // The planes point into this object's vectors, so they hold only while it lives and its vectors
  // keep their storage.
  ConstPlanes Const() const { return {luma.data(), Pitch(), chroma.data(), Pitch()}; }
  Planes Mutable() { return {luma.data(), Pitch(), chroma.data(), Pitch()}; }
  // The height comes from the caller because only the width is kept here. It must be the height
  // packed, or the loops below read past the bytes or leave rows out.
  Frame Unpacked(int height) const {
    Frame frame(width, height);
    auto unpack = [&](const std::vector<uint8_t>& from, std::vector<uint16_t>& to) {
      for (size_t i = 0; i < to.size(); ++i) {
        // Undoes the packing: 0x40 and 0x55 join to 0x5540, and the shift by 6 gives 0x155 again.
        // Whatever stands in the six low bits is dropped, so the tests do not check it.
        to[i] = bitDepth == 8 ? from[i] : static_cast<uint16_t>((from[2 * i] | from[2 * i + 1] << 8) >> 6);
      }
    };
    unpack(luma, frame.luma);
    unpack(chroma, frame.chroma);
    return frame;
  }
};

// What a filter graph draws at the visible size, extended to the coded size by repeating the last row and column.
// At 10 bits the low bits carry a dither.
std::vector<Frame> Drawn(const std::string& source, int width, int height, int codedWidth, int codedHeight, int count,
                         int bitDepth) {
  std::vector<Frame> frames;
  for (const Picture& picture : test::Generated(source, count)) {
    const PictureView view = picture.View();
    Frame& frame = frames.emplace_back(codedWidth, codedHeight);
    auto widen = [&](uint8_t value, int x, int y) {
      // The dither adds 0 to 3, which keeps the result within ten bits: 255 * 4 + 3 = 1023. At x =
      // 1, y = 0 a value of 100 becomes 400 + 7 % 4 = 403.
      return static_cast<uint16_t>(bitDepth == 8 ? value : value * 4 + (x * 7 + y * 3) % 4);
    };
    for (int y = 0; y < codedHeight; ++y) {
      // Rows below the visible picture repeat its last one: with 50 visible rows of 64 coded, rows
      // 50 to 63 all read row 49.
      const uint8_t* pRow = view.planes[0].Row(std::min(y, height - 1));
      for (int x = 0; x < codedWidth; ++x) frame.luma[y * codedWidth + x] = widen(pRow[std::min(x, width - 1)], x, y);
    }
    for (int y = 0; y < codedHeight / 2; ++y) {
      const uint8_t* pRow = view.planes[1].Row(std::min(y, height / 2 - 1));
      for (int x = 0; x < codedWidth; ++x) {
        // The clamp keeps the parity of x, so that Cb is repeated as Cb and Cr as Cr. With a width
        // of 100, x = 104 reads 98 and x = 105 reads 99; a plain clamp to 99 would put Cr in both.
        frame.chroma[y * codedWidth + x] = widen(pRow[std::min(x, width - 2 + x % 2)], x, y);
      }
    }
  }
  return frames;
}

// Camera-like footage: moving shapes and gradients under a little sensor grain.
std::vector<Frame> Footage(int width, int height, int codedWidth, int codedHeight, int count, int bitDepth,
                           int grain = 5) {
  // The t flag makes the noise differ from picture to picture, so even unmoving parts are not
  // exact copies of the picture before. A grain of 0 leaves them exact.
  const std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":rate=25,noise=alls=" + std::to_string(grain) + ":allf=t";
  return Drawn(source, width, height, codedWidth, codedHeight, count, bitDepth);
}

// One still picture, drawn at four times the size and blurred a little as a lens would, panned by (dx, dy) quarter
// samples a picture: each picture is a window moved by that many samples of the large one, shrunk by averaging.
std::vector<Frame> Pan(int width, int height, int dx, int dy, int count, int bitDepth) {
  // The 64 extra samples leave 32 on each side of the starting window. The window stays inside the
  // large picture while n * dx and n * dy are within -32 to 32; the longest pan here, 6 a picture
  // over three pictures, reaches 12.
  const std::string large = std::to_string(4 * width + 64) + "x" + std::to_string(4 * height + 64);
  // The source is cut to its first picture and that one is looped, so the moving crop is the only
  // motion. Shrinking by four turns one sample of crop offset into a quarter sample.
  const std::string source = "testsrc2=size=" + large + ",trim=end_frame=1,loop=loop=" + std::to_string(count) +
                             ":size=1,gblur=sigma=1.5,crop=" + std::to_string(4 * width) + ":" +
                             std::to_string(4 * height) + ":x='32+n*" + std::to_string(dx) + "':y='32+n*" +
                             std::to_string(dy) + "',scale=" + std::to_string(width) + ":" + std::to_string(height) +
                             ":flags=area";
  return Drawn(source, width, height, width, height, count, bitDepth);
}

// One set of choices feeds both AppendParameterSets and the settings that Encode gives the coder.
// The two must agree, since the decoder learns of a choice only from the stream.
struct Options {
  int qp = 26;
  int bitDepth = 8;
  bool deblock = true;
  int betaOffsetDiv2 = 0;
  int tcOffsetDiv2 = 0;
  int cbQpOffset = 0;
  int crQpOffset = 0;
  // Encode gives Cr the negated value, so that mixing up the two components shows. With 5 here and
  // a cbQpOffset of -12, Cb ends at -7 and Cr at -5.
  int sliceCbQpOffset = 0;
  bool cuQpDelta = false;
  int diffCuQpDeltaDepth = 0;
  bool cabacInitFlag = false;
  int maxNumMergeCand = 5;
  // The number asked for, not always the number made: Encode rounds the CTUs of a slice up, which
  // can leave fewer slices.
  int slices = 1;
  bool filterAcrossSlices = true;
  int log2CtbSize = 6;
  int log2MinCbSize = 4;
  int log2MinTbSize = 2;
  int maxDepthIntra = 1;
  int maxDepthInter = 1;
  // Encode does not read this; it codes the whole clip it is given. The test that goes through the
  // settings shortens its clip by it.
  int pictures = 4;
  bool constrainedIntra = false;
  // 0 tells the coder no level, and streamMergeLevel is then written to the stream instead.
  int log2ParallelMergeLevel = 2;
  int streamMergeLevel = 2;  // what the picture parameter set says where the coder is told no level
  CtbSpan intraColumns;      // of the P pictures
  CtbSpan intraRows;
};

// Ends a parameter set with its stop bit and zero bits up to a whole byte, then wraps it as a NAL
// unit. Slices do not come through here, as CodeSlice writes into their payload up to its end.
void AppendUnit(ByteVector& stream, int type, BitWriter& writer) {
  writer.Bits(1, 1);
  while (writer.Position() % 8) writer.Bits(1, 0);
  // The two-byte NAL unit header: the type sits above the lowest bit of the first byte, and the
  // second holds layer 0 and temporal id 0, stored plus one. Type 32 gives 0x40, 0x01.
  ByteVector payload = {static_cast<uint8_t>(type << 1), 1};
  Append(payload, writer.Bytes());
  // The byte stream format asks for one more zero byte ahead of the start code of a parameter set.
  stream.push_back(0);
  AppendNalUnit(stream, payload);
}

// Writes 96 bits in all: 8 for the profile, 32 compatibility flags, 48 of constraint flags and
// reserved bits, and 8 for the level. No sub-layer fields follow, which fits the single sub-layer
// that both callers declare.
void ProfileTierLevel(BitWriter& writer, int bitDepth) {
  const int profile = bitDepth == 8 ? 1 : 2;
  writer.Bits(2, 0).Flag(false).Bits(5, profile);
  // Flag j is the j-th bit from the top: 0x60000000 sets flags 1 and 2, and 0x20000000 flag 2
  // alone.
  writer.Bits(32, bitDepth == 8 ? 0x60000000 : 0x20000000);  // compatible with Main and Main 10, or Main 10
  writer.Flag(true).Flag(false).Flag(false).Flag(true).Bits(44, 0);
  // The level is coded as thirty times its number, so 120 is level 4.
  writer.Bits(8, 120);
}

// The parameter sets that the coder's slice data needs, in their simplest form.
void AppendParameterSets(ByteVector& stream, const Options& options, int width, int height, int cropRight,
                         int cropBottom) {
  BitWriter vps;
  vps.Bits(4, 0).Flag(true).Flag(true).Bits(6, 0).Bits(3, 0).Flag(true).Bits(16, 0xFFFF);
  ProfileTierLevel(vps, options.bitDepth);
  // The buffer size is coded minus one: 1 makes room for two pictures, the current one and its
  // reference. The SPS repeats the same three values.
  vps.Flag(true).Unsigned(1).Unsigned(0).Unsigned(0);
  vps.Bits(6, 0).Unsigned(0).Flag(false).Flag(false);
  AppendUnit(stream, 32, vps);

  BitWriter sps;
  sps.Bits(4, 0).Bits(3, 0).Flag(true);
  ProfileTierLevel(sps, options.bitDepth);
  // SPS id 0, then chroma format 1, which is 4:2:0, then the coded size in luma samples, before
  // cropping.
  sps.Unsigned(0).Unsigned(1).Unsigned(width).Unsigned(height);
  sps.Flag(cropRight || cropBottom);
  // The window's offsets count chroma samples, two luma samples each in 4:2:0, so the crops must
  // be even. For 100x50 coded as 112x64 the crops are 12 and 14, written as 6 and 7.
  if (cropRight || cropBottom) sps.Unsigned(0).Unsigned(cropRight / 2).Unsigned(0).Unsigned(cropBottom / 2);
  sps.Unsigned(options.bitDepth - 8).Unsigned(options.bitDepth - 8);
  // 4 + 4 makes the picture order count 8 bits wide, which is why Encode writes n % 256 in 8 bits
  // in the slice header.
  sps.Unsigned(4);                                     // log2_max_pic_order_cnt_lsb_minus4
  sps.Flag(true).Unsigned(1).Unsigned(0).Unsigned(0);  // one reference, no reordering
  sps.Unsigned(options.log2MinCbSize - 3).Unsigned(options.log2CtbSize - options.log2MinCbSize);
  // The largest transform is 32x32, or the CTB where that is smaller. Encode must give the coder
  // the same limit, or the two read the transform tree differently.
  sps.Unsigned(options.log2MinTbSize - 2).Unsigned(std::min(5, options.log2CtbSize) - options.log2MinTbSize);
  // The syntax puts the inter depth before the intra depth, the reverse of their order in Options.
  sps.Unsigned(options.maxDepthInter).Unsigned(options.maxDepthIntra);
  sps.Flag(false).Flag(false).Flag(false).Flag(false);             // scaling lists, AMP, SAO, PCM
  sps.Unsigned(1).Unsigned(1).Unsigned(0).Unsigned(0).Flag(true);  // one set: the picture before
  sps.Flag(false).Flag(false).Flag(false);  // long-term pictures, temporal motion vectors, strong smoothing
  sps.Flag(false).Flag(false);              // VUI, extensions
  AppendUnit(stream, 33, sps);

  BitWriter pps;
  // The last flag announces a cabac_init_flag in each P slice header; Encode writes one there even
  // when it is false.
  pps.Unsigned(0).Unsigned(0).Flag(false).Flag(false).Bits(3, 0).Flag(false).Flag(true);
  // The signed 0 sets the initial QP to 26, from which Encode's slice headers code their
  // difference.
  pps.Unsigned(0).Unsigned(0).Signed(0).Flag(options.constrainedIntra).Flag(false);
  pps.Flag(options.cuQpDelta);
  if (options.cuQpDelta) pps.Unsigned(options.diffCuQpDeltaDepth);
  // The final flag says that slice headers carry chroma QP offsets of their own, so Encode always
  // writes both.
  pps.Signed(options.cbQpOffset).Signed(options.crQpOffset).Flag(true);
  pps.Flag(false).Flag(false).Flag(false).Flag(false).Flag(false);       // weighting, bypass, tiles, wavefronts
  // These allow filtering across slices, and let each slice header override the deblocking
  // settings. The fields that Encode writes after the QP offsets depend on them.
  pps.Flag(true).Flag(true).Flag(true).Flag(false).Signed(0).Signed(0);  // deblocking control
  const int mergeLevel =
      options.log2ParallelMergeLevel != 0 ? options.log2ParallelMergeLevel : options.streamMergeLevel;
  pps.Flag(false).Flag(false).Unsigned(mergeLevel - 2).Flag(false).Flag(false);
  AppendUnit(stream, 34, pps);
}

// What Encode gives the tests: the packets for the decoder, the pictures it should return, and
// counts that show which tools were used.
struct Coded {
  std::vector<ByteVector> stream;  // a packet for each picture
  std::vector<Frame> reconstruction;
  SliceSummary total;
  std::vector<uint32_t> intraCus;  // of each picture
  // Slice data alone, without slice headers or parameter sets.
  size_t bits = 0;
  std::vector<size_t> pictureBits;  // of each picture's slice data
};

// One IDR picture, then P pictures, each predicting from the one before.
Coded Encode(const std::vector<Frame>& clip, const Options& options, int cropRight = 0, int cropBottom = 0) {
  Coded coded;
  const int width = clip[0].width, height = clip[0].height;
  const int ctb = 1 << options.log2CtbSize;
  // Partial CTUs at the right and bottom count as whole ones: 200x136 with CTBs of 64 gives 4 * 3
  // = 12.
  const uint32_t ctus = static_cast<uint32_t>(((width + ctb - 1) / ctb) * ((height + ctb - 1) / ctb));
  coded.stream.emplace_back();
  AppendParameterSets(coded.stream[0], options, width, height, cropRight, cropBottom);
  PictureCoder coder;
  std::vector<PlaneBytes> recon;
  for (size_t n = 0; n < clip.size(); ++n) {
    const bool idr = n == 0;
    const size_t bitsBefore = coded.bits;
    if (n > 0) coded.stream.emplace_back();
    const PlaneBytes source(clip[n], options.bitDepth);
    // This must come before any pointer into recon is taken for this picture, because the vector
    // may move its elements as it grows.
    recon.emplace_back(Frame(width, height), options.bitDepth);
    PictureSettings picture{.width = static_cast<uint32_t>(width),
                            .height = static_cast<uint32_t>(height),
                            .bitDepth = options.bitDepth,
                            .log2CtbSize = options.log2CtbSize,
                            .log2MinCbSize = options.log2MinCbSize,
                            .log2MinTbSize = options.log2MinTbSize,
                            .log2MaxTbSize = std::min(5, options.log2CtbSize),
                            .maxTransformHierarchyDepthIntra = options.maxDepthIntra,
                            .maxTransformHierarchyDepthInter = options.maxDepthInter,
                            .cuQpDeltaEnabled = options.cuQpDelta,
                            .diffCuQpDeltaDepth = options.diffCuQpDeltaDepth,
                            .cbQpOffset = options.cbQpOffset,
                            .crQpOffset = options.crQpOffset,
                            .log2ParallelMergeLevel = options.log2ParallelMergeLevel,
                            .intraColumns = idr ? CtbSpan{} : options.intraColumns,
                            .intraRows = idr ? CtbSpan{} : options.intraRows,
                            .source = source.Const(),
                            .reconstruction = recon.back().Mutable()};
    // P pictures predict from the reconstruction of the picture before, not from its source,
    // because that is what the decoder has.
    if (!idr) picture.reference = recon[n - 1].Const();
    EXPECT_TRUE(coder.BeginPicture(picture));
    // Rounded up, so the last slice may be shorter: 96 CTUs in 5 slices give four of 20 and one of
    // 16. It may also leave fewer slices than asked for: 6 CTUs in 4 slices give 2 each, hence
    // three slices.
    const uint32_t perSlice = (ctus + options.slices - 1) / options.slices;
    coded.intraCus.push_back(0);
    for (uint32_t first = 0; first < ctus; first += perSlice) {
      const SliceSettings slice{.type = idr ? SliceType::I : SliceType::P,
                                .qp = options.qp,
                                .cbQpOffset = options.sliceCbQpOffset,
                                .crQpOffset = -options.sliceCbQpOffset,
                                .cabacInitFlag = options.cabacInitFlag,
                                .constrainedIntra = options.constrainedIntra,
                                .maxNumMergeCand = options.maxNumMergeCand,
                                .deblock = options.deblock,
                                .filterAcrossSlices = options.filterAcrossSlices,
                                .betaOffsetDiv2 = options.betaOffsetDiv2,
                                .tcOffsetDiv2 = options.tcOffsetDiv2,
                                .firstCtu = first,
                                .ctuCount = std::min(perSlice, ctus - first)};
      // The header has to match, field for field, what the parameter sets above declare. A flag
      // changed there adds or removes fields here, and every later bit is then misread.
      BitWriter header;
      header.Flag(first == 0);
      if (idr) header.Flag(false);  // no_output_of_prior_pics_flag
      header.Unsigned(0);
      // The address takes as many bits as the highest CTU number needs: 3 for 6 CTUs, 7 for 96.
      // The first slice has none, so a picture of a single CTU never gets here.
      if (first) header.Bits(std::bit_width(ctus - 1), first);
      header.Unsigned(static_cast<uint32_t>(slice.type));
      // IDR pictures carry neither a picture order count nor a reference set. The SPS holds just
      // one set, so no index follows the flag.
      if (!idr) header.Bits(8, n % 256).Flag(true);  // the SPS's reference set
      // The first flag keeps the PPS's single reference. The merge candidates are coded as 5 minus
      // their number, so the default of 5 writes 0.
      if (!idr) header.Flag(false).Flag(slice.cabacInitFlag).Unsigned(5 - slice.maxNumMergeCand);
      header.Signed(slice.qp - 26).Signed(slice.cbQpOffset).Signed(slice.crQpOffset);
      header.Flag(true).Flag(!slice.deblock);  // deblocking_filter_override_flag
      if (slice.deblock) header.Signed(slice.betaOffsetDiv2).Signed(slice.tcOffsetDiv2);
      // Present only while deblocking is on: with it off and no SAO there is no filter left for
      // the flag to govern.
      if (slice.deblock) header.Flag(slice.filterAcrossSlices);
      header.Flag(true);  // byte_alignment()
      while (header.Position() % 8) header.Flag(false);
      // The slice data must start on a byte boundary. CodeSlice appends to the same writer, so the
      // difference in position measures the data without the header.
      const size_t start = header.Position();
      SliceSummary summary;
      EXPECT_TRUE(coder.CodeSlice(slice, header, &summary));
      coded.bits += header.Position() - start;
      coded.total.intraCus += summary.intraCus, coded.total.interCus += summary.interCus;
      coded.total.skippedCus += summary.skippedCus;
      coded.intraCus.back() += summary.intraCus;
      // Type 19 is an IDR picture and type 1 a trailing picture that others may refer to; with the
      // shift their first bytes are 38 and 2.
      ByteVector payload = {static_cast<uint8_t>((idr ? 19 : 1) << 1), 1};
      Append(payload, header.Bytes());
      coded.stream.back().push_back(0);
      AppendNalUnit(coded.stream.back(), payload);
    }
    coder.EndPicture();
    coded.pictureBits.push_back(coded.bits - bitsBefore);
    // Copied only after EndPicture, when all of the picture's slices have been coded.
    coded.reconstruction.push_back(recon.back().Unpacked(height));
  }
  return coded;
}

// Every warning or error that the decoder gives is a failure. Frames keep the decoder's cropped size.
std::vector<Frame> Decode(const std::vector<ByteVector>& stream, std::vector<std::string>& messages) {
  std::vector<Frame> frames;
  messages = test::DecodeStrictly(AV_CODEC_ID_HEVC, stream, [&](const AVFrame& picture) {
               // The decoder gives 10-bit samples in the low bits of 16-bit words, not shifted up
               // as in P010, so they compare directly with Unpacked's values.
               const bool wide = picture.format != AV_PIX_FMT_YUV420P;
               auto at = [&](int plane, int x, int y) -> uint16_t {
                 // The line size is in bytes, so the row is found before the cast to 16-bit
                 // samples.
                 const uint8_t* pRow = picture.data[plane] + y * picture.linesize[plane];
                 return wide ? reinterpret_cast<const uint16_t*>(pRow)[x] : pRow[x];
               };
               Frame& frame = frames.emplace_back(picture.width, picture.height);
               for (int y = 0; y < frame.height; ++y)
                 for (int x = 0; x < frame.width; ++x) frame.luma[y * frame.width + x] = at(0, x, y);
               for (int y = 0; y < frame.height / 2; ++y) {
                 for (int x = 0; x < frame.width / 2; ++x) {
                   // The decoder's separate Cb and Cr planes are interleaved here, to match the
                   // layout of the reconstruction.
                   frame.chroma[y * frame.width + 2 * x] = at(1, x, y);
                   frame.chroma[y * frame.width + 2 * x + 1] = at(2, x, y);
                 }
               }
             }).messages;
  return frames;
}

// Keeps the top left corner, as the conformance window cuts only at the right and bottom. Both
// sizes must be even, so that chroma keeps whole Cb and Cr pairs.
Frame Cropped(const Frame& frame, int width, int height) {
  Frame cropped(width, height);
  for (int y = 0; y < height; ++y) std::copy_n(&frame.luma[y * frame.width], width, &cropped.luma[y * width]);
  for (int y = 0; y < height / 2; ++y) std::copy_n(&frame.chroma[y * frame.width], width, &cropped.chroma[y * width]);
  return cropped;
}

// The error is pooled over the whole clip before the logarithm, so one bad picture can hide among
// good ones. b needs at least the pictures of a, at the same size.
double LumaPsnr(const std::vector<Frame>& a, const std::vector<Frame>& b, int bitDepth) {
  double error = 0;
  size_t samples = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t k = 0; k < a[i].luma.size(); ++k) error += std::pow(a[i].luma[k] - b[i].luma[k], 2);
    samples += a[i].luma.size();
  }
  const double peak = (1 << bitDepth) - 1;
  // The floor of 1 avoids a division by zero for equal clips. Four identical 8-bit pictures of
  // 192x128 then give about 98 dB.
  return 10 * std::log10(peak * peak * static_cast<double>(samples) / std::max(error, 1.0));
}

void ExpectDecodesToReconstruction(const Coded& coded, int cropRight = 0, int cropBottom = 0) {
  std::vector<std::string> messages;
  const std::vector<Frame> decoded = Decode(coded.stream, messages);
  // The messages are checked first and without stopping, so a failure shows both the decoder's
  // complaints and the pictures that differ.
  EXPECT_THAT(messages, testing::IsEmpty());
  ASSERT_EQ(decoded.size(), coded.reconstruction.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const Frame expected = Cropped(coded.reconstruction[i], coded.reconstruction[i].width - cropRight,
                                   coded.reconstruction[i].height - cropBottom);
    // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print the contents
    // of the planes.
    EXPECT_TRUE(decoded[i].luma == expected.luma) << "luma of picture " << i;
    EXPECT_TRUE(decoded[i].chroma == expected.chroma) << "chroma of picture " << i;
  }
}

// Both clips are drawn on the first call, whichever depth is asked for, and then shared by the
// tests. A test that wants to change pictures must copy them.
const std::vector<Frame>& Clip(int bitDepth) {
  static const std::vector<Frame> clip8 = Footage(192, 128, 192, 128, 4, 8);
  static const std::vector<Frame> clip10 = Footage(192, 128, 192, 128, 4, 10);
  return bitDepth == 8 ? clip8 : clip10;
}

class EveryQp : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EveryQp, DecodesToTheReconstructionWithQualityThatFollowsQp) {
  const auto [bitDepth, qp] = GetParam();
  const Coded coded = Encode(Clip(bitDepth), {.qp = qp, .bitDepth = bitDepth});
  ExpectDecodesToReconstruction(coded);
  EXPECT_GT(coded.total.interCus + coded.total.skippedCus, 0u) << "P pictures predict from the one before";
  // The floor falls by 0.6 dB for each step of QP: 36.8 dB at 22 and 29.6 dB at 34.
  EXPECT_GT(LumaPsnr(coded.reconstruction, Clip(bitDepth), bitDepth), 50 - 0.6 * qp);
}

INSTANTIATE_TEST_SUITE_P(Streams, EveryQp, testing::Combine(testing::Values(8, 10), testing::Values(22, 26, 30, 34)));

}  // namespace
}  // namespace zyl::sim::hevc

namespace zyl::sim::hevc {
namespace {

TEST(SliceCoder, DecodesToTheReconstructionUnderEverySetting) {
  // Each entry names only what departs from the defaults. QP -12 is the lowest at 10 bits, where
  // the range extends by 6 for each bit above 8.
  const Options cases[] = {
      {.deblock = false},
      {.bitDepth = 10, .deblock = false},
      {.betaOffsetDiv2 = 3, .tcOffsetDiv2 = -2, .cbQpOffset = 3, .crQpOffset = -4},
      {.qp = 40, .betaOffsetDiv2 = -6, .tcOffsetDiv2 = 6, .cbQpOffset = -12, .sliceCbQpOffset = 5},
      {.qp = 45, .bitDepth = 10, .betaOffsetDiv2 = 6, .tcOffsetDiv2 = 6, .cbQpOffset = 12},
      {.qp = -12, .bitDepth = 10, .pictures = 2},
      {.qp = 4, .pictures = 2},
      {.cuQpDelta = true},
      {.cuQpDelta = true, .diffCuQpDeltaDepth = 2, .slices = 2},
      {.cabacInitFlag = true, .maxNumMergeCand = 1},
      {.maxNumMergeCand = 2, .slices = 3},
      {.slices = 6, .filterAcrossSlices = false},
      {.bitDepth = 10, .slices = 4},
      {.slices = 5, .log2CtbSize = 4},
      {.log2CtbSize = 5, .log2MinCbSize = 3},
      {.log2MinTbSize = 3},
      {.maxDepthIntra = 0, .maxDepthInter = 0},
      {.maxDepthIntra = 2, .maxDepthInter = 3},
      {.log2ParallelMergeLevel = 5},
      {.slices = 2, .log2CtbSize = 5, .log2MinCbSize = 3, .log2ParallelMergeLevel = 5},
      {.bitDepth = 10, .log2ParallelMergeLevel = 6},
  };
  for (const Options& options : cases) {
    SCOPED_TRACE(testing::Message() << "qp " << options.qp << " depth " << options.bitDepth << " slices "
                                    << options.slices << " ctb " << options.log2CtbSize << " min cb "
                                    << options.log2MinCbSize << " merge level " << options.log2ParallelMergeLevel);
    // Copies the first pictures of the shared clip; pictures must not exceed the four it has.
    const std::vector<Frame> clip(Clip(options.bitDepth).begin(), Clip(options.bitDepth).begin() + options.pictures);
    const Coded coded = Encode(clip, options);
    ExpectDecodesToReconstruction(coded);
    // Without the clamp a QP of -12 would demand 57.2 dB; with it the floor stays at 50.
    EXPECT_GT(LumaPsnr(coded.reconstruction, clip, options.bitDepth), 50 - 0.6 * std::max(options.qp, 0));
  }
}

// A scene that changes in part: the P pictures after the change mix intra coding units with inter ones, whose samples
// intra prediction must then replace.
TEST(SliceCoder, ConstrainedIntraPredictionReadsOnlyIntraNeighbours) {
  for (const int bitDepth : {8, 10}) {
    std::vector<Frame> clip = Footage(192, 128, 192, 128, 4, bitDepth);
    // The same scene with grain of strength 60 instead of 5, which the picture before predicts
    // badly.
    const std::vector<Frame> other = Footage(192, 128, 192, 128, 4, bitDepth, 60);
    // Pictures 2 and 3 take a patch of 88x64 at (40, 24) from the noisy clip. Each chroma row is
    // copied once, on even y, and the even offset of 40 starts it on a Cb sample.
    for (int n = 2; n < 4; ++n) {
      for (int y = 24; y < 88; ++y) {
        std::copy_n(&other[n].luma[y * 192 + 40], 88, &clip[n].luma[y * 192 + 40]);
        if (y % 2 == 0) std::copy_n(&other[n].chroma[y / 2 * 192 + 40], 88, &clip[n].chroma[y / 2 * 192 + 40]);
      }
    }
    for (const Options& options : {Options{.bitDepth = bitDepth, .constrainedIntra = true},
                                   Options{.qp = 34, .bitDepth = bitDepth, .slices = 3, .constrainedIntra = true}}) {
      SCOPED_TRACE(testing::Message() << "depth " << bitDepth << " qp " << options.qp);
      const Coded coded = Encode(clip, options);
      // The IDR picture has at most 96 units, 192x128 in blocks of 16x16, the smallest allowed
      // here. Anything above that must come from the P pictures.
      ASSERT_GT(coded.total.intraCus, 96u + 8) << "the P pictures code intra units";
      ASSERT_GT(coded.total.interCus + coded.total.skippedCus, 100u);
      ExpectDecodesToReconstruction(coded);
    }
  }
}

// A still scene, which P pictures would skip almost whole: the CTB columns and rows asked for come intra, all of them,
// also under constrained intra prediction, where their neighbours are skipped.
TEST(SliceCoder, CodesTheAskedColumnsAndRowsIntra) {
  const Frame still = Footage(192, 128, 192, 128, 1, 8)[0];
  // The same picture three times, grain included, so nothing but the request gives the coder a
  // reason to use intra units.
  const std::vector<Frame> clip(3, still);
  const struct {
    CtbSpan columns, rows;
    bool constrainedIntra;
    uint32_t intraCus;  // of 16 x 16 in each P picture, at least
  } cases[] = {
      {{1, 1}, {}, false, 32},
      {{}, {1, 1}, false, 48},
      {{2, 5}, {0, 1}, true, 48 + 16},
  };
  // The picture has 3 by 2 CTBs of 64, each holding 16 units of 16x16. One column is 2 CTBs or 32
  // units, one row 3 or 48. In the last case row 0 gives 48 and column 2 adds 16 below it; its
  // span runs past the right edge.
  for (const auto& c : cases) {
    const Coded coded =
        Encode(clip, {.constrainedIntra = c.constrainedIntra, .intraColumns = c.columns, .intraRows = c.rows});
    // Skips the first picture, which is intra throughout and would prove nothing.
    EXPECT_THAT(std::vector(coded.intraCus.begin() + 1, coded.intraCus.end()), testing::Each(testing::Ge(c.intraCus)))
        << "columns from " << c.columns.first << ", rows from " << c.rows.first;
    ExpectDecodesToReconstruction(coded);
  }
}

TEST(SliceCoder, CodesPicturesOfAnySizeWithinTheConformanceWindow) {
  // Sizes that leave partial CTUs at the right and bottom, minimum coding blocks of 8 there, and pictures of one CTU
  // or less; the last two are cropped from a multiple of 16.
  const struct {
    int width, height, log2MinCbSize;
  } cases[] = {{200, 136, 4}, {200, 120, 3}, {72, 40, 3}, {16, 16, 4}, {8, 8, 3}, {100, 50, 4}, {36, 18, 3}};
  for (const auto& size : cases) {
    for (const int bitDepth : {8, 10}) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " depth " << bitDepth);
      const int minCb = 1 << size.log2MinCbSize;
      // Rounds up to whole minimum coding blocks, as the coded size must be a multiple of them: 50
      // with blocks of 16 becomes 64. The excess is handed to Encode as the crop.
      const int codedWidth = (size.width + minCb - 1) / minCb * minCb;
      const int codedHeight = (size.height + minCb - 1) / minCb * minCb;
      const std::vector<Frame> clip = Footage(size.width, size.height, codedWidth, codedHeight, 3, bitDepth);
      const Coded coded = Encode(clip, {.bitDepth = bitDepth, .log2MinCbSize = size.log2MinCbSize},
                                 codedWidth - size.width, codedHeight - size.height);
      ExpectDecodesToReconstruction(coded, codedWidth - size.width, codedHeight - size.height);
    }
  }
}

// Told no parallel merge level, the coder merges a unit only with what every level gives it: the same slice data
// decodes to its reconstruction under whichever level the picture parameter set names.
TEST(SliceCoder, WithoutAMergeLevelTheSliceDataHoldsUnderEveryLevel) {
  const std::vector<Frame> clip = Footage(192, 128, 192, 128, 3, 8);
  for (const int log2CtbSize : {5, 6}) {
    // Level 2 is the lowest there is, and the CTB size bounds the highest. Only the PPS changes
    // within this loop, since the coder is given 0 each time.
    for (int level = 2; level <= log2CtbSize; ++level) {
      SCOPED_TRACE(testing::Message() << "ctb " << log2CtbSize << " merge level " << level);
      const Coded coded = Encode(clip, {.qp = 30,
                                        .log2CtbSize = log2CtbSize,
                                        .log2MinCbSize = 3,
                                        .log2ParallelMergeLevel = 0,
                                        .streamMergeLevel = level});
      ExpectDecodesToReconstruction(coded);
      // Skipped units are merged ones, so this shows that merging was in use and the levels were
      // really put to the test.
      EXPECT_GT(coded.total.skippedCus, 0u);
    }
  }
}

TEST(SliceCoder, SkipsWhatStaysStill) {
  // Without grain most of the picture stays as it was, and costs no more than a skip.
  for (const int bitDepth : {8, 10}) {
    const std::vector<Frame> clip = Footage(192, 120, 192, 120, 4, bitDepth, 0);
    const Coded coded = Encode(clip, {.qp = 30, .bitDepth = bitDepth, .log2MinCbSize = 3});
    ExpectDecodesToReconstruction(coded);
    // The intra count includes the whole IDR picture, so the three P pictures must skip more units
    // than that picture has.
    EXPECT_GT(coded.total.skippedCus, coded.total.intraCus);
  }
}

TEST(SliceCoder, FollowsAPanToTheQuarterSample) {
  // By (dx, dy) quarter samples a picture: whole, half and quarter samples, and between them, either way.
  const struct {
    int dx, dy;
  } pans[] = {{4, 0}, {1, 0}, {0, -2}, {-3, 1}, {6, 5}};
  for (const auto& pan : pans) {
    for (const int bitDepth : {8, 10}) {
      SCOPED_TRACE(testing::Message() << "pan " << pan.dx << "," << pan.dy << " depth " << bitDepth);
      const std::vector<Frame> clip = Pan(192, 128, pan.dx, pan.dy, 3, bitDepth);
      const Coded coded = Encode(clip, {.qp = 30, .bitDepth = bitDepth});
      ExpectDecodesToReconstruction(coded);
      EXPECT_GT(LumaPsnr(coded.reconstruction, clip, bitDepth), 36);
      for (size_t n = 1; n < clip.size(); ++n) {
        // A P picture must cost less than a fifth of the IDR picture, which calls for motion
        // vectors that follow the pan closely.
        EXPECT_LT(coded.pictureBits[n] * 5, coded.pictureBits[0])
            << "picture " << n << " of " << coded.pictureBits[0] << " bits intra";
      }
    }
  }
}

TEST(SliceCoder, RefusesPicturesAndSlicesOutsideItsRanges) {
  const std::vector<Frame> clip = Footage(128, 64, 128, 64, 1, 8);
  const PlaneBytes source(clip[0], 8);
  PlaneBytes recon(clip[0], 8);
  // At this size the picture has two CTUs, numbered 0 and 1, on which the slice cases below
  // depend.
  const PictureSettings good{.width = 128, .height = 64, .source = source.Const(), .reconstruction = recon.Mutable()};
  // Changes one copy of the good settings at a time, so that a refusal can only be due to the
  // change.
  auto with = [&](auto change) {
    PictureSettings settings = good;
    change(settings);
    return settings;
  };
  PictureCoder coder;
  const PictureSettings refusedPictures[] = {
      with([](PictureSettings& s) { s.width = 0; }),
      with([](PictureSettings& s) { s.height = 72; }),  // not a multiple of the minimum coding block
      with([](PictureSettings& s) { s.bitDepth = 12; }),
      with([](PictureSettings& s) { s.log2MinCbSize = 5; }),
      with([](PictureSettings& s) { s.log2CtbSize = 7; }),
      with([](PictureSettings& s) { s.log2MinCbSize = 3, s.log2MinTbSize = 3; }),
      with([](PictureSettings& s) { s.cbQpOffset = 13; }),
      with([](PictureSettings& s) { s.source = {}; }),
  };
  for (const PictureSettings& settings : refusedPictures) EXPECT_FALSE(coder.BeginPicture(settings));

  ASSERT_TRUE(coder.BeginPicture(good));
  // With CTUs 0 and 1, a slice starting at 2 lies outside the picture, and one of two CTUs
  // starting at 1 runs over its end.
  const SliceSettings refused[] = {
      {.firstCtu = 2, .ctuCount = 1},
      {.firstCtu = 1, .ctuCount = 2},
      {.ctuCount = 0},
      {.qp = 52, .ctuCount = 2},
      {.qp = -1, .ctuCount = 2},              // below 0 only at 10 bits
      {.type = SliceType::P, .ctuCount = 2},  // no reference
      {.maxNumMergeCand = 0, .ctuCount = 2},
      {.betaOffsetDiv2 = 7, .ctuCount = 2},
      {.cbQpOffset = 13, .ctuCount = 2},
  };
  for (const SliceSettings& settings : refused) {
    BitWriter writer;
    EXPECT_FALSE(coder.CodeSlice(settings, writer));
    // A refused slice must leave the writer untouched, so that a caller's bitstream does not end
    // up with part of a slice.
    EXPECT_EQ(writer.Position(), 0u);
  }
  BitWriter writer;
  // The refusals above must not have claimed any CTUs or ended the picture. Starting with CTU 1
  // also shows that slices may be coded out of order.
  EXPECT_TRUE(coder.CodeSlice({.firstCtu = 1, .ctuCount = 1}, writer));
  EXPECT_FALSE(coder.CodeSlice({.firstCtu = 0, .ctuCount = 2}, writer)) << "overlaps the slice before";
  // The overlapping slice was refused as a whole, so CTU 0 is still free to be coded.
  EXPECT_TRUE(coder.CodeSlice({.firstCtu = 0, .ctuCount = 1}, writer));
}

}  // namespace
}  // namespace zyl::sim::hevc
