// Draws and dispatches through a live device, checked against plain loops.
#include "gpu/launch.h"

#include <cstring>
#include <functional>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "gpu/shading/shader_manager.h"
#include "gpu/shading/shader_session.h"
#include "shaders/composition.h"
#include "shaders/kernels/kernel_code.h"
#include "shaders/programs/program.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"

namespace zyl {
namespace {

using Bytes = std::vector<uint8_t>;
using Pattern = std::function<uint32_t(uint32_t x, uint32_t y)>;  // a byte, by its place in the plane

// The unequal factors tell the axes apart, so a swapped, turned or shifted copy shows up: Noise(1,
// 0) is 37, while Noise(0, 1) is 101.
uint32_t Noise(uint32_t x, uint32_t y) { return (x * 37 + y * 101 + x * y) & 0xFF; }
// Differs from the 200 that FillRect writes, so a byte still holding 0x55 was left alone.
uint32_t Grey(uint32_t, uint32_t) { return 0x55; }

// Walks the plane in bytes whatever its own format, because the width is asked for in R8 elements:
// a row of 16 Argb8888 pixels gives 64 entries. Bytes between the end of a row and the next pitch
// are not visited, so padding never enters a comparison.
Bytes Render(const Plane& plane, const Pattern& pattern) {
  Bytes bytes;
  for (uint32_t y = 0; y < plane.GetHeight(); ++y)
    for (uint32_t x = 0; x < plane.GetWidthInFormat(PlaneFormat::R8); ++x) bytes.push_back(pattern(x, y));
  return bytes;
}

// Paints just the plane that GetPlane() returns without an index; the chroma plane of an Nv12
// surface keeps what it held. The lock ends with the function, so the caller can draw with the
// surface at once.
SurfacePtr Paint(Device& device, SurfaceFormatId format, Size size, const Pattern& pattern) {
  SurfacePtr surface = MakeSurface(device, size.width, size.height, format, {.pool = MemoryPool::PreferVisible});
  const SurfaceLock lock(device, *surface);
  const Plane& plane = *surface->GetPlane();
  for (uint32_t y = 0; y < plane.GetHeight(); ++y)
    for (uint32_t x = 0; x < plane.GetWidthInFormat(PlaneFormat::R8); ++x) plane.GetRow(y)[x] = pattern(x, y);
  return surface;
}

// Both sides go through Render, so they have the same length and byte order whatever the plane's
// format. ASSERT_TRUE leaves this helper alone: the calling test goes on after a failed lock.
void ExpectPlane(Device& device, const Plane& plane, const Pattern& expected) {
  const SurfaceLock lock(device, plane.GetSurface());
  ASSERT_TRUE(lock);
  EXPECT_EQ(Render(plane, [&](uint32_t x, uint32_t y) { return plane.GetRow(y)[x]; }), Render(plane, expected));
}

// The constant is a fraction of full scale, so an 8-bit normalised target stores 200 / 255 as byte
// 200, the value that FilledBytes expects.
Status FillRect(Device& device, const Surface& surface, const RectF& rect) {
  return Draw(device, ShaderId::Fill,
              {.targets = {*surface.GetPlane()}, .dest = rect, .constants = {Uniform(0, 200 / 255.0f)}});
}

// The rectangle counts bytes, not pixels, and its right and bottom edges are exclusive: with a
// right edge of 36, byte 35 is filled and byte 36 stays grey. The lambda takes int, although
// Pattern passes uint32_t, so that the braces build a Rect without narrowing.
Pattern FilledBytes(Rect rect) {
  return [=](int x, int y) { return rect.Contains({x, y, x + 1, y + 1}) ? 200 : Grey(x, y); };
}

// Runs on the small tables of the newest chips as well, so a test here must either bring its own
// program or say what happens where the table lacks it.
class Launch : public test::EveryChipTest {
 protected:
  ShaderGeneration Generation() { return ShaderManager::Of(device()).GetGeneration(); }
};
INSTANTIATE_CHIPS(Launch, test::AllChips());

// From family 143 on the tables hold little but the scalers.
std::vector<test::ChipId> ChipsWithLargeTables() {
  std::vector<test::ChipId> chips = test::AllChips();
  std::erase_if(chips, [](const test::ChipId& chip) { return chip.family >= 143; });
  return chips;
}

// For tests that draw with catalogue programs and have no branch for chips whose table lacks them.
class LargeTableLaunch : public test::EveryChipTest {};
INSTANTIATE_CHIPS(LargeTableLaunch, ChipsWithLargeTables());

// The two targets want different exports, so the uploaded code is patched back and forth within one submission.
TEST_P(Launch, FillsOnlyItsRectangleInEachTargetFormat) {
  const SurfacePtr wide = Paint(device(), SurfaceFormatId::Argb8888, {16, 8}, Grey);
  const SurfacePtr narrow = Paint(device(), SurfaceFormatId::X8, {16, 8}, Grey);
  // This generation has no Fill program to load. The draw must then report the failure and leave
  // the target as it was painted.
  if (Generation() == ShaderGeneration::Lussen21) {
    ExpectAssertion("ShaderManager::Load");
    EXPECT_EQ(FillRect(device(), *wide, wide->GetRect()), Status::Fail);
    return ExpectPlane(device(), *wide->GetPlane(), Grey);
  }

  // The rectangles share the edge y = 3, so together they must cover rows 1 to 5 without a gap.
  // The targets come in the order wide, narrow, narrow, twice over, which changes the export in
  // both directions and also repeats it once unchanged.
  for (const RectF& rect : {RectF{3, 1, 9, 3}, RectF{3, 3, 9, 6}})
    for (const Surface* surface : {wide.get(), narrow.get(), narrow.get()})
      ASSERT_EQ(FillRect(device(), *surface, rect), Status::Ok);
  // Pixels 3 to 9 of the wide target are bytes 12 to 36, at four bytes a pixel; in the narrow one
  // pixels and bytes coincide.
  ExpectPlane(device(), *wide->GetPlane(), FilledBytes({12, 1, 36, 6}));
  ExpectPlane(device(), *narrow->GetPlane(), FilledBytes({3, 1, 9, 6}));
}

TEST_P(LargeTableLaunch, CopiesTurnsAndWeavesExactly) {
  const SurfacePtr source = Paint(device(), SurfaceFormatId::X8, {12, 12}, Noise);
  const SurfacePtr target = Paint(device(), SurfaceFormatId::X8, {12, 12}, Grey);
  const Plane& out = *target->GetPlane();

  // Each pattern names the source byte that a target position must show. At 90 degrees target (0,
  // 0) takes source (0, 11), so the bottom left corner moves to the top left, a clockwise turn.
  // The picture is square, so the same destination rectangle serves the four turns.
  const std::pair<uint32_t, Pattern> kTurns[] = {
      {0, Noise},
      {90, [](uint32_t x, uint32_t y) { return Noise(y, 11 - x); }},
      {180, [](uint32_t x, uint32_t y) { return Noise(11 - x, 11 - y); }},
      {270, [](uint32_t x, uint32_t y) { return Noise(11 - y, x); }},
  };
  for (const auto& [rotation, expected] : kTurns) {
    SCOPED_TRACE(rotation);
    ASSERT_EQ(Draw(device(), ShaderId::Copy,
                   {.textures = {Nearest(*source)},
                    .targets = {out},
                    .source = source->GetRect(),
                    .dest = out.GetRect(),
                    .rotation = rotation}),
              Status::Ok);
    ExpectPlane(device(), out, expected);
  }

  // Four bytes an element, and only the upper half of each source.
  constexpr PlaneFormat kPacked = PlaneFormat::Rgba8;
  // The target still holds Noise from the last turn, so an odd row that the weave failed to write
  // would not pass for the grey of this source.
  const SurfacePtr second = Paint(device(), SurfaceFormatId::X8, {12, 12}, Grey);
  // Target row 2k comes from row k of the first source and row 2k + 1 from row k of the second:
  // row 4 shows Noise row 2, and row 5 is grey. Six rows of each source thus fill the twelve of
  // the target.
  ASSERT_EQ(Draw(device(), ShaderId::WeaveFields,
                 {.textures = {Nearest(*source, kPacked).Limited(0, 6), Nearest(*second, kPacked).Limited(0, 6)},
                  .targets = {{out, kPacked}},
                  .source = InView(out, kPacked, {0, 0, 12, 6}),
                  .dest = InView(out, kPacked, out.GetRect())}),
            Status::Ok);
  ExpectPlane(device(), out, [](uint32_t x, uint32_t y) { return y % 2 ? Grey(x, y) : Noise(x, y / 2); });
}

// An empty rectangle shades nothing, but the GPU still fetches its vertices and checks the export of every target.
TEST_P(LargeTableLaunch, EveryGraphicsProgramIsSetUpWhole) {
  const SurfacePtr picture = Paint(device(), SurfaceFormatId::Argb8888, {8, 8}, Grey);
  const SurfacePtr vertices = Paint(device(), SurfaceFormatId::X8, {256, 1}, [](uint32_t, uint32_t) { return 0; });
  const uint32_t firstVertex[] = {1};

  ShaderManager& shaders = ShaderManager::Of(device());
  // Allocation comes first because the loop goes by the slots' present flags, which
  // ReleaseResources clears. Without filled slots it could skip programs and still pass.
  ASSERT_EQ(shaders.AllocateResources(device()), Status::Ok);
  for (uint32_t number = 0; number < kShaderIdCount; ++number) {
    const ShaderId id{number};
    if (!shaders.GetSlotState(id).present || shaders.IsComputeShader(id)) continue;

    DrawCall call{.dest = RectF{}, .constants = {{0}}, .vertexConstants = {{4}, {5}}};
    // Binds the maximum number of textures and targets whatever the program uses. Neighbouring
    // targets alternate between R8 and Rgba8, so a program with several outputs needs differing
    // exports in one draw.
    for (uint32_t i = 0; i < kMaxColorTargets; ++i) {
      call.textures.push_back(Nearest(*picture));
      call.targets.push_back({*picture->GetPlane(), i % 2 ? PlaneFormat::Rgba8 : PlaneFormat::R8});
    }
    // Composition programs take their corners from a vertex buffer instead of the destination
    // rectangle. That buffer is zero throughout, which keeps these draws empty too.
    if (DescribeComposition(id)) call.rectangles = {vertices.get(), 4, kPelvarVertexDwords, firstVertex};
    ASSERT_EQ(Draw(device(), id, call), Status::Ok) << number;
  }
  // The picture was texture and target of every draw at once, so a single shaded pixel would show
  // here.
  ExpectPlane(device(), *picture->GetPlane(), Grey);
}

TEST_P(LargeTableLaunch, DispatchConvertsYuy2ToNv12) {
  constexpr Size kSize{40, 36};
  const SurfacePtr source = Paint(device(), SurfaceFormatId::Yuy2, kSize, Noise);
  const SurfacePtr target = Paint(device(), SurfaceFormatId::Nv12, kSize, Grey);
  const Plane& luma = *target->GetPlane(0);
  const Plane& chroma = *target->GetPlane(1);

  // The kernel writes both planes through one buffer that begins at the luma plane, so it needs
  // the distance to the chroma plane. The buffer below must therefore reach to the end of chroma.
  const auto chromaStart = static_cast<uint32_t>(chroma.GetGpuAddress() - luma.GetGpuAddress());
  // Pitches and offsets are in elements of the buffer they belong to, not in bytes: 16 bytes for
  // the source, 4 for the target. They must change together with the element sizes given to Reads
  // and Writes.
  const uint32_t sizes[] = {source->GetPlane()->GetBytePitch() / 16,
                            0,
                            0,
                            0,
                            luma.GetBytePitch() / 4,
                            chromaStart / 4,
                            kSize.width,
                            kSize.height};
  const SurfacePtr constants = Paint(device(), SurfaceFormatId::X8, {256, 1}, Grey);
  // The temporary lock lives until the end of this statement, so the copy happens under it and the
  // surface is free again before the dispatch.
  std::memcpy(SurfaceLock(device(), *constants).Data(), sizes, sizeof sizes);

  ASSERT_EQ(Dispatch(device(), ShaderId::Yuy2ToNv12,
                     {.constants = {*constants, *constants},
                      .buffers = {Reads(*source, 16), Writes(luma, 4, (chromaStart + chroma.GetSize()) / 4)},
                      .groups = {2, 2},
                      .threads = {4, 16}}),
            Status::Ok);
  // YUY2 stores luma in the even bytes, so pixel x comes from byte 2x.
  ExpectPlane(device(), luma, [](uint32_t x, uint32_t y) { return Noise(2 * x, y); });
  // Chroma sits in the odd bytes, U and V in turn, which is already NV12's order. Two rows are
  // averaged and halves round up: the first byte comes from 37 and 139, and (37 + 139 + 1) / 2
  // gives 88.
  ExpectPlane(device(), chroma,
              [](uint32_t x, uint32_t y) { return (Noise(2 * x + 1, 2 * y) + Noise(2 * x + 1, 2 * y + 1) + 1) / 2; });
}

// A kernel of this test's own, which transposes texture 0 into image 0.
constexpr uint16_t kTransposeKernel = 0xFFFF;
void Transpose(const programs::Thread& t) { t.Img(0).Store(t.Position().yx(), t.Tex(0).Load(t.Position())); }
// The comma expression runs Register while the program's globals are initialised, before a test
// can dispatch the kernel; the bool is there to carry that initialiser.
const bool kRegistered =
    (programs::Register(programs::Numbering::Kernel, kTransposeKernel,
                        [](const programs::Launch&) { return programs::detail::MakeRoutine(Transpose); }),
     true);

TEST_P(Launch, RunsAKernelThatIsInNoTable) {
  const SurfacePtr source = Paint(device(), SurfaceFormatId::X8, {16, 8}, Noise);
  const SurfacePtr target = Paint(device(), SurfaceFormatId::X8, {8, 16}, Grey);
  // The header stands in for machine code and leads to the routine registered above by stage and
  // number. The kernel record holds a span over this variable, so it must outlive the dispatches.
  const CodeHeader code{.stage = CodeStage::Kernel, .number = kTransposeKernel};
  KernelRecord kernel{
      .scratchDwordsPerThread = 4, .userData = kKernelUserData, .code = std::as_bytes(std::span(&code, 1))};
  // Two groups of 8 by two groups of 4 make 16 x 8 threads, one for each texel of the source.
  const KernelGrid grid{.groups = {2, 2, 1}, .threads = {8, 4, 1}};

  ShaderManager& shaders = ShaderManager::Of(device());
  KernelState state;
  {
    ShaderSession session(device());
    device().GetGraphicsCmdBuf().SetComputeMode(true);
    ASSERT_EQ(source->GetPlane()->BindAsTexture(device(), 0, {}), Status::Ok);
    target->GetPlane()->BindAsRenderTarget(device(), 0, {});

    // An unknown type is refused before any code is loaded, as the empty state shows. The same
    // record, state and session must then still work with the right type.
    kernel.type = 4;
    EXPECT_EQ(shaders.DispatchKernel(device(), kernel, 0, state, grid), Status::Fail);
    EXPECT_FALSE(state.code);
    kernel.type = KernelRecord::kComputeType;
    ASSERT_EQ(shaders.DispatchKernel(device(), kernel, 0, state, grid), Status::Ok);
  }
  // The session's scope has closed by now; the target is read only after its commands were handed
  // over.
  ExpectPlane(device(), *target->GetPlane(), [](uint32_t x, uint32_t y) { return Noise(y, x); });
}

// A program that ran without its constants would write what they happened to hold.
TEST_P(LargeTableLaunch, ConstantsThatDoNotFitCancelTheDraw) {
  const SurfacePtr target = Paint(device(), SurfaceFormatId::X8, {16, 8}, Grey);
  constexpr uint32_t kBeyondTheBuffer = 4096;
  // The first constant fits and the second lies beyond the buffer. One that does not fit is enough
  // to fail the whole draw.
  EXPECT_EQ(Draw(device(), ShaderId::Fill,
                 {.targets = {*target->GetPlane()},
                  .dest = target->GetPlane()->GetRect(),
                  .constants = {Uniform(0, 200 / 255.0f), {kBeyondTheBuffer}}}),
            Status::Fail);
  ExpectPlane(device(), *target->GetPlane(), Grey);
  // The cancelled draw must leave nothing behind that spoils the next one on the same target.
  ASSERT_EQ(FillRect(device(), *target, target->GetPlane()->GetRect()), Status::Ok);
  ExpectPlane(device(), *target->GetPlane(), FilledBytes({0, 0, 16, 8}));
}

TEST_P(LargeTableLaunch, AFailedHostCallIsReportedAndTheNextDrawWorks) {
  AllowAssertions();
  const SurfacePtr target = Paint(device(), SurfaceFormatId::X8, {16, 8}, Grey);
  const Rect rect{0, 0, 16, 8};

  // Every round starts without the manager's resources, so the fill has to set them up again and
  // the failure can strike during allocation as well as during the draw.
  for (test::FailureSweep sweep(test::Failing::Callbacks); sweep.Next();) {
    ShaderManager::Of(device()).ReleaseResources(device());
    // The previous round left the target filled. Without this repaint a draw that did nothing
    // would pass.
    std::memset(SurfaceLock(device(), *target).Data(), Grey(0, 0), target->GetPlane()->GetSize());

    const Status status = sweep.Run(kernel(), [&] { return FillRect(device(), *target, ToRectF(rect)); });
    // Ok must mean that the rectangle was drawn despite the failure. After any other status a
    // second attempt, now undisturbed, has to draw it; the check below holds for both paths.
    if (status != Status::Ok) {
      ASSERT_EQ(FillRect(device(), *target, ToRectF(rect)), Status::Ok);
    }
    ExpectPlane(device(), *target->GetPlane(), FilledBytes(rect));
  }
}

}  // namespace
}  // namespace zyl
