// The GPU fed with words written by hand, apart from the driver's packet writers.
#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

#include "shaders/kernels/utility.h"
#include "shaders/shader_code.h"
#include "sim/gpu/gpu.h"
#include "zyl/bits.h"

namespace zyl::sim {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Words = std::vector<uint32_t>;

// Packet opcodes, which Packet() shifts to bit 8 of the header.
constexpr uint32_t kNop = 0x10, kDispatch = 0x15, kExecuteIf = 0x22, kWriteData = 0x37, kWait = 0x3C, kWriteIf = 0x45,
                   kEndOfPipe = 0x49, kDma = 0x50, kShaderRegisters = 0x76, kTableAddress = 0x77;
// Parts of a packet's control word: the first two are flags, the last two are values of the
// comparison in its low bits.
constexpr uint32_t kToMemory = 1 << 8, kPollMemory = 1 << 4, kEqual = 3, kNotEqual = 4;

// One command buffer of family 141, and the memory that it may use.
class Bench {
 public:
  explicit Bench(unsigned threads = 0) : m_gpu(threads) {}

  // Every allocation stays in m_resident for the life of the bench, so its address remains valid
  // and each later submission announces it.
  GpuAddress Allocate(const Words& contents) {
    const auto pAllocation = m_memory.Allocate({.size = contents.size() * 4});
    std::memcpy(pAllocation->Bytes().data(), contents.data(), contents.size() * 4);
    return m_resident.emplace_back(pAllocation)->Address();
  }

  // The address must be exactly one that Allocate() returned. One inside an allocation, such as a
  // + 4, matches nothing, and the result of the search is used unchecked.
  Words Contents(GpuAddress address) const {
    const auto bytes = (*std::ranges::find(m_resident, address, &Allocation::Address))->Bytes();
    Words words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
  }

  void Raw(const Words& words) { m_words.insert(m_words.end(), words.begin(), words.end()); }

  // The header counts the body's words less one: the four words of WriteWord() give 0xC0033700.
  // For an empty body the subtraction wraps to all ones, which is what SetTable() sends for a
  // table without descriptors.
  void Packet(uint32_t opcode, const Words& body) {
    Raw({0xC0000000 | Field(body.size() - 1, 16, 14) | opcode << 8});
    Raw(body);
  }

  void WriteWord(GpuAddress address, uint32_t value) {
    Packet(kWriteData, {kToMemory, Low32(address), High32(address), value});
  }

  // The program is nothing but a header that names its stage, table and number; no machine code
  // follows it.
  void SetComputeProgram(CodeStage stage, uint32_t number) {
    const CodeHeader header{.stage = stage, .table = ShaderTable::Ostvald, .number = static_cast<uint16_t>(number)};
    Words code(sizeof header / 4);
    std::memcpy(code.data(), &header, sizeof header);
    // The registers take the address in units of 256 bytes, so the allocation must begin on such a
    // boundary.
    const GpuAddress address = Allocate(code) >> 8;
    Packet(kShaderRegisters, {0x20C, Low32(address), High32(address)});
  }

  // The descriptors travel in the command buffer itself, as the body of a NOP that the processor
  // steps over, and the table is then given as a byte offset from the buffer's start.
  void SetTable(uint32_t userRegister, const Words& descriptors) {
    // This must be computed before the NOP is added. The one extra word is the NOP's header: after
    // 10 words the descriptors begin at word 11, so the offset is 44.
    const auto offset = static_cast<uint32_t>(m_words.size() + 1) * 4;
    Packet(kNop, descriptors);
    Packet(kTableAddress, {0x240 + userRegister, offset, 0});
  }

  // The threads per group go to three registers in a row from 0x207, ahead of the dispatch that
  // uses them. The program and the tables must have been set already.
  void Dispatch(Uint2 groups, Uint2 threads) {
    Packet(kShaderRegisters, {0x207, threads.x, threads.y, 1});
    Packet(kDispatch, {groups.x, groups.y, 1, 1});
  }

  std::vector<std::string> Run(ContextHandle context = 1) { return Submit(&Gpu::Execute, context); }
  // As the null mode does.
  std::vector<std::string> Skip() { return Submit(&Gpu::Skip, 1); }

 private:
  // The words are copied into an allocation of their own, so that the buffer's address and the
  // pointer to its words mean the same memory. The return value holds the faults taken after the
  // run.
  std::vector<std::string> Submit(void (Gpu::*run)(const Submission&), ContextHandle context) {
    const GpuAddress buffer = Allocate(m_words);
    // Allocate() has just appended the buffer, so it is the last resident.
    const auto* pWords = reinterpret_cast<const uint32_t*>(m_resident.back()->Bytes().data());
    (m_gpu.*
     run)({m_chip,
           m_faults,
           {.context = context, .bufferAddress = buffer, .words = {pWords, m_words.size()}, .resident = m_resident}});
    // The next submission starts from an empty buffer, while the memory and the GPU's own state
    // carry over.
    m_words.clear();
    return m_faults.Take();
  }

  Chip m_chip = *FindChip(141, 1);
  Faults m_faults;
  // Must stay below m_faults, to which it is bound: members are built in the order of their
  // declaration.
  VideoMemory m_memory{m_faults};
  std::vector<std::shared_ptr<const Allocation>> m_resident;
  Words m_words;
  Gpu m_gpu;
};

Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Words BufferDescriptor(GpuAddress address, uint32_t bytes) {
  // The constant 4 sits from bit 16 of the second word, so the address must fit in 48 bits.
  return {Low32(address), High32(address) | 4 << 16, bytes, 0x27FAC};
}
// Four zero words pad the descriptor to eight, the size of an image descriptor, so that a second
// one in the table starts where the next slot does.
Words UavDescriptor(GpuAddress address, uint32_t bytes) { return BufferDescriptor(address, bytes) + Words(4); }

// Of single 32-bit integers, without padding.
Words ImageDescriptor(GpuAddress address, Uint2 size) {
  // The address is in units of 256 bytes and the sizes are stored less one: 4 x 3 gives 3 | 2 <<
  // 14. The width is repeated in the fifth word as the row's length, hence no padding.
  return {Low32(address >> 8),
          4 << 20 | 4 << 26,
          (size.x - 1) | (size.y - 1) << 14,
          0x90000FAC,
          (size.x - 1) << 13,
          0,
          0,
          0};
}

// What Launch() needs to run one kernel. The arguments stand in the order of the kernel's
// interface, and one that is empty or left off the end reads as zero.
struct KernelLaunch {
  KernelId id;
  std::vector<Words> arguments;
  Words textures{};
  Words uavs{};
  Uint2 groups{1, 1};
  Uint2 offset{};
};

// In groups of 8 x 8.
void Launch(Bench& bench, const KernelLaunch& launch) {
  // The kernel's geometry constants, 256 bytes in all: first the threads in total, then the
  // threads per group and the number of groups. One group gives 8, 8, 1, 2, 8, 8, 1, 0, 1, 1, 1.
  Words geometry(64);
  std::ranges::copy(
      Words{launch.groups.x * 8, launch.groups.y * 8, 1, 2, 8, 8, 1, 0, launch.groups.x, launch.groups.y, 1},
      geometry.begin());
  geometry[24] = launch.offset.x;
  geometry[25] = launch.offset.y;
  Words constants(kArgumentConstantBytes / 4);
  for (size_t i = 0; i < launch.arguments.size(); ++i) {
    // The interface gives offsets in bytes, and constants is indexed by words.
    std::ranges::copy(launch.arguments[i], constants.begin() + InterfaceOf(launch.id).arguments[i].offset / 4);
  }

  // The program and all tables must be in place before the dispatch. The tables' numbers are two
  // apart because each address fills a low and a high register.
  bench.SetComputeProgram(CodeStage::Kernel, ToUnderlying(launch.id));
  bench.SetTable(0, launch.textures);
  bench.SetTable(2, {});
  bench.SetTable(4, launch.uavs);
  // The order counts: the geometry is the first constant buffer and the arguments are the second.
  bench.SetTable(6, BufferDescriptor(bench.Allocate(geometry), 256) +
                        BufferDescriptor(bench.Allocate(constants), kArgumentConstantBytes));
  bench.Dispatch(launch.groups, {8, 8});
}

TEST(CommandProcessor, MemoryPacketsTakeEffectInOrder) {
  Bench bench;
  const GpuAddress a = bench.Allocate(Words(8));
  bench.WriteWord(a, 7);
  // Word 0 holds 7 by now, so "not equal to 7" fails and word 1 stays 0.
  bench.Packet(kWriteIf,
               {kNotEqual | kPollMemory | kToMemory, Low32(a), High32(a), 7, ~0u, Low32(a + 4), High32(a), 1});
  // The mask applies before the comparison: 7 & 3 equals 3, so word 2 becomes 2.
  bench.Packet(kWriteIf, {kEqual | kPollMemory | kToMemory, Low32(a), High32(a), 3, 3, Low32(a + 8), High32(a), 2});
  // A zero flag skips the next 5 words, exactly one WriteWord() with its header. Word 1 is 0, so
  // word 3 stays 0; word 2 is 2, so word 4 becomes 9.
  for (GpuAddress flag : {a + 4, a + 8}) {
    bench.Packet(kExecuteIf, {Low32(flag), High32(flag), 0, 5});
    bench.WriteWord(flag + 8, 9);
  }
  bench.Packet(kDma, {0, Low32(a), High32(a), Low32(a + 20), High32(a), 4});
  // Selector 2 writes both data words, 11 and 12; the test below uses selector 1 for a single
  // word.
  bench.Packet(kEndOfPipe, {0x528, 2u << 29, Low32(a + 24), High32(a), 11, 12, 0});

  EXPECT_THAT(bench.Run(), IsEmpty());
  EXPECT_THAT(bench.Contents(a), ElementsAre(7, 0, 2, 0, 9, 7, 11, 12));
}

// A buffer laid out as the last is not walked again, so the events must come from its own words, and a header that
// moved must still be found.
TEST(CommandProcessor, WithoutTheWorkTheEventsAreStillWrittenAndEveryLengthChecked) {
  Bench bench;
  const GpuAddress a = bench.Allocate(Words(4));
  // The first header and its one body word are raw, so that a caller can change the header's count
  // while the buffer keeps its length.
  const auto write = [&](uint32_t firstHeader, uint32_t value) {
    bench.Raw({firstHeader, 0});
    bench.Packet(kEndOfPipe, {0, 1u << 29, Low32(a), High32(a), value, 0, 0});
    return bench.Skip();
  };
  const uint32_t nop = 0xC0000000 | kNop << 8;
  // The second round has the same layout and another value, so a result remembered from the first
  // would show.
  for (uint32_t value : {5u, 6u}) {
    EXPECT_THAT(write(nop, value), IsEmpty());
    EXPECT_EQ(bench.Contents(a)[0], value);
  }
  // The count now claims 256 body words, more than the buffer has. The event behind it must not be
  // written, so the memory keeps the 6.
  EXPECT_THAT(write(nop | 0x00FF'0000, 7), ElementsAre(HasSubstr("past the end of the buffer")));
  EXPECT_EQ(bench.Contents(a)[0], 6u);
}

TEST(CommandProcessor, MistakesAreFaultsThatEndTheBuffer) {
  // Each case pairs a part of the expected message with the packets that provoke it.
  const std::pair<const char*, void (*)(Bench&, GpuAddress)> cases[] = {
      {"no packet",
       [](Bench& b, GpuAddress) {
         b.Raw({0, 0});
       }},
      {"no opcode 0x47", [](Bench& b, GpuAddress) { b.Packet(0x47, Words(5)); }},
      {"4 words instead of 5", [](Bench& b, GpuAddress) { b.Packet(kExecuteIf, Words(3)); }},
      {"past the end of the buffer", [](Bench& b, GpuAddress) { b.Raw({0xC0FF1000}); }},
      {"ends inside a packet",
       [](Bench& b, GpuAddress a) {
         // The flag is 0, so 4 words are skipped, but the WriteWord() that the loop adds is 5
         // words long.
         b.Packet(kExecuteIf, {Low32(a), High32(a), 0, 4});
       }},
      {"out of range",
       [](Bench& b, GpuAddress) {
         // The first value goes to register 0x3FF, so the second would go to 0x400.
         b.Packet(kShaderRegisters, {0x3FF, 1, 2});
       }},
      {"no announced allocation", [](Bench& b, GpuAddress) { b.WriteWord(4, 1); }},
      {"never end",
       [](Bench& b, GpuAddress a) {
         // Word 0 is 0 and nothing before the wait sets it to 1; the write that would do so comes
         // after it.
         b.Packet(kWait, {kEqual | kPollMemory, Low32(a), High32(a), 1, ~0u, 10});
       }},
      {"points at no program",
       [](Bench& b, GpuAddress a) {
         // The address leads to the four zero words of a, which are no program header.
         b.Packet(kShaderRegisters, {0x20C, Low32(a >> 8), 0});
         b.Dispatch({1, 1}, {1, 1});
       }},
      {"kernel 33: the program has no body",
       [](Bench& b, GpuAddress) {
         Launch(b, {KernelId::FrcVer2FullSearch16x16, {}});
       }},
      {"kernel 2: buffer 0 is not bound",
       [](Bench& b, GpuAddress) {
         Launch(b, {KernelId::CopyBuffer, {}});
       }},
      {"leaves its allocation",
       [](Bench& b, GpuAddress a) {
         // The descriptors claim 64 bytes, but the allocation has 16: words 4 to 7 of the copy lie
         // within the first and outside the second.
         Launch(b, {KernelId::CopyBuffer, {{}, {}, {0}, {0}, {8}}, {}, UavDescriptor(a, 64) + UavDescriptor(a, 64)});
       }},
      {"past the end of",
       [](Bench& b, GpuAddress a) {
         // 4 x 2 texels of 4 bytes need 32 bytes, and the allocation has 16.
         Launch(b, {KernelId::FillImageUint, {}, {}, ImageDescriptor(a, {4, 2})});
       }},
  };
  for (const auto& [text, write] : cases) {
    Bench bench;
    const GpuAddress a = bench.Allocate(Words(4));
    write(bench, a);
    // A witness behind the mistake: if the buffer went on after the fault, word 0 would become 1.
    bench.WriteWord(a, 1);
    EXPECT_THAT(bench.Run(), Contains(HasSubstr(text)));
    EXPECT_EQ(bench.Contents(a)[0], 0u) << text;
  }
}

TEST(Kernels, TheGlobalOffsetMovesTheThreads) {
  Bench bench;
  const GpuAddress image = bench.Allocate(Words(4 * 3));
  // The offset moves the threads but not the area: the threads start at (1, 1) and those below (3,
  // 2) write, which leaves only (1, 1) and (2, 1), texels 5 and 6.
  Launch(bench, {.id = KernelId::FillImageUint,
                 .arguments = {{}, {3, 2}, {5}},
                 .uavs = ImageDescriptor(image, {4, 3}),
                 .offset = {1, 1}});
  EXPECT_THAT(bench.Run(), IsEmpty());
  EXPECT_THAT(bench.Contents(image), ElementsAre(0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0));
}

TEST(Kernels, BuffersArriveByNumberOrByAddress) {
  Bench bench;
  const GpuAddress from = bench.Allocate({1, 2, 3, 4});
  const GpuAddress to = bench.Allocate(Words(6));
  // The bound range ends before the third word that is read.
  Launch(bench, {KernelId::CopyBuffer, {{}, {}, {1}, {0}, {3}}, {}, UavDescriptor(from, 12) + UavDescriptor(to, 24)});
  // Here the addresses come as arguments and the one descriptor spans everything from 0. Two words
  // from word 2 of the source, 3 and 4, land in words 4 and 5.
  Launch(bench, {KernelId::CopyBuffer,
                 {{Low32(from), High32(from)}, {Low32(to), High32(to)}, {2}, {4}, {2}},
                 {},
                 UavDescriptor(0, ~0u)});
  EXPECT_THAT(bench.Run(), IsEmpty());
  EXPECT_THAT(bench.Contents(to), ElementsAre(2, 3, 0, 0, 3, 4));
}

// A dispatch alone runs the program that its own context set last, never another context's.
TEST(Kernels, EachContextKeepsTheRegistersThatItsOwnBuffersSet) {
  Bench bench;
  const GpuAddress image = bench.Allocate(Words(4 * 3));
  Launch(bench,
         {.id = KernelId::FillImageUint, .arguments = {{}, {4, 3}, {5}}, .uavs = ImageDescriptor(image, {4, 3})});
  EXPECT_THAT(bench.Run(1), IsEmpty());
  // This buffer sets no program, so the dispatch depends on what context 2 has kept, which is
  // nothing.
  bench.Dispatch({1, 1}, {8, 8});
  EXPECT_THAT(bench.Run(2), Contains(HasSubstr("cannot reach the program")));
  bench.Dispatch({1, 1}, {8, 8});
  // Only this one message is ruled out; the check lets other faults pass.
  EXPECT_THAT(bench.Run(1), Not(Contains(HasSubstr("cannot reach the program"))));
}

TEST(GpuThreads, APlaneMovedOntoItselfComesOutTheSameOnAnyNumber) {
  constexpr Uint2 kSize{128, 96};
  Words before(kSize.x * kSize.y);
  std::iota(before.begin(), before.end(), 0);
  Words after = before;
  // The expected picture is the old one moved down by a row, with row 0 left as it was.
  std::copy(before.begin(), before.end() - kSize.x, after.begin() + kSize.x);

  for (unsigned threads : {1, 2, 7}) {
    Bench bench(threads);
    const GpuAddress image = bench.Allocate(before);
    const Words view = ImageDescriptor(image, kSize);
    // The same memory is read and written. If a row were read after its overwriting, row 0 would
    // spread downwards, so the result must be as if all reads came first.
    Launch(bench, {KernelId::CopyImage, {{}, {}, {0, 0}, {0, 1}, {kSize.x, kSize.y - 1}}, view, view, kSize / 8u});
    EXPECT_THAT(bench.Run(), IsEmpty());
    EXPECT_EQ(bench.Contents(image), after);

    // A fault in any worker reaches the submission.
    const Words tooLarge = UavDescriptor(bench.Allocate(Words(4)), 1 << 20);
    // The copy starts at word 4, just past the 16 bytes that really exist, though the descriptors
    // claim 1 MiB. Many threads fail, yet exactly one fault must come back.
    Launch(bench, {KernelId::CopyBuffer, {{}, {}, {4}, {4}, {kSize.x}}, {}, tooLarge + tooLarge, kSize / 8u});
    EXPECT_THAT(bench.Run(), ElementsAre(HasSubstr("leaves its allocation")));
  }
}

}  // namespace
}  // namespace zyl::sim
