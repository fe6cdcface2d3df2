/*
 * Carries out one submission: it is parsed into a DecodeJob, matched to a stream by its handle,
 * checked, decoded and answered with a feedback record. A create message has to precede a stream's
 * pictures, and destroy drops the stream with its decoder. What lasts between submissions is the
 * map of streams and one picture counter, whose numbers FollowReferences leaves in picture buffers
 * and looks for later. Faults thrown on the way end the submission and surface through
 * ReportingFaults.
 */
#include "sim/engines/decode_engine.h"

#include "sim/engines/output_scaler.h"

namespace zyl::sim {
namespace {

using namespace engine;

constexpr uint32_t kHistogramBins = 64;

// What the parts of the newer codecs have in common.
struct PictureFacts {
  uint8_t index = 0;
  ByteVector references;  // those that have an index, in the part's order
  OutputSelection output{};
  bool multiview = false;
};

ByteVector IndexesOf(ByteView entries) {
  ByteVector indexes;
  for (const uint8_t entry : entries) {
    // The bits outside the mask are flags and are dropped. An entry with all of the mask's bits
    // set names no picture and is skipped, so the result can be shorter than the input.
    const uint8_t index = entry & dxva::kPictureIndexMask;
    if (index != dxva::kPictureIndexMask) indexes.push_back(index);
  }
  return indexes;
}

PictureFacts FactsOf(const EngineMessage& message) {
  switch (message.common.codecId) {
    case CodecId::H264:
    case CodecId::H264Perf: {
      const auto part = message.CodecPart<H264Part>();
      return {.index = static_cast<uint8_t>(part.decodedPictureIndex),
              .references = IndexesOf(part.refFrameList),
              .multiview = part.profile == H264Profile::Multiview || part.multiview.numViews > 1};
    }
    case CodecId::Hevc: {
      const auto part = message.CodecPart<HevcPart>();
      return {part.decodedPictureIndex, IndexesOf(part.refPicList), part.output};
    }
    case CodecId::Vp9: {
      const auto part = message.CodecPart<Vp9Part>();
      return {part.decodedPictureIndex, IndexesOf(part.refFrameMap), part.output};
    }
    case CodecId::Av1: {
      const auto part = message.CodecPart<Av1Part>();
      return {part.decodedPictureIndex, IndexesOf(part.refFrameMap), part.output};
    }
    // The other codecs get no references, so if their message carries reference buffers,
    // FollowReferences accepts only a count of zero.
    default: return {};
  }
}

void CheckBuffers(const DecodeJob& job) {
  const CommonParameters& common = job.Message().common;
  const bool idct = common.codecId == CodecId::Mpeg2Idct || common.codecId == CodecId::Vc1Idct;
  // The IDCT codecs take residuals in place of a bitstream, and dataSize then measures those.
  job.RequireSize(idct ? BufferKind::Residuals : BufferKind::Bitstream, common.dataSize);
  // targetSize describes the plain target only. For a scaled target one byte is asked for here,
  // which merely proves that the buffer is present.
  job.RequireSize(job.Message().scaled.control.outputEnabled ? BufferKind::ScaledTarget : BufferKind::Target,
                  job.Message().scaled.control.outputEnabled ? 1 : common.targetSize);
  Require(common.contextSize != 0 || job.Message().references, "the engine has nowhere to keep reference pictures");
  for (const auto& [kind, size] : {std::pair{BufferKind::Context, common.contextSize},
                                   {BufferKind::SecondContext, common.secondContextSize},
                                   {BufferKind::Work, common.workBufferSize},
                                   {BufferKind::PictureParameters, common.pictureParameterSize},
                                   {BufferKind::MacroblockControl, common.macroblockControlSize}}) {
    // A size of zero means that the buffer is not used. Asking for it anyway would throw, because
    // AddressOf rejects a buffer without an address.
    if (size != 0) job.RequireSize(kind, size);
  }
}

void WriteHistogram(const DecodeJob& job, const PlanarPicture& picture) {
  std::array<uint32_t, kHistogramBins> bins{};
  for (uint32_t y = 0; y < picture.Height(); ++y) {
    // Scaling by the depth spreads the full sample range over the bins: 255 at 8 bits and 1023 at
    // 10 bits both land in bin 63. Only luma is counted.
    for (uint32_t x = 0; x < picture.Width(); ++x) ++bins[picture.Sample(0, x, y) * kHistogramBins >> picture.bitDepth];
  }
  job.GetSubmission().Write(job.AddressOf(BufferKind::Histogram), bins, "the histogram");
}

void WriteOutputs(const DecodeJob& job, const DecodedPicture& picture, OutputSelection output) {
  const CommonParameters& common = job.Message().common;
  // Scaled output takes precedence over the codec's own layout, and replaces the plain target
  // instead of adding to it. The histogram below is taken from the decoded picture in either case.
  if (job.Message().scaled.control.outputEnabled) {
    WriteScaledPicture(job, picture);
  } else if (common.codecId == CodecId::Mjpeg) {
    WriteJpegPicture(job.GetSubmission(), job.AddressOf(BufferKind::Target), common.target, picture);
  } else {
    WriteSemiPlanar(job.GetSubmission(), job.AddressOf(BufferKind::Target), common.target, output, picture);
  }
  if (common.pictureFlags & kTakeHistogram) WriteHistogram(job, picture);
}

template <typename Feedback>
void FillFeedback(const DecodeJob& job, uint32_t status) {
  const EngineMessage& message = job.Message();
  // The record is read first and written back whole, so the fields not set here keep what the
  // driver put in them.
  auto feedback = job.Read<Feedback>(BufferKind::Feedback);
  feedback.status = status;
  feedback.feedbackNumber = message.feedbackNumber;
  feedback.streamHandle = message.streamHandle;
  const uint32_t blocks = (message.common.width / kMacroblockSize) * (message.common.height / kMacroblockSize);
  feedback.affectedBlocks = status == kFeedbackDecoded ? 0 : blocks;
  job.GetSubmission().Write(job.AddressOf(BufferKind::Feedback), feedback, "the feedback");
}

void WriteFeedback(const DecodeJob& job, uint32_t status) {
  // The first field tells the forms apart. The container is checked against the total size it
  // states, a flat record against its own header size, before anything is written.
  const auto header = job.Read<FeedbackContainerHeader>(BufferKind::Feedback);
  if (header.headerSize == FeedbackContainerHeader::kSize) {
    job.RequireSize(BufferKind::Feedback, header.totalSize);
    return FillFeedback<FeedbackContainerHeader>(job, status);
  }
  Require(header.headerSize == kFeedbackSize || header.headerSize == kLargeFeedbackSize,
          "the feedback is not prepared");
  job.RequireSize(BufferKind::Feedback, header.headerSize);
  FillFeedback<FlatFeedback>(job, status);
}

}  // namespace

void DecodeEngine::Execute(const Submission& submission) {
  ReportingFaults(submission, [&] {
    // The job is built inside the callback so that faults in parsing are reported like those in
    // decoding.
    const DecodeJob job(submission);
    switch (job.Message().type) {
      case MessageType::Create: return Create(job.Message());
      case MessageType::Decode: return Decode(job);
      // A decoder that puts off its create message may never have sent it.
      case MessageType::Destroy: return static_cast<void>(m_streams.erase(job.Message().streamHandle));
    }
    throw EngineFault("a message is of no known type");
  });
}

void DecodeEngine::Create(const EngineMessage& message) {
  // Both checks come before the insertion, so a refused message leaves no stream behind. The
  // decoder itself is made with the first picture.
  Require(!m_streams.contains(message.streamHandle), "a stream is created twice");
  Require(message.common.width != 0 && message.common.height != 0, "a stream is created without a size");
  m_streams[message.streamHandle].codec = message.common.codecId;
}

void DecodeEngine::Decode(const DecodeJob& job) {
  const EngineMessage& message = job.Message();
  // This must precede the lookup below, since operator[] would silently create a stream for an
  // unknown handle.
  Require(m_streams.contains(message.streamHandle), "a picture belongs to no stream");
  Stream& stream = m_streams[message.streamHandle];
  Require(message.common.codecId == stream.codec, "a picture is not of its stream's codec");
  CheckBuffers(job);
  // FollowReferences runs only when pictures have buffers of their own and there is no context
  // buffer. It also stamps the current picture, so it is called even if no decoder will make the
  // picture.
  const bool referencesHold = !message.references || message.common.contextSize != 0 || FollowReferences(job, stream);

  if (!stream.pDecoder && m_makesPictures) stream.pDecoder = MakePictureDecoder(stream.codec);
  const PictureFacts facts = FactsOf(message);
  // Without a decoder, or with several views, the target and histogram stay untouched and the
  // status rests on the references alone.
  if (!stream.pDecoder || facts.multiview)
    return WriteFeedback(job, referencesHold ? kFeedbackDecoded : kFeedbackDamaged);

  const std::optional<DecodedPicture> picture = stream.pDecoder->Decode(job);
  if (!picture) return WriteFeedback(job, kFeedbackNotDecoded);
  WriteOutputs(job, *picture, facts.output);
  // Feedback comes last: if writing the outputs throws, no status claims a decoded picture.
  WriteFeedback(job, picture->damaged || !referencesHold ? kFeedbackDamaged : kFeedbackDecoded);
}

// The software decoder keeps the real references. A number left in each picture's buffer shows whether an engine
// would have found them. A buffer that holds another picture is what the driver hands over for a reference that it
// gave up, on a change of size or because an earlier picture no longer named it: hardware predicts from whatever the
// buffer holds, so the picture is made and reported damaged.
bool DecodeEngine::FollowReferences(const DecodeJob& job, Stream& stream) {
  const Submission& submission = job.GetSubmission();
  const ReferenceBuffers& buffers = *job.Message().references;
  const PictureFacts facts = FactsOf(job.Message());
  // Address i belongs to reference i. Both lists leave out the absent entries, so a differing
  // count would pair pictures with the wrong buffers.
  Require(buffers.referenceCount == facts.references.size(), "the references and their buffers differ in number");
  // Stamps of pictures that are no longer named are forgotten. This happens before the current
  // picture is stamped, so its own stamp lasts at least until the next picture.
  std::erase_if(stream.stamps,
                [&](const auto& stamp) { return std::ranges::count(facts.references, stamp.first) == 0; });

  bool hold = true;
  for (size_t i = 0; i < facts.references.size(); ++i) {
    const GpuAddress address = uint64_t{buffers.addressHigh[i]} << 32 | buffers.addressLow[i];
    const auto found = submission.Read<uint64_t>(address, "a reference picture");
    const auto expected = stream.stamps.find(facts.references[i]);
    // A reference without a stamp counts as held, there being nothing to compare. The loop goes on
    // after a mismatch so that the remaining buffers are still read.
    hold = hold && (expected == stream.stamps.end() || found == expected->second);
  }

  const GpuAddress current = uint64_t{buffers.currentAddressHigh} << 32 | buffers.currentAddressLow;
  // The write below touches only eight bytes, so the full size is checked separately. Widening one
  // term keeps the sum from overflowing 32 bits.
  Require(submission.Find(current, uint64_t{buffers.luma.size} + buffers.chroma.size, "the picture's buffer"), "");
  // Stamping follows the comparisons because the current buffer may have held a reference. The
  // counter is raised first, so stamps start at 1 and zeroed memory does not pass for a picture.
  submission.Write(current, stream.stamps[facts.index] = ++m_pictureCount, "the picture's buffer");
  return hold;
}

}  // namespace zyl::sim
