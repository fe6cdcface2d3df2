#include <functional>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "support/device_fixture.h"
#include "support/recording_service.h"

namespace zyl::test {
namespace {

using enum CmdBufKind;
using Writer = std::function<void(CmdBuf&)>;

const Allocation kAllocation{.handle = 7};
const GpuLocation kSource = {&kAllocation, 0xAB'0000'1000};
const GpuLocation kDestination = {&kAllocation, 0xCD'0000'2000};

struct PacketCase {
  const char* name;
  CmdBufKind kind;
  Writer write;
  Words words;
};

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
void Decode(CmdBuf& cmdBuf) {
  cmdBuf.WriteKestoData0(10);
  cmdBuf.WriteKestoData1(11);
  cmdBuf.WriteKestoCmd(0xC0000001);
  cmdBuf.WriteKestoStart();
  cmdBuf.WriteKestoPad();
}
void JpegFence(CmdBuf& cmdBuf) {
  cmdBuf.WriteCondWriteReg({.poll = 0x3A2A, .writeAddress = 0xCD'0000'2000, .data = 1});
}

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
       cmdBuf.SetComputeMode(true);
       cmdBuf.WriteShaderRegOffset(0x2E40, 0x120);
     },
     {0xC0027702, 0x240, 0x120, 0}},
    {"dispatch", Moravel, [](CmdBuf& cmdBuf) { cmdBuf.WriteDispatchCmd(4, 5, 6); }, {0xC0031502, 4, 5, 6, 1}},
    {"triangles",
     Moravel,
     [](CmdBuf& cmdBuf) {
       cmdBuf.WriteDrawTrianglesCmd(Words{0, 4});
     },
     {0xC0051000, 0, 1, 2, 4, 5, 6, 0xC0042700, 6, 0x34567004, 0x12, 6, 0}},
    {"padded data", Moravel, [](CmdBuf& cmdBuf) { cmdBuf.WriteEmbeddedData(2, Words{8}); }, {0xC0021000, 0, 0, 8}},
    {"short sync", Moravel, CacheSync, {0xC0034300, 0xAEE87FC3, 0xFFFFFFFF, 0, 10}},
    {"compute sync",
     Ruskel,
     [](CmdBuf& cmdBuf) {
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
    {"JPEG fence", Ruskel, JpegFence, {0xC0074502, 0x104, 0x3A2A, 0, 0, 0xFFFFFFFF, 0x2000, 0xCD, 1}},
    {"shifted JPEG fence", Ostvald, JpegFence, {0xC0074502, 0x104, 0x3A2A, 0, 0, 0xFFFFFFFF, 0x800, 0xCD, 1}},
};

class Packets : public DeviceTest {
 protected:
  // Not on the graphics engine, so that no preamble comes first.
  RecordedCmdBuf& Record(CmdBufKind kind, const Writer& write, size_t room) {
    m_recorded.emplace(device(), kind, Engine::Decode);
    CmdSession session(*m_recorded->cmdBuf, static_cast<uint32_t>(room));
    write(*m_recorded->cmdBuf);
    session.End();
    return *m_recorded;
  }

 private:
  std::optional<RecordedCmdBuf> m_recorded;
};

// How far whole packets reach into `words`.
size_t WalkPackets(const Words& words) {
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
    for (size_t room = 1; room <= test.words.size(); ++room) {
      SCOPED_TRACE(testing::Message() << test.name << " in " << room << " words");
      const RecordingService& service = Record(test.kind, test.write, room).service;
      EXPECT_EQ(WalkPackets(service.words), service.words.size());
      for (const RelocatedWord& word : service.relocated) {
        ASSERT_LT(word.index, service.words.size());
        if (word.kind != RelocationKind::SurfaceSync) {
          EXPECT_EQ(word.value, service.words[word.index]);
        }
      }
    }
  }
}

TEST_F(Packets, ARegisterOutOfRangeIsReportedAndStillWritten) {
  ExpectAssertion("MoravelCmdBuf::WriteRegisters");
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
    EXPECT_THAT(Record(kind, write, 8).service.words, testing::IsEmpty()) << static_cast<int>(kind);
  }
}

TEST_F(Packets, GoToTheDecoderInstanceOfTheMoment) {
  const Writer write = [](CmdBuf& cmdBuf) { cmdBuf.WriteKestoCmd(1); };
  for (const auto& [instance, reg] : {std::pair{1, 0x93C3u}, {0, 0x81C3u}, {-1, 0x81C3u}}) {
    device().GetDecodeHWConfig()->SetDecoderInstance(instance);
    EXPECT_EQ(Record(OstvaldDualKesto, write, 2).service.words, (Words{reg, 2}));
  }
}

}  // namespace
}  // namespace zyl::test
