// A kernel's arguments, described once. The container's records, the launcher and the body all follow from
//
//   ZYL_KERNEL_ARGUMENTS(ShiftArguments, (ReadImage, source), (WriteImage, dest), (Int2, offset));
//
// which makes the aggregate ShiftArguments<Side> with those members, in the order of the argument indices. The side
// decides what a member is: a plane where the kernel is launched, a texture in its body.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "shaders/vectors.h"

namespace zyl {

// The kinds of argument. Any other type is passed by value: a scalar, a vector or a plain record.
struct ReadImage {};      // with a nearest-texel sampler that clamps
struct FilteredImage {};  // with a bilinear one
struct WriteImage {};
template <class Element>
struct GlobalBuffer {};
template <class Element>
struct ConstantArray {};
struct LocalMemory {};  // the launcher gives a size; a body shares its local variables instead

// The codes of the container.
enum class ArgumentType : uint32_t {
  None,
  Bool,
  Char,
  Short,
  Int,
  Long,
  Uchar,
  Ushort,
  Uint,
  Ulong,
  Float,
  Double,
  Struct,
  Union,
  Event,
  Opaque,
  Image1d,
  Image1dArray,
  Image1dBuffer,
  Image2d,
  Image2dArray,
  Image3d,
  Sampler,
};
enum class ArgumentAccess : uint32_t { None, ReadWrite, Read, Write };
enum class ArgumentMemory : uint32_t {
  None = 0,
  PlainGlobal = 1,
  LocalInGlobal = 3,
  Global = 4,
  ConstantInGlobal = 5,
  Local = 7,
  Constant = 9,
  ConstantInSegment = 12,
};

struct KernelArgument {
  const char* name = nullptr;
  ArgumentType type = ArgumentType::None;
  ArgumentAccess access = ArgumentAccess::None;
  ArgumentMemory memory = ArgumentMemory::None;  // other than None: a pointer
  uint32_t vectorSize = 1;                       // of a record: its bytes
  uint32_t alignment = 0;
  uint32_t slot = 0;    // an image's slot or a buffer's number
  uint32_t offset = 0;  // in the argument constants
  bool isFiltered = false;
};

inline constexpr uint32_t kGeometryConstBuffer = 0;
inline constexpr uint32_t kArgumentConstBuffer = 1;
inline constexpr uint32_t kArgumentConstantBytes = 1024;

// Calls visit(Kind{}, name, member) for each argument, in index order.
template <class Arguments, class Visit>
constexpr void ForEachArgument(Arguments& arguments, Visit&& visit) {
  std::remove_const_t<Arguments>::VisitMembers(arguments, visit);
}

namespace detail {

template <class T>
constexpr KernelArgument DescribeValue(T) {
  using enum ArgumentType;
  static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
  if constexpr (std::is_integral_v<T>) {
    constexpr auto kChar = static_cast<uint32_t>(std::is_signed_v<T> ? Char : Uchar);
    return {.type = static_cast<ArgumentType>(kChar + std::countr_zero(sizeof(T))), .alignment = sizeof(T)};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {.type = sizeof(T) == sizeof(float) ? Float : Double, .alignment = sizeof(T)};
  } else {
    return {.type = Struct, .vectorSize = sizeof(T), .alignment = alignof(T)};
  }
}

template <class T, int N>
constexpr KernelArgument DescribeValue(Vector<T, N>) {
  return {.type = DescribeValue(T{}).type, .vectorSize = N, .alignment = N * sizeof(T)};
}

// Hands out slots and constant offsets in argument order.
class ArgumentPlacer {
 public:
  constexpr KernelArgument Place(ReadImage) { return Image(ArgumentAccess::Read, m_textures++); }
  constexpr KernelArgument Place(WriteImage) { return Image(ArgumentAccess::Write, m_writables++); }
  constexpr KernelArgument Place(LocalMemory) { return Pointer(DescribeValue(uint32_t{}), ArgumentMemory::Local, 0); }

  constexpr KernelArgument Place(FilteredImage) {
    KernelArgument image = Place(ReadImage{});
    image.isFiltered = true;
    return image;
  }

  template <class Element>
  constexpr KernelArgument Place(GlobalBuffer<Element>) {
    return Pointer(DescribeValue(Element{}), ArgumentMemory::Global, m_writables++);
  }

  template <class Element>
  constexpr KernelArgument Place(ConstantArray<Element>) {
    return Pointer(DescribeValue(Element{}), ArgumentMemory::Constant, m_constants++);
  }

  template <class T>
  constexpr KernelArgument Place(T value) {
    return WithOffset(DescribeValue(value), sizeof(T));
  }

 private:
  static constexpr uint32_t kRegisterBytes = 16;
  static constexpr uint32_t kImageDescriptionBytes = 32;

  constexpr KernelArgument Image(ArgumentAccess access, uint32_t slot) {
    return WithOffset({.type = ArgumentType::Image2d, .access = access, .slot = slot}, kImageDescriptionBytes);
  }

  // Descriptors count whole words: with a smaller alignment the last bytes of a buffer could not be reached.
  constexpr KernelArgument Pointer(const KernelArgument& element, ArgumentMemory memory, uint32_t slot) {
    const uint32_t alignment = std::max<uint32_t>(element.alignment, sizeof(uint32_t));
    return WithOffset({.type = element.type, .memory = memory, .alignment = alignment, .slot = slot}, sizeof(uint64_t));
  }

  constexpr KernelArgument WithOffset(KernelArgument argument, uint32_t bytes) {
    argument.offset = m_offset;
    m_offset += (bytes + kRegisterBytes - 1) / kRegisterBytes * kRegisterBytes;
    if (m_offset > kArgumentConstantBytes) TheArgumentsDoNotFitTheirConstantBuffer();
    return argument;
  }

  // Not constexpr, so that a call stops the compiler.
  static void TheArgumentsDoNotFitTheirConstantBuffer() {}

  uint32_t m_textures = 0;
  uint32_t m_writables = 0;
  uint32_t m_constants = kArgumentConstBuffer + 1;
  uint32_t m_offset = 0;
};

struct AsDeclared {
  template <class Kind>
  using Of = Kind;
};

template <template <class> class Arguments>
constexpr auto DescribeArguments() {
  std::array<KernelArgument, Arguments<AsDeclared>::kCount> list;
  ArgumentPlacer placer;
  size_t index = 0;
  const Arguments<AsDeclared> declared{};
  ForEachArgument(declared, [&](auto kind, const char* name, const auto&) {
    list[index] = placer.Place(kind);
    list[index++].name = name;
  });
  return list;
}

}  // namespace detail

template <template <class> class Arguments>
inline constexpr auto kArgumentsOf = detail::DescribeArguments<Arguments>();

}  // namespace zyl

#define ZYL_KERNEL_ARGUMENTS(Name, ...)                                                                           \
  template <class Side>                                                                                           \
  struct Name {                                                                                                   \
    ZYL_FOR_EACH(ZYL_ARGUMENT_MEMBER, __VA_ARGS__)                                                                \
    static constexpr size_t kCount = 0 ZYL_FOR_EACH(ZYL_ARGUMENT_COUNT, __VA_ARGS__);                             \
    static constexpr void VisitMembers(auto& self, auto& visit) { ZYL_FOR_EACH(ZYL_ARGUMENT_VISIT, __VA_ARGS__) } \
  }
// A kind is a type and a name is a member's name: neither may stand in parentheses.
#define ZYL_ARGUMENT_MEMBER(Kind, name) typename Side::template Of<Kind> name{};  // NOLINT(*-macro-parentheses)
#define ZYL_ARGUMENT_COUNT(Kind, name) +1                                         // NOLINT(*-macro-parentheses)
#define ZYL_ARGUMENT_VISIT(Kind, name) visit(Kind{}, #name, self.name);           // NOLINT(*-macro-parentheses)

// Applies a macro to each of up to 64 parenthesised lists. The preprocessor does not recurse, so each step leaves the
// next one unexpanded, and the nested rescans pick it up.
#define ZYL_FOR_EACH(macro, ...) ZYL_RESCAN_64(ZYL_FOR_EACH_STEP(macro, __VA_ARGS__, ))
#define ZYL_FOR_EACH_STEP(macro, list, ...) macro list __VA_OPT__(ZYL_FOR_EACH_NEXT ZYL_PARENTHESES(macro, __VA_ARGS__))
#define ZYL_FOR_EACH_NEXT() ZYL_FOR_EACH_STEP
#define ZYL_PARENTHESES ()
#define ZYL_RESCAN_64(...) ZYL_RESCAN_16(ZYL_RESCAN_16(ZYL_RESCAN_16(ZYL_RESCAN_16(__VA_ARGS__))))
#define ZYL_RESCAN_16(...) ZYL_RESCAN_4(ZYL_RESCAN_4(ZYL_RESCAN_4(ZYL_RESCAN_4(__VA_ARGS__))))
#define ZYL_RESCAN_4(...) ZYL_RESCAN(ZYL_RESCAN(ZYL_RESCAN(ZYL_RESCAN(__VA_ARGS__))))
#define ZYL_RESCAN(...) __VA_ARGS__
