// Binaries, kernel arguments and launch geometry, as an application sees them.

#include "platform/control.h"
#include "support/compute_client.h"
#include "support/device_fixture.h"
#include "support/kernel_binaries.h"

namespace zyl::test {
namespace {

using cl::Error;
using cl::Function;
using testing::AnyOf;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Drives the compute API as an application would: it hands in kernel binaries, whole or faulty,
// and checks the error each call returns and what launched kernels wrote. Kernels from MakeDumper
// copy their constant buffers into the fixture's one dump buffer, which Dumped reads back by
// constant buffer and byte offset. A program has to be built before kernels come from it, and a
// kernel needs its arguments set before it launches. The client is declared first because the dump
// buffer is created through it.
class Programs : public DeviceTest {
 protected:
  Error Build(KolmProgram* pProgram) {
    return client.Call(Function::BuildProgram, cl::ObjectCall<KolmProgram>{.pObject = pProgram});
  }

  Error Build(std::span<const std::byte> binary) {
    KolmProgram* pProgram = client.CreateProgram(binary);
    const Error error = Build(pProgram);
    client.Release(pProgram);
    return error;
  }

  // Its first argument is set; the data segment is its third constant buffer.
  KolmKernel* MakeDumper(std::vector<KernelArgument> more = {}, const WriteChunks& inKernel = {}) {
    // The output pointer goes in front, so a caller's own arguments count from index 1.
    more.insert(more.begin(), GlobalPointer("out", 0, 0));
    const auto writeSegment = [](ChunkWriter& out) {
      out.Container(ChunkTag::DataSegment, [&] {
        out.Value(ChunkTag::DataLocation, 1);
        out.Value(ChunkTag::DataConstBuffer, 2);
        out.Value(ChunkTag::DataBytes, std::array{11, 22, 33});
      });
    };
    KolmKernel* pKernel =
        client.BuildKernel(MakeKernelBinary(TestKernel::DumpConstants, more, inKernel, writeSegment), "test");
    client.Must(client.SetArg(pKernel, 0, pDump));
    return pKernel;
  }

  // Each constant buffer takes 64 words of the dump, so three of them fill its 192. The offset is
  // in bytes: Dumped(1, 48, 2) starts at word 1 * 64 + 48 / 4 = 76.
  std::vector<uint32_t> Dumped(size_t constBuffer, size_t offset, size_t count) {
    const auto words = client.Read<uint32_t>(pDump, 192);
    const uint32_t* pFirst = &words[constBuffer * 64 + offset / 4];
    return {pFirst, pFirst + count};
  }

  ComputeClient client{host()};
  KolmImage* pDump = client.CreateBuffer(768);
};

TEST_F(Programs, NoDamageToABinaryMakesTheParserLeaveIt) {
  const std::vector<std::byte> binary = MultiplyAddBinary();
  ASSERT_EQ(Build(binary), Error::Ok);
  // Every proper prefix is tried. Under four bytes the build fails with the same error that source
  // text gets; from four bytes on it fails as a broken binary.
  for (size_t size = 1; size < binary.size(); ++size)
    ASSERT_EQ(Build(std::span(binary).first(size)),
              size < 4 ? Error::CompileProgramFailure : Error::BuildProgramFailure);

  // The first four bytes stay as they are, so CompileProgramFailure, which shorter prefixes get,
  // is not among the results allowed here.
  for (size_t offset = 4; offset < binary.size(); offset += 4) {
    // Where a word is a size or a count, the large values can make careless arithmetic wrap:
    // 0xFFFFFFF8 + 8 is 0 in 32 bits.
    for (const uint32_t word : {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
      std::vector<std::byte> damaged = binary;
      std::memcpy(&damaged[offset], &word, sizeof word);
      // Some patches leave a binary that still builds, for instance where the word equals the one
      // it replaces, so success is allowed too.
      ASSERT_THAT(Build(damaged), AnyOf(Error::Ok, Error::BuildProgramFailure));
    }
  }
}

TEST_F(Programs, MalformedKernelsFailTheBuild) {
  // The same NoCode kernel builds in the next test, so each failure comes from the chunks added
  // here. Among them are a group size of two values instead of three, a name passed as five bytes
  // without its terminating zero, and a sampler naming an argument that the kernel does not list.
  const WriteChunks faults[] = {
      [](ChunkWriter& out) {
        out.Value(ChunkTag::GroupSize, std::array{8, 8});
      },
      [](ChunkWriter& out) { out.Bytes(ChunkTag::KernelName, std::as_bytes(std::span("Gamma", 5))); },
      [](ChunkWriter& out) { out.Container(ChunkTag::Argument, [&] { out.Value(ChunkTag::ArgumentType, 4); }); },
      [](ChunkWriter& out) { out.Container(ChunkTag::Sampler, [&] { out.Text(ChunkTag::SamplerName, "unlisted"); }); },
      [](ChunkWriter& out) {
        for (int i = 0; i < 128; ++i) out.Text(ChunkTag::KernelName, std::to_string(i));
      },
  };
  for (const WriteChunks& fault : faults)
    EXPECT_EQ(Build(MakeKernelBinary(TestKernel::NoCode, {}, fault)), Error::BuildProgramFailure) << &fault - faults;
  EXPECT_EQ(Build(MakeKernelBinary(TestKernel::NoCode, {{.name = "a", .type = ArgumentType{23}}})),
            Error::BuildProgramFailure);
}

TEST_F(Programs, ListsItsKernelsAndIsNotRebuiltUnderThem) {
  // The second kernel has only a name, and that name is a prefix of the first. The list "test;te"
  // with its terminating zero fills the eight characters of Text exactly.
  KolmProgram* pProgram = client.CreateProgram(MakeKernelBinary(TestKernel::NoCode, {}, {}, [](ChunkWriter& out) {
    out.Container(ChunkTag::Kernel, [&] { out.Text(ChunkTag::KernelName, "te"); });
  }));
  ASSERT_EQ(Build(pProgram), Error::Ok);
  using Text = std::array<char, 8>;
  EXPECT_STREQ(client.Ask<Text>(Function::GetProgramInfo, pProgram, cl::Info::ProgramKernelNames).data(), "test;te");
  EXPECT_EQ(client.Ask<void*>(Function::GetProgramInfo, pProgram, cl::Info::ProgramBinaries), nullptr);

  KolmKernel* kernels[2] = {};
  uint32_t count = 0;
  // Room for one of the two kernels is refused, yet count still receives the number needed, which
  // then becomes the capacity of the second call.
  cl::CreateKernelsCall all{.pProgram = pProgram, .capacity = 1, .pKernels = kernels, .pCount = &count};
  EXPECT_EQ(client.Call(Function::CreateKernelsInProgram, all), Error::InvalidValue);
  all.capacity = count;
  ASSERT_EQ(client.Call(Function::CreateKernelsInProgram, all), Error::Ok);
  for (KolmKernel* pKernel : kernels) client.Keep(pKernel);

  EXPECT_EQ(client.Ask<uint32_t>(Function::GetProgramInfo, pProgram, cl::Info::ProgramReferenceCount), 3u);
  EXPECT_EQ(client.Launch(kernels[1], {1}), Error::InvalidOperation);
  // Each kernel holds a reference to the program, and the rebuild is refused until both are
  // released.
  EXPECT_EQ(Build(pProgram), Error::InvalidOperation);
  for (KolmKernel* pKernel : kernels) client.Release(pKernel);
  EXPECT_EQ(Build(pProgram), Error::Ok);
}

TEST_F(Programs, AProgramNeedsItsTextAndAContext) {
  const std::vector<std::byte> binary = MultiplyAddBinary();
  const void* pBinary = binary.data();
  const void* const pNoBinary = nullptr;
  const uint64_t length = binary.size(), noLength = 0;
  using Call = cl::CreateProgramWithBinaryCall;
  // Each row spoils one thing and leaves the others valid, so its error has a single cause.
  const std::pair<Call, Error> cases[] = {
      {{.pContext = client.context, .pBinaries = &pBinary}, Error::InvalidValue},
      {{.pContext = client.context, .pLengths = &length}, Error::InvalidValue},
      {{.pContext = client.context, .pLengths = &noLength, .pBinaries = &pBinary}, Error::InvalidValue},
      {{.pContext = client.context, .pLengths = &length, .pBinaries = &pNoBinary}, Error::InvalidValue},
      {{.pLengths = &length, .pBinaries = &pBinary}, Error::InvalidContext},
  };
  for (const auto& [call, error] : cases)
    EXPECT_EQ(client.TryCreate(Function::CreateProgramWithBinary, call), error) << &call - &cases[0].first;

  // A count of 2 reaches the null string, which is refused. The second call stops at a count of 1,
  // so there the missing context is the only thing wrong.
  const char* strings[] = {"text", nullptr};
  EXPECT_EQ(
      client.TryCreate(Function::CreateProgramWithSource,
                       cl::CreateProgramWithSourceCall{.pContext = client.context, .count = 2, .pStrings = strings}),
      Error::InvalidValue);
  EXPECT_EQ(client.TryCreate(Function::CreateProgramWithSource,
                             cl::CreateProgramWithSourceCall{.count = 1, .pStrings = strings}),
            Error::InvalidContext);
}

TEST_F(Programs, SourceTextIsKeptButNotCompiled) {
  const char* strings[] = {"ab", "cde"};
  // A length of zero means that the string runs to its terminating zero, so "ab" goes in whole,
  // while 2 cuts "cde" to "cd".
  const uint64_t lengths[] = {0, 2};
  KolmProgram* pProgram =
      client.Create(Function::CreateProgramWithSource,
                    cl::CreateProgramWithSourceCall{
                        .pContext = client.context, .count = 2, .pStrings = strings, .pLengths = lengths});
  EXPECT_THAT((client.Ask<std::array<char, 6>>(Function::GetProgramInfo, pProgram, cl::Info::ProgramSource)),
              ElementsAre('a', 'b', 'c', 'd', 0, 0));
  EXPECT_EQ(Build(pProgram), Error::CompileProgramFailure);
}

// Without memory for the joined text there are no resources for the program; a program that can't be made at all
// is out of host memory.
TEST_F(Programs, SourceTextWithoutMemoryMakesNoProgram) {
  const char* strings[] = {"ab"};
  const cl::CreateProgramWithSourceCall call{.pContext = client.context, .count = 1, .pStrings = strings};
  // The number picks the allocation that fails: 1 hits the joined text, 2 the program itself.
  for (const auto& [failing, error] : {std::pair{1, Error::OutOfResources}, {2, Error::OutOfHostMemory}}) {
    platform::control::FailAllocation(failing);
    // This is EXPECT and not ASSERT because an early return would skip the reset below and leave
    // the failure armed.
    EXPECT_EQ(client.TryCreate(Function::CreateProgramWithSource, call), error) << failing;
    platform::control::FailAllocation(0);
  }
}

TEST_F(Programs, LaunchesPickGroupsThatDivideTheWork) {
  // The expected local sizes are powers of two that divide the global size, with at most 256 items
  // in a group. For {80, 32}, 16 is the largest power of two that divides 80, and 32 gets 16 as
  // well, since 16 * 16 is already 256.
  const struct {
    std::vector<uint64_t> global;
    std::array<uint32_t, 3> local;
  } cases[] = {{{192, 12}, {64, 4, 1}}, {{80, 32}, {16, 16, 1}}, {{1000}, {8, 1, 1}}, {{256, 4, 2}, {64, 4, 1}}};
  KolmKernel* pKernel = MakeDumper();
  for (const auto& [global, local] : cases) {
    ASSERT_EQ(client.Launch(pKernel, global), Error::Ok);
    EXPECT_THAT(Dumped(0, 16, 3), ElementsAreArray(local));
    EXPECT_THAT(Dumped(0, 32, 1), ElementsAre(global[0] / local[0]));
  }

  EXPECT_EQ(client.Launch(pKernel, {}), Error::InvalidWorkDimension);
  EXPECT_EQ(client.Launch(pKernel, {8, 0}), Error::InvalidGlobalWorkSize);
  EXPECT_EQ(client.Launch(pKernel, {1000}, {64}), Error::InvalidWorkGroupSize);
  EXPECT_EQ(client.Launch(pKernel, {64}, {0}), Error::InvalidWorkGroupSize);
  // A group size in the binary is binding: {4, 4} divides {8, 8} but is refused, while {4, 2}
  // matches, its absent third size counting as 1.
  KolmKernel* pFixed = MakeDumper({}, [](ChunkWriter& out) { out.Value(ChunkTag::GroupSize, std::array{4, 2, 1}); });
  EXPECT_EQ(client.Launch(pFixed, {8, 8}, {4, 4}), Error::InvalidWorkGroupSize);
  EXPECT_EQ(client.Launch(pFixed, {8, 8}, {4, 2}), Error::Ok);
}

TEST_F(Programs, EachKindOfArgumentReachesItsConstants) {
  using enum ArgumentType;
  KolmKernel* pKernel = MakeDumper({{.name = "bytes", .type = Uchar, .vectorSize = 8, .offset = 16},
                                    {.name = "first", .type = Int, .memory = ArgumentMemory::Local, .offset = 48},
                                    {.name = "second", .type = Int, .memory = ArgumentMemory::Local, .offset = 52},
                                    {.name = "image", .type = Image2d, .access = ArgumentAccess::Read, .offset = 64}},
                                   [](ChunkWriter& out) { out.Value(ChunkTag::LocalSize, 1024); });
  EXPECT_EQ(client.SetArg(pKernel, 1, uint32_t{}), Error::InvalidArgSize);
  EXPECT_EQ(client.SetArg(pKernel, 4, nullptr), Error::InvalidArgValue);
  EXPECT_EQ(client.SetArg(pKernel, 5, 0), Error::InvalidArgIndex);

  client.Must(client.SetArg(pKernel, 1, uint64_t{0x0807060504030201}));
  // A local argument carries a size and no value. The later one is set first, which shows that
  // their places follow the argument order and not the order of the calls.
  client.Must(client.Call(Function::SetKernelArg, cl::SetKernelArgCall{.pKernel = pKernel, .index = 3, .size = 512}));
  client.Must(client.Call(Function::SetKernelArg, cl::SetKernelArgCall{.pKernel = pKernel, .index = 2, .size = 256}));
  EXPECT_EQ(client.Launch(pKernel, {1}), Error::InvalidKernelArgs);
  client.Must(
      client.SetArg(pKernel, 4, client.CreateImage({cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt8}, 4, 2)));
  ASSERT_EQ(client.Launch(pKernel, {1}), Error::Ok);

  // The eight bytes are laid out as two halves 16 bytes apart: the lower four fill the word at
  // offset 16, the upper four the word at offset 32.
  EXPECT_THAT(Dumped(1, 16, 5), ElementsAre(0x04030201, 0, 0, 0, 0x08070605));
  // The kernel's own 1024 bytes of local memory come first. The first argument starts behind them
  // and takes 256, so the second starts at 1280, and its 512 bring the total to 1792.
  EXPECT_THAT(Dumped(1, 48, 2), ElementsAre(1024, 1280));
  EXPECT_THAT(Dumped(0, 68, 1), ElementsAre(1792));
  // These are width, height and depth, the channel type, the reciprocals of the three sizes as
  // float bits (0.25, 0.5 and 1.0), and the channel order. The type and order use OpenCL's own
  // numbers.
  EXPECT_THAT(Dumped(1, 64, 8), ElementsAre(4, 2, 1, 0x10D2, 0x3E800000, 0x3F000000, 0x3F800000, 0x10B5));
  EXPECT_THAT(Dumped(2, 0, 3), ElementsAre(11, 22, 33));

  // Four bytes at 0xFFFFFFFE would end at 2 in 32-bit arithmetic, so a check of the wrapped end
  // alone would accept them.
  KolmKernel* pWrapping = MakeDumper({{.name = "far", .type = Int, .offset = 0xFFFFFFFE}});
  EXPECT_EQ(client.SetArg(pWrapping, 1, 0), Error::OutOfResources);
}

TEST_F(Programs, DescribesItsArguments) {
  using enum ArgumentType;
  // A pointer's element count comes from its alignment: 16 bytes over a 4-byte float give float4*,
  // and 8 over an 8-byte long give plain long*. The value argument takes its count from vectorSize
  // instead.
  KolmKernel* pKernel = MakeDumper({{.name = "a", .type = Float, .memory = ArgumentMemory::Constant, .alignment = 16},
                                    {.name = "b", .type = Uint, .vectorSize = 2},
                                    {.name = "c", .type = Long, .memory = ArgumentMemory::Local, .alignment = 8}});
  uint32_t index = 0;
  for (const char* expected : {"float*", "float4*", "uint2", "long*"}) {
    char name[16] = {};
    client.Must(client.Call(
        Function::GetKernelArgInfo,
        cl::GetKernelArgInfoCall{
            .pKernel = pKernel, .index = index++, .name = cl::Info::KernelArgTypeName, .query = {sizeof name, name}}));
    EXPECT_STREQ(name, expected);
  }
}

TEST_F(Programs, ASamplerArgumentDecidesTheFilter) {
  // The argument "how" is declared as a plain uint; the sampler chunk that names it is what makes
  // SetArg treat it as a sampler.
  const auto binary = MakeKernelBinary(
      TestKernel::SampleBetweenTexels,
      {GlobalPointer("out", 0, 0),
       {.name = "image", .type = ArgumentType::Image2d, .access = ArgumentAccess::Read, .offset = 16},
       {.name = "how", .type = ArgumentType::Uint, .offset = 48}},
      [](ChunkWriter& out) { out.Container(ChunkTag::Sampler, [&] { out.Text(ChunkTag::SamplerName, "how"); }); });
  KolmKernel* pKernel = client.BuildKernel(binary, "test");
  const cl::ImageFormat format{cl::ChannelOrder::R, cl::ChannelType::Float};
  const cl::ImageDesc desc{.type = cl::MemType::Image1d, .width = 2};
  // The expected values place the sample a quarter of the way between the texels: linear filtering
  // gives 4 + 0.25 * (8 - 4) = 5, nearest gives 4.
  const float texels[] = {4, 8};
  client.Must(client.SetArg(pKernel, 0, pDump));
  client.Must(
      client.SetArg(pKernel, 1,
                    client.Create(Function::CreateImage, cl::CreateImageCall{.pContext = client.context,
                                                                             .flags = cl::mem_flag::kCopyHostPtr,
                                                                             .pFormat = &format,
                                                                             .pDesc = &desc,
                                                                             .pHostData = texels})));
  EXPECT_EQ(client.SetArg(pKernel, 2, nullptr), Error::InvalidSampler);

  for (const auto& [filter, expected] : {std::pair{cl::FilterMode::Nearest, 4.0f}, {cl::FilterMode::Linear, 5.0f}}) {
    const cl::CreateSamplerCall sampler{
        .pContext = client.context, .addressing = cl::AddressingMode::ClampToEdge, .filter = filter};
    client.Must(client.SetArg(pKernel, 2, client.Create(Function::CreateSampler, sampler)));
    client.Must(client.Launch(pKernel, {1}));
    EXPECT_THAT(client.Read<float>(pDump, 1), ElementsAre(expected));
  }
}

// A binary may declare more sampler arguments than the GPU has samplers.
TEST_F(Programs, TakesNoMoreSamplersThanTheGpuHas) {
  constexpr uint32_t kSamplers = 16;
  std::vector<KernelArgument> arguments;
  for (uint32_t i = 0; i <= kSamplers; ++i)
    arguments.push_back({.name = "sampler", .type = ArgumentType::Sampler, .offset = 16 + 4 * i});
  KolmKernel* pKernel = client.BuildKernel(MakeKernelBinary(TestKernel::NoCode, arguments), "test");
  KolmSampler* pSampler =
      client.Create(Function::CreateSampler, cl::CreateSamplerCall{.pContext = client.context,
                                                                   .addressing = cl::AddressingMode::ClampToEdge,
                                                                   .filter = cl::FilterMode::Nearest});

  // The same sampler goes into each argument, so the limit counts the arguments that are set and
  // not distinct sampler objects.
  for (uint32_t i = 0; i < kSamplers; ++i) client.Must(client.SetArg(pKernel, i, pSampler));
  EXPECT_EQ(client.SetArg(pKernel, kSamplers, pSampler), Error::OutOfResources);
  EXPECT_EQ(client.SetArg(pKernel, 3, pSampler), Error::Ok) << "one in place of another";
}

TEST_F(Programs, ADataSegmentMayBeARawBuffer) {
  constexpr uint32_t kRawBuffer = 2;
  // There is no "values" pointer here: the data segment takes its place through user slot 1, which
  // makes the factor argument 1 instead of 2.
  const auto binary = MakeKernelBinary(
      TestKernel::MultiplyAdd,
      {GlobalPointer("sums", 0, 0), {.name = "factor", .type = ArgumentType::Float, .offset = 32}},
      [](ChunkWriter& out) { out.Value(ChunkTag::DataUserSlot, 1); },
      [](ChunkWriter& out) {
        out.Container(ChunkTag::DataSegment, [&] {
          out.Value(ChunkTag::DataLocation, uint32_t{kRawBuffer});
          out.Value(ChunkTag::DataBytes, std::array{10.0f, 20.0f, 30.0f});
        });
      });
  KolmKernel* pKernel = client.BuildKernel(binary, "test");
  const float sums[] = {1, 2, 3};
  KolmImage* pSums = client.CreateBuffer(sizeof sums, sums);
  client.Must(client.SetArg(pKernel, 0, pSums));
  client.Must(client.SetArg(pKernel, 1, 2.0f));
  client.Must(client.Launch(pKernel, {3}));
  // Each result is sum + factor * segment value, as in 1 + 2 * 10 = 21.
  EXPECT_THAT(client.Read<float>(pSums, 3), ElementsAre(21.0f, 42.0f, 63.0f));
}

TEST_F(Programs, BuffersOfOneNumberAreReachedByAddress) {
  KolmKernel* pKernel = client.BuildKernel(
      MakeKernelBinary(TestKernel::MultiplyAdd, {GlobalPointer("sums", 0, 0),
                                                 GlobalPointer("values", 0, 16),
                                                 {.name = "factor", .type = ArgumentType::Float, .offset = 32}}),
      "test");
  // Each buffer is only four bytes long, and the launch has to leave 1 + 2 * 3 = 7.
  const float sum = 1, value = 3;
  KolmImage* pSum = client.CreateBuffer(sizeof sum, &sum);
  client.Must(client.SetArg(pKernel, 0, pSum));
  client.Must(client.SetArg(pKernel, 1, client.CreateBuffer(sizeof value, &value)));
  client.Must(client.SetArg(pKernel, 2, 2.0f));
  client.Must(client.Launch(pKernel, {1}));
  EXPECT_THAT(client.Read<float>(pSum, 1), ElementsAre(7.0f));
}

}  // namespace
}  // namespace zyl::test
