/*
 * Encodes GPU work as packets in the command buffer, each a header dword, its fields and sometimes
 * a payload. Emit handles packets whose words may hold addresses: it tests the room, announces the
 * relocations and then writes through Put. Put and the in-place register writers reserve their
 * space with Claim and return with nothing written when it yields null. Word indices in
 * relocations count from the header, so index n names field n - 1. WritePreamble opens a session
 * by replaying the recorded starting state, or by writing and recording it again when what it was
 * made of has changed.
 */
#include "gpu/packets/moravel_cmd_buf.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using enum RelocationKind;

// Shared by the plain event packet and the end-of-pipe packet, so that both name the same class.
constexpr uint32_t kEndOfPipeEventIndex = 5;

// The command processor sorts events into classes, and wants each event's class named with it.
uint32_t GetEventIndex(uint32_t event) {
  constexpr uint32_t kLastEvent = 55;
  constexpr uint32_t kUnknownEventIndex = 7;
  // Numbers above 55 and five numbers inside the range have no class of their own. Event 56 gives
  // 7 here, while 55 itself passes all the tests and ends as 0.
  if (event > kLastEvent || IsAnyOf(event, 0u, 9u, 14u, 19u, 37u)) return kUnknownEventIndex;
  if (event == 21) return 1;
  if (event == 30) return 2;
  if (IsAnyOf(event, 1u, 2u, 3u, 32u)) return 3;
  if (IsAnyOf(event, 7u, 15u, 16u)) return 4;
  if (IsAnyOf(event, 4u, 20u, 40u, 43u, 45u)) return kEndOfPipeEventIndex;
  if (IsAnyOf(event, 47u, 48u)) return 6;
  return 0;
}

constexpr bool IsDwordAligned(uint64_t address) { return address % 4 == 0; }
// Clears the two lowest bits, so that a stray byte offset cannot spill into them: 0x1007 becomes
// 0x1004.
constexpr uint32_t AlignedLow(uint64_t address) { return AlignDown(Low32(address), 4); }
// Takes address bits 32 to 47, so 0x123456789ABC gives 0x1234. The upper half of the result is
// zero, which lets several packets keep selects and flags in the same word.
constexpr uint32_t High16(uint64_t address) { return Bits(address, 32, 16); }

// A literal source or one in register space has no allocation behind it. CheckDma and
// AddDmaAddresses both ask here, so the copies that must name a source allocation are exactly
// those whose source is relocated.
bool ReadsMemory(const DmaCopy& copy) {
  return copy.sourceSelect == DmaSelect::Address && copy.sourceSpace == DmaSpace::Memory;
}

// Adds up the set bits of four masks, two shader engines by two arrays. Four masks of 0xFF give
// 32.
uint32_t CountComputeUnits(const ResourceCollector& collector) {
  uint32_t count = 0;
  for (uint32_t shaderEngine : {0, 1}) {
    for (uint32_t shaderArray : {0, 1}) {
      // Bits above the low 16 of a mask are cut off before counting, so the total is at most 64.
      count += std::popcount(Bits(collector.GetComputeUnitMask(shaderEngine, shaderArray), 0, 16));
    }
  }
  return count;
}

}  // namespace

void MoravelCmdBuf::Emit(const Packet& packet) {
  const auto dwords = static_cast<uint32_t>(1 + packet.fields.size() + packet.payload.size());
  // Relocations must not be announced for a packet that will not fit; a packet without any is checked once, as it is
  // claimed.
  if (!packet.addresses.empty() && !HasRoom(dwords)) return;

  // The subtraction allows for the header, which is word 0 but is not among the fields. An index
  // must therefore be at least 1, and the field must already hold its final value, since the
  // relocation carries a copy of it.
  const auto word = [&packet](RelocationKind kind, uint32_t index) {
    return RelocatedWord{packet.fields[index - 1], kind, index};
  };
  for (const AddressWords& address : packet.addresses) {
    AddSurfaceWideHandle({.allocation = address.allocation,
                          .low = word(address.lowKind, address.lowIndex),
                          .high = word(address.highKind, address.highIndex.value_or(address.lowIndex + 1)),
                          .extra = address.extra});
  }

  // Put claims the same sum that was tested above. If one of the two sums changes, the other must
  // follow, or relocations could be announced for a packet that is then dropped.
  Put(packet.opcode, packet.compute, packet.fields, packet.payload);
}

void MoravelCmdBuf::Emit(Opcode opcode, std::span<const uint32_t> fields, const AddressWords& address,
                         std::span<const uint32_t> payload) {
  // The payload counts too, or a long one could fail to fit after its relocation had been
  // announced.
  if (!HasRoom(static_cast<uint32_t>(1 + fields.size() + payload.size()))) return;
  // Without an explicit index the high half is the next word: a low index of 2 reads fields[1] and
  // fields[2].
  const uint32_t highIndex = address.highIndex.value_or(address.lowIndex + 1);
  AddSurfaceWideHandle({.allocation = address.allocation,
                        .low = {fields[address.lowIndex - 1], address.lowKind, address.lowIndex},
                        .high = {fields[highIndex - 1], address.highKind, highIndex},
                        .extra = address.extra});
  Put(opcode, false, fields, payload);
}

void MoravelCmdBuf::Put(Opcode opcode, bool compute, std::span<const uint32_t> fields,
                        std::span<const uint32_t> payload) {
  // The packet goes in with one copy of each part.
  const auto dwords = static_cast<uint32_t>(1 + fields.size() + payload.size());
  // The claim covers header, fields and payload at once, so a packet is written whole or not at
  // all.
  uint32_t* pWords = Claim(dwords);
  if (!pWords) return;
  *pWords++ = MakePacketHeader(opcode, dwords, compute);
  // The copy returns the position behind the last field, which is where the payload starts. An
  // empty payload leaves the packet ending there.
  pWords = std::ranges::copy(fields, pWords).out;
  std::ranges::copy(payload, pWords);
}

void MoravelCmdBuf::WriteRegisters(const RegisterSpace& space, uint32_t firstRegister, std::span<const uint32_t> values,
                                   uint32_t index) {
  // An empty list ends here, before anything is claimed, as it would otherwise leave a packet that
  // names a register and sets none.
  if (!ZYL_CHECK(!values.empty())) return;
  // The test covers the first register, so the caller has to keep the rest of the run inside the
  // space.
  ZYL_CHECK(space.Contains(firstRegister));
  // Most packets are these, mostly of one register, and they carry no address: they are written in place.
  const auto dwords = static_cast<uint32_t>(2 + values.size());
  // Two dwords come before the values, the header and the register's offset: three values take
  // five dwords.
  uint32_t* pWords = Claim(dwords);
  if (!pWords) return;
  // The compute mark depends on two things, a shader register and a buffer in compute mode.
  // Packets for the other spaces go without it in either mode.
  pWords[0] = MakePacketHeader(space.opcode, dwords, space.opcode == Opcode::SetShaderRegs && IsComputeMode());
  pWords[1] = space.Offset(firstRegister, index);
  for (size_t i = 0; i < values.size(); ++i) pWords[2 + i] = values[i];
}

// The number alone picks the space, and whatever is in neither of the first two is taken for a
// shader register. Configuration registers have no branch here, so they must be written with
// WriteOneConfigReg.
void MoravelCmdBuf::WriteEach(std::initializer_list<RegisterValue> registers) {
  for (const auto& [reg, value] : registers) {
    if (kUConfigSpace.Contains(reg)) {
      WriteOneUConfigReg(reg, value);
    } else if (kContextSpace.Contains(reg)) {
      WriteOneContextReg(reg, value);
    } else {
      WriteOneShaderReg(reg, value);
    }
  }
}

void MoravelCmdBuf::WriteSeqContextRegs(uint32_t firstRegister, std::span<const uint32_t> values) {
  WriteRegisters(kContextSpace, firstRegister, values);
}

void MoravelCmdBuf::WriteSeqConfigRegs(uint32_t firstRegister, std::span<const uint32_t> values) {
  WriteRegisters(kConfigSpace, firstRegister, values);
}

void MoravelCmdBuf::WriteSeqShaderRegs(uint32_t firstRegister, std::span<const uint32_t> values) {
  WriteRegisters(kShaderSpace, firstRegister, values);
}

void MoravelCmdBuf::WriteSeqUConfigRegs(uint32_t, std::span<const uint32_t>) {
  ZYL_REPORT("This generation has no user-configuration registers.");
}

// Each launch points four registers at its embedded tables.
void MoravelCmdBuf::WriteShaderRegOffset(uint32_t reg, uint32_t byteOffset, uint32_t highBits) {
  ZYL_CHECK(kShaderSpace.Contains(reg));
  // The byte offset has 22 bits, so it reaches up to 0x3FFFFF. The high bits fill the upper half
  // of the last word: 0x12 becomes 0x120000.
  const uint32_t fields[] = {kShaderSpace.Offset(reg), Field(byteOffset, 0, 22), Field(highBits, 16, 16)};
  Put(Opcode::SetShaderRegOffset, IsComputeMode(), fields, {});
}

// Hides data from the GPU's packet reader in the body of a no-op. The data starts 1 +
// paddingDwords words after the packet does, so a caller can choose the padding to align it: with
// 3 words of padding, 16 words of data take 20 dwords and start at word 4.
void MoravelCmdBuf::WriteEmbeddedData(uint32_t paddingDwords, std::span<const uint32_t> data) {
  const auto dwords = static_cast<uint32_t>(1 + paddingDwords + data.size());
  uint32_t* pWords = Claim(dwords);
  if (!pWords) return;
  *pWords++ = MakePacketHeader(Opcode::Nop, dwords, false);
  pWords = std::fill_n(pWords, paddingDwords, 0u);
  // A launch's tables are dozens of words: a block copy, not a loop over them.
  std::copy_n(data.data(), data.size(), pWords);
}

void MoravelCmdBuf::WriteNopCmd() {
  constexpr uint32_t kFields[] = {0};
  Put(Opcode::Nop, false, kFields, {});
}

void MoravelCmdBuf::WritePrimitiveType(PrimitiveType type) {
  WriteOneConfigReg(cmd_reg::kConfigPrimitiveType, Field(ToUnderlying(type), 0, 6));
}

// WriteDrawTrianglesCmd embeds 32-bit indices and leaves the setting of the index type to this
// packet.
void MoravelCmdBuf::WriteIndexTypeCmd() {
  constexpr uint32_t k32BitIndices[] = {1};
  Put(Opcode::IndexType, false, k32BitIndices, {});
}

void MoravelCmdBuf::WriteNumInstancesCmd(uint32_t count) { Emit({Opcode::NumInstances, {count}}); }

void MoravelCmdBuf::WriteDrawAutoCmd(uint32_t vertexCount) {
  constexpr uint32_t kCountedIndices = 2;
  const uint32_t fields[] = {vertexCount, kCountedIndices};
  Put(Opcode::DrawAuto, false, fields, {});
}

// Each entry stands for a triangle of three consecutive vertices: {4, 10} becomes the indices 4,
// 5, 6, 10, 11, 12.
void MoravelCmdBuf::WriteDrawTrianglesCmd(std::span<const uint32_t> firstVertices) {
  // The header and five fields of the indexed draw below; it must change with them.
  constexpr uint32_t kDrawDwords = 6;
  std::vector<uint32_t> indices(3 * firstVertices.size());
  const auto count = static_cast<uint32_t>(indices.size());
  // Room is tested for both packets together, so that indices do not go in without their draw. Two
  // triangles need 1 + 6 + 6 = 13 dwords.
  if (!HasRoom(1 + count + kDrawDwords)) return;
  for (uint32_t i = 0; i < count; ++i) indices[i] = firstVertices[i / 3] + i % 3;

  // The indices travel in the command buffer, behind the header of a packet that the GPU skips.
  const uint64_t address = GetService().GetContext() + GetWriteOffset() + sizeof(uint32_t);
  // This call moves the write offset, so the address had to be taken before it. That address skips
  // one word, the no-op's header, which is right only while the padding is 0.
  WriteEmbeddedData(0, indices);
  Emit({Opcode::DrawIndexed, {count, Low32(address), High16(address), count, 0}});
}

void MoravelCmdBuf::WriteComputeThreadGroupSize(uint32_t x, uint32_t y, uint32_t z) {
  WriteEach({{cmd_reg::kThreadsX, Field(x, 0, 16)},
             {cmd_reg::kThreadsY, Field(y, 0, 16)},
             {cmd_reg::kThreadsZ, Field(z, 0, 16)}});
}

void MoravelCmdBuf::WriteComputeScratchSize(uint32_t waveCount, uint32_t waveBytes) {
  // The size per wave is held in units of 256 bytes and a remainder is dropped, so callers should
  // pass multiples of 256. 32 waves of 1024 bytes give 4 << 12 | 32, which is 0x4020.
  WriteOneShaderReg(cmd_reg::kComputeScratchSize, Field(waveCount, 0, 12) | Field(waveBytes / 256, 12, 13));
}

void MoravelCmdBuf::WriteDispatchCmd(uint32_t x, uint32_t y, uint32_t z) {
  constexpr uint32_t kRunShader = 1;
  const uint32_t fields[] = {x, y, z, kRunShader};
  // The header is marked as compute whatever mode the buffer is in.
  Put(Opcode::Dispatch, true, fields, {});
}

void MoravelCmdBuf::WriteWaitIdle() {
  constexpr uint32_t kGraphicsIdle = 0x8000;
  WriteOneConfigReg(cmd_reg::kWaitUntil, kGraphicsIdle);
}

// A base of 0 with a size of all ones covers the whole range, and the chip's traits say which
// caches take part.
void MoravelCmdBuf::WriteFullCacheSync() { WriteSurfaceSyncCmd(kAllBits, 0, m_traits.allCaches); }

void MoravelCmdBuf::WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) {
  WriteSurfaceSyncPacket(Opcode::SurfaceSync, {control | kSyncByExecutor, size, base, kSyncPollInterval});
}

// Every launch syncs each buffer that it writes: the packet goes in as it is, without a packet record.
void MoravelCmdBuf::WriteSurfaceSyncPacket(Opcode opcode, const FixedList<uint32_t, 8>& fields) {
  // Tested before the handle is added, for the same reason as in Emit: no handle may stand for a
  // packet that was dropped.
  if (!HasRoom(static_cast<uint32_t>(1 + fields.size()))) return;
  // The handle states its kind and names no allocation, as the packet as a whole is announced and
  // not an address in it.
  AddSurfaceHandle({.word = {.kind = SurfaceSync}});
  Put(opcode, false, fields, {});
}

void MoravelCmdBuf::WriteSyncFetcherCmd() { Emit({Opcode::SyncFetcher, {0}}); }

// A compute launch waits for the dispatches before each of its syncs.
void MoravelCmdBuf::WriteEventWriteCmd(uint32_t event) {
  // The event takes the low six bits and its class starts at bit 8: event 7 has class 4 and gives
  // 0x407.
  const uint32_t word = Field(event, 0, 6) | Field(GetEventIndex(event), 8, 4);
  Put(Opcode::EventWrite, false, {&word, 1}, {});
}

uint32_t MoravelCmdBuf::MakeEndOfPipeEventWord(const EndOfPipeWrite& write) {
  // The class is fixed here and not looked up, so it stays 5 whatever event the caller picks.
  // Event 20 gives 0x514.
  return Field(write.event, 0, 6) | Field(kEndOfPipeEventIndex, 8, 4);
}

void MoravelCmdBuf::WriteEventWriteEopCmd(const EndOfPipeWrite& write) {
  const auto [allocation, address] = write.destination;
  ZYL_CHECK(IsDwordAligned(address));
  // Both selects lie above bit 15, so they can share a word with the 16 high address bits. The
  // relocation of the high half is therefore given that word with the selects in it.
  const uint32_t selects = Field(write.interruptSelect, 24, 2) | Field(ToUnderlying(write.select), 29, 3);
  const uint32_t fields[] = {MakeEndOfPipeEventWord(write), Low32(address), High16(address) | selects,
                             Low32(write.data), High32(write.data)};
  Emit(Opcode::EndOfPipe, fields, {allocation, 2, EndOfPipeLow, EndOfPipeHigh});
}

void MoravelCmdBuf::WriteTimestamp(const Surface& surface, uint32_t index) {
  const Plane* plane = surface.GetPlane();
  // A surface without a plane has no place to write to, so no packet goes in.
  if (!ZYL_CHECK(plane)) return;
  // A timestamp takes eight bytes, so index 3 lands at byte 24 of the plane.
  WriteEventWriteEopCmd(
      {.select = EndOfPipeData::Timestamp, .destination = plane->GetLocation(index * sizeof(uint64_t))});
}

void MoravelCmdBuf::WriteWaitRegMemCmd(const WaitCondition& wait) {
  constexpr uint32_t kPollInterval = 1000;
  const bool memory = wait.space == PacketSpace::Memory;
  // A register is given by its dword number and the packet wants bytes, so 0x2000 becomes 0x8000.
  // Cutting the product to 32 bits leaves the high address word zero.
  const uint64_t address = memory ? wait.poll.address : Low32(wait.poll.address * sizeof(uint32_t));

  Packet packet{Opcode::WaitRegMem,
                {Field(ToUnderlying(wait.function), 0, 3) | Field(memory, 4, 1), Low32(address), High16(address),
                 wait.reference, wait.mask, kPollInterval}};
  // A register poll has no allocation and goes without a relocation.
  if (memory) packet.addresses = {{wait.poll.allocation, 2, WaitLow, WaitHigh}};
  Emit(packet);
}

// Both addresses are relocated against the one allocation in the request, so the polled and the
// written place must lie in the same allocation. The eight fields fill the packet's list
// completely.
void MoravelCmdBuf::WriteCondWriteCmd(const ConditionalWrite& write) {
  ZYL_CHECK(IsDwordAligned(write.pollAddress), "PollAddress is not DWORD aligned!");
  ZYL_CHECK(IsDwordAligned(write.writeAddress), "WriteAddress is not DWORD aligned!");
  const uint32_t control = Field(ToUnderlying(write.function), 0, 3) | Field(ToUnderlying(write.pollSpace), 4, 1) |
                           Field(ToUnderlying(write.writeSpace), 8, 1);
  // The packet has room for only 40 bits of the write address.
  Emit({.opcode = Opcode::CondWrite,
        .fields = {control, AlignedLow(write.pollAddress), High16(write.pollAddress), write.reference, write.mask,
                   AlignedLow(write.writeAddress), Bits(write.writeAddress, 32, 8), write.data},
        .addresses = {{write.allocation, 2, ConditionLow, ConditionHigh},
                      {write.allocation, 6, ConditionLow, ConditionHigh}}});
}

// Leaves the packet unfinished, with the address in words 1 and 2. Callers append what their
// generation needs behind it, which does not move the relocated words.
MoravelCmdBuf::Packet MoravelCmdBuf::MakeCondExecPacket(GpuLocation condition) {
  ZYL_CHECK(IsDwordAligned(condition.address), "gpuVirtAddr is not DWORD aligned!");
  return {.opcode = Opcode::CondExec,
          .fields = {AlignedLow(condition.address), High16(condition.address)},
          .addresses = {{condition.allocation, 1, ConditionLow, ConditionHigh}}};
}

void MoravelCmdBuf::WriteCondExecCmd(GpuLocation condition, uint32_t dwordCount) {
  Packet packet = MakeCondExecPacket(condition);
  // The count has 14 bits, so it reaches up to 16383 dwords.
  packet.fields.push_back(Field(dwordCount, 0, 14));
  Emit(packet);
}

void MoravelCmdBuf::WriteWriteDataCmd(const DataWrite& write, std::span<const uint32_t> data) {
  const auto [allocation, address] = write.destination;
  const uint32_t control = Field(ToUnderlying(write.select), 8, 4) | Field(write.oneAddress, 16, 1) |
                           Field(write.confirm, 20, 1) | Field(write.engine, 30, 2);
  const uint32_t fields[] = {control, Low32(address), High32(address)};
  // The data travels as payload and not among the fields, whose list in a packet record holds no
  // more than eight words.
  Emit(Opcode::WriteData, fields, {allocation, 2, WriteDataLow, WriteDataHigh}, data);
}

void MoravelCmdBuf::WriteCopyDataCmd(const DataCopy& copy) {
  // Marks the destination's relocation as a write; the source's keeps the default of 0.
  constexpr uint32_t kWritten = 1;
  const uint32_t control = Field(ToUnderlying(copy.sourceSelect), 0, 4) |
                           Field(ToUnderlying(copy.destinationSelect), 8, 4) | Field(copy.twoWords, 16, 1) |
                           Field(copy.confirm, 20, 1);
  Packet packet{Opcode::CopyData,
                {control, Low32(copy.source.address), High32(copy.source.address), Low32(copy.destination.address),
                 High32(copy.destination.address)}};
  // With other selects the two source words are no memory address, so relocating them would be
  // wrong. The destination is treated alike below, where two selects mean memory.
  if (copy.sourceSelect == DataSelect::Memory) {
    packet.addresses.push_back({copy.source.allocation, 2, CopyDataLow, CopyDataHigh});
  }
  if (IsAnyOf(copy.destinationSelect, DataSelect::Memory, DataSelect::MemoryUncached)) {
    packet.addresses.push_back({copy.destination.allocation, 4, CopyDataLow, CopyDataHigh, std::nullopt, kWritten});
  }
  Emit(packet);
}

void MoravelCmdBuf::CheckDma(const DmaCopy& copy) {
  ZYL_CHECK(IsAnyOf(copy.sourceSelect, DmaSelect::Address, DmaSelect::Data));
  ZYL_CHECK(copy.destinationSelect != DmaSelect::SharedData);
  // Reads as an implication: a copy that reads memory must name the source's allocation. The next
  // line asks the same of a destination in memory.
  ZYL_CHECK(!ReadsMemory(copy) || copy.source.allocation);
  ZYL_CHECK(copy.destinationSpace != DmaSpace::Memory || copy.destination.allocation);
}

uint32_t MoravelCmdBuf::MakeDmaCountWord(const DmaCopy& copy) {
  // An end in register space has a second bit, which keeps its address from advancing.
  const bool fromRegister = copy.sourceSelect == DmaSelect::Address && copy.sourceSpace == DmaSpace::Register;
  const bool toRegister = copy.destinationSpace == DmaSpace::Register;
  // The byte count has 21 bits, at most 0x1FFFFF. Bits 26 and 28 belong to the source, 27 and 29
  // to the destination: 256 bytes from memory to registers give 0x28000100.
  return Field(copy.byteCount, 0, 21) | Field(fromRegister, 26, 1) | Field(toRegister, 27, 1) |
         Field(fromRegister, 28, 1) | Field(toRegister, 29, 1);
}

// The destination follows the source's two words. The source's high half is relocated through the control word.
void MoravelCmdBuf::AddDmaAddresses(Packet& packet, const DmaCopy& copy, uint32_t sourceIndex, uint32_t controlIndex) {
  if (ReadsMemory(copy)) {
    packet.addresses.push_back({copy.source.allocation, sourceIndex, DmaSourceLow, DmaSourceHigh, controlIndex});
  }
  // The destination's high half is simply the next word, so it needs no index of its own. With a
  // source index of 1 the destination takes words 3 and 4.
  if (copy.destinationSpace == DmaSpace::Memory) {
    packet.addresses.push_back({copy.destination.allocation, sourceIndex + 2, DmaDestinationLow, DmaDestinationHigh});
  }
}

void MoravelCmdBuf::WriteCpDma(const DmaCopy& copy) {
  CheckDma(copy);
  // A literal takes the place of the source address, in the same words.
  const uint64_t source = copy.sourceSelect == DmaSelect::Data ? copy.data : copy.source.address;
  // In this short form the control word also holds the source's high 16 bits, with the flags from
  // bit 20 up.
  const uint32_t control = High16(source) | Field(ToUnderlying(copy.destinationSelect), 20, 2) |
                           Field(copy.byFetcher, 27, 1) | Field(ToUnderlying(copy.sourceSelect), 29, 2) |
                           Field(copy.sync, 31, 1);
  Packet packet{Opcode::ShortDma,
                {Low32(source), control, Low32(copy.destination.address), High32(copy.destination.address),
                 MakeDmaCountWord(copy)}};
  // The control word is word 2 here, right behind the source's low half. A layout that keeps the
  // two apart passes other indices.
  AddDmaAddresses(packet, copy, 1, 2);
  Emit(packet);
}

void MoravelCmdBuf::WriteOneReg(uint32_t reg, uint32_t value) { WriteSeqRegs(reg, {&value, 1}); }

// The decode engine takes a dozen of these a picture, so they go into the buffer in place.
void MoravelCmdBuf::WriteSeqRegs(uint32_t firstRegister, std::span<const uint32_t> values) {
  const auto count = static_cast<uint32_t>(values.size());
  // The register number is part of the header, so there is no offset word as in WriteRegisters:
  // three values take four dwords.
  uint32_t* pWords = Claim(1 + count);
  if (!pWords) return;
  pWords[0] = MakeRegisterHeader(firstRegister, count);
  for (uint32_t i = 0; i < count; ++i) pWords[1 + i] = values[i];
}

uint32_t MoravelCmdBuf::GetKestoRegisterOffset() const {
  // Without this trait the register numbers in the traits are complete and nothing is added.
  if (!m_traits.kesto.perInstance) return 0;
  const DecodeHWConfig* config = GetDevice().GetDecodeHWConfig();
  // A device without a decode configuration counts as instance 0.
  return GetKestoRegisterBase(config ? config->GetDecoderInstance() : 0);
}

void MoravelCmdBuf::WriteKestoRegister(uint32_t reg, uint32_t value) {
  WriteOneReg(reg + GetKestoRegisterOffset(), value);
}

void MoravelCmdBuf::WriteKestoBuffer(uint32_t command, uint64_t address) {
  const KestoRegisters& kesto = m_traits.kesto;
  // The command comes last, so that both halves of the address are in place when it arrives. It is
  // shifted up by one, which leaves bit 0 clear: command 3 is written as 6.
  const RegisterValue registers[] = {
      {kesto.data0, Low32(address)}, {kesto.data1, High32(address)}, {kesto.command, Field(command, 1, 30)}};
  // Three registers at two dwords each are claimed together, so a command cannot go in without its
  // address.
  uint32_t* pWords = Claim(2 * std::size(registers));
  if (!pWords) return;
  const uint32_t offset = GetKestoRegisterOffset();
  for (const auto& [reg, value] : registers) {
    *pWords++ = MakeRegisterHeader(reg + offset, 1);
    *pWords++ = value;
  }
}

void MoravelCmdBuf::WriteKestoData0(uint32_t value) { WriteKestoRegister(m_traits.kesto.data0, value); }

void MoravelCmdBuf::WriteKestoData1(uint32_t value) { WriteKestoRegister(m_traits.kesto.data1, value); }

void MoravelCmdBuf::WriteKestoCmd(uint32_t command) {
  // Must use the same shift as WriteKestoBuffer, which builds its command word itself.
  WriteKestoRegister(m_traits.kesto.command, Field(command, 1, 30));
}

void MoravelCmdBuf::WriteKestoStart() { WriteKestoRegister(m_traits.kesto.start, m_traits.kesto.startValue); }

void MoravelCmdBuf::WriteKestoPad() {
  // Chips without a padding register write nothing here.
  if (m_traits.kesto.pad) WriteKestoRegister(*m_traits.kesto.pad, 0);
}

// The starting state is made of what the device is, of one setting and of where the border colours lie, so a
// session copies the words of the last session of its kind while those stay. A border table that is still to be made
// is made as the words are written, as is one whose words go into another buffer than this.
void MoravelCmdBuf::WritePreamble() {
  std::unique_ptr<StartingState>& pState = m_pStartingStates[IsComputeMode() ? 1 : 0];
  if (!pState) pState = Make<StartingState>();
  // Without memory for the record the state is still written, just not kept for the next session.
  if (!pState) return WriteStartingState();

  BorderColorTable* borderColors = GetDevice().GetBorderColor();
  const StartingState::MadeOf madeOf = DescribeStartingState();
  // A replay makes no table, so one that exists must already have its place, and this must be the
  // device's graphics buffer. A device without a border table has nothing to wait for.
  const bool keeps = !borderColors || (madeOf.borderColors && &GetDevice().GetGraphicsCmdBuf() == this);
  // Before the first recording madeOf is empty and equals no description, so the first preamble
  // writes the state. A failed replay also goes on to the writing below.
  if (keeps && pState->madeOf == madeOf && Replay(pState->packets)) {
    // The replay bypasses the Bind call in WriteStartingState, so the table has to be told
    // separately.
    if (borderColors) borderColors->MarkBound();
    return;
  }
  BeginRecording(pState->packets);
  WriteStartingState();
  EndRecording();
  // Described anew, because Bind may just have made the table. The description from above would
  // still lack its place, and the next session would not match it.
  pState->madeOf = DescribeStartingState();
}

// Anything in the starting state that can change between sessions has to be part of this
// description, or a replay would bring back old values.
MoravelCmdBuf::StartingState::MadeOf MoravelCmdBuf::DescribeStartingState() const {
  const BorderColorTable* borderColors = GetDevice().GetBorderColor();
  // Without a table the location stays empty, so two such descriptions still compare equal.
  const GpuLocation table = borderColors ? borderColors->GetPlace() : GpuLocation{};
  return {GetTargetWriteMask(), table.allocation, table.address};
}

void MoravelCmdBuf::WriteStartingState() {
  constexpr uint32_t kNoStateShadowing = 0x80000000;
  Emit({Opcode::StateControl, {kNoStateShadowing, kNoStateShadowing}});
  // Waits for earlier graphics work before the state under it is changed.
  WriteWaitIdle();
  if (IsComputeMode()) {
    WriteInitialComputeState();
  } else {
    // The reset comes before the initial registers, as it would undo them if it followed. Compute
    // sessions go without it.
    Emit({Opcode::ResetState, {0}});
    WriteInitialGraphicsState();
  }
  if (BorderColorTable* borderColors = GetDevice().GetBorderColor()) borderColors->Bind(GetDevice());
  WriteFullCacheSync();
}

// The profiling setting turns off all colour writes by clearing the mask. DescribeStartingState
// asks here as well, so a change of the setting makes the next preamble write its state anew.
uint32_t MoravelCmdBuf::GetTargetWriteMask() const {
  return GetDevice().GetBltProfilingSettings().profiling & BltProfilingSettings::kNoColorOutput ? 0 : kAllBits;
}

void MoravelCmdBuf::WriteInitialGraphicsState() {
  WriteEach({{0xA100, kAllBits},
             {0xA2F9, 0x2C},
             {0xA204, 0x90000},
             {0xA205, 4},
             {0xA206, 0x300},
             {cmd_reg::kRasterConfig, GetDevice().GetResourceCollector().GetRasterConfig()},
             {0xA30E, kAllBits},
             {0xA30F, kAllBits},
             {0xA001, 1},
             {0xA202, 0xCC0010},
             {cmd_reg::kTargetWriteMask, GetTargetWriteMask()},
             {0xA101, 0},
             {0xA102, 0}});
  WriteNumInstancesCmd(1);
}

void MoravelCmdBuf::WriteInitialComputeState() {
  constexpr uint32_t kWavesPerComputeUnit = 40;
  // Register kLastWave takes the highest wave number and not the count: 32 units give 1280 waves
  // and the value 1279. At least one unit is presumed, since the subtraction is unsigned. The 64
  // units that can be counted make 2560 waves, which fit the 12 bits.
  const uint32_t waves = CountComputeUnits(GetDevice().GetResourceCollector()) * kWavesPerComputeUnit;
  WriteEach({{0x2E04, 0},
             {0x2E05, 0},
             {0x2E06, 0},
             {cmd_reg::kLastWave, Field(waves - 1, 0, 12)},
             {0x2E15, 0},
             {0x2E16, kAllBits},
             {0x2E17, kAllBits}});
  WriteComputeRegReset();
}

void MoravelCmdBuf::WriteComputeRegReset() {
  constexpr uint32_t kUserDataRegisters = 16;
  // The collector decides whether the chip needs this, and others go on with no extra packets.
  if (!GetDevice().GetResourceCollector().NeedsComputeRegReset()) return;
  WriteOneShaderReg(cmd_reg::kComputeReset, 0);
  // Clears the 16 user data registers one by one, after the reset register has been written.
  for (uint32_t i = 0; i < kUserDataRegisters; ++i) WriteOneShaderReg(cmd_reg::kComputeUserData + i, 0);
}

}  // namespace zyl
