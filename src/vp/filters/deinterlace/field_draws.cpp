/*
 * Runs the pixel-shader passes of deinterlacing, one plane and one draw to a call. An entry point
 * builds a FieldDraw from the planes, appends textures, targets and constants to it in a fixed
 * order, and ends with Run. A null plane is remembered rather than reported at once, so it is Run
 * that fails. Nothing is kept here between calls: what is known of earlier motion lives in the
 * history planes that the caller passes in.
 */
#include "vp/filters/deinterlace/field_draws.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/launch.h"
#include "shaders/vectors.h"
#include "vp/filters/base/draw_constants.h"

namespace zyl {
namespace {

constexpr Float4 Exactly(uint32_t bits) { return Splat(std::bit_cast<float>(bits)); }

// What is left of a pixel's motion after one frame, the motion from which and up to which a missing sample gains the
// freedom to leave the neighbouring fields for the current one, and a guard against an empty range.
using MotionTuning = std::array<Float4, 4>;

constexpr MotionTuning kLumaTuning = {
    Exactly(0x3F109091),  // 144 / 255
    Exactly(0x3D808081),  // 16 / 255
    Exactly(0x3E008081),  // 32 / 255
    Join(Exactly(0x38808081).xyz(), Exactly(0x39008081).w),
};
// Compared with the luma tuning, the freedom starts at less motion (10 against 16) but is complete
// only at more (40 against 32), and less of the old motion survives a frame.
constexpr MotionTuning kSensitiveTuning = {
    Splat(0.5f),
    Exactly(0x3D20A0A4),  // 10 / 255
    Exactly(0x3E20A0B2),  // 40 / 255
    Exactly(0x3880807F),
};

struct MotionProgram {
  ShaderId fieldShader;
  ShaderId frameShader;
  uint32_t jobTag;
  ChannelOrder order;  // of reading and of writing alike
  const MotionTuning& tuning;
};

// By MotionPass.
constexpr MotionProgram kMotionPrograms[] = {
    {ShaderId::MotionAdaptiveLumaField, ShaderId::MotionAdaptiveLumaFrame, job_tag::kMotionAdaptiveDeinterlace,
     ChannelOrder::Rgba, kLumaTuning},
    {ShaderId::DirectionalLumaField, ShaderId::DirectionalLumaFrame, job_tag::kDirectionalDeinterlace,
     ChannelOrder::Bgra, kSensitiveTuning},
    {ShaderId::MotionAdaptiveChromaField, ShaderId::MotionAdaptiveChromaFrame, job_tag::kMotionAdaptiveDeinterlace,
     ChannelOrder::Bgra, kSensitiveTuning},
    {ShaderId::MotionHistoryField, ShaderId::MotionHistoryFrame, job_tag::kMotionHistory, ChannelOrder::Bgra,
     kSensitiveTuning},
};

// Collects one pass's bindings. Every plane is seen as four samples to an element.
class FieldDraw {
 public:
  // The current plane is dereferenced here, before Require could refuse it, so it must not be
  // null. The planes are kept by reference and have to outlive the draw.
  FieldDraw(FieldOutput output, const FieldPlanes& planes, uint32_t jobTag, ChannelOrder order = ChannelOrder::Rgba)
      : m_output(output), m_planes(planes), m_order(order) {
    const Plane& field = *planes.current;
    RectF rect = planes.rect;
    // A partly covered last line counts as a whole one, but never past the field: a bottom of
    // 269.5 in a field of 270 lines becomes 270.
    rect.bottom = std::min(std::ceil(rect.bottom), static_cast<float>(field.GetHeight()));
    // The views end with the rectangle, so that the padding below a picture never leaks into its last line.
    m_size = {field.GetWidthInFormat(kFourSamples), static_cast<uint32_t>(std::max(Truncate(rect.bottom), 1))};

    // Moves the rectangle's corner to the destination's origin: a left edge of 16 with an origin
    // of 0 moves it by -16.
    const RectF dest = rect.Moved(planes.dstOrigin.x - rect.left, planes.dstOrigin.y - rect.top);
    m_call.source = ToElements(rect);
    m_call.dest = ToElements(dest).Scaled(1, output == FieldOutput::Frame ? 2 : 1);
    m_call.textureSize = m_size;
    m_call.jobTags.push_back(jobTag);
  }

  // One element across, and one line from a line of the field toward the missing line of the same number.
  float Column() const { return 1 / static_cast<float>(m_size.width); }
  // Line n of a top field is row 2n of the frame, and the missing row 2n + 1 lies toward line n +
  // 1, hence the plus. For a bottom field the missing row 2n lies toward line n - 1, hence the
  // minus. The constructor keeps the height at 1 or more, so the division is sound.
  float Line() const { return (m_planes.bottomField ? -1.0f : 1.0f) / static_cast<float>(m_size.height); }
  float IsBottom() const { return m_planes.bottomField ? 1.0f : 0.0f; }

  // The view covers the draw's lines times `linesPerFieldLine`, which is 2 for a plane that holds
  // both parities, and is cut at the plane's own height.
  void Read(const Plane* plane, uint32_t linesPerFieldLine = 1, TextureFilter filter = TextureFilter::Nearest) {
    if (!Require(plane)) return;
    // Bgra targets swap the first and third channel, so the views swap them too and a sample keeps
    // its place within the element.
    const Swizzle swizzle = m_order == ChannelOrder::Bgra ? kSwizzleZyxw : kSwizzleXyzw;
    const uint32_t lines = std::min(m_size.height * linesPerFieldLine, plane->GetHeight());
    m_call.textures.push_back(Filtered(filter, *plane, kFourSamples, swizzle).Limited(0, lines));
  }

  void Write(const Plane* plane) {
    if (Require(plane)) m_call.targets.push_back({*plane, kFourSamples, m_order, NumberType::Unorm});
  }

  // With field output the missing field is the first target and the field's own copy the second.
  // Targets added later follow these.
  void WritePicture() {
    if (m_output == FieldOutput::Frame) return Write(m_planes.outputFrame);
    Write(m_planes.outputOtherField);
    Write(m_planes.outputSameField);
  }

  void AddConstant(Float4 row) {
    // The register is the number of rows added so far, so the order of the AddConstant calls is
    // part of the contract with the shader.
    m_call.constants.push_back({static_cast<uint32_t>(m_call.constants.size()), row.x, row.y, row.z, row.w});
  }
  void SetSteps(Float4 steps) { m_call.vertexConstants.push_back(ExtraRow(steps.x, steps.y, steps.z, steps.w)); }
  void MoveSource(float x, float y) { m_call.source = m_call.source->Moved(x, y); }

  Status Run(Device& device, ShaderId id) const {
    return ZYL_CHECK(m_complete) ? Draw(device, id, m_call) : Status::Fail;
  }

 private:
  // Once cleared, the flag stays cleared: a later plane that is present does not make up for a
  // missing one.
  bool Require(const Plane* plane) {
    m_complete &= plane != nullptr;
    return plane;
  }

  // Takes in every element that the rectangle touches.
  RectF ToElements(const RectF& rect) const {
    // With two bytes to a pixel and four to an element the scale is 0.5, so pixels 3 to 9 become
    // 1.5 to 4.5 and are widened to elements 1 to 5.
    const float scale = static_cast<float>(m_planes.current->GetBytesPerPixel()) / kSamplesPerWord;
    return {std::floor(rect.left * scale), rect.top, std::ceil(rect.right * scale), rect.bottom};
  }

  FieldOutput m_output;
  const FieldPlanes& m_planes;
  ChannelOrder m_order;
  Size m_size;
  DrawCall m_call;
  bool m_complete = true;
};

void SetFieldSteps(FieldDraw& draw, MotionPass pass) {
  const float line = draw.Line();
  if (pass == MotionPass::Luma) return draw.SetSteps({0, line, 0, 0});
  // The last step is two lines long. For chroma it points down the field whatever the parity,
  // while for the other passes it turns with the sign of the line: in a bottom field of 270 lines
  // it is 2/270 for chroma and -2/270 otherwise.
  draw.SetSteps({-draw.Column(), line, -line, 2 * (pass == MotionPass::Chroma ? std::abs(line) : line)});
}

}  // namespace

Status DrawBob(Device& device, FieldOutput output, const FieldPlanes& planes) {
  FieldDraw draw(output, planes, job_tag::kBobDeinterlace);
  draw.WritePicture();
  if (output == FieldOutput::Frame) {
    // A plain stretch, placed so that the field's lines land on their own rows.
    draw.Read(planes.current, 1, TextureFilter::Bilinear);
    draw.MoveSource(0.5f, planes.bottomField ? 0 : 0.5f);
    return draw.Run(device, ShaderId::Copy);
  }
  draw.Read(planes.current);
  draw.SetSteps({0, draw.Line(), 0, 0});
  return draw.Run(device, ShaderId::SpatialDeinterlaceField);
}

Status DrawAdaptive(Device& device, FieldOutput output, const FieldPlanes& planes) {
  FieldDraw draw(output, planes, job_tag::kAdaptiveDeinterlace);
  draw.Read(planes.previous);
  draw.Read(planes.current);
  draw.WritePicture();
  if (output == FieldOutput::Frame) {
    draw.AddConstant({draw.Line(), draw.IsBottom(), 0, 0});
    return draw.Run(device, ShaderId::AdaptiveDeinterlaceFrame);
  }
  draw.SetSteps({0, draw.Line(), 0, 0});
  return draw.Run(device, ShaderId::AdaptiveDeinterlaceField);
}

Status DrawMotionPass(Device& device, MotionPass pass, FieldOutput output, const FieldPlanes& planes,
                      const MotionHistory& history) {
  // The enum's value is the index, so the table's rows must keep the order of MotionPass: Chroma
  // is 2 and takes the third row.
  const MotionProgram& program = kMotionPrograms[static_cast<size_t>(pass)];
  const bool frame = output == FieldOutput::Frame;
  FieldDraw draw(output, planes, program.jobTag, program.order);

  draw.Read(&history.sameParity, frame ? 2 : 1);
  // An update of the history alone skips the current field and the picture, so its textures and
  // targets are numbered differently from those of the other passes.
  if (pass != MotionPass::HistoryOnly) {
    if (!frame) draw.Read(&history.otherParity);
    draw.Read(planes.current);
    draw.WritePicture();
  }
  draw.Read(planes.previous);
  draw.Read(planes.next);
  // The history comes after the picture: it is the third target with field output, the second with
  // frame output, and the first when there is no picture.
  draw.Write(&history.sameParity);

  const float line = draw.Line();
  if (pass == MotionPass::DirectionalLuma) {
    // This row precedes the tuning and so moves it from registers 0 to 3 up to 1 to 4. With field
    // output the line steps are left to SetFieldSteps.
    draw.AddConstant(frame ? Float4{draw.Column(), line, -line, 2 * line} : Float4{draw.Column(), 0, 0, 0});
  }
  for (Float4 row : program.tuning) draw.AddConstant(row);
  // In a plane of both parities half a field line is one row: with 540 lines, 1/540 halved is
  // 1/1080.
  frame ? draw.AddConstant({line / 2, draw.IsBottom(), 0, 0}) : SetFieldSteps(draw, pass);
  return draw.Run(device, frame ? program.frameShader : program.fieldShader);
}

}  // namespace zyl
