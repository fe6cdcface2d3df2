/*
 * Checks how a conversion table is loaded from a file, and which table record the HEVC rules
 * choose for given colour settings. For the loading, small helpers build a file image in memory,
 * the fixture writes it to disk, LoadEfcTable reads it into a buffer that the fake resource
 * creates, and the bytes are read back for comparison. Each load is followed by a Release before
 * the next file is tried. The choice of record needs neither file nor device and is tested by a
 * plain list of inputs and answers.
 */
#include "encode/framework/format_conversion.h"

#include <cstdio>
#include <fstream>

#include "encode/encode_rig.h"
#include "encode/frontend/hevc/conversion.h"
#include "support/failure_sweep.h"
#include "support/own_folder.h"

namespace zyl::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Three 16-bit fields at bytes 0, 2 and 4, with zeros up to the full header size. The second is
// non-zero by default, so the ordinary cases already show that it has no influence.
Bytes Header(uint16_t version = 1, uint16_t ignored = 0x7777, uint16_t revision = 0) {
  Bytes bytes(kEfcHeaderBytes, 0);
  std::memcpy(bytes.data(), &version, 2);
  std::memcpy(bytes.data() + 2, &ignored, 2);
  std::memcpy(bytes.data() + 4, &revision, 2);
  return bytes;
}

// Three 32-bit words, type, id and size, then the data. With ~0u the size is the true one; any
// other value is written as given, so Record(1, 5, table, 20) claims 20 bytes although only nine
// follow.
Bytes Record(uint32_t type, uint32_t id, const Bytes& data, uint32_t claimedSize = ~0u) {
  const uint32_t words[] = {type, id, claimedSize == ~0u ? static_cast<uint32_t>(data.size()) : claimedSize};
  Bytes bytes(sizeof(words));
  std::memcpy(bytes.data(), words, sizeof(words));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The codec forms add the table to each task; the loading is the stage's own.
class TableStage final : public SarnOrva2Efc {
 public:
  using SarnOrva2Efc::SarnOrva2Efc;
  Status PushTask(Device& device, SarnTaskPtr& pTask) override { return PushNext(device, pTask, __LINE__); }
};

class FormatConversionTable : public EncodeRig {
 protected:
  FormatConversionTable() {
    Start();
    // The table is loaded into an auxiliary buffer, which the fake resource refuses by default.
    state.auxiliaryBuffers = true;
  }
  ~FormatConversionTable() override {
    // Done here because this body runs before the members and the rig are destroyed: the table is
    // freed while the device still exists, and the file is gone before its folder is cleaned up.
    efc.Release(device());
    std::remove(kEfcTableFile);
  }

  // The driver's folder is the simulated adapter's "./".
  void WriteFile(const Bytes& bytes) {
    // Truncating matters, as a shorter file would otherwise keep the tail of the one before. The
    // stream closes on return, so the bytes are written out before a load reads them.
    std::ofstream file(kEfcTableFile, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes TableBytes() {
    Surface* pTable = efc.GetTableBuffer();
    // No buffer reads as no bytes, which matches the empty `expected` of a refused case.
    if (!pTable) return {};
    // The lock must last until the bytes are copied; the returned vector is built before it is
    // released.
    const SurfaceLock lock(device(), *pTable);
    const uint8_t* pBytes = pTable->GetPlane(0)->GetCpuAddress();
    return {pBytes, pBytes + efc.GetTableSize()};
  }

  OwnFolder folder{"zyl_efc"};  // the driver's folder, the simulated adapter's "./"
  TableStage efc{&resource};
};

TEST_F(FormatConversionTable, OnlyAValidFileLoadsAndTheFirstMatchWins) {
  // Nine bytes, not a multiple of four, so the comparison also shows that the table size isn't
  // rounded up.
  const Bytes table = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The first record of the right type and id decides: if it is empty, the load fails though a
  // good one follows. A record to be skipped must fit in the file as well; one that claims
  // 0x7FFFFFF0 bytes ends the search before the good record behind it.
  const struct {
    const char* what;
    Bytes file;
    Bytes expected;  // empty: refused
  } cases[] = {
      {"only a header", Header(), {}},
      {"another version", Join({Header(2), Record(1, 5, table)}), {}},
      {"another revision", Join({Header(1, 0, 1), Record(1, 5, table)}), {}},
      {"bytes 2 and 3 unread", Join({Header(1, 0xABCD), Record(1, 5, table)}), table},
      {"a short header", Bytes(100, 0), {}},
      {"data cut short", Join({Header(), Record(1, 5, table, 20)}), {}},
      {"a size past the end", Join({Header(), Record(2, 9, {1}, 0x7FFFFFF0), Record(1, 5, table)}), {}},
      {"another type skipped", Join({Header(), Record(2, 5, {0xEE, 0xEE}), Record(1, 5, table)}), table},
      {"another id skipped", Join({Header(), Record(1, 4, {0xEE}), Record(1, 5, table)}), table},
      {"the first of two", Join({Header(), Record(1, 5, table), Record(1, 5, {0xEE})}), table},
      {"an empty table", Join({Header(), Record(1, 5, {}), Record(1, 5, table)}), {}},
      {"no such id", Join({Header(), Record(1, 6, table)}), {}},
  };
  for (const auto& c : cases) {
    WriteFile(c.file);
    const Status status = efc.LoadEfcTable(&device(), 5);
    EXPECT_EQ(status, c.expected.empty() ? Status::Fail : Status::Ok) << c.what;
    EXPECT_EQ(TableBytes(), c.expected) << c.what;
    EXPECT_EQ(efc.GetTableBuffer() != nullptr, !c.expected.empty()) << c.what;
    // Without this, a refused case could be judged by the table that the case before it left
    // behind.
    efc.Release(device());
  }
  std::remove(kEfcTableFile);
  EXPECT_EQ(efc.LoadEfcTable(&device(), 5), Status::Fail);
  EXPECT_EQ(efc.LoadEfcTable(nullptr, 5), Status::Fail);
  // A generation without such buffers loads nothing.
  WriteFile(Join({Header(), Record(1, 5, table)}));
  state.auxiliaryBuffers = false;
  EXPECT_EQ(efc.LoadEfcTable(&device(), 5), Status::Fail);
  EXPECT_EQ(efc.GetTableBuffer(), nullptr);
}

TEST_F(FormatConversionTable, AFailureOnTheWayLeavesNoTableBuffer) {
  AllowAssertions();
  const Bytes table(300, 0x3C);
  WriteFile(Join({Header(), Record(1, 5, table)}));
  int refused = 0;
  for (Failing failing : {Failing::Callbacks, Failing::Allocations}) {
    for (FailureSweep sweep(failing); sweep.Next();) {
      const Status status = sweep.Run(kernel(), [&] { return efc.LoadEfcTable(&device(), 5); });
      // Holds in both directions: success must leave a table, and a failure at any step must give
      // back a buffer that was already made.
      EXPECT_EQ(efc.GetTableBuffer() != nullptr, status == Status::Ok);
      refused += status != Status::Ok;
      if (status == Status::Ok) EXPECT_EQ(TableBytes(), table);
      efc.Release(device());
    }
  }
  // Guards the test itself: if the sweep never caused a failure, the checks above would have shown
  // nothing about failing loads.
  EXPECT_GT(refused, 0);
}

// The HEVC table choice: each branch of the rules, and the conversions that the engine cannot make.
TEST(HevcConversionTable, TheInputAndOutputColourChooseTheRecord) {
  struct Case {
    HevcTableSelectors selectors;
    // Empty when the engine can't make the conversion. Record 0 is a real choice, so it can't
    // double as "none".
    std::optional<uint32_t> record;
  };
  // Positional, to keep the table below narrow; the letters are those that the failure message
  // prints, in the same order.
  const auto c = [](uint32_t f, uint32_t s, uint32_t v, uint32_t t, uint32_t u, uint32_t m, uint32_t w) {
    return HevcTableSelectors{.inputFormat = f,
                              .inputColorVolume = s,
                              .inputSubsampling = v,
                              .inputBitDepth = t,
                              .outputColorVolume = u,
                              .outputBitDepth = m,
                              .outputRange = w};
  };
  // Many neighbouring rows differ in one value, to show which one decides: format 7 to output
  // volume 4 picks record 7 with range 1 and record 5 with range 0.
  const Case cases[] = {
      {c(0, 4, 0, 0, 0, 0, 0), 0},
      {c(9, 4, 0, 0, 0, 0, 0), 0},
      {c(5, 4, 0, 0, 0, 0, 0), 1},
      {c(5, 2, 0, 0, 0, 0, 0), 0},
      {c(5, 0, 1, 0, 0, 0, 0), 2},
      {c(5, 0, 1, 0, 0, 1, 0), std::nullopt},
      {c(5, 0, 1, 1, 0, 0, 0), 2},
      {c(5, 0, 1, 0, 4, 0, 0), std::nullopt},
      {c(5, 4, 1, 0, 4, 0, 0), std::nullopt},
      {c(5, 4, 1, 0, 4, 1, 0), 1},
      {c(5, 4, 1, 0, 2, 0, 0), std::nullopt},
      {c(7, 2, 0, 2, 4, 0, 1), 7},
      {c(7, 2, 0, 2, 4, 0, 0), 5},
      {c(7, 2, 0, 2, 0, 0, 0), 3},
      {c(7, 2, 0, 2, 0, 1, 0), 2},
      {c(1, 4, 0, 2, 0, 0, 0), 6},
      {c(1, 4, 0, 2, 0, 1, 0), std::nullopt},
      {c(1, 4, 0, 2, 4, 1, 0), 6},
      {c(1, 4, 0, 0, 0, 0, 0), 3},
      {c(1, 4, 0, 0, 4, 1, 1), 9},
      {c(1, 4, 0, 0, 4, 1, 0), 8},
      {c(1, 0, 0, 0, 0, 0, 0), 2},
      {c(1, 0, 0, 1, 4, 1, 0), std::nullopt},
      {c(1, 0, 0, 0, 4, 1, 1), 11},
      {c(1, 0, 0, 0, 4, 0, 0), std::nullopt},
      {c(1, 2, 0, 0, 4, 0, 0), std::nullopt},
      {c(1, 2, 0, 0, 4, 1, 0), 0},
  };
  for (const Case& one : cases) {
    const HevcTableSelectors& s = one.selectors;
    EXPECT_EQ(SarnOrva2HevcEfc::ChooseTableRecord(s), one.record)
        << "F " << s.inputFormat << " S " << s.inputColorVolume << " V " << s.inputSubsampling << " T "
        << s.inputBitDepth << " U " << s.outputColorVolume << " M " << s.outputBitDepth << " W " << s.outputRange;
  }
}

}  // namespace
}  // namespace zyl::test
