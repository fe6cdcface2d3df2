/*
 * Prepares one stage of a launch: finds its code through a register, decodes the descriptors in
 * its user data, and turns them into the views and buffers that the program's body uses.
 * Everything the launch writes is noted in m_written as it is bound, and textures bound afterwards
 * are checked against that list. The Stage owns the views and the copies of textures, while the
 * bindings hold plain pointers to them, so it must outlive the routine's run. Preparing the
 * routine comes last, once all bindings are in place.
 */
#include "sim/gpu/stage.h"

#include <algorithm>

#include "shaders/catalogue.h"
#include "sim/gpu/fault.h"
#include "zyl/bits.h"

namespace zyl::sim::gpu {
namespace {

using programs::kSlots;

bool IsBound(Descriptor descriptor) { return !IsEmpty(descriptor); }

}  // namespace

// RunAs puts this in front of a fault's text, as in "shader 12: ...". Any stage other than a
// kernel is called a shader.
std::string Code::Name() const {
  return (header.stage == CodeStage::Kernel ? "kernel " : "shader ") + std::to_string(header.number);
}

ShaderDescriptor Code::Record() const {
  const std::optional<ShaderDescriptor> record = DescribeShader(header.table, static_cast<ShaderId>(header.number));
  if (!record) Fail("the code names a table that does not hold it");
  return *record;
}

// The code's size is known only from its header, so the memory is taken to its end first and then
// cut to the size that the header gives.
Code LoadCode(const Job& job, uint32_t programRegister) {
  const GpuAddress address = job.registers().Pair(programRegister) << kAddressUnitBits;
  const std::span<const std::byte> bytes = job.MemoryToEnd(address, "program");
  const std::optional<CodeHeader> header = ReadCodeHeader(bytes);
  if (!header) Fail("register 0x%X points at no program", programRegister);
  return {*header, bytes.first(header->size)};
}

// Keeps a reference to `job`, as does the memoryAt callback, so the job must outlive the stage.
Stage::Stage(const Job& job, const Code& code) : m_job(job), m_stage(code.header.stage) {
  m_bindings.program = code.header.number;
  m_bindings.table = code.header.table;
  // Serves programs that hold an address of their own. An address says nothing of a size, so the
  // buffer reaches to the end of the memory there.
  m_bindings.memoryAt = [&job](GpuAddress address) {
    const std::span<std::byte> memory = job.MemoryToEnd(address, "buffer");
    return programs::Buffer(memory, memory.size());
  };
}

void Stage::BindTarget(int target, const PlaneInMemory& plane) {
  m_bindings.targets[target] = AddWritableView(plane, "target");
}

// Writable bindings go before textures, because AddTextureView copies only planes that overlap a
// range already in m_written. In the other order, a texture that is also an image would be read
// while it is being written.
void Stage::BindUserData(uint32_t firstRegister, std::span<const UserDataElement> layout,
                         std::span<const uint8_t> bufferSlots) {
  const Tables tables = CollectDescriptors(firstRegister, layout);
  BindWritable(tables.uavs, bufferSlots);
  BindTextures(tables.resources, tables.samplers);
  BindConstants(tables.constants);
}

void Stage::SetShape(Int3 groups, Int3 groupSize) {
  m_bindings.groups = groups;
  m_bindings.groupSize = groupSize;
}

// A user data element either is a descriptor, lying in the registers themselves, or is a pair of
// registers with the address of a table of them. The results are sorted by kind and slot for the
// Bind methods.
Stage::Tables Stage::CollectDescriptors(uint32_t firstRegister, std::span<const UserDataElement> layout) const {
  Tables tables;
  for (const UserDataElement& element : layout) {
    const uint32_t first = firstRegister + element.startUserReg;
    const Descriptor inRegisters = m_job.registers().Run(first, element.regCount);
    // Fills slots from 0 upwards, whatever the element's own slot is. With 8 words to a
    // descriptor, 24 words fill slots 0 to 2, while 20 words fail, as does a table with more
    // descriptors than there are slots.
    const auto fill = [&](Table& table, size_t words) {
      const std::span<const uint32_t> embedded = m_job.EmbeddedTable(m_job.registers().Pair(first));
      if (embedded.size() % words != 0 || embedded.size() > table.size() * words)
        Fail("a descriptor table is malformed");
      for (size_t slot = 0; slot < embedded.size() / words; ++slot) table[slot] = embedded.subspan(slot * words, words);
    };
    switch (element.dataClass) {
      case DataClass::Resource: tables.resources[element.slot] = inRegisters; break;
      case DataClass::Sampler: tables.samplers[element.slot] = inRegisters; break;
      case DataClass::ConstBuffer: tables.constants[element.slot] = inRegisters; break;
      case DataClass::Uav: tables.uavs[element.slot] = inRegisters; break;
      case DataClass::ResourceTable: fill(tables.resources, kImageDescriptorWords); break;
      case DataClass::SamplerTable: fill(tables.samplers, kSamplerDescriptorWords); break;
      case DataClass::ConstBufferTable: fill(tables.constants, kBufferDescriptorWords); break;
      case DataClass::UavTable: fill(tables.uavs, kImageDescriptorWords); break;
      default: break;  // the fetch shader reads the vertex buffers itself, and scratch memory is the C++ stack
    }
  }
  return tables;
}

// Images are bound by slot, but buffers by the program's own numbering: with `bufferSlots` of {3,
// 1}, buffer 0 comes from slot 3 and buffer 1 from slot 1. One table holds both kinds, so each
// pass skips the other's descriptors.
void Stage::BindWritable(const Table& uavs, std::span<const uint8_t> bufferSlots) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (IsBound(uavs[slot]) && IsImage(uavs[slot])) {
      m_bindings.images[slot] = AddWritableView(DecodeImage(m_job, uavs[slot]), "image");
    }
  }
  for (size_t number = 0; number < bufferSlots.size(); ++number) {
    const Descriptor descriptor = uavs[bufferSlots[number]];
    if (!IsBound(descriptor) || IsImage(descriptor)) continue;
    const BufferInMemory buffer = DecodeBuffer(m_job.generation(), descriptor, BufferUse::ReadWrite);
    if (buffer.isAbsolute) continue;  // the kernel's argument holds the address
    m_bindings.buffers[number] = MakeBuffer(buffer, "buffer");
    m_written.push_back({buffer.address, buffer.bytes});
  }
}

void Stage::BindTextures(const Table& resources, const Table& samplers) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!IsBound(resources[slot])) continue;
    m_bindings.textures[slot] = AddTextureView(DecodeImage(m_job, resources[slot]));
    // A texture without a sampler in its own slot shares the one in slot 0. If that has no words
    // either, the binding keeps its default sampler.
    const Descriptor sampler = IsBound(samplers[slot]) ? samplers[slot] : samplers[0];
    if (!sampler.empty()) m_bindings.samplers[slot] = DecodeSampler(m_job, sampler);
  }
}

// The stage matters because vertex constants are decoded under a use of their own.
void Stage::BindConstants(const Table& constants) {
  const BufferUse use = m_stage == CodeStage::Vertex ? BufferUse::VertexConstants : BufferUse::Constants;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!IsBound(constants[slot])) continue;
    m_bindings.constants[slot] = MakeBuffer(DecodeBuffer(m_job.generation(), constants[slot], use), "constants");
  }
}

// The buffer gets both the memory from its start onwards and the size that its descriptor states.
programs::Buffer Stage::MakeBuffer(const BufferInMemory& buffer, const char* pWhat) const {
  if (buffer.address % sizeof(uint32_t) != 0) Fail("a buffer starts inside a word");
  return {m_job.MemoryToEnd(buffer.address, pWhat), buffer.bytes};
}

const programs::View* Stage::AddWritableView(const PlaneInMemory& plane, const char* pWhat) {
  const std::span<std::byte> memory = m_job.Memory(plane.address, plane.shape.Bytes(), pWhat);
  m_written.push_back({plane.address, memory.size()});
  // The bindings keep this raw pointer. It stays good as m_views grows, since only the unique_ptrs
  // move and not the views.
  return m_views.emplace_back(MakeView(plane.shape, memory.data())).get();
}

// A plane that the launch also writes is read from a copy, so that the result does not depend on the order of rows.
const programs::View* Stage::AddTextureView(const PlaneInMemory& plane) {
  std::span<std::byte> memory = m_job.Memory(plane.address, plane.shape.Bytes(), "texture");
  // Both ranges exclude their ends, so planes that merely touch do not count: one written from
  // 0x1000 to 0x1400 leaves a texture at 0x1400 alone. The gaps between a plane's rows do count.
  const bool isWritten = std::ranges::any_of(m_written, [&](const Range& range) {
    return range.address < plane.address + memory.size() && plane.address < range.address + range.size;
  });
  // The copy is made at binding, before the launch has written anything. Growing m_snapshots moves
  // the inner vectors but not their bytes, so earlier views remain valid.
  if (isWritten) memory = m_snapshots.emplace_back(memory.begin(), memory.end());
  return m_views.emplace_back(MakeView(plane.shape, memory.data())).get();
}

// Hands over the bindings as they stand now, so call it after all the Bind methods and SetShape.
// The result may be a routine for any stage; the Prepare template checks that it is the kind asked
// for.
programs::Routine Stage::PrepareAny(programs::Numbering numbering, uint32_t number) const {
  const programs::Prepare prepare = programs::Find(numbering, number);
  if (!prepare) Fail("the program has no body");
  return prepare(programs::Launch(m_bindings));
}

void Stage::FailWrongStage() { Fail("the program's body is for another stage"); }

}  // namespace zyl::sim::gpu
