// What every function needs that a host calls directly.
#pragma once

#include <new>
#include <type_traits>

#include "runtime/status.h"
#include "zyl/result.h"

namespace zyl {

constexpr HResult ToHResult(Status status) { return status == Status::Ok ? HResult::Ok : HResult::Fail; }

namespace detail {

template <auto kFunction>
struct NoThrow;

template <typename Result, typename... Args, Result (*kFunction)(Args...)>
struct NoThrow<kFunction> {
  static Result Call(Args... args) noexcept {
    try {
      return kFunction(args...);
    } catch (const std::bad_alloc&) {
      if constexpr (std::is_same_v<Result, HResult>) {
        return HResult::OutOfMemory;
      } else if constexpr (std::is_enum_v<Result>) {
        return Result::No;
      } else {
        return Result();
      }
    }
  }
};

}  // namespace detail

// The function, made fit for a function table: a container that runs out of memory fails the call, not the process.
template <auto kFunction>
inline constexpr auto kEntryPoint = &detail::NoThrow<kFunction>::Call;

}  // namespace zyl
