// The capture files that the older engine's replay encoder reads from its working folder: the session file, and for
// each captured buffer its words, its patch records and its input picture, any of them cut short, grown, missing or
// hostile. The seeds are captures of live sessions, so that a run starts from files that replay. A finding is a crash,
// a hang, a sanitizer's report, a leak or a fault of the simulator other than the engine's refusal of a buffer.

#include <functional>
#include <stdexcept>
#include <string>

#include "encode/legacy/capture.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/host/lanth_client.h"
#include "sim/host/picture.h"
#include "sim/kernel/faults.h"
#include "support/working_folder.h"

namespace zyl::fuzz {
namespace {

using Client = sim::LanthEncoderClient;
using Result = Client::Result;

constexpr uint32_t kWidth = 64, kHeight = 64;
constexpr uint32_t kCapturedPictures = 3;
constexpr uint32_t kMaxReplays = 8;

enum class FileKind : uint8_t { Session, Package, PatchInfo, InputPicture, kCount };

constexpr const char* kPrefixes[] = {nullptr, "lanthIBPackage", "lanthIBPatchInfo", "lanthIBInputPic"};
constexpr const char* kSessionFile = "lanthSessionInitParams.bin";

std::string NameOf(FileKind kind, uint32_t number) {
  return kind == FileKind::Session ? kSessionFile : test::CaptureFileName(kPrefixes[static_cast<size_t>(kind)], number);
}

// A file as an input's entry: its kind, its number and its bytes.
void AppendFile(Bytes& seed, FileKind kind, uint8_t number, const std::filesystem::path& path) {
  seed.insert(seed.end(), {static_cast<uint8_t>(kind), number});
  AppendBlock(seed, test::ReadFile(path));
}

// A live session of a few pictures on the chip, captured as the replay encoder's files.
Bytes CapturedSession(const Setup& setup) {
  Bytes seed = setup.ToBytes();
  seed.push_back(kMaxReplays);
  const test::WorkingFolder folder("zyl-replay-seed");
  Rig rig(setup);
  test::CaptureWriter writer(folder.Path(), kWidth, kHeight);
  rig.GetMachine().GetEncodeEngine().SetLanthBufferListener(std::ref(writer));
  {
    sim::Host& host = rig.GetHost();
    Client client(host);
    const std::unique_ptr<sim::HostSurface> pPicture =
        host.Upload(sim::Picture::Paint(sim::Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
          return sim::Pixel{static_cast<float>(16 + (x * 3 + y * 5) % 220), 128, 128};
        }));
    if (client.Handshake() != Result::Ok || client.Create({.width = kWidth, .height = kHeight}) != Result::Ok)
      throw std::runtime_error("the older engine's encoder did not start");
    std::vector<Client::Output> outputs;
    for (uint32_t picture = 0; picture < kCapturedPictures; ++picture) {
      uint32_t taskId = 0;
      static_cast<void>(client.Encode(*pPicture, taskId));
      static_cast<void>(client.TakeOutputs(outputs));
    }
    static_cast<void>(client.Flush());
    static_cast<void>(client.TakeOutputs(outputs));
    static_cast<void>(client.Destroy());
  }
  rig.GetMachine().GetEncodeEngine().SetLanthBufferListener({});

  AppendFile(seed, FileKind::Session, 0, kSessionFile);
  for (uint32_t number = 1; number <= writer.Count(); ++number) {
    for (const FileKind kind : {FileKind::Package, FileKind::PatchInfo, FileKind::InputPicture}) {
      if (std::filesystem::exists(NameOf(kind, number)))
        AppendFile(seed, kind, static_cast<uint8_t>(number), NameOf(kind, number));
    }
  }
  return seed;
}

}  // namespace

std::vector<Bytes> MakeSeeds() {
  std::vector<Bytes> seeds;
  for (const Setup& setup :
       {Setup::For({110, 20}), Setup::For({130, 80}), Setup::For({141, 1}), Setup::For({110, 20}, sim::HostKind::D3d9)})
    seeds.push_back(CapturedSession(setup));
  return seeds;
}

// The setup, how many pictures to ask for, then the files until the input ends.
void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  rig.GetKernel().SetSetting("LANTHEnableIBPlayback", 1);
  const uint32_t replays = input.Below(kMaxReplays + 1);
  const test::WorkingFolder folder("zyl-replay-fuzz");
  while (!input.IsEmpty()) {
    const auto kind = static_cast<FileKind>(input.Below(static_cast<size_t>(FileKind::kCount)));
    const std::string name = NameOf(kind, input.Raw<uint8_t>());
    const auto bytes = input.TakeBlock();
    test::WriteFile(name, bytes.data(), bytes.size());
  }
  Attempt([&] {
    Client client(rig.GetHost());
    if (client.Handshake() != Result::Ok || client.Create({}) != Result::Ok) return;
    std::vector<Client::Output> outputs;
    for (uint32_t picture = 0; picture < replays; ++picture) {
      uint32_t taskId = 0;
      if (client.Replay(taskId) != Result::Ok) break;
      static_cast<void>(client.TakeOutputs(outputs));
    }
    static_cast<void>(client.TakeOutputs(outputs));
    static_cast<void>(client.Destroy());
  });
  // The driver sends a captured stream as it stands, so the engine's refusal of what it holds is the engine's answer,
  // and no finding. Every other fault, and whatever the driver leaves behind, is.
  sim::Faults& faults = rig.GetKernel().GetFaults();
  for (std::string& fault : faults.Take())
    if (!fault.starts_with("Encode engine: ")) faults.Add(std::move(fault));
}

}  // namespace zyl::fuzz
