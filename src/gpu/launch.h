// The one way to run a program of the catalogue: describe the launch, and hand it to Draw or Dispatch.
//
//   Draw(device, ShaderId::Copy,
//        {.textures = {Bilinear(from)}, .targets = {to}, .source = TexelCentres(src), .dest = dst});
//
//   Dispatch(device, ShaderId::LumaHistogram,
//            {.constants = {grid, sizes}, .textures = {Integers(luma, PlaneFormat::Rgba8)},
//             .buffers = {Writes(histogram)}, .groups = {columns, 16}, .threads = {32, 8}});
//
// Each launch is one shader session. When the program cannot be loaded, nothing is bound or run.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "core/cmd/packets.h"
#include "core/geometry.h"
#include "core/surface/surface.h"
#include "gpu/job_tags.h"
#include "gpu/shading/vertex_layout.h"
#include "runtime/fixed_list.h"
#include "shaders/shader_id.h"

namespace zyl {

// A plane, or a surface standing for the first plane of its frame. An empty one leaves its slot unbound.
class PlaneRef {
 public:
  PlaneRef() = default;
  PlaneRef(const Plane& plane) : m_pPlane(&plane) {}
  PlaneRef(const Surface& surface) : m_pPlane(surface.GetPlane()) {}

  explicit operator bool() const { return m_pPlane != nullptr; }
  const Plane& operator*() const { return *m_pPlane; }
  const Plane* operator->() const { return m_pPlane; }

 private:
  const Plane* m_pPlane = nullptr;
};

// In all that follows, format `None` is the plane's own.

struct Texture {
  PlaneRef plane{};
  TextureView view{};
  std::optional<BorderColor> borderColor{};

  // Shows only the top left of the plane. The width counts the plane's own elements; 0 keeps the whole extent.
  Texture Limited(uint32_t width, uint32_t height) const;
  Texture Addressed(AddressMode mode, std::optional<BorderColor> border = {}) const;
  Texture Numbered(NumberClass numberClass) const;

  // What a program sees.
  Size GetSize() const;
};

// All of these clamp to the edge.
Texture Filtered(TextureFilter filter, PlaneRef plane, PlaneFormat format = PlaneFormat::None,
                 Swizzle swizzle = kSwizzleXyzw);
Texture Nearest(PlaneRef plane, PlaneFormat format = PlaneFormat::None, Swizzle swizzle = kSwizzleXyzw);
Texture Bilinear(PlaneRef plane, PlaneFormat format = PlaneFormat::None, Swizzle swizzle = kSwizzleXyzw);
Texture Integers(PlaneRef plane, PlaneFormat format = PlaneFormat::None);  // the stored values, unfiltered

// A colour target of a draw, or a writable image of a dispatch.
struct Target {
  Target() = default;
  Target(const Plane& plane, PlaneFormat format = PlaneFormat::None, ChannelOrder order = ChannelOrder::Rgba,
         NumberType numberType = NumberType::Unspecified)
      : plane(plane), view{format, numberType, order} {}

  PlaneRef plane;
  TargetView view;
};

// A plane's memory as a run of elements.
struct Buffer {
  PlaneRef plane{};
  RawBufferView view{};
  bool written = false;
};

// Without a count a buffer covers the plane's pitch times its rows.
Buffer Reads(PlaneRef plane, uint32_t elementSize = 4, std::optional<uint32_t> elementCount = {});
Buffer Writes(PlaneRef plane, uint32_t elementSize = 4, std::optional<uint32_t> elementCount = {});

using ShaderConstants = FixedList<ShaderConstant, 40>;
using JobTagList = FixedList<uint32_t, 2>;

struct DrawCall {
  FixedList<Texture, 8> textures{};
  FixedList<Target, 8> targets{};

  // The rectangle, which becomes vertex constants 0 to 3. Both count elements of the views: see InView.
  std::optional<RectF> source{};
  std::optional<RectF> dest{};
  uint32_t rotation = 0;              // of the source, in degrees
  std::optional<Size> textureSize{};  // what `source` is divided by, if not the size of texture 0

  ShaderConstants constants{};
  FixedList<ShaderConstant, 6> vertexConstants{};  // from register 4 on; from 0 on without `dest`
  JobTagList jobTags{};
  std::span<const uint32_t> fourTapKernel{};  // words for the sampler's kernel register; it keeps them for later draws

  // For the composition programs, in place of the rectangle: vertices in kPelvarVertexLayout.
  std::optional<RectangleList> rectangles{};
};

struct DispatchCall {
  struct Groups {
    uint32_t x = 1, y = 1, z = 1;
  };
  struct Threads {
    uint32_t x = 8, y = 8;
  };

  FixedList<PlaneRef, 3> constants{};  // the first row of each is a constant buffer
  FixedList<Texture, 8> textures{};
  FixedList<Buffer, 8> buffers{};  // in the program's order; the catalogue knows their slots
  FixedList<Target, 2> images{};
  Groups groups{};
  Threads threads{};
  std::optional<uint32_t> groupSharedBytes{};  // replaces the program's own figure from now on
  JobTagList jobTags{};
};

Status Draw(Device& device, ShaderId id, const DrawCall& call);
Status Dispatch(Device& device, ShaderId id, const DispatchCall& call);

// Whether the device's shader table holds the program; the tables of the later families lack many.
bool HasProgram(Device& device, ShaderId id);

// A rectangle of the plane's own elements, in the elements of another format.
RectF InView(const Plane& plane, PlaneFormat format, const RectF& rect);

// Bilinear sampling wants its source rectangle half a texel on; nearest sampling does not. For programs that find
// their pixel's centre themselves.
constexpr RectF TexelCentres(const RectF& rect) { return rect.Moved(0.5f, 0.5f); }

// For programs that sample where a pixel takes its inputs, at its low corner: the source moved on by half of what one
// pixel of `dest` covers of it, so that every sample falls on its pixel's centre. Unscaled, the same as TexelCentres.
RectF PixelCentres(const RectF& source, const RectF& dest, uint32_t rotation = 0);

// A register with the same value in all four components.
constexpr ShaderConstant Uniform(uint32_t index, float value) { return {index, value, value, value, value}; }

// The corners {x, y, u, v}, clockwise from the top left. Without a source, or with a rotation that is no quarter
// turn, u and v are 0.
std::array<ShaderConstant, 4> SetupQuad(const std::optional<RectF>& source, const RectF& dest, Size textureSize,
                                        uint32_t rotation = 0);

}  // namespace zyl
