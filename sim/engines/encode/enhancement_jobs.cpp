/*
 * Takes one enhancement command per submission, told apart by the sequence of its package ids, and
 * checks it against the session's record in GPU memory. RunEnhancementJobs reads that record into
 * a local copy, lets the command's case check and change the copy, and writes it back at the end,
 * before the listener hears of the command. An initialisation sets the mark and the job count,
 * each job must carry the next number, and a close clears the record. No state is held outside the
 * session buffer.
 */
#include "sim/engines/encode/enhancement_jobs.h"

#include <array>
#include <type_traits>

#include "sim/engines/engine_fault.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kPackageWords = 64;
constexpr uint32_t kPackageBytes = kPackageWords * 4;

enum Id : uint32_t {
  kSession = 1,
  kTask = 2,
  kConfiguration = 3,
  kInput = 4,
  kSecondInput = 5,
  kPicture = 6,
  kOutput = 7,
  kInitialize = 0x8000001,
  kClose = 0x8000002,
  kProcess = 0x8000003,
};

constexpr uint32_t kSessionKind = 12;
// 128 KiB, the size looked up for the whole session buffer, though the record takes only the first
// 16 bytes.
constexpr uint64_t kSessionBufferBytes = 256 * 512;
constexpr uint32_t kEnhancementSessionMark = 0x544F4C4D;

// What the engine keeps of a session, at the start of its session buffer.
struct SessionRecord {
  // Equals kEnhancementSessionMark from initialisation to close; jobs and closes are refused
  // without it.
  uint32_t mark = 0;
  uint32_t width = 0;  // aligned, as the configuration gave it
  uint32_t height = 0;
  // Number of the last job done; the next must be one higher.
  uint32_t lastJob = 0;
};
static_assert(std::is_trivially_copyable_v<SessionRecord>);

// Each command's packages, in the order the firmware takes them.
constexpr std::array kInitializeOrder{kSession, kInitialize, kTask, kConfiguration};
// The task comes second here but third in an initialisation, so the payload indices in
// RunEnhancementJobs differ between the two cases.
constexpr std::array kJobOrder{kSession, kTask, kInput, kSecondInput, kPicture, kOutput, kProcess};
constexpr std::array kCloseOrder{kSession, kClose};

// The payload's words, counted from the package's third.
GpuAddress PackageAddressAt(std::span<const uint32_t> payload, size_t high) {
  return uint64_t{payload[high]} << 32 | payload[high + 1];
}

template <size_t N>
bool Follows(std::span<const uint32_t> words, const std::array<Id, N>& order) {
  // The size must match exactly, so a package too many is refused as well. The three orders have
  // 4, 7 and 2 packages, so no command can fit two of them.
  if (words.size() != N * kPackageWords) return false;
  for (size_t i = 0; i < N; ++i) {
    if (words[i * kPackageWords + 1] != order[i]) return false;
  }
  return true;
}

// Leaves out the length and the id, so payload[0] is the package's word 2 and 62 words remain.
std::span<const uint32_t> Payload(std::span<const uint32_t> words, size_t package) {
  return words.subspan(package * kPackageWords + 2, kPackageWords - 2);
}

void RequirePlane(const Submission& submission, GpuAddress address, const char* what) {
  Require(submission.Find(address, 1, what) != nullptr, "");
}

void CheckConfiguration(std::span<const uint32_t> p) {
  const uint32_t width = p[0], height = p[1];
  // p[2] and p[3] must stay below the alignment steps of width and height, 64 and 16.
  Require(width != 0 && height != 0 && width % 64 == 0 && height % 16 == 0 && p[2] < 64 && p[3] < 16,
          "the enhancement configuration gives no aligned picture size");
  // Rounds the width up to a multiple of 256: 1920 gives 2175 / 256 = 8, so 2048. Words 4 to 12 of
  // the payload must then equal the list below, with this value in words 5 and 6.
  const uint32_t rowBytes = (width + 255) / 256 * 256;
  const std::array<uint32_t, 9> rest{0, rowBytes, rowBytes, 64, 0, 64, 0, 3, 0};
  Require(std::equal(rest.begin(), rest.end(), p.begin() + 4), "the enhancement configuration's words are wrong");
}

// A surface package of kinds 5 and 6: the second plane's offset, the first's pitch twice, then its address.
void CheckSurfacePackage(const Submission& submission, std::span<const uint32_t> p, const char* what) {
  Require(p[0] == 0 && p[2] != 0 && p[2] == p[3], "an enhancement surface package has no pitch");
  RequirePlane(submission, PackageAddressAt(p, 4), what);
}

}  // namespace

void RunEnhancementJobs(const Submission& submission, const EnhancementListener& listener) {
  const std::span<const uint32_t> words = submission.Words();
  Require(!words.empty() && words.size() % kPackageWords == 0, "an enhancement command is not made of whole packages");
  for (size_t at = 0; at < words.size(); at += kPackageWords) {
    Require(words[at] == kPackageBytes, "an enhancement package is not 256 bytes long");
  }
  // Copies the words, so a listener may keep the command after the submission's memory is gone.
  EnhancementCommand command{.words = {words.begin(), words.end()}};
  if (Follows(words, kInitializeOrder)) {
    command.kind = EnhancementCommand::Kind::Initialize;
  } else if (Follows(words, kJobOrder)) {
    command.kind = EnhancementCommand::Kind::Job;
  } else {
    Require(Follows(words, kCloseOrder), "an enhancement command's packages are not in an order the engine takes");
    command.kind = EnhancementCommand::Kind::Close;
  }

  const std::span<const uint32_t> session = Payload(words, 0);
  Require(session[0] != 0 && session[3] == kSessionKind, "the enhancement session package is not the firmware's");
  const GpuAddress sessionBuffer = PackageAddressAt(session, 1);
  auto state = submission.Read<SessionRecord>(sessionBuffer, "the enhancement session buffer");
  Require(state.has_value() && submission.Find(sessionBuffer, kSessionBufferBytes, "the enhancement session buffer"),
          "");

  switch (command.kind) {
    case EnhancementCommand::Kind::Initialize: {
      const std::span<const uint32_t> task = Payload(words, 2);
      // The task's size counts its own package and those after it: here the task and the
      // configuration.
      Require(task[0] == 2 * kPackageBytes, "the initialisation's task does not cover its configuration");
      const std::span<const uint32_t> configuration = Payload(words, 3);
      CheckConfiguration(configuration);
      // The old mark is not looked at, so initialising an open session again simply starts it
      // over. The last job is set one below the task's number because the first job carries that
      // same number: an initialisation with 1 stores 0 and expects job 1. With 0 the unsigned
      // subtraction wraps, and adding one wraps it back to 0.
      command.jobNumber = task[1];
      *state = {.mark = kEnhancementSessionMark,
                .width = configuration[0],
                .height = configuration[1],
                .lastJob = task[1] - 1};
      break;
    }
    case EnhancementCommand::Kind::Job: {
      Require(state->mark == kEnhancementSessionMark, "an enhancement job comes before its session was initialised");
      const std::span<const uint32_t> task = Payload(words, 1);
      // Task, two inputs, picture and output make five; the closing process package is not
      // counted.
      Require(task[0] == 5 * kPackageBytes, "the job's task does not cover its surfaces");
      Require(task[1] == state->lastJob + 1, "an enhancement job is not numbered after the last");
      const std::span<const uint32_t> input = Payload(words, 2);
      RequirePlane(submission, PackageAddressAt(input, 0), "the enhancement input's first plane");
      RequirePlane(submission, PackageAddressAt(input, 2), "the enhancement input's second plane");
      Require(input[4] != 0 && input[5] != 0 && input[6] == 0, "the enhancement input has no pitch");
      // The status address travels in the input package, at payload words 7 and 8, and is first
      // used by the write below.
      const GpuAddress status = PackageAddressAt(input, 7);
      CheckSurfacePackage(submission, Payload(words, 3), "the enhancement's second input");
      CheckSurfacePackage(submission, Payload(words, 4), "the enhancement session's picture");
      const std::span<const uint32_t> output = Payload(words, 5);
      RequirePlane(submission, PackageAddressAt(output, 0), "the enhancement output");
      Require(output[3] != 0 && output[4] != 0 && output[5] != 0, "the enhancement output has no size or pitch");
      command.jobNumber = task[1];
      state->lastJob = task[1];
      // Comes after all the checks of the job, so a refused job never shows its number as done.
      Require(submission.Write(status, task[1], "the enhancement status buffer"), "");
      break;
    }
    // Clearing the record removes the mark, so a later job or a second close is refused until the
    // session is initialised again.
    case EnhancementCommand::Kind::Close:
      Require(state->mark == kEnhancementSessionMark, "an enhancement session is closed that was never opened");
      *state = {};
      break;
  }
  Require(submission.Write(sessionBuffer, *state, "the enhancement session buffer"), "");
  if (listener) listener(command);
}

}  // namespace zyl::sim
