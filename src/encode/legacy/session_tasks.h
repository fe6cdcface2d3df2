// What every encoder of the older engine sends alike to open and configure its engine session: the session record's
// common words, and tasks made of records in buffer slots, the configuration's sections each in its own slot.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/config/lanth_hardware_config.h"
#include "encode/legacy/configuration.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/task_manager.h"

namespace zyl {

class DeviceCapsInfo;
class Device;

// Whether the engine's mode takes pictures of this size, profile and level.
bool FitsModeCaps(const LanthModeCaps& caps, uint32_t width, uint32_t height, uint32_t profile, uint32_t level);
// A 4:2:0 picture's height is cropped from its macroblocks in whole chroma rows of each field: 2 rows of a frame, 4 of
// a frame coded as fields. The engine cannot code any other height.
constexpr bool IsCroppable(uint32_t height, bool fields) { return height % (fields ? 4 : 2) == 0; }

// What the session record says of the pictures.
struct LanthSessionPictures {
  uint32_t profile = 0;
  uint32_t level = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool interlaced = false;
};

// The session record (slot 0) with the words that every encoder fills alike: the pictures, the manager's pitches and
// the device's reference tiling. The encoder adds its own words from word 9's high byte on.
std::array<uint32_t, 14> LanthSessionRecord(const DeviceCapsInfo& caps, const LANTHTaskManager& manager,
                                            const LanthSessionPictures& pictures);

// One record of a task and the buffer slot that carries it.
struct LanthSlotRecord {
  uint32_t slot = 0;
  const void* pRecord = nullptr;
};

// Puts the records in their slots, marks the task `type`, numbers it and submits it. A record that a slot refuses
// empties the task and fails.
LanthStatus SubmitRecords(Device& device, LANTHTaskManager& manager, LANTHEncoderTask& task, LanthTaskType type,
                          std::span<const LanthSlotRecord> records);

// A configuration task of the configuration's `sections`, each packed as the engine takes it; the picture control
// carries `referenceFrames`.
LanthStatus SubmitConfiguration(Device& device, LANTHTaskManager& manager, LANTHEncoderTask& task,
                                const LanthConfiguration& configuration, uint32_t referenceFrames, uint32_t sections,
                                const LanthReferenceAnswers& answers = {});

}  // namespace zyl
