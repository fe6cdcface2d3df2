/*
 * Checks one buffer of the thin path and turns it into an EncrCommand for the listener.
 * IsEncrCommand looks at the session package only; RunEncrCommand then takes the context from it
 * and exactly one operation, which must fill the rest of the buffer. Nothing is kept between
 * buffers, so a job is not matched against an earlier initialisation.
 */
#include "sim/engines/encode/encr_commands.h"

#include "sim/engines/engine_fault.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kEncrSessionBytes = 12;
constexpr uint32_t kEncrSessionId = 3;
constexpr uint32_t kEncrInitializeId = 0x1000001;
constexpr uint32_t kEncrCloseId = 0x2000001;
constexpr uint32_t kEncrJobId = 0x3000006;
// Eleven words: size, id, three parameters and three addresses of two words each.
constexpr uint32_t kEncrJobBytes = 44;

GpuAddress EncrAddressAt(std::span<const uint32_t> words, size_t high) {
  return uint64_t{words[high]} << 32 | words[high + 1];
}

}  // namespace

bool IsEncrCommand(std::span<const uint32_t> words) {
  return words.size() >= 3 && words[0] == kEncrSessionBytes && words[1] == kEncrSessionId;
}

// Takes words[2] before it checks any size, so it may run only on a buffer that IsEncrCommand has
// accepted.
void RunEncrCommand(const Submission& submission, const EncrListener& listener) {
  const std::span<const uint32_t> words = submission.Words();
  EncrCommand command{.context = words[2], .bytes = words.size() * 4};
  Require(command.context != 0, "the session package of the thin path names no context");
  Require(words.size() >= 5, "the thin path's buffer holds no operation");
  const std::span<const uint32_t> operation = words.subspan(3);
  switch (operation[1]) {
    case kEncrInitializeId:
    case kEncrCloseId:
      Require(operation[0] == 8 && operation.size() == 2, "an operation of the thin path is not of its size");
      command.kind = operation[1] == kEncrInitializeId ? EncrCommand::Kind::Initialize : EncrCommand::Kind::Close;
      break;
    case kEncrJobId:
      Require(operation[0] == kEncrJobBytes && operation.size() == kEncrJobBytes / 4,
              "a job of the thin path is not of its size");
      command.kind = EncrCommand::Kind::Job;
      for (size_t i = 0; i < 3; ++i) command.parameters[i] = operation[2 + i];
      for (size_t i = 0; i < 3; ++i) {
        // The high word comes first: surface 0 lies in operation words 5 and 6, surface 2 in words
        // 9 and 10.
        command.surfaces[i] = EncrAddressAt(operation, 5 + 2 * i);
        Require(submission.Find(command.surfaces[i], 1, "a surface of the thin path's job") != nullptr, "");
      }
      break;
    default: throw EngineFault("the thin path's buffer holds an operation of no kind that this engine knows");
  }
  if (listener) listener(command);
}

}  // namespace zyl::sim
