/*
 * Decodes a client's encode queue requests and answers them through the request's result field.
 * Dispatch picks a handler by function code; the handlers turn the 64-bit addresses in the request
 * into pointers and call EncodeQueue or EncodeEngineTable. m_queues owns the queues, and a client
 * names one by the handle it got on creation, which is looked up before use. Submissions pass
 * through ReadRecords, which brings both record layouts into one form. Release must run while
 * queues remain, because a queue that is destroyed unreleased reports a leak.
 */
#include "encode/queue/encode_queue_parser.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "platform/library.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

using namespace encode_queue;

// Below this family the properties list no engines, and QueryEngineFigures answers
// InvalidArgument.
constexpr uint32_t kFirstPropertiesFamily = 142;

// Requests carry addresses as 64-bit integers whatever the pointer size. An address of 0 becomes a
// null pointer, which is what the null tests after these calls look for.
template <typename T>
T* ClientPointer(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// The mapping is not one to one: NotSupported becomes InvalidArgument, while InvalidArgument and
// OutOfMemory both fall to Failed. Handlers that want to report those two as such return the
// Result directly.
Result QueueResult(Status status) {
  switch (status) {
    case Status::Ok: return Result::Ok;
    case Status::Busy: return Result::Busy;
    case Status::NotSupported: return Result::InvalidArgument;
    default: return Result::Failed;
  }
}

// The client's surface records, each with the call's resource of its position; one past the resources has none.
template <typename Entry>
std::span<const EncodeQueue::SurfaceRecord> ReadRecords(std::span<const Entry> entries,
                                                        std::span<Surface* const> surfaces,
                                                        std::array<EncodeQueue::SurfaceRecord, kMaxSurfaces>& records) {
  // The caller must have limited the entries to kMaxSurfaces. With three entries and two
  // resources, the third record gets a null surface, and the queue refuses the submission when it
  // builds that package.
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    EncodeQueue::SurfaceRecord& record = records[i];
    record = {.pSurface = i < surfaces.size() ? surfaces[i] : nullptr, .slot = entry.slot};
    // The extended layout marks surfaces with flag bits, which can be combined; the basic one has
    // a single kind. A basic record keeps offset 0 and is never a buffer range.
    if constexpr (std::is_same_v<Entry, SurfaceEntryEx>) {
      record.offset = entry.offset;
      record.bufferRange = entry.flags & kBufferRangeFlag;
      record.sync = entry.flags & kSyncSurfaceFlag;
    } else {
      record.sync = entry.kind == kSyncSurfaceKind;
    }
  }
  return std::span(records).first(entries.size());
}

}  // namespace

Status ENCQUEUEFunctionParser::Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) {
  if (!pJob) return Status::Fail;
  Request& request = *static_cast<Request*>(pJob);
  switch (request.function) {
    case Function::GetCaps: request.result = GetCaps(request); break;
    case Function::QueryProperties: request.result = QueryProperties(device, request); break;
    case Function::CreateQueue: request.result = AddEncodeQueueObject(device, request); break;
    case Function::DestroyQueue: request.result = RemoveEncodeQueueObject(device, request.first); break;
    case Function::Submit: request.result = SubmitEncodeInstruction(device, request, surfaces, false); break;
    case Function::LoadLibrary: request.result = LoadCompanionLibrary(device, request); break;
    case Function::FreeLibrary:
      if (request.first == 0) {
        request.result = Result::InvalidArgument;
        break;
      }
      // The module is the client's, whichever channel loaded it.
      platform::Library::UnloadModule(ClientPointer<void>(request.first));
      request.result = Result::Ok;
      break;
    case Function::SubmitEx: request.result = SubmitEncodeInstruction(device, request, surfaces, true); break;
    case Function::QueryEngineFigures: request.result = QueryEngineFigures(device, request); break;
    // This driver hands out no engine contexts, so a client's record can name none.
    case Function::WaitEngineContext:
    case Function::ReleaseEngineContext: request.result = Result::InvalidArgument; break;
    case Function::QueryCodecPolicy: request.result = QueryCodecPolicy(device, request); break;
    case Function::SubmitSessionInfo: request.result = SubmitSessionInfo(request); break;
    case Function::Nop: request.result = Result::Ok; break;
    default: request.result = Result::InvalidArgument; return Status::Fail;
  }
  return Status::Ok;
}

// Empties the table and releases the queues one by one; they are destroyed when the loop's list
// goes, after their Release.
void ENCQUEUEFunctionParser::Release(Device& device) {
  for (const auto& pQueue : m_queues.TakeAll()) pQueue->Release(device);
}

ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::GetCaps(const Request& request) {
  auto* pCaps = ClientPointer<uint32_t>(request.first);
  if (!ZYL_CHECK(pCaps, "Failed to call EncqueueQueue::GetCaps.")) return Result::Failed;
  *pCaps = kCapabilities;
  return Result::Ok;
}

ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::QueryProperties(Device& device, const Request& request) {
  auto* pProperties = ClientPointer<Properties>(request.first);
  if (!ZYL_CHECK(pProperties, "Failed to call EncqueueQueue::QueryProperties")) {
    return QueueResult(Status::InvalidArgument);
  }
  const ResourceCollector& collector = device.GetResourceCollector();
  pProperties->family = collector.GetFamilyId();
  pProperties->revision = collector.GetRevisionId();
  pProperties->hardwareId = collector.GetHardwareId();
  // Set before the early returns, so a client of an older family, or one whose table could not be
  // built, reads a count of 0.
  pProperties->engineCount = 0;
  if (collector.GetFamilyId() < kFirstPropertiesFamily) return Result::Ok;

  if (const Status built = EncodeEngineTable::Build(collector);
      !ZYL_CHECK(built == Status::Ok, "Failed to call EncqueueQueue::QueryProperties")) {
    return QueueResult(built);
  }
  // Works on a copy of the list, so the table's lock is not held while the client's memory is
  // written. Build refuses more than kMaxEngines entries, which bounds the loop.
  const std::vector<EncodeEngineTable::Entry> engines = EncodeEngineTable::Get();
  pProperties->engineCount = static_cast<uint32_t>(engines.size());
  for (size_t i = 0; i < engines.size(); ++i) {
    pProperties->engines[i].marker = kEngineMarker;
    std::ranges::copy(engines[i].values, pProperties->engines[i].values);
  }
  return Result::Ok;
}

ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::AddEncodeQueueObject(Device& device, const Request& request) {
  const auto* pParams = ClientPointer<const QueueParams>(request.first);
  auto* pHandle = ClientPointer<uint64_t>(request.second);
  if (!pParams || !pHandle) return Result::InvalidArgument;
  auto pQueue = Make<EncodeQueue>();
  if (!pQueue) return Result::OutOfMemory;
  // Initialize may already have released the queue; a second Release does no harm, as it tests
  // what is still there.
  if (const Status status = pQueue->Initialize(device, *pParams); status != Status::Ok) {
    pQueue->Release(device);
    return QueueResult(status);
  }
  *pHandle = ParserObjectTable<EncodeQueue>::HandleOf(pQueue.get());
  if (!m_queues.Add(std::move(pQueue))) ZYL_REPORT("Too many queue objects have been created.");
  return Result::Ok;
}

ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::RemoveEncodeQueueObject(Device& device, uint64_t handle) {
  if (handle == 0) return Result::InvalidArgument;
  // Ownership moves out of the table here, so the handle is no longer found. The queue is
  // destroyed on return, and Release has to come before that.
  const std::unique_ptr<EncodeQueue> pQueue = m_queues.Remove(handle);
  // A second destroy, or a foreign handle, finds nothing to free.
  if (!ZYL_CHECK(pQueue, "Could not find ENCQUEUE queue object to remove.")) return Result::InvalidArgument;
  pQueue->Release(device);
  return Result::Ok;
}

// The result depends on which test fails: an unknown queue or a missing submission gives
// InvalidArgument, but empty instructions go through QueueResult and give Failed, as do too many
// entries.
ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::SubmitEncodeInstruction(Device& device, const Request& request,
                                                                               std::span<Surface* const> surfaces,
                                                                               bool extended) {
  EncodeQueue* pQueue = m_queues.Find(request.first);
  const auto* pSubmission = ClientPointer<const Submission>(request.second);
  if (!pQueue || !pSubmission) return Result::InvalidArgument;
  if (pSubmission->instructions == 0 || pSubmission->size == 0) return QueueResult(Status::InvalidArgument);
  // The count is looked at before any entry is read.
  if (pSubmission->entryCount > kMaxSurfaces) return Result::Failed;
  // No entries with a null address is allowed and yields an empty list of records.
  if (pSubmission->entryCount != 0 && pSubmission->entries == 0) return Result::InvalidArgument;

  // The description only points at this array and at the client's instructions. Both need to last
  // just until the submit call returns, since the queue copies the instructions and keeps no
  // record.
  std::array<EncodeQueue::SurfaceRecord, kMaxSurfaces> records;
  const EncodeQueue::Description description{
      .instructions = {ClientPointer<const std::byte>(pSubmission->instructions), pSubmission->size},
      .surfaces =
          extended
              ? ReadRecords(
                    std::span(ClientPointer<const SurfaceEntryEx>(pSubmission->entries), pSubmission->entryCount),
                    surfaces, records)
              : ReadRecords(std::span(ClientPointer<const SurfaceEntry>(pSubmission->entries), pSubmission->entryCount),
                            surfaces, records)};
  // A record the queue rejects with InvalidArgument reaches the client as Failed.
  return QueueResult(extended ? pQueue->SubmitEncodeInstructionEx(device, description)
                              : pQueue->SubmitEncodeInstruction(device, description));
}

// The module is detached from its wrapper, so it stays loaded after this returns, until the client
// hands it back through FreeLibrary. On failure the client's handle is set to 0.
ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::LoadCompanionLibrary(Device& device, const Request& request) {
  auto* pModule = ClientPointer<uint64_t>(request.first);
  if (!pModule) return Result::InvalidArgument;
  const auto pLibrary =
      Utility::LoadDynamicLibrary("cindrenc64.dll", device.GetResourceCollector().GetDriverDirectory());
  *pModule = pLibrary ? reinterpret_cast<uintptr_t>(pLibrary->DetachModule()) : 0;
  return *pModule ? Result::Ok : Result::Failed;
}

ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::QueryEngineFigures(Device& device, const Request& request) {
  const auto* pEngine = ClientPointer<const uint32_t>(request.first);
  auto* pFigures = ClientPointer<EngineFigures>(request.second);
  if (!pEngine || !pFigures) return Result::InvalidArgument;
  const ResourceCollector& collector = device.GetResourceCollector();
  if (collector.GetFamilyId() < kFirstPropertiesFamily) return Result::InvalidArgument;
  // The table is built on first use, so a client may ask before it has listed the engines.
  if (const Status built = EncodeEngineTable::Build(collector); built != Status::Ok) return QueueResult(built);
  // FindInstance is used because InstanceOf would answer 0 for an unlisted index, and the client
  // would get the first instance's figures.
  const std::optional<uint32_t> instance = EncodeEngineTable::FindInstance(*pEngine);
  if (!instance) return Result::InvalidArgument;
  // The figures are read through the first ring of the instance; the client's request names no
  // ring.
  const Engine slot = *instance == 0 ? Engine::OrvaEncode : Engine::SecondOrvaEncode;
  CmdBuf* pCmdBuf = device.GetCmdBuf(slot);
  if (!pCmdBuf) return Result::Failed;
  KmdSchedId ids;
  const Status status = pCmdBuf->GetService().GetKmdSchedId(ids);
  // The client's figures are written only on success and are otherwise left as they were.
  if (status == Status::Ok) *pFigures = {.first = ids.first, .second = ids.second};
  return QueueResult(status);
}

// The null test is left to EncodeQueue, whose InvalidArgument comes out as Failed. An adapter with
// too many engines gives InvalidArgument.
ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::QueryCodecPolicy(Device& device, const Request& request) {
  const Status status = EncodeQueue::QueryCodecPolicy(device, ClientPointer<CodecPolicyTable>(request.first));
  if (!ZYL_CHECK(status == Status::Ok, "Failed to call EncqueueQueue::QueryCodecPolicy")) return QueueResult(status);
  return Result::Ok;
}

// The engine contexts that would take the record are not this driver's; the record is checked and goes nowhere.
ENCQUEUEFunctionParser::Result ENCQUEUEFunctionParser::SubmitSessionInfo(const Request& request) {
  // The record's address is only compared with 0 and never read. A missing record gives Failed, an
  // unknown queue InvalidArgument.
  if (!ZYL_CHECK(request.second != 0, "Failed to call EncqueueQueue::SubmitSessionInfo")) return Result::Failed;
  return m_queues.Find(request.first) ? Result::Ok : Result::InvalidArgument;
}

}  // namespace zyl
