// The conversion-table file in the driver's folder, as an installation may leave it: cut short, grown, or with
// records that claim any size. The stage loads the table that it asks for, or none.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "encode/backend/engine_resource.h"
#include "encode/framework/format_conversion.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "host/d3d11/device_dxx.h"
#include "sim/host/d3d11/d3d11_host.h"

namespace zyl::fuzz {
namespace {

namespace fs = std::filesystem;

// The driver's folder is the working one. A run puts its file into a folder of the fuzzer's own and goes back
// before libFuzzer writes anything of its own.
class InOwnFolder {
 public:
  InOwnFolder() : m_previous(fs::current_path()) {
    static const fs::path folder = [] {
      std::string name = fs::temp_directory_path() / "zyl_efc_fuzz_XXXXXX";
      return fs::path(mkdtemp(name.data()));
    }();
    fs::current_path(folder);
  }
  ~InOwnFolder() { fs::current_path(m_previous); }
  InOwnFolder(const InOwnFolder&) = delete;
  InOwnFolder& operator=(const InOwnFolder&) = delete;

 private:
  fs::path m_previous;
};

// The codec forms add the table to each task; the loading is the stage's own.
class TableStage final : public SarnOrva2Efc {
 public:
  using SarnOrva2Efc::SarnOrva2Efc;
  Status PushTask(Device& device, SarnTaskPtr& pTask) override { return PushNext(device, pTask, __LINE__); }
};

void Append(Bytes& bytes, const void* pData, size_t size) {
  const auto* pBytes = static_cast<const uint8_t*>(pData);
  bytes.insert(bytes.end(), pBytes, pBytes + size);
}

// A file as the installer writes it: the header, then records of the table type and of others.
Bytes SoundFile() {
  Bytes file(kEfcHeaderBytes, 0);
  file[0] = 1;  // version 1, revision 0
  const auto record = [&](uint32_t type, uint32_t id, uint32_t size) {
    const uint32_t words[] = {type, id, size};
    Append(file, words, sizeof words);
    for (uint32_t i = 0; i < size; ++i) file.push_back(static_cast<uint8_t>(id * 37 + i));
  };
  record(2, 0, 24);
  record(kEfcTableRecordType, 0, 64);
  record(kEfcTableRecordType, 1, 256);
  record(3, 1, 8);
  record(kEfcTableRecordType, 2, 12);
  return file;
}

}  // namespace

// The table that the stage asks for, whether it is a sound id, then the file's bytes.
std::vector<Bytes> MakeSeeds() {
  std::vector<Bytes> seeds;
  for (uint8_t tableId = 0; tableId < 4; ++tableId) {
    Bytes& seed = seeds.emplace_back(Bytes{tableId, 0});
    const Bytes file = SoundFile();
    seed.insert(seed.end(), file.begin(), file.end());
  }
  return seeds;
}

void Run(Input& input) {
  Rig rig(Setup::For({142, 1}));
  const auto tableId = input.Or(static_cast<uint32_t>(input.Below(4)));
  const auto file = input.TakeRest();
  const InOwnFolder folder;
  {
    std::ofstream out(kEfcTableFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  Attempt([&] {
    Device& device = *dynamic_cast<sim::D3d11Host&>(rig.GetHost()).Ddi().Handle();
    EngineResource resource(kOrva2H264);
    TableStage stage(&resource);
    if (stage.LoadEfcTable(&device, tableId) == Status::Ok && stage.GetTableSize() > file.size()) {
      std::fprintf(stderr, "Fault: a table of %u bytes from a file of %zu\n", stage.GetTableSize(), file.size());
      std::abort();
    }
    stage.Release(device);
  });
  std::remove(kEfcTableFile);
}

}  // namespace zyl::fuzz
