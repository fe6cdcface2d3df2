// Libraries loaded at run time.
#pragma once

#include <memory>
#include <string>

namespace zyl::platform {

class Library {
 public:
  // Null on failure.
  static std::unique_ptr<Library> Open(const std::string& path);
  // Looks only in the system folder, where the system can restrict the search.
  static std::unique_ptr<Library> OpenSystem(const std::string& name);
  // Frees a module handle that DetachModule gave out.
  static void UnloadModule(void* module);
  virtual ~Library() = default;

  // Leaves the library loaded when this object goes, and gives its module handle to whoever now owns it.
  virtual void* DetachModule() = 0;

  // The export of that name as a pointer to `Function`, or null.
  template <typename Function>
  Function* Find(const char* name) const {
    return reinterpret_cast<Function*>(Address(name));
  }

 protected:
  virtual void* Address(const char* name) const = 0;
};

}  // namespace zyl::platform
