/*
 * Pins down the exact words that command buffers of each kind emit, by running writers against a
 * recording service and comparing what it received. One table of cases serves two tests: one gives
 * every case its full room and compares the words, the other shrinks the room word by word and
 * checks that no packet is cut. Other tests cover bad register input and the decoder instance, and
 * two read the preamble that a session puts before its first packet. Packets are taken apart by
 * their header alone: bits 16 to 29 hold the length, bits 8 to 15 the opcode.
 */
#include <algorithm>
#include <functional>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "gpu/packets/packet_format.h"
#include "support/device_fixture.h"
#include "support/recording_service.h"

namespace zyl::test {
namespace {

using enum CmdBufKind;
using Writer = std::function<void(CmdBuf&)>;

const Allocation kAllocation{.handle = 7};
// The two addresses differ in both halves (0xAB and 0x1000 against 0xCD and 0x2000), so swapped
// operands or swapped halves show up in the expected words.
const GpuLocation kSource = {&kAllocation, 0xAB'0000'1000};
const GpuLocation kDestination = {&kAllocation, 0xCD'0000'2000};

// One call sequence and the words that one kind must make of it. The size of the word list also
// serves as the room given to the session, so the list has to be complete and exact.
struct PacketCase {
  const char* name;
  CmdBufKind kind;
  Writer write;
  Words words;
};

// Registers go out relative to the start of their space: 0xA2AA becomes 0x2AA here, and 0xC258
// becomes 0x258 in the next writer. Some kinds add an index in the top four bits, as in
// 0x100002AA.
void ThreeRegisters(CmdBuf& cmdBuf) { cmdBuf.WriteSeqContextRegs(0xA2AA, Words{1, 2, 3}); }
void Grouping(CmdBuf& cmdBuf) { cmdBuf.WriteOneUConfigReg(0xC258, 9); }
void Rectangles(CmdBuf& cmdBuf) { cmdBuf.WritePrimitiveType(PrimitiveType::RectList); }
void CacheSync(CmdBuf& cmdBuf) { cmdBuf.WriteFullCacheSync(); }
void CondExec(CmdBuf& cmdBuf) { cmdBuf.WriteCondExecCmd(kSource, 19); }
void Copy(CmdBuf& cmdBuf) {
  cmdBuf.WriteCpDma({.destination = kDestination, .source = kSource, .byteCount = 64, .sync = true});
}
void Fence(CmdBuf& cmdBuf) {
  cmdBuf.WriteEventWriteEopCmd({.select = EndOfPipeData::Value32, .data = 5, .destination = kDestination});
}
// The command is written as 2 in every case: 0xC0000001 keeps its low bit, shifted up by one, and
// loses its upper bits, since a bare 32-bit shift would leave 0x80000002. The closing pad gives no
// words on the first decoder and a register with 0 on the others.
void Decode(CmdBuf& cmdBuf) {
  cmdBuf.WriteKestoData0(10);
  cmdBuf.WriteKestoData1(11);
  cmdBuf.WriteKestoCmd(0xC0000001);
  cmdBuf.WriteKestoStart();
  cmdBuf.WriteKestoPad();
}
// The same three registers as the first three writes above, in one packet group.
void DecodeBuffer(CmdBuf& cmdBuf) { cmdBuf.WriteKestoBuffer(0xC0000001, 0xB'0000'000A); }
// The later kind takes the low half of the write address in dwords, so 0x2000 becomes 0x800, while
// the high half stays 0xCD in both.
void JpegFence(CmdBuf& cmdBuf) {
  cmdBuf.WriteCondWriteReg({.poll = 0x3A2A, .writeAddress = 0xCD'0000'2000, .data = 1});
}

// In a header such as 0xC0036900 the count 3 means four words after the header: the register
// offset and three values. When adding a case, keep count and list in step, because the walk
// through the packets relies on it. Decoder cases have no such headers; they are plain pairs of
// register and value. The same writer appears under several kinds where the layout changes, as
// with the full cache sync, which takes 5, 7 or 8 words.
const PacketCase kCases[] = {
    {"no index", Moravel, ThreeRegisters, {0xC0036900, 0x2AA, 1, 2, 3}},
    {"context index", Sindrel, ThreeRegisters, {0xC0036900, 0x100002AA, 1, 2, 3}},
    {"grouping", Sindrel, Grouping, {0xC0017900, 0x258, 9}},
    {"indexed grouping", Ostvald, Grouping, {0xC0017900, 0x40000258, 9}},
    {"grouping again", Lussen10, Grouping, {0xC0017900, 0x258, 9}},
    {"configured primitive", Moravel, Rectangles, {0xC0016800, 0x256, 17}},
    {"primitive", Lussen21, Rectangles, {0xC0017900, 0x25B, 0x1FEFF, 0xC0017900, 0x10000242, 17}},
    {"compute register",
     Ostvald,
     [](CmdBuf& cmdBuf) {
       // The mode has to be set before the write; the expected header then ends in 02 instead of
       // 00.
       cmdBuf.SetComputeMode(true);
       cmdBuf.WriteShaderRegOffset(0x2E40, 0x120);
     },
     {0xC0027702, 0x240, 0x120, 0}},
    {"dispatch", Moravel, [](CmdBuf& cmdBuf) { cmdBuf.WriteDispatchCmd(4, 5, 6); }, {0xC0031502, 4, 5, 6, 1}},
    {"triangles",
     Moravel,
     [](CmdBuf& cmdBuf) {
       // Each start s becomes the indices s, s + 1 and s + 2, so 0 and 4 give 0, 1, 2, 4, 5, 6.
       // They travel in the body of a first packet, and the draw packet after it points at them by
       // address.
       cmdBuf.WriteDrawTrianglesCmd(Words{0, 4});
     },
     {0xC0051000, 0, 1, 2, 4, 5, 6, 0xC0042700, 6, 0x34567004, 0x12, 6, 0}},
    {"padded data", Moravel, [](CmdBuf& cmdBuf) { cmdBuf.WriteEmbeddedData(2, Words{8}); }, {0xC0021000, 0, 0, 8}},
    {"short sync", Moravel, CacheSync, {0xC0034300, 0xAEE87FC3, 0xFFFFFFFF, 0, 10}},
    {"compute sync",
     Ruskel,
     [](CmdBuf& cmdBuf) {
       // Compute mode puts a two-word event packet ahead of the sync itself.
       cmdBuf.SetComputeMode(true);
       cmdBuf.WriteFullCacheSync();
     },
     {0xC0004600, 0x407, 0xC0034300, 0xBEECFFC3, 0xFFFFFFFF, 0, 10}},
    {"wide sync", Ostvald, CacheSync, {0xC0055800, 0xFEC48038, 0xFFFFFFFF, 0, 0, 0, 10}},
    {"widest sync", Lussen10, CacheSync, {0xC0065800, 0xFEC48038, 0xFFFFFFFF, 0, 0, 0, 10, 0}},
    {"short condition", Moravel, CondExec, {0xC0022200, 0x1000, 0xAB, 19}},
    {"condition", Ruskel, CondExec, {0xC0032200, 0x1000, 0xAB, 0, 19}},
    {"short copy", Moravel, Copy, {0xC0044100, 0x1000, 0x800000AB, 0x2000, 0xCD, 64}},
    {"copy", Sindrel, Copy, {0xC0055000, 0x80000000, 0x1000, 0xAB, 0x2000, 0xCD, 64}},
    {"short fence", Ruskel, Fence, {0xC0044700, 0x528, 0x2000, 0x200000CD, 5, 0}},
    {"fence", Ostvald, Fence, {0xC0064900, 0x528, 0x20000000, 0x2000, 0xCD, 5, 0, 0}},
    {"memory wait",
     Moravel,
     [](CmdBuf& cmdBuf) { cmdBuf.WriteWaitRegMemCmd({.poll = kSource, .reference = 2}); },
     {0xC0053C00, 0x13, 0x1000, 0xAB, 2, 0xFFFFFFFF, 1000}},
    {"data",
     Moravel,
     [](CmdBuf& cmdBuf) {
       cmdBuf.WriteWriteDataCmd({kDestination}, Words{1, 2});
     },
     {0xC0043700, 0x100, 0x2000, 0xCD, 1, 2}},
    {"first decoder", Ruskel, Decode, {0x3BC4, 10, 0x3BC5, 11, 0x3BC3, 2, 0x3BC6, 1}},
    {"late decoder", RuskelLate, Decode, {0x3BC4, 10, 0x3BC5, 11, 0x3BC3, 2, 0x3BC6, 5, 0x3BFF, 0}},
    {"Ostvald decoder", Ostvald, Decode, {0x81C4, 10, 0x81C5, 11, 0x81C3, 2, 0x81C6, 1, 0x81FF, 0}},
    {"Corvash decoder", CorvashLate, Decode, {0x504, 10, 0x505, 11, 0x503, 2, 0x506, 1, 0x53F, 0}},
    {"last decoder", Lussen21, Decode, {0x10, 10, 0x11, 11, 0x0F, 2, 0x26D, 1, 0x29, 0}},
    {"first decoder's buffer", Ruskel, DecodeBuffer, {0x3BC4, 10, 0x3BC5, 11, 0x3BC3, 2}},
    {"Corvash decoder's buffer", CorvashLate, DecodeBuffer, {0x504, 10, 0x505, 11, 0x503, 2}},
    {"JPEG fence", Ruskel, JpegFence, {0xC0074502, 0x104, 0x3A2A, 0, 0, 0xFFFFFFFF, 0x2000, 0xCD, 1}},
    {"shifted JPEG fence", Ostvald, JpegFence, {0xC0074502, 0x104, 0x3A2A, 0, 0, 0xFFFFFFFF, 0x800, 0xCD, 1}},
};

class Packets : public DeviceTest {
 protected:
  // Not on the graphics engine, so that no preamble comes first.
  RecordedCmdBuf& Record(CmdBufKind kind, const Writer& write, size_t room) {
    // Destroys the previous recording, so a reference returned by an earlier call is dead from
    // here on.
    m_recorded.emplace(device(), kind, Engine::Decode);
    CmdSession session(*m_recorded->cmdBuf, static_cast<uint32_t>(room));
    write(*m_recorded->cmdBuf);
    session.End();
    return *m_recorded;
  }

 protected:
  std::optional<RecordedCmdBuf> m_recorded;
};

// How far whole packets reach into `words`.
size_t WalkPackets(const Words& words) {
  // The count field is one less than the words after the header, hence the 2. Decoder pairs fit as
  // well: a register number such as 0x3BC4 has nothing above bit 15, so the step is 2. If the last
  // packet is cut off, the result lies beyond the end: 0xC0036900 followed by two words gives 5
  // for 3 words.
  size_t at = 0;
  while (at < words.size()) at += (words[at] >> 16 & 0x3FFF) + 2;
  return at;
}

TEST_F(Packets, HaveTheirGenerationsWords) {
  for (const PacketCase& test : kCases) {
    EXPECT_EQ(Record(test.kind, test.write, test.words.size()).service.words, test.words) << test.name;
  }
}

TEST_F(Packets, AreWrittenAndRelocatedWholeOrNotAtAll) {
  for (const PacketCase& test : kCases) {
    // Only the last round has room for the whole case. In the others a writer may leave out
    // packets, even all of them, but what it wrote must end on a packet boundary.
    for (size_t room = 1; room <= test.words.size(); ++room) {
      SCOPED_TRACE(testing::Message() << test.name << " in " << room << " words");
      const RecordingService& service = Record(test.kind, test.write, room).service;
      EXPECT_EQ(WalkPackets(service.words), service.words.size());
      for (const RelocatedWord& word : service.relocated) {
        // Asserted, not just expected, because the index is used on the list just below.
        ASSERT_LT(word.index, service.words.size());
        // For surface syncs only the position is checked, not the value.
        if (word.kind != RelocationKind::SurfaceSync) {
          EXPECT_EQ(word.value, service.words[word.index]);
        }
      }
    }
  }
}

TEST_F(Packets, ARegisterOutOfRangeIsReportedAndStillWritten) {
  ExpectAssertion("MoravelCmdBuf::WriteRegisters");
  // 0xA400 lies 0x400 registers into the context space, which is the first offset reported as too
  // large. The packet comes out all the same. The report names the Moravel class although the kind
  // is Sindrel.
  const Writer write = [](CmdBuf& cmdBuf) { cmdBuf.WriteOneContextReg(0xA400, 1); };
  EXPECT_EQ(Record(Sindrel, write, 3).service.words, (Words{0xC0016900, 0x400, 1}));
}

TEST_F(Packets, ASequenceWithoutValuesIsReportedAndNotWritten) {
  ExpectAssertion("MoravelCmdBuf::WriteRegisters");
  for (CmdBufKind kind : {Moravel, Sindrel, Ostvald, Lussen10, Lussen21}) {
    const Writer write = [](CmdBuf& cmdBuf) {
      cmdBuf.WriteSeqContextRegs(0xA2AA, {});
      cmdBuf.WriteSeqShaderRegs(0x2C0C, {});
    };
    // Eight words would be ample, so an empty result means that the writer refused, without
    // leaving even a header and an offset behind.
    EXPECT_THAT(Record(kind, write, 8).service.words, testing::IsEmpty()) << static_cast<int>(kind);
  }
}

// One register packet as the engine reads it: the register space by its opcode, the first register, the values.
struct RegisterPacket {
  uint32_t opcode;
  uint32_t first;
  Words values;

  bool operator==(const RegisterPacket&) const = default;
  friend void PrintTo(const RegisterPacket& packet, std::ostream* pOut) {
    *pOut << std::hex << "{0x" << packet.opcode << ", 0x" << packet.first << ", "
          << testing::PrintToString(packet.values) << "}";
  }
};

// The register packets that follow the packet `after` (or the start), up to the first packet of another kind.
std::vector<RegisterPacket> RegisterPacketsOf(const Words& words, std::optional<uint32_t> after) {
  constexpr uint32_t kContext = 0x69, kShader = 0x76, kUConfig = 0x79, kIndexed = 0x9B, kInstances = 0x2F;
  std::vector<RegisterPacket> packets;
  bool started = !after;
  for (size_t at = 0; at < words.size();) {
    const uint32_t opcode = words[at] >> 8 & 0xFF;
    const size_t size = (words[at] >> 16 & 0x3FFF) + 2;
    // The end is clipped to the list, so a last packet that claims more words than there are
    // cannot read past it.
    const Words body(words.begin() + static_cast<ptrdiff_t>(at + 1),
                     words.begin() + static_cast<ptrdiff_t>(std::min(at + size, words.size())));
    at += size;
    if (!started) {
      // The packet `after` itself is skipped too; collecting begins with the one behind it.
      started = opcode == after;
      continue;
    }
    // Maps the opcode to the start of its register space. An opcode without one ends the run.
    const auto base = [&]() -> std::optional<uint32_t> {
      switch (opcode) {
        case kContext: return 0xA000;
        case kShader:
        case kIndexed: return 0x2C00;
        case kUConfig: return 0xC000;
        case kInstances: return 0;
        default: return std::nullopt;
      }
    }();
    if (!base) break;
    if (opcode == kInstances) {
      packets.push_back({opcode, 0, body});
    } else {
      // The mask drops the index in the top bits, so 0x10000242 in the 0xC000 space is read as
      // register 0xC242. The opcode is kept, so a register set through another kind of packet
      // still counts as a difference.
      packets.push_back({opcode, *base + (body.at(0) & 0xFFFF), Words(body.begin() + 1, body.end())});
    }
  }
  return packets;
}

// Each kind of session copies the preamble of the last one of its kind, which points the GPU at the border colours:
// when the table is made anew in a preamble of the other kind, it lies elsewhere, and the copy must not be taken.
TEST_F(Packets, EveryPreamblePointsAtTheBorderColoursWhereTheyLie) {
  CmdBuf& cmdBuf = device().GetGraphicsCmdBuf();
  BorderColorTable& borderColors = *device().GetBorderColor();
  const auto preamble = [&](bool compute) {
    CmdSession session(cmdBuf, 10);
    cmdBuf.SetComputeMode(compute);
    // A session needs a packet before there is a preamble to look at; this one has no effect of
    // its own.
    cmdBuf.WriteNopCmd();
    const CmdBufSrv::Reservation& reservation = cmdBuf.GetService().GetReservation();
    // Copied while the session is still open, from its very first word, so that the preamble is
    // included.
    Words words(reservation.write, reservation.write + reservation.written);
    // The border colours can be set only in a session whose preamble points at them.
    EXPECT_EQ(borderColors.SetBorderColor(device(), 0, {1, 0, 0, 1}), Status::Ok);
    session.End();
    return words;
  };
  const auto pointsAtTheTable = [&](const Words& words) {
    const uint32_t base = Low32(borderColors.GetPlace().address >> 8);
    // Looks for the register offset directly followed by the table's address in units of 256
    // bytes. The search gives an empty range when the pair is absent, so the size is 2 or 0.
    return std::ranges::search(words, Words{cmd_reg::kBorderColorBase - 0xA000, base}).size() == 2;
  };

  // The first two rounds make a preamble of each kind, the last two can reuse them.
  for (bool compute : {false, true, false, true}) EXPECT_TRUE(pointsAtTheTable(preamble(compute))) << compute;
  const uint64_t first = borderColors.GetPlace().address;
  borderColors.ReleaseResources(device());
  // Takes up memory so that the new table does not land in the old place.
  const SurfacePtr inTheWay = MakeSurface(device(), 32, 1, SurfaceFormatId::X32B32G32R32F);
  EXPECT_TRUE(pointsAtTheTable(preamble(false)));
  // Without a move, a stale copy would still hold the right address and the loop below would prove
  // nothing. The graphics preamble above has to come first, as it makes the new table.
  ASSERT_NE(borderColors.GetPlace().address, first);
  for (bool compute : {true, false, true}) EXPECT_TRUE(pointsAtTheTable(preamble(compute))) << compute;
}

// The state that every session of the newest families starts from, register by register in the order that the
// hardware wants. The simulated engine ignores these registers, so only the words can show it.
TEST_F(Packets, ASessionStartsFromTheFixedState) {
  constexpr uint32_t kResetState = 0x12, kWaitIdle = 0x58;
  // The border colours are bound through the device's own command buffer, which this session does not own.
  ExpectAssertion("CmdBuf::Reserve");
  const auto preamble = [&](bool compute) {
    m_recorded.emplace(device(), Lussen10, Engine::Graphics);
    // Three words cover just the register packet below, not the preamble.
    CmdSession session(*m_recorded->cmdBuf, 3);
    m_recorded->cmdBuf->SetComputeMode(compute);  // as a shader launch does, before its first packet
    m_recorded->cmdBuf->WriteOneContextReg(0xA2AA, 1);
    session.End();
    return m_recorded->service.words;
  };

  // Order and grouping both count: two neighbouring registers in two packets are not the same as
  // one packet with two values. `Words(6)` is six zeros, so the entry for 0xA2DE reaches up to
  // 0xA2E3.
  std::vector<RegisterPacket> graphics = {{0x69, 0xA081, {0x80000000, 0x40004000}},
                                          {0x69, 0xA08C, {0xAA99AAAA, 0}},
                                          {0x69, 0xA090, {0x80000000, 0x40004000}},
                                          {0x69, 0xA094, {0x80000000, 0x40004000}},
                                          {0x69, 0xA0B4, {0, 0x3F800000}},
                                          {0x69, 0xA103, {0}},
                                          {0x69, 0xA208, {0}},
                                          {0x69, 0xA290, {0}},
                                          {0x69, 0xA2A1, {0}},
                                          {0x69, 0xA2AD, {0, 0}},
                                          {0x69, 0xA2D5, {0x10000}},
                                          {0x69, 0xA2DC, {0}},
                                          {0x69, 0xA2DE, Words(6)},
                                          {0x69, 0xA2E5, {0, 0}},
                                          {0x69, 0xA2F9, {4, 0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}},
                                          {0x69, 0xA311, {3, 0}},
                                          {0x69, 0xA316, {0x1E, 0x20}},
                                          {0x69, 0xA349, {0}},
                                          {0x69, 0xA358, {0}},
                                          {0x69, 0xA367, {0}},
                                          {0x69, 0xA376, {0}},
                                          {0x69, 0xA385, {0}},
                                          {0x69, 0xA006, {0}},
                                          {0x69, 0xA0E8, Words(5)},
                                          {0x69, 0xA1E1, Words(7)},
                                          {0x69, 0xA204, {0x90000, 4}},
                                          {0x69, 0xA20C, Words(4)},
                                          {0x69, 0xA2B2, {0}},
                                          {0x69, 0xA30E, {0xFFFFFFFF, 0xFFFFFFFF}},
                                          {0x69, 0xA314, {0}},
                                          {0x69, 0xA104, {0x00550055}},
                                          {0x69, 0xA01F, {0x00150055}},
                                          {0x2F, 0, {1}},
                                          {0x69, 0xA001, {1}},
                                          {0x69, 0xA00E, {2}},
                                          {0x69, 0xA206, {0x300}},
                                          {0x79, 0xC243, {0}},
                                          {0x79, 0xC259, {0xFFFFFFFF}},
                                          {0x79, 0xC249, {0}},
                                          {0x79, 0xC24A, {0}},
                                          {0x79, 0xC24B, {0}}};
  // One packet for each register, through opcode 0x9B and not the plain shader one.
  for (uint32_t reg :
       {0x2C45, 0x2C06, 0x2C70, 0x2C71, 0x2C72, 0x2C73, 0x2C74, 0x2C75, 0x2C30, 0x2C31, 0x2C32, 0x2C33, 0x2C34, 0x2C35})
    graphics.push_back({0x9B, reg, {0}});
  const std::vector<RegisterPacket> output = {{0x69, 0xA000, {0}},
                                              {0x69, 0xA003, {0x2A, 0}},
                                              {0x69, 0xA00A, {0, 0, 0, 0x40004000}},
                                              {0x69, 0xA083, {0xFFFF}},
                                              {0x69, 0xA08E, {0xF, 0xF}},
                                              {0x69, 0xA105, {0, 0, 0, 0, 0x10}},
                                              {0x69, 0xA10B, {0, 0}},
                                              {0x69, 0xA1E0, {0}},
                                              {0x69, 0xA200, {0, 0x10000, 0x00CC0011}},
                                              {0x69, 0xA292, {0x20, 0x060201B8}},
                                              {0x69, 0xA2B0, {0, 0}}};
  graphics.insert(graphics.end(), output.begin(), output.end());
  for (uint32_t reg : {0xA2F8, 0xA31A, 0xA320, 0xA322, 0xA318, 0xA390, 0xA3B0, 0xA31B, 0xA31C, 0xA31D, 0xA31E, 0xA31F,
                       0xA398, 0xA321, 0xA3A0, 0xA323, 0xA324, 0xA325})
    graphics.push_back({0x69, reg, {0}});
  // Compared in full, so a packet of another kind must end the run before the 0xA2AA write of the
  // session.
  EXPECT_THAT(RegisterPacketsOf(preamble(false), kResetState), testing::ElementsAreArray(graphics));

  std::vector<RegisterPacket> compute = {
      {0x76, 0x2E04, {0}}, {0x76, 0x2E05, {0}}, {0x76, 0x2E06, {0}}, {0x76, 0x2E15, {0}}};
  for (uint32_t reg : {0x2E16, 0x2E17, 0x2E19, 0x2E1A}) compute.push_back({0x9B, reg, {0xFFFFFFFF}});
  compute.insert(compute.end(), {{0x76, 0x2E18, {0}}, {0x76, 0x2E2A, {0}}, {0x76, 0x2E22, Words(6)}});
  const std::vector<RegisterPacket> written = RegisterPacketsOf(preamble(true), kWaitIdle);
  // Only the head is compared, since more register packets may follow the fixed ones. The minimum
  // keeps a list that is too short from being read past its end, and it then fails on its length.
  EXPECT_THAT(std::vector(written.begin(), written.begin() + std::min(written.size(), compute.size())),
              testing::ElementsAreArray(compute));
}

TEST_F(Packets, GoToTheDecoderInstanceOfTheMoment) {
  const Writer write = [](CmdBuf& cmdBuf) { cmdBuf.WriteKestoCmd(1); };
  // Instance 1 has its registers 0x1200 above those of instance 0, and -1 falls back to instance
  // 0. The data registers follow the command register directly, so all three must move together.
  for (const auto& [instance, reg] : {std::pair{1, 0x93C3u}, {0, 0x81C3u}, {-1, 0x81C3u}}) {
    device().GetDecodeHWConfig()->SetDecoderInstance(instance);
    EXPECT_EQ(Record(OstvaldDualKesto, write, 2).service.words, (Words{reg, 2}));
    EXPECT_EQ(Record(OstvaldDualKesto, DecodeBuffer, 6).service.words, (Words{reg + 1, 10, reg + 2, 11, reg, 2}));
  }
}

}  // namespace
}  // namespace zyl::test
