// The record of one program: all that the loader and the GPU know about it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "runtime/fixed_list.h"
#include "shaders/shader_id.h"

namespace zyl {

// The sets of programs, each compiled for some of the chips.
enum class ShaderTable : uint8_t { Moravel, Jorvale, Ruskel, RuskelLate, Ostvald, Lussen10, Lussen21 };

// The vertex shaders that the graphics programs share. All but the last draw one rectangle from their constants.
enum class VertexShader : uint8_t {
  RectVsCoord,
  RectVsCoordShift,
  RectVsCoordNormalize,
  RectVsCoordOffset,
  RectVsVector,
  RectVsTwoCoordShift,
  RectVsTwoCoordNormalize,
  RectVsTwoCoordOffset,
  RectVsTwoCoordDirect,
  RectVsThreeCoord,
  RectVsTapsA,
  RectVsTapsB,
  RectVsTapsWide,
  CompositionVs,
};
constexpr uint32_t kVertexShaderCount = 14;

struct RegisterValue {
  uint32_t reg = 0;
  uint32_t value = 0;
};

// What a run of user-data registers receives: one descriptor itself, or the address of a table of them.
enum class DataClass : uint32_t {
  Resource = 0,
  Sampler = 1,
  ConstBuffer = 2,
  VertexBuffer = 3,
  Uav = 4,
  FetchShader = 16,
  ResourceTable = 17,
  SamplerTable = 19,
  ConstBufferTable = 20,
  VertexBufferTable = 21,
  UavTable = 23,
  InternalGlobalTable = 24,
};

// Also the form in which a kernel binary lists its user data: six dwords.
struct UserDataElement {
  DataClass dataClass = DataClass::Resource;
  uint32_t reserved[2] = {};
  uint32_t slot = 0;          // the table entry that a single descriptor comes from
  uint32_t startUserReg = 0;  // counted from the stage's first user-data register
  uint32_t regCount = 0;
};

// Every vertex input and output is a texture coordinate; the index tells them apart.
constexpr uint32_t kCoordinateSemantic = 6;

struct VertexInputElement {
  static constexpr uint32_t kUnread = 0xFFFFFFFF;

  uint32_t semantic = kCoordinateSemantic;
  uint32_t semanticIndex = 0;
  uint32_t firstRegister = 0;  // the vector register that the fetch shader loads x into
  uint32_t lastComponent = 0;  // the component count less one, or kUnread
};

struct VertexOutputElement {
  uint32_t semantic = kCoordinateSemantic;
  uint32_t semanticIndex = 0;
  uint32_t parameterSlot = 0;
};

struct PixelInputElement {
  uint32_t semantic = kCoordinateSemantic;
  uint32_t semanticIndex = 0;
  uint32_t inputSlot = 0;
  bool flat = false;  // not interpolated
};

struct ShaderMetrics {
  uint32_t aluInstCount = 0;
  uint32_t memInstCount = 0;
  uint32_t scalarInstCount = 0;
  uint32_t vgprCount = 0;
  uint32_t metricsExtra = 1;
};

constexpr uint32_t kMaxColorTargets = 8;
constexpr uint32_t kExportFormatCount = 10;
constexpr uint32_t kMaxExportBlockDwords = 6;
constexpr uint32_t kNoUavSlot = 0xFFFFFFFF;

using UserDataList = FixedList<UserDataElement, 6>;
using UavSlotMap = FixedList<uint8_t, 8>;

// A graphics record fills the vs and ps fields, a compute record the cs fields. Code sizes count bytes; the code
// itself comes from shaders/shader_code.h.
struct ShaderDescriptor {
  ShaderId id{};
  ShaderTable table{};
  bool isCompute = false;
  ShaderMetrics metrics;  // of the pixel or the compute stage

  VertexShader vertexShader{};
  uint32_t vsCodeSize = 0;
  std::array<RegisterValue, 2> vsShaderRegs;
  std::array<RegisterValue, 2> vsContextRegs;
  std::span<const VertexInputElement> vsInputs;
  std::span<const VertexOutputElement> vsOutputs;
  std::span<const UserDataElement> vsUserData;

  uint32_t psCodeSize = 0;
  std::array<RegisterValue, 2> psShaderRegs;
  std::array<RegisterValue, 7> psContextRegs;
  std::span<const PixelInputElement> psInputs;
  UserDataList psUserData;
  uint32_t psColorTargetCount = 0;
  uint32_t psExportBlockDwords = 0;
  std::array<uint16_t, kMaxColorTargets> psExportPatchOffsets{};  // in dwords, where each target's export block lies

  uint32_t csCodeSize = 0;
  std::array<RegisterValue, 5> csShaderRegs;
  UserDataList csUserData;
  uint32_t groupSharedBytes = 0;
  uint32_t scratchDwordsPerThread = 0;
  UavSlotMap uavSlotMap;  // entry k is the slot at which the program expects its k-th buffer
};

// An entry of the list of installed programs.
struct ShaderSlotState {
  bool present = false;
  bool compute = false;
  bool graphics = false;
  ShaderId id{};
};

// The entry of a register list for `reg`, or null.
constexpr const RegisterValue* FindRegister(std::span<const RegisterValue> list, uint32_t reg) {
  for (const RegisterValue& entry : list)
    if (entry.reg == reg) return &entry;
  return nullptr;
}

constexpr const UserDataElement* FindUserDataEntry(std::span<const UserDataElement> list, DataClass dataClass) {
  for (const UserDataElement& element : list)
    if (element.dataClass == dataClass) return &element;
  return nullptr;
}

}  // namespace zyl
