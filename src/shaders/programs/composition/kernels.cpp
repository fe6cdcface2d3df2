// All kernels of the compute-generation compositor that its table of routines describes.
//
// A layer is brought into the output's colour space and blended there. The transfer types alone say how bright its
// values are, so the norm factors are not needed; and since the output is coded like an sRGB source, nor are the flags.
#include <algorithm>

#include "shaders/kernels/composition.h"
#include "shaders/programs/composition/layers.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/transfer.h"
#include "zyl/compute/api.h"

namespace zyl::programs::composition {
namespace {

using Kind = CompositionKernel::Binding::Kind;
using Layout = CompositionRoutine::Layer;
using Output = CompositionRoutine::Output;

constexpr float kPqPeak = 10000.0f / 80;  // in units of standard white

// From a ten-bit sample in the top of sixteen bits to the scale of an eight-bit one.
constexpr float kFromP010 = 65535.0f / (255 * 256);

// What the runtime writes at an image's place among the arguments.
struct ImageDescription {
  // Eight-bit views show blue first, all others red.
  Float3 Ordered(Float3 color) const { return IsBytes() ? color.zyx() : color; }
  bool IsBytes() const { return type != cl::ChannelType::HalfFloat && type != cl::ChannelType::UnormInt101010; }
  float FullScale() const {
    return type == cl::ChannelType::UnsignedInt8 ? 255 : type == cl::ChannelType::SignedInt8 ? 127 : 1;
  }

  Uint3 size;
  cl::ChannelType type{};
  Float3 texelSize;
  cl::ChannelOrder order{};
};

Matrix3x4 ToMatrix(const CompositionValues::Rows& rows, bool reversed) {
  return {{rows[reversed ? 2 : 0], rows[1], rows[reversed ? 0 : 2]}};
}

// For the matrices of ten-bit video, which come without offsets. Only studio range has a luma gain that far from 1.
Float3 YuvOrigin(float lumaGain) { return {Abs(lumaGain - 1) > 0.08f ? 16.0f / 255 : 0, 128.0f / 255, 128.0f / 255}; }

// From one colour space into another, by way of linear light.
struct ColorTwist {
  Float3 operator()(Float3 rgb) const {
    const bool samePrimaries = primaries.rows[0].x == 1 && primaries.rows[1].y == 1 && primaries.rows[2].z == 1;
    if (from == to && samePrimaries) return rgb;
    return FromLinear(to, primaries * ToLinear(from, rgb, kPqPeak), kPqPeak);
  }

  TransferFunction from = TransferFunction::Linear;
  Matrix3x4 primaries = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  TransferFunction to = TransferFunction::Linear;
};

struct Layer {
  Float2 StepOf(Float2 item) const {
    const Float2 turn = ToFloat(values.turn);
    return Float2{item.x * turn.y - item.y * turn.x, item.x * turn.x + item.y * turn.y} * values.scaler;
  }

  // `cover` is how many output pixels along each axis the value stands for.
  Float3 SampleYuv(Float2 lumaAt, Float2 chromaAt, float cover = 1) const {
    const Float4 uv = Filtered(chroma, chromaAt, cover);
    const Float3 yuv = Join(Filtered(source, lumaAt, cover).x, layout == Layout::Yuy2 ? Float2{uv.y, uv.w} : uv.xy());
    return values.isP010 ? yuv * kFromP010 : yuv;
  }

  // Where the layer shrinks, the bilinear samples are averaged over the steps that the value covers, no more than a
  // texel apart. Elsewhere this is the one bilinear sample at `at`.
  Float4 Filtered(const Texture& texture, Float2 at, float cover = 1) const {
    const Float2 footprint = Abs(values.scaler) * cover;
    return AverageOverFootprint(at, footprint, footprint * ToFloat(texture.Size()),
                                [&](Float2 tap) { return texture.Sample(Inside(InField(tap, texture), texture)); });
  }

  // The source rectangle that the items of a launch of `items` sample. The first sample lies half a source pixel
  // inside its edge, the first edge of the rectangle, or its last where the rectangle runs backward; each further one a
  // step on, so that the samples span all but a step of it.
  void Bound(Int2 items) {
    const Float2 last = ToFloat(items - 1);
    Float2 first = start, final = first;
    for (const Float2 corner : {Float2{last.x, 0}, Float2{0, last.y}, last}) {
      first = Min(first, start + StepOf(corner));
      final = Max(final, start + StepOf(corner));
    }
    const Float2 half = 0.5f / ToFloat(source.Size()), step = Abs(values.scaler);
    for (int axis = 0; axis < 2; ++axis) {
      const bool forward = values.scaler[axis] >= 0;
      low[axis] = forward ? first[axis] - half[axis] : first[axis] - step[axis] + half[axis];
      high[axis] = forward ? final[axis] + step[axis] - half[axis] : final[axis] + half[axis];
    }
  }

  Float2 Inside(Float2 at, const Texture& texture) const { return InsideSource(at, low, high, texture.Size()); }

  // Moves a coordinate of the frame onto the nearest row of the field that the layer shows, if it shows one.
  Float2 InField(Float2 at, const Texture& texture) const {
    if (sampleType == 0) return at;
    const float rows = ToFloat(texture.Size().y), parity = ToFloat(sampleType - 1);
    const float row = 2 * Clamp(Floor(at.y * rows / 2), 0.0f, Floor(rows / 2) - 1) + parity;
    return {at.x, (row + 0.5f) / rows};
  }

  Float3 ToRgb(Float3 yuv) const { return toRgb * (values.isP010 ? yuv - YuvOrigin(toRgb.rows[1].x) : yuv); }

  Layout layout = Layout::Rgb;
  Texture source, chroma;
  ImageDescription description;
  CompositionValues::Layer values;
  Matrix3x4 toRgb{};
  ColorTwist twist;
  LumaKey key;
  Float2 start;        // where the first item samples
  Float2 low, high;    // of the source rectangle
  int sampleType = 0;  // 0 for a frame, 1 + the parity of a field
};

// The arguments of one launch.
struct Stack {
  explicit Stack(const Launch& launch) : kernel(*FindCompositionKernel(KernelOf(launch))) {
    for (size_t i = 0; i < kernel.bindings.size(); ++i) Receive(launch, kernel.arguments[i], kernel.bindings[i]);
    gamma = {values.gamma, values.approxGamma};
    for (size_t k = 0; k < kernel.routine->layers.size(); ++k) {
      Complete(k);
      layers[k].start = Start(layers[k]);
      layers[k].Bound((launch.Groups() * launch.GroupSize()).xy());
    }
  }

  void Receive(const Launch& launch, const KernelArgument& argument, const CompositionKernel::Binding& binding) {
    const Buffer& constants = launch.ConstBuf(kArgumentConstBuffer);
    const int slot = ToInt(argument.slot);
    switch (binding.kind) {
      case Kind::Value: {
        const auto value = constants.LoadAt<Uint4>(argument.offset);
        std::memcpy(reinterpret_cast<std::byte*>(&values) + binding.offset, &value, binding.size);
        break;
      }
      case Kind::Source:
        layers[binding.layer].source = launch.Tex(slot);
        layers[binding.layer].description = constants.LoadAt<ImageDescription>(argument.offset);
        break;
      case Kind::SourceChroma: layers[binding.layer].chroma = launch.Tex(slot); break;
      case Kind::Dest:
        dest = launch.Img(slot);
        destDescription = constants.LoadAt<ImageDescription>(argument.offset);
        break;
      case Kind::DestChroma:
        if (argument.access == ArgumentAccess::Write) destChroma = launch.Img(slot);
        break;
    }
  }

  // The kernels that write NV12 place their one layer by values of their own.
  Float2 Start(const Layer& layer) const {
    if (kernel.routine->output == Output::Rgb) return layer.values.offset;
    const CompositionValues::ToNv12& out = values.toNv12;
    return out.firstLuma + ToFloat(out.startCorner) * (out.turnedSize - 1.0f) * layer.values.scaler;
  }

  void Complete(size_t k) {
    const CompositionRoutine& routine = *kernel.routine;
    Layer& layer = layers[k];
    layer.layout = routine.layers[k];
    layer.values = values.layers[k];
    if (routine.output != Output::Rgb) layer.sampleType = values.toNv12.sampleType;
    const bool reversed = kernel.isHdr && destDescription.order == cl::ChannelOrder::Rgba;
    layer.toRgb = ToMatrix(layer.values.csc, reversed);
    if (kernel.isHdr) {
      // Below a turned layer lies only the output itself, which is upright.
      layer.values.turn = k + 1 == routine.layers.size() ? values.layers[0].turn : Int2{0, 1};
      layer.twist = {static_cast<TransferFunction>(layer.values.transfer), ToMatrix(layer.values.twist, reversed),
                     static_cast<TransferFunction>(values.outputTransfer)};
    }
    if (k > 0 || routine.background) layer.key = {values.lumaFlag != 0, values.lumaKey.x, values.lumaKey.y};
    if (layer.layout == Layout::Yuy2 && routine.MixesVideoLayouts()) {
      layer.values.offset.x /= 2;
      layer.values.scaler.x /= 2;
    }
  }

  const CompositionKernel& kernel;
  CompositionValues values;
  std::array<Layer, CompositionRoutine::kMaxLayers> layers;
  GammaCurve gamma;
  Image dest, destChroma;
  ImageDescription destDescription;
};

void ComposeRgb(const Stack& stack, Int2 item) {
  const CompositionRoutine& routine = *stack.kernel.routine;
  Canvas canvas;
  if (routine.background) canvas.Fill(UnpackUnorm(stack.values.background).xyz().zyx());
  for (const Layer& layer : std::span(stack.layers).first(routine.layers.size())) {
    const Float2 at = layer.start + layer.StepOf(ToFloat(item));
    if (layer.layout == Layout::Rgb) {
      const Float4 texel = layer.Filtered(layer.source, at) / layer.description.FullScale();
      canvas.Paint(layer.twist(layer.description.Ordered(texel.xyz())), Saturate(texel.w), layer.values.alpha);
    } else {
      const Float3 yuv = layer.SampleYuv(at, at);
      canvas.Paint(layer.twist(stack.gamma(Saturate(layer.ToRgb(yuv)))), layer.key.Removes(yuv.x) ? 0 : 1,
                   layer.values.alpha);
    }
  }
  stack.dest.Store(stack.values.dstPos + item, Join(stack.destDescription.Ordered(canvas.Rgb()), 1));
}

// The kernels that write NV12

// The output's YUV for the luma at one item, and the chroma at another; `cover` as in `Layer::SampleYuv`.
Float3 ConvertVideo(const Stack& stack, Float2 lumaItem, Float2 chromaItem, float cover) {
  const Layer& video = stack.layers[0];
  const CompositionValues::ToNv12& out = stack.values.toNv12;
  Float3 yuv = video.SampleYuv(video.start + video.StepOf(lumaItem), video.start + video.StepOf(chromaItem), cover);

  if (stack.kernel.routine->output == Output::Nv12ThroughRgb) {
    yuv = ToMatrix(out.outCsc, false) * (video.twist(stack.gamma(video.ToRgb(yuv))) * video.values.alpha);
    if (out.dstIsP010) yuv += YuvOrigin(Sum(out.outCsc[0].xyz()));
  }
  return out.dstIsP010 ? yuv / kFromP010 : yuv;
}

// The item at the bottom right of a block of four pixels writes their chroma, which stands for all four.
void ComposeNv12(const Stack& stack, Int2 item) {
  const Int2 position = stack.values.dstPos + item;
  const Float2 blockCentre = ToFloat(item - (position & 1)) + 0.5f;
  stack.dest.Store(position, ConvertVideo(stack, ToFloat(item), blockCentre, 1).x);
  if ((position & 1) == Int2{1, 1})
    stack.destChroma.Store(position >> 1, Join(ConvertVideo(stack, blockCentre, blockCentre, 2).yz(), Float2{}));
}

Routine PrepareStack(const Launch& launch) {
  const auto body = [stack = Stack(launch)](const Thread& t) {
    (stack.kernel.routine->output == Output::Rgb ? ComposeRgb : ComposeNv12)(stack, t.Position());
  };
  return programs::detail::ApplyGeometry(launch, programs::detail::MakeRoutine(body));
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const CompositionRoutine& routine : CompositionRoutines())
    for (KernelId id : {routine.plainKernel, routine.hdrKernel, routine.gammaKernel})
      if (id != KernelId::None) Register(Numbering::Kernel, static_cast<uint32_t>(id), PrepareStack);
  return true;
}();

void FillPlane(const Thread& t, const PlaneFillArguments<OnGpu>& a) {
  a.dst.Store(Int2{a.dstposX, a.dstposY} + t.Position(), a.pixel_value);
}
ZYL_KERNEL(FillPlane, KernelId::PcomBackgroundNv12, KernelId::PcomHdrBackgroundNv12);

}  // namespace
}  // namespace zyl::programs::composition
