/*
 * Draws a list of rectangles into the bound colour targets. DrawRectangles checks the pixel
 * program's exports, shades three vertices for each rectangle, clips the results to the targets
 * and shades what is left on the worker pool. The vertex and the pixel program each get a Stage of
 * their own, which holds the bindings that their routine reads. The targets must be bound before
 * the pixel routine runs.
 */
#include <algorithm>

#include "sim/gpu/fault.h"
#include "sim/gpu/fetch_shader.h"
#include "sim/gpu/launches.h"
#include "sim/gpu/rectangle.h"
#include "sim/gpu/stage.h"
#include "zyl/bits.h"

namespace zyl::sim::gpu {
namespace {

using namespace programs;

constexpr uint32_t kRectangleList = 17;
constexpr uint32_t kAllChannels = 0xF;
constexpr int kRowsPerTask = 4;

class VertexStage {
 public:
  VertexStage(const Job& job, const Code& code) : m_job(job), m_record(code.Record()), m_stage(job, code) {
    m_stage.BindUserData(reg::kVertexUserData, m_record.vsUserData);
    m_routine = m_stage.Prepare<VertexRoutine>(Numbering::Vertex, ToUnderlying(m_record.vertexShader));
  }

  // The fetched inputs go through the vertex routine, whose outputs are then put in the order of
  // the pixel inputs. If the control register of input 0 holds 2, shaded.inputs[0] takes
  // vertex.outputs[2]. The whole register counts as the index, so a flag in its upper bits ends in
  // a fault.
  ShadedVertex Shade(uint32_t index) const {
    Vertex vertex(m_stage.bindings());
    Fetch(index, vertex);
    m_routine(vertex);

    const Registers& registers = m_job.registers();
    ShadedVertex shaded{.position = vertex.position};
    if (registers[reg::kPixelInputCount] > kMaxInterpolants) Fail("the pixel stage has too many inputs");
    for (uint32_t input = 0; input < registers[reg::kPixelInputCount]; ++input) {
      const uint32_t output = registers[reg::kPixelInputControl + input];
      if (output >= m_record.vsOutputs.size()) Fail("pixel input %u has no vertex output", input);
      shaded.inputs[input] = vertex.outputs[output];
    }
    return shaded;
  }

 private:
  void Fetch(uint32_t index, Vertex& vertex) const {
    const uint32_t addressRegister = FindUserDataEntry(m_record.vsUserData, DataClass::FetchShader)->startUserReg;
    const GpuAddress address = m_job.registers().Pair(reg::kVertexUserData + addressRegister);
    const VectorRegisters fetched = RunFetchShader(m_job, address, index);
    for (size_t i = 0; i < m_record.vsInputs.size(); ++i) {
      const VertexInputElement& input = m_record.vsInputs[i];
      // The last component is inclusive: 2 copies three registers. Their bits are taken over
      // unconverted, so an integer input keeps its pattern.
      for (int c = 0; c <= ToInt(input.lastComponent); ++c)
        vertex.inputs[i][c] = AsFloat(fetched[input.firstRegister + c]);
    }
  }

  const Job& m_job;
  ShaderDescriptor m_record;
  Stage m_stage;
  VertexRoutine m_routine;
};

// Code that exports in another format than its target expects would write noise.
void CheckExports(const Job& job, const Code& code, const ShaderDescriptor& record) {
  const Registers& registers = job.registers();
  for (uint32_t target = 0; target < record.psColorTargetCount; ++target) {
    if (Bits(registers[reg::kTargetExportMask], 4 * target, 4) != kAllChannels) Fail("target %u is masked", target);
    if (record.psColorTargetCount == kMaxColorTargets) continue;  // such code is never patched

    const size_t offset = record.psExportPatchOffsets[target] * sizeof(uint32_t);
    const uint32_t expected = ExportInstruction(target, ExportFormatOf(registers[reg::kExportFormats], target));
    // The length is tested first to keep the comparison inside the code: a patch at word 10 starts
    // at byte 40 and needs at least 44 bytes.
    if (offset + sizeof expected > code.bytes.size() ||
        std::memcmp(&code.bytes[offset], &expected, sizeof expected) != 0) {
      Fail("the export to target %u is not patched for its format", target);
    }
  }
}

// Clips the rectangles to the targets, and binds as much of each target as they reach.
bool BindTargets(const Job& job, int count, std::vector<Rectangle>& rectangles, Stage& stage) {
  // A program may have more exports than a launch needs; writing to one that is not bound is the fault.
  while (count > 1 && !IsTargetBound(job, count - 1)) --count;
  // Only unbound targets at the end have been dropped by now. With 0 and 1 of four bound, count is
  // 2; with 0 and 3 bound it is still 4, and targets 1 and 2 are decoded too.
  std::vector<PlaneInMemory> targets;
  targets.reserve(count);
  for (int target = 0; target < count; ++target) targets.push_back(DecodeTarget(job, target));

  for (Rectangle& rectangle : rectangles) {
    for (const PlaneInMemory& target : targets) rectangle.ClipTo(target.shape.size);
  }
  std::erase_if(rectangles, [](const Rectangle& rectangle) { return rectangle.IsEmpty(); });
  if (rectangles.empty()) return false;

  Int2 reach;
  for (const Rectangle& rectangle : rectangles) reach = Max(reach, rectangle.end());
  for (int target = 0; target < count; ++target) {
    // The rectangles are already clipped to each target, so one common size suits them all. A
    // single rectangle that ends at {100, 50} binds 100 x 50 pixels of a 1920 x 1080 target,
    // counted from its origin.
    targets[target].shape.size = reach;
    stage.BindTarget(target, targets[target]);
  }
  return true;
}

void ShadePixels(const Job& job, const Stage& stage, const RowRoutine& routine, const Rectangle& rectangle) {
  const Int2 size = rectangle.end() - rectangle.begin();
  // Ten rows from y = 5 make three tasks, which start at 5, 9 and 13; the last stops after two
  // rows. Each task has a Pixel of its own, as StartRow and the routine change it.
  job.workers().Run(DivideRoundUp(size.y, kRowsPerTask), int64_t{size.x} * size.y, [&](int64_t task) {
    Pixel pixel(stage.bindings());
    const int top = rectangle.begin().y + static_cast<int>(task) * kRowsPerTask;
    for (int y = top; y < std::min(top + kRowsPerTask, rectangle.end().y); ++y) {
      rectangle.StartRow(y, pixel);
      routine(pixel, rectangle.end().x);
    }
  });
}

std::vector<Rectangle> Assemble(const Job& job, const Code& code, std::span<const uint32_t> indices) {
  const bool isMoravel = job.generation() == GpuGeneration::Moravel;
  const uint32_t primitive = job.registers()[isMoravel ? reg::kMoravelPrimitiveType : reg::kPrimitiveType];
  if (primitive != kRectangleList) Fail("primitive type %u is not a rectangle list", primitive);

  const VertexStage stage(job, code);
  std::vector<Rectangle> rectangles;
  // One or two indices left over at the end are ignored: 7 indices give two rectangles. Adding to
  // i instead of subtracting from the size keeps a list of fewer than three from wrapping round.
  for (size_t i = 0; i + 3 <= indices.size(); i += 3) {
    rectangles.emplace_back(stage.Shade(indices[i]), stage.Shade(indices[i + 1]), stage.Shade(indices[i + 2]));
  }
  return rectangles;
}

}  // namespace

void DrawRectangles(const Job& job, std::span<const uint32_t> indices) {
  const Code vertexCode = LoadCode(job, reg::kVertexProgram);
  const Code pixelCode = LoadCode(job, reg::kPixelProgram);
  RunAs(pixelCode, [&] {
    if (vertexCode.header.stage != CodeStage::Vertex || pixelCode.header.stage != CodeStage::Pixel) {
      Fail("the code is for another stage");
    }
    const ShaderDescriptor record = pixelCode.Record();
    CheckExports(job, pixelCode, record);
    // Told after the export check but before clipping, so it also hears of draws that write no
    // pixel.
    if (job.drawListener()) job.drawListener()(pixelCode.header.number);

    std::vector<Rectangle> rectangles = Assemble(job, vertexCode, indices);
    // The vertices have been shaded by now, so their faults surface even with writes off.
    if (job.registers()[reg::kTargetEnableMask] == 0) return;  // colour writes are off, for profiling
    Stage stage(job, pixelCode);
    if (!BindTargets(job, ToInt(record.psColorTargetCount), rectangles, stage)) return;
    stage.BindUserData(reg::kPixelUserData, record.psUserData);

    const auto routine = stage.Prepare<RowRoutine>(Numbering::Shader, pixelCode.header.number);
    // Rectangles go one after another in index order, so where two overlap the later one is
    // written last.
    for (const Rectangle& rectangle : rectangles) ShadePixels(job, stage, routine, rectangle);
  });
}

}  // namespace zyl::sim::gpu
