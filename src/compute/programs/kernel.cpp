/*
 * Collects a kernel's arguments into the form that a launch needs: for each index a binding that
 * says what is set, and a block of constant bytes laid out by the offsets in the kernel's record.
 * SetArg picks a setter by the argument's type and memory, while the plane and pattern setters are
 * entered directly and check the index themselves. Constant bytes go through ReserveArgConstant,
 * which also tracks how much of the block is in use. SetupDataSegment stands apart and binds the
 * constants that the program's kernels share, and the queries answer from the record.
 */
#include "compute/programs/kernel.h"

#include <algorithm>
#include <cstring>

#include "compute/objects/query.h"
#include "compute/objects/sampler.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// What a kernel is told about an image argument.
struct ImageConstants {
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  cl::ChannelType type;
  float inverseWidth;
  float inverseHeight;
  float inverseDepth;
  cl::ChannelOrder order;
};
// The struct is copied into the constants as it lies in memory, so a larger one could run into the
// argument behind it.
ZYL_SIZE(ImageConstants, 32);

// A zero extent gives an inverse of 0 instead of a division by zero. A plane of 640 by 400 gives
// 1/640 and 1/400, with a depth of 1.
ImageConstants DescribeImage(const KolmPlaneDesc& plane) {
  const uint32_t width = Low32(plane.desc.width), height = Low32(plane.desc.height);
  const auto inverse = [](uint32_t extent) { return extent ? 1.0f / static_cast<float>(extent) : 0.0f; };
  return {width, height, 1, plane.format.type, inverse(width), inverse(height), 1.0f, plane.format.order};
}

template <class Object>
Object* HandleAt(const void* pValue) {
  // The value is the place where the handle is stored, not the handle itself. Copying the bytes
  // works at any alignment of that place.
  Object* pObject = nullptr;
  std::memcpy(&pObject, pValue, sizeof(void*));
  return pObject;
}

}  // namespace

Created<KolmKernel> KolmKernel::Create(KolmProgram& program, std::string_view name) {
  const DornKernel* pRecord = program.GetMetadata().FindKernel(name);
  if (!pRecord) return cl::Error::InvalidKernelName;
  Ref<KolmKernel> kernel = MakeObject<KolmKernel>(program, *pRecord);
  // One Unset for each argument lets the setters index the bindings with any index below the
  // record's argument count.
  if (kernel)
    for (size_t i = 0; i < pRecord->arguments.size(); ++i)
      kernel->m_arguments.bindings.push_back(KernelArguments::Unset{});
  return kernel;
}

KolmKernel::KolmKernel(KolmProgram& program, const DornKernel& record)
    : KolmBase(&program), m_program(program), m_record(record), m_arguments{.localBytes = record.localBytes} {
  // The destructor takes this back, so the count follows the kernels that exist now.
  ++program.m_liveKernels;
}

// Arguments

std::span<std::byte> KolmKernel::ReserveArgConstant(uint32_t index, uint64_t bytes) {
  // The sum is made in 64 bits, so a large offset from the binary cannot wrap around and seem to
  // fit.
  const uint64_t offset = m_record.arguments[index].constOffset;
  const uint64_t end = offset + bytes;
  // The mark does not fall when an earlier argument is set again, and does not pass the block's
  // size. With 32 bytes in use, an end of 16 leaves 32 and an end of 48 raises it to 48.
  m_arguments.constantBytes = Low32(std::clamp<uint64_t>(end, m_arguments.constantBytes, kArgumentConstantBytes));
  if (end > kArgumentConstantBytes) return {};
  return std::span(m_arguments.constants).subspan(offset, bytes);
}

template <class T>
bool KolmKernel::WriteArgConstant(uint32_t index, const T& value) {
  return WriteRecord(ReserveArgConstant(index, sizeof value), value);
}

cl::Error KolmKernel::SetArg(uint32_t index, uint32_t size, const void* pValue) {
  ZYL_TRY(Require(index < m_record.arguments.size(), cl::Error::InvalidArgIndex));
  const DornKernelArg& argument = m_record.arguments[index];
  // This comes before the null check because a local argument has no value, just a size.
  if (argument.type != ArgumentType::Image2d && argument.isPointer && argument.memory == ArgumentMemory::Local) {
    SetLocal(index, size);
    return cl::Error::Ok;
  }
  ZYL_TRY(Require(pValue, cl::Error::InvalidArgValue));
  // The image test must precede the pointer test, since the type decides here whatever isPointer
  // says.
  if (argument.type == ArgumentType::Image2d) return SetImage(index, HandleAt<KolmImage>(pValue));
  if (argument.isPointer || argument.type == ArgumentType::Image1dBuffer)
    return SetMemory(index, HandleAt<KolmImage>(pValue));
  if (argument.type == ArgumentType::Sampler) return SetSampler(index, HandleAt<KolmSampler>(pValue));
  return SetValue(index, {static_cast<const std::byte*>(pValue), size});
}

cl::Error KolmKernel::SetValue(uint32_t index, std::span<const std::byte> value) {
  constexpr size_t kRegisterBytes = 16;
  constexpr size_t kRegisterComponents = 4;
  const DornKernelArg& argument = m_record.arguments[index];
  const size_t component = argument.GetComponentSize();
  // A type without a component size counts as one byte, so its vectorSize is the whole size in
  // bytes. A float4 needs 4 * 4 = 16 bytes.
  ZYL_TRY(Require(value.size() == argument.vectorSize * std::max<uint64_t>(component, 1), cl::Error::InvalidArgSize));

  // A long vector of narrow components takes a register for every four of them.
  const bool spread = argument.vectorSize > kRegisterComponents && (component == 1 || component == 2);
  // A char8 makes two pieces of 4 bytes at a stride of 16: bytes 0 to 3 go to offset 0 and bytes 4
  // to 7 to offset 16, with 32 bytes reserved. Anything that is not spread is one piece, copied as
  // it is.
  const size_t pieces = spread ? argument.vectorSize / kRegisterComponents : 1;
  const size_t pieceBytes = spread ? kRegisterComponents * component : value.size();
  const size_t stride = spread ? kRegisterBytes : value.size();

  const std::span<std::byte> place = ReserveArgConstant(index, pieces * stride);
  ZYL_TRY(Require(place.size() == pieces * stride, cl::Error::OutOfResources));
  if (spread) std::ranges::fill(place, std::byte{});  // the registers' other components
  for (size_t i = 0; i < pieces; ++i)
    std::ranges::copy(value.subspan(i * pieceBytes, pieceBytes), place.data() + i * stride);
  // The binding holds no data, because the bytes already lie in the constants.
  m_arguments.bindings[index] = KernelArguments::Value{};
  return cl::Error::Ok;
}

cl::Error KolmKernel::SetImage(uint32_t index, KolmImage* pImage) {
  ZYL_TRY(Require(pImage, cl::Error::InvalidArgValue));
  return SetPlaneAsArgument(index, pImage, pImage->AsOnePlane());
}

// Described as an image object of the plane alone would describe it.
cl::Error KolmKernel::SetPlaneAsImage(uint32_t index, Plane& plane, cl::ImageFormat format) {
  KolmPlaneDesc desc{.pPlane = &plane, .format = format};
  // The size must be filled in before SetPlaneAsArgument reads the width and height for the
  // constants and the view.
  ZYL_TRY(Require(plane.GetBytePitch() != 0 && desc.FillPlaneSize(), cl::Error::InvalidArgValue));
  desc.FillPlaneMeta();
  return SetPlaneAsArgument(index, nullptr, desc);
}

cl::Error KolmKernel::SetPlaneAsArgument(uint32_t index, KolmImage* pImage, const KolmPlaneDesc& plane) {
  ZYL_TRY(Require(index < m_record.arguments.size(), cl::Error::InvalidArgIndex));
  const DornKernelArg& argument = m_record.arguments[index];
  std::optional<ImageView> view = FindImageView(plane.format);
  const bool isOneWay = argument.access == ArgumentAccess::Read || argument.access == ArgumentAccess::Write;
  ZYL_TRY(Require(argument.type == ArgumentType::Image2d && view && isOneWay, cl::Error::InvalidArgValue));
  ZYL_CHECK(argument.constBuffer == kArgumentConstBuffer);
  // The binding is replaced after this write has succeeded, so an argument that does not fit keeps
  // its earlier binding.
  ZYL_TRY(Require(WriteArgConstant(index, DescribeImage(plane)), cl::Error::OutOfHostMemory));

  // The check above let through just Read and Write, so whatever is not Read is Write here.
  view->access = argument.access == ArgumentAccess::Read ? ImageAccess::Read : ImageAccess::Write;
  // A packed 4:2:2 image counts pixels, but its elements are pairs.
  view->width = std::min(Low32(plane.desc.width), plane.pPlane->GetWidthInFormat(view->format));
  view->height = Low32(plane.desc.height);
  m_arguments.bindings[index] = KernelArguments::Image{pImage, plane.pPlane, *view};
  return cl::Error::Ok;
}

cl::Error KolmKernel::SetMemory(uint32_t index, KolmImage* pObject) {
  ZYL_TRY(Require(pObject));
  return SetMemory(index, {pObject, pObject->GetFirstPlane().pPlane, pObject->GetSize()});
}

cl::Error KolmKernel::SetPlaneAsBuffer(uint32_t index, const Plane& plane) {
  ZYL_TRY(Require(index < m_record.arguments.size(), cl::Error::InvalidArgIndex));
  const DornKernelArg& argument = m_record.arguments[index];
  // This entry does not pass through SetArg, so it tests the kind of argument itself: an image
  // buffer, or a pointer that is neither a 2D image nor local.
  const bool isBuffer =
      argument.type == ArgumentType::Image1dBuffer ||
      (argument.isPointer && argument.type != ArgumentType::Image2d && argument.memory != ArgumentMemory::Local);
  ZYL_TRY(Require(isBuffer, cl::Error::InvalidArgValue));
  return SetMemory(index, {nullptr, &plane, plane.GetActualSize()});
}

cl::Error KolmKernel::SetMemory(uint32_t index, const KernelArguments::Memory& memory) {
  // When two global buffers have the same number, the number cannot tell them apart and the kernel
  // needs the address. Otherwise the constant is 0, but its eight bytes are reserved all the same.
  const uint64_t address = m_record.sharesBufferNumber ? memory.pPlane->GetGpuAddress() : 0;
  ZYL_TRY(Require(WriteArgConstant(index, address), cl::Error::OutOfHostMemory));
  m_arguments.bindings[index] = memory;
  return cl::Error::Ok;
}

cl::Error KolmKernel::SetPatternArgument(uint32_t index, const FillPattern& pattern) {
  ZYL_TRY(Require(index < m_record.arguments.size(), cl::Error::InvalidArgIndex));
  const DornKernelArg& argument = m_record.arguments[index];
  const bool isConstant = IsAnyOf(argument.memory, ArgumentMemory::Constant, ArgumentMemory::ConstantInGlobal);
  ZYL_TRY(Require(argument.isPointer && isConstant && argument.alignment != 0, cl::Error::InvalidArgValue));
  ZYL_TRY(Require(WriteArgConstant(index, uint64_t{0}), cl::Error::OutOfHostMemory));
  // The binding takes a copy of the 128 bytes, so the caller's pattern need not outlive this call.
  m_arguments.bindings[index] = pattern;
  return cl::Error::Ok;
}

cl::Error KolmKernel::SetSampler(uint32_t index, const KolmSampler* pSampler) {
  ZYL_TRY(Require(pSampler));
  const auto isSampler = [](const auto& binding) { return std::holds_alternative<KernelArguments::Sampler>(binding); };
  auto& bindings = m_arguments.bindings;
  // Replacing a sampler does not add one. With kMaxSamplers already set, another value for one of
  // them is accepted, while a sampler at a further index is refused.
  const bool hasRoom = isSampler(bindings[index]) || std::ranges::count_if(bindings, isSampler) < kMaxSamplers;
  ZYL_TRY(Require(hasRoom, cl::Error::OutOfResources));
  WriteArgConstant(index, pSampler->GetLiteral());
  // The literal is kept and not the object, so the binding does not depend on the sampler
  // afterwards.
  bindings[index] = KernelArguments::Sampler{pSampler->GetLiteral()};
  return cl::Error::Ok;
}

// Local arguments lie behind the kernel's own local data in argument order, so one may move those after it.
void KolmKernel::SetLocal(uint32_t index, uint32_t bytes) {
  // The new size must be stored before the loop, which lays out all local arguments afresh from
  // the kernel's own bytes. With 64 own bytes and arguments of 128 and 32, the offsets are 64 and
  // 192 and the total is 224. Raising the first to 256 moves the second to 320 and the total to
  // 352.
  m_arguments.bindings[index] = KernelArguments::Local{bytes};
  uint32_t offset = m_record.localBytes;
  for (uint32_t i = 0; i < m_arguments.bindings.size(); ++i) {
    if (const auto* pLocal = std::get_if<KernelArguments::Local>(&m_arguments.bindings[i])) {
      WriteArgConstant(i, offset);
      offset += pLocal->bytes;
    }
  }
  m_arguments.localBytes = offset;
}

Status KolmKernel::SetupDataSegment(Device& device) {
  using Location = DornDataSegment::Location;
  const DornDataSegment& segment = m_program.GetMetadata().GetDataSegment();
  if (segment.location == Location::None) return Status::Ok;

  const uint32_t size = Low32(segment.bytes.size());
  // The surface is made once for each kernel object, and later calls just bind it again.
  if (!m_pDataSegment) {
    SurfacePtr pSurface = MakeSurface(device, size, 1, SurfaceFormatId::Xrgb8888,
                                      {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic});
    if (!pSurface) return Status::Fail;
    const SurfaceLock lock(device, *pSurface, lock_flag::kDiscard);
    ZYL_TRY(lock.GetStatus());
    std::ranges::copy(segment.bytes, lock.Data<std::byte>());
    // Stored after the copy, so a surface found here is a filled one. When the lock fails the
    // member stays empty and the next call starts over.
    m_pDataSegment = std::move(pSurface);
  }

  const Plane& plane = *m_pDataSegment->GetPlane();
  // The constant buffer number comes from the program's segment, but the raw buffer's slot comes
  // from this kernel's record.
  if (segment.location == Location::ConstBuffer) {
    plane.SetupAsComputeConstBuffer(device, plane.GetWidthInFormat(PlaneFormat::R8), 0, segment.constBuffer);
  } else {
    plane.SetupAsRawUav(device, m_record.dataSegmentSlot, {.elementCount = size});
  }
  return Status::Ok;
}

// Queries

cl::Error KolmKernel::GetInfo(cl::Info name, const cl::Query& query) const {
  ZYL_TRY(Require(name == cl::Info::KernelNumArgs));
  return Answer(query, Low32(m_record.arguments.size()));
}

cl::Error KolmKernel::GetArgInfo(uint32_t index, cl::Info name, const cl::Query& query) const {
  ZYL_TRY(Require(index < m_record.arguments.size(), cl::Error::InvalidArgIndex));
  const DornKernelArg& argument = m_record.arguments[index];
  if (name == cl::Info::KernelArgAddressQualifier) return Answer(query, argument.GetAddressQualifier());
  if (name == cl::Info::KernelArgTypeName) return AnswerText(query, argument.GetTypeName().c_str());
  return cl::Error::InvalidValue;
}

cl::Error KolmKernel::GetWorkGroupInfo(cl::Info name, const cl::Query& query) const {
  if (name == cl::Info::KernelWorkGroupSize) return Answer(query, uint64_t{kMaxWorkGroupSize});
  ZYL_TRY(Require(name == cl::Info::KernelCompileWorkGroupSize));
  // A kernel without a required group size answers 0, 0, 0, which is how OpenCL says that there is
  // none.
  const auto [x, y, z] = m_record.requiredGroupSize.value_or(std::array<uint32_t, 3>{});
  return Answer(query, cl::Size3{x, y, z});
}

}  // namespace zyl
