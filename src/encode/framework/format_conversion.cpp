/*
 * Finds one conversion table in the driver's data file and copies it into a GPU buffer that the
 * stage owns. LoadEfcTable opens the file, ReadTable walks its records into a heap array, and
 * LoadInto moves those bytes to the buffer. Release must run before destruction, since the
 * destructor only reports a table or a next stage that is still held.
 */
#include "encode/framework/format_conversion.h"

#include <array>
#include <cstring>

#include "core/device.h"
#include "core/resource_collector.h"
#include "platform/files.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace zyl {
namespace {

constexpr uint16_t kFileVersion = 1;
constexpr uint16_t kFileRevision = 0;

// Filled straight from the file, so the order and width of the fields must match the 12 bytes
// stored before each record's data.
struct RecordHeader {
  uint32_t type;
  uint32_t id;
  uint32_t size;
};

bool ReadExactly(std::FILE* pFile, void* pBytes, size_t size) { return std::fread(pBytes, 1, size, pFile) == size; }

// The record's data, or nothing: a short read, an end before the record, or a record larger than the file.
HeapArray<uint8_t> ReadTable(std::FILE* pFile, uint32_t tableId) {
  std::array<uint8_t, kEfcHeaderBytes> header{};
  if (!ReadExactly(pFile, header.data(), header.size())) return {};
  uint16_t version = 0, revision = 0;
  std::memcpy(&version, header.data(), 2);
  std::memcpy(&revision, header.data() + 4, 2);
  if (version != kFileVersion || revision != kFileRevision) return {};

  std::fseek(pFile, 0, SEEK_END);
  const long end = std::ftell(pFile);
  std::fseek(pFile, kEfcHeaderBytes, SEEK_SET);
  for (RecordHeader record{}; ReadExactly(pFile, &record, sizeof(record));) {
    const long position = std::ftell(pFile);
    // Checked for skipped records too, so the seek below cannot run past the end. The first
    // record's data starts at 128 + 12 = 140; in a file of 1000 bytes its size may be at most 860.
    if (position < 0 || record.size > static_cast<uint64_t>(end - position)) return {};
    if (record.type != kEfcTableRecordType || record.id != tableId) {
      std::fseek(pFile, static_cast<long>(record.size), SEEK_CUR);
      continue;
    }
    // A table without bytes is no table.
    if (record.size == 0) return {};
    HeapArray<uint8_t> table(record.size);
    if (!table || !ReadExactly(pFile, table.data(), table.size())) return {};
    return table;
  }
  return {};
}

}  // namespace

SarnOrva2Efc::SarnOrva2Efc(SarnResource* pResource, const char* pName)
    : SarnPipelineStage(pName), m_pResource(pResource) {}

SarnOrva2Efc::~SarnOrva2Efc() {
  if (GetNext() || m_pTable) {
    ReportAssertion({"SarnOrva2Efc::~SarnOrva2Efc", __FILE__, __LINE__}, "Not all resources are released.");
  }
}

Status SarnOrva2Efc::LoadEfcTable(Device* pDevice, uint32_t tableId) {
  if (!pDevice || !m_pResource) return Status::Fail;
  Device& device = *pDevice;
  std::array<char, 256> name{};
  // No separator is put between the two parts, so the driver directory has to end with its own.
  const std::string_view path =
      FormatText(name, "%s%s", device.GetResourceCollector().GetDriverDirectory().c_str(), kEfcTableFile);
  if (path.empty()) return Status::Fail;
  HeapArray<uint8_t> table;
  {
    const platform::File pFile = platform::OpenFile(std::string(path), "rb");
    if (!pFile) return Status::Fail;
    table = ReadTable(pFile.get(), tableId);
  }
  if (!table) return Status::Fail;
  return LoadInto(device, table);
}

Status SarnOrva2Efc::LoadInto(Device& device, const HeapArray<uint8_t>& table) {
  const auto size = static_cast<uint32_t>(table.size());
  Surface* pBuffer = nullptr;
  if (m_pResource->CreateAuxiliaryBuffer(device, pBuffer, size) != Status::Ok || !pBuffer) return Status::Fail;
  // Owns the buffer from here on, so each early return frees it.
  SurfacePtr pTable(pBuffer, {&device});
  {
    const SurfaceLock lock(device, *pTable);
    Plane* pPlane = pTable->GetPlane(0);
    if (!lock || !pPlane || !pPlane->GetCpuAddress()) return Status::Fail;  // the buffer goes with pTable
    std::memcpy(pPlane->GetCpuAddress(), table.data(), size);
  }
  // Buffer and size are stored together, after the copy has succeeded and the lock's scope has
  // ended, so GetTableBuffer does not hand out a half-filled table.
  m_pTable = std::move(pTable);
  m_tableSize = size;
  return Status::Ok;
}

void SarnOrva2Efc::Release(Device&) {
  Disconnect();
  m_pTable.reset();
  m_tableSize = 0;
}

}  // namespace zyl
