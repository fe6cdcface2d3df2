#include "gpu/shading/fetch_shader.h"

#include <gmock/gmock.h>

#include <vector>

#include "shaders/catalogue.h"

namespace zyl {
namespace {

using testing::ElementsAre;

constexpr uint32_t kWaitScalar = 0xBF8C007F;
constexpr uint32_t kWaitVector = 0xBF8C1F70;

ShaderDescriptor RectShader() { return *DescribeShader(ShaderTable::Moravel, ShaderId::Copy); }

std::vector<uint32_t> Words(ShaderGeneration generation, const ShaderDescriptor& shader, VertexLayout layout) {
  const FetchShader fetch = GenerateFetchShader(generation, shader, layout).value();
  return {fetch.words.begin(), fetch.words.end()};
}

// What Moravel runs between loading the stream's descriptor and returning, for one input in register 4.
std::vector<uint32_t> Body(VertexElement element, uint32_t components) {
  const VertexInputElement input{.firstRegister = 4, .lastComponent = components - 1};
  ShaderDescriptor shader = RectShader();
  shader.vsInputs = {&input, 1};
  const std::vector<uint32_t> words = Words(ShaderGeneration::Moravel, shader, {&element, 1});
  return {words.begin() + 2, words.end() - 1};
}

TEST(FetchShader, EachInstructionSetLoadsTheCornerNumber) {
  EXPECT_THAT(Words(ShaderGeneration::Sindrel, RectShader(), kQuadVertexLayout),
              ElementsAre(0xC0860300, kWaitScalar, 0xEBA02000, 0x80030400, kWaitVector, 0xBE802100));
  EXPECT_THAT(Words(ShaderGeneration::Ostvald, RectShader(), kQuadVertexLayout),
              ElementsAre(0xC00A0301, 0, kWaitScalar, 0xEBA02000, 0x80030400, kWaitVector, 0xBE801E00));
  EXPECT_THAT(Words(ShaderGeneration::Lussen10, RectShader(), kQuadVertexLayout),
              ElementsAre(0xF40A0301, 0xFA000000, kWaitScalar, 0xE8B02000, 0x80030400, kWaitVector, 0xBE802100));
}

TEST(FetchShader, ElementsAreNarrowedConvertedAndPadded) {
  using enum VertexFormat;
  // Four floats into two components load as two floats; four bytes have no narrower format and load fewer.
  EXPECT_THAT(Body({.format = Float4}, 2), ElementsAre(0xEBD92000, 0x80030400, kWaitVector));
  EXPECT_THAT(Body({.format = UByte4Norm}, 2), ElementsAre(0xE8512000, 0x80030400, kWaitVector));
  // Shorts become floats, and z and w become 0 and 1.
  EXPECT_THAT(Body({.format = Short2}, 4),
              ElementsAre(0xEAA92000, 0x80030400, kWaitVector, 0x7E080B04, 0x7E0A0B05, 0x7E0C0280, 0x7E0E02F2));
  // A colour goes through registers 8 to 11 and comes out as 10, 9, 8, 11.
  EXPECT_THAT(Body({.format = Color}, 4),
              ElementsAre(0xE8532000, 0x80030800, kWaitVector, 0x7E08030A, 0x7E0A0309, 0x7E0C0308, 0x7E0E030B));
  // An offset of 64 fits the instruction; 65 needs scalar register 16.
  EXPECT_THAT(Body({.format = Float1, .offset = 64}, 1), ElementsAre(0xEBA02000, 0xC0030400, kWaitVector));
  EXPECT_THAT(Body({.format = Float1, .offset = 65}, 1), ElementsAre(0xB0100041, 0xEBA02000, 0x10030400, kWaitVector));
}

TEST(FetchShader, TheVertexShadersRegisterCountsOnlyRise) {
  ShaderDescriptor shader = RectShader();
  UpdateVsRegs(shader, {.words = {}, .highestScalar = 30, .highestVector = 3});
  EXPECT_EQ(shader.vsShaderRegs[0].value, 0xC0102u);
  UpdateVsRegs(shader, {.words = {}, .highestScalar = 4, .highestVector = 16});
  EXPECT_EQ(shader.vsShaderRegs[0].value, 0xC0104u);
}

}  // namespace
}  // namespace zyl
