/*
 * Interprets a command buffer: cuts it into packets by the length in each header and carries them
 * out in order on the Job, which supplies registers, memory and time stamps. Run takes a packet
 * with TakePacket, then Execute finds its form, checks its word count and calls the handler. The
 * position m_next moves before the handler runs, which lets ExecuteIf skip or enter the block
 * behind it. A second path, RunEventsOnly, executes the end-of-pipe events alone and notes the
 * packets' places in a PacketLayout, so that a buffer with the same headers needs no second walk.
 */
#include "sim/gpu/command_processor.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "sim/gpu/fault.h"
#include "sim/gpu/launches.h"
#include "zyl/bits.h"

namespace zyl::sim::gpu {
namespace {

using Packet = std::span<const uint32_t>;  // the header is word 0
using enum GpuGeneration;

constexpr uint32_t kRegisterPacket = 0;
constexpr uint32_t kCommandPacket = 3;
constexpr uint32_t kNop = 0x10;
constexpr uint32_t kShortEndOfPipe = 0x47;
constexpr uint32_t kLongEndOfPipe = 0x49;
constexpr uint32_t kMaxDrawVertices = 1 << 20;

enum class Compare : uint32_t { Always, Less, LessOrEqual, Equal, NotEqual, GreaterOrEqual, Greater };

// Where the write-data and copy-data packets read and write.
enum class Place : uint32_t { Register = 0, Memory = 1, MemoryOrImmediate = 5 };

// What an end-of-pipe event writes.
enum class EventData : uint32_t { Nothing, Word, TwoWords, TimeStamp };

enum class DmaSource : uint32_t { Memory = 0, Immediate = 2 };

constexpr GpuAddress Address(uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; }
// For packets that keep other fields in the upper half of the second address word, as
// ShortEndOfPipe does with its data select.
constexpr GpuAddress Address48(uint32_t low, uint32_t high) { return Address(low, Bits(high, 0, 16)); }

// The length field holds the word count less two, so a packet that is only a header wraps it.
constexpr size_t LengthOf(uint32_t header) {
  const uint32_t field = Bits(header, 16, 14);
  // In a command packet a field of 0x3FFF wraps to 0 and gives one word, while 5, as in
  // 0xC0053C00, gives seven. The result is at least one, so a walk through the buffer always moves
  // on.
  return Bits(header, 30, 2) == kCommandPacket ? Bits(field + 1, 0, 14) + 1 : field + 2;
}

// An end-of-pipe event writes what the driver polls for.
constexpr bool IsEvent(uint32_t header) {
  constexpr uint32_t kTypeAndOpcode = 0xC000'FF00;
  // The length is masked out here; Execute compares it with the form's.
  return (header & kTypeAndOpcode) == (kCommandPacket << 30 | kShortEndOfPipe << 8) ||
         (header & kTypeAndOpcode) == (kCommandPacket << 30 | kLongEndOfPipe << 8);
}

bool Holds(uint32_t function, uint32_t value, uint32_t reference) {
  switch (static_cast<Compare>(function)) {
    case Compare::Always: return true;
    case Compare::Less: return value < reference;
    case Compare::LessOrEqual: return value <= reference;
    case Compare::Equal: return value == reference;
    case Compare::NotEqual: return value != reference;
    case Compare::GreaterOrEqual: return value >= reference;
    case Compare::Greater: return value > reference;
  }
  Fail("compare function %u is unknown", function);
}

class CommandProcessor {
 public:
  CommandProcessor(Job& job, std::span<const uint32_t> words) : m_job(job), m_words(words) {}

  void Run() {
    while (m_next < m_words.size()) {
      // Kept for the message, because m_next has moved on by the time a handler fails.
      const size_t position = m_next;
      try {
        Execute(TakePacket());
      } catch (const programs::Fault& fault) {
        Fail("%s (packet 0x%08X at word %u)", fault.what(), m_words[position], Low32(position));
      }
    }
  }

  // Every packet's length is still checked, so that a wrong one shows without the work.
  void RunEventsOnly(PacketLayout& layout) {
    layout.words = 0;
    layout.packets.clear();
    layout.events.clear();
    const uint32_t* pWords = m_words.data();
    const size_t end = m_words.size();
    for (size_t at = 0; at < end;) {
      const uint32_t header = pWords[at];
      const size_t length = LengthOf(header);
      if (length > end - at) Fail("the packet runs past the end of the buffer");
      layout.packets.push_back({Low32(at), header});
      if (IsEvent(header)) {
        layout.events.push_back(Low32(at));
        // An event takes its address and data from its own words, or the time from the job, and
        // reads no registers. So it can run although the register writes before it were passed
        // over.
        Execute(m_words.subspan(at, length));
      }
      at += length;
    }
    // Set only now that the whole buffer has been walked. Until then the zero from above keeps a
    // layout that a fault cut short from fitting a later buffer that has words.
    layout.words = end;
  }

  void RunEvents(const PacketLayout& layout) {
    // The layout gives only the places. Addresses and data come from the present buffer, whose
    // other words may differ from those of the one that was walked.
    for (uint32_t at : layout.events) Execute(m_words.subspan(at, LengthOf(m_words[at])));
  }

 private:
  // One form of a packet. Without `run` it has no effect here, where there are no caches and all work is in order.
  struct Form {
    uint32_t opcode;
    // Counts the header too, and is the minimum when mayBeLonger is set.
    size_t words;
    bool mayBeLonger;
    GpuGeneration first;
    GpuGeneration last;
    void (CommandProcessor::*run)(Packet);
  };
  static constexpr bool kExact = false;
  static constexpr bool kOrMore = true;

  const Form& FormOf(uint32_t opcode) const {
    using Self = CommandProcessor;
    // An opcode whose layout differs between generations has a row for each range: 0x22 has four
    // words on Moravel and five from Sindrel on. The ranges of one opcode must not overlap, since
    // the lookup below keeps just the first.
    static constexpr Form kForms[] = {
        {kNop, 1, kOrMore, Moravel, Lussen, &Self::Nop},
        {0x12, 2, kExact, Moravel, Lussen, &Self::ClearState},
        {0x15, 5, kExact, Moravel, Lussen, &Self::Dispatch},
        {0x22, 4, kExact, Moravel, Moravel, &Self::ExecuteIf},
        {0x22, 5, kExact, Sindrel, Lussen, &Self::ExecuteIf},
        {0x27, 6, kExact, Moravel, Lussen, &Self::DrawIndexed},
        {0x28, 3, kExact, Moravel, Lussen, nullptr},            // opens the preamble
        {0x2A, 2, kExact, Moravel, Lussen, &Self::RequireOne},  // index type: 32 bits
        {0x2D, 3, kExact, Moravel, Lussen, &Self::DrawAuto},
        {0x2F, 2, kExact, Moravel, Lussen, &Self::RequireOne},  // number of instances
        {0x37, 5, kOrMore, Moravel, Lussen, &Self::WriteData},
        {0x3C, 7, kExact, Moravel, Lussen, &Self::Wait},
        {0x40, 6, kExact, Moravel, Lussen, &Self::CopyData},
        {0x41, 6, kExact, Moravel, Moravel, &Self::ShortDma},
        {0x42, 2, kExact, Moravel, Lussen, nullptr},  // lets the fetcher catch up
        {0x43, 5, kExact, Moravel, Ruskel, nullptr},  // surface sync
        {0x45, 9, kExact, Moravel, Lussen, &Self::WriteIf},
        {0x46, 2, kExact, Moravel, Lussen, nullptr},  // event
        {kShortEndOfPipe, 6, kExact, Moravel, Ruskel, &Self::ShortEndOfPipe},
        {kLongEndOfPipe, 8, kExact, Ostvald, Lussen, &Self::LongEndOfPipe},
        {0x50, 7, kExact, Sindrel, Lussen, &Self::LongDma},
        {0x58, 7, kExact, Ostvald, Ostvald, nullptr},  // surface sync
        {0x58, 8, kExact, Lussen, Lussen, nullptr},
        {0x68, 3, kOrMore, Moravel, Lussen, &Self::SetRegisters<reg::kConfigSpace>},
        {0x69, 3, kOrMore, Moravel, Lussen, &Self::SetRegisters<reg::kContextSpace>},
        {0x76, 3, kOrMore, Moravel, Lussen, &Self::SetRegisters<reg::kShaderSpace>},
        {0x77, 4, kExact, Moravel, Lussen, &Self::SetTableAddress},
        {0x79, 3, kOrMore, Sindrel, Lussen, &Self::SetRegisters<reg::kUserConfigSpace>},
        {0x9B, 3, kExact, Lussen, Lussen, &Self::SetRegisters<reg::kShaderSpace>},
    };
    // The first form of each opcode in each generation, found once: packets come in their thousands.
    static const auto kByOpcode = [] {
      // Lussen must stay the last generation, since its value sets the size of this table.
      std::array<std::array<const Form*, 256>, ToUnderlying(Lussen) + 1> byOpcode{};
      for (const Form& form : kForms)
        for (auto g = ToUnderlying(form.first); g <= ToUnderlying(form.last); ++g)
          if (!byOpcode[g][form.opcode]) byOpcode[g][form.opcode] = &form;
      return byOpcode;
    }();
    const Form* pForm = opcode < 256 ? kByOpcode[ToUnderlying(m_job.generation())][opcode] : nullptr;
    if (!pForm) Fail("this generation has no opcode 0x%02X", opcode);
    return *pForm;
  }

  Packet TakePacket() {
    // The header is read before any check, so callers must first make sure that m_next lies inside
    // the buffer.
    const size_t length = LengthOf(m_words[m_next]);
    if (length > m_words.size() - m_next) Fail("the packet runs past the end of the buffer");
    m_next += length;
    return m_words.subspan(m_next - length, length);
  }

  void Execute(Packet p) {
    const uint32_t type = Bits(p[0], 30, 2);
    if (type == kRegisterPacket) {
      // A zero word would otherwise pass for a two-word packet that writes a register, so cleared
      // memory is caught here.
      if (p[0] == 0) Fail("the word is no packet");
      return WriteRegisters(reg::kAnySpace, Bits(p[0], 0, 16), p.subspan(1));
    }
    if (type != kCommandPacket) Fail("packet type %u is unknown", type);
    const Form& form = FormOf(Bits(p[0], 8, 8));
    // The handlers index their packet without further checks and rely on this one for the smallest
    // length.
    if (p.size() < form.words || (p.size() > form.words && !form.mayBeLonger)) {
      Fail("the packet has %u words instead of %u", Low32(p.size()), Low32(form.words));
    }
    if (form.run) (this->*form.run)(p);
  }

  void WriteRegisters(reg::Space space, uint32_t offset, std::span<const uint32_t> values) {
    // Tested for the whole run of values before the first write, so a packet that is out of range
    // changes no register.
    if (offset + values.size() > space.end - space.first) Fail("register 0x%X is out of range", space.first + offset);
    for (uint32_t value : values) m_job.registers().Write(space.first + offset++, value);
  }

  uint32_t ReadRegister(uint32_t index) const {
    if (index >= reg::kAnySpace.end) Fail("register 0x%X is out of range", index);
    return m_job.registers()[index];
  }

  // The upper bits of the offset word hold an index that only tells real hardware how to route the write.
  template <reg::Space space>
  void SetRegisters(Packet p) {
    WriteRegisters(space, Bits(p[1], 0, 16), p.subspan(2));
  }

  void SetTableAddress(Packet p) {
    // The packet holds a 22-bit offset from the start of the command buffer. The resulting address
    // goes to two consecutive registers, and p[3] adds its bits to the upper one.
    const GpuAddress address = m_job.CommandBufferAddress() + Bits(p[2], 0, 22);
    const uint32_t halves[] = {Low32(address), High32(address) | p[3]};
    WriteRegisters(reg::kShaderSpace, Bits(p[1], 0, 16), halves);
  }

  void Nop(Packet p) { m_job.NoteEmbeddedData(p.subspan(1)); }
  void ClearState(Packet) { m_job.registers().Clear(reg::kContextSpace); }

  // Serves the index type and the number of instances. The draws below take 32-bit indices and a
  // single instance for granted, so any other setting has to stop here.
  void RequireOne(Packet p) {
    if (p[1] != 1) Fail("the value %u is not supported", p[1]);
  }

  void Dispatch(Packet p) { DispatchGroups(m_job, {p[1], p[2], p[3]}); }

  static std::vector<uint32_t> MakeIndices(uint32_t count) {
    // Tested before the allocation, so that a garbled count cannot ask for gigabytes.
    if (count > kMaxDrawVertices) Fail("a draw of %u vertices cannot be meant", count);
    return std::vector<uint32_t>(count);
  }

  void DrawAuto(Packet p) {
    std::vector<uint32_t> indices = MakeIndices(p[1]);
    std::iota(indices.begin(), indices.end(), 0);
    DrawRectangles(m_job, indices);
  }

  void DrawIndexed(Packet p) {
    // The packet carries two counts, and the smaller one wins, so no index beyond the first p[1]
    // is read.
    std::vector<uint32_t> indices = MakeIndices(std::min(p[1], p[4]));
    // Without indices the address is not looked up and may be anything.
    if (indices.empty()) return;
    const auto memory = m_job.Memory(Address48(p[2], p[3]), indices.size() * sizeof(uint32_t), "indices");
    std::memcpy(indices.data(), memory.data(), memory.size());
    DrawRectangles(m_job, indices);
  }

  // The block is walked even when it runs, so that a wrong length shows at once.
  void ExecuteIf(Packet p) {
    // TakePacket has already moved m_next past this packet, so the block begins here.
    const size_t start = m_next;
    const size_t end = start + Bits(p.back(), 0, 14);
    if (end > m_words.size()) Fail("the conditional block runs past the end of the buffer");
    while (m_next < end) TakePacket();
    if (m_next != end) Fail("the conditional block ends inside a packet");
    // The walk has left m_next behind the block, which skips it; setting it back lets Run take the
    // block's packets one by one. A conditional packet nested in the block is merely stepped over
    // by the walk and is evaluated when Run reaches it.
    if (m_job.Read<uint32_t>(Address48(p[1], p[2]), "condition") != 0) m_next = start;
  }

  uint32_t Poll(Packet p) const {
    const bool inMemory = Bits(p[1], 4, 1);
    return inMemory ? m_job.Read<uint32_t>(Address48(p[2], p[3]), "polled word")
                    : ReadRegister(p[2] / sizeof(uint32_t));
  }

  // Nothing else runs meanwhile that could change the word.
  void Wait(Packet p) {
    // With function 3, mask 0xFF and reference 0x12, a polled 0x3412 is masked to 0x12 and passes.
    if (!Holds(Bits(p[1], 0, 3), Poll(p) & p[5], p[4])) Fail("the wait would never end");
  }

  void WriteIf(Packet p) {
    if (!Bits(p[1], 4, 1) || !Bits(p[1], 8, 1)) Fail("conditional writes work on memory only");
    if (Holds(Bits(p[1], 0, 3), Poll(p) & p[5], p[4])) m_job.Write(Address(p[6], p[7]), p[8], "conditional write");
  }

  void Store(uint32_t select, GpuAddress address, std::span<const uint32_t> words) {
    const auto place = static_cast<Place>(select);
    if (place == Place::Register) return WriteRegisters(reg::kAnySpace, Low32(address), words);
    // As a destination 5 means memory, just like 1; CopyData reads it as an immediate for its
    // source.
    if (place != Place::Memory && place != Place::MemoryOrImmediate) Fail("destination %u is unknown", select);
    std::memcpy(m_job.Memory(address, words.size_bytes(), "written data").data(), words.data(), words.size_bytes());
  }

  void WriteData(Packet p) {
    const GpuAddress address = Address(p[2], p[3]);
    const bool toOneAddress = Bits(p[1], 16, 1);
    if (!toOneAddress) return Store(Bits(p[1], 8, 4), address, p.subspan(4));
    // The words overwrite one another in order, so in memory the last one stays.
    for (const uint32_t& word : p.subspan(4)) Store(Bits(p[1], 8, 4), address, {&word, 1});
  }

  void CopyData(Packet p) {
    // Starts out as the value of an immediate source, for which the loop below does nothing. For
    // the other sources the loop overwrites it.
    uint32_t storage[] = {p[2], p[3]};
    const std::span words = std::span(storage).first(1 + Bits(p[1], 16, 1));
    const auto source = static_cast<Place>(Bits(p[1], 0, 4));
    for (uint32_t i = 0; i < words.size() && source != Place::MemoryOrImmediate; ++i) {
      if (source > Place::Memory) Fail("source %u is unknown", ToUnderlying(source));
      // The address is taken from the packet and not from `storage`, whose first word is already
      // replaced when the second is read.
      words[i] = source == Place::Register ? ReadRegister(p[2] + i)
                                           : m_job.Read<uint32_t>(Address(p[2], p[3]) + i * sizeof i, "copied data");
    }
    Store(Bits(p[1], 8, 4), Address(p[4], p[5]), words);
  }

  // The short form keeps its control bits in the same word as the upper part of the source
  // address, hence p[2] twice.
  void ShortDma(Packet p) { Dma(p[2], Address48(p[1], p[2]), Address(p[3], p[4]), p[5]); }
  void LongDma(Packet p) { Dma(p[1], Address(p[2], p[3]), Address(p[4], p[5]), p[6]); }

  // An immediate source is the low word of `source`, repeated.
  void Dma(uint32_t control, GpuAddress source, GpuAddress dest, uint32_t command) {
    const uint32_t bytes = Bits(command, 0, 21);
    if (Bits(command, 26, 4) != 0 || Bits(control, 20, 2) != 0) Fail("DMA works on memory only");
    // Leaves before either address is looked up, so an empty transfer needs no valid memory.
    if (bytes == 0) return;
    const std::span<std::byte> to = m_job.Memory(dest, bytes, "DMA destination");
    switch (static_cast<DmaSource>(Bits(control, 29, 2))) {
      // Source and destination may overlap, which memcpy would not allow.
      case DmaSource::Memory: std::memmove(to.data(), m_job.Memory(source, bytes, "DMA source").data(), bytes); return;
      case DmaSource::Immediate:
        // The low byte comes first, and the pattern starts at `dest` whatever its alignment:
        // 0x11223344 fills memory with 44 33 22 11 44 and so on.
        for (uint32_t i = 0; i < bytes; ++i) to[i] = static_cast<std::byte>(Bits(source, i % 4 * 8, 8));
        return;
    }
    Fail("the DMA's source is unknown");
  }

  // p[3] holds two things: 0x40000012 selects TwoWords and gives 0x12 as the upper part of the
  // address.
  void ShortEndOfPipe(Packet p) { EndOfPipe(Bits(p[3], 29, 3), Address48(p[2], p[3]), Address(p[4], p[5])); }
  void LongEndOfPipe(Packet p) { EndOfPipe(Bits(p[2], 29, 3), Address(p[3], p[4]), Address(p[5], p[6])); }

  void EndOfPipe(uint32_t select, GpuAddress address, uint64_t data) {
    switch (static_cast<EventData>(select)) {
      case EventData::Nothing: return;
      case EventData::Word: return m_job.Write(address, Low32(data), "event");
      case EventData::TwoWords: return m_job.Write(address, data, "event");
      case EventData::TimeStamp: return m_job.Write(address, m_job.TimeStamp(), "time stamp");
    }
    Fail("event data %u is unknown", select);
  }

  Job& m_job;
  std::span<const uint32_t> m_words;
  size_t m_next = 0;
};

}  // namespace

void RunCommands(Job& job, std::span<const uint32_t> words) { CommandProcessor(job, words).Run(); }

std::span<const uint32_t> FirstPacket(std::span<const uint32_t> words) {
  if (words.empty()) return {};
  const size_t length = LengthOf(words[0]);
  return length <= words.size() ? words.first(length) : std::span<const uint32_t>{};
}

std::optional<std::span<const uint32_t>> EmbeddedData(std::span<const uint32_t> packet) {
  if (packet.empty() || Bits(packet[0], 30, 2) != kCommandPacket || Bits(packet[0], 8, 8) != kNop) return std::nullopt;
  // A packet that is only a header gives an empty span, which is not the same as the nullopt for
  // other packets.
  return packet.subspan(1);
}

// Only headers are compared, since they alone decide where the next packet begins.
bool PacketLayout::Fits(std::span<const uint32_t> buffer) const {
  if (buffer.size() != words) return false;
  // A buffer that fits is the usual case, so four headers are compared before one test. Every place lies inside a
  // buffer of this length, which was walked to find it.
  const uint32_t* pWords = buffer.data();
  const Start* pPacket = packets.data();
  const Start* const pEnd = pPacket + packets.size();
  for (; pEnd - pPacket >= 4; pPacket += 4) {
    const uint32_t differs = (pWords[pPacket[0].at] ^ pPacket[0].header) | (pWords[pPacket[1].at] ^ pPacket[1].header) |
                             (pWords[pPacket[2].at] ^ pPacket[2].header) | (pWords[pPacket[3].at] ^ pPacket[3].header);
    if (differs != 0) return false;
  }
  for (; pPacket != pEnd; ++pPacket)
    if (pWords[pPacket->at] != pPacket->header) return false;
  return true;
}

void RunEventsOnly(Job& job, std::span<const uint32_t> words, PacketLayout& last) {
  CommandProcessor processor(job, words);
  if (last.Fits(words)) return processor.RunEvents(last);
  processor.RunEventsOnly(last);
}

}  // namespace zyl::sim::gpu
