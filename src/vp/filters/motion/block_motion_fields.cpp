/*
 * Resamples the level 0 results of a frame's motion search onto a fixed block grid, in a ring of
 * surfaces that the CPU writes, and lists them in the frame's motion record. Update picks the slot
 * and Fill writes it, while m_position counts how many slots hold an unbroken run of frames. A
 * frame without a full-size search, a failure or a new picture size ends that run, so older fields
 * are not listed again.
 */
#include "vp/filters/motion/block_motion_fields.h"

#include <algorithm>

#include "core/surface/surface.h"
#include "runtime/check.h"
#include "shaders/block_search_records.h"
#include "shaders/motion_comp_denoise_constants.h"

namespace zyl {
namespace {

constexpr auto kBlock = static_cast<uint32_t>(kMotionBlock);

// Rounds up so that a partly covered block counts: with blocks of 8, 1081 lines make 136.
uint32_t BlocksOver(uint32_t pixels) { return (pixels + kBlock - 1) / kBlock; }

// Whether the search of this frame reached the full picture of `size`.
bool SearchedWhole(const MotionRecord& motion, Size size) {
  const MotionRecord::SearchedLevels& searched = motion.searched;
  if (!motion.valid || !searched.pResults || !searched.pLevels || searched.bottom != 0) return false;
  const MotionLevelParams& level = (*searched.pLevels)[0];
  // Fill divides by the block sizes and subtracts 1 from the unsigned counts, so none of them may
  // be 0.
  return (*searched.pResults)[0] && level.width == size.width && level.height == size.height && level.blocksX > 0 &&
         level.blocksY > 0 && level.blockWidth > 0 && level.blockHeight > 0;
}

}  // namespace

Status BlockMotionFields::Update(Device& device, MotionRecord& motion, Size size) {
  // Cleared first, so that every early return leaves a record that names no field.
  motion.fields = {};
  motion.pPosition = nullptr;
  if (!SearchedWhole(motion, size)) {
    m_position = {};
    return Status::Ok;
  }
  if (size != m_size) m_position = {};
  m_size = size;

  const auto ring = static_cast<uint32_t>(m_fields.size());
  const uint32_t next = m_position.count == 0 ? 0 : (static_cast<uint32_t>(m_position.current) + 1) % ring;
  Surface* field = m_fields[next].Ensure(device, {BlocksOver(size.width) * BlocksOver(size.height), 1},
                                         SurfaceFormatId::X32B32G32R32F, kCpuVisible);
  const Status status = field ? Fill(device, *field, motion.searched) : Status::OutOfMemory;
  if (status != Status::Ok) {
    m_position = {};
    return status;
  }

  m_position = {.current = static_cast<int32_t>(next), .count = std::min(m_position.count + 1, ring)};
  // The fields of the frames before, newest first, as far as this run of frames reaches back.
  for (uint32_t age = 0; age < m_position.count; ++age) {
    // Adding the ring's size keeps the unsigned difference from wrapping: in a ring of 4 with next
    // = 1 and three fields held, the slots are 1, 0 and 3.
    const uint32_t slot = (next + ring - age) % ring;
    motion.fields[slot] = m_fields[slot].Get();
  }
  // The record points into this object, so the next Update changes what it reads.
  motion.pPosition = &m_position;
  return Status::Ok;
}

// Each 8 x 8 block takes the motion of the searched block that holds its corner.
Status BlockMotionFields::Fill(Device& device, Surface& field, const MotionRecord::SearchedLevels& searched) {
  const MotionLevelParams& level = (*searched.pLevels)[0];
  Surface& results = *(*searched.pResults)[0];
  const SurfaceLock in(device, results, lock_flag::kReadOnly);
  if (!in) return in.GetStatus();
  if (!ZYL_CHECK(results.GetPlane()->GetSize() >=
                 size_t{level.blocksX} * level.blocksY * sizeof(MotionSearchBlockResult)))
    return Status::Fail;
  const SurfaceLock out(device, field, lock_flag::kWriteOnly);
  if (!out) return out.GetStatus();

  const auto* records = in.Data<const MotionSearchBlockResult>();
  auto* motions = out.Data<BlockMotion>();
  const uint32_t columns = BlocksOver(m_size.width), rows = BlocksOver(m_size.height);
  for (uint32_t row = 0; row < rows; ++row) {
    // With searched blocks 16 high, rows 2 and 3 both take searched row 1. The clamp serves rows
    // beyond the last searched block.
    const uint32_t searchedRow = std::min(row * kBlock / level.blockHeight, level.blocksY - 1);
    for (uint32_t column = 0; column < columns; ++column) {
      const uint32_t searchedColumn = std::min(column * kBlock / level.blockWidth, level.blocksX - 1);
      const MotionSearchBlockResult& found = records[searchedRow * level.blocksX + searchedColumn];
      motions[row * columns + column] = {.x = found.motion.x, .y = found.motion.y, .cost = found.bestSAD};
    }
  }
  return Status::Ok;
}

void BlockMotionFields::ReleaseResources(Device& device) {
  for (WorkSurface& field : m_fields) field.ReleaseResources(device);
  m_position = {};
  m_size = {};
}

}  // namespace zyl
