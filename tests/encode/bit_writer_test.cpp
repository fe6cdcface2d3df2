/*
 * Checks the bit writer and the two sinks it can write to, a byte array and an array of big-endian
 * words. The writer gathers fields most significant bit first, hands full bytes to its sink and
 * keeps the rest pending; with its second argument set it also inserts a 3 wherever two zero bytes
 * would be followed by a byte of 3 or less. Fixed cases pin single rules, and a randomized round
 * trip sends fields through either sink and back through the simulator's reader.
 */
#include "encode/framework/bit_writer.h"

#include <gmock/gmock.h>

#include <random>
#include <vector>

#include "sim/engines/bitstream.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

std::vector<uint8_t> Written(std::initializer_list<uint8_t> bytes, bool rbsp, uint32_t* pBits = nullptr) {
  std::vector<uint8_t> buffer(16);
  SarnByteArraySink sink(buffer);
  SarnBitWriter writer(sink, rbsp);
  for (uint8_t byte : bytes) EXPECT_EQ(writer.WriteBits(byte, 8), Status::Ok);
  if (pBits) *pBits = writer.GetTotalBits();
  // Copied out, because the sink's bytes lie in the local buffer.
  return {sink.GetBytes().begin(), sink.GetBytes().end()};
}

TEST(SarnBitWriter, EscapesOnlyWhatCouldImitateAStartCode) {
  uint32_t bits = 0;
  EXPECT_THAT(Written({0, 0, 1}, true, &bits), ElementsAre(0, 0, 3, 1));
  // The inserted byte counts as well: four bytes, not the three that were passed in.
  EXPECT_EQ(bits, 32u);
  EXPECT_THAT(Written({0, 0, 4}, true), ElementsAre(0, 0, 4));
  // The inserted 3 ends the run of zeros, so the fourth zero needs no escape of its own.
  EXPECT_THAT(Written({0, 0, 0, 0}, true), ElementsAre(0, 0, 3, 0, 0));
  EXPECT_THAT(Written({0, 0, 3, 0, 0, 2}, true), ElementsAre(0, 0, 3, 3, 0, 0, 3, 2));
  EXPECT_THAT(Written({0, 0, 1}, false), ElementsAre(0, 0, 1));
}

TEST(SarnBitWriter, KeepsBitsThatDoNotFillAByte) {
  std::vector<uint8_t> buffer(8);
  SarnByteArraySink sink(buffer);
  SarnBitWriter writer(sink, false);
  ASSERT_EQ(writer.WriteBits(0b10110, 5), Status::Ok);
  ASSERT_EQ(writer.WriteBits(0xDEADBEEF, 32), Status::Ok);
  EXPECT_EQ(writer.GetPendingBits(), 5u);
  // 10110 then DEADBEEF: 1011 0110 1111 0101 ...
  EXPECT_THAT(sink.GetBytes(), ElementsAre(0xB6, 0xF5, 0x6D, 0xF7));
  ASSERT_EQ(writer.WriteBits(0b111, 3), Status::Ok);
  // The five pending bits are 01111, the end of 0xEF; 111 completes them to 0x7F.
  EXPECT_EQ(sink.GetBytes().back(), 0x7F);
  EXPECT_EQ(writer.WriteBits(0, 0), Status::Ok);
  EXPECT_EQ(sink.GetBytesWritten(), 5u);
}

TEST(SarnBitWriter, AFullSinkStopsTheWriter) {
  std::vector<uint8_t> bytes(2);
  SarnByteArraySink byteSink(bytes);
  std::vector<uint32_t> words(1);
  SarnDwordByteSink wordSink(words);
  for (SarnByteSink* pSink : std::initializer_list<SarnByteSink*>{&byteSink, &wordSink}) {
    SarnBitWriter writer(*pSink, false);
    EXPECT_EQ(writer.WriteBits(0x12345678, 32), pSink == &byteSink ? Status::InvalidArgument : Status::Ok);
    EXPECT_EQ(writer.WriteBits(0x9A, 8), Status::InvalidArgument);
  }
  // The 32-bit write failed at its third byte, and the two bytes that had fitted are not taken
  // back.
  EXPECT_THAT(bytes, ElementsAre(0x12, 0x34));
  EXPECT_THAT(words, ElementsAre(0x12345678u));
}

TEST(SarnDwordByteSink, PacksBigEndianAndStartsEachUnitOnAFreshWord) {
  std::vector<uint32_t> words(8, 0);
  SarnDwordByteSink sink(words);
  ASSERT_EQ(sink.PutByte(0x12), Status::Ok);
  ASSERT_EQ(sink.PutByte(0x34), Status::Ok);
  ASSERT_EQ(sink.Flush(), Status::Ok);
  EXPECT_EQ(words[0], 0x12340000u);
  EXPECT_EQ(sink.GetWordIndex(), 1u);

  // A unit of 27 bytes ends inside a word; the next unit starts at word 0, byte 0.
  sink.Reset();
  // 27 bytes are six words and three bytes, so the reset has to clear the partly filled seventh
  // word too.
  for (uint8_t i = 0; i < 27; ++i) ASSERT_EQ(sink.PutByte(i + 1), Status::Ok);
  sink.Reset();
  EXPECT_THAT(words, testing::Each(0u));
  ASSERT_EQ(sink.PutByte(0xAB), Status::Ok);
  EXPECT_EQ(words[0], 0xAB000000u);
}

// Fields of random widths, written through either sink, read back by the simulator's own reader.
TEST(SarnBitWriter, RandomFieldsReadBackThroughBothSinks) {
  std::mt19937 random(7);
  for (bool words : {false, true}) {
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    std::vector<uint8_t> bytes(4096);
    std::vector<uint32_t> dwords(1024);
    SarnByteArraySink byteSink(bytes);
    SarnDwordByteSink wordSink(dwords);
    SarnByteSink& sink = words ? static_cast<SarnByteSink&>(wordSink) : byteSink;
    SarnBitWriter writer(sink, true);
    for (int i = 0; i < 600; ++i) {
      // Widths run from 0 to 32. 600 fields are at most 2,400 bytes, and even one escape for every
      // two bytes keeps them below the 4,096 that either sink holds.
      const uint32_t count = random() % 33;
      // Runs of zeros are what emulation prevention is about.
      const uint32_t value = random() % 3 == 0 ? 0 : static_cast<uint32_t>(random());
      // Shifting 1u by 32 is undefined, so the full width is handled apart. The writer gets the
      // unmasked value, which also shows that it ignores bits above the count.
      fields.emplace_back(count, count == 32 ? value : value & ((1u << count) - 1));
      ASSERT_EQ(writer.WriteBits(value, count), Status::Ok);
    }
    // Fills up the last byte so that the final field reaches the sink; with nothing pending it
    // adds a whole byte, 0x01.
    ASSERT_EQ(writer.WriteBits(1, 8 - writer.GetPendingBits()), Status::Ok);

    std::vector<uint8_t> escaped;
    if (words) {
      for (uint32_t i = 0; i < wordSink.GetWordIndex() * 4 + wordSink.GetBytePosition(); ++i) {
        // The first byte of a word is its top one, so byte 5 is bits 16 to 23 of word 1.
        escaped.push_back(static_cast<uint8_t>(dwords[i / 4] >> (24 - 8 * (i % 4))));
      }
    } else {
      escaped.assign(byteSink.GetBytes().begin(), byteSink.GetBytes().end());
    }
    EXPECT_EQ(writer.GetTotalBits(), escaped.size() * 8);
    for (size_t i = 2; i < escaped.size(); ++i) {
      ASSERT_FALSE(escaped[i - 2] == 0 && escaped[i - 1] == 0 && escaped[i] <= 3 && escaped[i] != 3) << "at " << i;
    }
    const std::vector<uint8_t> unescaped = sim::Unescape(escaped);
    sim::BitReader reader(unescaped);
    // A field of width 0 left no bits behind, so the reader is not asked for it.
    for (auto [count, value] : fields) ASSERT_EQ(count ? reader.Bits(count) : 0, value);
  }
}

}  // namespace
}  // namespace zyl::test
