/*
 * Reads a kernel binary made of nested chunks, each a header with a tag and a length ahead of its
 * payload, into records of kernels and of the data segment. ParseFile descends through program,
 * kernel and argument, with ForEachChunk walking each level and a visitor choosing by tag. A
 * visitor that returns false ends the walk, and the failure passes up through the levels to
 * ParseFile. Order matters in two places: a kernel's name must precede its other chunks, and the
 * count of user elements must precede their table. Afterwards FindKernel and the methods of
 * DornKernelArg answer from the records.
 */
#include "compute/programs/metadata.h"

#include <algorithm>

#include "compute/objects/info.h"
#include "runtime/bytes.h"
#include "shaders/kernels/chunks.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Bytes = DornProgram::Bytes;

constexpr size_t kMaxKernels = 128;
constexpr size_t kMaxSamplerName = 255;
// ReadCode refuses a memory type above this code.
constexpr ArgumentMemory kLastMemoryType{13};

// The pointee size follows the component size unless it is given. A bool differs: it takes 4 bytes
// as a value, but 1 behind a pointer. A size of 0 marks what is neither a scalar nor a vector.
struct TypeFacts {
  const char* name;
  uint32_t componentSize = 0;
  uint32_t pointeeSize = componentSize;
};

// By type code.
constexpr TypeFacts kTypes[] = {
    {""},
    {"bool", 4, 1},
    {"char", 1},
    {"short", 2},
    {"int", 4},
    {"long", 8},
    {"uchar", 1},
    {"ushort", 2},
    {"uint", 4},
    {"ulong", 8},
    {"float", 4},
    {"double", 8},
    {"struct"},
    {"union"},
    {"event"},
    {"opaque"},
    {"image1d_t"},
    {"image1d_array_t"},
    {"image1d_buffer_t"},
    {"image2d_buffer_t"},
    {"image2d_array_t"},
    {"image3d_t"},
    {"sampler_t"},
};
// The table is indexed by type code without a further check. ParseArgument refuses codes above
// Sampler, so the two limits must move together.
static_assert(std::size(kTypes) == ToUnderlying(ArgumentType::Sampler) + 1);

// Calls visit(tag, payload) for each chunk of a container. False when a visit fails or a chunk runs past the end.
template <class Visit>
bool ForEachChunk(Bytes rest, Visit visit) {
  // An empty container is valid and makes no visit.
  while (!rest.empty()) {
    const auto header = ReadRecord<ChunkHeader>(rest);
    if (!header) return false;
    // Chunks are padded to whole words, but the visitor sees the unpadded length: for a length of
    // 5 it gets 5 bytes, and the walk moves on by the header and 8. The sum has 64 bits, so a huge
    // length cannot wrap and pass the check below.
    const uint64_t size = sizeof *header + AlignUp<uint64_t>(header->length, sizeof(uint32_t));
    if (size > rest.size() || !visit(header->tag, rest.subspan(sizeof *header, header->length))) return false;
    rest = rest.subspan(size);
  }
  return true;
}

// The payload must be exactly the value.
template <PlainRecord T>
bool Read(Bytes payload, T& value) {
  // After this test the record is sure to be there, so its result is used unchecked.
  if (payload.size() != sizeof value) return false;
  value = *ReadRecord<T>(payload);
  return true;
}

template <class Enum>
bool ReadCode(Bytes payload, Enum& value, Enum last) {
  // The value is stored before it is compared, so after a false it may hold a code out of range
  // and the record must not be used.
  return Read(payload, value) && value <= last;
}

// The payload must end with the text's only terminator.
bool ReadText(Bytes payload, std::string& text) {
  const std::string_view chars(reinterpret_cast<const char*>(payload.data()), payload.size());
  // The empty case must be tested first: its size less one wraps to the value that find returns
  // for no match, and the comparison would accept it. Three bytes "ab" and a terminator pass with
  // 2 == 2, while a terminator in the middle fails.
  if (chars.empty() || chars.find('\0') != chars.size() - 1) return false;
  text = chars.substr(0, chars.size() - 1);
  return true;
}

std::vector<uint32_t> ReadWords(Bytes payload) {
  // Bytes that do not fill a word are dropped, so 10 bytes give 2 words.
  std::vector<uint32_t> words(payload.size() / sizeof(uint32_t));
  std::ranges::copy(payload.first(words.size() * sizeof(uint32_t)), std::as_writable_bytes(std::span(words)).begin());
  return words;
}

// The entries may be shorter or longer than an element.
std::vector<UserDataElement> ReadUserElements(Bytes table, uint32_t count) {
  // The entry size is derived from the table: 48 bytes for 4 entries make 12 each. The count must
  // not be zero. A count too large for a word per entry gives no elements, which also keeps the
  // allocation in proportion to the table.
  const size_t entryBytes = AlignDown(table.size() / count, sizeof(uint32_t));
  std::vector<UserDataElement> elements(entryBytes ? count : 0);
  for (size_t i = 0; i < elements.size(); ++i) {
    // A shorter entry leaves the element's last bytes at their initial value, and the rest of a
    // longer one is skipped.
    std::ranges::copy(table.subspan(i * entryBytes, std::min(entryBytes, sizeof(UserDataElement))),
                      WritableBytesOf(elements[i]).begin());
  }
  return elements;
}

bool ParseSampler(Bytes chunks, DornKernel& kernel) {
  DornSampler sampler;
  bool named = false;
  const bool parsed = ForEachChunk(chunks, [&](ChunkTag tag, Bytes payload) {
    switch (tag) {
      case ChunkTag::SamplerName: return named = ReadText(payload, sampler.name);
      case ChunkTag::SamplerSlot: return Read(payload, sampler.slot);
      case ChunkTag::SamplerIsLiteral: return Read(payload, sampler.isLiteral);
      case ChunkTag::SamplerValue: return Read(payload, sampler.value);
      default: return true;
    }
  });
  if (!parsed || !named || sampler.name.size() > kMaxSamplerName || kernel.samplers.size() == kMaxSamplers)
    return false;
  // The value is kept for a literal flag of exactly 1, and is 0 otherwise.
  if (sampler.isLiteral != 1) sampler.value = 0;
  kernel.samplers.push_back(std::move(sampler));
  return true;
}

bool ParseArgument(Bytes chunks, DornKernel& kernel) {
  DornKernelArg argument;
  bool named = false;
  const bool parsed = ForEachChunk(chunks, [&](ChunkTag tag, Bytes payload) {
    switch (tag) {
      case ChunkTag::ArgumentName: return named = ReadText(payload, argument.name);
      case ChunkTag::ArgumentType: return ReadCode(payload, argument.type, ArgumentType::Sampler);
      case ChunkTag::ArgumentAccess: return ReadCode(payload, argument.access, ArgumentAccess::Write);
      case ChunkTag::MemoryType: return ReadCode(payload, argument.memory, kLastMemoryType);
      case ChunkTag::VectorSize: return Read(payload, argument.vectorSize);
      case ChunkTag::ArgumentSlot: return Read(payload, argument.slot);
      case ChunkTag::ConstBufferNumber: return Read(payload, argument.constBuffer);
      case ChunkTag::ConstBufferOffset: return Read(payload, argument.constOffset);
      case ChunkTag::BufferNumber: return Read(payload, argument.bufferNumber);
      case ChunkTag::DataAlignment: return Read(payload, argument.alignment);
      case ChunkTag::IsVolatile: return Read(payload, argument.isVolatile);
      case ChunkTag::IsRestrict: return Read(payload, argument.isRestrict);
      case ChunkTag::IsPointer: return Read(payload, argument.isPointer);
      default: return true;
    }
  });
  // The limit is also the capacity of the bindings in KernelArguments, which get one entry for
  // each argument.
  if (!parsed || !named || kernel.arguments.size() == kMaxKernelArguments) return false;
  // The comparison runs before the argument is added, so it cannot match itself. Once set, the
  // flag stays, and KolmKernel then writes addresses for all the kernel's buffers.
  kernel.sharesBufferNumber |= std::ranges::any_of(kernel.arguments, [&](const DornKernelArg& earlier) {
    return argument.memory == ArgumentMemory::Global && earlier.memory == ArgumentMemory::Global &&
           earlier.bufferNumber == argument.bufferNumber;
  });
  kernel.arguments.push_back(std::move(argument));
  return true;
}

bool ParseCodeAndState(Bytes chunks, DornKernel& kernel) {
  // Lives for one container, so a count does not carry over to the next.
  uint32_t elementCount = 0;
  return ForEachChunk(chunks, [&](ChunkTag tag, Bytes payload) {
    switch (tag) {
      case ChunkTag::ScratchSize: return Read(payload, kernel.scratchSize);
      case ChunkTag::UserElementCount: return Read(payload, elementCount);
      case ChunkTag::Registers: kernel.registers = ReadWords(payload); return true;
      case ChunkTag::UserElements:
        // A zero count would be a divisor in ReadUserElements. A table that comes before its count
        // is passed over in the same way.
        if (elementCount != 0) kernel.userData = ReadUserElements(payload, elementCount);
        return true;
      case ChunkTag::Instructions:
        kernel.code.assign(payload.begin(), payload.end());
        // The padding consists of zero bytes, so 10 bytes of code become 12.
        kernel.code.resize(AlignUp(payload.size(), sizeof(uint32_t)));
        return true;
      // The compiler's statistics.
      case ChunkTag::VectorRegisterCount:
      case ChunkTag::ScalarRegisterCount:
      case ChunkTag::AluCount:
      case ChunkTag::TextureFetchCount:
      case ChunkTag::VertexFetchCount:
      case ChunkTag::ControlFlowCount:
      // Nothing is stored, but a payload that is not exactly one word fails the parse.
      case ChunkTag::MemoryExportCount: return payload.size() == sizeof(uint32_t);
      default: return true;
    }
  });
}

bool ParseKernelChunk(ChunkTag tag, Bytes payload, DornKernel& kernel) {
  switch (tag) {
    case ChunkTag::LocalSize: return Read(payload, kernel.localBytes);
    case ChunkTag::PrivateSize: return Read(payload, kernel.privateBytes);
    case ChunkTag::DataUserSlot: return Read(payload, kernel.dataSegmentSlot);
    case ChunkTag::GroupSize:
    // Both tags fill the same field, so the later one in the binary wins.
    case ChunkTag::RequiredGroupSize: return Read(payload, kernel.requiredGroupSize.emplace());
    case ChunkTag::Sampler: return ParseSampler(payload, kernel);
    case ChunkTag::Argument: return ParseArgument(payload, kernel);
    case ChunkTag::CodeAndState: return ParseCodeAndState(payload, kernel);
    default: return true;
  }
}

// The compiler lists a sampler argument as an integer of the sampler's name.
bool MarkSamplerArguments(DornKernel& kernel) {
  // Runs after the kernel's chunks are read, because samplers and arguments may come in either
  // order. The new type is what makes KolmKernel::SetArg take the value as a sampler handle.
  for (const DornSampler& sampler : kernel.samplers) {
    if (sampler.isLiteral) continue;
    const auto match = std::ranges::find_if(kernel.arguments, [&](const DornKernelArg& argument) {
      using enum ArgumentType;
      // Sampler is accepted too, since a record that is extended under the same name may have been
      // marked before.
      return argument.name == sampler.name &&
             (argument.type == Int || argument.type == Uint || argument.type == Sampler);
    });
    // A sampler that is not a literal needs an argument to supply it, so a missing one fails the
    // kernel.
    if (match == kernel.arguments.end()) return false;
    match->type = ArgumentType::Sampler;
  }
  return true;
}

}  // namespace

uint32_t DornKernelArg::GetComponentSize() const { return kTypes[ToUnderlying(type)].componentSize; }

std::string DornKernelArg::GetTypeName() const {
  const TypeFacts& facts = kTypes[ToUnderlying(type)];
  uint32_t components = vectorSize;
  // The vector length of a pointee comes from its alignment: a float pointer aligned to 16 gives
  // 16 / 4 = 4 and the name "float4*". Without a pointee size the count is 1, and no number is
  // written.
  if (isPointer) components = facts.pointeeSize ? alignment / facts.pointeeSize : 1;
  return facts.name + (components > 1 ? std::to_string(components) : "") + (isPointer ? "*" : "");
}

cl::AddressQualifier DornKernelArg::GetAddressQualifier() const {
  using enum ArgumentMemory;
  switch (memory) {
    case PlainGlobal: return cl::AddressQualifier::Global;
    case LocalInGlobal:
    case Local: return cl::AddressQualifier::Local;
    case ConstantInGlobal:
    case Constant:
    case ConstantInSegment: return cl::AddressQualifier::Constant;
    default: return cl::AddressQualifier::Private;
  }
}

// Input too short for a tag yields no record, which compares unequal, so the answer is false.
bool DornProgram::IsBinary(Bytes bytes) { return ReadRecord<ChunkTag>(bytes) == ChunkTag::File; }

Status DornProgram::ParseFile(Bytes binary) {
  const auto header = ReadRecord<ChunkHeader>(binary);
  // The subtraction cannot wrap, because a header was read and the binary is at least that long.
  // Bytes beyond the stated length are ignored.
  if (!header || header->length > binary.size() - sizeof *header) return Status::Fail;
  return ToStatus(ForEachChunk(binary.subspan(sizeof *header, header->length), [this](ChunkTag tag, Bytes payload) {
    return tag != ChunkTag::Program || ParseProgram(payload);
  }));
}

bool DornProgram::ParseProgram(Bytes chunks) {
  return ForEachChunk(chunks, [this](ChunkTag tag, Bytes payload) {
    if (tag == ChunkTag::Kernel) return ParseKernel(payload);
    return tag != ChunkTag::DataSegment || ParseDataSegment(payload);
  });
}

bool DornProgram::ParseDataSegment(Bytes chunks) {
  // Starts from an empty segment, so a second one replaces the first and does not mix with it.
  DornDataSegment& segment = m_dataSegment = {};
  return ForEachChunk(chunks, [&](ChunkTag tag, Bytes payload) {
    switch (tag) {
      case ChunkTag::DataLocation: return ReadCode(payload, segment.location, DornDataSegment::Location::RawBuffer);
      case ChunkTag::DataConstBuffer: return Read(payload, segment.constBuffer);
      case ChunkTag::DataBytes: segment.bytes.assign(payload.begin(), payload.end()); return true;
      default: return true;
    }
  });
}

bool DornProgram::ParseKernel(Bytes chunks) {
  // Stays null until a name is read, which makes any other chunk ahead of the name a failure.
  DornKernel* pKernel = nullptr;
  const bool parsed = ForEachChunk(chunks, [&](ChunkTag tag, Bytes payload) {
    if (tag != ChunkTag::KernelName) return pKernel && ParseKernelChunk(tag, payload, *pKernel);
    std::string name;
    pKernel = ReadText(payload, name) ? AddKernel(name) : nullptr;
    return pKernel != nullptr;
  });
  // A container without chunks names no kernel and is accepted.
  return parsed && (!pKernel || MarkSamplerArguments(*pKernel));
}

// A name that comes again extends its record.
DornKernel* DornProgram::AddKernel(std::string_view name) {
  // Looked up before the limit is tested, so a full list can still extend a kernel that it has.
  if (const auto known = std::ranges::find(m_kernels, name, &DornKernel::name); known != m_kernels.end())
    return &*known;
  if (m_kernels.size() == kMaxKernels) return nullptr;
  // A list does not move its elements when it grows, so pointers to earlier records, and the
  // reference that a KolmKernel holds, stay valid.
  return &m_kernels.emplace_back(DornKernel{.name = std::string(name)});
}

const DornKernel* DornProgram::FindKernel(std::string_view name) const {
  const auto found = std::ranges::find(m_kernels, name, &DornKernel::name);
  // Null stands for an unknown name, which KolmKernel::Create reports as InvalidKernelName.
  return found != m_kernels.end() ? &*found : nullptr;
}

}  // namespace zyl
