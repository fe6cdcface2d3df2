#include "sim/host/driver_library.h"

#include <stdexcept>

#include "platform/process.h"
#include "zyl/d3d11/device.h"
#include "zyl/d3d9/device.h"

namespace zyl::sim {
namespace {

#ifdef _WIN32
constexpr char kFileName[] = "zyl64.dll";
#else
constexpr char kFileName[] = "libzyl.so";
#endif

template <typename Function>
Function* Require(const platform::Library& library, const char* name) {
  Function* pFunction = library.Find<Function>(name);
  if (!pFunction) throw std::runtime_error(std::string(kFileName) + " does not export " + name);
  return pFunction;
}

}  // namespace

DriverLibrary::DriverLibrary() {
  const std::string program = platform::ProcessImagePath();
  const std::string path = program.substr(0, program.find_last_of("/\\") + 1) + kFileName;
  m_pLibrary = platform::Library::Open(path);
  if (!m_pLibrary) throw std::runtime_error("cannot load " + path);
  m_exports.createDevice = Require<decltype(ZylDxxCreateDevice)>(*m_pLibrary, "ZylDxxCreateDevice");
  m_exports.initUmdFuncs = Require<decltype(zyldllInitUMDFuncs)>(*m_pLibrary, "zyldllInitUMDFuncs");
}

}  // namespace zyl::sim
