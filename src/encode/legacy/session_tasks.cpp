#include "encode/legacy/session_tasks.h"

#include <algorithm>

#include "core/config/device_caps_info.h"

namespace zyl {

bool FitsModeCaps(const LanthModeCaps& caps, uint32_t width, uint32_t height, uint32_t profile, uint32_t level) {
  return width >= caps.minSize.width && width <= caps.maxSize.width && height >= caps.minSize.height &&
         height <= caps.maxSize.height && std::ranges::find(caps.profiles, profile) != caps.profiles.end() &&
         std::ranges::find(caps.levels, level) != caps.levels.end();
}

std::array<uint32_t, 14> LanthSessionRecord(const DeviceCapsInfo& caps, const LANTHTaskManager& manager,
                                            const LanthSessionPictures& pictures) {
  return {1,
          pictures.profile,
          pictures.level,
          pictures.interlaced ? 1u : 0u,
          pictures.width,
          pictures.height,
          manager.GetLumaPitch(),
          manager.GetChromaPitch(),
          caps.GetHardwareConfig().AlignHeight(pictures.height, pictures.interlaced) / 8,
          ReferenceTilingBytes(caps.GetSettings().refTilingFormat)};
}

LanthStatus SubmitRecords(Device& device, LANTHTaskManager& manager, LANTHEncoderTask& task, LanthTaskType type,
                          std::span<const LanthSlotRecord> records) {
  task.SetType(type);
  for (const LanthSlotRecord& record : records) {
    const LanthBuffer entry{.pRecord = record.pRecord};
    if (task.SetBuffer(device, record.slot, &entry) != LanthStatus::Ok) {
      static_cast<void>(task.Reset(device));
      return LanthStatus::Fail;
    }
  }
  task.SetOutputId(manager.GetNextSequenceNumber());
  return manager.SubmitTask(device);
}

LanthStatus SubmitConfiguration(Device& device, LANTHTaskManager& manager, LANTHEncoderTask& task,
                                const LanthConfiguration& c, uint32_t referenceFrames, uint32_t sections,
                                const LanthReferenceAnswers& answers) {
  using namespace lanth_section;
  const std::array<uint32_t, 27> pictureControl = PackPictureControl(c.pictureControl, referenceFrames, answers);
  const std::array<uint32_t, 11> layers = PackLayerStructure(c.layers);
  const std::array<uint32_t, 17> section11 = PackSection11(c.section11);
  std::array<uint32_t, 16> timing = c.pictureTiming;
  for (uint32_t k = 7; k <= 9; ++k) timing[k] &= 0x3FFFFF;
  for (uint32_t k = 10; k <= 12; ++k) timing[k] &= 0x1FFFF;
  struct Section {
    uint32_t bit = 0;
    LanthSlotRecord record;
  };
  constexpr uint32_t kSections = 11 + kLanthLayerSlots;
  std::array<Section, kSections> table = {{{kPictureControl, {lanth_slot::kPictureControl, pictureControl.data()}},
                                           {kLayers, {lanth_slot::kLayerStructure, layers.data()}},
                                           {kMotionSearch, {lanth_slot::kMotionSearch, c.motionSearch.data()}},
                                           {kSection11, {lanth_slot::kSection11, section11.data()}},
                                           {kSection12, {lanth_slot::kSection12, &c.section12}},
                                           {kVui, {lanth_slot::kVui, c.vui.data()}},
                                           {kBufferingPeriod, {lanth_slot::kBufferingPeriod, c.bufferingPeriod.data()}},
                                           {kPictureTiming, {lanth_slot::kPictureTiming, timing.data()}},
                                           {kRegions, {lanth_slot::kRegions, c.regions.data()}},
                                           {kSection17, {lanth_slot::kSection17, c.section17.data()}},
                                           {kSection19, {lanth_slot::kLastConfiguration, &c.section19}}}};
  for (uint32_t layer = 0; layer < kLanthLayerSlots; ++layer)
    table[11 + layer] = {Rates(layer), {lanth_slot::kFirstLayerRates + layer, c.rates[layer].data()}};
  std::array<LanthSlotRecord, kSections> records{};
  size_t count = 0;
  for (const Section& section : table)
    if (sections & section.bit) records[count++] = section.record;
  return SubmitRecords(device, manager, task, LanthTaskType::Configure, std::span(records.data(), count));
}

}  // namespace zyl
