// The compositor: it lays video, graphics planes and solid colours over each other. This class takes the planes from
// the hosts and plans the passes; a back end only draws them.
#pragma once

#include <array>
#include <optional>

#include "vp/compositor/pass_planner.h"
#include "vp/compositor/pcom_interface.h"
#include "vp/compositor/presentation_ring.h"
#include "vp/compositor/system_planes.h"
#include "vp/compositor/video_processor.h"
#include "vp/filters/stereo_filters.h"

namespace zyl {

class Pcom : public PcomInterface {
 public:
  // pcom.cpp
  PcomResult Create(Device& device, const PcomCreateRecord& record, PcomCreateResult& result, uint32_t sourceId) final;
  PcomResult BeginFrame(Device& device, const PcomBeginFrameRecord& record, Surface* target) final;
  PcomResult EndFrame(Device& device, const PcomEndFrameRecord& record) final;
  PcomResult Present(Device& device, PcomPresentRecord& record) final;
  PcomResult DrainPresentation(Device& device) final;
  void ReleaseResources(Device& device) override;

  std::optional<float> GetChangedFrameRate() const final {
    return m_frameRateChanged ? std::optional(m_frameRate) : std::nullopt;
  }
  uint32_t GetCreateFlags() const final { return m_createFlags; }
  void UseDirectTarget() final { m_displayRotation = 0; }

  // pcom_caps.cpp
  PcomResult GetCaps(Device& device, const PcomCapsRequest& request, PcomCaps& caps) final;

  // pcom_planes.cpp
  PcomResult QueuePlanes(Device& device, const PcomPlaneRequest& request, std::span<Surface* const> surfaces,
                         uint32_t view) final;
  PcomResult AddPlanes(Device& device, std::span<const PcomPlaneRecord> records, std::span<Surface* const> surfaces,
                       Surface& target, const RectF& rect) final;

  // pcom_streams.cpp
  Status BltStreams(Device& device, const PcomStreamBlt& blt, bool compose) final;

 protected:
  // How a stream's picture reaches the composition.
  enum class StreamRoute {
    Direct,     // as it is
    Processed,  // through the pipeline, at its own size
    Scaled,     // through the pipeline, which also puts it in its place
  };

  // Where the two back ends differ behind the one protocol.
  struct BackEnd {
    PassPlanner::StackTest canDraw;
    bool composesTenBitYuv = false;  // into the deep-colour ring
    // A caller's target for a display turned by half a turn is drawn turned; by a quarter, upright.
    bool turnsTargetByHalf = false;
  };

  explicit Pcom(const BackEnd& backEnd) : m_backEnd(backEnd) {}

  // Stops at the first pass that fails.
  virtual Status DrawPasses(Device& device, const PcomOutput& output, std::span<const PcomPass> passes) = 0;
  virtual bool IsVideo(const Surface& stream) const = 0;
  virtual StreamRoute ChooseRoute(Device& device, const PcomStreamBlt& blt, const PcomStream& stream) const = 0;

 private:
  enum class State { Constructed, Created, FrameBegun, PlanesQueued, FrameComposed };

  static constexpr size_t kViews = 2;
  static constexpr size_t kSubVideoProcessor = kViews;  // the main video has one for each view

  // pcom.cpp
  static bool IsStereoFormatSupported(PcomStereoFormat format);
  static bool IsFrameSequential(PcomStereoFormat format);
  PcomResult SetUpDirectTarget(Device& device);
  PcomResult SetUpRing(Device& device, const PcomCreateRecord& record, uint32_t sourceId);
  PcomResult SetUpDisplay(Device& device, uint32_t sourceId);
  PcomResult Activate(Device& device);
  PcomResult TakeDirectTarget(Device& device, const PcomBeginFrameRecord& record, Surface* target);
  PcomResult TakeBackBuffer(const Surface* target);
  void SetOutputMode(Device& device, uint32_t beginFlags);
  PresentationRing::Frame DescribeFrame() const { return {m_targetRect, m_flipData, m_fullScreen}; }

  // pcom_caps.cpp
  static DeinterlaceMode LevelOf(uint32_t deinterlaceCapability);

  // pcom_planes.cpp
  PcomResult QueuePlane(Device& device, PcomPlaneRecord record, Surface* surface, PcomPlaneQueue& queue);
  bool ClipToOutput(PcomQueueNode& node, const Rect& wanted) const;
  PcomResult ShrinkToStandardDefinition(Device& device, PcomQueueNode& node);
  PcomResult QueueSubRects(const PcomPlaneRecord& record, PcomPlaneQueue& queue) const;

  // pcom_streams.cpp
  Status ComposeStreams(Device& device, const PcomStreamBlt& blt, size_t view);

  // pcom_views.cpp
  PcomResult ComposeFrame(Device& device);
  PcomResult ComposePackedViews(Device& device, size_t first, size_t second);
  PcomResult ComposeView(Device& device, size_t view, Surface& target, RectF rect);
  PcomResult ProcessVideo(Device& device, PcomQueueNode& node, size_t processor);
  void NoteFrameRate(const PcomQueueNode* mainVideo);
  PcomResult ComposeQueue(Device& device, const PcomOutput& output, const RectF& rect, PcomPlaneQueue& queue);
  Status ConvertStackedPlane(Device& device, PcomPlaneQueue& queue);
  void AnnounceWork(Device& device, std::span<const PcomBlock> blocks) const;

  const BackEnd m_backEnd;
  State m_state = State::Constructed;

  // From Create.
  uint32_t m_createFlags = 0;
  PcomStereoFormat m_stereoFormat = PcomStereoFormat::None;
  uint32_t m_displayRotation = 0;
  bool m_announcedActive = false;
  std::optional<PresentationRing> m_ring;  // none when the caller brings the targets
  std::array<std::optional<PCOMVideoProcessor>, kViews + 1> m_videoProcessors;
  std::array<WorkSurface, kViews> m_stereoViewSurfaces;

  // The frame in the making.
  Surface* m_pTarget = nullptr;
  SurfaceFormatId m_outputFormat = SurfaceFormatId::Xrgb8888;
  RectF m_outputRect;  // on the display
  RectF m_targetRect;  // the same, turned into the target
  uint32_t m_beginFlags = 0;
  float m_frcStrength = 0;
  std::optional<PcomFlipData> m_flipData;
  bool m_sdCopyTaken = false;
  std::array<PcomPlaneQueue, kViews> m_views;

  bool m_fullScreen = false;
  bool m_fullScreenSuppressed = true;
  float m_frameRate = 0;
  bool m_frameRateChanged = false;

  SystemPlaneCache m_systemPlanes;
  WorkSurface m_sdCopy;
  std::vector<WorkSurface> m_stackedCopies;
  BlockCache m_blocks;
  LazyFilter<ComposeViewsFilter> m_composeViewsFilter;
  LazyFilter<AnaglyphFilter> m_anaglyphFilter;
};

}  // namespace zyl
