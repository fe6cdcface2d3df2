/*
 * Checks the indirect buffers of queued instructions and turns each into a job for the listener.
 * RunQueuedInstructions walks the submission, and RunBuffer takes one buffer: the header, the
 * copy, then surface packages until the header's length is used up. PayloadBytesOf settles a
 * package's size before ReadSurface indexes into its payload, so that order must stay. Nothing is
 * kept from one buffer to the next.
 */
#include "sim/engines/encode/queue_instructions.h"

#include <algorithm>

#include "sim/engines/engine_fault.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kHeaderId = 0x30000001;
constexpr uint32_t kHeaderVersion = 4;
constexpr uint32_t kCopyId = 0x32000001;
constexpr uint32_t kTwoPlaneId = 0x32000002;
constexpr uint32_t kOnePlaneId = 0x32000003;
constexpr uint32_t kBufferRangeId = 0x32000004;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kCopyBytes = 20;
constexpr uint32_t kMaxBytes = 16'384;
// The tiling codes that the engine knows: 0 linear, 1 to 11 its swizzled layouts.
constexpr uint32_t kLastTilingCode = 11;

// This queue writes addresses low word first.
GpuAddress LowFirstAddressAt(std::span<const uint32_t> words, size_t at) {
  // The high word is widened before the shift, which would otherwise be lost in 32 bits: the words
  // 0x1000, 0x1 give 0x100001000.
  return uint64_t{words[at + 1]} << 32 | words[at];
}

void RequireSurface(const Submission& submission, GpuAddress address, const char* what) {
  // Asks for a single byte, so this settles where a surface starts, not how far it reaches.
  Require(submission.Find(address, 1, what) != nullptr, "");
}

// `p` is the payload without the package's size and id words. The highest index read for each
// kind, 5, 10 or 3, matches the 24, 44 or 16 bytes of PayloadBytesOf, so the two must change
// together.
QueuedSurface ReadSurface(const Submission& submission, uint32_t id, std::span<const uint32_t> p) {
  QueuedSurface surface{.slot = p[0]};
  switch (id) {
    case kOnePlaneId:
      surface.kind = QueuedSurface::Kind::OnePlane;
      surface.planes = {LowFirstAddressAt(p, 1)};
      surface.pitches = {p[3]};
      surface.tiling = p[4];
      surface.attribute = p[5];
      break;
    case kTwoPlaneId:
      surface.kind = QueuedSurface::Kind::TwoPlanes;
      Require(LowFirstAddressAt(p, 3) == LowFirstAddressAt(p, 1),
              "a two-plane surface does not repeat its first plane's address");
      surface.planes = {LowFirstAddressAt(p, 1), LowFirstAddressAt(p, 5)};
      surface.pitches = {p[7], p[8]};
      surface.tiling = p[9];
      surface.attribute = p[10];
      break;
    // Only the buffer range gets here, as RunBuffer has turned away unknown ids. It leaves the
    // pitches empty and the tiling 0, so the checks below pass for it.
    default:
      surface.kind = QueuedSurface::Kind::BufferRange;
      surface.planes = {LowFirstAddressAt(p, 1)};
      surface.attribute = p[3];
      break;
  }
  for (GpuAddress plane : surface.planes) RequireSurface(submission, plane, "a surface of the queued instructions");
  for (uint32_t pitch : surface.pitches) Require(pitch != 0, "a surface of the queued instructions has no pitch");
  Require(surface.tiling <= kLastTilingCode, "a surface of the queued instructions has an unknown tiling code");
  Require(surface.attribute <= 1, "a surface of the queued instructions has an unknown attribute");
  return surface;
}

uint32_t PayloadBytesOf(uint32_t id) {
  switch (id) {
    case kOnePlaneId: return 24;
    case kTwoPlaneId: return 44;
    case kBufferRangeId: return 16;
    // 0 can stand for an unknown id because every known kind has a payload. The header and copy
    // ids land here too, so neither may come again among the surfaces.
    default: return 0;
  }
}

// One indirect buffer; answers its length in words.
size_t RunBuffer(const Submission& submission, std::span<const uint32_t> words, const QueueListener& listener) {
  // The length is tested first, so the indexing stays in range: 36 bytes are 9 words, up to the
  // copy's count in word 8.
  Require(words.size() >= (kHeaderBytes + kCopyBytes) / 4 && words[0] == kHeaderBytes && words[1] == kHeaderId &&
              words[2] == kHeaderVersion,
          "the queue's indirect buffer does not open with its header");
  const uint32_t total = words[3];
  Require(total % 4 == 0 && total >= kHeaderBytes + kCopyBytes && total <= kMaxBytes && total / 4 <= words.size(),
          "the queue's header gives a length that does not fit the buffer");
  // The header's length, not the submission's, bounds all that follows; words behind it belong to
  // the next buffer.
  const std::span<const uint32_t> buffer = words.first(total / 4);
  Require(buffer[4] == kCopyBytes && buffer[5] == kCopyId, "the queue's header is not followed by the copy");

  QueuedInstructions job{.engineType = submission.GetEngineType()};
  const uint32_t count = buffer[8];
  Require(count != 0, "the copy of the queued instructions is empty");
  const std::span<uint8_t> copy =
      RequireMemory(submission, LowFirstAddressAt(buffer, 6), count, "the queued instructions");
  job.instructions.assign(reinterpret_cast<const std::byte*>(copy.data()),
                          reinterpret_cast<const std::byte*>(copy.data()) + copy.size());

  // With one single-plane surface the total is 36 + 32 = 68 bytes, so `at` goes from 9 to 17 and
  // the loop ends.
  for (size_t at = (kHeaderBytes + kCopyBytes) / 4; at < buffer.size();) {
    Require(buffer.size() - at >= 2, "a package header of the queue is cut short");
    const uint32_t size = buffer[at];
    const uint32_t id = buffer[at + 1];
    const uint32_t payloadBytes = PayloadBytesOf(id);
    Require(payloadBytes != 0, "the queue's buffer holds a package of no kind that this engine knows");
    Require(size == payloadBytes + 8 && size / 4 <= buffer.size() - at,
            "a surface package of the queue is not of its size");
    job.surfaces.push_back(ReadSurface(submission, id, buffer.subspan(at + 2, payloadBytes / 4)));
    at += size / 4;
  }
  // Called only once every package has passed. The job lives until this function returns, so a
  // listener that needs it longer must copy it.
  if (listener) listener(job);
  return buffer.size();
}

}  // namespace

// The firmware's own session header has the same id, with another version, and packages of its own behind it.
bool IsQueuedInstructions(std::span<const uint32_t> words) {
  // Leaves the sizes and the total to RunBuffer, so a damaged queue buffer still counts as one and
  // ends in a fault there.
  return words.size() >= 6 && words[1] == kHeaderId && words[2] == kHeaderVersion && words[5] == kCopyId;
}

// Each buffer takes at least 9 words, so the loop ends. Jobs before a faulty buffer have already
// reached the listener.
void RunQueuedInstructions(const Submission& submission, const QueueListener& listener) {
  std::span<const uint32_t> words = submission.Words();
  while (!words.empty()) words = words.subspan(RunBuffer(submission, words, listener));
}

}  // namespace zyl::sim
