// The stage that lets the second video-core generation convert input pictures itself: it loads the engine's
// conversion table from the driver's data file into a GPU buffer, and its codec forms add the table to each task.
#pragma once

#include <cstdint>

#include "core/surface/surface.h"
#include "encode/framework/pipeline_node.h"
#include "runtime/memory.h"

namespace zyl {

// The data file: a 128-byte header (u16 1 at 0, u16 0 at 4), then records {u32 type, u32 id, u32 size, data}.
inline constexpr char kEfcTableFile[] = "cindrefctb.dat";
inline constexpr uint32_t kEfcHeaderBytes = 128;
inline constexpr uint32_t kEfcTableRecordType = 1;

class SarnOrva2Efc : public SarnPipelineStage {
 public:
  explicit SarnOrva2Efc(SarnResource* pResource, const char* pName = "SarnOrva2Efc");
  ~SarnOrva2Efc() override;

  // The first record of the table type with that id, from the file in the driver's folder. On any failure the stage
  // keeps no table buffer.
  Status LoadEfcTable(Device* pDevice, uint32_t tableId);
  void Release(Device& device) override;

  Surface* GetTableBuffer() const { return m_pTable.get(); }
  uint32_t GetTableSize() const { return m_tableSize; }

 protected:
  SarnResource* m_pResource;

 private:
  Status LoadInto(Device& device, const HeapArray<uint8_t>& table);

  SurfacePtr m_pTable;
  uint32_t m_tableSize = 0;
};

}  // namespace zyl
