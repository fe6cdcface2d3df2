#include "platform/files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/library.h"
#include "platform/posix/stand_in.h"
#include "platform/process.h"

namespace zyl::platform {
namespace {

std::string NativePath(std::string path) {
  std::ranges::replace(path, '\\', '/');
  return path;
}

std::string AsFolder(const std::string& path) { return path.ends_with('/') ? path : path + '/'; }

class LoadedLibrary final : public Library {
 public:
  explicit LoadedLibrary(void* handle) : m_handle(handle) {}
  ~LoadedLibrary() override {
    if (m_handle) dlclose(m_handle);
  }

  void* DetachModule() override { return std::exchange(m_handle, nullptr); }

 private:
  void* Address(const char* name) const override { return dlsym(m_handle, name); }

  void* m_handle;
};

// A stand-in has no module to keep loaded; its handle only has to be one that no real module has.
char kStandInModule = 0;

class InstalledLibrary final : public Library {
 public:
  explicit InstalledLibrary(control::SymbolTable symbols) : m_symbols(std::move(symbols)) {}

  void* DetachModule() override { return &kStandInModule; }

 private:
  void* Address(const char* name) const override {
    auto symbol = m_symbols.find(name);
    return symbol == m_symbols.end() ? nullptr : symbol->second;
  }

  control::SymbolTable m_symbols;
};

using InstalledLibraries = Locked<std::map<std::string, control::SymbolTable>>;

}  // namespace

File OpenFile(const std::string& path, const char* mode) { return File(std::fopen(NativePath(path).c_str(), mode)); }

// Linux has no sharing modes; an exclusive lock on the open file stands for one. It is held per open, so that a second
// writer of the same process is refused as well as one of another process.
File OpenFileToAppendAlone(const std::string& path) {
  const int descriptor = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    close(descriptor);
    return nullptr;
  }
  File file(fdopen(descriptor, "a"));
  if (!file) close(descriptor);
  return file;
}

bool CreateFolder(const std::string& path) { return mkdir(NativePath(path).c_str(), 0777) == 0 || errno == EEXIST; }

std::string SystemFolder() { return AsFolder(Facts()->systemFolder.value_or("/usr/share/zyl")); }

std::string TemporaryFolder() { return AsFolder(EnvironmentVariable("TMPDIR").value_or("/tmp")); }

std::unique_ptr<Library> Library::Open(const std::string& path) {
  void* handle = dlopen(NativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle ? std::make_unique<LoadedLibrary>(handle) : nullptr;
}

void Library::UnloadModule(void* module) {
  if (module && module != &kStandInModule) dlclose(module);
}

std::unique_ptr<Library> Library::OpenSystem(const std::string& name) {
  InstalledLibraries libraries;
  auto library = libraries->find(name);
  return library == libraries->end() ? nullptr : std::make_unique<InstalledLibrary>(library->second);
}

void control::InstallLibrary(const std::string& name, const SymbolTable* symbols) {
  InstalledLibraries libraries;
  libraries->erase(name);
  if (symbols) libraries->emplace(name, *symbols);
}

}  // namespace zyl::platform
