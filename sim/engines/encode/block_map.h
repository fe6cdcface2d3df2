// The encode engine's block-map path: a run that codes nothing, but writes a map of block statistics of the input
// picture into the output buffer. The engine knows the run by its buffers, which open with the session package and
// carry task 1 without feedback slots; it keeps the session's size and codec in the session buffer.
//
// What the map holds is the engine's own, and binds nobody: the regions lie where the block mode and output flags put
// them (blocks of 16 x 16 with 4-byte entries for H.264, of 64 x 64 with 64-byte entries for HEVC; each mode after
// the first keeps a quarter of the bytes), and each block's entry is a square grid of cells in raster order, one byte
// each, with the blocks in raster order (8 x 8 cells at full size, one cell a block from a one-byte entry on). Where an
// entry is less than a byte (H.264's sixteenth), a block takes the top two bits of its one-cell value, four blocks to
// a byte from the high bits down. A cell of the mean map holds the rounded mean of the input's luma, one of the
// difference map the rounded mean absolute difference to the second picture's luma; both over the aligned picture with
// the input's last column and row repeated. A region of kind 1 is the mean map, of kind 2 the difference map, of kind 0
// the difference map, after the mean map when the flags are 0; the summary byte is the whole picture's mean absolute
// difference.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/engines/encode/packages.h"
#include "sim/kernel/engine.h"

namespace zyl::sim::encode {

// Whether the indirect buffer that the words begin with is a block-map run: its session package comes first, and
// its task information names task 1 without feedback slots, which no encode task is.
bool IsBlockMapBuffer(Generation generation, std::span<const uint32_t> words);

// The picture that a block map is computed over: luma only, at the aligned size.
struct BlockMapPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> luma;
};

enum class BlockMapCodec : uint8_t { H264, Hevc };

// The bytes of one map: the mean map of `picture`, or with `second` the difference map between the two.
std::vector<uint8_t> ComputeBlockMap(const BlockMapPicture& picture, const BlockMapPicture* pSecond,
                                     BlockMapCodec codec, uint32_t blockMode);
// The whole picture's mean absolute difference.
uint8_t ComputeBlockMapSummary(const BlockMapPicture& picture, const BlockMapPicture& second);

// Runs the block-map buffers of the submission, one after the other. With `computing` off it reads the packages and
// keeps the session, but writes no map.
void RunBlockMaps(const Submission& submission, Generation generation, bool computing);

}  // namespace zyl::sim::encode
