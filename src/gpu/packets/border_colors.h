// The table in GPU memory from which samplers take the colour outside a texture.
#pragma once

#include "core/device_parts.h"
#include "core/surface/surface.h"

namespace zyl {

class MoravelBorderColor final : public BorderColorTable {
 public:
  // The first generation has one register for the table's address, the others two.
  explicit MoravelBorderColor(bool wideAddress) : m_wideAddress(wideAddress) {}
  ~MoravelBorderColor() override;

  void Bind(Device& device) override;
  GpuLocation GetPlace() const override { return m_pTable ? m_pTable->GetPlane()->GetLocation() : GpuLocation{}; }
  void MarkBound() override { m_bound = m_pTable != nullptr; }
  // Goes through the command stream, so that draws written earlier keep the colour that they had.
  Status SetBorderColor(Device& device, uint32_t index, const BorderColor& color) override;
  void ReleaseResources(Device&) override {
    m_pTable.reset();
    m_bound = false;
  }

 private:
  const Plane* GetTable(Device& device);

  bool m_wideAddress;
  SurfacePtr m_pTable;
  bool m_bound = false;  // the table's address is in the open session's preamble
};

}  // namespace zyl
