/*
 * Builds H.264 test streams by running the driver's header generators and adding the macroblock
 * data they leave out. Subsets fills the parameter record, Sps and Pps turn it into byte-form
 * units, and Header produces a slice header template. PcmSlice and SkipSlice replay that template
 * through SliceHeader, write their macroblocks into the same bit writer and close the unit with
 * Finish. The pieces are joined with operator+, parameter sets first, because a slice can only be
 * decoded once its sets are known.
 */
#include "encode/h264_stream.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "sim/media/reference_codec.h"
#include "support/stream_checks.h"

namespace zyl::test {
namespace {

using Template = SarnH264SliceHeaderTemplate;

// The slice header with the firmware's two fields, left unaligned for the slice data to follow.
sim::BitWriter SliceHeader(const Template& header) {
  sim::BitWriter bits;
  size_t word = 0;
  // The entries run in order: a copy step takes prepared bits from the template, and the two field
  // steps write a zero value, standing in for the firmware.
  for (const Template::Entry& step : header.entries) {
    if (step.operation == Template::kEnd) break;
    if (step.operation == Template::kFirstMbInSlice) bits.Unsigned(0);
    if (step.operation == Template::kSliceQpDelta) bits.Signed(0);
    if (step.operation != Template::kCopyBits) continue;
    for (uint32_t bit = 0; bit < step.bitCount; ++bit) bits.Flag(header.bits[word + bit / 32] >> (31 - bit % 32) & 1);
    // Each copied segment starts on a fresh 32-bit word and is read from the top bit down, so a
    // segment of 35 bits uses two words and the next one begins at the third.
    word += (step.bitCount + 31) / 32;
  }
  return bits;
}

sim::ByteVector Finish(sim::BitWriter& bits) {
  // The stop bit is written even when the data ends on a byte boundary, where it adds a whole byte
  // 0x80.
  bits.Flag(true);
  while (bits.Position() % 8 != 0) bits.Flag(false);
  sim::ByteVector unit;
  sim::AppendNalUnit(unit, bits.Bytes());
  return unit;
}

}  // namespace

SarnH264ParameterSubsets Subsets(uint32_t width, uint32_t height, uint32_t profile) {
  SarnH264ParameterSubsets subsets{};
  SarnH264StaticSubset& s = subsets.staticSubset;
  s.profile = profile;
  s.level = 41;
  s.constraintSetFlags = 0;
  // Sizes round up to whole macroblocks and cropping counts in steps of two luma samples: a height
  // of 1080 is coded as 1088 and cropped by (1088 - 1080) / 2 = 4.
  s.alignedWidth = (width + 15) / 16 * 16;
  s.alignedHeight = (height + 15) / 16 * 16;
  s.croppingRight = (s.alignedWidth - width) / 2;
  s.croppingBottom = (s.alignedHeight - height) / 2;
  s.progressiveOnly = 1;
  s.maxNumReferenceFrames = 1;
  s.maxNumTemporalLayers = 1;
  subsets.pictureControl.numTemporalLayers = 1;
  return subsets;
}

sim::ByteVector Sps(const SarnH264ParameterSubsets& subsets) {
  std::vector<uint8_t> bytes(1024);
  // The size goes in as the capacity of the buffer and comes back as the length of the unit, to
  // which the vector is then cut.
  uint32_t size = 1024;
  EXPECT_EQ(SarnH264PictureManagement::GenerateSPS(subsets, bytes.data(), &size, false), Status::Ok);
  bytes.resize(size);
  return bytes;
}

sim::ByteVector Pps(const SarnH264ParameterSubsets& subsets) {
  std::vector<uint8_t> bytes(1024);
  uint32_t size = 1024;
  EXPECT_EQ(SarnH264PictureManagement::GeneratePPS(subsets, bytes.data(), &size, false), Status::Ok);
  bytes.resize(size);
  return bytes;
}

SarnH264SliceHeaderTemplate Header(const SarnH264SliceHeaderRequest& request) {
  SarnH264SliceHeaderTemplate header;
  SarnH264PictureManagement::GenerateSliceHeader(&request, &header);
  return header;
}

sim::Picture Pattern(uint32_t width, uint32_t height, uint32_t seed) {
  return sim::Picture::Paint(sim::Format::Nv12, width, height, [seed](uint32_t x, uint32_t y) {
    // The remainders keep the first channel within 16 to 235 and the other two within 20 to 219.
    return sim::Pixel{float((x * 7 + y * 3 + seed * 50) % 220 + 16), float((x + seed * 30) % 200 + 20),
                      float((y * 5) % 200 + 20), 255};
  });
}

sim::ByteVector operator+(sim::ByteVector head, const sim::ByteVector& tail) {
  sim::Append(head, tail);
  return head;
}

sim::ByteVector PcmSlice(const Template& header, const sim::Picture& picture, bool intraSlice) {
  const uint32_t columns = (picture.Width() + 15) / 16, rows = (picture.Height() + 15) / 16;
  sim::BitWriter bits = SliceHeader(header);
  // I_PCM is mb_type 25 of an I slice, and 30 of a P slice after an empty skip run.
  constexpr uint32_t kIPcm = 25, kIntraTypesOfP = 5;
  const auto sample = [&](uint32_t x, uint32_t y, size_t channel) {
    const uint32_t width = picture.Width(), height = picture.Height();
    // Coordinates past the picture repeat its last column or row: at a height of 1080, rows 1080
    // to 1087 of the bottom macroblocks read row 1079.
    return static_cast<uint8_t>(picture.Get(std::min(x, width - 1), std::min(y, height - 1))[channel]);
  };
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      if (!intraSlice) bits.Unsigned(0);
      bits.Unsigned(intraSlice ? kIPcm : kIntraTypesOfP + kIPcm);
      while (bits.Position() % 8 != 0) bits.Flag(false);
      // The samples start on a byte boundary: 256 of luma, then 64 of each chroma channel, taken
      // from the top left pixel of every 2 x 2 group.
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) bits.Bits(8, sample(16 * column + x, 16 * row + y, 0));
      for (size_t channel : {1, 2})
        for (uint32_t y = 0; y < 16; y += 2)
          for (uint32_t x = 0; x < 16; x += 2) bits.Bits(8, sample(16 * column + x, 16 * row + y, channel));
    }
  }
  return Finish(bits);
}

sim::ByteVector SkipSlice(const Template& header, uint32_t macroblocks) {
  sim::BitWriter bits = SliceHeader(header);
  bits.Unsigned(macroblocks);  // mb_skip_run
  return Finish(bits);
}

std::vector<std::string> TemplateSegments(const Template& header) {
  std::vector<std::string> segments;
  size_t word = 0;
  for (const Template::Entry& step : header.entries) {
    // A copy step of zero bits still yields an empty string, so positions in the result match the
    // copy steps.
    if (step.operation != Template::kCopyBits) continue;
    std::string& segment = segments.emplace_back();
    for (uint32_t bit = 0; bit < step.bitCount; ++bit)
      segment += (header.bits[word + bit / 32] >> (31 - bit % 32) & 1) ? '1' : '0';
    word += (step.bitCount + 31) / 32;
  }
  return segments;
}

}  // namespace zyl::test
