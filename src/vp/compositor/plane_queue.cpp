/*
 * Translates the caller's plane records into queue nodes and answers the questions about them that
 * need more than one field. Optional parts of a record count only when their flag is set;
 * otherwise the node keeps its default. Colour space and cadence are reduced to the few cases that
 * the compositor tells apart, with a fallback for unknown values.
 */
#include "vp/compositor/plane_queue.h"

#include <algorithm>

#include "vp/compositor/rectangles.h"
#include "vp/filters/base/tuning.h"

namespace zyl {

PcomQueueNode PcomQueueNode::FromRecord(Device& device, const PcomPlaneRecord& record, Surface* surface) {
  const auto has = [&](uint32_t flag) { return (record.flags & flag) != 0; };
  PcomQueueNode node;
  // Kinds numbered above Graphics are treated as graphics.
  node.kind = std::min(record.planeKind, PcomPlaneKind::Graphics);
  node.surface = surface;
  // Only video can be a single field; graphics keep the whole frame whatever the record says.
  if (node.IsVideo() && IsAnyOf(record.field, PcomField::Top, PcomField::Bottom))
    node.field = record.field == PcomField::Top ? SampleIndex::TopField : SampleIndex::BottomField;
  node.srcRect = ToRect(record.srcRect);
  node.dstRect = ToRect(record.dstRect);

  if (has(pcom_plane::kAlpha)) node.alpha = std::min(record.alpha, kOpaqueAlpha);
  if (has(pcom_plane::kLumaKey)) node.lumaKey = {record.lumaKeyLow, record.lumaKeyHigh};
  if (has(pcom_plane::kSolid)) node.fillColor = record.fillColor;
  node.yuvMatrix = CscMatrix(device, SelectPlaneColorSpace(record, surface));

  const auto [brightness, contrast, hue, saturation] = record.procAmp;
  if (has(pcom_plane::kProcAmp)) node.procAmp = {brightness, contrast, hue, saturation};
  // Only the main video may drop its times this way. A sub-video with the same flag keeps them.
  const bool timesIgnored = node.kind == PcomPlaneKind::MainVideo && has(pcom_plane::kIgnoreTimes);
  if (has(pcom_plane::kTimes) && !timesIgnored) node.times = {record.startTime, record.endTime};
  if (has(pcom_plane::kFrameRate)) node.frameRate = record.frameRate;
  node.cadence = record.cadence;
  return node;
}

PcomQueueNode PcomQueueNode::Background(const RectF& rect, uint32_t color) {
  // With no surface and the default opaque alpha, this node hides what is below it, whatever the
  // top byte of its colour.
  PcomQueueNode node;
  node.dstRect = Truncate(rect);
  node.fillColor = color;
  node.derived = true;
  return node;
}

bool PcomQueueNode::HidesWhatIsBelow() const {
  if (opaque) return true;
  // A key can let lower planes through even at full opacity, so a keyed sub-video never counts as
  // hiding unless it is marked opaque.
  if (IsVideo()) return alpha == kOpaqueAlpha && !IsKeyed();
  return !surface && (alpha == kOpaqueAlpha || fillColor >> 24 == kOpaqueAlpha);
}

ColorSpaceId SelectPlaneColorSpace(const PcomPlaneRecord& record, const Surface* surface) {
  using enum ColorSpaceId;
  if (record.flags & pcom_plane::kColorSpace &&
      IsAnyOf(record.colorRange, PcomColorRange::Studio, PcomColorRange::Full)) {
    const bool full = record.colorRange == PcomColorRange::Full;
    if (record.colorStandard == PcomColorStandard::Bt601) return full ? Bt601Full : Bt601Studio;
    if (record.colorStandard == PcomColorStandard::Bt709) return full ? Bt709Full : Bt709Studio;
  }
  // Reached as well when the flag is set but the range or standard is not recognised. The guess is
  // always full range, and a plane without a surface gets BT.601.
  return surface && surface->GetSize().Area() > kStandardDefinitionArea ? Bt709Full : Bt601Full;
}

bool IsHighDefinitionArea(const RectF& picture) {
  // Negative extents become 0 before the cast, which would otherwise wrap them to huge sizes.
  const auto count = [](float extent) { return static_cast<uint32_t>(std::max(Truncate(extent), 0)); };
  return IsHighDefinition(Size{count(picture.Width()), count(picture.Height())});
}

CadenceState CadenceStateOf(uint32_t cadence) {
  constexpr uint32_t kLastThreeTwoPhase = 5, kFirstTwoTwoPhase = 17;
  // Values 1 to 5 are three-two and 17 and 18 are two-two; others, such as 0 or 6, are none.
  if (cadence >= 1 && cadence <= kLastThreeTwoPhase) return CadenceState::ThreeTwo;
  return IsAnyOf(cadence, kFirstTwoTwoPhase, kFirstTwoTwoPhase + 1) ? CadenceState::TwoTwo : CadenceState::None;
}

}  // namespace zyl
