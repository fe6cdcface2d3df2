/*
 * Turns a described launch into graphics commands. Draw and Dispatch follow the same path: open a
 * shader session, load the program, reserve command space, write the job tags, bind inputs and
 * outputs, launch, and then synchronise the planes that were written. The small builders make the
 * texture and buffer descriptions that callers put into a launch, and the rectangle functions work
 * out the vertex constants and sampling positions. A step that fails ends the launch before the
 * program runs.
 */
#include "gpu/launch.h"

#include <cmath>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "gpu/shading/shader_manager.h"
#include "gpu/shading/shader_session.h"
#include "shaders/catalogue.h"

namespace zyl {
namespace {

constexpr uint32_t kFourTapKernelRegister = 0x2500;

PlaneFormat FormatOr(const Plane& plane, PlaneFormat format) {
  return format == PlaneFormat::None ? plane.GetFormat() : format;
}

Status Begin(Device& device, ShaderId id, VertexLayout layout, const JobTagList& jobTags) {
  // Loading comes first, so a program that cannot be loaded returns before tags or bindings are
  // written.
  ZYL_TRY(ShaderManager::Of(device).Load(device, id, layout));
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  // Packets that find no space are dropped in silence, so this is the only place to learn of it.
  ZYL_TRY(cmdBuf.Reserve());
  for (uint32_t tag : jobTags) cmdBuf.SetJobTag(tag);
  return Status::Ok;
}

Status BindTextures(Device& device, std::span<const Texture> textures) {
  for (uint32_t slot = 0; slot < textures.size(); ++slot) {
    const Texture& texture = textures[slot];
    // Skipped, not closed up: the textures after an empty one keep their slot numbers.
    if (!texture.plane) continue;
    TextureView view = texture.view;
    // The view holds only a pointer to the colour. It points into the caller's description, which
    // outlives the call, and not into the local copy.
    if (texture.borderColor) view.borderColor = &*texture.borderColor;
    ZYL_TRY(texture.plane->BindAsTexture(device, slot, view));
  }
  return Status::Ok;
}

void BindTargets(Device& device, std::span<const Target> targets) {
  for (uint32_t index = 0; index < targets.size(); ++index)
    if (const Target& target = targets[index]; target.plane)
      target.plane->BindAsRenderTarget(device, index, target.view);
}

void FinishTargets(Device& device, std::span<const Target> targets) {
  for (const Target& target : targets)
    if (target.plane) target.plane->SyncAfterWrite(device);
}

Status SetupConstants(Device& device, const DrawCall& call) {
  ShaderConstants vertexConstants;
  if (call.dest) {
    // Without a texture or an explicit size the divisor is 1 by 1, so the source coordinates reach
    // the program as they are.
    const bool textured = !call.textures.empty() && call.textures[0].plane;
    const Size size = call.textureSize.value_or(textured ? call.textures[0].GetSize() : Size{1, 1});
    for (const ShaderConstant& corner : SetupQuad(call.source, *call.dest, size, call.rotation))
      vertexConstants.push_back(corner);
  }
  // These keep the register index that they carry; nothing is renumbered. With a destination the
  // quad already takes 0 to 3, so an extra constant with one of those indices would clash with a
  // corner.
  for (const ShaderConstant& constant : call.vertexConstants) vertexConstants.push_back(constant);
  return device.GetGraphicsCmdBuf().WriteConstants(call.constants, vertexConstants);
}

}  // namespace

Status Draw(Device& device, ShaderId id, const DrawCall& call) {
  ShaderSession session(device);
  ZYL_TRY(Begin(device, id, call.rectangles ? VertexLayout(kPelvarVertexLayout) : kQuadVertexLayout, call.jobTags));
  // All words go to the same register, one after another, so their order in the span matters.
  for (uint32_t word : call.fourTapKernel) device.GetGraphicsCmdBuf().WriteOneConfigReg(kFourTapKernelRegister, word);
  ZYL_TRY(BindTextures(device, call.textures));
  ZYL_TRY(SetupConstants(device, call));
  BindTargets(device, call.targets);

  ShaderManager& shaders = ShaderManager::Of(device);
  call.rectangles ? shaders.DrawIndexed(device, *call.rectangles) : shaders.DrawRect(device);
  FinishTargets(device, call.targets);
  return Status::Ok;
}

bool HasProgram(Device& device, ShaderId id) {
  // Only looks the program up in the table; nothing is loaded, so callers can ask before choosing
  // another path.
  return DescribeShader(ShaderManager::Of(device).GetTable(), id).has_value();
}

Status Dispatch(Device& device, ShaderId id, const DispatchCall& call) {
  ShaderSession session(device);
  ZYL_TRY(Begin(device, id, kQuadVertexLayout, call.jobTags));
  ShaderManager& shaders = ShaderManager::Of(device);
  if (call.groupSharedBytes) ZYL_TRY(shaders.SetGroupSharedSize(id, *call.groupSharedBytes));

  for (uint32_t slot = 0; slot < call.constants.size(); ++slot)
    if (const PlaneRef plane = call.constants[slot])
      plane->SetupAsComputeConstBuffer(device, plane->GetWidthInFormat(PlaneFormat::R8), 0, slot);
  ZYL_TRY(BindTextures(device, call.textures));
  for (uint32_t index = 0; index < call.buffers.size(); ++index)
    if (const Buffer& buffer = call.buffers[index]; buffer.plane)
      buffer.plane->SetupAsRawUav(device, shaders.GetUavSlot(id, index), buffer.view);
  BindTargets(device, call.images);

  shaders.Dispatch(device, {call.groups.x, call.groups.y, call.groups.z}, call.threads.x, call.threads.y);
  // Only buffers marked as written are synchronised. One that the program writes must therefore be
  // described with Writes, not Reads.
  for (const Buffer& buffer : call.buffers)
    if (buffer.plane && buffer.written) buffer.plane->SyncAfterWrite(device);
  FinishTargets(device, call.images);
  return Status::Ok;
}

std::array<ShaderConstant, 4> SetupQuad(const std::optional<RectF>& source, const RectF& dest, Size textureSize,
                                        uint32_t rotation) {
  const auto cornersOf = [](const RectF& rect) {
    return std::array<PointF, 4>{
        {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}}};
  };
  const bool textured = source && rotation % 90 == 0 && rotation < 360;

  std::array<ShaderConstant, 4> quad;
  for (uint32_t k = 0; k < quad.size(); ++k) {
    const PointF position = cornersOf(dest)[k];
    // Corners are rounded down to whole pixels, so a left edge at 10.6 becomes 10.
    quad[k] = {k, std::floor(position.x), std::floor(position.y)};
    if (!textured) continue;
    // Each quarter turn takes the source corner one step back. At 90 degrees the top left of the
    // destination, k = 0, gets corner (0 + 4 - 1) % 4 = 3, the source's bottom left, which turns
    // the picture clockwise.
    const PointF texel = cornersOf(*source)[(k + 4 - rotation / 90) % 4];
    quad[k].z = texel.x / static_cast<float>(textureSize.width);
    quad[k].w = texel.y / static_cast<float>(textureSize.height);
  }
  return quad;
}

RectF PixelCentres(const RectF& source, const RectF& dest, uint32_t rotation) {
  // After a quarter turn the source's width runs along the destination's height, so the two
  // extents are swapped.
  const bool turned = rotation % 180 == 90;
  const float across = turned ? dest.Height() : dest.Width();
  const float down = turned ? dest.Width() : dest.Height();
  // An empty destination would divide by zero; the unscaled half texel serves instead.
  if (across == 0 || down == 0) return TexelCentres(source);
  // A source of 1920 by 1080 drawn to 960 by 540 covers two texels per pixel, so it moves by 1920
  // / 960 / 2 = 1 texel on both axes.
  return source.Moved(source.Width() / across / 2, source.Height() / down / 2);
}

RectF InView(const Plane& plane, PlaneFormat format, const RectF& rect) {
  const auto width = static_cast<float>(plane.GetWidthInFormat(FormatOr(plane, format)));
  // Another format changes how many elements a row holds, not the number of rows. An R8 plane 1920
  // wide is 480 wide as Rgba8, so x is scaled by 0.25 and y by 1.
  return rect.Scaled(width / static_cast<float>(plane.GetWidth()), 1);
}

Texture Texture::Limited(uint32_t width, uint32_t height) const {
  Texture texture = *this;
  texture.view.width = width;
  texture.view.height = height;
  return texture;
}

Texture Texture::Addressed(AddressMode mode, std::optional<BorderColor> border) const {
  Texture texture = *this;
  texture.view.addressMode = mode;
  // Always replaced: calling this without a border also removes one set earlier.
  texture.borderColor = border;
  return texture;
}

Texture Texture::Numbered(NumberClass numberClass) const {
  Texture texture = *this;
  texture.view.numberClass = numberClass;
  return texture;
}

Size Texture::GetSize() const {
  // Needs a plane, which is dereferenced unchecked; SetupConstants tests for one first. A limited
  // width counts the plane's own elements and is converted to the view's, while heights need no
  // conversion.
  const PlaneFormat format = FormatOr(*plane, view.format);
  return {
      view.width ? ConvertWidthBetweenFormats(view.width, format, plane->GetFormat()) : plane->GetWidthInFormat(format),
      view.height ? view.height : plane->GetHeight()};
}

Texture Filtered(TextureFilter filter, PlaneRef plane, PlaneFormat format, Swizzle swizzle) {
  return {plane, {.format = format, .swizzle = swizzle, .filter = filter}};
}

Texture Nearest(PlaneRef plane, PlaneFormat format, Swizzle swizzle) {
  return Filtered(TextureFilter::Nearest, plane, format, swizzle);
}

Texture Bilinear(PlaneRef plane, PlaneFormat format, Swizzle swizzle) {
  return Filtered(TextureFilter::Bilinear, plane, format, swizzle);
}

Texture Integers(PlaneRef plane, PlaneFormat format) { return Nearest(plane, format).Numbered(NumberClass::Integer); }

Buffer Reads(PlaneRef plane, uint32_t elementSize, std::optional<uint32_t> elementCount) {
  // The fallback is computed even when a count is given, so elementSize must not be 0 for a real
  // plane, and the test for an empty one is needed in both cases. A remainder smaller than one
  // element is left out.
  return {plane, {elementSize, elementCount.value_or(plane ? plane->GetSize() / elementSize : 0)}};
}

Buffer Writes(PlaneRef plane, uint32_t elementSize, std::optional<uint32_t> elementCount) {
  Buffer buffer = Reads(plane, elementSize, elementCount);
  buffer.written = true;
  return buffer;
}

}  // namespace zyl
