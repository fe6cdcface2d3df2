// The registers that a program's record sets, and their fields.
#pragma once

#include <cstdint>

namespace zyl::shader_reg {

// Shader registers. A program address takes two, and counts units of 256 bytes.
constexpr uint32_t kPixelUnitMask = 0x2C07;
constexpr uint32_t kPixelProgram = 0x2C08;
constexpr uint32_t kPixelResources1 = 0x2C0A;
constexpr uint32_t kPixelResources2 = 0x2C0B;
constexpr uint32_t kPixelUserData = 0x2C0C;
constexpr uint32_t kVertexUnitMask = 0x2C46;
constexpr uint32_t kVertexProgram = 0x2C48;
constexpr uint32_t kVertexResources1 = 0x2C4A;
constexpr uint32_t kVertexResources2 = 0x2C4B;
constexpr uint32_t kVertexUserData = 0x2C4C;
constexpr uint32_t kComputeThreadsX = 0x2E07;
constexpr uint32_t kComputeThreadsY = 0x2E08;
constexpr uint32_t kComputeThreadsZ = 0x2E09;
constexpr uint32_t kComputeProgram = 0x2E0C;
constexpr uint32_t kComputeResources1 = 0x2E12;
constexpr uint32_t kComputeResources2 = 0x2E13;
constexpr uint32_t kComputeResources3 = 0x2E28;
constexpr uint32_t kComputeUserData = 0x2E40;

// Context registers.
constexpr uint32_t kTargetWriteMask = 0xA08F;    // four bits a target
constexpr uint32_t kPixelInputControl = 0xA191;  // one register an input
constexpr uint32_t kVertexOutputConfig = 0xA1B1;
constexpr uint32_t kPixelInputEnable = 0xA1B3;
constexpr uint32_t kPixelInputLayout = 0xA1B4;
constexpr uint32_t kPixelInputCount = 0xA1B6;
constexpr uint32_t kInterpolationControl = 0xA1B8;
constexpr uint32_t kPositionExportFormat = 0xA1C3;
constexpr uint32_t kDepthExportFormat = 0xA1C4;
constexpr uint32_t kColorExportFormat = 0xA1C5;  // four bits a target
constexpr uint32_t kDepthControl = 0xA203;
constexpr uint32_t kVertexOutputControl = 0xA207;

// The first resource word of a stage counts register blocks, less one.
constexpr uint32_t kVectorBlocksMask = 0x3F;
constexpr uint32_t kScalarBlocksShift = 6;
constexpr uint32_t kScalarBlocksMask = 0xF << kScalarBlocksShift;

// The second resource word.
constexpr uint32_t kScratchEnable = 1;
constexpr uint32_t kUserRegCountShift = 1;
constexpr uint32_t kUserRegCountMask = 0x1F << kUserRegCountShift;
constexpr uint32_t kUserRegCountHighBit = 1 << 28;
constexpr uint32_t kGroupSharedShift = 15;
constexpr uint32_t kGroupSharedMask = 0x1FF << kGroupSharedShift;

}  // namespace zyl::shader_reg
