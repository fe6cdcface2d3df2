/*
 * Looks a program up among the graphics records, then the compute ones, and turns a record into
 * its slot state.
 */
#include "shaders/catalogue.h"

#include "shaders/records/records.h"
#include "shaders/shader_registers.h"

namespace zyl {

uint32_t records::UserRegCountBits(std::span<const UserDataElement> userData) {
  using namespace shader_reg;
  // Only the last element counts, so the list must not be empty and must end with the highest
  // register.
  const uint32_t count = (userData.back().startUserReg + userData.back().regCount) << kUserRegCountShift;
  // A count beyond the field's mask also sets the high bit.
  return (count & kUserRegCountMask) | (count > kUserRegCountMask ? kUserRegCountHighBit : 0);
}

std::optional<ShaderDescriptor> DescribeShader(ShaderTable table, ShaderId id) {
  if (auto graphics = records::DescribeGraphics(table, id)) return graphics;
  return records::DescribeCompute(table, id);
}

ShaderSlotState SlotStateOf(const ShaderDescriptor& shader) {
  // The two oldest tables list every program as a graphics one.
  const bool compute = shader.isCompute && !records::Holds(records::kEarly, shader.table);
  return {.present = true, .compute = compute, .graphics = !compute, .id = shader.id};
}

}  // namespace zyl
