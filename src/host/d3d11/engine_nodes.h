// Which of the host's and the kernel driver's queues serves each engine slot of a device.
#pragma once

#include <array>
#include <span>

#include "core/cmd/engine.h"
#include "zyl/adapter_info.h"
#include "zyl/d3d11/nodes.h"

namespace zyl {

class EngineNodes {
 public:
  EngineNodes();

  // Points the slots at the queues that the chip has. Later entries of the list override earlier ones.
  void Adopt(std::span<const EngineType> chipEngines);

  // `None` for a slot that does not exist.
  dxx::Node GetDxxZylSchedId(Engine engine) const;
  EngineType GetKmdSchedId(Engine engine) const;

 private:
  struct Row {
    dxx::Node node;
    EngineType type;
  };

  Row RowOf(Engine engine) const;

  std::array<Row, kEngineCount> m_rows;
};

}  // namespace zyl
