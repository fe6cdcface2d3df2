// All that a host knows of the driver: its exports.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/library.h"
#include "zyl/result.h"

namespace zyl {
struct VistaHostCallbacks;
struct VistaUmdFuncs;
struct ZylDxxCreateDeviceInput;
struct ZylDxxCreateDeviceOutput;
}  // namespace zyl

namespace zyl::sim {

// From the loaded library, or from a program that has the driver linked in.
struct DriverExports {
  std::function<HResult(const ZylDxxCreateDeviceInput*, ZylDxxCreateDeviceOutput*)> createDevice;
  std::function<void(VistaHostCallbacks*, VistaUmdFuncs*)> initUmdFuncs;
};

class DriverLibrary {
 public:
  // Loads the library that lies beside this program. Throws when it cannot.
  DriverLibrary();

  const DriverExports& Exports() const { return m_exports; }

 private:
  std::unique_ptr<platform::Library> m_pLibrary;
  DriverExports m_exports;
};

}  // namespace zyl::sim
