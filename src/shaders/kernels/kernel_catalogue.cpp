/*
 * Answers which kernels a table defines, what each is called there and which program holds it. The
 * rows of kKernels carry names and programs, Defines knows the numbers that each table covers, and
 * DescribeKernel joins the two. KernelsOfBinary goes the other way, from a program to its kernels:
 * it resolves the rows for the table, keeps those whose program matches, and then adds the kernels
 * of kUnnumbered. Results are worked out from constants on each call, without a cache or shared
 * state, and their names point to string literals, so they stay valid after the call.
 */
#include "shaders/kernels/kernel_catalogue.h"

#include <algorithm>

namespace zyl {
namespace {

using enum KernelId;

// The defaults mean no difference: with a later program of 0 or a null later name, DescribeKernel
// falls back to program or name. Program 0 can therefore not be given as a later program.
struct Row {
  KernelId id;
  const char* name;
  // Eight bits reach up to program 255. A larger number in the braces of kKernels would be a
  // narrowing conversion and would not compile.
  uint8_t program;
  uint8_t lussenProgram = 0;         // where the tables from family 143 on give the kernel a program of its own
  const char* lussenName = nullptr;  // where those tables call it otherwise
};

// An id should stand in one row only, since the searches by id stop at the first match. A name may
// repeat: FullSearch16x16 is in programs 3 and 22. The order of the rows becomes the order of the
// kernels within a binary, and the rows of a program need not be neighbours:
// DE_CalculateLoGandRange11x11SD belongs to program 14 although a row of program 15 stands before
// it.
constexpr Row kKernels[] = {
    {CopyImage, "copyImage", 1},
    {CopyBuffer, "copyBuffer", 1},
    {CopyBufferRect, "copyBufferRect", 1},
    {CopyBufferRectToBuffer, "copyBufferRectToBuffer", 1},
    {CopyBufferToBufferRect, "copyBufferToBufferRect", 1},
    {FillImageFloat, "fillImageFloat", 1},
    {FillImageInt, "fillImageInt", 1},
    {FillImageUint, "fillImageUint", 1},
    {FillBufferUchar, "fillBufferUchar", 1},
    {FillBufferUint, "fillBufferUint", 1},
    {PyramidScale, "PyramidScale", 2},
    {FullSearch16x16, "FullSearch16x16", 3},
    {FullSearch16x16AdvWithHistory, "FullSearch16x16AdvWithHistory", 4},
    {MedianFilter3x3, "MedianFilter3x3", 5},
    {VectorsScale16to8, "VectorsScale16to8", 6},
    {VectorsScale16to8Adv, "VectorsScale16to8Adv", 7},
    {FrcQzShiftVectors, "FRCQZ_ShiftVectors", 8},
    {FrcQzMcInterpolateLinear, "FRCQZ_MCInterpolateLinear", 12},
    {FrcQzCalcStaticMask, "FRCQZ_CalcStaticMask", 10},
    {FrcQzMergeOcclusionMasks, "FRCQZ_MergeOcclusionMasks", 11},
    {FrcQzBlurSeparate, "FRCQZ_BlurSeparate", 9},
    {FrcQzFallback, "FRCQZ_Fallback", 13},
    {DeCalculateLogAndRange, "DE_CalculateLoGandRange", 14},
    {DeCalculateLogAndRange11x11, "DE_CalculateLoGandRange11x11", 14},
    {DeEnhancement, "DE_Enhancement", 15},
    {DeCalculateLogAndRange11x11Sd, "DE_CalculateLoGandRange11x11SD", 14},
    {Gamma, "Gamma", 16},
    {CalcDiffAndWave, "CalcDiffAndWave", 17},
    {Detect, "Detect", 18},
    {MapBlur, "MapBlur", 19},
    {Blpf, "BLPF", 20},
    {UpscaleAndMnr, "UpscaleAndMNR", 21},
    {FrcVer2FullSearch16x16, "FullSearch16x16", 22},
    {FrcVer2FullSearch16x16AdvWithHistory, "FullSearch16x16AdvWithHistory", 23},
    {FrcVer2MedianFilter3x3, "MedianFilter3x3", 24},
    {FrcVer2VectorsScale16to8, "VectorsScale16to8", 25},
    {FrcVer2VectorsScale16to8Adv, "VectorsScale16to8Adv", 26},
    {SearchGlobalMotionModelSimple, "SearchGlobalMotionModelSimple", 27},
    {GlobalModelCoeffsLastLevel, "GlobalModelCoeffsLastLevel", 27},
    {Build2DHistogram, "Build2DHistogram", 27},
    {FrcVer2BlurSeparate, "FRCVer2_BlurSeparate", 28},
    {FrcVer2CalculateStaticGain, "FRCVer2_CalculateStaticGain", 29},
    {FrcVer2Fallback, "FRCVer2_Fallback", 30},
    {FrcVer2ShiftVectors, "FRCVer2_ShiftVectrs", 30},
    {FrcVer2Blend, "FRCVer2_Blend", 31},
    {FrcVer2McInterpolate4x4, "FRCVer2_MCInterpolate4x4", 32},
    {FrcVer2McInterpolateSeparate, "FRCVer2_MCInterpolateSeparate", 33},
    {ScdDivergence, "SCDDivergence", 34},
    {ScdHistogram, "SCDHistogram", 35},
    {DirVertScale, "dir_vert_scale", 36},
    {DirHorzScaleCsc, "dir_horz_scale_csc", 37},
    {BobDeint, "BobDeintOCL", 40},
    {Ma2UvDeint, "MA2UVDeintOCL", 41},
    {UpdateMotionMap, "UpdateMotionMapOCL", 42},
    {Caf7YDeint, "CAF7YDeintOCL", 43},
    {ProcAmpY, "ProcAmpY", 44, 45},
    {ProcAmpUv, "ProcAmpUV", 44, 46},
    {ProcAmpYuy2, "ProcAmpYUY2", 44, 47},
    {ComposeViews, "ComposeViews", 48},
    {Anaglyph, "Anaglyph", 49},
    {CopyBlit, "Copy_Blit", 50},
    {SubstreamBlendNv12Y, "SubstreamBlendNV12_Y", 51},
    {SubstreamBlendNv12Uv, "SubstreamBlendNV12_UV", 52},
    {SubstreamBlendYuy2, "SubstreamBlendYUY2", 53},
    {SubstreamBlendNv12AndCsc, "SubstreamBlendNV12andCSC", 54},
    {FilterPolyphaseCsc44, "FilterPolyphaseCSC44", 55},
    {PcomRgb1, "PCOM_RGB1", 38, 76},
    {PcomRgb2, "PCOM_RGB2", 38, 77},
    {PcomBackground, "PCOM_Background", 38, 78},
    {PcomBackgroundNv12, "PCOM_Background_NV12", 38, 79},
    {PcomBackgroundRgb1, "PCOM_BackgroundRGB1", 38, 80},
    {PcomBackgroundRgb1Rgb2, "PCOM_BackgroundRGB1RGB2", 38, 81},
    {PcomVideoYuy2, "PCOM_VideoYUY2", 38, 82},
    {PcomVideoNv12, "PCOM_VideoNV12", 38, 83},
    {PcomVideo1RgbYuy2, "PCOM_Video_1RGB_YUY2", 38, 84},
    {PcomVideo1RgbNv12, "PCOM_Video_1RGB_NV12", 38, 85},
    {PcomVideo2RgbYuy2, "PCOM_Video_2RGB_YUY2", 38, 86},
    {PcomVideo2RgbNv12, "PCOM_Video_2RGB_NV12", 38, 87},
    {PcomVideoYuy2NoGamma, "PCOM_VideoYUY2_NoGamma", 38, 88},
    {PcomVideoNv12NoGamma, "PCOM_VideoNV12_NoGamma", 38, 89},
    {PcomVideo1RgbNoGammaYuy2, "PCOM_Video_1RGB_NoGamma_YUY2", 38, 90},
    {PcomVideo1RgbNoGammaNv12, "PCOM_Video_1RGB_NoGamma_NV12", 38, 91},
    {PcomVideo2RgbNoGammaYuy2, "PCOM_Video_2RGB_NoGamma_YUY2", 38, 92},
    {PcomVideo2RgbNoGammaNv12, "PCOM_Video_2RGB_NoGamma_NV12", 38, 93},
    {PcomBackgroundSvNoGammaYuy2, "PCOM_Background_SV_NoGamma_YUY2", 38, 94},
    {PcomBackgroundSvNoGammaNv12, "PCOM_Background_SV_NoGamma_NV12", 38, 95},
    {PcomBackgroundSv1RgbNoGammaYuy2, "PCOM_Background_SV_1RGB_NoGamma_YUY2", 38, 96},
    {PcomBackgroundSv1RgbNoGammaNv12, "PCOM_Background_SV_1RGB_NoGamma_NV12", 38, 97},
    {PcomMainYuy2SvYuy2NoGamma, "PCOM_MainYuy2_SVYuy2_NoGamma", 38, 98},
    {PcomMainYuy2SvNv12NoGamma, "PCOM_MainYuy2_SVNV12_NoGamma", 38, 99},
    {PcomMainYuy2SvYuy2Rgb1NoGamma, "PCOM_MainYuy2_SVYuy2_Rgb1NoGamma", 38, 100},
    {PcomMainYuy2SvNv12Rgb1NoGamma, "PCOM_MainYuy2_SVNV12_Rgb1NoGamma", 38, 101},
    {PcomMainNv12SvYuy2NoGamma, "PCOM_MainNV12_SVYuy2_NoGamma", 38, 102},
    {PcomMainNv12SvNv12NoGamma, "PCOM_MainNV12_SVNV12_NoGamma", 38, 103},
    {PcomMainNv12SvYuy2Rgb1NoGamma, "PCOM_MainNV12_SVYuy2_Rgb1NoGamma", 38, 104},
    {PcomMainNv12SvNv12Rgb1NoGamma, "PCOM_MainNV12_SVNV12_Rgb1NoGamma", 38, 105},
    {PcomRgb1Nv12, "PCOM_RGB1_NV12", 38, 106},
    {PcomVideoNv12Nv12, "PCOM_VideoNV12_NV12", 38, 107},
    {PcomVideoNv12ToRgbToNv12, "PCOM_VideoNV12toRGBtoNV12", 38, 108},
    {PcomVideoYuy2ToRgbToNv12, "PCOM_VideoYUY2toRGBtoNV12", 38, 109},
    {PcomRgbSubvideoYuy2NoGamma, "PCOM_RGBSubvideoYUY2_NoGamma", 38, 110},
    {PcomRgbSubvideoNv12NoGamma, "PCOM_RGBSubvideoNV12_NoGamma", 38, 111},
    {GenerateDcLut, "GenerateDCLUT", 56},
    {FilterPolyphaseCsc44Hdr, "FilterPolyphaseCSC44", 57},
    {HdrToneMappingRgb, "HDRToneMappingRGB", 58},
    {HistogramAnalysis, "HistogramAnalysis", 59},
    {GenerateLut, "GenerateLUT", 60},
    {ScdHistogramGraph, "SCDHistogramGraph", 61},
    {LutGraph, "LutGraph", 61},
    {PcomHdrVideoNv12, "PCOM_HDR_VideoNV12", 39, 126},
    {PcomHdrVideoYuy2, "PCOM_HDR_VideoYUY2", 39},
    {PcomHdrRgb1, "PCOM_HDR_RGB1", 39, 128},
    {PcomHdrRgb2, "PCOM_HDR_RGB2", 39, 129},
    {PcomHdrBackground, "PCOM_HDR_Background", 39, 130},
    {PcomHdrBackgroundNv12, "PCOM_HDR_BackgroundNV12", 39},
    {PcomHdrBackgroundRgb1, "PCOM_HDR_BackgroundRGB1", 39, 132},
    {PcomHdrBackgroundRgb1Rgb2, "PCOM_HDR_BackgroundRGB1RGB2", 39},
    {PcomHdrVideo1RgbNv12, "PCOM_HDR_Video_1RGB_NV12", 39, 134},
    {PcomHdrVideo1RgbYuy2, "PCOM_HDR_Video_1RGB_YUY2", 39},
    {PcomHdrVideo2RgbNv12, "PCOM_HDR_Video_2RGB_NV12", 39},
    {PcomHdrVideo2RgbYuy2, "PCOM_HDR_Video_2RGB_YUY2", 39},
    {PcomHdrBackgroundSubNv12, "PCOM_HDR_BackgroundSubNV12", 39},
    {PcomHdrBackgroundSubYuy2, "PCOM_HDR_BackgroundSubYUY2", 39},
    {PcomHdrBackgroundSv1RgbNv12, "PCOM_HDR_BackgroundSV1RGBNV12", 39},
    {PcomHdrBackgroundSv1RgbYuy2, "PCOM_HDR_BackgroundSV1RGBYUY2", 39},
    {PcomHdrMainNv12SvNv12, "PCOM_HDR_MainNV12_SVNV12", 39},
    {PcomHdrMainNv12SvYuy2, "PCOM_HDR_MainNV12_SVYuy2", 39},
    {PcomHdrMainYuy2SvNv12, "PCOM_HDR_MainYuy2_SVNV12", 39},
    {PcomHdrMainYuy2SvYuy2, "PCOM_HDR_MainYuy2_SVYuy2", 39},
    {PcomHdrMainNv12SvNv12Rgb1, "PCOM_HDR_MainNV12_SVNV12_Rgb1", 39},
    {PcomHdrMainNv12SvYuy2Rgb1, "PCOM_HDR_MainNV12_SVYuy2_Rgb1", 39},
    {PcomHdrMainYuy2SvYuy2Rgb1, "PCOM_HDR_MainYuy2_SVYuy2_Rgb1", 39},
    {PcomHdrRgb1Nv12, "PCOM_HDR_RGB1_NV12", 39, 149},
    {PcomHdrVideoNv12Nv12, "PCOM_HDR_VideoNV12_NV12", 39, 150},
    {PcomHdrMainYuy2SvNv12Rgb1, "PCOM_HDR_MainYuy2_SVNV12_Rgb1", 39},
    {PcomHdrVideoNv12ToRgbToNv12, "PCOM_HDR_VideoNV12toRGBtoNV12", 39, 152},
    {PcomHdrVideoYuy2ToRgbToNv12, "PCOM_HDR_VideoYUY2toRGBtoNV12", 39},
    {PcomHdrRgbSubvideoNv12, "PCOM_HDR_RGBSubvideoNV12", 39},
    {PcomHdrRgbSubvideoYuy2, "PCOM_HDR_RGBSubvideoYUY2", 39},
    {WarpFuseY, "WarpFuseOCL_Y", 62},
    {WarpFuseUv, "WarpFuseOCL_UV", 63},
    {Ma1Deint, "MA1DeintOCL", 64},
    {Ma2Deint, "MA2DeintOCL", 65},
    {HdrCombinedKernel, "HDRCombinedKernel", 66},
    {HdrP010ToYuv, "HDRP010toYUV", 66, 112},
    {HdrRgbFp16ToYuv, "HDRRGBFP16toYUV", 66, 113},
    {HdrRgb101010ToYuv, "HDRRGB101010toYUV", 66, 114},
    {HdrCombinedKernelLut, "HDRCombinedKernel_LUT", 67},
    {HdrP010ToYuvLut, "HDRP010toYUV_LUT", 67, 115},
    {HdrRgbFp16ToYuvLut, "HDRRGBFP16toYUV_LUT", 67, 116},
    {HdrRgb101010ToYuvLut, "HDRRGB101010toYUV_LUT", 67, 117},
    {FieldDenoise, "FieldDenoiseOCL", 68},
    {Denoise, "DenoiseOCL", 69},
    {Nv12ToRgb, "NV122RGB", 70},
    {Nv12ToRgbGamma, "NV122RGB_gamma", 71},
    {Yuy2ToNv12, "YUY22NV12", 72},
    {Nv12ToYuy2, "NV122YUY2", 73},
    {Yuy2ToRgb, "YUY22RGB", 74},
    {Yuy2ToRgbGamma, "YUY22RGB_gamma", 75},
    {Yuy2ToNv12Odd, "YUY22NV12ODD", 118},
    {Yuy2ToNv12Even, "YUY22NV12EVEN", 119},
    {P010ToRgb, "P010toRGB", 120},
    {P010ToRgbGamma, "P010toRGB_gamma", 121},
    {PolyphaseFilterY, "PolyphaseFilterY", 122},
    {PolyphaseFilterUv, "PolyphaseFilterUV", 122, 123},
    // Up to family 142 the minifying build of the combined kernel keeps the name of the one in binary 67.
    {HdrCombinedKernelLutBilinear, "HDRCombinedKernel_LUT", 124, 0, "HDRCombinedKernel_LUTBilinear"},
    {HdrP010ToYuvLutBilinear, "HDRP010toYUV_LUTBilinear", 124},
    {P010PolyphaseCsc44, "P010PolyphaseCSC44", 156},
    {RttP010PolyphaseCsc44, "RttP010PolyphaseCSC44", 157},
};

// Both ends belong to the range, so {66, 66} is the single number 66.
struct Numbers {
  uint32_t first;
  uint32_t last;
};

// True when at least one range holds the id's number. The ranges need no order and may overlap, as
// they are tried one by one.
bool Within(KernelId id, std::initializer_list<Numbers> ranges) {
  const auto number = static_cast<uint32_t>(id);
  return std::ranges::any_of(ranges, [=](Numbers range) { return range.first <= number && number <= range.last; });
}

// The HDR compositor binary also holds the kernel for YUY2 main video over a two-plane sub-video under graphics,
// which no table gives a number: the compositor registers it under its own number where it needs it.
constexpr KernelId kUnnumbered[] = {PcomHdrMainYuy2SvNv12Rgb1};

// Decides by the numeric value of the id, so renumbering KernelId changes what the tables hold.
// The gaps matter: Jorvale has {52, 65} and {67, 102}, so it defines 65 and 67 but not 66. Number
// 135 is in none of the lists.
bool Defines(KernelTable table, KernelId id) {
  switch (table) {
    case KernelTable::Moravel:
      return Within(id, {{1, 65}, {67, 102}, {110, 134}, {136, 139}, {142, 143}, {152, 153}, {164, 165}, {168, 169}});
    case KernelTable::Jorvale: return Within(id, {{1, 32}, {52, 65}, {67, 102}, {142, 143}, {152, 153}});
    case KernelTable::Ruskel: return Within(id, {{1, 65}, {67, 103}, {140, 143}, {152, 153}, {164, 165}});
    case KernelTable::RuskelLate:
      // Extends Ruskel instead of repeating it: 66 and 104 to 134 fit around Ruskel's 1 to 65 and
      // 67 to 103, which together cover 1 to 134. A change to Ruskel's list changes this table
      // too.
      return Defines(KernelTable::Ruskel, id) || Within(id, {{66, 66}, {104, 134}, {136, 139}, {144, 151}, {166, 167}});
    case KernelTable::Ostvald:
      return Within(id, {{1, 103}, {105, 105}, {110, 134}, {136, 139}, {142, 153}, {164, 167}, {169, 169}});
    case KernelTable::Lussen10:
      // Built on Lussen21 in the same way. The recursion ends after one step, because neither
      // Lussen21 nor Ruskel refers to a further table; two tables that referred to each other
      // would never return for a number outside both.
      return Defines(KernelTable::Lussen21, id) ||
             Within(id, {{110, 110}, {112, 114}, {116, 116}, {118, 118}, {133, 134}, {136, 136}});
    case KernelTable::Lussen21: return Within(id, {{52, 65}, {67, 103}, {142, 169}});
  }
  // Reached by a value that matches no case, which then defines nothing.
  return false;
}

std::vector<KernelEntry> NumberedKernelsOfBinary(KernelTable table, uint32_t program) {
  std::vector<KernelEntry> kernels;
  // The exception for Moravel applies to the listing of a binary only. DescribeKernel has no such
  // test, so it can still describe that kernel for the table.
  for (const Row& row : kKernels) {
    // The first table names this kernel, but was never given its binary.
    if (table == KernelTable::Moravel && row.id == P010PolyphaseCsc44) continue;
    const std::optional<KernelEntry> kernel = DescribeKernel(table, row.id);
    // The resolved program is compared, not the row's, because it depends on the table: PCOM_RGB1
    // is matched against 38 for Ostvald but against 76 for Lussen21. As each row of program 38 has
    // a later program of its own, asking Lussen21 for 38 gives an empty list.
    if (kernel && kernel->program == program) kernels.push_back(*kernel);
  }
  return kernels;
}

}  // namespace

std::optional<KernelEntry> DescribeKernel(KernelTable table, KernelId id) {
  const Row* pRow = std::ranges::find(kKernels, id, &Row::id);
  // A row alone is not enough, since the catalogue spans all the tables. The test for the end
  // comes first and keeps the code below from reading through a pointer past the last row.
  if (pRow == std::end(kKernels) || !Defines(table, id)) return std::nullopt;
  // Relies on the order of the enumerators: Lussen10 and those after it count as later, so a table
  // added behind them would take the later names and programs too.
  const bool later = table >= KernelTable::Lussen10;
  const bool hasOwnProgram = later && pRow->lussenProgram != 0;
  // Name and program are chosen independently. For a later table HdrCombinedKernelLutBilinear
  // changes its name to HDRCombinedKernel_LUTBilinear but stays in program 124, while ProcAmpY
  // keeps its name and moves from program 44 to 45.
  return KernelEntry{id, later && pRow->lussenName ? pRow->lussenName : pRow->name,
                     hasOwnProgram ? pRow->lussenProgram : pRow->program};
}

std::optional<KernelEntry> DescribeUnnumberedKernel(KernelTable table, KernelId id) {
  // An id outside the short list gets nothing here, even where the table defines it;
  // DescribeKernel is the one to ask for those.
  if (std::ranges::find(kUnnumbered, id) == std::end(kUnnumbered)) return std::nullopt;
  // The result is used without a test for the end, so each id in kUnnumbered must have a row in
  // kKernels.
  const Row& row = *std::ranges::find(kKernels, id, &Row::id);
  // The kernel exists only as a companion of numbered ones: a table that numbers no kernel in
  // program 39 has no such binary, and so not this kernel either. Asking NumberedKernelsOfBinary
  // rather than KernelsOfBinary matters, since the latter calls back into this function.
  if (NumberedKernelsOfBinary(table, row.program).empty()) return std::nullopt;
  // Takes the row's first name and program for each table, so a row listed in kUnnumbered has to
  // leave its later fields at their defaults.
  return KernelEntry{id, row.name, row.program};
}

std::vector<KernelEntry> KernelsOfBinary(KernelTable table, uint32_t program) {
  std::vector<KernelEntry> kernels = NumberedKernelsOfBinary(table, program);
  // The unnumbered kernels follow the numbered ones. No range in Defines may cover an id from this
  // list, or the kernel would be returned twice.
  for (const KernelId id : kUnnumbered) {
    const std::optional<KernelEntry> kernel = DescribeUnnumberedKernel(table, id);
    // The description does not depend on the program asked for, so this test keeps the kernel out
    // of the table's other binaries.
    if (kernel && kernel->program == program) kernels.push_back(*kernel);
  }
  return kernels;
}

}  // namespace zyl
