// The bodies of the programs, found by stage and number. Each registers itself beside its definition.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <variant>

#include "shaders/programs/vocabulary/stages.h"

namespace zyl::programs {

// Vertex programs, shader ids and kernels are numbered apart.
enum class Numbering { Vertex, Shader, Kernel };

// What the GPU calls: one vertex, the pixels from `pixel` up to a column, or one work group.
using VertexRoutine = std::function<void(Vertex& vertex)>;
using RowRoutine = std::function<void(Pixel& pixel, int endX)>;
using GroupRoutine = std::function<void(Group& group)>;
using Routine = std::variant<VertexRoutine, RowRoutine, GroupRoutine>;

// Runs once per launch.
using Prepare = Routine (*)(const Launch& launch);

// A second body for one number ends the process.
void Register(Numbering numbering, uint32_t number, Prepare prepare);
// Null for a program without a body.
Prepare Find(Numbering numbering, uint32_t number);

// Consecutive ids, both ends included.
template <class Id>
struct IdRange {
  Id first;
  Id last;
};
template <class Id>
IdRange(Id, Id) -> IdRange<Id>;

namespace detail {

// Wraps a body in its stage's loop, where the compiler can inline it.
template <class Body>
Routine MakeRoutine(Body body) {
  if constexpr (std::is_invocable_v<const Body&, Vertex&>) {
    return VertexRoutine(std::move(body));
  } else if constexpr (std::is_invocable_v<const Body&, const Pixel&>) {
    return RowRoutine([body = std::move(body)](Pixel& pixel, int endX) {
      for (; pixel.position.x < endX; ++pixel.position.x, ++pixel.column) body(pixel);
    });
  } else if constexpr (std::is_invocable_v<const Body&, const Thread&>) {
    return GroupRoutine([body = std::move(body)](Group& group) { group.ForEachThread(body); });
  } else {
    static_assert(std::is_invocable_v<const Body&, const Group&>, "A body takes a Vertex, Pixel, Thread or Group.");
    return GroupRoutine(std::move(body));
  }
}

template <auto function, class Stage>
Routine PrepareWith(void (*)(Stage&), const Launch&) {
  return MakeRoutine([](Stage& stage) { function(stage); });
}

template <auto function, class Body>
  requires(!std::is_void_v<Body>)
Routine PrepareWith(Body (*)(const Launch&), const Launch& launch) {
  return MakeRoutine(function(launch));
}

template <class Id>
void RegisterIds(Numbering numbering, IdRange<Id> ids, Prepare prepare) {
  for (auto number = static_cast<uint32_t>(ids.first); number <= static_cast<uint32_t>(ids.last); ++number) {
    Register(numbering, number, prepare);
  }
}

template <class Id>
void RegisterIds(Numbering numbering, Id id, Prepare prepare) {
  Register(numbering, static_cast<uint32_t>(id), prepare);
}

template <auto function, class... Ids>
bool RegisterProgram(Ids... ids) {
  constexpr bool kIsVertex = std::is_same_v<decltype(function), void (*)(Vertex&)>;
  const Prepare prepare = [](const Launch& launch) { return PrepareWith<function>(function, launch); };
  (RegisterIds(kIsVertex ? Numbering::Vertex : Numbering::Shader, ids, prepare), ...);
  return true;
}

}  // namespace detail
}  // namespace zyl::programs

#define ZYL_PASTE_EXPANDED(a, b) a##b
#define ZYL_PASTE(a, b) ZYL_PASTE_EXPANDED(a, b)

// Makes `function` the body of the given ids and id ranges.
#define ZYL_PROGRAM(function, ...)                               \
  [[maybe_unused]] const bool ZYL_PASTE(kRegistered, __LINE__) = \
      ::zyl::programs::detail::RegisterProgram<function>(__VA_ARGS__)
