/*
 * Scales NV12 and P010 pictures on compute programs and kernels, with tables of filter weights for
 * each ratio, and can convert to RGB on the way. NV12toNV12 and YUVtoRGB32 pick a program, let
 * CheckState compare the job with the last one, run Initialize when something changed, then Bind
 * and Dispatch. The kernel paths set up their arguments on every call. All paths share the
 * coefficient tables, so a kernel path clears m_initialized to make the next program call fill
 * them again. Geometry decides how a picture is cut into groups, and both constants and dispatch
 * are derived from it.
 */
#include "vp/filters/scaling/content_adaptive_scaling_filter.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "core/blt/csc_matrix.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/shading/shader_manager.h"
#include "shaders/kernels/conversion.h"
#include "shaders/kernels/scaling.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/plane_rects.h"
#include "vp/filters/blit/video_textures.h"
#include "vp/qad_visualizer.h"

namespace zyl {

// One scaling program and the mode it serves. CheckState keeps a pointer to the entry in use, so
// entries must outlive the call; both places that define them make them static.
struct MoravelContentAdaptiveScalingFilter::Program {
  ScalingMode mode;
  bool toRgb;
  ShaderId id;
  const char* label;
};

namespace {

using enum ScalingMode;

constexpr int32_t kShortTaps = 4;
constexpr int32_t kLongTaps = 8;
constexpr int32_t kDefaultRingingShift = 2;

// In words.
constexpr uint32_t kLongTableSize = kLongTaps * kCoarsePhases;
constexpr uint32_t kFineTableSize = kShortTaps * kFinePhases;
constexpr uint32_t kColorTableSize = 16;

// How the work is cut up, and the shared memory that a group then needs.
struct Geometry {
  // Rounded up to whole groups, so it can cover more than the picture.
  Int2 threads;  // in all
  Int2 group;
  Int2 perThread{1, 1};
  // Source rows that one group reads, with the extra taps, before rounding. It stays 0 in layouts
  // that work along rows.
  float rowSpan = 0;
  int32_t rowCount = 0;
  int32_t rowWidth = 0;
  int32_t rowBytes = 0;
  int32_t tableBytes = 0;
};

// A picture of 1920 x 1080 with 1 x 4 pixels a thread and groups of 8 x 16 needs 1920 x 270
// threads, which becomes 1920 x 272.
Int2 ThreadsFor(Int2 size, Int2 perThread, Int2 group) {
  return Map([](int32_t pixels, int32_t each, int32_t unit) { return AlignUp(DivideRoundUp(pixels, each), unit); },
             size, perThread, group);
}

// `ratio` is source over destination. Enlarging counts as 1, so the width never falls below one
// source column for each column made. For 32 threads of 8 columns at ratio 1 and 8 taps it is 256
// + 8 + 32 = 296.
int32_t RowWidth(int32_t groupWidth, int32_t columnsPerThread, float ratio, int32_t taps) {
  return Truncate(static_cast<float>(groupWidth * columnsPerThread) * std::max(1.0f, ratio)) + taps + groupWidth;
}

// One Float4 for every four columns that a thread makes. The division is whole, so the column
// count must be a multiple of 4: 8 columns in a group of 32 take 2 * 32 * 16 = 1024 bytes.
int32_t TableBytes(int32_t groupWidth, int32_t columnsPerThread) {
  return columnsPerThread / 4 * groupWidth * int32_t{sizeof(Float4)};
}

// Each thread makes a short run of one column.
Geometry ColumnGeometry(Int2 size, float verticalRatio, int32_t taps, int32_t rowsPerThread, Int2 group = {8, 16}) {
  Geometry geometry{
      .threads = ThreadsFor(size, {1, rowsPerThread}, group), .group = group, .perThread = {1, rowsPerThread}};
  // At ratio 2 with 4 taps, 16 threads of 4 rows span 64 * 2 + 3 = 131 source rows. With 8 columns
  // of floats that takes 4192 bytes.
  geometry.rowSpan = static_cast<float>(group.y * rowsPerThread) * verticalRatio + static_cast<float>(taps - 1);
  // The added fraction rounds a partial row up: a span of 73.4 takes 74 rows, while a whole span
  // keeps its count.
  geometry.rowCount = Truncate(geometry.rowSpan + 0.9999f);
  geometry.rowBytes = geometry.rowCount * group.x * int32_t{sizeof(float)};
  return geometry;
}

// Shrinking on either axis halves the run of a thread, which offsets the extra source each pixel
// needs. At ratio 2 a group of 32 then spans 32 * 4 * 2 = 256 source columns, as many as at ratio
// 1 with runs of 8.
int32_t PixelsPerThread(Float2 ratio) { return ratio.x > 1 || ratio.y > 1 ? 4 : 8; }

// Each thread makes a short run of one row.
Geometry RowGeometry(Int2 size, Float2 ratio) {
  constexpr Int2 kGroup = {32, 2};
  const Int2 perThread{PixelsPerThread(ratio), 1};
  // At ratio 1 the width is 296, so the two rows of a group take 2 * 296 * 4 = 2368 bytes, and the
  // table 1024 more.
  const int32_t rowWidth = RowWidth(kGroup.x, perThread.x, ratio.x, kLongTaps);
  return {.threads = ThreadsFor(size, perThread, kGroup),
          .group = kGroup,
          .perThread = perThread,
          .rowWidth = rowWidth,
          .rowBytes = kGroup.y * rowWidth * int32_t{sizeof(float)},
          .tableBytes = TableBytes(kGroup.x, perThread.x)};
}

Geometry GeometryOf(ShaderId id, ScalingMode mode, Int2 size, Float2 ratio) {
  // Tested before the mode, because the halving program is also listed as Taps4x4 and would
  // otherwise get the layout of the general one.
  if (id == ShaderId::ScaleNv12Half) {
    // A group makes one column less than it has threads.
    constexpr Int2 kGroup = {16, 4};
    Geometry geometry = ColumnGeometry(size, ratio.y, kShortTaps, 1, kGroup);
    // A width of 1920 needs 1920 / 15 = 128 groups, so 2048 threads are started across. Rounding
    // the width to 16 as elsewhere would give 120 groups and leave columns unmade.
    geometry.threads.x = DivideRoundUp(size.x, kGroup.x - 1) * kGroup.x;
    return geometry;
  }
  // The 2x2 programs gather no rows in shared memory, so the byte counts keep their zeros.
  if (mode == Taps2x2) return {.threads = ThreadsFor(size, {2, 2}, {32, 2}), .group = {32, 2}};
  return mode == Taps4x4 ? ColumnGeometry(size, ratio.y, kShortTaps, 4) : RowGeometry(size, ratio);
}

// The polyphase kernels size their local memory by the width of a source row.
Geometry KernelGeometry(Int2 size, Float2 ratio, int32_t taps) {
  constexpr int32_t kColumns = 8;
  Geometry geometry = ColumnGeometry(size, ratio.y, taps, taps == kShortTaps ? 4 : PixelsPerThread(ratio));
  // Replaces the size worked out by columns; the rows per thread and the row span from
  // ColumnGeometry stay in use. With 8 taps at ratio 1 the width is 64 + 8 + 8 = 80, and 16 such
  // rows take 5120 bytes.
  geometry.rowBytes = geometry.group.y * RowWidth(geometry.group.x, kColumns, ratio.x, taps) * int32_t{sizeof(float)};
  geometry.tableBytes = TableBytes(geometry.group.x, kColumns);
  return geometry;
}

WorkSize WorkOf(const Geometry& geometry) {
  // The thread counts are multiples of the group, so the work divides into full groups.
  return Items(geometry.threads.x, geometry.threads.y).InGroupsOf(geometry.group.x, geometry.group.y);
}

LocalArgument LocalMemoryOf(const Geometry& geometry) {
  // Rows and table share one block of local memory, so the kernel gets the sum of both sizes.
  return {static_cast<uint32_t>(geometry.rowBytes + geometry.tableBytes)};
}

Int4 AsVector(const PixelArea& area) { return Join(area.origin, area.size); }

// Only left siting moves the horizontal position to 0; any other siting counts as centred. The
// vertical position is 0.5 for all.
Float2 KernelSitingOf(const Surface& surface) {
  return {surface.Traits().chromaSiting == ChromaSiting::Left ? 0 : 0.5f, 0.5f};
}

// The 2:1 program is told no origins.
bool IsHalved(const Device& device, const ScalerJob& job) {
  const PixelArea source = AreaOf(job.srcRect);
  const PixelArea dest = AreaOf(job.dstRect);
  // 1920 x 1080 to 960 x 540 qualifies when both rectangles start at 0, 0. A size that is off by
  // one pixel does not, and the tweak must be on, which by default it is not.
  return source.size == dest.size * 2 && source.origin == Int2{} && dest.origin == Int2{} &&
         Tweak(device, "HalfSizeScaler", false);
}

// A surface of stacked fields has no frame.
bool HasFrames(const ScalerJob& job) { return job.src.GetSample() && job.dst.GetSample(); }

void Label(Device& device, Surface& surface, const char* text, uint32_t background) {
  // The status is dropped on purpose, so a label that cannot be drawn does not fail a picture that
  // was scaled.
  static_cast<void>(
      QADVisualizer::PrintText(device, surface, text, kLabelMargin, kLabelMargin, kLabelWhite, background));
}

}  // namespace

auto MoravelContentAdaptiveScalingFilter::FindProgram(ScalingMode mode, bool toRgb) -> const Program* {
  using enum ShaderId;
  static constexpr Program kPrograms[] = {
      {Taps2x2, false, ScaleNv12Taps2x2, "NV12toNV12 2x2"},
      {Taps4x4, false, ScaleNv12Taps4x4, "NV12toNV12 4x4"},
      {Taps8x4, false, ScaleNv12Taps8x4, "NV12toNV12 8x4"},
      {Taps8x8, false, ScaleNv12Taps8x8, "NV12toNV12 8x8"},
      {ContentAdaptive, false, ScaleNv12Adaptive, "NV12toNV12 ContentAdaptive"},
      {Taps2x2, true, ScaleToRgbTaps2x2, "NV12toRGB 2x2"},
      {Taps4x4, true, ScaleToRgbTaps4x4, "NV12toRGB 4x4"},
      {Taps8x4, true, ScaleToRgbTaps8x4, "NV12toRGB 8x4"},
      {Taps8x8, true, ScaleToRgbTaps8x8, "NV12toRGB 8x8"},
      {ContentAdaptive, true, ScaleToRgbAdaptive, "NV12toRGB ContentAdaptive"},
  };
  // The table is static, so the pointer returned stays valid and equal from call to call, which
  // CheckState relies on. A mode without an entry raises an assertion and returns null, which the
  // callers turn into Fail.
  for (const Program& program : kPrograms)
    if (program.mode == mode && program.toRgb == toRgb) return &program;
  // Reported under the step that meets the mode.
  ReportAssertion({"MoravelContentAdaptiveScalingFilter::Initialize", __FILE__, __LINE__},
                  "MoravelContentAdaptiveScalingFilter::Initialize, filter mode is invalid!");
  return nullptr;
}

Status MoravelContentAdaptiveScalingFilter::NV12toNV12(Device& device, const ScalerJob& job, ScalingMode mode) {
  static constexpr Program kHalving = {Taps4x4, false, ShaderId::ScaleNv12Half, "NV12toNV12 4x4 2:1"};
  const FilterScope scope(device, FilterId::ContentAdaptiveScaling);
  // The halving program replaces only the 4x4 mode; the other modes keep their own program even at
  // exactly 2:1.
  const Program* pProgram = mode == Taps4x4 && IsHalved(device, job) ? &kHalving : FindProgram(mode, false);
  if (!pProgram || !HasFrames(job)) return Status::Fail;

  CheckState(device, job, *pProgram, nullptr);
  // When this fails the flag stays false, so the next call tries again even with an unchanged job.
  if (!m_initialized) ZYL_TRY(Initialize(device, job, *pProgram, nullptr));
  DispatchCall call{.images = {*job.dst.GetPlane(0), *job.dst.GetPlane(1)}};
  Bind(job, *pProgram, call);
  ZYL_TRY(Dispatch(device, pProgram->id, call));
  Label(device, job.dst, pProgram->label, mode == Taps4x4 ? kLabelBackground : 0);
  return Status::Ok;
}

Status MoravelContentAdaptiveScalingFilter::YUVtoRGB32(Device& device, const ScalerJob& job, const CscMatrix& matrix,
                                                       ScalingMode mode) {
  const FilterScope scope(device, FilterId::ContentAdaptiveScaling);
  const Program* pProgram = FindProgram(mode, true);
  if (!pProgram || !HasFrames(job)) return Status::Fail;
  // P010 leaves for its own kernel here, which uses four taps whatever the mode. The matrix is
  // written first because the kernel reads it from that buffer, and CheckState is bypassed, so it
  // is written on every call.
  if (job.src.GetFormat() == SurfaceFormatId::P010) {
    ZYL_TRY(m_colorConstants.Write(device, matrix.GetShaderConstants()));
    return P010Csc44(device, job);
  }

  CheckState(device, job, *pProgram, &matrix);
  if (!m_initialized) ZYL_TRY(Initialize(device, job, *pProgram, &matrix));
  const ChannelOrder order = IsRgb32Format(job.dst.GetFormat()) ? ChannelOrder::Bgra : ChannelOrder::Rgba;
  DispatchCall call{.images = {{*job.dst.GetPlane(), PlaneFormat::None, order}}};
  Bind(job, *pProgram, call);
  // Pushed after Bind, so the colour table sits behind the coefficient tables: slot 0 for 2x2 and
  // slot 1 for 4x4. Bind also takes an empty buffer list to mean that no shared memory is needed,
  // which an earlier push would upset.
  call.buffers.push_back(Reads(m_colorConstants.GetPlane(), sizeof(float), kColorTableSize));
  ZYL_TRY(Dispatch(device, pProgram->id, call));

  Label(device, job.dst, pProgram->label, kLabelBackground);
  if (mode == Taps8x8 || mode == Taps8x4) {
    static_cast<void>(
        QADVisualizer::PrintOnPlane(device, *job.src.GetPlane(), pProgram->label, kLabelMargin, kLabelMargin, 0xFF, 0));
  }
  return Status::Ok;
}

// Gathers what Initialize turns into constants and tables, and marks them stale when any of it
// changed. A new input to Initialize needs a field here too, or a change in it alone would go
// unnoticed. Without a matrix the colour constants count as zeros.
void MoravelContentAdaptiveScalingFilter::CheckState(Device& device, const ScalerJob& job, const Program& program,
                                                     const CscMatrix* pMatrix) {
  const State state{.pProgram = &program,
                    .dstRect = job.dstRect,
                    .srcRect = job.srcRect,
                    .edgeTweak = Tweak(device, "ScalerRingingShift", kDefaultRingingShift),
                    .inverseGamma = GetStaticGammaExponent(device, GammaTweak::Denominator),
                    .colorConstants = pMatrix ? pMatrix->GetShaderConstants() : std::array<float, 12>{},
                    .chromaOffset = ChromaOffsetOf(job.src),
                    .flip = job.flip};
  if (state == m_state) return;
  m_state = state;
  m_initialized = false;
}

Status MoravelContentAdaptiveScalingFilter::Initialize(Device& device, const ScalerJob& job, const Program& program,
                                                       const CscMatrix* pMatrix) {
  const PixelArea dest = AreaOf(job.dstRect);
  // Bind calls GeometryOf with the same inputs, so the layout described in these constants is the
  // one dispatched.
  const Geometry geometry = GeometryOf(program.id, program.mode, dest.size, job.Ratio());
  const ScalerConstants constants{.source = AreaOf(job.srcRect),
                                  .dest = dest,
                                  .ratio = job.Ratio(),
                                  .chromaOffset = m_state.chromaOffset,
                                  .flip = m_state.flip,
                                  .inverseGamma = m_state.inverseGamma,
                                  .horizontalTaps = kLongTaps,
                                  .ringingShift = m_state.edgeTweak,
                                  .columnsPerThread = geometry.perThread.x,
                                  .rowsPerThread = geometry.perThread.y,
                                  .rowSpan = geometry.rowSpan,
                                  .rowCount = geometry.rowCount,
                                  .rowWidth = geometry.rowWidth,
                                  .rowBytes = geometry.rowBytes};
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_dispatchConstants, geometry.threads.x, geometry.threads.y,
                                      GridHeader::kDimensions, geometry.group.x, geometry.group.y));
  ZYL_TRY(m_mainConstants.Write(device, constants.Pack(program.id, ShaderManager::Of(device).GetTable())));
  ZYL_TRY(UpdateCoefficients(device, job.Ratio(), program));
  if (pMatrix) ZYL_TRY(m_colorConstants.Write(device, m_state.colorConstants));
  // Set only after every buffer is written; a failure part way leaves the filter marked as not
  // ready.
  m_initialized = true;
  return Status::Ok;
}

// Fills everything in the call that the output format does not decide. The order of the buffers is
// the order of their slots, and the tables bound must be those that UpdateCoefficients fills for
// the same program. The 2x2 and halving programs get none.
void MoravelContentAdaptiveScalingFilter::Bind(const ScalerJob& job, const Program& program, DispatchCall& call) const {
  const auto bind = [&](const PolyphaseTable& table, uint32_t size) {
    call.buffers.push_back(Reads(table.GetPlane(), sizeof(float), size));
  };
  if (program.mode == Taps4x4 && program.id != ShaderId::ScaleNv12Half) {
    // One table serves both directions.
    bind(m_horizontal, kFineTableSize);
  } else if (program.mode != Taps2x2 && program.id != ShaderId::ScaleNv12Half) {
    bind(m_horizontal, kLongTableSize);
    bind(m_vertical, kLongTableSize);
    // The adaptive programs are bound without a chroma table, and UpdateCoefficients makes none
    // for them.
    if (program.mode != ContentAdaptive) bind(m_chromaHorizontal, kLongTableSize);
  }

  const Geometry geometry = GeometryOf(program.id, program.mode, AreaOf(job.dstRect).size, job.Ratio());
  // With 2x2 the sampler does the blending, so luma needs bilinear filtering there; the other
  // programs weight single texels.
  const TextureFilter lumaFilter = program.mode == Taps2x2 ? TextureFilter::Bilinear : TextureFilter::Nearest;
  // Divides evenly, as the threads were rounded to groups: 1920 x 272 threads in groups of 8 x 16
  // make 240 x 17.
  const Int2 groups = geometry.threads / geometry.group;
  call.constants = {m_dispatchConstants.GetPlane(), m_mainConstants.GetPlane()};
  // Chroma goes into slot 0 and luma into slot 1.
  call.textures = {EndingAt(Bilinear(*job.src.GetPlane(1)), job.srcRect),
                   EndingAt(Filtered(lumaFilter, *job.src.GetPlane(0)), job.srcRect)};
  call.groups = {static_cast<uint32_t>(groups.x), static_cast<uint32_t>(groups.y)};
  call.threads = {static_cast<uint32_t>(geometry.group.x), static_cast<uint32_t>(geometry.group.y)};
  call.jobTags = {job_tag::kContentAdaptiveScaling};
  if (!call.buffers.empty()) {
    // The adaptive NV12 program counts only its rows; the others add the room for the table.
    call.groupSharedBytes = geometry.rowBytes + (program.id == ShaderId::ScaleNv12Adaptive ? 0 : geometry.tableBytes);
  }
}

Status MoravelContentAdaptiveScalingFilter::UpdateCoefficients(Device& device, Float2 ratio, const Program& program) {
  if (program.mode == Taps2x2 || program.id == ShaderId::ScaleNv12Half) return Status::Ok;
  // The one table is shaped by the horizontal ratio, and the vertical pass uses it as well.
  if (program.mode == Taps4x4) return m_horizontal.UpdateLanczosCoefficients(device, ratio.x, kShortTaps, kFinePhases);

  // Only 8x4 takes the short filter down the columns; 8x8 and the adaptive mode use eight taps
  // both ways.
  const int32_t verticalTaps = program.mode == Taps8x4 ? kShortTaps : kLongTaps;
  ZYL_TRY(m_horizontal.UpdateLanczosCoefficients(device, ratio.x, kLongTaps, kCoarsePhases));
  ZYL_TRY(m_vertical.UpdateLanczosCoefficients(device, ratio.y, verticalTaps, kCoarsePhases));
  if (program.mode == ContentAdaptive) return Status::Ok;
  return m_chromaHorizontal.UseFourTapTable(device);
}

// Converts P010 to RGB with four taps each way. m_colorConstants must hold the matrix before the
// call, as the kernel reads it from there.
Status MoravelContentAdaptiveScalingFilter::P010Csc44(Device& device, const ScalerJob& job) {
  // Beyond this the rows of a full group would not fit its local memory.
  constexpr float kSteepRatio = 10;
  // Cleared before the first table is touched, so a failure further down still makes the next
  // program call write the tables again.
  m_initialized = false;  // the tables are shared
  const Float2 ratio = job.Ratio();
  const PixelArea source = AreaOf(job.srcRect);
  const PixelArea dest = AreaOf(job.dstRect);
  // At ratio 12 a full group would need 64 * 12 + 3 = 771 rows of 32 bytes, 24672 in all. Groups
  // of 8 x 8 with one row a thread need 8 * 12 + 3 = 99 rows, or 3168 bytes. A steep ratio on
  // either axis is enough to switch.
  const Geometry geometry = ratio.x > kSteepRatio || ratio.y > kSteepRatio
                                ? ColumnGeometry(dest.size, ratio.y, kShortTaps, 1, {8, 8})
                                : ColumnGeometry(dest.size, ratio.y, kShortTaps, 4);
  ZYL_TRY(m_horizontal.UpdateLanczosCoefficients(device, ratio.x, kShortTaps, kFinePhases));

  const Plane& luma = *job.src.GetPlane(0);
  const Plane& rgb = *job.dst.GetPlane();
  ZYL_TRY(LaunchKernel<P010PolyphaseArguments>(
      device, KernelId::P010PolyphaseCsc44,
      {.luma = {luma, kR16Unorm},
       .chroma = {*job.src.GetPlane(1), kRg16Unorm},
       .dest = {rgb, rgb.GetFormat() == PlaneFormat::Rgb10A2 ? kRgb10Unorm : kBgra8Unorm},
       .coefficients = {m_horizontal.GetPlane()},
       .matrix = {m_colorConstants.GetPlane()},
       .sourceArea = AsVector(source),
       .destArea = AsVector(dest),
       .ratio = ratio,
       .rows = LocalMemoryOf(geometry),
       .rowsPerThread = geometry.perThread.y,
       .rowSpan = geometry.rowSpan,
       .valueScale = kP010ValueScale,
       .widthFits = job.srcRect.Width() <= luma.GetRect().Width(),
       .heightFits = job.srcRect.Height() <= luma.GetRect().Height(),
       .destWidth = dest.size.x,
       .destHeight = dest.size.y,
       .flip = job.flip,
       .chromaOffset = ChromaOffsetOf(job.src)},
      WorkOf(geometry)));
  Label(device, job.dst, "P010toRGB 4x4", kLabelBackground);
  return Status::Ok;
}

// Scales only the luma plane, with eight taps both ways; the chroma needs a call to
// NV12toNV12UV4x4. It overwrites both luma tables, hence the cleared flag.
Status MoravelContentAdaptiveScalingFilter::NV12toNV12Y8x8(Device& device, const ScalerJob& job) {
  const FilterScope scope(device, FilterId::ContentAdaptiveScaling);
  if (!HasFrames(job)) return Status::Fail;
  m_initialized = false;  // the tables are shared
  const Float2 ratio = job.Ratio();
  const PixelArea dest = AreaOf(job.dstRect);
  const Geometry geometry = KernelGeometry(dest.size, ratio, kLongTaps);
  ZYL_TRY(m_horizontal.UpdateLanczosCoefficients(device, ratio.x, kLongTaps, kCoarsePhases));
  ZYL_TRY(m_vertical.UpdateLanczosCoefficients(device, ratio.y, kLongTaps, kCoarsePhases));

  ZYL_TRY(LaunchKernel<PolyphaseLumaArguments>(device, KernelId::PolyphaseFilterY,
                                               {.source = {*job.src.GetPlane(0), kR8Unorm},
                                                .horizontal = {m_horizontal.GetPlane()},
                                                .vertical = {m_vertical.GetPlane()},
                                                .sourceArea = AsVector(AreaOf(job.srcRect)),
                                                .destArea = AsVector(dest),
                                                .ratio = ratio,
                                                .taps = kLongTaps,
                                                .rowsPerThread = geometry.perThread.y,
                                                .rowSpan = geometry.rowSpan,
                                                .rows = LocalMemoryOf(geometry),
                                                .dest = {*job.dst.GetPlane(0), kR8Unorm},
                                                .flip = job.flip,
                                                .destWidth = dest.size.x,
                                                .destHeight = dest.size.y},
                                               WorkOf(geometry)));
  Label(device, job.dst, "NV12toNV12 Y 8x8", 0);
  return Status::Ok;
}

Status MoravelContentAdaptiveScalingFilter::NV12toNV12UV4x4(Device& device, const ScalerJob& job) {
  const FilterScope scope(device, FilterId::ContentAdaptiveScaling);
  if (!HasFrames(job)) return Status::Fail;
  m_initialized = false;  // the tables are shared
  const Float2 ratio = job.Ratio();
  // The chroma plane is addressed in its own elements, one for each pair: a luma rectangle of 1920
  // x 1080 covers 960 x 540 of them. The ratio still comes from the luma rectangles, as halving
  // both sides does not change it.
  const PixelArea dest = AreaOf(ElementsCovering(*job.dst.GetPlane(1), job.dstRect));
  const Geometry geometry = KernelGeometry(dest.size, ratio, kShortTaps);
  // This table is also the chroma table of the 8x4 and 8x8 programs, which is why the flag is
  // cleared above. The vertical one is used by this kernel alone.
  ZYL_TRY(m_chromaHorizontal.UpdatePhaseCoefficients(device, ratio.x, kShortTaps));
  ZYL_TRY(m_chromaVertical.UpdatePhaseCoefficients(device, ratio.y, kShortTaps));

  ZYL_TRY(LaunchKernel<PolyphaseChromaArguments>(
      device, KernelId::PolyphaseFilterUv,
      {.source = {*job.src.GetPlane(1), kRg8Unorm},
       .horizontal = {m_chromaHorizontal.GetPlane()},
       .vertical = {m_chromaVertical.GetPlane()},
       .sourceArea = AsVector(AreaOf(ElementsCovering(*job.src.GetPlane(1), job.srcRect))),
       .destArea = AsVector(dest),
       .ratio = ratio,
       .taps = kShortTaps,
       .rowsPerThread = geometry.perThread.y,
       .rowSpan = geometry.rowSpan,
       .rows = LocalMemoryOf(geometry),
       .dest = {*job.dst.GetPlane(1), kRg8Unorm},
       .destSiting = KernelSitingOf(job.dst),
       .sourceSiting = KernelSitingOf(job.src),
       .flip = job.flip,
       .destWidth = dest.size.x,
       .destHeight = dest.size.y},
      WorkOf(geometry)));
  Label(device, job.dst, "NV12toNV12 UV 4x4", 0);
  return Status::Ok;
}

void MoravelContentAdaptiveScalingFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_dispatchConstants, m_mainConstants, m_horizontal, m_vertical, m_chromaHorizontal,
             m_chromaVertical, m_colorConstants);
  // The buffers are gone, so the next program call must go through Initialize even when the job
  // has not changed.
  m_initialized = false;
}

}  // namespace zyl
