// The entries through which an application learns what can be decoded.

#include <algorithm>

#include "core/decode_hw_config.h"
#include "core/resource_collector.h"
#include "decode/config/profile_table.h"
#include "host/common/decoder_profiles.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/entries.h"
#include "host/d3d11/resources/dxgi_formats.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using dxx::DecoderDescription;

// A profile, on a device that has a decode engine.
struct Profile {
  // Not const, since ConfigsOf switches a feature on through it. FindProfile has tested the
  // pointer, so users of a Profile need no null check of their own.
  DecodeHWConfig& engine;
  DecodeMode mode;

  // Compares in the driver's own surface formats, whereas CheckVideoDecoderFormat translates the
  // engine's list into DXGI formats first.
  bool DecodesTo(SurfaceFormatId format) const {
    return std::ranges::count(engine.GetOutputFormats(mode), format) != 0;
  }
  // Either ability is enough: scaling the picture or changing its bit depth.
  bool ConvertsOutput() const {
    return engine.IsDownsamplingSupported(mode) || engine.IsBitDepthConversionSupported(mode);
  }
};

// Empty for an unknown profile and for a device without a decode engine alike; the queries treat
// both as unsupported.
std::optional<Profile> FindProfile(const Device& device, const Guid& guid) {
  const std::optional<DecodeMode> mode = FindDecodeMode(guid);
  if (!mode || !device.GetDecodeHWConfig()) return std::nullopt;
  return Profile{*device.GetDecodeHWConfig(), *mode};
}

DecodePictureDesc PictureOf(const DecoderDescription& description) {
  return {description.width, description.height, ToSurfaceFormat(description.format)};
}

// The index given to GetVideoDecoderProfile must stay below this count. Null arguments leave the
// output untouched, as they do in the other entries here, which have no result to report errors
// with.
void GetVideoDecoderProfileCount(DeviceDxx* pDevice, uint32_t* pCount) {
  if (pDevice && pCount) *pCount = static_cast<uint32_t>(pDevice->GetDecoderProfiles().size());
}

void GetVideoDecoderProfile(DeviceDxx* pDevice, uint32_t index, Guid* pProfile) {
  if (pDevice && pProfile && index < pDevice->GetDecoderProfiles().size())
    *pProfile = pDevice->GetDecoderProfiles()[index];
}

void CheckVideoDecoderFormat(DeviceDxx* pDevice, const Guid* pGuid, DxgiFormat format, dxx::Bool* pSupported) {
  if (!pDevice || !pGuid || !pSupported) return;
  *pSupported = false;
  const std::optional<Profile> profile = FindProfile(*pDevice, *pGuid);
  if (!profile) return;

  // The opaque format is judged as NV12. Unknown is ruled out before the search, so that an engine
  // format without a DXGI counterpart cannot match it.
  const DxgiFormat wanted = format == DxgiFormat::Opaque420 ? DxgiFormat::Nv12 : format;
  *pSupported = wanted != DxgiFormat::Unknown &&
                std::ranges::count(profile->engine.GetOutputFormats(profile->mode), wanted, ToDxgiFormat) != 0;
  if (!*pSupported)
    ZYL_LOG(TelemetryCategory::Decode, "Decoder Format Not Supported!  DXGI_FORMAT:%u", ToUnderlying(format));
}

std::vector<PictureDecodeConfig> ConfigsOf(const Device& device, const DecoderDescription& description) {
  const std::optional<Profile> profile = FindProfile(device, description.profile);
  if (!profile) return {};
  // Changes the device's shared engine and not a copy, so the feature stays requested after this
  // query. It comes before the listing because the list is made from that same engine.
  if (device.GetResourceCollector().HasExtendedDecodeConfig()) profile->engine.EnableHostFeature();
  // No list and an empty list look the same to callers: a count of zero.
  return ListDecoderConfigs(profile->engine, profile->mode, description.width, description.height)
      .value_or(std::vector<PictureDecodeConfig>());
}

// The count and the single entries come from separate calls that each build the list anew, so
// GetVideoDecoderConfig checks its index against its own list and not against this count.
void GetVideoDecoderConfigCount(DeviceDxx* pDevice, const DecoderDescription* pDescription, uint32_t* pCount) {
  if (pDevice && pDescription && pCount) *pCount = static_cast<uint32_t>(ConfigsOf(*pDevice, *pDescription).size());
}

void GetVideoDecoderConfig(DeviceDxx* pDevice, const DecoderDescription* pDescription, uint32_t index,
                           PictureDecodeConfig* pConfig) {
  if (!pDevice || !pDescription || !pConfig) return;
  // With three configurations, indices 0 to 2 are copied out; index 3 leaves the caller's record
  // as it was.
  if (const auto configs = ConfigsOf(*pDevice, *pDescription); index < configs.size()) *pConfig = configs[index];
}

std::vector<CompressedBufferInfo> BuffersOf(const Device& device, const DecoderDescription& description) {
  const std::optional<Profile> profile = FindProfile(device, description.profile);
  if (!profile) return {};
  return profile->engine.GetCompressedBufferInfo(profile->mode, description.width, description.height);
}

void GetVideoDecoderBufferTypeCount(DeviceDxx* pDevice, const DecoderDescription* pDescription, uint32_t* pCount) {
  if (pDevice && pDescription && pCount) *pCount = static_cast<uint32_t>(BuffersOf(*pDevice, *pDescription).size());
}

void GetVideoDecoderBufferInfo(DeviceDxx* pDevice, const DecoderDescription* pDescription, uint32_t index,
                               dxx::DecoderBufferInfo* pInfo) {
  if (!pDevice || !pDescription || !pInfo) return;
  const std::vector<CompressedBufferInfo> buffers = BuffersOf(*pDevice, *pDescription);
  if (index >= buffers.size()) return;
  // The size in bytes is given as granules: a granule of 4096 with a count of 3 is reported as
  // 12288.
  const CompressedBufferInfo& buffer = buffers[index];
  *pInfo = {ToBufferType(buffer.kind), buffer.granule * buffer.granuleCount, dxx::DecoderBufferInfo::kStagingUsage};
}

// The queries by type

void QueryVideoDecoderDownsampling(const Device& device, dxx::DownsamplingQuery& query) {
  if (!query.pInput || !query.pOutput) return;
  // Set before the first exit, so that an unknown profile or a refused color space reads as
  // unsupported. Only a query without its two descriptions is left untouched.
  query.supported = query.realTime = false;
  const std::optional<Profile> profile = FindProfile(device, query.pInput->profile);
  if (!profile) return;
  // Differing color spaces end the query for every mode but H.264, which goes on to the engine's
  // validation. The check reports the mismatch in both cases.
  if (!ZYL_CHECK(query.inputColorSpace == query.outputColorSpace, "Downsampling cannot convert color spaces.") &&
      profile->mode != DecodeMode::H264)
    return;
  query.supported = query.realTime =
      profile->engine.ValidateDownsampling(profile->mode, PictureOf(*query.pInput), PictureOf(*query.pOutput));
}

void QueryVideoDecoderRecommendedDecoderDownsampling(const Device& device, dxx::RecommendedDownsamplingQuery& query) {
  if (!query.pInput || !query.pOutput) return;
  // Echoed before the profile is looked up, so it is filled in even when there is no
  // recommendation.
  query.outputColorSpace = query.inputColorSpace;
  const std::optional<Profile> profile = FindProfile(device, query.pInput->profile);
  if (!profile) return;
  // Without a recommendation the caller's output description stays as it was. With one, its
  // profile is kept and only the size and format are replaced.
  if (const auto output = profile->engine.GetRecommendedDownsampling(profile->mode, PictureOf(*query.pInput)))
    *query.pOutput = {query.pOutput->profile, output->width, output->height, ToDxgiFormat(output->format)};
}

void QueryVideoDecoderCaps(const Device& device, dxx::DecoderCapsQuery& query) {
  const std::optional<Profile> profile = FindProfile(device, query.profile);
  if (!profile || !profile->engine.IsSizeSupported(query.width, query.height, profile->mode)) {
    // Stands alone and is never combined with the capability bits below.
    query.caps = query.kUnsupported;
    return;
  }
  // An assignment, so it discards whatever the caller left in the field; the next flag is then
  // added to it. Zero means that the size is supported but no conversion is.
  query.caps = profile->ConvertsOutput() ? query.kDownsampling : 0u;
  if (profile->engine.IsDynamicDownsamplingSupported(profile->mode, query.width, query.height))
    query.caps |= query.kDynamicDownsampling;
}

void QueryVideoDecoderOutputFormat(const Device& device, dxx::OutputFormatQuery& query) {
  const std::optional<Profile> profile = FindProfile(device, query.profile);
  // Decoding to the format is not enough: without any output conversion the answer is false even
  // for a format that the engine lists.
  query.supported = profile && profile->ConvertsOutput() && profile->DecodesTo(ToSurfaceFormat(query.format));
}

void QueryVideoDecoderHistogram(const Device& device, dxx::HistogramQuery& query) {
  // Tells the caller that there are no histograms if the profile is not found; the other two
  // results are not written then.
  query.components = 0;
  const std::optional<Profile> profile = FindProfile(device, query.description.profile);
  if (!profile) return;
  // The engine has a bit each for Y, U, V, R, G, B and alpha; the host folds the first six together.
  const DecodeHistogramLayout layout = profile->engine.GetDecodeAlignment(profile->mode);
  // The low three bits stay and the four above them move down by three, so R, G and B land on Y, U
  // and V, and alpha on bit 3. Y with alpha is 1000001 in binary: 001 combined with 1000 gives
  // 1001. R alone, 0001000, gives 1, the same as Y alone.
  query.components = Bits(layout.components, 0, 3) | Bits(layout.components, 3, 4);
  query.binCount = layout.binCount;
  query.counterBits = layout.counterBits;
}

// The caller's size guards the cast. A larger record is reported but still answered, in its
// leading part; a smaller one is left alone, since writing the answer would run past its end.
template <typename Query>
void Answer(void (*answer)(const Device&, Query&), const Device& device, uint32_t size, void* pRecord) {
  ZYL_CHECK(size == sizeof(Query));
  if (size >= sizeof(Query)) answer(device, *static_cast<Query*>(pRecord));
}

void QueryVideoCapabilities(DeviceDxx* pDevice, dxx::DecoderQuery type, uint32_t size, void* pRecord) {
  if (!ZYL_CHECK(pDevice && pRecord)) return;
  // A type that is not listed leaves the record unchanged.
  switch (type) {
    using enum dxx::DecoderQuery;
    case Downsampling: return Answer(QueryVideoDecoderDownsampling, *pDevice, size, pRecord);
    case RecommendedDownsampling:
      return Answer(QueryVideoDecoderRecommendedDecoderDownsampling, *pDevice, size, pRecord);
    case Caps: return Answer(QueryVideoDecoderCaps, *pDevice, size, pRecord);
    case OutputFormat: return Answer(QueryVideoDecoderOutputFormat, *pDevice, size, pRecord);
    case Histogram: return Answer(QueryVideoDecoderHistogram, *pDevice, size, pRecord);
  }
}

}  // namespace

// Outside this file the queries can be reached only through this table, as they have internal
// linkage.
void FillDecoderQueryEntries(ZylDxxDeviceFuncs& funcs) {
  funcs.getDecoderProfileCount = kEntryPoint<GetVideoDecoderProfileCount>;
  funcs.getDecoderProfile = kEntryPoint<GetVideoDecoderProfile>;
  funcs.checkDecoderFormat = kEntryPoint<CheckVideoDecoderFormat>;
  funcs.getDecoderConfigCount = kEntryPoint<GetVideoDecoderConfigCount>;
  funcs.getDecoderConfig = kEntryPoint<GetVideoDecoderConfig>;
  funcs.getDecoderBufferTypeCount = kEntryPoint<GetVideoDecoderBufferTypeCount>;
  funcs.getDecoderBufferInfo = kEntryPoint<GetVideoDecoderBufferInfo>;
  funcs.queryVideoCapabilities = kEntryPoint<QueryVideoCapabilities>;
}

}  // namespace zyl
