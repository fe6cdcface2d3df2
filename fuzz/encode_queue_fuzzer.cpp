// The extension channel's encode queue, asked by an application that builds its own engine instructions and gets
// most of its requests right: queues on the engine's rings, submissions with their surface records, and the queries.
// The instructions are the application's own; what the driver adds around them, and the surfaces it names, are not.

#include <atomic>

#include "fuzz/support/channel_client.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "zyl/decode_profiles.h"
#include "zyl/encode_queue.h"

namespace zyl::fuzz {
namespace {

using namespace encode_queue;

enum class Step : uint8_t { Create, Submit, SubmitEx, Destroy, Query, SessionInfo, Raw, Reopen, kCount };

class Session {
 public:
  Session(sim::Host& host, Input& input) : m_host(host), m_input(input), m_surfaces(host, input) { OpenChannel(); }
  // The channel closes its queues, whose threads may still call back.
  ~Session() { m_pChannel.reset(); }

  void Take(Step step) {
    switch (step) {
      case Step::Create: return Create();
      case Step::Submit: return Submit<SurfaceEntry>(Function::Submit);
      case Step::SubmitEx: return Submit<SurfaceEntryEx>(Function::SubmitEx);
      case Step::Destroy: static_cast<void>(Call(Function::DestroyQueue, PickQueue())); return;
      case Step::Query: return Query();
      case Step::SessionInfo: {
        const SessionInfo info{.mode = m_input.Or(1 + m_input.Below(3)), .first = m_input.Or(0u), .second = 0};
        static_cast<void>(Call(Function::SubmitSessionInfo, PickQueue(), m_input.Misbehaves() ? 0 : AddressOf(&info)));
        return;
      }
      case Step::Raw: return Unknown();
      case Step::Reopen: m_queues.clear(); return OpenChannel();
      case Step::kCount: return;
    }
  }

 private:
  static uint64_t AddressOf(const void* pRecord) { return reinterpret_cast<uintptr_t>(pRecord); }
  static void Completed(uint64_t context, uint64_t) {
    reinterpret_cast<std::atomic<uint64_t>*>(static_cast<uintptr_t>(context))->fetch_add(1);
  }

  void OpenChannel() { m_pChannel = m_host.OpenChannel(profile::kExtensionChannel, kParserCode); }

  Result Call(Function function, uint64_t first = 0, uint64_t second = 0,
              std::vector<sim::HostSurface*> surfaces = {}) {
    Request request{.function = function, .result = Result::Ok, .first = first, .second = second};
    static_cast<void>(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}));
    return request.result;
  }

  // A function that the channel does not serve, with any words: it must read none of them.
  void Unknown() {
    if (const auto function = UnservedFunction(m_input, Function::GetCaps, Function::Nop))
      static_cast<void>(Call(*function, m_input.Raw<uint64_t>(), m_input.Raw<uint64_t>()));
  }

  uint64_t PickQueue() { return PickHandle(m_input, m_queues); }

  void Create() {
    constexpr uint32_t kRings[] = {kFirstRing, kSecondRing, kThirdRing, kFirstRingAlso};
    const QueueParams params{.engine = m_input.Or(m_input.Below(2)),
                             .codecKind = m_input.Or(m_input.Pick(kRings)),
                             .context = AddressOf(&m_completed),
                             .callback = m_input.Misbehaves() ? nullptr : &Completed};
    uint64_t handle = 0;
    if (Call(Function::CreateQueue, AddressOf(&params), AddressOf(&handle)) == Result::Ok) m_queues.push_back(handle);
  }

  // Instructions of the input's own, and a record for each surface that comes with the call. Every record that the
  // count allows lies in the application's memory.
  template <typename Entry>
  void Submit(Function function) {
    const auto words = m_input.TakeBlock();
    const size_t size = std::min(words.size(), m_instructions.bytes.size());
    std::copy_n(words.begin(), size, m_instructions.bytes.begin());
    static_assert(sizeof(Entry) * kMaxSurfaces <= sizeof(m_records.bytes));
    auto* pEntries = reinterpret_cast<Entry*>(m_records.bytes.data());
    std::vector<sim::HostSurface*> surfaces;
    const uint32_t count = m_input.Below(4);
    for (uint32_t i = 0; i < count; ++i) {
      Entry& entry = pEntries[i];
      entry = {};
      entry.handle = m_input.Raw<uint8_t>();
      entry.slot = m_input.Or(m_input.Below(8));
      if constexpr (std::is_same_v<Entry, SurfaceEntry>) {
        entry.kind = m_input.Or(m_input.Flag() ? kSyncSurfaceKind : m_input.Below(5));
      } else {
        entry.flags = m_input.Or(m_input.Below(4));
        entry.offset = m_input.Or(m_input.Flag() ? 0u : 256u);
      }
      surfaces.push_back(&m_surfaces.Pick());
    }
    Miscount(m_input, surfaces, count);
    const Submission submission{
        .instructions = m_input.Misbehaves() ? 0 : m_instructions.Address(),
        .size = std::min<uint32_t>(m_input.Or(static_cast<uint32_t>(size & ~size_t{3})), m_instructions.bytes.size()),
        .entryCount = m_input.Or(count),
        .entries = m_input.Misbehaves() ? 0 : m_records.Address()};
    static_cast<void>(Call(function, PickQueue(), AddressOf(&submission), std::move(surfaces)));
  }

  // The queries, each into the application's memory or none.
  void Query() {
    const auto pointer = [&] { return m_input.Misbehaves() ? 0 : m_records.Address(); };
    m_records.bytes.fill(0);
    switch (m_input.Below(6)) {
      case 0: static_cast<void>(Call(Function::GetCaps, pointer())); return;
      case 1: static_cast<void>(Call(Function::QueryProperties, pointer())); return;
      case 2: {
        const uint32_t engine = m_input.Or(m_input.Below(2));
        static_cast<void>(Call(Function::QueryEngineFigures, m_input.Misbehaves() ? 0 : AddressOf(&engine), pointer()));
        return;
      }
      case 3: static_cast<void>(Call(Function::QueryCodecPolicy, pointer())); return;
      case 4:
        static_cast<void>(Call(m_input.Flag() ? Function::WaitEngineContext : Function::ReleaseEngineContext, pointer(),
                               m_input.Raw<uint32_t>()));
        return;
      default: static_cast<void>(Call(m_input.Flag() ? Function::Nop : Function::GetCaps, pointer())); return;
    }
  }

  sim::Host& m_host;
  Input& m_input;
  SurfacePool m_surfaces;
  std::atomic<uint64_t> m_completed = 0;
  Scratch m_instructions, m_records;
  std::vector<uint64_t> m_queues;
  std::unique_ptr<sim::HostChannel> m_pChannel;
};

}  // namespace

// An application that makes a queue, submits to it with its picture as the synchronisation surface and destroys
// it, after each setup.
std::vector<Bytes> MakeSeeds() {
  Script<Step> script;
  script.Then(Step::Query, {1, 0});            // the properties
  script.Then(Step::Create, {0, 0, 0, 0, 0});  // engine 0, the first ring, a callback
  for (uint8_t n = 0; n < 4; ++n) {
    const bool extended = n % 2 != 0;
    script.Then(extended ? Step::SubmitEx : Step::Submit, {8, 0, n, 1, 2, 3, 4, 5, 6, 7});  // the instructions
    script.With({1, 7, 3, 0});  // one record: its handle and slot
    if (extended) {
      script.With({1, 0, 1, 0});  // the synchronisation flag, no offset
    } else {
      script.With({1, 0});  // the synchronisation kind
    }
    if (n == 0) {
      script.With({0, 0, 0, 0, 0, 0, 0, 0});  // a new NV12 surface of 32 x 32
    } else {
      script.With({0});
    }
    script.With({0, 0, 0, 0, 0, 0, 0});  // the submission's words as they are, and the queue
  }
  script.Then(Step::Query, {3, 0});  // the codec policy
  script.Then(Step::Destroy, {0, 0});
  return SeedsOf(script);
}

void Run(Input& input) { RunSession<Session, Step>(input); }

}  // namespace zyl::fuzz
