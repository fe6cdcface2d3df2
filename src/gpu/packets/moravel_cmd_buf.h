// The packet writers of the first generation. Later generations replace those whose packets changed.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>

#include "core/cmd/cmd_buf.h"
#include "gpu/packets/packet_format.h"
#include "runtime/fixed_list.h"

namespace zyl {

// The decode engine's command registers.
struct KestoRegisters {
  uint32_t command = 0;
  uint32_t data0 = 0;
  uint32_t data1 = 0;
  uint32_t start = 0;
  std::optional<uint32_t> pad;
  uint32_t startValue = 1;
  bool perInstance = false;  // the numbers count from the base of the adapter's video core
};

// What differs between chips that write the same packets.
struct CmdBufTraits {
  uint32_t allCaches = 0;  // the control word of a full cache synchronisation
  KestoRegisters kesto;
};

class MoravelCmdBuf : public CmdBuf {
 public:
  MoravelCmdBuf(CmdBufSrv& service, const CmdBufTraits& traits) : CmdBuf(service), m_traits(traits) {}

  void WriteSeqContextRegs(uint32_t firstRegister, std::span<const uint32_t> values) override;
  void WriteSeqConfigRegs(uint32_t firstRegister, std::span<const uint32_t> values) override;
  void WriteSeqShaderRegs(uint32_t firstRegister, std::span<const uint32_t> values) override;
  void WriteSeqUConfigRegs(uint32_t firstRegister, std::span<const uint32_t> values) override;
  void WriteShaderRegOffset(uint32_t reg, uint32_t byteOffset, uint32_t highBits) override;
  void WriteEmbeddedData(uint32_t paddingDwords, std::span<const uint32_t> data) override;
  void WriteNopCmd() override;

  void WritePrimitiveType(PrimitiveType type) override;
  void WriteIndexTypeCmd() override;
  void WriteNumInstancesCmd(uint32_t count) override;
  void WriteDrawAutoCmd(uint32_t vertexCount) override;
  void WriteDrawTrianglesCmd(std::span<const uint32_t> firstVertices) override;
  void WriteComputeThreadGroupSize(uint32_t x, uint32_t y, uint32_t z) override;
  void WriteComputeScratchSize(uint32_t waveCount, uint32_t waveBytes) override;
  void WriteDispatchCmd(uint32_t x, uint32_t y, uint32_t z) override;

  void WriteWaitIdle() override;
  void WriteFullCacheSync() override;
  void WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) override;
  void WriteSyncFetcherCmd() override;
  void WriteEventWriteCmd(uint32_t event) override;
  void WriteEventWriteEopCmd(const EndOfPipeWrite& write) override;
  void WriteTimestamp(const Surface& surface, uint32_t index) override;
  void WriteWaitRegMemCmd(const WaitCondition& wait) override;

  void WriteCondWriteCmd(const ConditionalWrite& write) override;
  void WriteCondExecCmd(GpuLocation condition, uint32_t dwordCount) override;
  void WriteWriteDataCmd(const DataWrite& write, std::span<const uint32_t> data) override;
  void WriteCopyDataCmd(const DataCopy& copy) override;
  void WriteCpDma(const DmaCopy& copy) override;

  void WriteOneReg(uint32_t reg, uint32_t value) final;
  void WriteSeqRegs(uint32_t firstRegister, std::span<const uint32_t> values) final;
  void WriteKestoData0(uint32_t value) override;
  void WriteKestoData1(uint32_t value) override;
  void WriteKestoCmd(uint32_t command) override;
  void WriteKestoBuffer(uint32_t command, uint64_t address) override;
  void WriteKestoStart() override;
  void WriteKestoPad() override;

 protected:
  // An address that a packet holds in two consecutive words. The relocation names them as they are written.
  struct AddressWords {
    const Allocation* allocation = nullptr;
    uint32_t lowIndex = 0;  // the header is word 0
    RelocationKind lowKind{};
    RelocationKind highKind{};
    std::optional<uint32_t> highIndex;  // where it is not the next word
    uint32_t extra = 0;
  };

  struct Packet {
    Opcode opcode{};
    FixedList<uint32_t, 8> fields;
    std::span<const uint32_t> payload;
    FixedList<AddressWords, 2> addresses;
    bool compute = false;
  };

  struct RegisterValue {
    uint32_t reg;
    uint32_t value;
  };

  // Writes the packet and its relocations, or neither.
  void Emit(const Packet& packet);
  // The same for a packet with one address among its fields, which most packets with an address are.
  void Emit(Opcode opcode, std::span<const uint32_t> fields, const AddressWords& address,
            std::span<const uint32_t> payload = {});
  // Writes a packet that has no relocations.
  void Put(Opcode opcode, bool compute, std::span<const uint32_t> fields, std::span<const uint32_t> payload);
  void WriteRegisters(const RegisterSpace& space, uint32_t firstRegister, std::span<const uint32_t> values,
                      uint32_t index = 0);
  // One packet for each, in the space that its number lies in.
  void WriteEach(std::initializer_list<RegisterValue> registers);

  // The parts of packets that all generations share.
  void WriteSurfaceSyncPacket(Opcode opcode, const FixedList<uint32_t, 8>& fields);
  static Packet MakeCondExecPacket(GpuLocation condition);
  static uint32_t MakeEndOfPipeEventWord(const EndOfPipeWrite& write);
  static void CheckDma(const DmaCopy& copy);
  static uint32_t MakeDmaCountWord(const DmaCopy& copy);
  static void AddDmaAddresses(Packet& packet, const DmaCopy& copy, uint32_t sourceIndex, uint32_t controlIndex);
  uint32_t GetTargetWriteMask() const;
  void WriteComputeRegReset();

  void WritePreamble() override;
  virtual void WriteInitialGraphicsState();
  virtual void WriteInitialComputeState();

  static constexpr uint32_t kAllBits = 0xFFFFFFFF;
  static constexpr uint32_t kSyncByExecutor = 0x80000000;
  static constexpr uint32_t kSyncPollInterval = 10;

 private:
  // The state that a session of graphics or compute work starts from, as the preamble last wrote it.
  struct StartingState {
    struct MadeOf {
      uint32_t targetWriteMask = 0;
      const Allocation* borderColors = nullptr;
      uint64_t borderColorsAddress = 0;

      bool operator==(const MadeOf&) const = default;
    };

    std::optional<MadeOf> madeOf;
    RecordedPackets packets;
  };

  StartingState::MadeOf DescribeStartingState() const;

  void WriteStartingState();
  // What the decode engine's register numbers are counted from.
  uint32_t GetKestoRegisterOffset() const;
  void WriteKestoRegister(uint32_t reg, uint32_t value);

  const CmdBufTraits& m_traits;
  std::unique_ptr<StartingState> m_pStartingStates[2];  // graphics, compute; made at the first preamble of each
};

}  // namespace zyl
