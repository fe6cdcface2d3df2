// The encode engines that the newer encoders drive, one row per generation and codec: what their firmware expects of
// the resources, the packages and the feedback, where the generations differ only in values.
#pragma once

#include <cstdint>

#include "core/surface/surface_control_data.h"

namespace zyl {

enum class SarnGeneration : uint8_t { Orva = 1, Orva2 = 2, Orva3 = 3, Kesto = 4 };
enum class SarnCodec : uint8_t { H264, Hevc };

// A feedback slot: the basic record, then with full slots the two statistics records.
struct FeedbackLayout {
  uint32_t basicSize = 0;
  uint32_t recordASize = 0;
  uint32_t recordBSize = 0;
  // Where the engine puts the bytes that it does not hand out, and whether it writes extras and filler requests.
  uint32_t tailOffset = 32;
  bool extras = false;
  bool filler = false;

  constexpr uint32_t FullSize() const { return basicSize + recordASize + recordBSize; }
};

// The five words of a buffer's creation request, as the engines' buffers are described.
struct BufferRequest {
  MemoryPool pool = MemoryPool::Any;
  uint32_t flags = 0;
  uint32_t tiling = 0;
  uint32_t alignment = 256;
  SurfaceUsage usage = SurfaceUsage::Default;

  friend bool operator==(const BufferRequest&, const BufferRequest&) = default;
};

// The firmware's package ids and the payload sizes that differ between the engines. A generation numbers the
// packages that both codecs send alike; the defaults are the first generation's. An id of 0 is a package that the
// engine lacks, whose writer packs nothing.
struct EnginePackageIds {
  uint32_t firstOperation = 0x1000001;  // initialise; close, encode and the presets follow it
  uint32_t sessionInitSize = 32;
  uint32_t rateControlMethod = 6;
  uint32_t layerInit = 7;
  uint32_t rateControlSession = 9;
  uint32_t rateControlSessionSize = 16;
  uint32_t pictureRateControl = 8;
  uint32_t pictureRateControlSize = 28;
  uint32_t preAnalysis = 0x10000006;
  uint32_t encodeContext = 13;
  uint32_t encodeContextSize = 588;
  uint32_t bitstream = 14;
  uint32_t efc = 0;
  uint32_t headerUnit = 32;
  uint32_t sliceHeader = 10;
  uint32_t encodePicture = 11;
  uint32_t encodePictureSize = 44;
  uint32_t intraRefresh = 12;
  uint32_t extraInputPicture = 0x10000009;
  uint32_t extraInputPictureSize = 24;
  uint32_t extraInputBuffer = 15;
  uint32_t qpMap = 33;
  uint32_t extraOutputBuffer = 36;
  uint32_t engineOption = 34;
  uint32_t conversionSetup = 0;
  uint32_t colorSetup = 0;
};

inline constexpr EnginePackageIds kOrvaPackageIds{};
inline constexpr EnginePackageIds kOrva2PackageIds{.rateControlSessionSize = 20,
                                                   .encodeContext = 17,
                                                   .encodeContextSize = 600,
                                                   .bitstream = 18,
                                                   .efc = 14,
                                                   .headerUnit = 10,
                                                   .sliceHeader = 11,
                                                   .encodePicture = 15,
                                                   .intraRefresh = 16,
                                                   .extraInputPicture = 0x1000000a,
                                                   .extraInputBuffer = 19,
                                                   .qpMap = 20,
                                                   .extraOutputBuffer = 25,
                                                   .engineOption = 24,
                                                   .conversionSetup = 12,
                                                   .colorSetup = 13};
// The third generation numbers its packages as the second and makes four of them larger.
inline constexpr EnginePackageIds kOrva3PackageIds = [] {
  EnginePackageIds ids = kOrva2PackageIds;
  ids.sessionInitSize = 36;
  ids.pictureRateControlSize = 32;
  ids.encodeContextSize = 604;
  ids.extraInputPictureSize = 28;
  return ids;
}();
// The decode engine's encode path has none of the optional buffers.
inline constexpr EnginePackageIds kKestoPackageIds{.firstOperation = 0x8000001,
                                                   .sessionInitSize = 24,
                                                   .rateControlMethod = 8,
                                                   .layerInit = 9,
                                                   .rateControlSession = 13,
                                                   .rateControlSessionSize = 12,
                                                   .pictureRateControl = 10,
                                                   .preAnalysis = 0,
                                                   .encodeContext = 16,
                                                   .bitstream = 17,
                                                   .headerUnit = 19,
                                                   .sliceHeader = 11,
                                                   .encodePicture = 12,
                                                   .encodePictureSize = 76,
                                                   .intraRefresh = 15,
                                                   .extraInputPicture = 0,
                                                   .extraInputBuffer = 0,
                                                   .qpMap = 0,
                                                   .extraOutputBuffer = 0,
                                                   .engineOption = 21};

// The HEVC parameter packages, which the engines number and size differently.
struct HevcPackageIds {
  uint32_t sliceControl = 0x100001;
  uint32_t codingTools = 0x100002;
  uint32_t codingToolsSize = 28;
  uint32_t deblocking = 0x100003;
  uint32_t deblockingSize = 24;
};

inline constexpr HevcPackageIds kKestoHevcIds{.sliceControl = 6, .codingTools = 7, .deblocking = 14};

struct SarnEngine {
  const char* name = "";
  SarnGeneration generation = SarnGeneration::Orva;
  SarnCodec codec = SarnCodec::H264;
  uint32_t interfaceVersion = 0;  // the session package's first word
  uint32_t sessionInfoSize = 16;
  bool sessionHeader = false;        // the submission opens with a session-header package
  bool slotsFromParameters = false;  // the encoder chooses how many feedback slots a picture takes
  FeedbackLayout feedback;
  uint32_t feedbackRingId = 21;
  uint32_t statisticsLayoutId = 22;
  uint32_t statisticsRecordBSize = 0;  // as the statistics-layout package announces it
  // The first generation's HEVC packages number the extra output buffer and the extra input picture one lower.
  bool lowerExtraUsages = false;
  EnginePackageIds packages;
  HevcPackageIds hevc;  // of the HEVC engines
  const char* logFile = "";
};

inline constexpr uint32_t kSessionBufferSize = 0x20000;
inline constexpr uint32_t kStatisticsRecordA = 0x8000001;
inline constexpr uint32_t kStatisticsRecordB = 0x8000002;

inline constexpr FeedbackLayout kOrvaFeedback{.basicSize = 48, .recordASize = 224, .recordBSize = 152, .extras = true};
inline constexpr FeedbackLayout kOrva2Feedback{.basicSize = 60, .recordASize = 224, .recordBSize = 152, .extras = true};
inline constexpr FeedbackLayout kOrva3Feedback{.basicSize = 60, .recordASize = 224, .recordBSize = 180, .extras = true};
inline constexpr FeedbackLayout kKestoFeedback{
    .basicSize = 40, .recordASize = 220, .recordBSize = 116, .tailOffset = 36, .filler = true};

constexpr FeedbackLayout WithoutExtras(FeedbackLayout layout) {
  layout.extras = false;
  return layout;
}

inline constexpr SarnEngine kOrvaH264{.name = "SarnOrvaH264",
                                      .generation = SarnGeneration::Orva,
                                      .interfaceVersion = 0x1000E,
                                      .feedback = kOrvaFeedback,
                                      .feedbackRingId = 16,
                                      .statisticsLayoutId = 17,
                                      .statisticsRecordBSize = 152,
                                      .packages = kOrvaPackageIds,
                                      .logFile = "sarnh264_log.txt"};
inline constexpr SarnEngine kOrva2H264{.name = "SarnOrva2H264",
                                       .generation = SarnGeneration::Orva2,
                                       .interfaceVersion = 0x10014,
                                       .sessionHeader = true,
                                       .slotsFromParameters = true,
                                       .feedback = kOrva2Feedback,
                                       .statisticsRecordBSize = 152,
                                       .packages = kOrva2PackageIds,
                                       .logFile = "sarnh264_log.txt"};
inline constexpr SarnEngine kOrva3H264{.name = "SarnOrva3H264",
                                       .generation = SarnGeneration::Orva3,
                                       .interfaceVersion = 0x1001A,
                                       .sessionInfoSize = 12,
                                       .sessionHeader = true,
                                       .feedback = kOrva3Feedback,
                                       .statisticsRecordBSize = 180,
                                       .packages = kOrva3PackageIds,
                                       .logFile = "sarnh264_log.txt"};

// A generation's HEVC engine is its H.264 engine that codes HEVC: it writes no extras, and logs to its own file.
constexpr SarnEngine HevcEngineOf(SarnEngine engine, const char* name, HevcPackageIds hevc = {}) {
  engine.name = name;
  engine.codec = SarnCodec::Hevc;
  engine.feedback = WithoutExtras(engine.feedback);
  engine.hevc = hevc;
  engine.logFile = "sarnhevc_log.txt";
  return engine;
}

inline constexpr SarnEngine kOrvaHevc = [] {
  SarnEngine engine = HevcEngineOf(kOrvaH264, "SarnOrvaHevc");
  engine.lowerExtraUsages = true;
  return engine;
}();
inline constexpr SarnEngine kOrva2Hevc =
    HevcEngineOf(kOrva2H264, "SarnOrva2Hevc", {.codingToolsSize = 32, .deblockingSize = 28});
inline constexpr SarnEngine kOrva3Hevc =
    HevcEngineOf(kOrva3H264, "SarnOrva3Hevc", {.codingToolsSize = 36, .deblockingSize = 28});
inline constexpr SarnEngine kKestoHevc{.name = "SarnKesto",
                                       .generation = SarnGeneration::Kesto,
                                       .codec = SarnCodec::Hevc,
                                       .interfaceVersion = 0x10003,
                                       .slotsFromParameters = true,
                                       .feedback = kKestoFeedback,
                                       .feedbackRingId = 18,
                                       .statisticsLayoutId = 20,
                                       .statisticsRecordBSize = 116,
                                       .packages = kKestoPackageIds,
                                       .hevc = kKestoHevcIds,
                                       .logFile = "sarnhevc_log.txt"};

}  // namespace zyl
