/*
 * Drives EngineOutputHandler with a feedback ring and a bitstream buffer held in plain memory.
 * FakeEngine writes a slot and its bytes and then moves the ring's write index; a handler bound to
 * a task id reads the slots, moves the read index and hands out records that a test compares.
 * Handlers made on one FakeEngine share its ring, so an earlier task's slots must be drained
 * before a later task's handler looks. The log tests at the end run in a temporary folder and
 * compare logged values with known places in the slot.
 */
#include "encode/backend/output_handler.h"

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "encode/log_labels.h"
#include "platform/files.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAreArray;

// A feedback ring and a bitstream buffer that the test writes as the engine would.
class FakeEngine {
 public:
  // The ring begins with two 32-bit words, the read index and then the write index, and the slots
  // follow at byte 8. Full slots leave room for the statistics behind the basic part, which the
  // log tests need.
  FakeEngine(const SarnEngine& engine, uint32_t slotCount, uint32_t bitstreamSize, bool fullSlots = false)
      : m_slotSize(fullSlots ? engine.feedback.FullSize() : engine.feedback.basicSize),
        m_slotCount(slotCount),
        m_ring(8 + slotCount * m_slotSize),
        m_bitstream(bitstreamSize) {}

  // The handler gets raw pointers into this object's vectors, so the engine must outlive its
  // handlers. Both vectors keep the size the constructor gave them, so the pointers stay valid.
  FeedbackBuffers Buffers(uint32_t perPictureSlots, uint32_t perPictureBytes) {
    return {.ring = m_ring.data(),
            .slotSize = m_slotSize,
            .slotCount = m_slotCount,
            .bitstream = m_bitstream.data(),
            .bitstreamSize = static_cast<uint32_t>(m_bitstream.size()),
            .perPictureSlots = perPictureSlots,
            .perPictureBytes = perPictureBytes};
  }

  // Writes the bytes at `offset`, going on at the start, and reports them in the next slot.
  void Piece(SarnFeedbackSlot slot, std::span<const uint8_t> bytes = {}, std::span<const uint32_t> statistics = {}) {
    // In a buffer of 1000 bytes with an offset of 901, byte 98 goes to place 999 and byte 99 to
    // place 0. The slot's own size is not looked at, so a test can report one that does not match
    // the bytes.
    for (size_t i = 0; i < bytes.size(); ++i) m_bitstream[(slot.offset + i) % m_bitstream.size()] = bytes[i];
    uint8_t* at = m_ring.data() + 8 + WriteIndex() * m_slotSize;
    std::memcpy(at, &slot, std::min<size_t>(sizeof(slot), m_slotSize));
    // The length comes from the slot size and not from the span, so statistics need full slots and
    // must fill the whole rest of the slot.
    if (!statistics.empty()) std::memcpy(at + sizeof(slot), statistics.data(), m_slotSize - sizeof(slot));
    // The index moves after the slot is written and wraps to 0 behind the last slot. It is not
    // compared with the read index, so the test must leave room itself.
    SetWriteIndex((WriteIndex() + 1) % m_slotCount);
  }
  uint32_t WriteIndex() const { return Word(1); }
  uint32_t ReadIndex() const { return Word(0); }
  void SetWriteIndex(uint32_t index) { std::memcpy(m_ring.data() + 4, &index, 4); }
  std::vector<uint8_t>& Bitstream() { return m_bitstream; }

 private:
  uint32_t Word(uint32_t index) const {
    uint32_t word = 0;
    std::memcpy(&word, m_ring.data() + 4 * index, 4);
    return word;
  }

  // The size and the count stand before the ring because members are initialised in this order and
  // the ring's length is computed from both.
  uint32_t m_slotSize;
  uint32_t m_slotCount;
  std::vector<uint8_t> m_ring;
  std::vector<uint8_t> m_bitstream;
};

SarnFeedbackSlot Slot(uint32_t task, uint32_t offset, uint32_t size, bool first = true, bool last = true) {
  return {.taskId = task, .first = first, .last = last, .bitstreamStatus = 1, .offset = offset, .size = size};
}

class OutputHandlerTest : public DeviceTest {
 protected:
  std::unique_ptr<EngineOutputHandler> Handler(FakeEngine& engine, uint32_t task, uint32_t slots = 1,
                                               uint32_t bytes = 1024, const SarnEngine& row = kOrvaH264) {
    auto pHandler = EngineOutputHandler::Create(row, engine.Buffers(slots, bytes), true);
    pHandler->SetTaskId(task);
    return pHandler;
  }

  std::vector<SarnOutputRecord> Drain(EngineOutputHandler& handler) {
    std::vector<SarnOutputRecord> records;
    // The record is cleared before each call, so no field can carry over from the piece before.
    // The loop ends on NotReady as well as on Done; a test that must tell them apart calls
    // GetNextOutput itself.
    for (SarnOutputRecord record; handler.GetNextOutput(device(), record = {}) == SarnTaskOutput::Piece;)
      records.push_back(record);
    return records;
  }
};

TEST_F(OutputHandlerTest, APictureOfOneSlotIsOneRecordWithBothFlags) {
  FakeEngine engine(kOrvaH264, 16, 4096);
  auto pHandler = Handler(engine, 5);
  SarnOutputRecord record{};
  EXPECT_EQ(pHandler->GetNextOutput(device(), record), SarnTaskOutput::NotReady);
  EXPECT_FALSE(pHandler->HasOutput());
  const uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0x88};
  engine.Piece(Slot(5, 100, sizeof(bytes)), bytes);
  ASSERT_EQ(pHandler->GetNextOutput(device(), record), SarnTaskOutput::Piece);
  EXPECT_EQ(record.taskId, 5u);
  EXPECT_EQ(record.kind, 1u);
  EXPECT_TRUE(record.first && record.last);
  EXPECT_THAT(std::span(record.pData, record.length), ElementsAreArray(bytes));
  EXPECT_EQ(record.pData, engine.Bitstream().data() + 100);
  EXPECT_EQ(record.extrasPresent, 0);
  EXPECT_EQ(pHandler->GetNextOutput(device(), record = {}), SarnTaskOutput::Done);
  // The slot went back to the ring, so the read index moved and no slot is held. The picture's 6
  // bytes still count as held after Done, while the record points into them.
  EXPECT_EQ(engine.ReadIndex(), 1u);
  EXPECT_EQ(pHandler->GetHeldSlotCount(), 0u);
  EXPECT_EQ(pHandler->GetHeldBitstreamSize(), sizeof(bytes));
}

TEST_F(OutputHandlerTest, APieceThatRunsOverTheEndIsJoinedFromBothEnds) {
  // In a buffer of 1000 bytes, 900 + 100 ends exactly at the end and needs no join, while 901 +
  // 100 puts one byte at the start.
  FakeEngine engine(kOrvaH264, 16, 1000);
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  auto pInPlace = Handler(engine, 1);
  engine.Piece(Slot(1, 900, 100), bytes);
  // Draining also moves the read index past task 1's slot; otherwise the second handler would find
  // a foreign slot at the head of the ring.
  EXPECT_EQ(Drain(*pInPlace)[0].pData, engine.Bitstream().data() + 900);

  auto pWrapped = Handler(engine, 2);
  engine.Piece(Slot(2, 901, 100), bytes);
  const std::vector<SarnOutputRecord> records = Drain(*pWrapped);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].pData, engine.Bitstream().data() + 901);
  EXPECT_THAT(std::span(records[0].pData, records[0].length), ElementsAreArray(bytes));
}

TEST_F(OutputHandlerTest, PiecesComeOutOnceInOrderAndStopAtTheNextTask) {
  FakeEngine engine(kOrva2H264, 8, 4096);
  auto pFirst = Handler(engine, 3, 3, 1024, kOrva2H264);
  auto pSecond = Handler(engine, 4, 3, 1024, kOrva2H264);
  engine.Piece(Slot(3, 0, 10, true, false));
  SarnOutputRecord record{};
  // A piece may go out before the picture's last slot came.
  ASSERT_EQ(pFirst->GetNextOutput(device(), record), SarnTaskOutput::Piece);
  EXPECT_TRUE(record.first && !record.last);
  EXPECT_EQ(pFirst->GetNextOutput(device(), record = {}), SarnTaskOutput::NotReady);
  SarnFeedbackSlot tail = Slot(3, 10, 20, false, true);
  // The tail is cut from the piece's end: 20 bytes less 4 leave a record of 16.
  tail.ending.core.tailBytes = 4;
  tail.ending.core.extrasPresent = 1;
  tail.extraA = 77;
  tail.extraB = 78;
  engine.Piece(tail);
  // Task 4's slot is in the ring before task 3 is drained. The first handler reserved 3 slots but
  // takes just its own 2, which leaves the read index at 2.
  engine.Piece(Slot(4, 30, 5));
  ASSERT_EQ(pFirst->GetNextOutput(device(), record = {}), SarnTaskOutput::Piece);
  EXPECT_TRUE(!record.first && record.last);
  EXPECT_EQ(record.length, 16u);
  EXPECT_EQ(record.extrasPresent, 1);
  EXPECT_EQ(record.extraA, 77u);
  EXPECT_EQ(record.extraB, 78u);
  EXPECT_EQ(pFirst->GetNextOutput(device(), record = {}), SarnTaskOutput::Done);
  EXPECT_EQ(engine.ReadIndex(), 2u);
  EXPECT_EQ(Drain(*pSecond).size(), 1u);
}

TEST_F(OutputHandlerTest, ASlotWithoutBitstreamGivesAnEmptyRecord) {
  // Only status 1 describes bytes: a slot of any other status names none, whatever its offset and size say.
  for (const uint32_t status : {0u, 2u}) {
    SCOPED_TRACE(status);
    FakeEngine engine(kOrvaH264, 16, 4096);
    auto pHandler = Handler(engine, 1);
    // The slot still yields one record, but without a pointer or a length, and the 100 bytes it
    // names are not counted as held.
    engine.Piece({.taskId = 1, .first = 1, .last = 1, .bitstreamStatus = status, .offset = 16, .size = 100});
    const std::vector<SarnOutputRecord> records = Drain(*pHandler);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pData, nullptr);
    EXPECT_EQ(records[0].length, 0u);
    EXPECT_EQ(pHandler->GetHeldBitstreamSize(), 0u);
  }
}

TEST_F(OutputHandlerTest, HostileFeedbackIsReportedAndHandsOutNothing) {
  struct Case {
    const char* what;
    SarnFeedbackSlot slot;
  };
  SarnFeedbackSlot tailAboveSize = Slot(1, 0, 10);
  tailAboveSize.ending.core.tailBytes = 11;
  // The buffer has 4096 bytes and the reservation is 1024. Offset 4096 is the first place past the
  // end, 1025 is one byte above the reservation, and a tail of 11 is more than the piece's 10
  // bytes. In the last case 4000 + 0xFFFFFF00 comes to 3744 in 32 bits, which would look in range
  // if just the sum were compared.
  const Case cases[] = {{"offset past the end", Slot(1, 4096, 10)},
                        {"size above the reservation", Slot(1, 0, 1025)},
                        {"tail above the size", tailAboveSize},
                        {"offset and size that wrap", Slot(1, 4000, 0xFFFFFF00)}};
  AllowAssertions("ATTENTION: Feedback logic is broken.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEngine engine(kOrvaH264, 16, 4096);
    auto pHandler = Handler(engine, 1);
    engine.Piece(c.slot);
    const std::vector<SarnOutputRecord> records = Drain(*pHandler);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pData, nullptr);
    EXPECT_EQ(records[0].length, 0u);
  }
}

TEST_F(OutputHandlerTest, AForeignSlotOrAWriteIndexPastTheRingCollectsNothing) {
  ExpectAssertion("ATTENTION: Feedback logic is broken.");
  FakeEngine foreign(kOrvaH264, 16, 4096);
  auto pHandler = Handler(foreign, 1);
  foreign.Piece(Slot(2, 0, 10));
  EXPECT_FALSE(pHandler->HasOutput());
  EXPECT_EQ(foreign.ReadIndex(), 0u);

  FakeEngine runaway(kOrvaH264, 16, 4096);
  // The ring starts zeroed, so its unwritten slots carry task id 0. A handler for task 0 would
  // take them for its own, which leaves the write index as the reason to collect nothing.
  auto pOther = Handler(runaway, 0);
  runaway.SetWriteIndex(16);
  EXPECT_FALSE(pOther->HasOutput());
}

TEST_F(OutputHandlerTest, MoreSlotsThanReservedAreNotStored) {
  ExpectAssertion("ATTENTION: Feedback logic is broken.");
  FakeEngine engine(kOrvaH264, 16, 4096);
  auto pHandler = Handler(engine, 1, 1);
  engine.Piece(Slot(1, 0, 10, true, false));
  engine.Piece(Slot(1, 10, 10, false, true));
  EXPECT_EQ(Drain(*pHandler).size(), 1u);
}

TEST_F(OutputHandlerTest, TheRingAdmitsOneTaskFewerThanItHasSlots) {
  // 64 KiB holds 64 reservations of 1024 bytes, so the slots and not the bytes set the limit here.
  FakeEngine engine(kOrvaH264, 16, 64 * 1024);
  std::vector<std::unique_ptr<EngineOutputHandler>> handlers;
  std::vector<const SarnOutputHandler*> inFlight;
  for (uint32_t task = 1; task <= 15; ++task) {
    handlers.push_back(Handler(engine, task));
    EXPECT_TRUE(handlers.back()->FitsBeside(inFlight)) << task;
    inFlight.push_back(handlers.back().get());
  }
  // Equal indices read as an empty ring, so the sixteenth slot never fills.
  auto pLast = Handler(engine, 16);
  EXPECT_FALSE(pLast->FitsBeside(inFlight));
  // A start or end task reserves one slot and no bytes.
  auto pStart = EngineOutputHandler::Create(kOrvaH264, engine.Buffers(1, 1024), false);
  // Fourteen tasks remain, so the start task takes the fifteenth and last usable slot.
  inFlight.pop_back();
  EXPECT_TRUE(pStart->FitsBeside(inFlight));
}

TEST_F(OutputHandlerTest, AFourthPictureWaitsUntilAnEarlierOneIsComplete) {
  // Three reservations and a little more.
  FakeEngine engine(kOrvaH264, 16, 3 * 1024 + 300);
  std::vector<std::unique_ptr<EngineOutputHandler>> handlers;
  std::vector<const SarnOutputHandler*> inFlight;
  for (uint32_t task = 1; task <= 3; ++task) {
    handlers.push_back(Handler(engine, task));
    inFlight.push_back(handlers.back().get());
  }
  // The buffer has 3372 bytes. Three reservations take 3072, and a fourth would bring them to
  // 4096.
  auto pFourth = Handler(engine, 4);
  EXPECT_FALSE(pFourth->FitsBeside(inFlight));
  engine.Piece(Slot(1, 0, 300));
  // HasOutput makes the handler read its slot, so its share of the buffer falls from the reserved
  // 1024 bytes to the real 300. Then 300 + 2 * 1024 + 1024 is 3372, which just fits.
  EXPECT_TRUE(handlers[0]->HasOutput());
  EXPECT_EQ(handlers[0]->GetHeldBitstreamSize(), 300u);
  EXPECT_TRUE(pFourth->FitsBeside(inFlight));
}

TEST_F(OutputHandlerTest, TheDecodeEngineAsksForAFillerUnitAtThePiecesEnd) {
  FakeEngine engine(kKestoHevc, 16, 4096);
  auto pHandler = Handler(engine, 1, 1, 1024, kKestoHevc);
  // The filler takes the last 8 of the piece's 20 bytes, from place 12 on, and byte 11 keeps its
  // content. In HEVC it reads as a 4-byte start code, the 2-byte header of a filler data unit, one
  // byte 0xFF and the closing 0x80.
  SarnFeedbackSlot slot = Slot(1, 0, 20);
  slot.fillerRequest = 2;
  slot.ending.kesto.fillerSize = 8;
  engine.Piece(slot, std::vector<uint8_t>(20, 0x11));
  const std::vector<SarnOutputRecord> records = Drain(*pHandler);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(std::span(records[0].pData + 12, 8), testing::ElementsAre(0, 0, 0, 1, 0x4C, 0x01, 0xFF, 0x80));
  EXPECT_EQ(records[0].pData[11], 0x11);

  auto pSmall = Handler(engine, 2, 1, 1024, kKestoHevc);
  // The start code, the header and the closing byte take 7 bytes together. A size of 7 leaves no
  // room for a filler byte, and the piece comes out unchanged.
  slot = Slot(2, 100, 20);
  slot.fillerRequest = 2;
  slot.ending.kesto.fillerSize = 7;
  engine.Piece(slot, std::vector<uint8_t>(20, 0x22));
  EXPECT_THAT(std::span(Drain(*pSmall)[0].pData, 20), testing::Each(0x22));
}

}  // namespace
}  // namespace zyl::test

namespace zyl::test {
namespace {

// Runs in a folder of its own, where the handlers write their logs.
class FeedbackLogTest : public OutputHandlerTest {
 protected:
  // The logs have relative names, so the test moves the whole process into its own folder. The
  // process id in the folder's name keeps test programs that run side by side apart.
  FeedbackLogTest() {
    options.settings.emplace_back("SarnEnableLogDump", 1);
    m_folder = std::filesystem::temp_directory_path() / ("feedback_log_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder);
  }
  ~FeedbackLogTest() override {
    // The process leaves the folder first, so that it does not stand in a folder that is being
    // removed.
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_folder);
  }

  // The log's lines, each cut into its items.
  static std::vector<std::vector<std::string>> Lines(const char* name) {
    // An item is a label with its value, and a separator follows the last value too: "a, 1, b, 2,
    // " gives "a, 1" and "b, 2". A line without a separator stays in the result as a line without
    // items, and a missing file gives no lines.
    std::vector<std::vector<std::string>> lines;
    std::ifstream file(name);
    for (std::string line; std::getline(file, line);) {
      std::vector<std::string>& items = lines.emplace_back();
      for (size_t at = 0; at < line.size();) {
        const size_t label = line.find(", ", at);
        if (label == std::string::npos) break;
        const size_t value = line.find(", ", label + 2);
        items.push_back(line.substr(at, value - at));
        at = value + 2;
      }
    }
    return lines;
  }

  // A picture of one piece whose statistics words each hold their own byte offset in the slot.
  void LogOnePiece(const SarnEngine& row, uint32_t task, uint32_t firstStatistic = 0) {
    FakeEngine engine(row, 16, 4096, true);
    auto pHandler = Handler(engine, task, 1, 1024, row);
    const uint32_t basic = row.feedback.basicSize;
    // The first word after the slot's head holds the head's size, the next one 4 more, and so on.
    // A logged value therefore tells which place in the slot it was read from.
    std::vector<uint32_t> statistics((row.feedback.FullSize() - sizeof(SarnFeedbackSlot)) / 4);
    for (size_t i = 0; i < statistics.size(); ++i)
      statistics[i] = static_cast<uint32_t>(sizeof(SarnFeedbackSlot) + 4 * i);
    // The word right behind the basic part, the first of record A, carries the caller's value
    // instead. Where the basic part is shorter than the head, that word belongs to the head and
    // the unsigned subtraction would wrap, so the step is skipped.
    if (basic >= sizeof(SarnFeedbackSlot)) statistics[(basic - sizeof(SarnFeedbackSlot)) / 4] = firstStatistic;
    engine.Piece(Slot(task, 0, 16), std::vector<uint8_t>(16, 1), statistics);
    ASSERT_EQ(Drain(*pHandler).size(), 1u);
  }

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_previous;
};

TEST_F(FeedbackLogTest, EachGenerationWritesItsOwnItems) {
  // The top bit is set to show that rc_qp_frame is logged as a signed number.
  LogOnePiece(kOrvaH264, 1, 0x80000000);
  LogOnePiece(kOrva3H264, 2);
  LogOnePiece(kKestoHevc, 3);
  const auto h264 = Lines("sarnh264_log.txt");
  ASSERT_EQ(h264.size(), 2u);
  ASSERT_EQ(h264[0].size(), 66u);
  // Record B starts at 48 + 224 in a first-generation slot, record A at 48.
  EXPECT_EQ(h264[0][0], "total_encoding_cycle_count, " + std::to_string(48 + 224 + 80));
  EXPECT_EQ(h264[0][2], "rc_qp_frame, -2147483648");
  EXPECT_EQ(h264[0][55], "rc_pa_reset_qp_mode, " + std::to_string(48 + 212));
  // Every item's place, as records A (at 48) and B (at 272) lay the video cores' statistics out.
  constexpr uint32_t kA = 48, kB = 272;
  // The items do not follow the order of the words in the slot. The runs below add up to 2 + 12 +
  // 9 + 32 + 3 + 5 + 3 = 66 places, with A + 212 at index 55.
  std::vector<uint32_t> places = {kB + 80, kA + 216};
  for (uint32_t offset = 0; offset <= 44; offset += 4) places.push_back(kA + offset);
  for (uint32_t offset = 176; offset <= 208; offset += 4) places.push_back(kA + offset);
  for (uint32_t offset = 48; offset <= 172; offset += 4) places.push_back(kA + offset);
  places.insert(places.end(), {kA + 212, kB + 132, kB + 136});
  for (uint32_t offset = 104; offset <= 120; offset += 4) places.push_back(kB + offset);
  places.insert(places.end(), {kB + 92, kB + 96, kB + 100});
  ASSERT_EQ(places.size(), h264[0].size());
  for (size_t i = 0; i < places.size(); ++i) {
    if (i == 2) continue;  // rc_qp_frame, given its own value above
    const std::string& item = h264[0][i];
    EXPECT_EQ(item.substr(item.find(", ") + 2), std::to_string(places[i])) << item;
  }
  // Every item's label, in the line's order; the third generation has no rc_pa_reset_qp_mode.
  const auto labelsOf = [](const std::vector<std::string>& items) {
    std::vector<std::string> labels;
    for (const std::string& item : items) labels.push_back(item.substr(0, item.find(", ")));
    return labels;
  };
  std::vector<std::string> videoCoreLabels =
      LogLabels({"total_encoding_cycle_count", "temporal_layer_index", "rc_qp_frame"},
                {"rc_pa_reset_qp_mode", "downsample_cycle_count", "preencode_cycle_count", "hist_bin0", "hist_bin1",
                 "hist_bin2", "hist_bin3", "hist_bin4", "hist_max", "hist_avg", "hist_avg_cnt"});
  EXPECT_EQ(labelsOf(h264[0]), videoCoreLabels);
  // The items behind the missing label move up by one, so downsample_cycle_count stands at 55
  // instead of 56 and the line has 65 items.
  videoCoreLabels.erase(videoCoreLabels.begin() + 55);
  EXPECT_EQ(labelsOf(h264[1]), videoCoreLabels);
  ASSERT_EQ(h264[1].size(), 65u);
  EXPECT_EQ(h264[1][54], "rc_preencode_mv_y_frame, " + std::to_string(60 + 172));
  EXPECT_EQ(h264[1][55], "downsample_cycle_count, " + std::to_string(60 + 224 + 132));
  const auto hevc = Lines("sarnhevc_log.txt");
  ASSERT_EQ(hevc.size(), 1u);
  ASSERT_EQ(hevc[0].size(), 69u);
  const std::vector<std::string> decodeEngineLabels =
      LogLabels({"throughput(fps)", "temporal_layer_index"}, kDecodeEngineLogTail);
  EXPECT_EQ(labelsOf(hevc[0]), decodeEngineLabels);
  // The first item is computed and not copied: the word at 312 holds 312, and 1000000 / 312 gives
  // 3205. The list of places below therefore starts with the second item.
  EXPECT_EQ(hevc[0][0], "throughput(fps), " + std::to_string(1000000 / (40 + 220 + 52)));
  EXPECT_EQ(hevc[0][68], "dcache_misses, " + std::to_string(40 + 220 + 112));
  // Every later item's place, as records A (at 40) and B (at 260) lay the decode engine's statistics out.
  constexpr uint32_t kHevcA = 40, kHevcB = 260;
  std::vector<uint32_t> hevcPlaces = {kHevcA + 208};
  for (uint32_t offset = 0; offset <= 40; offset += 4) hevcPlaces.push_back(kHevcA + offset);
  for (uint32_t offset = 172; offset <= 204; offset += 4) hevcPlaces.push_back(kHevcA + offset);
  for (uint32_t offset = 44; offset <= 168; offset += 4) hevcPlaces.push_back(kHevcA + offset);
  hevcPlaces.insert(hevcPlaces.end(), {kHevcA + 212, kHevcA + 216});
  for (uint32_t offset = 64; offset <= 112; offset += 4) hevcPlaces.push_back(kHevcB + offset);
  ASSERT_EQ(hevcPlaces.size() + 1, hevc[0].size());
  for (size_t i = 0; i < hevcPlaces.size(); ++i) {
    if (hevcPlaces[i] < sizeof(SarnFeedbackSlot)) continue;  // the first words of record A lie in the slot's head
    const std::string& item = hevc[0][i + 1];
    EXPECT_EQ(item.substr(item.find(", ") + 2), std::to_string(hevcPlaces[i])) << item;
  }
}

TEST_F(FeedbackLogTest, AnEmptyPieceWritesNoLineAndAnOldLogGrows) {
  { std::ofstream("sarnh264_log.txt") << "earlier\n"; }
  FakeEngine engine(kOrvaH264, 16, 4096, true);
  // One slot is for the empty piece and one for the piece with bytes. Both give a record, but just
  // one line joins the text already in the file.
  auto pHandler = Handler(engine, 1, 2);
  engine.Piece({.taskId = 1, .first = 1});
  engine.Piece(Slot(1, 0, 16, false, true));
  EXPECT_EQ(Drain(*pHandler).size(), 2u);
  const auto lines = Lines("sarnh264_log.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].size(), 66u);
}

// A writer that holds the log, as another encoder would while it writes its line, makes the handler drop its own line
// rather than write into the middle of it; the piece is still handed out, and the next line goes in once it is free.
TEST_F(FeedbackLogTest, ALogHeldByAnotherWriterDropsTheLine) {
  {
    // The log stays held until pOther is destroyed at the closing brace, and the second picture is
    // logged after that.
    platform::File pOther = platform::OpenFileToAppendAlone("sarnh264_log.txt");
    ASSERT_TRUE(pOther);
    LogOnePiece(kOrvaH264, 1);
    EXPECT_TRUE(Lines("sarnh264_log.txt").empty());
  }
  LogOnePiece(kOrvaH264, 2);
  const auto lines = Lines("sarnh264_log.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 66u);
}

}  // namespace
}  // namespace zyl::test
