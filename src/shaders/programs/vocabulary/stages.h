// What a program is handed: the launch's bindings, and the vertex, pixel, thread or group that it runs for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "shaders/programs/vocabulary/resources.h"

namespace zyl {
enum class ShaderId : uint32_t;
enum class ShaderTable : uint8_t;
}  // namespace zyl

namespace zyl::programs {

inline constexpr int kSlots = 32;
inline constexpr int kMaxTargets = 8;
inline constexpr int kMaxInterpolants = 4;
inline constexpr int kMaxVertexInputs = 8;

// Everything that one stage of a launch can reach. The GPU resolves it once, from registers and descriptors.
struct Bindings {
  uint32_t program = 0;
  ShaderTable table{};
  std::array<const View*, kSlots> textures{};
  std::array<Sampler, kSlots> samplers{};  // by texture
  std::array<const View*, kSlots> images{};
  std::array<const View*, kMaxTargets> targets{};
  std::array<std::optional<Buffer>, kSlots> buffers{};  // by the program's own numbering
  std::array<std::optional<Buffer>, kSlots> constants{};
  std::function<Buffer(uint64_t address)> memoryAt;
  Int3 groups;
  Int3 groupSize;
};

[[noreturn]] void FaultUnbound(const char* pKind, int slot);

// The bindings as a program asks for them. Using a slot that the launcher left empty is a fault.
class Launch {
 public:
  explicit Launch(const Bindings& bindings) : m_pBindings(&bindings) {}

  // Which id was launched, for a body that serves several.
  ShaderId Id() const { return static_cast<ShaderId>(m_pBindings->program); }
  // Which generation's code it is, for the few programs whose constants differ between them.
  ShaderTable Table() const { return m_pBindings->table; }

  // Texture k has sampler k where the program's record delivers that one, else sampler 0.
  Texture Tex(int k) const { return {Bound(m_pBindings->textures, k, "texture"), m_pBindings->samplers[k]}; }
  Float4 Sample(int k, Float2 uv) const { return Tex(k).Sample(uv); }
  bool HasTex(int k) const { return m_pBindings->textures[k] != nullptr; }

  // The writable image at index k, and the program's k-th buffer, whichever slot this generation keeps it in.
  Image Img(int k) const { return Image(Bound(m_pBindings->images, k, "image")); }
  const Buffer& Buf(int k) const { return Bound(m_pBindings->buffers, k, "buffer"); }

  // Constant register r, the register rows from r on as a record, and a whole constant buffer as a record.
  Float4 Const(int r) const { return ConstBuf(0).Load<Float4>(r); }
  template <class T>
  T Const(int r) const {
    return ConstBuf(0).LoadAt<T>(r * int64_t{sizeof(Float4)});
  }
  template <class T>
  T Constants(int n) const {
    return ConstBuf(n).LoadAt<T>(0);
  }
  const Buffer& ConstBuf(int n) const { return Bound(m_pBindings->constants, n, "constant buffer"); }

  // The shape of a dispatch.
  Int3 Groups() const { return m_pBindings->groups; }
  Int3 GroupSize() const { return m_pBindings->groupSize; }

  const Bindings& bindings() const { return *m_pBindings; }

 protected:
  template <class Table>
  static auto Bound(const Table& table, int slot, const char* pKind) -> decltype(*table[0]) {
    if (static_cast<size_t>(slot) >= table.size() || !table[slot]) FaultUnbound(pKind, slot);
    return *table[slot];
  }

 private:
  const Bindings* m_pBindings;
};

struct Vertex : Launch {
  using Launch::Launch;

  std::array<Float4, kMaxVertexInputs> inputs{};
  Float2 position;  // in pixels of the target
  std::array<Float4, kMaxInterpolants> outputs{};
};

// One vertex output along the row of pixels being drawn.
struct Interpolant {
  Float4 atRowStart;
  Float4 stepX;
  Float4 stepY;
};

// A pixel takes its inputs at its low corner: in a 1:1 draw from the plain source rectangle, Coord() is the top-left
// corner of the matching texel, however the picture is turned. Launchers that filter add half a texel themselves.
struct Pixel : Launch {
  using Launch::Launch;

  Float4 Input(int i) const { return interpolants[i].atRowStart + interpolants[i].stepX * column; }

  // The k-th coordinate pair that the vertex program exports; an output carries two.
  Float2 Coord(int k = 0) const { return Pair(Input(k / 2), k); }
  // How far that pair moves from this pixel to the next in the row, and to the one below.
  Float2 StepX(int k = 0) const { return Pair(interpolants[k / 2].stepX, k); }
  Float2 StepY(int k = 0) const { return Pair(interpolants[k / 2].stepY, k); }
  // That pair at the pixel's centre, for programs that place their own filter taps.
  Float2 Centre(int k = 0) const { return Coord(k) + (Abs(StepX(k)) + Abs(StepY(k))) * 0.5f; }

  // A target that the program does not write keeps its pixel.
  void Write(int target, Float4 colour) const { Bound(bindings().targets, target, "target").Store(position, colour); }
  void Write(Float4 colour) const { Write(0, colour); }
  void Write(float value) const { Write(0, Splat(value)); }
  // Integers as they are, for a target of an integer format.
  void WriteBits(int target, Uint4 bits) const {
    Bound(bindings().targets, target, "target").StoreBits(position, bits);
  }

  Int2 position;     // in the target
  float column = 0;  // counted from the rectangle's left edge
  std::array<Interpolant, kMaxInterpolants> interpolants{};

 private:
  static Float2 Pair(Float4 input, int k) { return k % 2 == 0 ? input.xy() : input.zw(); }
};

struct Thread : Launch {
  using Launch::Launch;

  Int2 Position() const { return id.xy(); }

  Int3 id;     // in the whole dispatch
  Int3 local;  // in the group
  Int3 group;
};

// A work group whose threads cooperate. The body's locals are its shared memory, and the end of each ForEachThread is
// a barrier.
struct Group : Launch {
  using Launch::Launch;

  template <class F>
  void ForEachThread(F&& body) const {
    const Int3 size = GroupSize();
    Thread thread(bindings());
    thread.group = id;
    for (int z = 0; z < size.z; ++z) {
      for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
          thread.local = {x, y, z};
          thread.id = origin + thread.local;
          body(static_cast<const Thread&>(thread));
        }
      }
    }
  }

  Int3 id;
  Int3 origin;  // the id of its first thread
};

}  // namespace zyl::programs
