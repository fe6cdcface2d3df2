// One stage of a launch made ready to run: its code identified, and all its bindings resolved once.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shaders/programs/vocabulary/registry.h"
#include "shaders/shader_code.h"
#include "sim/gpu/descriptors.h"

namespace zyl::sim::gpu {

// The code that a program-address register points at.
struct Code {
  CodeHeader header;
  std::span<const std::byte> bytes;

  std::string Name() const;
  // What the code was compiled to expect.
  ShaderDescriptor Record() const;
};

Code LoadCode(const Job& job, uint32_t programRegister);

class Stage {
 public:
  Stage(const Job& job, const Code& code);
  Stage(const Stage&) = delete;

  // Targets come before the user data, which must know what the launch writes.
  void BindTarget(int target, const PlaneInMemory& plane);
  // `bufferSlots` maps the program's buffer numbers to slots.
  void BindUserData(uint32_t firstRegister, std::span<const UserDataElement> layout,
                    std::span<const uint8_t> bufferSlots = {});
  void SetShape(Int3 groups, Int3 groupSize);

  const programs::Bindings& bindings() const { return m_bindings; }

  // The program's body, set up for these bindings.
  template <class Routine>
  Routine Prepare(programs::Numbering numbering, uint32_t number) {
    programs::Routine routine = PrepareAny(numbering, number);
    if (!std::holds_alternative<Routine>(routine)) FailWrongStage();
    return std::get<Routine>(std::move(routine));
  }

 private:
  using Table = std::array<Descriptor, programs::kSlots>;
  struct Tables {
    Table resources, samplers, constants, uavs;
  };

  Tables CollectDescriptors(uint32_t firstRegister, std::span<const UserDataElement> layout) const;
  void BindWritable(const Table& uavs, std::span<const uint8_t> bufferSlots);
  void BindTextures(const Table& resources, const Table& samplers);
  void BindConstants(const Table& constants);
  programs::Buffer MakeBuffer(const BufferInMemory& buffer, const char* pWhat) const;
  const programs::View* AddWritableView(const PlaneInMemory& plane, const char* pWhat);
  const programs::View* AddTextureView(const PlaneInMemory& plane);
  programs::Routine PrepareAny(programs::Numbering numbering, uint32_t number) const;
  [[noreturn]] static void FailWrongStage();

  struct Range {
    GpuAddress address;
    uint64_t size;
  };

  const Job& m_job;
  CodeStage m_stage;
  programs::Bindings m_bindings;
  std::vector<std::unique_ptr<programs::View>> m_views;
  std::vector<Range> m_written;
  std::vector<std::vector<std::byte>> m_snapshots;
};

// Runs `launch`, and puts the program's name in front of a fault that it throws.
template <class F>
void RunAs(const Code& code, F&& launch) {
  try {
    launch();
  } catch (const programs::Fault& fault) {
    throw programs::Fault(code.Name() + ": " + fault.what());
  }
}

}  // namespace zyl::sim::gpu
