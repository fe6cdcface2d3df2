/*
 * Serves H.264 encoding requests: Dispatch reads the addresses of a request's input and output
 * records, answers the session-wide functions and passes the rest to the encoder that the handle
 * names. Handshake sets m_level, which later decides which record fields are read and which output
 * parts are filled, so it belongs before creation. Creation builds an entry that owns an encoder
 * together with its callback data and hands it to m_encoders. Serve then works on that entry to
 * configure, encode and fetch outputs. Destroying a handle and releasing the parser both end in
 * DestroyEntry.
 */
#include "encode/frontend/parsers/zorn_parser.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "encode/frontend/parsers/private_data.h"
#include "encode/frontend/parsers/zorn_records.h"
#include "encode/legacy/h264_playback_encoder.h"
#include "encode/legacy/svc_encoder.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using namespace zorn;

// Caps the level of plain major versions. Version 18.3 alone gets one more, 19.
constexpr uint32_t kNewestLevel = 18;
constexpr uint32_t kNewestDisplayLevel = 6;
// The major number sits in the upper 16 bits, so this is version 2.0.
constexpr uint32_t kOldestVersion = 0x20000;
// Sizes the fixed arrays of the encode and output calls. Longer item lists are refused, while a
// longer output request is cut to this number.
constexpr uint32_t kMaxItems = 64;

// The client's word keeps its top 12 bits; the adapter's triple fills the rest, 12, 5 and 3 bits wide.
uint32_t EngineVersionWord(uint32_t word, const std::array<uint32_t, 3>& triple) {
  // Word 0x12345678 with the triple 1, 2, 3 gives 0x12300000 | 0x100 | 0x10 | 0x3 = 0x12300113.
  // The masks keep an oversized part from spilling into its neighbour.
  const auto [a, b, c] = triple;
  return (word & 0xFFF00000) | (a & 0xFFF) << 8 | (b & 0x1F) << 3 | (c & 0x7);
}

// Client values as the encoders take them; anything else is 0.
uint32_t SelectorA(uint32_t value) {
  // A reordering and not a range check alone: 2 becomes 4, 3 becomes 2, 4 becomes 3, and 5 or more
  // becomes 0.
  constexpr uint32_t kValues[] = {0, 1, 4, 2, 3};
  return value < std::size(kValues) ? kValues[value] : 0;
}
// Just 1, 5 and 10 pass, so 2 becomes 0. SelectorD below passes 0 to 4 unchanged.
uint32_t SelectorB(uint32_t value) { return value == 1 || value == 5 || value == 10 ? value : 0; }
uint32_t SelectorD(uint32_t value) { return value <= 4 ? value : 0; }

// The context is the address of the entry's client data, as NotificationOf set it. The client's
// function is called with the client's own context value as its one argument.
void NotifyClient(void* pContext) {
  const auto* pClient = static_cast<const ZORNFunctionParser::Client*>(pContext);
  if (!pClient || pClient->function == 0) return;
  reinterpret_cast<void (*)(uint64_t)>(static_cast<uintptr_t>(pClient->function))(pClient->context);
}

}  // namespace

// Every encoder that the client made with a callback calls it through the entry, which outlives the encoder.
LanthNotification zorn::NotificationOf(ZORNFunctionParser::Encoder& entry) {
  // Holds the address of entry.client and decides by its function, so the client data must be
  // filled in before this is called. An entry without a function gets an empty notification.
  return entry.client.function != 0 ? LanthNotification{&entry.client, &NotifyClient} : LanthNotification{};
}

namespace {

// The optional values of an output are the engine's report on the long-term references.
bool HasExtendedOutput(const LANTHEncoderH264Full& encoder) { return encoder.GetSetup().longTermOn != 0; }

}  // namespace

// Goes by the object's real class and not by how it was requested, so a scalable encoder made from
// the full record counts as kSvc too.
uint32_t zorn::EncoderKind(const LANTHEncoderH264Full& encoder) {
  return dynamic_cast<const LANTHEncoderH264SVCFull*>(&encoder) ? lanth_mode::kSvc : lanth_mode::kFull;
}

// Session functions are answered in the switch; what falls out of it needs an encoder. Both record
// pointers may be null here, and the handlers test the ones they need.
Status ZORNFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  const auto* pInput = ClientRecord<const uint32_t>(request.first.pointer);
  auto* pOutput = ClientRecord<uint32_t>(request.rest.pointers.second);
  // Stores the client's result and reports the job as processed, even when that result is an
  // error.
  const auto result = [&request](lanth_encode::Result value) {
    request.result = static_cast<encoder_channel::Result>(value);
    return Status::Ok;
  };
  switch (lanth_encode::Function{request.function}) {
    case lanth_encode::Function::Version: return result(Handshake(pInput, pOutput, false));
    case lanth_encode::Function::DisplayVersion: return result(Handshake(pInput, pOutput, true));
    case lanth_encode::Function::CodecCapabilities: return result(CodecCapabilities(device, pInput, pOutput));
    case lanth_encode::Function::PerformanceCapabilities:
      return result(PerformanceCapabilities(device, pInput, pOutput));
    case lanth_encode::Function::CountCodecs: return result(ListCodecs(device, pInput, pOutput, true));
    case lanth_encode::Function::ListCodecs: return result(ListCodecs(device, pInput, pOutput, false));
    case lanth_encode::Function::Create: return result(Create(device, request));
    case lanth_encode::Function::CreateDisplay: return result(DisplayCreateEncoder(device, request));
    case lanth_encode::Function::Destroy:
    case lanth_encode::Function::DestroyDisplay:
      if (!pOutput) return result(Result::InvalidArgument);
      pOutput[1] = 0;
      // For the two destroy functions the first argument is the handle itself and not the address
      // of a record.
      return result(Destroy(device, request.first.pointer));
    case lanth_encode::Function::DisplayCapabilities: return result(DisplayCapabilities(device, pInput, pOutput));
    case lanth_encode::Function::EngineVersion: {
      // One word serves as input and output: its top 12 bits are kept and the rest is replaced.
      auto* pWord = ClientRecord<uint32_t>(request.first.pointer);
      if (!pWord) return result(Result::InvalidArgument);
      *pWord = EngineVersionWord(*pWord, device.GetResourceCollector().GetVersionTriple());
      return result(Result::Ok);
    }
    default: break;
  }
  const uint32_t code = request.function;
  // Codes 1 to 25 and 49 to 60 go on to the handle lookup. Code 30, for example, fails the whole
  // job, unlike a bad handle, which only gives the client an error result.
  if (code == 0 || (code > 25 && code < 49) || code > 60) {
    request.result = static_cast<encoder_channel::Result>(Result::UnknownFunction);
    return Status::Fail;
  }
  // A handle that names none of this parser's encoders is refused, a stale one too.
  Encoder* pEncoder = m_encoders.Find(request.object);
  // Tested first because a display entry keeps its encoder in pDisplay, while Serve dereferences
  // pEncoder.
  if (pEncoder && pEncoder->pDisplay) return result(ServeDisplay(device, *pEncoder->pDisplay, request));
  if (!pEncoder || !pEncoder->pEncoder) return result(Result::InvalidArgument);
  return result(Serve(device, *pEncoder, request, surfaces));
}

ZORNFunctionParser::Result ZORNFunctionParser::Handshake(const uint32_t* pInput, uint32_t* pOutput, bool display) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  // Major in the upper half, minor in the lower: 0x00120003 is 18.3.
  const uint32_t version = pInput[2];
  if (version < kOldestVersion) return Result::IncompatibleVersion;
  // Written before the minor number is judged, so a client refused for its minor still learns the
  // interface version. One older than 2.0 gets nothing.
  pOutput[1] = 0;
  pOutput[2] = display ? lanth_encode::kDisplayInterfaceVersion : lanth_encode::kFullInterfaceVersion;
  m_clientMajor = version >> 16;
  m_clientMinor = version & 0xFFFF;
  if (m_clientMinor == 0) {
    // Newer majors are accepted at the newest level known here: 20.0 gives 18, or 6 on the display
    // interface.
    m_level = std::min(m_clientMajor, display ? kNewestDisplayLevel : kNewestLevel);
    return Result::Ok;
  }
  // The single minor version that is accepted, and only on the full interface.
  if (!display && m_clientMajor == 18 && m_clientMinor == 3) {
    m_level = kNewestLevel + 1;
    return Result::Ok;
  }
  return Result::IncompatibleVersion;
}

// Shared by the count and the list function, so both start from the same mask and the count tells
// a client how large a list to provide.
ZORNFunctionParser::Result ZORNFunctionParser::ListCodecs(Device& device, const uint32_t* pInput, uint32_t* pOutput,
                                                          bool countOnly) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps) return Result::Failed;
  // The display mode is not offered in this list, and clients below level 4 do not see the
  // scalable codec even if the device has it.
  uint32_t mask = pCaps->GetSettings().modes & ~lanth_mode::kDisplay;
  if (m_level < 4) mask &= ~lanth_mode::kSvc;
  const auto count = static_cast<uint32_t>(std::popcount(mask));
  pOutput[1] = 0;
  if (countOnly) {
    pOutput[2] = count;
    return Result::Ok;
  }
  // The output record itself carries the address of the client's list, at byte 16.
  auto* pList = ClientRecord<uint32_t>(U64At(pOutput, 16));
  if (!pList) return Result::InvalidArgument;
  // pInput[2] is the list's capacity. A short list is refused as a whole and not filled in part.
  if (count > pInput[2]) return Result::ListTooSmall;
  constexpr std::pair<uint32_t, uint32_t> kCodecs[] = {{lanth_mode::kFull, lanth_encode::codec::kH264},
                                                       {lanth_mode::kSvc, lanth_encode::codec::kScalable},
                                                       {lanth_mode::kEntropy, lanth_encode::codec::kThird}};
  // Doubles as the write index, so it ends as the number of identifiers written. Their order is
  // that of the table.
  pOutput[2] = 0;
  for (auto [bit, id] : kCodecs)
    if (mask & bit) pList[pOutput[2]++] = id;
  return Result::Ok;
}

// Fills an entry with the callback first, then picks the kind of encoder, builds its setup and
// starts it. The handle stays 0 unless that start succeeds, and an early return frees the entry.
ZORNFunctionParser::Result ZORNFunctionParser::Create(Device& device, Request& request) {
  const auto* pInput = ClientRecord<const uint32_t>(request.first.pointer);
  auto* pHandle = ClientRecord<uint64_t>(request.rest.pointers.second);
  if (!pInput || !pHandle) return Result::InvalidArgument;
  *pHandle = 0;
  // The later reads of the device settings in this method rely on this test.
  if (!device.GetDeviceCapsInfo()) return Result::Failed;
  auto pEntry = Make<Encoder>();
  if (!pEntry) return Result::OutOfMemory;
  // Comes before the encoder is made, because NotificationOf looks at the client data that is set
  // here.
  if (m_level >= 13 && (pInput[1] & 1)) {
    const auto* pCallback = ClientRecord<const uint32_t>(U64At(pInput, lanth_encode::create::kCallbackAt));
    if (!pCallback) return Result::InvalidArgument;
    pEntry->client = {.context = U64At(pCallback, 8), .function = U64At(pCallback, 16)};
  }
  switch (pInput[lanth_encode::create::kType]) {
    case 1: break;
    case 2: return Result::UnknownFunction;
    case 3:
      // Replay works for the plain type only, so a layered request is refused on such a device.
      if (device.GetDeviceCapsInfo()->GetSettings().commandPlayback) return Result::InvalidArgument;
      return CreateLayered(device, pInput, std::move(pEntry), *pHandle);
    default: return Result::Failed;
  }
  // Decided before the client's record is looked at, so replay does not depend on that record.
  if (device.GetDeviceCapsInfo()->GetSettings().commandPlayback)
    return CreateReplay(device, std::move(pEntry), *pHandle);
  const auto* c = ClientRecord<const uint32_t>(U64At(pInput, lanth_encode::create::kRecordAt));
  if (!c) return Result::InvalidArgument;
  namespace w = lanth_encode::create;
  // From level 4 on, layers have to be requested as type 3. A record with layers therefore gets
  // past this line only at a lower level.
  if (m_level >= 4 && c[w::kLayers] > 0) return Result::InvalidArgument;
  LanthFullSetup setup{.width = c[w::kWidth],
                       .height = c[w::kHeight],
                       .numerator = c[w::kNumerator],
                       .denominator = c[w::kDenominator],
                       .profile = c[w::kProfile],
                       .level = c[w::kLevel],
                       .clientMode = SelectorD(c[w::kClientMode]),
                       .preset = SelectorB(c[w::kPreset]),
                       .interlaced = c[w::kStructure] == 2 ? 1u : 0u,
                       .usage = SelectorA(c[w::kUsage])};
  // Says which optional fields the client filled in. A field counts only if its bit is set and the
  // level knows it: with mask 0xB at level 5, bits 0 and 1 are honoured and bit 3, which needs
  // level 6, is ignored.
  const uint32_t mask = c[1];
  // Copies creation.size() words, so the client's record has to be at least that long.
  std::copy_n(c, pEntry->creation.size(), pEntry->creation.begin());
  // Set when the client flag was not supplied, be it for a level below 3 or a clear bit 0.
  // EncoderEncode later calls DeferredReInitialize with the picture's structure.
  pEntry->reInitialisationPending = !(m_level >= 3 && (mask & 1));
  if (m_level >= 3 && (mask & 1)) setup.clientFlag = Boolean(c[w::kClientFlag]);
  if (m_level >= 5) {
    if (mask & 2) setup.referenceFrames = c[w::kReferenceFrames];
    // The count is taken only with a switch of exactly 1; otherwise both long-term fields keep
    // their defaults.
    if ((mask & 4) && c[w::kLongTermOn] == 1) {
      setup.longTermOn = 1;
      setup.longTermCount = c[w::kLongTermCount];
    }
  }
  if (m_level >= 6 && (mask & 8)) setup.singleInstance = Boolean(c[w::kSingleInstance]);
  if (m_level >= 9 && (mask & 0x20)) {
    // Modes 1 and 2 pass and 3 is the engine's 4; any other mode switches the stream off.
    constexpr uint8_t kModes[] = {0, 1, 2, 4};
    // The comparison guards the table index: 3 becomes 4, and 5 becomes 0.
    const uint32_t mode = c[w::kStreamMode] < std::size(kModes) ? kModes[c[w::kStreamMode]] : 0;
    // Needs a known mode as well as the client's switch, so mode 7 with the switch on still leaves
    // the stream disabled.
    setup.stream.enable = mode != 0 && Boolean(c[w::kStreamEnable]);
    setup.stream.second = Boolean(c[w::kStreamSecond]);
    setup.stream.mode = static_cast<uint8_t>(mode);
    // Capped before it is narrowed to 8 bits: 300 becomes 100, where the cast alone would give 44.
    setup.stream.strength = static_cast<uint8_t>(std::min<uint32_t>(c[w::kStreamStrength], 100));
  }
  if (m_level >= 17 && (mask & 0x40)) setup.stream.extra = c[w::kStreamExtra];

  const LanthNotification notification = NotificationOf(*pEntry);
  if (c[w::kLayers] > 0) {
    // Before interface revision 4 the scalable encoder comes from this record too.
    setup.clientMode = 0;
    // The words kept in creation have the full record's layout although the encoder is scalable;
    // this flag records that.
    pEntry->layeredFromFullRecord = true;
    pEntry->pEncoder =
        Make<LANTHEncoderH264SVCFull>(LanthSvcSetup{.base = setup, .layerCount = c[w::kLayers]}, notification);
  } else {
    pEntry->pEncoder = Make<LANTHEncoderH264Full>(setup, notification);
  }
  if (!pEntry->pEncoder) return Result::Failed;
  // The status of the start is what the client gets, not that of the clean-up.
  if (const LanthStatus status = pEntry->pEncoder->Initialize(device); status != LanthStatus::Ok) {
    // What the failed start made goes with it.
    static_cast<void>(LANTHEncoderH264Full::DestroyEncoder(device, std::move(pEntry->pEncoder)));
    return CommonRule(status);
  }
  *pHandle = ParserObjectTable<Encoder>::HandleOf(pEntry.get());
  // The move empties pEntry, which is why the handle is written before it.
  if (!m_encoders.Add(std::move(pEntry))) ZYL_REPORT("Too many encoder objects have been created.");
  return Result::Ok;
}

// A device in replay mode sends a captured command stream again instead of coding the client's pictures.
ZORNFunctionParser::Result ZORNFunctionParser::CreateReplay(Device& device, std::unique_ptr<Encoder> pEntry,
                                                            uint64_t& handle) {
  // The encoder is put into the entry by this call, so no setup is built from the client's data
  // here.
  if (const LanthStatus status = LANTHEncoderH264FullPlayback::LoadSessionInitParams(device, pEntry->pEncoder);
      status != LanthStatus::Ok)
    return CommonRule(status);
  handle = ParserObjectTable<Encoder>::HandleOf(pEntry.get());
  if (!m_encoders.Add(std::move(pEntry))) ZYL_REPORT("Too many encoder objects have been created.");
  return Result::Ok;
}

// The entry leaves the table first, so the handle is invalid afterwards even if destroying the
// encoder reports an error.
ZORNFunctionParser::Result ZORNFunctionParser::Destroy(Device& device, uint64_t handle) {
  std::unique_ptr<Encoder> pEntry = m_encoders.Remove(handle);
  if (!pEntry) return Result::InvalidArgument;
  return DestroyEntry(device, std::move(pEntry));
}

// Exactly one of the two encoders is destroyed, the display one if present. The entry is still
// owned by the parameter during the call, so a callback made then finds its client data.
ZORNFunctionParser::Result ZORNFunctionParser::DestroyEntry(Device& device, std::unique_ptr<Encoder> pEntry) {
  if (pEntry->pDisplay) return CommonRule(LANTHEncoderH264Display::DestroyEncoder(device, std::move(pEntry->pDisplay)));
  return CommonRule(LANTHEncoderH264Full::DestroyEncoder(device, std::move(pEntry->pEncoder)));
}

void ZORNFunctionParser::Release(Device& device) {
  // Statuses are dropped so that one failure does not keep the remaining entries from being
  // destroyed.
  for (std::unique_ptr<Encoder>& pEntry : m_encoders.TakeAll())
    static_cast<void>(DestroyEntry(device, std::move(pEntry)));
}

ZORNFunctionParser::Result ZORNFunctionParser::Serve(Device& device, Encoder& entry, Request& request,
                                                     std::span<Surface* const> surfaces) {
  // Dispatch has already made sure that pEncoder is set.
  LANTHEncoderH264Full& encoder = *entry.pEncoder;
  const auto* pInput = ClientRecord<const uint32_t>(request.first.pointer);
  auto* pOutput = ClientRecord<uint32_t>(request.rest.pointers.second);
  const auto function = lanth_encode::Function{request.function};
  switch (function) {
    case lanth_encode::Function::SetState:
    case lanth_encode::Function::Start:
    case lanth_encode::Function::Stop: {
      if (!pInput || !pOutput) return Result::InvalidArgument;
      // Start and Stop are fixed forms of SetState with states 1 and 4; SetState itself takes the
      // state from the client, 1 to 4.
      const uint32_t state = function == lanth_encode::Function::Start  ? 1
                             : function == lanth_encode::Function::Stop ? 4
                                                                        : pInput[2];
      if (state < 1 || state > 4) return Result::InvalidArgument;
      pOutput[1] = 0;
      return CommonRule(encoder.Control(device, state));
    }
    case lanth_encode::Function::GetPictureControl:
      if (!pInput || !pOutput) return Result::InvalidArgument;
      return GetPictureControlGroup(encoder, pOutput);
    case lanth_encode::Function::SetConfiguration:
      if (!pInput || !pOutput) return Result::InvalidArgument;
      pOutput[1] = 0;
      return EncoderSetConfig(device, encoder, pInput);
    // This method and the next test their record pointers themselves, as do the output queries
    // below.
    case lanth_encode::Function::Encode: return EncoderEncode(device, entry, pInput, pOutput, surfaces);
    case lanth_encode::Function::ReInitialize: return EncoderReInit(device, entry, pInput, pOutput);
    case lanth_encode::Function::GetBaseRates:
    case lanth_encode::Function::GetMotionSearch:
    case lanth_encode::Function::GetSection11:
    case lanth_encode::Function::GetVui:
    case lanth_encode::Function::GetBufferingPeriod:
    case lanth_encode::Function::GetPictureTiming:
    case lanth_encode::Function::GetRegions:
    case lanth_encode::Function::GetSection17:
    case lanth_encode::Function::GetLayering:
    // One method answers all ten queries and tells them apart by the function number.
    case lanth_encode::Function::GetLayerRates: return GetGroupRecord(encoder, function, pInput, pOutput);
    case lanth_encode::Function::CountOutputs:
    case lanth_encode::Function::CountDisplayOutputs: {
      if (!pInput || !pOutput) return Result::InvalidArgument;
      // Waiting needs level 9 and bit 0 of the input mask. The display variant does not wait,
      // whatever the mask says.
      const bool wait = function == lanth_encode::Function::CountOutputs && m_level >= 9 && (pInput[1] & 1);
      pOutput[1] = 0;
      uint32_t count = 0;
      // Without a list to fill, this asks for the number of outputs alone.
      const LanthStatus status = encoder.GetOutputs(device, wait, count, nullptr);
      pOutput[2] = status == LanthStatus::Ok ? count : 0;
      return CommonRule(status);
    }
    case lanth_encode::Function::GetOutputs: return EncoderQueryOutputs(device, encoder, pInput, pOutput);
    case lanth_encode::Function::ReleaseOutput:
    case lanth_encode::Function::ReleaseDisplayOutput:
      if (!pInput || !pOutput) return Result::InvalidArgument;
      pOutput[1] = 0;
      return CommonRule(encoder.ReleaseOutputResource(device, pInput[2]));
    // A code that Dispatch lets through but that has no case here ends up as Failed and not as
    // UnknownFunction.
    default: return Result::Failed;
  }
}

// Group 1 as the client sees it: the configuration's words, behind the record's size and mask.
ZORNFunctionParser::Result ZORNFunctionParser::GetPictureControlGroup(LANTHEncoderH264Full& encoder,
                                                                      uint32_t* pOutput) {
  // The client's detail record is reached through the output record, at byte 8. Its mask is
  // cleared only once the configuration could be read.
  auto* pDetail = ClientRecord<uint32_t>(U64At(pOutput, 8));
  pOutput[1] = 0;
  if (!pDetail) return Result::InvalidArgument;
  LanthConfiguration configuration;
  if (encoder.GetConfig(configuration) != LanthStatus::Ok) return Result::Failed;
  pDetail[1] = 0;
  GetPictureControl(encoder, configuration, pDetail);
  return Result::Ok;
}

// Picture control (kind 1) and layer 0's rate control (kind 2) of the list; the encoder takes the changes.
ZORNFunctionParser::Result ZORNFunctionParser::EncoderSetConfig(Device& device, LANTHEncoderH264Full& encoder,
                                                                const uint32_t* pInput) {
  const auto* pItems = ClientRecord<const lanth_encode::Item>(U64At(pInput, 16));
  const uint32_t count = pInput[2];
  if (!pItems || count > kMaxItems) return Result::InvalidArgument;
  // Starts from the encoder's current configuration, so values that the list does not mention keep
  // their setting.
  LanthConfiguration configuration;
  if (encoder.GetConfig(configuration) != LanthStatus::Ok) return Result::Failed;
  // From here on this marks what the call changes, and it decides below whether the encoder is
  // called at all.
  configuration.sections = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto* r = ClientRecord<const uint32_t>(pItems[i].pRecord);
    // Leaves before UpdateConfig, so the changes of earlier items in the list do not reach the
    // encoder either.
    if (!r) return Result::InvalidArgument;
    // Items are applied in list order to the same configuration.
    switch (pItems[i].kind) {
      case 1: ZYL_TRY(SetPictureControl(r, configuration)); break;
      case 2: SetLayerRates(0, r, configuration); break;
      case 10: ZYL_TRY(SetLayering(encoder, r, configuration)); break;
      case 11: ZYL_TRY(SetSelectedLayerRates(encoder, r, configuration)); break;
      default: SetGroup(pItems[i].kind, r, configuration); break;
    }
  }
  // The package's item 3 points at a record whose second word is the single-word section.
  constexpr uint32_t kSection12Item = 3;
  // The package is optional: without it, or with a null record in it, the section is left
  // unmarked.
  if (const std::byte* pItem = GetPrivateDataPackage(ClientRecord<const void>(U64At(pInput, 24)), kSection12Item, 8)) {
    if (const auto* pRecord = ClientRecord<const uint32_t>(U64At(reinterpret_cast<const uint32_t*>(pItem), 0))) {
      configuration.section12 = pRecord[1];
      configuration.sections |= lanth_section::kSection12;
    }
  }
  // An empty list without a package is a success that does not touch the encoder.
  if (configuration.sections == 0) return Result::Ok;
  return CommonRule(encoder.UpdateConfig(device, configuration));
}

// Translates the client's item list into the encoder's, one entry for one item at the same index,
// and submits it in a single call. Surfaces are not named by the items: they are handed out in
// order from the request's resources.
ZORNFunctionParser::Result ZORNFunctionParser::EncoderEncode(Device& device, Encoder& entry, const uint32_t* pInput,
                                                             uint32_t* pOutput, std::span<Surface* const> surfaces) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  const auto* pItems = ClientRecord<const lanth_encode::Item>(U64At(pInput, 16));
  const uint32_t count = pInput[2];
  if (!pItems || count == 0 || count > kMaxItems) return Result::InvalidArgument;
  pOutput[1] = 0;
  // The entries hold addresses of the maps and of the picture parameters, so these have to be
  // declared outside the loop and live until Encode returns.
  std::array<LanthEncodeItem, kMaxItems> entries{};
  std::array<LanthMacroblockMap, kMaxItems> maps{};
  LanthPictureParameters parameters;
  size_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The item kinds that take a surface of the request, and the encoder's type of each.
    constexpr uint32_t kSurfaceTypes[lanth_encode::encode_item::kLastKind + 1] = {0, 0, 2, 4, 5, 3, 0, 7, 8};
    switch (const uint32_t kind = pItems[i].kind; kind) {
      case lanth_encode::encode_item::kPicture: {
        const auto* r = ClientRecord<const uint32_t>(pItems[i].pRecord);
        if (!r) return Result::InvalidArgument;
        namespace w = lanth_encode::picture;
        // Structure runs from 1 to 3 and type from 0 to 5.
        if (r[w::kStructure] < 1 || r[w::kStructure] > 3 || r[w::kType] > 5) return Result::InvalidArgument;
        // The four optional switches below need level 4 as well as their own mask bit; otherwise
        // they are 0.
        const bool revision4 = m_level >= 4;
        parameters = {.headers = Boolean(r[w::kHeaders]),
                      .timingHeaders = static_cast<uint8_t>(revision4 && (r[1] & 1) && Boolean(r[w::kTimingHeaders])),
                      .structure = r[w::kStructure],
                      .type = r[w::kType],
                      .noB = static_cast<uint8_t>(revision4 && (r[1] & 2) && Boolean(r[w::kNoB])),
                      .flush = static_cast<uint8_t>(revision4 && (r[1] & 4) && Boolean(r[w::kFlush])),
                      .flushContent = static_cast<uint8_t>(revision4 && (r[1] & 8) && Boolean(r[w::kFlushContent]))};
        // Each long-term word goes with the switch before it.
        if (m_level >= 5 && (r[1] & 0x10)) {
          parameters.longTermUse = Boolean(r[w::kLongTermUse]);
          if (parameters.longTermUse) parameters.longTermIndex = static_cast<uint16_t>(r[w::kLongTermIndex]);
          parameters.longTermReset = Boolean(r[w::kLongTermReset]);
          if (parameters.longTermReset) parameters.longTermMask = r[w::kLongTermMask];
        }
        if (m_level >= 6 && (r[1] & 0x20)) parameters.controls = {Boolean(r[w::kControlA]), Boolean(r[w::kControlB])};
        if (m_level >= 10 && (r[1] & 0x40)) parameters.allowDirect = Boolean(r[w::kAllowDirect]);
        if (m_level >= 12 && (r[1] & 0x80)) parameters.deviceOption = Boolean(r[w::kDeviceOption]);
        if (r[1] & 0x100) parameters.pictureOption = Boolean(r[w::kPictureOption]);
        // Runs while the list is still being read, hence before Encode. If it fails, nothing of
        // this call is submitted.
        if (const Result reInitialised = DeferredReInitialize(device, entry, parameters.structure);
            reInitialised != Result::Ok)
          return reInitialised;
        entries[i] = {lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)};
        break;
      }
      case lanth_encode::encode_item::kMacroblockMap: {
        namespace w = lanth_encode::side_buffer;
        const auto* r = ClientRecord<const uint32_t>(pItems[i].pRecord);
        const auto* pBytes = r ? ClientRecord<const uint8_t>(U64At(r, w::kDataAt)) : nullptr;
        // A null record also leaves pBytes null, so testing pBytes first protects the read of the
        // mode.
        if (!pBytes || r[w::kMode] > 2) return Result::InvalidArgument;
        // Keeps the client's address without copying the bytes, so they must stay valid during the
        // call.
        maps[i] = {.count = r[w::kCount], .kind = r[w::kMode], .pBytes = pBytes};
        entries[i] = {lanth_item::kMap, reinterpret_cast<uintptr_t>(&maps[i])};
        break;
      }
      default:
        // The range test must come first because it guards the table index. Kinds whose table
        // entry is 0 take no surface and are refused, as is a surface item when no surfaces are
        // left. Kind 3, for example, gives type 4.
        if (kind > lanth_encode::encode_item::kLastKind || kSurfaceTypes[kind] == 0 || used >= surfaces.size())
          return Result::InvalidArgument;
        entries[i] = {kSurfaceTypes[kind], reinterpret_cast<uintptr_t>(surfaces[used++])};
        break;
    }
  }
  // Leftover surfaces are refused too: three surfaces with two surface items do not match.
  if (used != surfaces.size()) return Result::InvalidArgument;
  uint32_t id = 0;
  const LanthStatus status = entry.pEncoder->Encode(device, std::span(entries).first(count), id);
  if (status == LanthStatus::Ok) pOutput[2] = id;
  // Busy is an ordinary answer for the client and is not reported.
  if (status != LanthStatus::Ok && status != LanthStatus::Busy) ZYL_REPORT("Failed to call LANTHEncoder::Encode()");
  return CommonRule(status);
}

// The engine's statistics of each output, when the client asked for them, scrambled.
void ZORNFunctionParser::WriteSideData(const uint32_t* pInput, std::span<const LanthOutput> outputs) {
  namespace w = lanth_encode::side_data;
  const std::byte* pItem =
      GetPrivateDataPackage(ClientRecord<const void>(U64At(pInput, 16)), w::kItem, w::kPayloadBytes);
  if (!pItem) return;
  // The package is reached through the input record but is written to, hence the cast.
  auto* pSide = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(pItem));
  // Cleared first, so that the early return below leaves the data marked as not filled.
  pSide[w::kFilled] = 0;
  auto* pDestination = ClientRecord<uint8_t>(U64At(pSide, w::kDestinationAt));
  // The expected number is compared with what the client asked for in pInput[2], not with the
  // number of outputs delivered.
  if (pSide[w::kExpected] != pInput[2] || outputs.empty() || !outputs[0].pFeedback || !pDestination) return;
  for (const LanthOutput& output : outputs) {
    // The outputs are packed without gaps: with 64 bytes each, the second starts at byte 64.
    ScrambleInto(pDestination, output.pFeedback, output.feedbackSize);
    pDestination += output.feedbackSize;
  }
  pSide[w::kWritten] = static_cast<uint32_t>(outputs.size());
  // Set last, when the data and the count are in place.
  pSide[w::kFilled] = 1;
}

// Copies, then XORs the copy word by word. The key advances with each word and lives on in the
// parser, so the result depends on the order of outputs and of calls. A size that is not a
// multiple of 4 is copied plain and leaves the key alone.
void ZORNFunctionParser::ScrambleInto(uint8_t* pDestination, const uint8_t* pSource, uint32_t size) {
  std::memcpy(pDestination, pSource, size);
  if (size == 0 || size % 4 != 0) return;
  for (uint32_t at = 0; at < size; at += 4) {
    uint32_t word = 0;
    // Goes through a local word because the byte destination need not be aligned for one.
    std::memcpy(&word, pDestination + at, 4);
    word ^= m_scrambleKey;
    m_scrambleKey += lanth_encode::side_data::kAddend;
    std::memcpy(pDestination + at, &word, 4);
  }
}

// Fetches the outputs into a local array first and then translates them into the client's entries.
// Only after that come the output count and the side data.
ZORNFunctionParser::Result ZORNFunctionParser::EncoderQueryOutputs(Device& device, LANTHEncoderH264Full& encoder,
                                                                   const uint32_t* pInput, uint32_t* pOutput) {
  if (!pInput || !pOutput) return Result::InvalidArgument;
  auto* pEntries = ClientRecord<uint8_t>(U64At(pOutput, 16));
  if (!pEntries) return Result::InvalidArgument;
  pOutput[1] = 0;
  // A client that asks for 100 outputs gets at most 64.
  const uint32_t wanted = std::min<uint32_t>(pInput[2], kMaxItems);
  std::array<LanthOutput, kMaxItems> outputs{};
  // Passed by reference: it goes in as the room available and comes back as the number of outputs
  // delivered.
  uint32_t count = wanted;
  const bool wait = m_level >= 9 && (pInput[1] & 1);
  if (const LanthStatus status = encoder.GetOutputs(device, wait, count, outputs.data()); status != LanthStatus::Ok) {
    pOutput[2] = 0;
    return CommonRule(status);
  }
  uint8_t* pEntry = pEntries;
  for (uint32_t i = 0; i < count; ++i) {
    auto* e = reinterpret_cast<uint32_t*>(pEntry);
    // The client states the byte size of each entry in its first word. It serves as the stride, so
    // entries may be larger than the part used here but not smaller.
    const uint32_t size = e[0];
    if (size < lanth_encode::output::kWords * 4) return Result::InvalidArgument;
    ZYL_TRY(FillOutputEntry(encoder, outputs[i], e));
    pEntry += size;
  }
  pOutput[2] = count;

  WriteSideData(pInput, std::span(outputs).first(count));
  return Result::Ok;
}

// One client entry of an output: its status, then the bitstream and the parts that the client wants and the
// revision and the encoder's kind allow.
ZORNFunctionParser::Result ZORNFunctionParser::FillOutputEntry(LANTHEncoderH264Full& encoder, const LanthOutput& output,
                                                               uint32_t* e) const {
  namespace w = lanth_encode::output;
  // Word 1 works both ways: it comes in as the parts wanted and goes out as the parts filled, so
  // it must be read before it is cleared.
  const uint32_t parts = e[1];
  e[1] = 0;
  e[w::kTaskId] = output.outputId;
  // Engine statuses 1, 4, 5 and 6 count as finished and become 1 for the client. Status 3 stays 3
  // and others become 2, both without any bitstream fields. Status 1 leaves the force flag as it
  // is.
  switch (output.status) {
    case 1: break;
    case 3: e[w::kStatus] = 3; return Result::Ok;
    // The engine's other answers finish the picture too, and tell the encoder whether the next ones are forced.
    case 4:
    case 6: encoder.SetForceFlag(false); break;
    case 5: encoder.SetForceFlag(true); break;
    default: e[w::kStatus] = 2; return Result::Ok;
  }
  e[w::kStatus] = 1;
  // Reported only; the entry is still filled.
  if (output.type != 4) ZYL_REPORT("Unexpected output type.");
  // The client receives the address of the bitstream; the bytes are not copied here.
  PutU64(e, w::kDataAt, reinterpret_cast<uintptr_t>(output.pData));
  e[w::kSize] = output.size;
  const uint32_t kind = EncoderKind(encoder);
  // The scalable encoder does not deliver these two values, so the mask bit tells the client
  // whether they are there.
  if (m_level >= 3 && kind == lanth_mode::kFull) {
    e[w::kValueA] = output.valueA;
    e[w::kValueB] = output.valueB;
    e[1] |= w::kValuesFilled;
  }
  if (m_level >= 4 && (parts & w::kPicturePart)) ZYL_TRY(FillPicturePart(encoder, kind, output, e));
  if (m_level >= 8 && (parts & w::kBlockPart)) {
    namespace b = w::block_part;
    auto* pPart = ClientRecord<uint32_t>(U64At(e, w::kBlockPartAt));
    // The part's first word is its size as the client states it, and it has to cover the fields
    // written below.
    if (!pPart || pPart[0] < b::kBytes) return Result::InvalidArgument;
    e[1] |= w::kBlockPart;
    PutU64(pPart, b::kAddressAt, reinterpret_cast<uintptr_t>(output.pSecondBlock));
    pPart[b::kSize] = output.secondBlockSize;
  }
  return Result::Ok;
}

ZORNFunctionParser::Result ZORNFunctionParser::FillPicturePart(const LANTHEncoderH264Full& encoder, uint32_t kind,
                                                               const LanthOutput& output, uint32_t* e) const {
  namespace w = lanth_encode::output;
  namespace p = w::picture_part;
  auto* pPart = ClientRecord<uint32_t>(U64At(e, w::kPicturePartAt));
  // Only the base size is required here; the larger size is demanded further down, when the
  // extended fields are really due.
  if (!pPart || pPart[0] < p::kBaseBytes) return Result::InvalidArgument;
  e[1] |= w::kPicturePart;
  // IDR, I, P and B count from 0; the layered encoder codes no B pictures.
  const uint32_t types = kind == lanth_mode::kFull ? 4 : 3;
  // The engine counts types from 1 and the client from 0. Type 4 becomes 3 for the full encoder
  // and gives Failed for the scalable one.
  if (output.pictureType < 1 || output.pictureType > types) return Result::Failed;
  pPart[1] = 0;
  pPart[p::kType] = output.pictureType - 1;
  // One bit per flag, the first lowest: 1, 0, 1 gives 5.
  pPart[p::kFlags] = uint32_t{output.flags[0]} | uint32_t{output.flags[1]} << 1 | uint32_t{output.flags[2]} << 2;
  // Below level 5, or without long-term references, the part is complete at this point and its
  // mask stays 0.
  if (m_level < 5 || !HasExtendedOutput(encoder)) return Result::Ok;
  if (pPart[0] < p::kExtendedBytes) return Result::InvalidArgument;
  // Bit 3 tells whether the first optional value is valid; if not, the client's word is left
  // untouched.
  pPart[p::kFlags] |= uint32_t{output.hasOptionalA} << 3;
  if (output.hasOptionalA) pPart[p::kOptionalA] = output.optionalA;
  pPart[p::kOptionalB] = output.optionalB & 0xFFFF;
  // Marks the extended fields as filled.
  pPart[1] |= 1;
  return Result::Ok;
}

}  // namespace zyl
