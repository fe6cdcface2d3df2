// How a submission names its buffers to the decode engine: by register writes, or in one block.
#pragma once

#include "zyl/layout.h"

namespace zyl::engine {

// The classic form writes an address and then its kind.
enum class BufferKind : uint32_t {
  Message = 0,
  Context = 1,
  Target = 2,
  Feedback = 3,
  Probabilities = 4,
  Work = 5,
  Bitstream = 256,
  PictureParameters = 512,
  MacroblockControl = 513,
  Residuals = 514,
  Deblocking = 515,
  ScalingMatrices = 516,
  ScaledTarget = 517,
  SecondContext = 518,
  Downsampling = 1025,
  Histogram = 1027,
};

// Older engines take this command after the last buffer.
inline constexpr uint32_t kEndOfSubmissionCommand = 0x400;

// What a classic submission starts with on a queue that several engines share.
inline constexpr uint32_t kFirstFormPreamble[] = {0x18, 1, 0, 0, 0, 2, 0, 2};
inline constexpr uint32_t kSecondFormPreamble[] = {16, 0x30000001, 3, 0};

// The register-block form: this header, then a RegisterBlock.
inline constexpr uint32_t kRegisterBlockHeader[] = {16, 0x30000001, 3, 0x9C, 140, 1};

struct RegisterBlock {
  struct Address {
    uint32_t high;
    uint32_t low;
  };
  uint32_t present;
  Address addresses[16];
};
ZYL_SIZE(RegisterBlock, 132);

struct RegisterBlockSlot {
  BufferKind kind;
  uint32_t presenceBit;
  uint32_t index;  // in RegisterBlock::addresses
};

// Deblocking data has no place in the block.
inline constexpr RegisterBlockSlot kRegisterBlockSlots[] = {
    {BufferKind::Message, 0x1, 0},
    {BufferKind::Context, 0x2, 1},
    {BufferKind::Target, 0x8, 2},
    {BufferKind::Work, 0x100000, 3},
    {BufferKind::Bitstream, 0x4, 4},
    {BufferKind::SecondContext, 0x800, 5},
    {BufferKind::Feedback, 0x10, 6},
    {BufferKind::Histogram, 0x80000, 7},
    {BufferKind::Probabilities, 0x1000, 8},
    {BufferKind::Downsampling, 0x8000, 9},
    {BufferKind::ScalingMatrices, 0x200, 10},
    {BufferKind::ScaledTarget, 0x400, 11},
    {BufferKind::PictureParameters, 0x20, 13},
    {BufferKind::MacroblockControl, 0x40, 14},
    {BufferKind::Residuals, 0x80, 15},
};

}  // namespace zyl::engine
