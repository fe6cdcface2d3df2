// The full H.264 encoder of the older encode engine: pictures in, H.264 access units out, through the command ring,
// task manager, picture pool and reference manager that it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/config/lanth_hardware_config.h"
#include "encode/legacy/cm_session.h"
#include "encode/legacy/configuration.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/picture_pool.h"
#include "encode/legacy/reference_manager.h"
#include "encode/legacy/task_manager.h"

namespace zyl {

class Device;
class Surface;

// What the client asks for at creation.
struct LanthFullSetup {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  uint32_t profile = 0;
  uint32_t level = 0;
  uint32_t clientMode = 0;
  uint32_t preset = 5;
  uint32_t interlaced = 0;
  bool clientFlag = false;
  uint32_t referenceFrames = 0;  // 0: the encoder chooses
  uint32_t longTermOn = 0;
  uint32_t longTermCount = 0;
  bool singleInstance = false;
  uint32_t usage = 0;
  LanthStreamDescription stream;
};

// The picture parameters of one Encode, as the function parser builds them from the client's record.
struct LanthPictureParameters {
  uint8_t headers = 0;        // the sequence headers come before this picture
  uint8_t timingHeaders = 0;  // the buffering-period and picture-timing messages come before it
  std::array<uint8_t, 2> reserved0{};
  uint32_t structure = 1;  // 1 frame, 2 top field, 3 bottom field
  uint32_t type = 0;       // 0 the encoder decides, 1 non-reference P, 2 IDR, 3 I, 4 P, 5 B
  uint8_t noB = 0;
  // With no picture: send what is queued; with one, they are the picture's two content flags.
  uint8_t flush = 0;
  uint8_t flushContent = 0;
  uint8_t longTermUse = 0;
  uint16_t longTermIndex = 0;
  uint8_t longTermReset = 0;
  uint8_t reserved1 = 0;
  uint32_t longTermMask = 0;
  std::array<uint8_t, 2> controls{};
  uint8_t allowDirect = 0;
  uint8_t deviceOption = 0;
  uint8_t pictureOption = 0;
  std::array<uint8_t, 3> reserved2{};
};
static_assert(sizeof(LanthPictureParameters) == 32);

// The picture record's type as the reference manager takes it; nothing for a type past 5.
std::optional<LanthTaskPicture> TaskPictureOf(uint32_t type);

// One item of an Encode: a record or a surface, by its type.
struct LanthEncodeItem {
  uint32_t type = 0;
  uint64_t value = 0;
};

// The client's surfaces of types 3, 7 and 8 are its own values, which a captured command stream cannot replay.
namespace lanth_item {
inline constexpr uint32_t kPicture = 1;  // `LanthPictureParameters`
inline constexpr uint32_t kInput = 2;
inline constexpr uint32_t kOutput = 3;           // receives the reconstruction as well
inline constexpr uint32_t kMap = 6;              // `LanthMacroblockMap`
inline constexpr uint32_t kConvertedInput = 7;   // read by the engine in place of the picture
inline constexpr uint32_t kConvertedChroma = 8;  // the converted input's chroma
}  // namespace lanth_item

// The items of one Encode, by their types.
struct LanthEncodeItems {
  const LanthPictureParameters* pParameters = nullptr;
  Surface* pInput = nullptr;
  Surface* pOutput = nullptr;
  Surface* pConvertedInput = nullptr;
  Surface* pConvertedChroma = nullptr;
  uint32_t clientValues = 0;  // 1 << type for each of the client's surfaces that came
};

// False for an item of a type that no encoder takes.
bool ReadEncodeItems(std::span<const LanthEncodeItem> items, LanthEncodeItems& read);
// Each map of the items goes onto the picture in turn; false for a map of kind 0 or one that the picture refuses.
bool AttachMacroblockMaps(LANTHPicture& picture, std::span<const LanthEncodeItem> items);

// What a re-initialisation asks for, one record for every kind of encoder. The full encoder reads its group.
struct LanthReInitRecord {
  uint32_t kind = 0;  // 1 full, 2 scalable, 4 a kind that no encoder of this family takes
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t profile = 0;
  uint32_t level = 0;
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  uint32_t preset = 0;
  uint32_t interlaced = 0;
  uint32_t referenceFrames = 0;
  uint32_t longTermOn = 0;
  uint32_t longTermCount = 0;
  uint32_t singleInstance = 0;
  std::array<uint32_t, 15> scalable{};
  std::array<uint32_t, 2> third{};
};
static_assert(sizeof(LanthReInitRecord) == 120);

class LANTHEncoderH264Full {
 public:
  explicit LANTHEncoderH264Full(const LanthFullSetup& setup, LanthNotification notification = {})
      : m_setup(setup), m_notification(notification) {}
  LANTHEncoderH264Full(const LANTHEncoderH264Full&) = delete;
  LANTHEncoderH264Full& operator=(const LANTHEncoderH264Full&) = delete;
  virtual ~LANTHEncoderH264Full();

  virtual LanthStatus Initialize(Device& device);
  LanthStatus Release(Device& device);
  // Ends the session: throughput, release, the feature manager's session.
  static LanthStatus DestroyEncoder(Device& device, std::unique_ptr<LANTHEncoderH264Full> pEncoder);

  LanthStatus GetConfig(LanthConfiguration& configuration) const;
  LanthStatus ValidateConfig(Device& device, LanthConfiguration& configuration) const;
  virtual LanthStatus UpdateConfig(Device& device, const LanthConfiguration& request);
  virtual LanthStatus Encode(Device& device, std::span<const LanthEncodeItem> items, uint32_t& id);
  LanthStatus GetOutputs(Device& device, bool wait, uint32_t& count, LanthOutput* pOutputs);
  LanthStatus ReleaseOutputResource(Device& device, uint32_t id);
  LanthStatus Control(Device& device, uint32_t command);
  // Starts the session again with the record's picture size, rate, profile, level and references; the command ring
  // stays, the rest is made again.
  virtual LanthStatus ReInitialize(Device& device, const LanthReInitRecord& request);
  // Whether temporal and spatial layer indices lie within the engine's.
  bool FitsCapabilityLimits(uint32_t temporal, uint32_t spatial) const;
  // The client's force flag, which its function parser sets from the engine's answers: the next pictures are copied
  // before the engine reads them.
  void SetForceFlag(bool on) { m_forceFlag = on; }

  uint32_t GetClockMode() const;
  Engine GetEngineSlot() const;
  // The usage that the client asked for, where the engine's feature flag allows it.
  bool UsageOneMode() const;
  // Of an intra refresh: the macroblock columns that each picture refreshes and the pictures that a sweep takes;
  // both 0 without refresh.
  void GetRefreshLayout(const LanthConfiguration& configuration, uint32_t& steps, uint32_t& columns) const;
  bool IsInitialized() const { return m_initialized; }
  uint32_t GetReferenceFrames() const { return m_referenceFrames; }
  uint32_t GetFrameMacroblocks() const { return m_frameMacroblocks; }
  const LanthModeCaps& GetCaps() const { return m_caps; }
  const LanthFullSetup& GetSetup() const { return m_setup; }
  LANTHTaskManagerH264Full* GetTaskManager() const { return m_pTaskManager.get(); }

 protected:
  LanthStatus ValidateSessionParameters(Device& device);
  LanthStatus CreateEncodeSession(Device& device, uint16_t idrCounter);
  // Starts the session's new task manager, and the collector through which its reference manager hands it pictures.
  LanthStatus StartTaskManager(Device& device);
  // The reference manager's setup as every encoder of the engine makes it; the full encoder adds B pictures and fields.
  LanthReferenceSetup GetReferenceSetup(uint16_t idrCounter) const;
  LanthStatus SubmitDestroyTask(Device& device);
  // Destroys the engine's session and what serves it, the command ring aside, so that a new one can start.
  void EndEncodeSession(Device& device);
  LanthStatus FailEncode(Device& device, LANTHPicture* pPicture, LanthStatus status);
  // In usage-1 mode an input of another kind than the last makes the task manager remake the reference buffers, and
  // the picture must then be an IDR picture.
  LanthStatus DecideForce(Device& device, const Surface& input, bool& idr);
  // What the reference manager takes of a configuration.
  LanthLayerSettings GetLayerSettings(const LanthConfiguration& configuration, bool reset) const;
  // The defaults of every section for the session's values.
  LanthStatus SetDefaultConfig(const LanthSessionValues& values);
  // What the defaults are made for, from the setup.
  LanthSessionValues GetSessionValues() const;

  LanthFullSetup m_setup;
  LanthNotification m_notification;
  bool m_initialized = false;
  LanthModeCaps m_caps;
  uint32_t m_referenceFrames = 0;
  uint32_t m_frameMacroblocks = 0;
  bool m_bPicturesDropped = false;
  bool m_usageOption = false;  // the engine's feature flag of usage-1 mode
  bool m_engineOption = false;
  std::array<uint8_t, 6> m_features{};  // the H.264 record's feature flags
  bool m_forceFlag = false;
  // In usage-1 mode, whether the last input was of the protected kind; it sets both content flags of its record.
  bool m_contentFlag = false;
  LanthConfiguration m_configuration;
  uint32_t m_committedSections = 0;
  bool m_configurationPending = false;
  LanthCmRegistration m_cmSession;
  std::unique_ptr<LANTHCommandRing> m_pRing;
  std::unique_ptr<LANTHPicturePool> m_pPool;
  std::unique_ptr<LANTHTaskManagerH264Full> m_pTaskManager;
  std::unique_ptr<LANTHDriverPictureTaskCollector> m_pCollector;
  std::unique_ptr<LANTHReferenceManagerH264Full> m_pReferences;
};

// H.264 Table A-1's MaxFS and MaxDpbMbs; false, with level 1.2's, for an unknown level.
bool GetLevelLimits(uint32_t level, uint32_t& maxFrameSize, uint32_t& maxDpbMbs);
// Whether the count suits the level; a count of 0 is chosen.
bool CheckReferenceFrames(uint32_t& referenceFrames, uint32_t level, uint32_t frameMacroblocks, uint32_t minimum,
                          uint32_t longTermCount);

}  // namespace zyl
