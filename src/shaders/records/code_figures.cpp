// Code sizes, register allocations and instruction counts of the pixel and compute programs.
#include "shaders/records/records.h"

namespace zyl::records {
namespace {

using enum ShaderId;

// One row of either table below, filled by position: braces give the id, the first column and, if
// present, the second. Moving or inserting a field would shift the meaning of every row, so the
// order is fixed by the tables. The row does not say which chips its columns stand for. That
// depends on the array it sits in, and FiguresOf makes the two agree when it picks the column.
struct FiguresRow {
  // The key of the search, compared after CompiledAs has replaced the id. A row for an id in the
  // range that CompiledAs moves would therefore not be found, and such a program's figures belong
  // in the row of the id it is moved to. One row for each id in an array is enough, as the search
  // stops at the first match.
  ShaderId id;
  // Needed in every row, since it also answers for the second column when that is absent. Nothing
  // tests it for being empty, so a row with only its second column filled would hand zeros to a
  // table that reads the first. Fill in the large array, for example, gives only {44, ...}, and
  // both columns then report 44.
  CodeFigures first;
  // A size of zero is the mark of absence, which the empty braces supply, so a real second entry
  // must have a nonzero size. The entry replaces the first as a whole and nothing is merged field
  // by field. A trailing pair that holds for both columns therefore has to be written twice, as
  // ContrastHistogramBin does with its {5, 5}, even where only the size and an instruction count
  // differ.
  CodeFigures second{};  // left out where it equals the first
};

// Moravel, then Jorvale. The Ruskel and Ostvald tables report the Jorvale figures.
constexpr FiguresRow kLargeTables[] = {
    // Deinterlacing.
    {MotionAdaptiveLumaField, {636, 0xC0187, {83, 10, 25, 29}, {6, 4}}, {636, 0xC0187, {83, 10, 25, 30}, {6, 4}}},
    {MotionAdaptiveLumaFrame, {788, 0xC0187, {100, 9, 39, 30}}, {768, 0xC0188, {97, 9, 39, 36}}},
    {MotionAdaptiveChromaField, {596, 0xC0148, {82, 10, 23, 36}, {6, 4}}},
    {MotionAdaptiveChromaFrame, {728, 0xC0188, {99, 9, 36, 36}}, {708, 0xC0188, {96, 9, 36, 36}}},
    {SpatialDeinterlaceField, {140, 0xC0082, {20, 4, 7, 10}}},
    {DirectionalLumaField, {3664, 0xC01D9, {648, 20, 55, 102}}},
    {DirectionalLumaFrame, {3700, 0xC021A, {643, 19, 67, 108}}, {3680, 0xC021A, {640, 19, 67, 108}}},
    {AdaptiveDeinterlaceField, {484, 0xC00C5, {74, 5, 11, 24}}},
    {AdaptiveDeinterlaceFrame, {588, 0xC00C4, {83, 4, 25, 20}}, {568, 0xC00C4, {80, 4, 25, 20}}},
    {MotionHistoryField, {292, 0xC0103, {34, 4, 15, 14}}},
    {MotionHistoryFrame, {412, 0xC00C4, {47, 4, 27, 19}}, {392, 0xC00C4, {44, 4, 27, 19}}},

    // Cadence detection.
    {CadenceSum4x4, {204, 0xC0085, {33, 5, 8, 21}}, {204, 0xC0084, {33, 5, 8, 18}}},
    {CadenceMax4x4, {200, 0xC0085, {33, 5, 7, 21}}, {200, 0xC0084, {33, 5, 7, 18}}},
    {CadenceCount4x4, {480, 0xC0085, {66, 5, 12, 21}}, {480, 0xC0084, {66, 5, 12, 18}}},
    {CadenceWaveAndDiff, {1196, 0xC00CB, {173, 14, 44, 46}}, {1192, 0xC00CB, {173, 14, 43, 46}}},

    // Dynamic contrast.
    {ContrastBlackWhite1, {1092, 0xC0091, {185, 18, 24, 69}}},
    {ContrastBlackWhite16, {332, 0xC00C8, {50, 10, 13, 33}}, {332, 0xC00C8, {50, 10, 13, 34}}},
    {ContrastMeanVariance1, {9240, 0xC0094, {1344, 22, 30, 81}}},
    {ContrastMeanVariance16, {832, 0xC01CD, {118, 30, 30, 54}}, {832, 0xC01CC, {118, 30, 30, 50}}},
    {ContrastHistogramBin, {5960, 0xC0093, {996, 162, 149, 77}, {5, 5}}, {5972, 0xC0093, {1000, 162, 149, 77}, {5, 5}}},
    {ContrastHistogramSpread,
     {11264, 0xC00D3, {2084, 72, 63, 80}, {5, 5}},
     {11264, 0xC00D3, {2084, 72, 63, 79}, {5, 5}}},
    {ContrastHistogramReduce,
     {3556, 0xC025D, {526, 136, 84, 120}, {4, 4}},
     {3556, 0xC025D, {526, 136, 84, 119}, {4, 4}}},
    {ContrastLumaLut, {272, 0xC00C3, {31, 7, 17, 13}}},
    {ContrastChromaGain, {128, 0xC0081, {18, 2, 10, 8}}},
    {ContrastStudioLumaLut, {740, 0xC0108, {77, 15, 33, 33}}, {736, 0xC0107, {77, 15, 32, 31}}},
    {ContrastStudioChromaLut, {512, 0xC0104, {61, 9, 28, 19}}, {512, 0xC0104, {61, 9, 28, 17}}},

    // Blits.
    {Copy, {64, 0xC0081, {6, 2, 6, 6}}},
    {WeaveFields, {192, 0xC0082, {16, 3, 22, 11}}, {172, 0xC0081, {13, 3, 22, 8}}},
    {Fill, {44, 0xC0040, {6, 1, 3, 4}}},
    {YuvToRgb, {260, 0xC0101, {37, 3, 16, 8}}, {252, 0xC0101, {37, 3, 16, 8}}},
    {PlanarYuvToRgb, {276, 0xC0142, {33, 4, 21, 9}}},
    {SplitChroma, {156, 0xC0082, {20, 6, 7, 12}}},

    // Scaling.
    {BicubicYuvToRgb, {600, 0xC0147, {86, 8, 28, 32}}, {560, 0xC0147, {80, 8, 28, 31}}},
    {BicubicPlane, {432, 0xC00C7, {66, 7, 16, 30}}, {392, 0xC00C7, {60, 7, 16, 29}}},
    {BicubicRgb, {760, 0xC00CF, {112, 19, 26, 64}}, {728, 0xC00CF, {108, 19, 26, 62}}},
    {ScaleTwoViewsToAyuv, {88, 0xC00C1, {7, 3, 9, 7}}},
    {ScaleThreePlanesToAyuv, {100, 0xC0101, {7, 4, 10, 8}}},
    {PolyphaseToAyuv, {412, 0xC0148, {60, 8, 16, 33}}, {372, 0xC0146, {54, 8, 16, 26}}},
    {ScaleToYuy2, {108, 0xC00C2, {10, 4, 9, 11}}, {108, 0xC00C2, {10, 4, 9, 10}}},
    {HqScaleLuma, {648, 0xC00CC, {93, 14, 21, 52}}, {608, 0xC00CC, {87, 14, 21, 52}}},
    {HqScaleChroma, {980, 0xC00D7, {148, 23, 25, 93}}, {944, 0xC00D6, {142, 23, 26, 91}}},
    {BoostLuma, {228, 0xC0084, {28, 5, 7, 19}}, {228, 0xC0083, {28, 5, 7, 15}}},
    {BoostLumaToYuy2, {428, 0xC00C7, {50, 10, 15, 32}}, {432, 0xC00C7, {51, 10, 15, 29}}},

    // Blending.
    {BlendOverlayPlane, {132, 0xC00C3, {18, 3, 9, 13}}, {132, 0xC00C2, {18, 3, 9, 9}}},
    {BlendSubstreamPlane, {132, 0xC00C3, {18, 3, 9, 13}}, {132, 0xC00C2, {18, 3, 9, 9}}},
    {BlendSubstreamPacked, {180, 0xC00C3, {25, 4, 10, 15}}, {180, 0xC00C2, {25, 4, 10, 12}}},
    {BlendSubstreamToRgb, {300, 0xC0143, {43, 4, 21, 15}}, {300, 0xC0142, {43, 4, 21, 12}}},
    {BlendLogo, {1536, 0xC010D, {257, 14, 34, 56}}, {1528, 0xC010D, {257, 14, 32, 56}}},
    {ComposeViews, {256, 0xC0082, {24, 3, 26, 11}}, {212, 0xC0081, {18, 3, 26, 8}}},
    {Anaglyph, {120, 0xC00C1, {12, 3, 10, 8}}},

    // Colour and enhancement.
    {ProcAmpLuma, {116, 0xC0081, {14, 2, 11, 8}}},
    {ProcAmpChroma, {148, 0xC00C2, {18, 3, 13, 10}}},
    {ProcAmpPacked, {136, 0xC0081, {18, 2, 12, 8}}},
    {ChromaLut, {108, 0xC0081, {8, 4, 11, 6}}},
    {BlueStretch, {412, 0xC0082, {65, 3, 17, 11}}, {408, 0xC0082, {65, 3, 16, 11}}},
    {BlueStretchAndChromaLut, {456, 0xC0083, {68, 5, 21, 13}}, {452, 0xC0083, {68, 5, 20, 13}}},
    {DenoiseWithHistory, {492, 0xC0108, {88, 8, 15, 35}}, {496, 0xC00C8, {88, 8, 16, 36}}},
    {Denoise, {472, 0xC0108, {86, 7, 14, 35}}, {476, 0xC00C8, {86, 7, 15, 36}}},
    {DetailEnhanceTaps, {1220, 0xC0107, {198, 6, 15, 32}}},
    {DetailEnhance, {1948, 0xC00CD, {325, 10, 20, 54}}},
    {Lrtc, {144, 0xC00C2, {16, 4, 12, 12}}},

    // Mosquito noise.
    {MosquitoEdges, {312, 0xC0085, {51, 5, 10, 22}}, {312, 0xC0084, {51, 5, 10, 20}}},
    {MosquitoMap, {2864, 0xC00D8, {454, 65, 70, 100}}, {2860, 0xC00D8, {453, 65, 70, 100}}},
    {MosquitoBlockMeasure, {8884, 0xC009F, {1500, 37, 36, 128}}},
    {MosquitoBlockMap, {572, 0xC0091, {88, 17, 12, 70}}, {572, 0xC0090, {88, 17, 12, 68}}},
    {MosquitoSmooth, {908, 0xC0106, {125, 15, 31, 27}}},
    {UcaMosquitoPrefilter, {104, 0xC00C1, {8, 3, 10, 7}}},
    {UcaMosquitoBlend, {132, 0xC00C2, {15, 3, 11, 10}}},

    // Stabilisation.
    {WarpLuma, {708, 0xC00C4, {103, 5, 23, 18}}},
    {WarpChroma, {736, 0xC00C4, {111, 5, 23, 20}}},
    {WarpFuseLuma, {3048, 0xC0295, {533, 13, 53, 87}}, {3044, 0xC0295, {533, 13, 52, 87}}},
    {WarpFuseChroma, {3668, 0xC0258, {649, 29, 44, 100}}},
    {WarpFuseDemoLuma, {3828, 0xC0298, {681, 13, 79, 100}}},
    {WarpFuseDemoChroma, {4480, 0xC0259, {799, 29, 76, 103}}},

    // Colour.
    {SkinToneHistogram, {2628, 0xC0104, {321, 16, 158, 17}}},
    {SkinToneNormalize, {1196, 0xC0081, {92, 46, 73, 7}}, {1188, 0xC0081, {92, 46, 71, 7}}},
    {SkinToneAnalysis, {10556, 0xC020A, {707, 390, 880, 41}}, {10432, 0xC020A, {700, 386, 865, 41}}},
    {SkinToneLut, {3180, 0xC00C7, {445, 21, 126, 29}}},
    {ColorEnhanceApplyLut, {2960, 0xC014A, {355, 32, 179, 43}}},
    {ColorStretchLut, {10840, 0xC00C5, {1344, 2, 704, 23}}, {11048, 0xC00C5, {1388, 2, 692, 23}}},
    {Yuy2ToNv12, {712, 0xC0086, {110, 8, 28, 25}}, {692, 0xC0086, {110, 8, 23, 25}}},
    {VerticalChromaCorrect, {1420, 0xC00CA, {211, 7, 37, 41}}},

    // Dynamic contrast.
    {LumaHistogram, {556, 0xC0102, {44, 16, 47, 10}}},
    {ContrastApplyLut, {964, 0xC00C3, {111, 9, 62, 12}}, {956, 0xC00C3, {111, 9, 60, 12}}},
    {ContrastGainUv, {452, 0xC00C2, {55, 3, 34, 11}}},
    {ContrastGenerateLut, {5364, 0xC0105, {478, 148, 400, 23}}, {5352, 0xC0105, {478, 148, 397, 23}}},
    {ContrastGainUvFromLuma, {2196, 0xC0146, {329, 4, 61, 25}}},

    // Motion, borders and scene changes.
    {MotionEstimationAux, {132, 0xC00C1, {10, 2, 18, 6}}, {156, 0xC00C1, {16, 2, 16, 7}}},
    {MotionSearch, {12628, 0xC010D, {1596, 444, 260, 55}}},
    {MotionPlot, {960, 0xC0184, {126, 5, 66, 19}}},
    {MotionSearchVer2, {10480, 0xC010B, {1403, 210, 137, 45}}},
    {HalfPelInterpolateFirst, {732, 0xC00C2, {97, 14, 39, 10}}, {728, 0xC00C2, {97, 14, 38, 10}}},
    {HalfPelInterpolateSecond, {440, 0xC0082, {54, 7, 29, 8}}},
    {HalfPelRefine, {3652, 0xC010A, {229, 141, 324, 40}}},
    {MotionCandidatesTopLevel, {260, 0xC0082, {22, 7, 22, 9}}},
    {MotionCandidates, {1004, 0xC0087, {110, 22, 50, 29}}, {992, 0xC0087, {110, 22, 47, 29}}},
    {VectorFieldFilter, {3656, 0xC010C, {357, 40, 347, 51}}},
    {VectorFieldStore, {148, 0xC0082, {8, 4, 19, 10}}},
    {BorderScanFirst, {4148, 0xC00C3, {758, 16, 80, 15}}, {4132, 0xC0103, {767, 16, 69, 15}}},
    {BorderScanSecond, {8268, 0xC00CC, {1512, 52, 134, 50}}, {8204, 0xC00CE, {1513, 52, 116, 59}}},
    {BorderReduce, {1308, 0xC0107, {179, 17, 29, 32}}, {1360, 0xC00C6, {178, 17, 47, 25}}},
    {SceneHistogram, {760, 0xC0103, {78, 16, 46, 13}}},
    {SceneDivergence, {2416, 0xC0104, {227, 73, 151, 18}}, {2300, 0xC0104, {211, 73, 146, 18}}},

    // Artefact reduction.
    {FalseContourDetectLuma, {13632, 0xC0193, {2092, 74, 163, 77}}},
    {FalseContourRemoveLuma, {16316, 0xC0197, {2511, 340, 332, 92}}, {16304, 0xC0197, {2511, 340, 329, 92}}},
    {FalseContourAnalyze, {1360, 0xC00C2, {116, 25, 128, 11}}, {1352, 0xC00C2, {116, 25, 126, 11}}},
    {FalseContourLowPass, {836, 0xC0088, {106, 20, 45, 32}}},
    {FalseContourDetectChroma, {9468, 0xC00D8, {1532, 17, 38, 98}}},
    {FalseContourRemoveChroma, {15360, 0xC01A6, {2324, 186, 671, 155}}, {15332, 0xC01A6, {2324, 186, 664, 155}}},
    {DeblockDetect, {10620, 0xC0153, {1577, 44, 187, 79}}, {10436, 0xC0153, {1545, 44, 185, 79}}},
    {DeblockRefineWeights, {696, 0xC0104, {70, 22, 51, 19}}, {688, 0xC0104, {70, 22, 49, 19}}},
    {DeblockCopy, {304, 0xC0081, {24, 4, 38, 4}}},
    {DeblockVertical, {6280, 0xC00CA, {892, 110, 205, 40}}, {6156, 0xC00CA, {892, 110, 174, 40}}},
    {DeblockHorizontal, {5180, 0xC00D5, {755, 78, 170, 85}}, {5092, 0xC00D5, {755, 78, 148, 85}}},
    {BlockinessDetect, {776, 0xC00C3, {59, 26, 71, 12}}, {768, 0xC00C3, {59, 26, 69, 12}}},
    {MosquitoHighPass, {1580, 0xC00C4, {228, 6, 58, 18}}},
    {MosquitoFft, {1348, 0xC0089, {152, 53, 29, 38}}},
    {MosquitoReduceSpectrum, {532, 0xC0082, {45, 17, 43, 9}}},
    {MosquitoClassifyPixels, {1664, 0xC00CA, {197, 21, 83, 40}}},
    {MosquitoClassifySectors, {9084, 0xC009E, {1466, 66, 105, 122}}},
    {MosquitoClassifyBlocks, {2556, 0xC0105, {199, 73, 216, 21}}, {2544, 0xC0105, {199, 73, 213, 21}}},
    {MosquitoMaximum, {3040, 0xC0106, {443, 35, 118, 25}}, {3036, 0xC0106, {443, 35, 117, 25}}},
    {MosquitoRemove, {6616, 0xC00D3, {900, 132, 180, 76}}},

    // Directional deinterlacing.
    {DirectionalSpatial, {47328, 0xC012C, {7509, 297, 345, 178}}, {47324, 0xC012C, {7509, 297, 344, 178}}},
    {DirectionalSpatialHd, {27368, 0xC011F, {4306, 249, 291, 124}}, {27364, 0xC011F, {4306, 249, 290, 124}}},
    {DirectionalTemporal, {16504, 0xC01DE, {2606, 121, 445, 120}}, {16492, 0xC01DE, {2606, 121, 442, 120}}},
    {DirectionalTemporalHd, {12308, 0xC01DD, {1996, 112, 261, 119}}, {12296, 0xC01DD, {1996, 112, 258, 119}}},
    {DirectionalChroma, {1424, 0xC0105, {190, 10, 54, 20}}, {1416, 0xC0105, {190, 10, 52, 20}}},
    {DirectionalPulldown, {764, 0xC0102, {57, 30, 60, 9}}},

    // Super resolution and noise.
    {SuperResolutionOutput, {484, 0xC0082, {66, 2, 24, 9}}},
    {SuperResolutionFirst, {7488, 0xC0151, {1193, 48, 139, 71}}, {7504, 0xC0151, {1197, 48, 137, 71}}},
    {SuperResolutionSecond, {4084, 0xC0150, {594, 45, 111, 66}}, {4076, 0xC0150, {594, 45, 109, 66}}},
    {SuperResolutionThird, {4168, 0xC010F, {584, 56, 105, 63}}},
    {NoiseGauss, {3032, 0xC0109, {256, 80, 177, 36}}},
    {NoiseMinDiffs, {708, 0xC0104, {71, 9, 50, 19}}},
    {NoiseDeviation, {764, 0xC0085, {104, 8, 42, 22}}},
    {MotionCompDenoise, {11016, 0xC025F, {1750, 122, 156, 127}}, {11004, 0xC025F, {1750, 122, 153, 127}}},
    {MotionCompNoiseEstimate, {444, 0xC0082, {30, 19, 38, 10}}, {440, 0xC0082, {30, 19, 37, 10}}},

    // Content-adaptive scaling.
    {ScaleNv12Adaptive, {2168, 0xC01C9, {296, 24, 125, 36}}, {2160, 0xC01C9, {296, 24, 123, 36}}},
    {ScaleNv12Taps8x8, {3460, 0xC0208, {442, 43, 226, 35}}, {3452, 0xC0208, {442, 43, 224, 35}}},
    {ScaleNv12Taps8x4, {3324, 0xC0208, {421, 38, 223, 33}}, {3312, 0xC0208, {421, 38, 220, 33}}},
    {ScaleNv12Taps4x4, {1320, 0xC0145, {167, 14, 94, 22}}, {1312, 0xC0145, {167, 14, 92, 22}}},
    {ScaleNv12Taps2x2, {552, 0xC00C6, {60, 10, 39, 25}}, {544, 0xC00C6, {60, 10, 37, 25}}},
    {ScaleToRgbAdaptive, {2280, 0xC0189, {318, 28, 128, 38}}},
    {ScaleToRgbTaps8x8, {3636, 0xC0249, {480, 49, 232, 36}}, {3620, 0xC0249, {480, 49, 228, 36}}},
    {ScaleToRgbTaps8x4, {3496, 0xC0249, {459, 44, 228, 36}}, {3480, 0xC0249, {459, 44, 224, 36}}},
    {ScaleToRgbTaps4x4, {1080, 0xC01C5, {146, 13, 74, 21}}, {1076, 0xC01C5, {146, 13, 73, 21}}},
    {ScaleToRgbTaps2x2, {940, 0xC0148, {136, 13, 45, 32}}, {936, 0xC0148, {136, 13, 44, 32}}},

    // Composition.
    {ComposeVideo, {456, 0xC00C2, {62, 3, 21, 9}}, {452, 0xC00C2, {62, 3, 20, 9}}},
    {ComposeVideoPlus1, {672, 0xC00C3, {92, 4, 27, 13}}, {668, 0xC00C3, {92, 4, 26, 13}}},
    {ComposeVideoPlus2, {884, 0xC00C4, {122, 5, 33, 17}}, {880, 0xC00C4, {122, 5, 32, 17}}},
    {ComposeVideoPlus3, {1096, 0xC00C5, {152, 6, 39, 21}}, {1092, 0xC00C5, {152, 6, 38, 21}}},
    {ComposeTwoVideos, {788, 0xC0143, {117, 5, 30, 16}}, {784, 0xC0143, {117, 5, 29, 16}}},
    {ComposeTwoVideosPlus1, {1000, 0xC0144, {147, 6, 36, 20}}, {996, 0xC0144, {147, 6, 35, 20}}},
    {ComposeTwoVideosPlus2, {1212, 0xC0145, {177, 7, 42, 24}}, {1208, 0xC0145, {177, 7, 41, 24}}},
    {ComposeTwoVideosPlus3, {1424, 0xC0146, {207, 8, 48, 28}}, {1420, 0xC0146, {207, 8, 47, 28}}},
    {ComposeGraphicsVideo, {584, 0xC00C3, {81, 4, 26, 13}}, {580, 0xC00C3, {81, 4, 25, 13}}},
    {ComposeGraphicsVideoPlus1, {796, 0xC00C4, {111, 5, 32, 17}}, {792, 0xC00C4, {111, 5, 31, 17}}},
    {ComposeGraphicsVideoPlus2, {1008, 0xC00C5, {141, 6, 38, 21}}, {1004, 0xC00C5, {141, 6, 37, 21}}},
    {ComposeGraphicsVideoPlus3, {1220, 0xC00C6, {171, 7, 44, 25}}, {1216, 0xC00C6, {171, 7, 43, 25}}},
    {ComposeBackgroundVideo, {552, 0xC00C2, {76, 3, 22, 9}}},
    {ComposeBackgroundVideoPlus1, {772, 0xC00C3, {106, 4, 30, 13}}},
    {ComposeBackgroundVideoPlus2, {984, 0xC00C4, {136, 5, 36, 17}}},
    {ComposeBackgroundVideoPlus3, {1196, 0xC00C5, {166, 6, 42, 21}}},
    {ComposeBackground, {200, 0xC0041, {31, 1, 4, 6}}},
    {ComposeBackgroundPlus1, {448, 0xC0082, {62, 2, 16, 10}}, {444, 0xC0082, {62, 2, 15, 10}}},
    {ComposeBackgroundPlus2, {660, 0xC0083, {92, 3, 22, 14}}, {656, 0xC0083, {92, 3, 21, 14}}},
    {ComposeBackgroundPlus3, {872, 0xC0084, {122, 4, 28, 18}}, {868, 0xC0084, {122, 4, 27, 18}}},
    {ComposeGraphics, {224, 0xC0081, {24, 2, 14, 8}}},
    {ComposeGraphicsPlus1, {436, 0xC0082, {54, 3, 20, 12}}},
    {ComposeGraphicsPlus2, {648, 0xC0083, {84, 4, 26, 16}}},
    {ComposeGraphicsPlus3, {860, 0xC0084, {114, 5, 32, 20}}},
    {ComposeVideoStepToAyuv, {724, 0xC0104, {109, 4, 25, 17}}, {720, 0xC0104, {109, 4, 24, 17}}},
    {ComposeGraphicsStepToAyuv, {264, 0xC00C2, {32, 3, 14, 11}}},
    {ComposeVideoConvertedToAyuv, {364, 0xC00C2, {55, 3, 22, 11}}},
    {ComposeVideoToNv12, {224, 0xC00C3, {26, 8, 12, 16}}},
    {ComposeVideoPlus1ToNv12, {1536, 0xC010D, {257, 14, 34, 56}}, {1528, 0xC010D, {257, 14, 32, 56}}},
    {ComposeTwoVideosToNv12, {2632, 0xC0193, {440, 15, 43, 77}, {6, 4}}, {2628, 0xC0193, {440, 15, 42, 77}}},
    {ComposeGraphicsVideoToNv12, {1728, 0xC014E, {279, 14, 39, 57}}, {1724, 0xC014E, {279, 14, 38, 57}}},
    {ComposeBackgroundVideoToNv12, {1648, 0xC014A, {263, 9, 32, 42}, {6, 4}}},
    {ComposeBackgroundToNv12, {164, 0xC0081, {27, 3, 8, 6}, {5, 5}}},
    {ComposeBackgroundPlus1ToNv12, {696, 0xC00C6, {109, 8, 22, 26}}},
    {ComposeGraphicsToNv12, {320, 0xC00C3, {46, 8, 16, 16}, {6, 4}}, {320, 0xC00C4, {46, 8, 16, 19}, {6, 4}}},
    {ComposeGraphicsPlus1ToNv12, {600, 0xC0148, {97, 13, 23, 36}, {6, 4}}, {600, 0xC0148, {97, 13, 23, 34}, {6, 4}}},
    {ComposeVideoConvertedToNv12, {1236, 0xC0145, {200, 9, 35, 23}, {6, 4}}, {1240, 0xC0146, {200, 9, 36, 27}, {6, 4}}},
    {ComposeVideoNoGamma, {176, 0xC00C1, {23, 3, 15, 8}}},
    {ComposeVideoPlus1NoGamma, {248, 0xC0102, {36, 4, 16, 9}}},
    {ComposeVideoPlus2NoGamma, {324, 0xC0103, {49, 5, 19, 13}}},
    {ComposeVideoPlus3NoGamma, {396, 0xC0104, {62, 6, 21, 17}}},
    {ComposeTwoVideosNoGamma, {380, 0xC0142, {57, 5, 24, 12}}, {376, 0xC0142, {57, 5, 23, 12}}},
    {ComposeTwoVideosPlus1NoGamma, {456, 0xC0143, {70, 6, 27, 15}}, {452, 0xC0143, {70, 6, 26, 15}}},
    {ComposeTwoVideosPlus2NoGamma, {528, 0xC0144, {83, 7, 29, 19}}, {524, 0xC0144, {83, 7, 28, 19}}},
    {ComposeTwoVideosPlus3NoGamma, {600, 0xC0145, {96, 8, 31, 23}}, {596, 0xC0145, {96, 8, 30, 23}}},
    {ComposeGraphicsVideoNoGamma, {296, 0xC00C2, {42, 4, 20, 10}}, {292, 0xC00C2, {42, 4, 19, 10}}},
    {ComposeGraphicsVideoPlus1NoGamma, {368, 0xC00C3, {55, 5, 22, 14}}, {364, 0xC00C3, {55, 5, 21, 14}}},
    {ComposeGraphicsVideoPlus2NoGamma, {440, 0xC0104, {68, 6, 24, 18}}, {436, 0xC0104, {68, 6, 23, 18}}},
    {ComposeGraphicsVideoPlus3NoGamma, {516, 0xC0105, {81, 7, 27, 22}}, {512, 0xC0105, {81, 7, 26, 22}}},
    {ComposeBackgroundVideoNoGamma, {268, 0xC00C1, {37, 3, 17, 8}}, {264, 0xC00C1, {37, 3, 16, 8}}},
    {ComposeBackgroundVideoPlus1NoGamma, {348, 0xC00C2, {50, 4, 21, 10}}},
    {ComposeBackgroundVideoPlus2NoGamma, {420, 0xC00C3, {63, 5, 23, 14}}},
    {ComposeBackgroundVideoPlus3NoGamma, {492, 0xC0104, {76, 6, 25, 18}}},

    // Spares.
    {SparePixel, {124, 0xC00C2, {14, 3, 11, 10}}},

    // Spare compute programs.
    {SpareCompute1, {6328, 0xC0106, {498, 185, 494, 25}}},
    {SpareCompute2, {968, 0xC00C3, {94, 18, 60, 14}}},
    {SpareCompute3, {5912, 0xC01A6, {795, 134, 154, 152}}},
    {SpareCompute4, {744, 0xC0083, {93, 6, 52, 12}}},
    {SpareCompute5, {2684, 0xC010A, {399, 18, 113, 41}}},
    {SpareCompute6, {2772, 0xC0149, {500, 21, 45, 36}}},
    {SpareCompute7, {1128, 0xC0084, {164, 13, 52, 17}}},
    {SpareCompute8, {2228, 0xC010B, {410, 21, 44, 44}}},
    {SpareCompute9, {2584, 0xC010C, {466, 23, 64, 49}}},

    // Only in the later tables.
    {SceneHistogram16, {816, 0xC0103, {78, 16, 46, 13}}},
    {SceneDivergencePq, {2364, 0xC0104, {211, 73, 146, 18}}},
};

// Lussen10, then Lussen21.
constexpr FiguresRow kLussenTables[] = {
    {Fill, {56, 0xC0040, {6, 1, 3, 4}}},
    {MotionEstimationAux, {148, 0xC0101, {9, 2, 13, 6}}},
    {ScaleNv12Taps4x4, {1960, 0x600C0184, {170, 14, 145, 20}}, {1960, 0x600C0185, {171, 14, 152, 21}}},
    {ScaleNv12Taps2x2, {1344, 0x600C0144, {105, 10, 104, 19}}, {1420, 0x600C0185, {132, 10, 96, 24}}},
    {ScaleToRgbTaps4x4, {1604, 0x600C0205, {138, 13, 95, 23}}, {1608, 0x600C0204, {143, 13, 98, 20}}},
    {ScaleToRgbTaps2x2, {1760, 0x600C01C7, {182, 12, 91, 29}}, {1792, 0x600C01C6, {205, 12, 86, 25}}},
};

// The few programs that only the later tables hold count as one of middling size.
constexpr CodeFigures kTypical{1024, 0xC00C3, {128, 8, 32, 16}};

// The one-pass AYUV programs are the RGB ones under a second id.
ShaderId CompiledAs(ShaderId id) {
  // Both ends belong to the range, so the first and the last AYUV program are moved too, and ids
  // outside pass unchanged. The test goes by the order of the enumerators, so an id placed between
  // these two ends is taken for a one-pass AYUV program whatever its name says. Programs with rows
  // of their own, such as ComposeVideoStepToAyuv, have to stay outside the range, or their rows
  // would not be reached.
  if (id < ComposeVideoToAyuv || id > ComposeGraphicsPlus3ToAyuv) return id;
  // Keeps the distance from the start of the run: ComposeVideoToAyuv, at distance 0, becomes
  // ComposeVideo, and the id three places after it becomes the id three places after ComposeVideo.
  // This holds only while the AYUV run and the run that starts at ComposeVideo list their programs
  // in the same order and without gaps relative to each other. Inserting a program in one run
  // alone would give each later AYUV id the figures of a different program. The range test above
  // keeps the difference from going below zero.
  return ShaderId{Number(id) - Number(ComposeVideoToAyuv) + Number(ComposeVideo)};
}

}  // namespace

// Looks up one program's figures for one chip table, in three choices: the array, the column, and
// the id under which the program is listed. It gives an answer for any pair, falling back on
// kTypical where the chosen array has no row. For ComposeVideoToAyuv in a Moravel table, the large
// array is searched for ComposeVideo and the first column gives a size of 456; a Jorvale table
// takes the second column of the same row, 452. The result is a copy, so callers do not hold on to
// the arrays.
CodeFigures FiguresOf(ShaderTable table, ShaderId id) {
  // A view rather than a copy, which lets one loop serve two arrays of different length. It stays
  // valid because both arrays are constants at namespace scope. The large array is the default, so
  // a table outside kLussen is looked up there without being named here.
  std::span<const FiguresRow> rows = kLargeTables;
  // The Lussen rows replace the large ones and do not add to them. A program listed only in the
  // large array is thus not found for these tables and gets kTypical: Copy has a size of 64 in the
  // large array but counts as 1024 here. The two arrays may also differ for the same program, as
  // Fill does with 44 and 56, so a Lussen lookup must not fall through to the other array's rows.
  if (Holds(kLussen, table)) rows = kLussenTables;
  // One test serves both arrays, because each puts the chip named here in its first column:
  // Moravel in the large array, Lussen10 in the other. A table outside these two sets reads the
  // second column, so a new chip does so by default unless it is added here. ScaleNv12Taps2x2 in
  // the Lussen array gives 1344 in the first column and 1420 in the second.
  const bool firstColumn = Holds(kMoravel | kLussen10, table);
  // Has to come before the search, since the one-pass AYUV ids have no rows under their own names
  // and would otherwise end at kTypical. From here on the caller's id is gone, and the loop
  // compares the replaced one.
  id = CompiledAs(id);
  // A plain search from the top in which the first match wins, so the order of the rows and their
  // grouping under headings do not affect the result, while a repeated id would hide its later
  // row. Within the match, the second column is used only if it was asked for and is present.
  // YuvToRgb gives 260 or 252 by column; PlanarYuvToRgb has one entry and gives 276 for both.
  for (const FiguresRow& row : rows)
    if (row.id == id) return firstColumn || row.second.size == 0 ? row.first : row.second;
  // Reached when no row of the chosen array has the id. The lookup reports no failure, and a
  // caller cannot tell these figures from those of a listed program, so a program added without a
  // row quietly counts as 1024 in size. Either column gives the same answer here.
  return kTypical;
}

}  // namespace zyl::records
