// The firmware packages as the stand-in encode engine knows them: its own table for each generation, so that a wrong
// id or size from the driver shows as a fault that names the package.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sim/kernel/chip.h"

namespace zyl::sim::encode {

enum class Generation : uint8_t { None, First, Second, Third, DecodeEngine };

// The encode engine that the chip has, by its family and revision.
Generation GenerationOf(const Chip& chip);
// The session package's first word that the generation's firmware expects.
uint32_t InterfaceVersionOf(Generation generation);

// What a package asks of the engine.
enum class Operation : uint8_t {
  SessionHeader,
  Session,
  TaskInfo,
  Initialize,
  Close,
  Encode,
  Preset,
  SessionInit,
  TemporalLayers,
  LayerSelect,
  SliceControl,
  CodecTools,
  HevcSliceControl,
  HevcCodingTools,
  HevcDeblocking,
  RateControlMethod,
  LayerInit,
  RateControlSession,
  PictureRateControl,
  PreAnalysis,
  TuningMode,
  TuningValues,
  LoopFilter,
  PictureLayout,
  EncodeContext,
  FeedbackRing,
  StatisticsLayout,
  Bitstream,
  Efc,
  HeaderUnit,
  SliceHeader,
  EncodePicture,
  IntraRefresh,
  ExtraOutputPicture,
  ExtraInputPicture,
  ExtraInputBuffer,
  QpMap,
  ExtraOutputBuffer,
  EngineOption,
  ConversionSetup,
  ColorSetup,
};

struct PackageRule {
  uint32_t id = 0;
  Operation operation = Operation::Session;
  std::string_view name;
  uint32_t payloadSize = 0;
  bool variable = false;  // a header unit: its length word decides
};

// The generation's rule for the id; nothing for an id that its firmware does not know. The decode engine's encode
// path has packages of its own, for HEVC only.
std::optional<PackageRule> FindPackage(Generation generation, uint32_t id);

}  // namespace zyl::sim::encode
