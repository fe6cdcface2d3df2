// All pixel programs of the first-generation compositor. The id names the stack of layers and the kind of output.
#include "shaders/composition.h"
#include "shaders/programs/composition/layers.h"
#include "shaders/programs/program.h"

namespace zyl::programs::composition {
namespace {

using Output = Composition::Output;
namespace reg = composition_register;

// The ten-bit target holds full-range BT.709, as Cb, Y and Cr from the lowest bits up.
constexpr Matrix3x4 kRgbToAyuv = {
    {{0.2126f, 0.7152f, 0.0722f, 0}, {-0.114572f, -0.385428f, 0.5f, 0.5f}, {0.5f, -0.454153f, -0.045847f, 0.5f}}};
constexpr Matrix3x4 kAyuvToRgb = {
    {{1, 0, 1.5748f, -0.7874f}, {1, -0.187324f, -0.468124f, 0.327724f}, {1, 1.8556f, 0, -0.9278f}}};

struct Layer {
  bool isVideo = false;
  int texture = 0;  // and coordinate pair; a video's chroma has the next
  float opacity = 1;
  LumaKey key;
  Matrix3x4 toRgb{};
  Float2 stepX, stepY;  // from one pixel of an NV12 block to the next
  Float2 low, high;     // of the source rectangle
};

class Stack {
 public:
  explicit Stack(const Launch& launch);

  void operator()(const Pixel& p) const;

 private:
  void AddLayer(const Launch& launch, bool isVideo);
  Float3 Compose(const Pixel& p, Float2 inBlock) const;
  Float2 Footprint(const Pixel& p, int k, const Layer& layer) const;
  void WriteBlock(const Pixel& p) const;

  Composition m_composition;
  std::optional<Float3> m_background;
  FixedList<Layer, 5> m_layers;
  GammaCurve m_gamma;
  Matrix3x4 m_toYuv = kRgbToAyuv;

  // Counted while the layers are added.
  int m_textures = 0, m_videos = 0, m_opacities = 0;
};

Stack::Stack(const Launch& launch) : m_composition(*DescribeComposition(launch.Id())) {
  for (Composition::Layer layer : m_composition.layers) {
    if (layer == Composition::Layer::Background) {
      m_background = launch.Const(reg::kBackground).xyz().zyx();
    } else {
      AddLayer(launch, layer == Composition::Layer::Video);
    }
  }
  if (!m_composition.gammaFree) m_gamma = {launch.Const(reg::kProgram).y, launch.Const(reg::kProgram).z};
  if (m_composition.output == Output::Nv12 || m_composition.convertsColorSpace)
    m_toYuv = launch.Const<Matrix3x4>(reg::kOutputMatrix);
}

void Stack::AddLayer(const Launch& launch, bool isVideo) {
  Layer layer;
  layer.isVideo = isVideo;
  layer.texture = m_textures;
  m_textures += isVideo ? 2 : 1;
  if (isVideo) layer.toRgb = launch.Const<Matrix3x4>(reg::kVideoMatrices + 3 * m_videos++);

  if (isVideo && (m_background || !m_layers.empty())) {
    const Float4 upper = launch.Const(reg::kUpperVideo);
    layer.key = {upper.y != 0 || upper.z != 0, upper.y, upper.z};
    layer.opacity = upper.w;
  } else {
    layer.opacity = launch.Const(reg::kOpacities)[m_opacities++];
  }

  const Float4 source = launch.Const(ToInt(reg::kSources + m_layers.size()));
  layer.low = Min(source.xy(), source.zw());
  layer.high = Max(source.xy(), source.zw());

  if (m_composition.output == Output::Nv12) {
    const Float4 step = launch.Const(ToInt(reg::kSteps + m_layers.size()));
    layer.stepX = {step.x, step.z};
    layer.stepY = {step.w, step.y};
  }
  m_layers.push_back(layer);
}

// The coordinates belong to the pixel of the block at which they are lowest.
Float2 CoordInBlock(const Pixel& p, int pair, const Layer& layer, Float2 inBlock) {
  const Float2 topLeft = p.Coord(pair) - Min(layer.stepX, 0.0f) - Min(layer.stepY, 0.0f);
  return topLeft + layer.stepX * inBlock.x + layer.stepY * inBlock.y;
}

// Texture `k` of the layer, which has coordinate pair `k`, and no texel of it outside the source rectangle. Where the
// layer shrinks, bilinear samples no more than a texel apart are averaged over the `footprint` of what the value stands
// for; elsewhere this is the one bilinear sample.
Float4 SampleLayer(const Pixel& p, int k, const Layer& layer, Float2 inBlock, Float2 footprint) {
  const Int2 size = p.Tex(k).Size();
  return AverageOverFootprint(CoordInBlock(p, k, layer, inBlock), footprint, footprint * ToFloat(size),
                              [&](Float2 tap) { return p.Sample(k, InsideSource(tap, layer.low, layer.high, size)); });
}

// How far a layer's coordinate pair `k` moves over one output pixel, along each axis of the source.
Float2 Stack::Footprint(const Pixel& p, int k, const Layer& layer) const {
  if (m_composition.output == Output::Nv12) return Abs(layer.stepX) + Abs(layer.stepY);
  return Abs(p.StepX(k)) + Abs(p.StepY(k));
}

Float3 Stack::Compose(const Pixel& p, Float2 inBlock) const {
  Canvas canvas;
  if (m_background) canvas.Fill(*m_background);
  for (const Layer& layer : m_layers) {
    const Float4 texel = SampleLayer(p, layer.texture, layer, inBlock, Footprint(p, layer.texture, layer));
    if (!layer.isVideo) {
      const bool isOutput = m_composition.overOutput && canvas.IsBlank();
      canvas.Paint(isOutput ? kAyuvToRgb * Float3{texel.y, texel.x, texel.z} : texel.xyz().zyx(), texel.w,
                   layer.opacity);
      continue;
    }
    // An NV12 block's chroma stands for its four pixels.
    const float cover = m_composition.output == Output::Nv12 ? 2 : 1;
    const Float4 crCb =
        SampleLayer(p, layer.texture + 1, layer, {0.5f, 0.5f}, Footprint(p, layer.texture + 1, layer) * cover);
    const Float3 rgb = layer.toRgb * Float3{texel.x, crCb.y, crCb.x};
    // On its way from YUV to YUV the lowest video keeps the values that RGB has no room for.
    const bool keepsRange = canvas.IsBlank() && m_composition.output != Output::Rgb;
    canvas.Paint(m_gamma(keepsRange ? rgb : Saturate(rgb)), layer.key.Removes(texel.x) ? 0 : 1, layer.opacity);
  }
  return canvas.Rgb();
}

// The targets are the luma of the even row, the luma of the odd row, and the chroma.
void Stack::WriteBlock(const Pixel& p) const {
  Float2 chroma;
  for (int row = 0; row < 2; ++row) {
    const Float3 left = m_toYuv * Compose(p, {0, ToFloat(row)}), right = m_toYuv * Compose(p, {1, ToFloat(row)});
    p.Write(row, {left.x, right.x, 0, 0});
    chroma += (left.yz() + right.yz()) / 4.0f;
  }
  p.Write(2, Join(chroma, Float2{}));
}

void Stack::operator()(const Pixel& p) const {
  if (m_composition.output == Output::Nv12) return WriteBlock(p);
  const Float3 rgb = Compose(p, {});
  if (m_composition.output == Output::Rgb) return p.Write(Join(rgb.zyx(), 1));
  const Float3 yuv = m_toYuv * rgb;
  p.Write({yuv.y, yuv.x, yuv.z, 1});
}

Stack ComposeLayers(const Launch& launch) { return Stack(launch); }
ZYL_PROGRAM(ComposeLayers, IdRange{ShaderId::ComposeVideo, ShaderId::ComposeGraphicsStepToAyuv},
            IdRange{ShaderId::ComposeVideoToAyuv, ShaderId::ComposeVideoConvertedToAyuv});

}  // namespace
}  // namespace zyl::programs::composition
