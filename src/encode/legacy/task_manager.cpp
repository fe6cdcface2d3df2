/*
 * Runs a ring of encoder tasks between a client and the LANTH engine. Four indices divide the
 * ring: finished tasks lie from release to completion, those with the engine up to m_submit, and
 * waiting ones up to m_write. The client takes a task from ReleaseFirstNonEncodeTasks, queues it
 * with SubmitTask, polls GetOutputs and returns results through ReleaseOutputResource; several of
 * these calls also push waiting work on through CheckAndSubmitToLANTH. Release and completion live
 * in the feedback buffer, which the engine writes as well. The H.264 classes choose the sizes and
 * lay out the reference surface, and the playback class adds one input surface per task.
 */
#include "encode/legacy/task_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "encode/legacy/configuration.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/picture_pool.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kBufferRow = 256;
constexpr uint32_t kBytesPerMacroblock = 640;
constexpr uint32_t kIndexBytes = 8;
constexpr uint32_t kTossCompletion = 0x10;
constexpr uint32_t kPurgeMilliseconds = 2000;
constexpr uint32_t kWorkingBufferSize = 0x28000;
constexpr uint32_t kMaxInFlightPictures = 3;

// Linear surfaces of 256-byte rows that the CPU keeps locked.
SurfacePtr MakeLinearBuffer(Device& device, uint32_t bytes) {
  // Rounds up to whole rows: 1000 bytes become 4 rows, or 1024 bytes.
  return MakeSurface(device, kBufferRow, (bytes + kBufferRow - 1) / kBufferRow, SurfaceFormatId::X8,
                     {.pool = MemoryPool::Cached,
                      .flags = surface_flag::kUsePool | surface_flag::kDecodeAccess,
                      .hostValue = 8,
                      .usage = SurfaceUsage::Dynamic});
}

// The address is kept for as long as the buffer lives, so the lock is not given back here.
// UnlockAndDrop ends it.
uint8_t* LockForGood(Device& device, Surface& buffer) {
  if (buffer.Lock(device, 0) != Status::Ok) return nullptr;
  return buffer.GetPlane() ? buffer.GetPlane()->GetCpuAddress() : nullptr;
}

// Accepts an empty pointer or an unlocked buffer, so that Release can clean up after an
// initialisation that stopped halfway.
void UnlockAndDrop(Device& device, SurfacePtr& pBuffer) {
  if (pBuffer && pBuffer->IsLocked()) static_cast<void>(pBuffer->Unlock(device));
  pBuffer.reset();
}

}  // namespace

// Leaves pManager empty on every failure. NotSupported stands apart from Fail because
// InitializeShared carries on without a worker in that case.
LanthStatus LANTHOutputManager::Create(Device& device, LANTHCommandRing& owner, LanthNotification notification,
                                       uint32_t capacity, std::unique_ptr<LANTHOutputManager>& pManager) {
  pManager.reset();
  if (!notification.pFunction) return LanthStatus::Fail;
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || !pCaps->GetSettings().outputWorker) return LanthStatus::NotSupported;
  auto pMade = Make<LANTHOutputManager>(device, owner, notification);
  if (!pMade) return LanthStatus::OutOfMemory;
  if (pMade->m_worker.Start(capacity) != Status::Ok) return LanthStatus::Fail;
  pManager = std::move(pMade);
  return LanthStatus::Ok;
}

LANTHOutputManager::~LANTHOutputManager() {
  // A worker left running would wait on this object after it is gone.
  if (!ZYL_CHECK(!m_worker.IsStarted(), "The class object is not released properly."))
    static_cast<void>(m_worker.Stop());
}

Status LANTHOutputManager::WaitForFence(uint32_t value) {
  return m_owner.WaitForFence(m_device, value) == LanthStatus::Ok ? Status::Ok : Status::Fail;
}

LANTHTaskManager::~LANTHTaskManager() { ZYL_CHECK(!m_initialized, "The class object is not released properly."); }

// The feedback buffer starts with two 32-bit indices, release at byte 0 and completion at byte 4.
// The entries of the tasks follow from kIndexBytes.
uint32_t LANTHTaskManagerGeneralPurpose::ReleaseIndex() const {
  uint32_t value = 0;
  std::memcpy(&value, m_pFeedback, 4);
  return value;
}

uint32_t LANTHTaskManagerGeneralPurpose::CompletionIndex() const {
  uint32_t value = 0;
  std::memcpy(&value, m_pFeedback + 4, 4);
  return value;
}

void LANTHTaskManagerGeneralPurpose::SetReleaseIndex(uint32_t index) { std::memcpy(m_pFeedback, &index, 4); }
void LANTHTaskManagerGeneralPurpose::SetCompletionIndex(uint32_t index) { std::memcpy(m_pFeedback + 4, &index, 4); }

// The engine writes the completion index: one outside the ring would make every walk endless.
bool LANTHTaskManagerGeneralPurpose::ReadIndices(uint32_t& release, uint32_t& completion) const {
  if (!m_pFeedback) return false;
  release = ReleaseIndex();
  completion = CompletionIndex();
  return ZYL_CHECK(release < m_tasks && completion < m_tasks, "The feedback indices are outside the task ring.");
}

uint32_t LANTHTaskManagerGeneralPurpose::GetFreeTaskCount() const {
  if (!m_initialized) return 0;
  // One entry always stays empty, since equal indices mean an empty ring. With 8 tasks, release at
  // 2 and write at 5, three are held and (7 + 2 - 5) % 8 = 4 are free.
  return (m_tasks - 1 + ReleaseIndex() - m_write) % m_tasks;
}

// The spares are the two halves of one allocation. Tasks keep these pointers, so the ring buffer
// and the spares have to outlive them.
LanthBitstreamView LANTHTaskManagerGeneralPurpose::BitstreamView() {
  return {.pRing = m_pBitstream,
          .ringSize = m_ringSize,
          .spares = {std::span(m_spares.data(), m_taskBitstreamSize),
                     std::span(m_spares.data() + m_taskBitstreamSize, m_taskBitstreamSize)}};
}

// Expects the derived class to have set the task count and sizes already. A failure leaves
// m_initialized false and whatever was made in place; Release clears that too.
LanthStatus LANTHTaskManagerGeneralPurpose::InitializeShared(Device& device, LanthNotification notification) {
  if (m_tasks < 2) {
    ZYL_REPORT("Task and feedback queue size is too small (must be >= 2).");
    return LanthStatus::Fail;
  }
  if (m_ringSize == 0) return LanthStatus::Fail;
  m_spares = HeapArray<uint8_t>(size_t{m_taskBitstreamSize} * 2);
  if (!m_spares) return LanthStatus::OutOfMemory;
  // Each instance gets a bitstream ring of m_ringSize bytes, and both lie in one buffer.
  const uint32_t instances = m_setup.singleInstance ? 1 : 2;
  m_pBitstreamBuffer = MakeLinearBuffer(device, instances * m_ringSize);
  if (!m_pBitstreamBuffer) return LanthStatus::Fail;
  m_pBitstream = LockForGood(device, *m_pBitstreamBuffer);
  if (!m_pBitstream) return LanthStatus::Fail;
  const uint32_t entrySize = GetFeedbackEntrySize();
  const uint32_t feedbackBytes = entrySize * m_tasks + kIndexBytes;
  m_pFeedbackBuffer = MakeLinearBuffer(device, feedbackBytes);
  if (!m_pFeedbackBuffer) return LanthStatus::Fail;
  m_pFeedback = LockForGood(device, *m_pFeedbackBuffer);
  if (!m_pFeedback) return LanthStatus::Fail;
  // Zeroed indices describe an empty ring. This has to come before the tasks are made, as each
  // takes a span of this buffer.
  std::memset(m_pFeedback, 0, feedbackBytes);
  ZYL_TRY(AllocateReferenceBuffers(device));

  m_taskRing.resize(m_tasks);
  for (uint32_t i = 0; i < m_tasks; ++i) ZYL_TRY(CreateTask(device, i, m_taskRing[i]));

  const DeviceCapsInfo& caps = *device.GetDeviceCapsInfo();
  if (!m_statistics && !caps.GetSettings().firmwareStatsPath.empty()) {
    const std::string name = caps.GetSettings().firmwareStatsPath + "lanthfwstats_" +
                             std::to_string(platform::CurrentProcessId()) + ".fsbin";
    m_statistics = platform::OpenFile(name, "wb");
  }
  // Without a worker on this device the client is not notified, and finds its outputs by asking.
  if (notification.pContext && notification.pFunction) {
    const LanthStatus status = LANTHOutputManager::Create(device, m_ring, notification, m_tasks, m_pOutputManager);
    if (status != LanthStatus::Ok && status != LanthStatus::NotSupported) return LanthStatus::OutOfMemory;
  }
  m_initialized = true;
  return LanthStatus::Ok;
}

// Hands out the task at the write index without moving the index, so a second call before
// SubmitTask returns the same one. Only a full ring makes it release anything, and Busy means that
// the oldest task is unfinished, rejected or still holds an output.
LanthStatus LANTHTaskManagerGeneralPurpose::ReleaseFirstNonEncodeTasks(Device& device, LANTHEncoderTask*& pTask) {
  pTask = nullptr;
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!m_initialized || !ReadIndices(release, completion)) return LanthStatus::Fail;
  if ((m_write + 1) % m_tasks == release) {
    // Finished tasks that hold nothing for the client go first.
    while (release != completion) {
      LANTHEncoderTask& task = *m_taskRing[release];
      // The release index can only move forward in order, so the first task the client still needs
      // stops the walk.
      if (task.HasOutput() || task.IsRejected()) break;
      ReleaseTask(device, task, false);
      release = (release + 1) % m_tasks;
      SetReleaseIndex(release);
    }
    if ((m_write + 1) % m_tasks == release) return LanthStatus::Busy;
  }
  LANTHEncoderTask& task = *m_taskRing[m_write];
  if (task.Reset(device) != LanthStatus::Ok) return LanthStatus::CannotReset;
  pTask = &task;
  return LanthStatus::Ok;
}

// Needs a task from ReleaseFirstNonEncodeTasks first, because nothing here checks that the ring
// has room. The task counts as queued even when the engine cannot take it yet; m_workPending makes
// later calls try again.
LanthStatus LANTHTaskManagerGeneralPurpose::SubmitTask(Device& device) {
  if (!m_initialized) return LanthStatus::Fail;
  m_write = (m_write + 1) % m_tasks;
  m_workPending = true;
  return CheckAndSubmitToLANTH(device);
}

// After a rejection, once the engine is idle: a resynchronisation, and the work goes again from the rejected task.
LanthStatus LANTHTaskManagerGeneralPurpose::Resynchronize(Device& device) {
  // Setting both indices back turns the rejected task and those behind it into waiting work again.
  // This holds only while the engine is idle, as CheckAndSubmitToLANTH makes sure of before
  // calling.
  m_submit = m_rejectedIndex;
  SetCompletionIndex(m_rejectedIndex);
  m_workPending = true;
  ZYL_TRY(m_ring.BeginSession(device));
  m_ring.SetTaskInfo({.type = LanthTaskType::Resynchronize, .taskIndex = 0xFFFFFFFF});
  LanthStatus status = m_ring.BuildIBPackage(device);
  if (status == LanthStatus::Ok) status = m_ring.Submit(device);
  m_ring.Reset(device);
  ZYL_TRY(status);
  // Cleared only after a successful submission. After a failure both indices are equal, so the
  // next check passes and the step is tried again.
  m_rejectionPending = false;
  return LanthStatus::Ok;
}

// The common way forward for waiting work. While a rejection is pending it sends nothing until the
// engine has finished all it was given, and returns Ok meanwhile. After that it repeats SubmitOnce
// until the queue is empty or a pass sends nothing.
LanthStatus LANTHTaskManagerGeneralPurpose::CheckAndSubmitToLANTH(Device& device) {
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!ReadIndices(release, completion)) return LanthStatus::Fail;
  if (m_rejectionPending) {
    if (completion != m_submit) return LanthStatus::Ok;
    ZYL_TRY(Resynchronize(device));
  }
  for (bool submitted = true; m_workPending && submitted;) ZYL_TRY(SubmitOnce(device, submitted));
  return LanthStatus::Ok;
}

// Sends at most one selection: a single picture, two pictures for the two instances, or tasks that
// are no pictures. Returning Ok with submitted false means that the work has to wait, not that it
// failed.
LanthStatus LANTHTaskManagerGeneralPurpose::SubmitOnce(Device& device, bool& submitted) {
  submitted = false;
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!ReadIndices(release, completion)) return LanthStatus::Fail;
  // Steps forward around the ring: with 8 tasks, from 6 to 1 is 3.
  const auto distance = [this](uint32_t from, uint32_t to) { return (to + m_tasks - from) % m_tasks; };
  // Holds when completion lies between release and submit. For release 2, completion 5 and submit
  // 4 in a ring of 8, 3 + 7 is not 2, and the mismatch is reported.
  if (distance(release, completion) + distance(completion, m_submit) != distance(release, m_submit)) ZYL_REPORT();

  // The room that each instance's part of the bitstream ring still has.
  const bool two = !m_setup.singleInstance;
  // Finished tasks count with the bytes they hold. Tasks still with the engine count with the full
  // size of a task's bitstream, as their final size is not known yet.
  std::array<uint64_t, 2> used{};
  uint32_t inFlight = 0;
  for (uint32_t t = release; t != completion; t = (t + 1) % m_tasks)
    used[m_taskRing[t]->GetInstance() & 1] += m_taskRing[t]->GetHeldBitstreamBytes();
  for (uint32_t t = completion; t != m_submit; t = (t + 1) % m_tasks) {
    if (!m_taskRing[t]->IsEncodeTask()) continue;
    used[m_taskRing[t]->GetInstance() & 1] += m_taskBitstreamSize;
    ++inFlight;
  }
  if (two && inFlight >= kMaxInFlightPictures) return LanthStatus::Ok;
  // Clamped so that the unsigned subtraction cannot wrap. With a single instance the second one
  // never has room.
  std::array<uint64_t, 2> free{m_ringSize - std::min<uint64_t>(used[0], m_ringSize),
                               two ? m_ringSize - std::min<uint64_t>(used[1], m_ringSize) : 0};

  const uint32_t start = device.GetRegistryValue(Setting::LANTHForceDualTaskSubmitStart);
  const uint32_t end = device.GetRegistryValue(Setting::LANTHForceDualTaskSubmitEnd);
  // The two settings span a range of encode tasks already submitted, and start >= end switches
  // this off. Before the range pictures go to one instance at a time. Inside it a pair goes when
  // two pictures wait and both instances have room.
  if (start < end) {
    const LANTHEncoderTask& next = *m_taskRing[m_submit];
    if (m_encodeTasksSubmitted < start) {
      m_oneInstanceAtATime = true;
    } else if (m_encodeTasksSubmitted <= end) {
      uint32_t filledPictures = 0;
      for (uint32_t t = m_submit; t != m_write; t = (t + 1) % m_tasks)
        filledPictures += m_taskRing[t]->GetType() == LanthTaskType::EncodePicture;
      if (filledPictures >= 2 && free[0] >= m_taskBitstreamSize && free[1] >= m_taskBitstreamSize) {
        m_oneInstanceAtATime = false;
      } else if (next.GetType() == LanthTaskType::EncodePicture && !m_oneInstanceAtATime) {
        // A lone picture waits here for a partner, so the pass ends without sending.
        return LanthStatus::Ok;
      } else if (next.GetType() != LanthTaskType::EncodePicture) {
        // With no room left, the loop below takes the tasks that are no pictures and stops at the
        // first picture.
        free = {};
      }
    }
  }
  // Closes the instance with less room, so that one picture at most is selected. A tie keeps
  // instance 0.
  if (m_oneInstanceAtATime) free[free[1] > free[0] ? 0 : 1] = 0;
  if (m_submit == m_write) {
    m_workPending = false;
    return LanthStatus::Ok;
  }

  // A task that is no picture, taken before any picture, leaves no room for one behind it.
  Selection selection;
  for (uint32_t t = m_submit; t != m_write; t = (t + 1) % m_tasks) {
    LANTHEncoderTask& task = *m_taskRing[t];
    if (task.IsEncodeTask()) {
      // Stops instead of skipping to a later task, which keeps the submission in ring order.
      if (free[0] < m_taskBitstreamSize && free[1] < m_taskBitstreamSize) break;
      // The picture goes where more room is, instance 0 on a tie. Setting that room to 0 sends a
      // second picture to the other instance.
      const uint32_t instance = free[0] < free[1] ? 1 : 0;
      task.SetInstance(instance);
      free[instance] = 0;
      // Stores the place within the selection, not the ring index, and so has to come before the
      // push_back below.
      selection.pictures[selection.pictureCount++] = selection.tasks.size();
    } else {
      if (selection.pictureCount == 0) free = {};
      task.SetInstance(free[0] < free[1] ? 1 : 0);
    }
    selection.tasks.push_back(t);
    if (selection.pictureCount == 2 || m_setup.singleInstance) break;
  }
  // The next picture has no room. m_workPending stays set, so a later release of outputs can send
  // it.
  if (selection.tasks.empty()) return LanthStatus::Ok;
  // A picture that is counted here is the first of the selection, since an earlier task of another
  // kind would have taken away its room. The tasks behind it stay for the next pass. The flag
  // flips with each lone picture, so the pass after it considers one instance, and the one after
  // that both.
  if (selection.pictureCount == 1) {
    selection.tasks.resize(1);
    m_oneInstanceAtATime = !m_oneInstanceAtATime;
  }

  // Sized before PairPictures may shorten the selection; SendSelection then leaves the surplus
  // entries unread.
  std::vector<uint32_t> dependencyA(selection.tasks.size());
  std::vector<uint32_t> dependencyB(selection.tasks.size());
  if (selection.pictureCount == 2) PairPictures(selection, dependencyA, dependencyB);
  ZYL_TRY(SendSelection(device, selection, dependencyA, dependencyB));
  submitted = true;
  return LanthStatus::Ok;
}

// Decides whether two pictures may go together and how they depend on each other. The value 1
// marks the picture referred to and 2 the one that refers to it; 0 means no dependency.
void LANTHTaskManagerGeneralPurpose::PairPictures(Selection& selection, std::vector<uint32_t>& dependencyA,
                                                  std::vector<uint32_t>& dependencyB) {
  const auto [firstAt, secondAt] = selection.pictures;
  LANTHEncoderTask& first = *m_taskRing[selection.tasks[firstAt]];
  LANTHEncoderTask& second = *m_taskRing[selection.tasks[secondAt]];
  const auto& references = first.ReferenceIds();
  // The pair is also split when the first picture refers to the id that the second one carries.
  // Only the first is sent then, and the next pass uses one instance.
  if (first.MustGoAlone() || second.MustGoAlone() ||
      std::ranges::find(references, second.GetPictureId()) != references.end()) {
    selection.tasks.resize(1);
    m_oneInstanceAtATime = true;
    return;
  }
  const auto& secondReferences = second.ReferenceIds();
  const auto named = [&](auto begin, auto end) { return std::find(begin, end, first.GetPictureId()) != end; };
  // The first three reference ids decide dependency A and the fourth decides dependency B. A
  // second picture that names the first in both groups sets both.
  if (named(secondReferences.begin(), secondReferences.begin() + 3)) {
    dependencyA[firstAt] = 1;
    dependencyA[secondAt] = 2;
  }
  if (secondReferences[3] == first.GetPictureId()) {
    dependencyB[firstAt] = 1;
    dependencyB[secondAt] = 2;
  }
}

// Packs the selected tasks into one session and submits them together. m_submit moves only after
// the ring has accepted them, so after an error the same tasks are selected again.
LanthStatus LANTHTaskManagerGeneralPurpose::SendSelection(Device& device, const Selection& selection,
                                                          std::span<const uint32_t> dependencyA,
                                                          std::span<const uint32_t> dependencyB) {
  ZYL_TRY(m_ring.BeginSession(device));
  uint32_t sent = 0;
  for (; sent < selection.tasks.size(); ++sent) {
    LANTHEncoderTask& task = *m_taskRing[selection.tasks[sent]];
    // The selection is a gapless run from m_submit, so the index computed here equals
    // selection.tasks[sent].
    m_ring.SetTaskInfo({.type = task.GetType(),
                        .dependencyA = dependencyA[sent],
                        .dependencyB = dependencyB[sent],
                        .taskIndex = (m_submit + sent) % m_tasks,
                        .instance = task.GetInstance()});
    const LanthBuffer bitstream{.pSurface = m_pBitstreamBuffer.get(), .value = m_ringSize};
    const LanthBuffer feedback{.pSurface = m_pFeedbackBuffer.get(), .value = m_tasks};
    LanthStatus status = m_ring.AddBuffer(lanth_slot::kBitstreamBuffer, &bitstream);
    if (status == LanthStatus::Ok) status = m_ring.AddBuffer(lanth_slot::kFeedbackBuffer, &feedback);
    if (status == LanthStatus::Ok && m_pReferenceBuffer) {
      const LanthBuffer reference{.pSurface = m_pReferenceBuffer.get(),
                                  .value = m_pReferenceBuffer->GetPlane()->GetSize()};
      status = m_ring.AddBuffer(lanth_slot::kReferenceBuffer, &reference);
    }
    if (status == LanthStatus::Ok) status = task.Submit(device);
    if (status == LanthStatus::Ok) status = m_ring.BuildIBPackage(device);
    // A task that does not fit behind the ones before it waits for the next submission.
    if (status == LanthStatus::Busy && sent > 0) break;
    // Busy for the very first task ends up here too, as there is nothing before it to send.
    if (status != LanthStatus::Ok) {
      m_ring.Reset(device);
      return status;
    }
  }
  // Tasks whose completion is tossed count as finished without a word from the engine. Their entries are emptied
  // before the engine gets them, so that they hold what the engine wrote for them or nothing, never what the tasks
  // before them in the ring left there.
  const bool tossCompletion = (device.GetDeviceCapsInfo()->GetTossPoints() & kTossCompletion) != 0;
  const auto entry = [this](uint32_t index) {
    // The index may run past the end of the ring: in a ring of 8, index 9 gives entry 1.
    return m_pFeedback + kIndexBytes + size_t{index % m_tasks} * GetFeedbackEntrySize();
  };
  if (tossCompletion)
    for (uint32_t k = 0; k < sent; ++k) std::memset(entry(m_submit + k), 0, GetFeedbackEntrySize());
  if (const LanthStatus status = m_ring.Submit(device); status != LanthStatus::Ok) {
    m_ring.Reset(device);
    return status;
  }

  uint32_t encodes = 0;
  for (uint32_t k = 0; k < sent; ++k) encodes += m_taskRing[selection.tasks[k]]->IsEncodeTask();
  // Only pictures get a fence, which the output worker waits for and GetOutputs can wait for. A
  // failed signal is no error of the submission: the tasks are already with the engine.
  if (encodes != 0 && m_ring.SignalFence(device, m_lastFence) == LanthStatus::Ok && m_pOutputManager)
    m_pOutputManager->Post(m_lastFence);
  // Counts what was really packed, which can be less than the selection.
  const uint32_t submitted = (m_submit + sent) % m_tasks;
  if (tossCompletion) {
    // The submission's first entry says done, with an output when its task is a picture; the others stay the
    // engine's.
    const uint32_t words[] = {0, m_taskRing[selection.tasks[0]]->IsEncodeTask() ? 1u : 0u};
    std::memcpy(entry(m_submit), words, sizeof(words));
    // Follows the entry, so that the index never covers a first entry that is not filled in yet.
    SetCompletionIndex(submitted);
  }
  m_encodeTasksSubmitted += encodes;
  m_submit = submitted;
  // Stays set when tasks were left behind, which makes CheckAndSubmitToLANTH run another pass.
  m_workPending = m_submit != m_write;
  return LanthStatus::Ok;
}

// Lists finished outputs without releasing them, so the same ones come back until
// ReleaseOutputResource is called. On entry count is the room in pOutputs; without an array the
// outputs are only counted. Tasks without an output are passed over.
LanthStatus LANTHTaskManagerGeneralPurpose::GetOutputs(Device& device, uint32_t& count, LanthOutput* pOutputs,
                                                       bool wait) {
  if (!m_initialized) return LanthStatus::Fail;
  const uint32_t limit = pOutputs ? std::min(m_tasks, count) : m_tasks;
  count = 0;
  // The result is dropped because the indices read next tell what has finished.
  if (wait) static_cast<void>(m_ring.WaitForFence(device, m_lastFence));
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!ReadIndices(release, completion)) return LanthStatus::Fail;
  bool rejected = false;
  for (uint32_t t = release; t != completion && count < limit; t = (t + 1) % m_tasks) {
    LANTHEncoderTask& task = *m_taskRing[t];
    if (task.IsRejected()) {
      if (!m_setup.singleInstance)
        ZYL_REPORT(
            "It is expected that task shouldn't be rejected in two-instance mode. Task rejection may cause "
            "inconsistent result when RC is on.");
      // Keeps the first rejection until Resynchronize has dealt with it, so that repeated polling
      // does not move the restart point.
      if (!m_rejectionPending) {
        m_rejectionPending = true;
        m_rejectedIndex = t;
      }
      rejected = true;
      break;
    }
    if (!task.HasOutput()) continue;
    // One failing output discards the whole answer. Nothing has been released, so the caller can
    // ask again.
    if (pOutputs && task.GetOutput(pOutputs[count]) != LanthStatus::Ok) {
      count = 0;
      return LanthStatus::Fail;
    }
    ++count;
  }
  // The rejected task is reported as the last output, if there is still room for it.
  if (m_rejectionPending && rejected && count < limit) {
    if (pOutputs) static_cast<void>(m_taskRing[m_rejectedIndex]->GetOutput(pOutputs[count]));
    ++count;
  }
  // Polling drives the queue as well: with a rejection pending, or with no output while work is
  // outstanding, it tries to submit.
  if (m_rejectionPending || (count == 0 && (m_submit != completion || m_workPending)))
    static_cast<void>(CheckAndSubmitToLANTH(device));
  return LanthStatus::Ok;
}

void LANTHTaskManagerGeneralPurpose::ReleaseTask(Device& device, LANTHEncoderTask& task, bool withStatistics) {
  // The block has to be written out before the task is reset.
  if (withStatistics && m_statistics) {
    const std::span<const uint8_t> block = task.GetStatisticsBlock();
    std::fwrite(block.data(), 1, block.size(), m_statistics.get());
  }
  if (task.Reset(device) != LanthStatus::Ok) ZYL_REPORT("Failed to reset task.");
}

// Releases the output with this id together with everything before it in the ring, including
// outputs the client has not returned. With release 2, outputs at 3 and 5, an empty task 6 and
// completion 7, returning the output at 5 frees 2 to 6 and sets release to 7. An unknown id, or a
// rejected task on the way, gives Fail and releases nothing.
LanthStatus LANTHTaskManagerGeneralPurpose::ReleaseOutputResource(Device& device, uint32_t outputId) {
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!m_initialized || !ReadIndices(release, completion) || release == completion) return LanthStatus::Fail;
  uint32_t found = release;
  for (;; found = (found + 1) % m_tasks) {
    if (found == completion) return LanthStatus::Fail;
    const LANTHEncoderTask& task = *m_taskRing[found];
    if (task.IsRejected()) return LanthStatus::Fail;
    if (task.HasOutput() && task.GetOutputId() == outputId) break;
  }
  // Finished tasks behind it that hold nothing for the client go with it.
  uint32_t last = found;
  for (uint32_t t = (found + 1) % m_tasks; t != completion; t = (t + 1) % m_tasks) {
    const LANTHEncoderTask& task = *m_taskRing[t];
    if (task.HasOutput() || task.IsRejected()) break;
    last = t;
  }
  // The end test follows the release, so that the last task is included even when it is also the
  // first.
  for (uint32_t t = release;; t = (t + 1) % m_tasks) {
    ReleaseTask(device, *m_taskRing[t], true);
    if (t == last) break;
  }
  SetReleaseIndex((last + 1) % m_tasks);
  // The room just freed may let waiting tasks go. A failure is only reported, since the release
  // itself is complete.
  if (CheckAndSubmitToLANTH(device) != LanthStatus::Ok) ZYL_REPORT("Failed to submit task to LANTH hardware.");
  return LanthStatus::Ok;
}

// Empties the ring in three steps: it drops the tasks not sent yet, waits for the engine to finish
// the others, and releases what has finished.
LanthStatus LANTHTaskManagerGeneralPurpose::PurgeTaskQueue(Device& device) {
  if (!m_initialized) return LanthStatus::Fail;
  for (uint32_t t = m_submit; t != m_write; t = (t + 1) % m_tasks) {
    if (m_taskRing[t]->Reset(device) != LanthStatus::Ok) ZYL_REPORT("Failed to reset task.");
  }
  m_workPending = false;
  // With both indices equal nothing is left to send, and the wait below only concerns tasks the
  // engine already has.
  m_write = m_submit;
  uint32_t release = 0;
  uint32_t completion = 0;
  const uint64_t begin = platform::TickCount();
  // Indices outside the ring end the wait as well. After a time-out only the tasks finished by
  // then are released below.
  while (ReadIndices(release, completion) && completion != m_submit) {
    if (platform::TickCount() - begin >= kPurgeMilliseconds) {
      ZYL_REPORT("Time-out when waiting for feedback pointers.");
      break;
    }
    platform::Sleep(1);
  }
  if (!ReadIndices(release, completion)) return LanthStatus::Fail;
  for (; release != completion; release = (release + 1) % m_tasks) ReleaseTask(device, *m_taskRing[release], false);
  SetReleaseIndex(release);
  return LanthStatus::Ok;
}

// The worker is stopped first because it waits for fences through the command ring. The part after
// the block also runs when initialisation failed halfway.
LanthStatus LANTHTaskManagerGeneralPurpose::Release(Device& device) {
  if (m_initialized) {
    if (m_pOutputManager && !m_pOutputManager->Stop()) ZYL_REPORT("Failed to release OutputManager.");
    m_pOutputManager.reset();
    if (PurgeTaskQueue(device) != LanthStatus::Ok) ZYL_REPORT("Failed to purge task queue.");
    m_initialized = false;
  }
  // The tasks go before the buffers, since they hold views into the feedback and bitstream memory.
  m_taskRing.clear();
  m_pReferenceBuffer.reset();
  UnlockAndDrop(device, m_pFeedbackBuffer);
  UnlockAndDrop(device, m_pBitstreamBuffer);
  m_pFeedback = m_pBitstream = nullptr;
  m_spares = {};
  m_statistics.reset();
  return LanthStatus::Ok;
}

void LANTHTaskManagerH264Full::ChooseSizes(const Device& device) {
  const LanthSettings& settings = device.GetDeviceCapsInfo()->GetSettings();
  const uint32_t macroblocks = LanthMacroblocks(m_setup.width) * LanthMacroblocks(m_setup.height);
  // 8160 macroblocks need 5222400 bytes, already a multiple of 256. The ring then holds m_outputs
  // pictures of that size; a setting of 0 outputs gives an empty ring, which InitializeShared
  // refuses.
  m_taskBitstreamSize = AlignUp(macroblocks * kBytesPerMacroblock, 256);
  m_outputs = settings.depths.minOutputsFull;
  m_ringSize = m_outputs * m_taskBitstreamSize;
  m_tasks = settings.depths.feedbacksFull;
  m_extraFeedbackSize = settings.extraFeedbackSize;
}

LanthStatus LANTHTaskManagerH264Full::Initialize(Device& device, LanthNotification notification) {
  // ChooseSizes reads the caps without a check of its own, and InitializeShared needs the sizes it
  // sets.
  if (!device.GetDeviceCapsInfo()) return LanthStatus::Fail;
  ChooseSizes(device);
  return InitializeShared(device, notification);
}

LanthStatus LANTHTaskManagerH264Full::CreateTask(Device&, uint32_t index, std::unique_ptr<LANTHEncoderTask>& pTask) {
  const uint32_t entrySize = GetFeedbackEntrySize();
  const std::span<uint8_t> entry(m_pFeedback + kIndexBytes + size_t{index} * entrySize, entrySize);
  pTask = Make<LANTHEncoderTask>(m_ring, entry, BitstreamView(), lanth_copy::kFull);
  return pTask ? LanthStatus::Ok : LanthStatus::OutOfMemory;
}

// Lays out one NV12 surface: the motion area first, then the pictures, then the working buffers,
// and on request a blank picture in the last third.
LanthStatus LANTHTaskManagerH264Full::AllocateReferenceBuffersWithFlag(Device& device, bool shared) {
  const uint32_t width = m_setup.width;
  const uint32_t height = m_setup.height;
  const uint32_t alignedHeight = AlignUp(height, 32);
  {
    // This surface only serves to learn the pitches and is freed before the large one is made.
    SurfacePtr pProbe = MakeSurface(device, AlignUp(width, 16), alignedHeight, SurfaceFormatId::Nv12);
    if (!pProbe || !pProbe->GetPlane(0) || !pProbe->GetPlane(1)) return LanthStatus::Fail;
    m_lumaPitch = pProbe->GetPlane(0)->GetBytePitch();
    m_chromaPitch = pProbe->GetPlane(1)->GetBytePitch();
  }
  const uint32_t pitch = m_lumaPitch;
  const bool interlaced = m_setup.interlaced;
  // Counts macroblock rows, of one field when interlaced: a height of 1080 gives 68 rows, or 34
  // for a field.
  const uint32_t rows = interlaced ? (height + 31) / 32 : alignedHeight / 16;
  const uint32_t motionArea = AlignUp(AlignUp((LanthMacroblocks(width) + 1) / 2, 8) * rows, 256);
  // A macroblock row takes 16 lines of luma and 8 of chroma, hence 48 / 2 lines. With 68 rows and
  // a pitch of 2048 that is 3342336 bytes.
  const uint32_t pictureSize = AlignUp(rows * pitch * 48 / 2, 256);
  const uint32_t references = m_setup.referenceFrames;
  // One picture more than the references, for the one being coded. Interlaced, pictures and motion
  // area are doubled, as each field has its own.
  const uint32_t referenceArea =
      (interlaced ? 2 * references + 2 : references + 1) * pictureSize + (interlaced ? 2 * motionArea : motionArea);
  m_firstPicture = interlaced ? 2 * motionArea : motionArea;
  m_pictureSize = pictureSize;
  // One byte less than four working buffers, or eight with two instances, so that adding the pitch
  // before dividing rounds up to whole rows.
  const uint32_t working = m_setup.singleInstance ? 0x9FFFF : 0x13FFFF;
  uint32_t bufferRows = AlignUp((working + referenceArea + pitch) / pitch, 2);
  m_blankOffsets = {};
  if (m_setup.stream.blankPicture != 0) {
    // Has to be taken before bufferRows is tripled, as it is the size of one third.
    const uint32_t blank = bufferRows * pitch;
    m_blankOffsets = {blank, 2 * blank, 2 * blank + pitch * alignedHeight};
    bufferRows *= 3;
  }
  const uint32_t flags = surface_flag::kUsePool | surface_flag::kDecodeAccess | (shared ? surface_flag::kProtected : 0);
  m_pReferenceBuffer = MakeSurface(device, pitch, bufferRows, SurfaceFormatId::Nv12,
                                   {.pool = MemoryPool::PreferVisible, .flags = flags, .hostValue = 256});
  if (!m_pReferenceBuffer) return LanthStatus::Fail;
  if (m_setup.stream.blankPicture != 0) {
    SurfaceLock lock(device, *m_pReferenceBuffer);
    uint8_t* pBase = m_pReferenceBuffer->GetPlane(0) ? m_pReferenceBuffer->GetPlane(0)->GetCpuAddress() : nullptr;
    if (lock.GetStatus() != Status::Ok || !pBase) return LanthStatus::Fail;
    // Luma 16 and chroma 128 are black in limited range.
    std::memset(pBase + m_blankOffsets[1], 16, size_t{pitch} * alignedHeight);
    std::memset(pBase + m_blankOffsets[2], 128, size_t{pitch} * alignedHeight / 2);
  }
  // With two instances their buffers alternate: for i = 1 the first starts 0x50000 behind the
  // reference area and the second 0x78000. With one instance they follow each other without a gap.
  const uint32_t step = m_setup.singleInstance ? kWorkingBufferSize : 2 * kWorkingBufferSize;
  for (uint32_t i = 0; i < 4; ++i) {
    m_bufferDescription.firstOffsets[i] = referenceArea + i * step;
    m_bufferDescription.secondOffsets[i] = m_setup.singleInstance ? 0 : referenceArea + i * step + kWorkingBufferSize;
    m_bufferDescription.firstSizes[i] = kWorkingBufferSize;
    m_bufferDescription.secondSizes[i] = m_setup.singleInstance ? 0 : kWorkingBufferSize;
  }
  return LanthStatus::Ok;
}

// Makes the reference surface anew only when its protection differs from the one asked for. The
// pictures in the old surface are lost, which changed tells the caller. A failed allocation leaves
// no surface, and later calls return Fail.
LanthStatus LANTHTaskManagerH264Full::UpdateReferenceBuffers(Device& device, bool shared, bool& changed) {
  changed = false;
  if (!m_pReferenceBuffer) return LanthStatus::Fail;
  if (m_pReferenceBuffer->Traits().isProtected == shared) return LanthStatus::Ok;
  m_pReferenceBuffer.reset();
  ZYL_TRY(AllocateReferenceBuffersWithFlag(device, shared));
  changed = true;
  return LanthStatus::Ok;
}

LANTHTaskManagerH264FullPlayback::~LANTHTaskManagerH264FullPlayback() {
  ZYL_CHECK(m_inputSurfaces.empty(), "Input picture surface ring is not NULL!");
}

LanthStatus LANTHTaskManagerH264FullPlayback::Initialize(Device& device, LanthNotification notification) {
  ZYL_TRY(LANTHTaskManagerH264Full::Initialize(device, notification));
  // The base class has to run first because it sets m_tasks. One surface per task lets the write
  // index choose the input.
  m_inputSurfaces.resize(m_tasks);
  for (SurfacePtr& pSurface : m_inputSurfaces) {
    pSurface = MakeSurface(device, m_setup.width, m_setup.height, SurfaceFormatId::Nv12,
                           {.pool = MemoryPool::Cached,
                            .flags = surface_flag::kUsePool | surface_flag::kDecodeAccess,
                            .hostValue = 8,
                            .usage = SurfaceUsage::Dynamic});
    if (!pSurface) return LanthStatus::OutOfMemory;
  }
  return LANTHPicturePool::Create(device, m_setup.width, m_setup.height, false, m_pPool);
}

LanthStatus LANTHTaskManagerH264FullPlayback::Release(Device& device) {
  // The base class empties the task queue before the surfaces go. Its status is the one returned;
  // that of the pool is dropped.
  const LanthStatus status = LANTHTaskManagerH264Full::Release(device);
  m_inputSurfaces.clear();
  if (m_pPool) static_cast<void>(LANTHPicturePool::Destroy(device, std::move(m_pPool)));
  return status;
}

// Gives the surface of the task that the next SubmitTask sends, so it changes with each
// submission. Before Initialize the list is empty and the result is null.
Surface* LANTHTaskManagerH264FullPlayback::GetCurrentInputSurface() const {
  const uint32_t index = GetWriteIndex();
  return index < m_inputSurfaces.size() ? m_inputSurfaces[index].get() : nullptr;
}

}  // namespace zyl
