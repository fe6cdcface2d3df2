// An application's kernel binary: it is built, and its kernels are asked about, given arguments and launched.

#include "compute/programs/metadata.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "shaders/kernels/kernel_binary.h"
#include "support/compute_client.h"

namespace zyl::fuzz {
namespace {

using cl::Function;

// Zero bytes that each seed carries for the application's choices, kept apart from the binary.
constexpr size_t kSeededChoices = 32;
constexpr size_t kMaxSeedSize = 4096;

// Holds one client and one buffer, image and sampler, which serve as arguments for every kernel of
// the binary.
class Application {
 public:
  Application(sim::Host& host, Input& input) : m_input(input), m_client(host, input.Flag() ? cl::kQueueImmediate : 0) {}

  void Use(std::span<const std::byte> binary) {
    KolmProgram* pProgram = nullptr;
    // The call takes arrays of lengths and binaries. These two locals stand for arrays of one
    // element, so they must live until the call returns.
    const uint64_t length = binary.size();
    const void* pBinary = binary.data();
    const cl::CreateProgramWithBinaryCall create{
        .pContext = m_client.context, .pLengths = &length, .pBinaries = &pBinary};
    if (m_client.TryCreate(Function::CreateProgramWithBinary, create, &pProgram) != cl::Error::Ok) return;
    // The result is kept rather than acted on at once, so that the kernel names are also asked of
    // a program that failed to build.
    const cl::Error built = m_client.Call(Function::BuildProgram, cl::ObjectCall<KolmProgram>{.pObject = pProgram});
    Send(Function::GetProgramInfo,
         cl::InfoCall<KolmProgram>{.pObject = pProgram, .name = cl::Info::ProgramKernelNames, .query = Query()});

    // An application knows its own kernels, and so never passes a handle of the wrong kind.
    DornProgram known;
    // The parser gets whole 32-bit words only: a binary of 4099 bytes is cut to 4096 here, while
    // the driver was given all of it.
    if (built != cl::Error::Ok || known.ParseFile(binary.first(length / 4 * 4)) != Status::Ok) return;
    for (const DornKernel& record : known.GetKernels()) {
      KolmKernel* pKernel = nullptr;
      const cl::CreateKernelCall call{.pProgram = pProgram, .pName = record.name.c_str()};
      if (m_client.TryCreate(Function::CreateKernel, call, &pKernel) == cl::Error::Ok)
        Launch(pKernel, *known.FindKernel(call.pName));
    }
    static_cast<void>(m_client.Finish());
  }

 private:
  void Send(Function function, const auto& record) { static_cast<void>(m_client.Call(function, record)); }

  cl::Query Query() {
    // Each query replaces the buffer of the one before, so an answer lasts only until the next
    // call. It has 256 bytes, or 0 to 15 when the input misbehaves, and the size reported is its
    // true one.
    m_answer = Bytes(m_input.Misbehaves() ? m_input.Below(16) : 256);
    return {m_answer.size(), m_answer.data()};
  }

  void SetArgument(KolmKernel* pKernel, uint32_t index, const DornKernelArg& argument) {
    const auto set = [&](const void* pValue, uint64_t size) {
      Send(Function::SetKernelArg,
           cl::SetKernelArgCall{.pKernel = pKernel, .index = index, .size = size, .pValue = pValue});
    };
    // For an object the value is the handle itself, so the call gets the address of the member
    // that holds it and the size of a pointer. The order of these tests matters: images and local
    // memory must be caught before the general pointer case, which would pass the buffer.
    if (argument.type == ArgumentType::Image2d) return set(&m_pImage, sizeof(void*));
    // Local memory has a size but no contents, hence the null value.
    if (argument.isPointer && argument.memory == ArgumentMemory::Local) return set(nullptr, m_input.Or(64u));
    if (argument.isPointer || argument.type == ArgumentType::Image1dBuffer) return set(&m_pBuffer, sizeof(void*));
    if (argument.type == ArgumentType::Sampler) return set(&m_pSampler, sizeof(void*));
    // A plain value is all zeros. Four components of 4 bytes make 16, and a component size of 0
    // counts as 1. The cast to 16 bits keeps a size made up by the binary below 65536 bytes.
    const Bytes value(static_cast<uint16_t>(argument.vectorSize * std::max(argument.GetComponentSize(), 1u)));
    set(value.data(), value.size());
  }

  void Launch(KolmKernel* pKernel, const DornKernel& record) {
    for (uint32_t index = 0; index < record.arguments.size(); ++index) {
      for (const cl::Info name : {cl::Info::KernelArgAddressQualifier, cl::Info::KernelArgTypeName})
        Send(Function::GetKernelArgInfo,
             cl::GetKernelArgInfoCall{.pKernel = pKernel, .index = index, .name = name, .query = Query()});
      SetArgument(pKernel, index, record.arguments[index]);
    }

    std::array<uint64_t, 3> offset, global, local;
    for (size_t axis = 0; axis < global.size(); ++axis) {
      // Without a required group size, an untouched axis gets a local size of 4 and a global size
      // of 8, which is two whole groups. The local size is chosen first because the global one is
      // derived from it, even when the input has changed it.
      local[axis] = m_input.Or<uint64_t>(record.requiredGroupSize ? (*record.requiredGroupSize)[axis] : 4);
      global[axis] = m_input.Or<uint64_t>(2 * local[axis]);
      offset[axis] = m_input.Or<uint64_t>(0);
    }
    Send(Function::EnqueueNdRangeKernel, cl::NdRangeCall{.pQueue = m_client.queue,
                                                         .pKernel = pKernel,
                                                         .dimensions = m_input.Or(3 - m_input.Below(3)),
                                                         .pOffset = offset.data(),
                                                         .pGlobalSize = global.data(),
                                                         .pLocalSize = m_input.OneIn(4) ? nullptr : local.data()});
  }

  Input& m_input;
  Bytes m_answer;
  // Must stay above the three objects below, since members are initialised in order of declaration
  // and theirs call the client.
  test::ComputeClient m_client;
  KolmImage* const m_pBuffer = m_client.CreateBuffer(256);
  KolmImage* const m_pImage = m_client.CreateImage({cl::ChannelOrder::Rgba, cl::ChannelType::UnormInt8}, 16, 16);
  KolmSampler* const m_pSampler =
      m_client.Create(Function::CreateSampler, cl::CreateSamplerCall{.pContext = m_client.context,
                                                                     .addressing = cl::AddressingMode::ClampToEdge,
                                                                     .filter = cl::FilterMode::Linear});
};

// What none of the driver's own binaries has: a data segment, a sampler for an argument, and local memory.
std::vector<std::byte> ApplicationBinary(DornDataSegment::Location location) {
  ChunkWriter out;
  const auto writeKernel = [&] {
    out.Text(ChunkTag::KernelName, "main");
    // The argument is declared as a plain Uint; the Sampler chunk below carries the same name.
    WriteArgument(out, {.name = "sampler", .type = ArgumentType::Uint});
    WriteArgument(out, {.name = "scratch",
                        .type = ArgumentType::Float,
                        .memory = ArgumentMemory::Local,
                        .alignment = 4,
                        .offset = 16});
    out.Container(ChunkTag::Sampler, [&] { out.Text(ChunkTag::SamplerName, "sampler"); });
    // The code is borrowed from one of the driver's own kernels, so only the metadata around it is
    // made up.
    WriteCodeAndState(out, KernelTable::Moravel, {KernelId::SubstreamBlendNv12Y});
  };
  const auto writeData = [&] {
    out.Value(ChunkTag::DataLocation, location);
    out.Value(ChunkTag::DataConstBuffer, 2);
    out.Text(ChunkTag::DataBytes, "constants");
  };
  // Each container's contents are written by its callback, so the nesting of the calls is that of
  // the chunks: the file holds a program, which holds the data segment and then the kernel.
  out.Container(ChunkTag::File, [&] {
    out.Container(ChunkTag::Program, [&] {
      out.Container(ChunkTag::DataSegment, writeData);
      out.Container(ChunkTag::Kernel, writeKernel);
    });
  });
  return out.Take();
}

}  // namespace

std::vector<Bytes> MakeSeeds() {
  std::vector binaries = {ApplicationBinary(DornDataSegment::Location::ConstBuffer),
                          ApplicationBinary(DornDataSegment::Location::RawBuffer)};
  for (uint32_t program = 0; program < kKernelProgramCount; ++program)
    binaries.push_back(BuildKernelBinary(KernelTable::Lussen21, program));

  const std::vector<Bytes> setups = SoundSeeds(0);
  std::vector<Bytes> seeds;
  for (const std::vector<std::byte>& binary : binaries) {
    if (binary.empty() || binary.size() > kMaxSeedSize) continue;
    // The index counts the seeds kept so far, not the binaries seen, so skipped ones leave no gap
    // in the round of setups.
    Bytes& seed = seeds.emplace_back(setups[seeds.size() % setups.size()]);
    AppendBlock(seed, Bytes(kSeededChoices));
    // The binary goes last and without a length, as Run takes all that remains for it.
    for (const std::byte byte : binary) seed.push_back(static_cast<uint8_t>(byte));
  }
  return seeds;
}

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  rig.SkipWork();  // what an application's kernel does to memory is its own affair
  Input choices(input.TakeBlock());
  // The application is a temporary, so it and its client are gone before the Attempt ends, while
  // the rig still stands.
  Attempt([&] { Application(rig.GetHost(), choices).Use(std::as_bytes(input.TakeRest())); });
}

}  // namespace zyl::fuzz
