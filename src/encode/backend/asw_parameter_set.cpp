#include "encode/backend/asw_parameter_set.h"

#include <vector>

#include "encode/framework/parameter_list.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"
#include "zyl/block_map.h"

namespace zyl {
namespace {

namespace param = block_map::parameter;

constexpr char kSetName[] = "SarnAswParameterSet";
constexpr uint32_t kH264BlockModes = 3;   // of the list's four
constexpr uint32_t kHevcEngineModes = 4;  // of the list's six
constexpr uint32_t kPictureValuePacked = 0x2;

// The first values of the declared list when the codec is the one that limits it, else all of them.
Status KeepLeading(const SarnParameterRange& range, bool committed, uint32_t limitingCodec, uint32_t kept,
                   uint32_t& count, std::span<SarnVariant> values) {
  const uint32_t codec = range.GetSet().ReadForRange(range, committed, {param::kCodec});
  const auto declared = range.GetDeclaredValues();
  const size_t wanted = codec == limitingCodec ? std::min<size_t>(kept, declared.size()) : declared.size();
  count = 0;
  for (size_t i = 0; i < wanted && count < values.size(); ++i) values[count++] = declared[i];
  return Status::Ok;
}

// H.264 mode has no sixty-fourth map.
Status SarnAswH264LimitedEnumRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                                   std::span<SarnVariant> values) {
  return KeepLeading(range, committed, block_map::kH264Codec, kH264BlockModes, count, values);
}

// HEVC mode has four engine modes.
Status SarnAswHevcLimitedEnumRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                                   std::span<SarnVariant> values) {
  return KeepLeading(range, committed, block_map::kHevcCodec, kHevcEngineModes, count, values);
}

SarnParameterRow Unsigned(uint32_t id, uint32_t minimum, uint32_t maximum, uint32_t initial, bool isStatic = true) {
  return {.id = id,
          .kind = SarnRowKind::UnsignedMinMax,
          .initial = initial,
          .minimum = minimum,
          .maximum = maximum,
          .isStatic = isStatic,
          .banked = false};
}
SarnParameterRow Signed(uint32_t id, int32_t minimum, int32_t maximum) {
  return {.id = id,
          .kind = SarnRowKind::SignedMinMax,
          .initial = 0,
          .minimum = static_cast<uint32_t>(minimum),
          .maximum = static_cast<uint32_t>(maximum),
          .isStatic = true,
          .banked = false};
}
SarnParameterRow Bool(uint32_t id, bool initial) {
  return {
      .id = id, .kind = SarnRowKind::BoolList, .initial = initial, .values = {0, 1}, .isStatic = true, .banked = false};
}
SarnParameterRow List(uint32_t id, std::vector<uint32_t> values, uint32_t initial, SarnEnumBounds pBounds = nullptr) {
  return {.id = id,
          .kind = SarnRowKind::UnsignedList,
          .initial = initial,
          .values = std::move(values),
          .isStatic = true,
          .banked = false,
          .pEnumBounds = pBounds};
}
SarnParameterRow SurfaceRow(uint32_t id) {
  return {.id = id, .kind = SarnRowKind::Surface, .isStatic = false, .banked = false};
}

const std::vector<SarnParameterRow>& ParameterRows() {
  static const std::vector<SarnParameterRow> kRows = [] {
    constexpr uint32_t kAny = 0xFFFFFFFF;
    std::vector<SarnParameterRow> rows = {
        Unsigned(param::kWidth, 192, 4096, 1920),
        Unsigned(param::kHeight, 128, 2176, 1088),
        List(param::kBlockMode, {1, 2, 3, 4}, 1, SarnAswH264LimitedEnumRange),
        List(param::kSessionMode, {0, 1, 2}, 0),
        Unsigned(param::kOutputFlags, 0, 15, 0, false),
        SurfaceRow(param::kInputPicture),
        SurfaceRow(param::kSecondPicture),
        SurfaceRow(param::kOutputSurface),
        List(param::kCodec, {0, 1}, 0),
        Unsigned(param::kQp, 0, 51, 26, false),
        List(param::kEngineMode, {0, 2, 1, 3, 4, 5}, 2, SarnAswHevcLimitedEnumRange),
        Bool(11, false),
        Bool(12, false),
        Bool(13, true),
        Bool(14, false),
        Bool(15, false),
        Bool(16, true),
        Bool(17, true),
        Bool(18, true),
        Unsigned(19, 1, 255, 4),
        Unsigned(20, 1, 255, 4),
        Unsigned(21, 2, 255, 8),
        Unsigned(22, 2, 255, 8),
        Unsigned(23, 2, 255, 12),
        Unsigned(24, 2, 255, 12),
        Unsigned(25, 4, 255, 16),
        Unsigned(26, 4, 255, 16),
        List(27, {2, 1, 0}, 2),
    };
    for (uint32_t id = 28; id <= 31; ++id) rows.push_back(Unsigned(id, 0, 65536, 0));
    for (uint32_t id = 32; id <= 38; ++id) rows.push_back(Bool(id, false));
    constexpr uint32_t kDefaults39to46[] = {4, 4, 16, 16, 4, 4, 16, 16};
    for (uint32_t i = 0; i < std::size(kDefaults39to46); ++i)
      rows.push_back(Unsigned(39 + i, 1, kAny, kDefaults39to46[i]));
    rows.push_back(Unsigned(47, 0, 65536, 0));
    rows.push_back(Bool(48, false));
    rows.push_back(Unsigned(49, 0, 3, 0));
    rows.push_back(Bool(50, false));
    rows.push_back(Bool(51, false));
    rows.push_back(Signed(52, -512, 511));
    rows.push_back(Signed(53, -512, 511));
    rows.push_back(Bool(54, false));
    return rows;
  }();
  return kRows;
}

// The engine's numbering of the application's engine modes.
uint32_t TranslateEngineMode(uint32_t mode) {
  constexpr uint32_t kModes[] = {0, 3, 1, 4, 2, 5};
  return mode < std::size(kModes) ? kModes[mode] : 0;
}

const SarnParameterDependant kSessionInitDependant = SarnParameterDependant::Package(asw_package_bit::kSessionInit);
const SarnParameterDependant kConfigurationDependant = SarnParameterDependant::Package(asw_package_bit::kConfiguration);
const SarnParameterDependant kStaticDependant = SarnParameterDependant::Subset(asw_subset_bit::kStatic);
const SarnParameterDependant kPictureDependant = SarnParameterDependant::Subset(asw_subset_bit::kPicture);

}  // namespace

SarnAswParameterName::SarnAswParameterName(uint32_t parameterId) : SarnParameterName{parameterId} {
  ZYL_CHECK(parameterId < kAswParameterIds, "Invalid parameter name");
}

SarnAswParameterSet::~SarnAswParameterSet() {
  // Wrappers still held name the application's surfaces, which are not the set's to keep.
  for (SarnSurfacePtr* pWrapper : {&m_pInput, &m_pSecond}) {
    if (*pWrapper) (*pWrapper)->Detach();
  }
}

Status SarnAswParameterSet::GenerateParameterList(Device&) {
  return BuildParameterList(*this, ParameterRows(), kSetName, kAswParameterIds);
}

Status SarnAswParameterSet::Initialize(Device& device) {
  ZYL_TRY(SarnParameterSet::Initialize(device));
  m_pDevice = &device;
  m_pSurfacePool = Make<SarnSurfacePool>(SarnSurfacePoolOptions{});
  if (!m_pSurfacePool) return Status::OutOfMemory;
  // Writing any configuration parameter before the first session must ask for the configuration packages.
  SarnAswConfigParams scratch;
  GetConfigParams(scratch);
  return Status::Ok;
}

void SarnAswParameterSet::ReturnWrappers() {
  m_picture.pInput = nullptr;
  m_picture.pSecond = nullptr;
  for (SarnSurfacePtr* pWrapper : {&m_pInput, &m_pSecond}) {
    if (!*pWrapper) continue;
    if (m_pSurfacePool && m_pDevice) {
      m_pSurfacePool->ReturnSurface(*m_pDevice, std::move(*pWrapper));
    } else {
      (*pWrapper)->Detach();
      pWrapper->reset();
    }
  }
}

void SarnAswParameterSet::DestroyRanges(Device& device) {
  ReturnWrappers();
  m_validSubsets &= ~asw_subset_bit::kPicture;
  if (m_pSurfacePool) {
    static_cast<void>(m_pSurfacePool->Release(device));
    m_pSurfacePool.reset();
  }
  SarnParameterSet::DestroyRanges(device);
}

void SarnAswParameterSet::RegisterDependency(SarnParameterName name, uint32_t bank,
                                             const SarnParameterDependant& dependant) {
  constexpr char kSite[] = "SarnAswParameterSet::RegisterDependency";
  if (bank >= kParameterBanks || name.id >= kParameterIds) {
    ReportAssertion({kSite, __FILE__, __LINE__}, "Internally query an unsupported parameter.");
    return;
  }
  if (!FindRange(bank, name.id))
    ReportAssertion({kSite, __FILE__, __LINE__}, "Internally query an unsupported parameter.");
  SarnParameterReaders& readers = m_readers[bank][name.id];
  switch (dependant.kind) {
    case SarnDependantKind::Range:
      if (!dependant.pName) {
        ReportAssertion({kSite, __FILE__, __LINE__}, "Invalid pointer.");
        return;
      }
      static_cast<void>(RegisterParameterDependency(name, bank, *dependant.pName, dependant.bank));
      return;
    case SarnDependantKind::Packages: readers.packages |= dependant.mask; return;
    case SarnDependantKind::Subsets: readers.subsets |= dependant.mask; return;
    case SarnDependantKind::None: return;
  }
}

uint32_t SarnAswParameterSet::Read(const SarnParameterDependant& dependant, uint32_t id) {
  RegisterDependency({id}, 0, dependant);
  return GetIntValue(true, {id}, 0);
}

bool SarnAswParameterSet::ReadBool(const SarnParameterDependant& dependant, uint32_t id) {
  RegisterDependency({id}, 0, dependant);
  return GetBoolValue({id}, 0);
}

Surface* SarnAswParameterSet::ReadSurface(const SarnParameterDependant& dependant, uint32_t id) {
  RegisterDependency({id}, 0, dependant);
  const SarnVariant& value = GetParameter(true, {id}, 0);
  return value.GetType() == SarnValueType::Surface ? value.AsSurface() : nullptr;
}

void SarnAswParameterSet::NotifyParameterChanged(SarnParameterName name, uint32_t bank) {
  SarnParameterSet::NotifyParameterChanged(name, bank);
  if (bank >= kParameterBanks || name.id >= kParameterIds) return;
  const SarnParameterReaders& readers = m_readers[bank][name.id];
  m_sentPackages &= ~readers.packages;
  if (!IsInInitialState() && (readers.subsets & asw_subset_bit::kStatic)) {
    ReportAssertion({"SarnAswParameterSet::NotifyParameterChanged", __FILE__, __LINE__},
                    "A parameter change impacts static parameter sub-set when it is not in init state. The impacted "
                    "sub-set parameter must be removed from static sub-set.");
  }
  m_pictureBits &= ~readers.subsets;
  m_validSubsets &= ~readers.subsets;
}

void SarnAswParameterSet::UpdateStaticSubset() {
  if (m_validSubsets & asw_subset_bit::kStatic) return;
  const uint32_t width = Read(kStaticDependant, param::kWidth);
  const uint32_t height = Read(kStaticDependant, param::kHeight);
  const uint32_t flags = Read(kStaticDependant, param::kOutputFlags);
  const uint32_t blockMode = Read(kStaticDependant, param::kBlockMode);
  m_static.width = width;
  m_static.height = height;
  m_static.alignedWidth = AlignUp(width, 64);
  m_static.alignedHeight = AlignUp(height, 16);
  m_static.lumaPitch = AlignUp(m_static.alignedWidth, 256);
  m_static.chromaPitch = m_static.lumaPitch;
  m_static.outputFlags = flags;
  if (blockMode >= 1 && blockMode <= 4) m_static.blockMode = blockMode;
  m_validSubsets |= asw_subset_bit::kStatic;
}

void SarnAswParameterSet::UpdatePictureSubset() {
  if (m_validSubsets & asw_subset_bit::kPicture) return;
  const uint32_t codec = Read(kPictureDependant, param::kCodec);
  Surface* pInput = ReadSurface(kPictureDependant, param::kInputPicture);
  Surface* pSecond = ReadSurface(kPictureDependant, param::kSecondPicture);
  Surface* pOutput = ReadSurface(kPictureDependant, param::kOutputSurface);
  const uint32_t qp = Read(kPictureDependant, param::kQp);
  if (codec <= block_map::kHevcCodec) m_picture.codec = codec;
  // The wrappers of the last refresh go back before new ones are taken.
  ReturnWrappers();
  if (m_pSurfacePool) {
    if (pInput) m_pInput = m_pSurfacePool->AcquireSurface(pInput);
    if (pSecond) m_pSecond = m_pSurfacePool->AcquireSurface(pSecond);
  }
  m_picture.pInput = m_pInput.get();
  m_picture.pSecond = m_pSecond.get();
  m_picture.pOutput = pOutput;
  m_picture.qp = qp;
  m_validSubsets |= asw_subset_bit::kPicture;
}

void SarnAswParameterSet::GetParameterSubsets(SarnAswParameterSubsets* pSubsets) {
  if (!ZYL_CHECK(pSubsets, "Invalid pointer.")) return;
  UpdateStaticSubset();
  pSubsets->staticSubset = m_static;
  UpdatePictureSubset();
  pSubsets->pictureSubset = m_picture;
}

void SarnAswParameterSet::GetSessionParams(SarnAswSessionParams& record) {
  const uint32_t width = Read(kSessionInitDependant, param::kWidth);
  const uint32_t height = Read(kSessionInitDependant, param::kHeight);
  const uint32_t codec = Read(kSessionInitDependant, param::kCodec);
  const bool flag13 = ReadBool(kSessionInitDependant, 13);
  const bool flag14 = ReadBool(kSessionInitDependant, 14);
  const bool flag11 = ReadBool(kSessionInitDependant, 11);
  const uint32_t mode = Read(kSessionInitDependant, param::kSessionMode);
  record = {.codec = codec,
            .alignedWidth = AlignUp(width, 64),
            .alignedHeight = AlignUp(height, 16),
            .pitch = AlignUp(AlignUp(width, 64), 256),
            .secondPitch = AlignUp(AlignUp(width, 64), 256),
            .rightPadding = AlignUp(width, 64) - width,
            .bottomPadding = AlignUp(height, 16) - height,
            .flag13 = flag13,
            .flag14 = flag14,
            .flag11 = flag11 ? 1u : 0u,
            .modeFirst = static_cast<uint8_t>(mode == 1 || mode == 2),
            .modeSecond = static_cast<uint8_t>(mode == 2)};
}

void SarnAswParameterSet::GetConfigParams(SarnAswConfigParams& record) {
  const auto value = [&](uint32_t id) { return Read(kConfigurationDependant, id); };
  const auto flag = [&](uint32_t id) { return static_cast<uint8_t>(ReadBool(kConfigurationDependant, id)); };
  record = {};
  record.engineMode = TranslateEngineMode(value(param::kEngineMode));
  record.flag12 = flag(12);
  for (uint32_t i = 0; i < 8; ++i) record.h264Values[i] = value(39 + i);
  record.value47 = value(47);
  record.flag48 = flag(48);
  record.value49 = value(49);
  record.flag50 = flag(50);
  record.flag51 = flag(51);
  record.offset52 = static_cast<int32_t>(value(52));
  record.offset53 = static_cast<int32_t>(value(53));
  record.flag54 = flag(54);
  record.flag15 = flag(15);
  for (uint32_t i = 0; i < 3; ++i) record.flags16to18[i] = flag(16 + i);
  for (uint32_t i = 0; i < 4; ++i) record.values19to22[i] = value(19 + i);
  for (uint32_t i = 0; i < 2; ++i) record.values25and26[i] = value(25 + i);
  for (uint32_t i = 0; i < 5; ++i) record.values27to31[i] = value(27 + i);
  for (uint32_t i = 0; i < 3; ++i) record.flags32to34[i] = flag(32 + i);
  for (uint32_t i = 0; i < 2; ++i) record.values23and24[i] = value(23 + i);
  record.flag37 = flag(37);
  record.flag38 = flag(38);
}

void SarnAswParameterSet::SetProcessState() {
  ZYL_CHECK(IsInInitialState(), "Encode state is already set.");
  SetInitialState(false);
}

void SarnAswParameterSet::ResetProcessState() {
  SetInitialState(true);
  m_sentPackages = kInitialSentPackages;
  m_pictureBits = 0;
}

SarnParamResult SarnAswParameterSet::ApplyPreset() {
  if (!IsInInitialState()) return SarnParamResult::Failed;
  m_sentPackages = (m_sentPackages & ~asw_package_bit::kPresetOrConfiguration) | asw_package_bit::kConfiguration;
  m_preset = 0;
  return SarnParamResult::Ok;
}

void SarnAswParameterSet::RestorePackedState(const SarnAswPackedState& state) {
  m_sentPackages = state.sentPackages;
  m_pictureBits = state.pictureBits;
}

Status SarnAswParameterSet::PrepareTask(Device& device, SarnCommandPacker& packer) {
  ZYL_CHECK(!IsInInitialState(), "Encode state is not set before pushing task.");
  SarnAswCommandPacker* pPacker = packer.GetAswInterface();
  if (!pPacker) return Status::Fail;
  if (!(m_sentPackages & asw_package_bit::kSessionInit)) {
    SarnAswSessionParams session;
    GetSessionParams(session);
    ZYL_TRY(pPacker->PackSessionInit(session, device));
    m_sentPackages |= asw_package_bit::kSessionInit;
  }
  if (!(m_sentPackages & asw_package_bit::kConfiguration)) {
    SarnAswConfigParams configuration;
    GetConfigParams(configuration);
    ZYL_TRY(pPacker->PackConfiguration(configuration));
    m_sentPackages |= asw_package_bit::kConfiguration | asw_package_bit::kPresetOrConfiguration;
  } else if (!(m_sentPackages & asw_package_bit::kPresetOrConfiguration)) {
    ZYL_TRY(pPacker->PackPreset(m_preset));
    m_sentPackages |= asw_package_bit::kPresetOrConfiguration;
  }
  if (!(m_pictureBits & kPictureValuePacked)) {
    UpdatePictureSubset();
    ZYL_TRY(pPacker->PackPictureParams({.qp = m_picture.qp}));
    m_pictureBits |= kPictureValuePacked;
  }
  return Status::Ok;
}

}  // namespace zyl
