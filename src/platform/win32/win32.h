// The Windows headers, and what the files of this back end share.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>

#include "platform/library.h"

namespace zyl::platform {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Some calls answer a failure with null and some with INVALID_HANDLE_VALUE.
inline Handle Own(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// An export of a system library, looked up at run time. The library stays loaded as long as this lives.
template <typename Function>
class SystemFunction {
 public:
  SystemFunction(const char* library, const char* name)
      : m_pLibrary(Library::OpenSystem(library)),
        m_pFunction(m_pLibrary ? m_pLibrary->Find<Function>(name) : nullptr) {}

  explicit operator bool() const { return m_pFunction != nullptr; }
  auto operator()(auto... arguments) const { return m_pFunction(arguments...); }

 private:
  std::unique_ptr<Library> m_pLibrary;
  Function* m_pFunction;
};

}  // namespace zyl::platform
