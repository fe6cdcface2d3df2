// What a program reads and writes: textures, writable images and buffers. The GPU makes them from descriptors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <span>
#include <stdexcept>

#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs {

// Ends the launch; the GPU reports the text together with the program's name.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Addressing { Wrap, Mirror, Clamp, Border };
enum class Filtering { Nearest, Bilinear, FourTap };

// The weights of the four-tap filter along one axis, for each sixteenth of a texel.
struct FourTapTable {
  static constexpr int kPhases = 16;
  Float4 phases[kPhases];
};

struct Sampler {
  Filtering filtering = Filtering::Nearest;
  Addressing addressing = Addressing::Clamp;
  Float4 border{};
  const FourTapTable* pTaps = nullptr;  // horizontal, then vertical
};

inline constexpr Sampler kNearestClamp{Filtering::Nearest, Addressing::Clamp};
inline constexpr Sampler kBilinearClamp{Filtering::Bilinear, Addressing::Clamp};
inline constexpr Sampler kNearestBorder{Filtering::Nearest, Addressing::Border};
inline constexpr Sampler kBilinearBorder{Filtering::Bilinear, Addressing::Border};

// A plane seen in one format through four channel selects. Programs use it through Texture and Image.
class View {
 public:
  virtual ~View() = default;
  virtual Int2 Size() const = 0;
  virtual Float4 Sample(const Sampler& sampler, Float2 coordinate, bool normalised) const = 0;
  virtual Float4 Load(const Sampler& sampler, Int2 position) const = 0;
  virtual Uint4 LoadBits(const Sampler& sampler, Int2 position) const = 0;
  virtual void Store(Int2 position, Float4 value) const = 0;
  virtual void StoreBits(Int2 position, Uint4 value) const = 0;
};

// A view with its sampler. Positions outside the view follow the sampler's addressing, in loads too.
class Texture {
 public:
  Texture() = default;
  Texture(const View& view, const Sampler& sampler) : m_pView(&view), m_pSampler(&sampler) {}

  Int2 Size() const { return m_pView->Size(); }

  // Filters at a coordinate from 0 to 1 across the view.
  Float4 Sample(Float2 uv) const { return m_pView->Sample(*m_pSampler, uv, true); }
  // Filters at a coordinate in texels: the centre of texel (i, j) is (i + 0.5, j + 0.5).
  Float4 SampleAt(Float2 texel) const { return m_pView->Sample(*m_pSampler, texel, false); }
  // The texel that nearest filtering picks at `uv`, from which to Load its neighbours.
  Int2 TexelAt(Float2 uv) const { return ToInt(Floor(uv * ToFloat(Size()) + 1.0f / 512)); }

  // One texel: 0 to 1 in a normalised view, the stored number in any other.
  Float4 Load(Int2 position) const { return m_pView->Load(*m_pSampler, position); }
  // One texel's stored integers, whatever the view's number type; signed views are sign-extended.
  Uint4 LoadUint(Int2 position) const { return m_pView->LoadBits(*m_pSampler, position); }

  // The same view through a sampler of the program's own, which must outlive the result.
  Texture With(const Sampler& sampler) const { return {*m_pView, sampler}; }

 private:
  const View* m_pView = nullptr;
  const Sampler* m_pSampler = nullptr;
};

// A writable view. A store outside it is dropped and a load there gives 0.
class Image {
 public:
  Image() = default;
  explicit Image(const View& view) : m_pView(&view) {}

  Int2 Size() const { return m_pView->Size(); }
  bool Contains(Int2 position) const { return Inside(position, Size()); }
  Float4 Load(Int2 position) const { return m_pView->Load(kNearestBorder, position); }
  Uint4 LoadUint(Int2 position) const { return m_pView->LoadBits(kNearestBorder, position); }

  // Rounds and saturates to the view's number type.
  void Store(Int2 position, Float4 value) const { m_pView->Store(position, value); }
  void Store(Int2 position, float value) const { Store(position, Splat(value)); }
  // Stores integers as they are, saturated to the channel's range.
  void StoreUint(Int2 position, Uint4 value) const { m_pView->StoreBits(position, value); }
  void StoreInt(Int2 position, Int4 value) const { m_pView->StoreBits(position, ToUint(value)); }

 private:
  const View* m_pView = nullptr;
};

// Memory indexed in elements of the type that each access names. Outside the bound range a load gives 0 and a store is
// dropped. A range may be bound larger than its allocation; touching that excess is a fault.
class Buffer {
 public:
  Buffer() = default;
  Buffer(std::span<std::byte> memory, size_t boundBytes) : m_memory(memory), m_boundBytes(boundBytes) {}

  template <class T = uint32_t>
  int64_t Count() const {
    return static_cast<int64_t>(m_boundBytes / sizeof(T));
  }

  template <class T = uint32_t>
  T Load(int64_t index) const {
    return LoadAt<T>(index * int64_t{sizeof(T)});
  }

  template <class T>
  void Store(int64_t index, const T& value) const {
    StoreAt(index * int64_t{sizeof(T)}, value);
  }

  template <class T = uint32_t>
  T LoadAt(int64_t byteOffset) const {
    T value{};
    if (const std::byte* pBytes = Find(byteOffset, sizeof(T))) std::memcpy(&value, pBytes, sizeof(T));
    return value;
  }

  template <class T>
  void StoreAt(int64_t byteOffset, const T& value) const {
    if (std::byte* pBytes = Find(byteOffset, sizeof(T))) std::memcpy(pBytes, &value, sizeof(T));
  }

  // Groups run in parallel: a word that several of them update needs these. The add answers the word as it was.
  uint32_t AtomicAdd(int64_t index, uint32_t value) const {
    return Update(index, [=](uint32_t old) { return old + value; });
  }
  void AtomicMax(int64_t index, uint32_t value) const {
    Update(index, [=](uint32_t old) { return Max(old, value); });
  }

 private:
  std::byte* Find(int64_t byteOffset, size_t size) const {
    if (byteOffset < 0 || static_cast<size_t>(byteOffset) + size > m_boundBytes) return nullptr;
    if (static_cast<size_t>(byteOffset) + size > m_memory.size()) throw Fault("a buffer access leaves its allocation");
    return m_memory.data() + byteOffset;
  }

  // Ordered, so that a group which sees the others' updates also sees what they wrote before them.
  template <class F>
  uint32_t Update(int64_t index, F f) const {
    std::byte* pBytes = Find(index * int64_t{sizeof(uint32_t)}, sizeof(uint32_t));
    if (!pBytes) return 0;
    std::atomic_ref word(*reinterpret_cast<uint32_t*>(pBytes));
    uint32_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, f(old), std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    return old;
  }

  std::span<std::byte> m_memory;
  size_t m_boundBytes = 0;
};

// A buffer as a picture of elements with a row pitch, as most compute programs see their planes.
template <class T>
struct Rows {
  Buffer buffer;
  int pitch = 0;  // in elements
  Int2 size;

  // Reads with the position clamped to the picture.
  T Load(Int2 position) const { return buffer.Load<T>(Index(Clamp(position, 0, size - 1))); }
  // Drops a store outside the picture.
  void Store(Int2 position, const T& value) const {
    if (Inside(position, size)) buffer.Store(Index(position), value);
  }
  int64_t Index(Int2 position) const { return int64_t{position.y} * pitch + position.x; }
};

}  // namespace zyl::programs
