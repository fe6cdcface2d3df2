/*
 * Turns a table of composition routines into a description of each kernel's arguments: name,
 * placement, and a binding to an image or to a field of CompositionValues. DescribeKernels walks
 * the table and has an ArgumentList write one description for each kernel, choosing a writer by
 * the kinds and order of the layers. The writers append arguments one by one, so the order of
 * their calls is the order of the arguments. FindCompositionKernel builds the whole map on its
 * first call and afterwards only looks kernels up.
 */
#include "shaders/kernels/composition.h"

#include <algorithm>
#include <map>

namespace zyl {
namespace {

using enum KernelId;
using enum CompositionRoutine::Layer;
using Output = CompositionRoutine::Output;
using Kind = CompositionKernel::Binding::Kind;
using LayerValues = CompositionValues::Layer;

// The table's second column: whether a background colour lies under the layers. The background is
// not itself a layer, so a row may have an empty layer list. The position of a layer in its list
// is the index used for its values and bindings.
constexpr bool kOnColor = true, kAlone = false;

// clang-format off
constexpr CompositionRoutine kRoutines[] = {
    {"ComposeVideoYUY2",     kAlone, {Yuy2},           PcomVideoYuy2NoGamma,     PcomHdrVideoYuy2,     PcomVideoYuy2},
    {"ComposeVideoNV12",     kAlone, {Nv12},           PcomVideoNv12NoGamma,     PcomHdrVideoNv12,     PcomVideoNv12},
    {"ComposeVideo1RGBYUY2", kAlone, {Yuy2, Rgb},      PcomVideo1RgbNoGammaYuy2, PcomHdrVideo1RgbYuy2, PcomVideo1RgbYuy2},
    {"ComposeVideo1RGBNV12", kAlone, {Nv12, Rgb},      PcomVideo1RgbNoGammaNv12, PcomHdrVideo1RgbNv12, PcomVideo1RgbNv12},
    {"ComposeVideo2RGBYUY2", kAlone, {Yuy2, Rgb, Rgb}, PcomVideo2RgbNoGammaYuy2, PcomHdrVideo2RgbYuy2, PcomVideo2RgbYuy2},
    {"ComposeVideo2RGBNV12", kAlone, {Nv12, Rgb, Rgb}, PcomVideo2RgbNoGammaNv12, PcomHdrVideo2RgbNv12, PcomVideo2RgbNv12},

    {"ComposeMainYuy2SVYuy2",     kAlone, {Yuy2, Yuy2},      PcomMainYuy2SvYuy2NoGamma,     PcomHdrMainYuy2SvYuy2},
    {"ComposeMainYuy2SVNV12",     kAlone, {Yuy2, Nv12},      PcomMainYuy2SvNv12NoGamma,     PcomHdrMainYuy2SvNv12},
    {"ComposeMainNV12SVYuy2",     kAlone, {Nv12, Yuy2},      PcomMainNv12SvYuy2NoGamma,     PcomHdrMainNv12SvYuy2},
    {"ComposeMainNV12SVNV12",     kAlone, {Nv12, Nv12},      PcomMainNv12SvNv12NoGamma,     PcomHdrMainNv12SvNv12},
    {"ComposeMainYuy2SVYuy2Rgb1", kAlone, {Yuy2, Yuy2, Rgb}, PcomMainYuy2SvYuy2Rgb1NoGamma, PcomHdrMainYuy2SvYuy2Rgb1},
    {"ComposeMainYuy2SVNV12Rgb1", kAlone, {Yuy2, Nv12, Rgb}, PcomMainYuy2SvNv12Rgb1NoGamma, PcomHdrMainYuy2SvNv12Rgb1},
    {"ComposeMainNV12SVYuy2Rgb1", kAlone, {Nv12, Yuy2, Rgb}, PcomMainNv12SvYuy2Rgb1NoGamma, PcomHdrMainNv12SvYuy2Rgb1},
    {"ComposeMainNV12SVNV12Rgb1", kAlone, {Nv12, Nv12, Rgb}, PcomMainNv12SvNv12Rgb1NoGamma, PcomHdrMainNv12SvNv12Rgb1},

    {"ComposeRGBSubvideoYUY2", kAlone, {Rgb, Yuy2}, PcomRgbSubvideoYuy2NoGamma, PcomHdrRgbSubvideoYuy2},
    {"ComposeRGBSubvideoNV12", kAlone, {Rgb, Nv12}, PcomRgbSubvideoNv12NoGamma, PcomHdrRgbSubvideoNv12},

    {"ComposeBackgroundSubYUY2",     kOnColor, {Yuy2},      PcomBackgroundSvNoGammaYuy2,     PcomHdrBackgroundSubYuy2},
    {"ComposeBackgroundSubNV12",     kOnColor, {Nv12},      PcomBackgroundSvNoGammaNv12,     PcomHdrBackgroundSubNv12},
    {"ComposeBackgroundSub1RGBYUY2", kOnColor, {Yuy2, Rgb}, PcomBackgroundSv1RgbNoGammaYuy2, PcomHdrBackgroundSv1RgbYuy2},
    {"ComposeBackgroundSub1RGBNV12", kOnColor, {Nv12, Rgb}, PcomBackgroundSv1RgbNoGammaNv12, PcomHdrBackgroundSv1RgbNv12},

    {"ComposeRGB1",               kAlone,   {Rgb},      PcomRgb1,               PcomHdrRgb1},
    {"ComposeRGB2",               kAlone,   {Rgb, Rgb}, PcomRgb2,               PcomHdrRgb2},
    {"ComposeBackground",         kOnColor, {},         PcomBackground,         PcomHdrBackground},
    {"ComposeBackgroundRGB1",     kOnColor, {Rgb},      PcomBackgroundRgb1,     PcomHdrBackgroundRgb1},
    {"ComposeBackgroundRGB1RGB2", kOnColor, {Rgb, Rgb}, PcomBackgroundRgb1Rgb2, PcomHdrBackgroundRgb1Rgb2},

    {"ComposeVideoNV12NV12",        kAlone, {Nv12}, PcomVideoNv12Nv12,        PcomHdrVideoNv12Nv12,        None, Output::Nv12Direct},
    {"ComposeVideoNV12toRGBtoNV12", kAlone, {Nv12}, PcomVideoNv12ToRgbToNv12, PcomHdrVideoNv12ToRgbToNv12, None, Output::Nv12ThroughRgb},
    {"ComposeVideoYUY2toRGBtoNV12", kAlone, {Yuy2}, PcomVideoYuy2ToRgbToNv12, PcomHdrVideoYuy2ToRgbToNv12, None, Output::Nv12ThroughRgb},
};
// clang-format on

// Writes one kernel's argument list. Each family of kernels spells its names in its own way.
class ArgumentList {
 public:
  // `kernel.routine` is dereferenced here, so it must be set beforehand; `isHdr` must be set
  // before Write.
  explicit ArgumentList(CompositionKernel& kernel) : m_kernel(kernel), m_routine(*kernel.routine) {}

  // The order of the tests matters. The NV12 outputs have one video and would otherwise pass for
  // MainVideo. Routines without videos go next, which also removes the one with no layers before
  // layers[0] is read. With one video left and no background, the first layer tells whether
  // graphics lie under the video or over it.
  void Write() {
    const size_t videos = m_routine.CountVideos();
    if (m_routine.output != Output::Rgb) return VideoToNv12();
    if (videos == 0) return GraphicsOnly();
    if (videos == 2) return TwoVideos();
    if (m_routine.background) return VideoOnColor();
    return m_routine.layers[0] == Rgb ? VideoOnGraphics() : MainVideo();
  }

 private:
  using Names = std::vector<std::string>;  // by layer; those beyond the last layer are left out

  void MainVideo();
  void TwoVideos();
  void VideoOnGraphics();
  void VideoOnColor();
  void GraphicsOnly();
  void VideoToNv12();

  size_t LayerCount() const { return m_routine.layers.size(); }
  bool IsPlanar(size_t layer) const { return m_routine.layers[layer] == Nv12; }
  // A lone layer's names carry no number.
  Names Numbered(const std::string& stem, char first = '1') const {
    // With two or more layers, Numbered("alpha", '0') gives alpha0, alpha1 and alpha2, while the
    // default gives a first number of 1. Three names come back even for two layers, or for none;
    // callers stop at LayerCount.
    if (LayerCount() == 1) return {stem};
    return {stem + first, stem + static_cast<char>(first + 1), stem + static_cast<char>(first + 2)};
  }

  template <class Declared>
  void Add(std::string name, Declared declared, const CompositionKernel::Binding& binding) {
    // Arguments and bindings grow in step, so one index serves both. The argument keeps a bare
    // pointer to characters owned by `m_kernel.names`, so that container must not relocate its
    // strings as it grows: a short string may hold its characters inside itself.
    m_kernel.arguments.push_back(m_placer.Place(declared));
    m_kernel.arguments.back().name = m_kernel.names.emplace_back(std::move(name)).c_str();
    m_kernel.bindings.push_back(binding);
  }

  // `member` lies in `m_values`.
  template <class T>
  void Value(std::string name, const T& member) {
    // `m_values` serves as a ruler: the distance of the member from its start is the offset of the
    // same field in any CompositionValues. Pass the member itself; a copy or a temporary would
    // yield a meaningless offset.
    const auto offset = reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&m_values);
    Add(std::move(name), member, {.offset = static_cast<size_t>(offset), .size = sizeof(T)});
  }

  template <class T>
  void Pair(std::string first, std::string second, const Vector<T, 2>& member) {
    // The kernel takes the components as two separate scalars, each with its own binding.
    Value(std::move(first), member.x);
    Value(std::move(second), member.y);
  }

  template <class T>
  void PerLayer(const Names& names, T LayerValues::*member) {
    // `names` needs at least one entry for each layer, as the index is not checked; surplus
    // entries are ignored.
    for (size_t k = 0; k < LayerCount(); ++k) Value(names[k], m_values.layers[k].*member);
  }

  void Matrix(const std::string& prefix, const CompositionValues::Rows& rows, const std::string& suffix = "") {
    // One argument for each row: "csc" gives cscRmatrix, cscGmatrix and cscBmatrix, and
    // "csc_twist_" with "_MV" gives csc_twist_Rmatrix_MV and so on. The letters allow for three
    // rows at most.
    for (size_t row = 0; row < rows.size(); ++row) {
      Value((prefix + "RGB"[row]).append("matrix").append(suffix), rows[row]);
    }
  }

  void Graphics(std::string name, size_t layer) { Add(std::move(name), FilteredImage{}, {Kind::Source, layer}); }
  // Packed YUY2 layers declare both images too, so the argument list keeps the same shape for
  // either video format.
  void Video(const std::string& stem, size_t layer) {
    Graphics(stem + "Y", layer);
    Add(stem + "UV", FilteredImage{}, {Kind::SourceChroma, layer});
  }
  void Dest(std::string name = "dst") { Add(std::move(name), WriteImage{}, {Kind::Dest}); }

  void Position() { Pair("dstposX", "dstposY", m_values.dstPos); }
  // Every writer with a video calls this, also for the kernels named NoGamma, which still declare
  // both arguments.
  void Gamma() {
    Value("gamma", m_values.gamma);
    Value("approxGamma", m_values.approxGamma);
  }
  void Key() {
    Value("lumaFlag", m_values.lumaFlag);
    Pair("minLumaKey", "maxLumaKey", m_values.lumaKey);
  }

  void Offsets() {
    for (size_t k = 0; k < LayerCount(); ++k)
      Pair(Numbered("width_offset")[k], Numbered("height_offset")[k], m_values.layers[k].offset);
  }
  void Scalers(const Names& suffixes) {
    for (size_t k = 0; k < LayerCount(); ++k)
      Pair("xScaler" + suffixes[k], "yScaler" + suffixes[k], m_values.layers[k].scaler);
  }
  // A high-dynamic-range kernel takes one turn, that of its top layer, in the place of the first.
  void Turns() {
    // The count is tested because the plain background routine has no layers: its kernel falls
    // through to the loop, which then adds nothing.
    if (m_kernel.isHdr && LayerCount() > 0) return Pair("sinneg", "cosneg", m_values.layers[0].turn);
    for (size_t k = 0; k < LayerCount(); ++k)
      Pair(Numbered("sinneg")[k], Numbered("cosneg")[k], m_values.layers[k].turn);
  }
  // Grouped by quantity, not by layer: two layers give dstposX, dstposY, width_offset1,
  // height_offset1, width_offset2, height_offset2, then both scalers, then the turns. Only the
  // scalers' suffixes vary between families; offsets and turns use Numbered.
  void Placement(const Names& scalerSuffixes) {
    Position();
    Offsets();
    Scalers(scalerSuffixes);
    Turns();
  }

  void SuffixedTwists(const Names& suffixes) {
    for (size_t k = 0; k < LayerCount(); ++k) Matrix("csc_twist_", m_values.layers[k].twist, suffixes[k]);
  }
  void OutputTransfer() { Value("output_nonlinear_type", m_values.outputTransfer); }

  // The twists and then the transfer types of all inputs, of which the background is the first.
  void NumberedInputs() {
    // Layer k is input first + k, counted from 0 and named from 1. Two graphics planes on a colour
    // give csc1_twist_ for the background and csc2_twist_ and csc3_twist_ for the planes. A single
    // input, be it a lone layer or a bare background, has no number.
    const size_t first = m_routine.background ? 1 : 0;
    const auto number = [&](size_t input) { return first + LayerCount() == 1 ? "" : std::to_string(input + 1); };
    if (m_routine.background) Matrix("csc" + number(0) + "_twist_", m_values.backgroundTwist);
    for (size_t k = 0; k < LayerCount(); ++k) Matrix("csc" + number(first + k) + "_twist_", m_values.layers[k].twist);
    if (m_routine.background) Value("input" + number(0) + "_nonlinear_type", m_values.backgroundTransfer);
    for (size_t k = 0; k < LayerCount(); ++k)
      Value("input" + number(first + k) + "_nonlinear_type", m_values.layers[k].transfer);
    OutputTransfer();
  }

  // For a video under graphics planes, or alone.
  void NormFactorsOverVideo() {
    // Layer 0 must be the video. One plane above it gives norm_factor_in, two give norm_factor_in1
    // and norm_factor_in2; the video's own factor follows as norm_factor_out, or as norm_factor
    // when it is alone.
    for (size_t k = 1; k < LayerCount(); ++k)
      Value("norm_factor_in" + (LayerCount() == 2 ? "" : std::to_string(k)), m_values.layers[k].normFactor);
    Value(LayerCount() == 1 ? "norm_factor" : "norm_factor_out", m_values.layers[0].normFactor);
    if (IsPlanar(0)) Value("valNv12_P010", m_values.layers[0].isP010);
  }

  CompositionKernel& m_kernel;
  const CompositionRoutine& m_routine;
  const CompositionValues m_values{};
  detail::ArgumentPlacer m_placer;
};

// As in the other writers, the arguments shared with the plain and gamma kernels come first, and a
// high-dynamic-range kernel appends its own after the early return.
void ArgumentList::MainVideo() {
  Video("src", 0);
  for (size_t k = 1; k < LayerCount(); ++k) Graphics("srcRgb" + (LayerCount() == 2 ? "" : std::to_string(k)), k);
  Dest();
  PerLayer(Numbered("alpha", '0'), &LayerValues::alpha);
  Gamma();
  Matrix("csc", m_values.layers[0].csc);
  Placement(Numbered(""));
  if (!m_kernel.isHdr) return;

  // Numbered would leave a lone layer with the bare stem "_", so that case is spelled out, here
  // and for the transfer types.
  SuffixedTwists(LayerCount() == 1 ? Names{""} : Numbered("_"));
  PerLayer(LayerCount() == 1 ? Names{"input_nonlinear_type"} : Numbered("input_nonlinear_type_"),
           &LayerValues::transfer);
  OutputTransfer();
  NormFactorsOverVideo();
}

// Layer 0 is MV, layer 1 is SV, and layer 2, if there is one, is the graphics plane, which has no
// csc matrix of its own.
void ArgumentList::TwoVideos() {
  const bool hasGraphics = LayerCount() == 3;
  Video("srcMV", 0);
  Video("srcSV", 1);
  if (hasGraphics) Graphics("srcRgb", 2);
  Dest();
  PerLayer({"alphaMV", "alphaSV", "alphaRgb"}, &LayerValues::alpha);
  Key();
  Gamma();
  Matrix("mvcsc", m_values.layers[0].csc);
  Matrix("svcsc", m_values.layers[1].csc);
  Placement(Numbered(""));
  if (!m_kernel.isHdr) return;

  SuffixedTwists({"_MV", "_SV", "_RGB"});
  // These kernels change the spelling, not just the number of names, when a graphics plane is
  // present.
  PerLayer(hasGraphics ? Names{"nonlinear_typeMV", "nonlinear_typeSV", "nonlinear_typeRGB"}
                       : Names{"input_nonlinear_type_MV", "input_nonlinear_type_SV"},
           &LayerValues::transfer);
  OutputTransfer();
  if (hasGraphics) Value("norm_factor_in", m_values.layers[2].normFactor);
  // Only two planar videos have a factor each. Otherwise the single factor is that of the planar
  // video: layer 1 for YUY2 with NV12, layer 0 for NV12 with YUY2. When neither is planar, layer 1
  // supplies it.
  if (IsPlanar(0) && IsPlanar(1)) {
    Value("norm_factor_out_MV", m_values.layers[0].normFactor);
    Value("norm_factor_out_SV", m_values.layers[1].normFactor);
  } else {
    Value("norm_factor_out", m_values.layers[IsPlanar(0) ? 0 : 1].normFactor);
  }
  if (IsPlanar(0)) Value("valNv12_P010_MV", m_values.layers[0].isP010);
  if (IsPlanar(1)) Value("valNv12_P010_SV", m_values.layers[1].isP010);
}

// Here layer 0 is the graphics plane and layer 1 the video, so the csc matrix and the P010 flag
// come from layer 1. The names below ending in MV therefore carry the graphics plane's values, and
// those ending in SV the video's.
void ArgumentList::VideoOnGraphics() {
  Graphics("srcRGB", 0);
  Video("src", 1);
  Dest();
  PerLayer({"alpha", "alpha2"}, &LayerValues::alpha);
  Key();
  Gamma();
  Matrix("csc", m_values.layers[1].csc);
  Placement({"", "2"});
  if (!m_kernel.isHdr) return;

  SuffixedTwists({"_MV", "_SV"});
  PerLayer({"nonlinear_typeMV", "nonlinear_typeSV"}, &LayerValues::transfer);
  OutputTransfer();
  PerLayer({"norm_factor_in", "norm_factor_out"}, &LayerValues::normFactor);
  if (IsPlanar(1)) Value("valNv12_P010_SV", m_values.layers[1].isP010);
}

// Two numberings meet here. The background is no layer, so with a graphics plane alpha0 is the
// video's; but NumberedInputs counts the background as input 1, so the video's twist is
// csc2_twist_.
void ArgumentList::VideoOnColor() {
  Video("src", 0);
  if (LayerCount() == 2) Graphics("srcRgb", 1);
  Dest();
  Value("background", m_values.background);
  PerLayer(Numbered("alpha", '0'), &LayerValues::alpha);
  Key();
  Gamma();
  Matrix("csc", m_values.layers[0].csc);
  Placement(Numbered(""));
  if (!m_kernel.isHdr) return;

  NumberedInputs();
  NormFactorsOverVideo();
}

void ArgumentList::GraphicsOnly() {
  const bool onColor = m_routine.background;
  // Two planes on a colour are src1 and src2, but without the colour src and src2; the alphas and
  // scalers differ in the same way.
  const Names sources = onColor ? Numbered("src") : Names{"src", "src2"};
  for (size_t k = 0; k < LayerCount(); ++k) Graphics(sources[k], k);
  Dest();
  if (onColor) Value("background", m_values.background);
  PerLayer(onColor ? Numbered("alpha", '0') : Names{"alpha", "alpha2"}, &LayerValues::alpha);
  // Kernels with one plane take the scalers ahead of the position, so Placement, which puts the
  // position first, does not fit them.
  if (LayerCount() == 1) {
    Scalers({""});
    Position();
    Offsets();
    Turns();
  } else {
    Placement(onColor ? Numbered("") : Names{"", "2"});
  }
  // The flags belong to the plain kernels alone; the high-dynamic-range ones take the transfers
  // and factors below instead.
  if (!m_kernel.isHdr) return PerLayer(Numbered("flag"), &LayerValues::flag);

  NumberedInputs();
  // On a colour the background is input 1, so the planes' factors start at norm_factor_in2, even
  // for a single plane. Without it they are norm_factor_in, or norm_factor_in1 and
  // norm_factor_in2.
  PerLayer(onColor ? Names{"norm_factor_in2", "norm_factor_in3"} : Numbered("norm_factor_in"),
           &LayerValues::normFactor);
  // With no video layer to supply the output's factor, it comes from a field of its own.
  Value("norm_factor_out", m_values.outputNormFactor);
}

// Handles the routines with one video and an NV12 target, either direct or by way of RGB; the
// latter kernels also take an alpha, a readable chroma target and the chroma siting.
void ArgumentList::VideoToNv12() {
  const bool direct = m_routine.output == Output::Nv12Direct;
  const LayerValues& video = m_values.layers[0];
  const CompositionValues::ToNv12& out = m_values.toNv12;
  Video("src", 0);
  Dest("dstY");
  Add(direct ? "dstUV" : "dstUV_w", WriteImage{}, {Kind::DestChroma});
  // The same chroma plane is bound a second time, for reading, so both arguments must resolve to
  // one image.
  if (!direct) Add("dstUV_r", ReadImage{}, {Kind::DestChroma});
  if (!direct) Value("alpha", video.alpha);
  Gamma();
  Matrix("csc", video.csc);
  Matrix("outcsc", out.outCsc);
  Position();
  Pair("dstwidth", "dstheight", out.dstSize);
  Pair("srcwidth", "srcheight", out.turnedSize);
  Pair("posXScalar", "posYScalar", out.firstLuma);
  if (IsPlanar(0)) Pair("posXScalarUV", "posYScalarUV", out.firstChroma);
  Scalers({""});
  Turns();
  Pair("xpos", "ypos", out.startCorner);
  Value("sample_type", out.sampleType);
  Pair("src1posX", "src1posY", out.srcPos);
  Pair("x_ratio", "y_ratio", out.ratio);
  if (!direct) Value("dstCositing", out.dstCositing);
  if (!m_kernel.isHdr) return;

  // The direct kernels stay without twists and transfer types even in high dynamic range; they
  // take only the P010 flags.
  if (!direct) NumberedInputs();
  // The capitals differ between kernels: only NV12 by way of RGB spells it valNv12. YUY2 has no
  // source flag, so its sole flag is valNV12_P010_dst.
  const std::string stem = !direct && IsPlanar(0) ? "valNv12_P010_" : "valNV12_P010_";
  if (IsPlanar(0)) Value(stem + "src", video.isP010);
  Value(stem + "dst", out.dstIsP010);
}

// A map keeps its nodes in place, so the references and name pointers taken while filling it stay
// valid, also when the map is returned.
std::map<KernelId, CompositionKernel> DescribeKernels() {
  std::map<KernelId, CompositionKernel> kernels;
  for (const CompositionRoutine& routine : kRoutines) {
    for (KernelId id : {routine.plainKernel, routine.hdrKernel, routine.gammaKernel}) {
      if (id == None) continue;
      // Each kernel may appear only once in the table: a second row would find this same entry and
      // append another argument list to it.
      CompositionKernel& kernel = kernels[id];
      kernel.routine = &routine;
      kernel.isHdr = id == routine.hdrKernel;
      ArgumentList(kernel).Write();
    }
  }
  return kernels;
}

}  // namespace

// Every layer that is not Rgb counts as a video, so a new layer kind would too.
size_t CompositionRoutine::CountVideos() const { return layers.size() - std::ranges::count(layers, Layer::Rgb); }

std::span<const CompositionRoutine> CompositionRoutines() { return kRoutines; }

const CompositionKernel* FindCompositionKernel(KernelId id) {
  // Built once, on the first call, and kept until the program ends, so callers may hold on to the
  // returned pointer. None is never entered and thus yields null, like any id outside the table.
  static const std::map<KernelId, CompositionKernel> kKernels = DescribeKernels();
  const auto found = kKernels.find(id);
  return found == kKernels.end() ? nullptr : &found->second;
}

}  // namespace zyl
