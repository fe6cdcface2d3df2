// The picture decisions of the full H.264 encoder of the older engine: the type of each input picture, B pictures
// held back until their forward anchor has gone, the decoded-picture buffer inside the task manager's reference
// buffer, each picture's references and the marking operations for long-term references. Each decided picture goes
// to the collector, which makes it a picture-encode task.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "encode/legacy/lanth_status.h"
#include "encode/legacy/picture_record.h"

namespace zyl {

class Device;
class LANTHEncoderTask;
class LANTHPicture;
class LANTHTaskManagerGeneralPurpose;
class Surface;

// The picture types of a picture task.
enum class LanthTaskPicture : uint32_t { Undecided = 0, Idr = 1, I = 2, P = 3, B = 4, NonReferenceP = 5 };

struct LanthLongTermRequest {
  bool reset = false;
  uint16_t mask = 0;
  bool use = false;  // mark this picture long-term with `index`
  uint32_t index = 0;
};

// One input picture as the encoder hands it on.
struct LanthPictureTask {
  uint32_t sequence = 0;
  LANTHPicture* pPicture = nullptr;
  LanthTaskPicture type = LanthTaskPicture::Undecided;
  uint32_t parity = 0;         // 0 a frame, 1 top field, 2 bottom field
  bool headers = false;        // the sequence and picture parameter sets come first
  bool timingHeaders = false;  // the buffering-period and picture-timing messages come first
  bool noB = false;
  LanthLongTermRequest longTerm;
  std::array<uint32_t, 3> controls{};
  std::array<uint8_t, 2> contentFlags{};  // the picture's own
  bool contentFlag = false;               // the encoder's, which sets both of the picture's
  bool deviceOption = false;
  bool statistics = false;
  uint32_t statisticsSize = 0;
  uint64_t statisticsValue = 0;
  Surface* pOutput = nullptr;  // receives the reconstruction as well
  // The engine reads the picture from here in place of the attached one; its chroma may lie on a surface of its own.
  // Such a picture is coded as P from one reference, whatever its type would have been.
  Surface* pConvertedInput = nullptr;
  Surface* pConvertedChroma = nullptr;
};

// What the reference manager decided for one picture.
struct LanthDecision {
  LanthPictureType type = LanthPictureType::P;
  bool sequenceHeaders = false;
  bool timingHeaders = false;
  uint32_t idrPicId = 0;
  uint32_t frameNum = 0;
  uint32_t pictureOrder = 0;
  bool reference = true;
  uint32_t log2MaxFrameNum = 4;
  uint32_t log2MaxPictureOrder = 4;
  uint32_t reconstructionSlot = 0;
  LanthPictureDescriptor reconstruction;
  uint32_t longTermIndex = UINT32_MAX;
  uint32_t layer = 0;  // temporal
  LanthGroupCounts groupCounts{};
  uint32_t refreshCounter = 0;
  std::array<LanthReferenceEntry, 4> list0{};
  std::array<LanthReferenceEntry, 4> list1{};
  LanthPictureDescriptor first;
  LanthPictureDescriptor second;
  uint32_t list0Count = 0;
  uint32_t list1Count = 0;
  std::array<LanthMarking, 4> markings{};
  std::array<uint32_t, 4> referenceIds{};  // slots that the picture reads, for pairing tasks
};

// Receives the pictures that a reference manager decided.
class LanthPictureCollector {
 public:
  virtual ~LanthPictureCollector() = default;
  virtual bool AddPictureTask(const LanthPictureTask& task, const LanthDecision& decision) = 0;
};

// Counts the pictures of each type that a reference manager decides, without coding any: what a group will hold.
class LanthCountingCollector final : public LanthPictureCollector {
 public:
  bool AddPictureTask(const LanthPictureTask& task, const LanthDecision& decision) override;
  const LanthGroupCounts& GetCounts(uint32_t layer = 0) const { return m_counts[layer]; }

 private:
  std::array<LanthGroupCounts, 4> m_counts{};  // by temporal layer
};

// Makes decided pictures picture-encode tasks of the task manager.
class LANTHDriverPictureTaskCollector final : public LanthPictureCollector {
 public:
  LANTHDriverPictureTaskCollector(Device& device, LANTHTaskManagerGeneralPurpose& manager)
      : m_device(device), m_manager(manager) {}

  bool AddPictureTask(const LanthPictureTask& task, const LanthDecision& decision) override;

 private:
  bool SetConvertedInput(LANTHEncoderTask& task, const LanthPictureTask& picture);

  Device& m_device;
  LANTHTaskManagerGeneralPurpose& m_manager;
  uint32_t m_pictures = 0;
};

struct LanthReferenceSetup {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;       // of the reference buffer's luma
  uint32_t firstEntry = 0;  // where the decoded-picture buffer starts in the reference buffer
  uint32_t entrySize = 0;
  uint16_t idrCounter = 0;
  bool bPictures = false;
  uint32_t referenceFrames = 1;
  bool longTerm = false;
  uint32_t longTermCount = 0;
  // Field coding: each input picture is one field, of alternating parity, and each field has its own entry.
  bool interlaced = false;
  bool secondFieldIntra = false;  // the second field of an IDR frame is I, else P from the first
};

// The periods and counts that configuration changes.
struct LanthLayerSettings {
  uint32_t mode = 0;  // 1: usage-1 mode, which codes no B picture
  uint32_t bPictures = 0;
  uint32_t idrPeriod = 0;       // 0: never
  uint32_t intraPeriod = 0;     // 0: never
  uint32_t headerPeriod = 0;    // 0: with each IDR only
  uint32_t refreshPeriod = 0;   // pictures of an intra-refresh sweep; 0: no refresh
  uint32_t refreshColumns = 0;  // macroblock columns that each picture of a sweep refreshes
  bool reset = false;           // a new group: the queue goes out, and the group is counted again
};

class LANTHReferenceManagerH264Full {
 public:
  static constexpr uint32_t kMaxQueuedB = 64;

  // The pictures that the group counts look ahead after a reset.
  static constexpr uint32_t kGroupSimulationLength = 1024;

  LANTHReferenceManagerH264Full(LanthPictureCollector* pCollector, const LanthReferenceSetup& setup);
  LANTHReferenceManagerH264Full& operator=(const LANTHReferenceManagerH264Full&) = delete;
  virtual ~LANTHReferenceManagerH264Full() = default;

  bool SetLayerConfig(const LanthLayerSettings& settings);
  // Accepted: sent, or queued as a B picture.
  bool AddPicture(const LanthPictureTask& task);
  // Sends every queued picture: the newest as the anchor. The client's two flush bytes ask for it; neither changes
  // what goes out.
  bool Flush(uint8_t parity = 0, uint8_t content = 0);
  bool SetLongTermRequest(LanthTaskPicture type, const LanthLongTermRequest& request);

  uint32_t GetPendingCount() const { return static_cast<uint32_t>(m_queue.size()); }
  uint32_t GetBPictureCount() const { return m_settings.bPictures; }
  uint32_t GetFreeReferenceCount() const { return m_dpbSize - m_longTermCount - 1; }
  uint16_t GetIdrCounter() const { return m_idrCounter; }
  // The bits of a counter that takes values up to n, as the headers code it.
  static uint32_t GetLog2Bits(uint32_t n);

 private:
  // The group simulation's copy.
  LANTHReferenceManagerH264Full(const LANTHReferenceManagerH264Full&) = default;

  struct Entry {
    bool inUse = false;
    bool reference = false;
    uint32_t lumaOffset = 0;
    uint32_t chromaOffset = 0;
    uint32_t frameNum = 0;
    uint32_t pictureOrder = 0;
    uint32_t longTermIndex = UINT32_MAX;
    uint64_t age = 0;     // decode order
    uint32_t parity = 0;  // of a field: 1 top, 2 bottom
  };
  struct Queued {
    LanthPictureTask task;
    uint32_t order = 0;
  };

  // `endsFrame`: the picture is a frame, or the second field of its frame.
  bool Send(const LanthPictureTask& task, LanthPictureType type, uint32_t order, bool endsFrame = true);
  bool SelectReferences(LanthPictureType type, uint32_t order, uint32_t parity, LanthDecision& decision);
  bool PlaceReconstruction(LanthDecision& decision, const LanthPictureTask& task);
  LanthTaskPicture DecideType(const LanthPictureTask& task) const;
  bool SingleReference(const LanthPictureTask& task) const;
  bool AddField(const LanthPictureTask& task);
  bool FlushFields();
  bool SendQueuedAsB();
  LanthPictureDescriptor Describe(uint32_t slot, LanthPictureType type) const;
  // Runs the type decision of a copy of this manager, with a counting collector, over the rest of the group.
  void SimulateGroup(bool reset, LanthTaskPicture first);
  void StartGroup(LanthTaskPicture type);
  void CountDown(LanthPictureType type);

  LanthPictureCollector* m_pCollector = nullptr;
  LanthReferenceSetup m_setup;
  LanthLayerSettings m_settings;
  uint32_t m_dpbSize = 0;
  std::vector<Entry> m_dpb;
  std::vector<Queued> m_queue;
  uint16_t m_idrCounter = 0;
  uint32_t m_picturesSinceIdr = 0;  // in input order
  uint32_t m_frameNum = 0;          // of the next reference picture
  uint64_t m_decoded = 0;
  uint32_t m_longTermCount = 0;
  uint16_t m_longTermMarked = 0;
  LanthLongTermRequest m_request;
  bool m_resetPending = false;
  bool m_idrDue = true;
  bool m_groupReset = false;  // the group is counted again from the next picture
  bool m_simulating = false;  // a copy that counts
  LanthGroupCounts m_groupCounts{};
  uint32_t m_refreshCounter = 0;
  // Field coding.
  uint32_t m_lastParity = 0;
  bool m_secondField = false;  // the next field is the second of its frame
  LanthTaskPicture m_pairType = LanthTaskPicture::Undecided;
  bool m_pairQueued = false;  // the first field went into the B queue, and so will the second
};

}  // namespace zyl
