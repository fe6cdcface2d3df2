/*
 * Plays the part of a client against the simulated host and kernel, and checks both the answers it
 * gets and the streams that come out. Encoding runs in a set order: handshake, create, settings if
 * needed, then the pictures, with outputs taken along the way and once more at the end. The joined
 * output bytes go to a decoder or a header tracer, whose findings are held against the input clip.
 * Other tests send single requests and compare result codes and answer words. The parameterised
 * tests run once for each chip and host listed at the end, while the host access test starts a
 * host of its own to wrap its callbacks.
 */
#include <gmock/gmock.h>

#include "encode/legacy/legacy_rig.h"
#include "sim/host/lanth_client.h"
#include "support/clips.h"
#include "support/lavfi.h"
#include "support/pictures.h"
#include "support/stream_checks.h"
#include "zyl/d3d11/device.h"
#include "zyl/escape_adapter.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using Result = lanth_encode::Result;

// One run of a parameterised test. The host has a default, so a case that names just its chip,
// such as {{110, 20}}, runs on Direct3D 11.
struct ChannelCase {
  ChipId chip;
  sim::HostKind host = sim::HostKind::D3d11;
};

class LanthChannel : public DeviceTest, public testing::WithParamInterface<ChannelCase> {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp and already offers GetParam here, so
  // the options hold the case's chip and host before any set-up step runs.
  LanthChannel() {
    options.chip = GetParam().chip;
    options.host = GetParam().host;
  }

  // The outputs of a 176 x 144 stream of `clip` at a fixed QP, in their order, and their bytes joined.
  sim::ByteVector EncodeClip(const Clip& clip, uint32_t qp, size_t& outputCount) {
    // The checks in this method are EXPECT ones because ASSERT returns without a value, which a
    // method that returns the stream cannot do. After a failure the method therefore runs on, and
    // the caller's own checks of the count and the decoded pictures follow.
    sim::LanthEncoderClient client(host());
    EXPECT_EQ(client.Handshake(), Result::Ok);
    EXPECT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
    EXPECT_EQ(client.SetRates({.qp = qp}), Result::Ok);
    std::vector<sim::LanthEncoderClient::Output> outputs;
    for (const Picture& picture : clip) {
      // Each picture has a surface of its own that is gone at the end of its turn, after its
      // encode call and the first try at taking outputs.
      const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(picture);
      uint32_t taskId = 0;
      EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
      EXPECT_EQ(client.TakeOutputs(outputs), Result::Ok);
    }
    // The flush comes before the last taking, so that outputs still held back reach the list too.
    // TakeOutputs adds to the list over the calls; that is why its final size can be compared with
    // the number of pictures.
    EXPECT_EQ(client.Flush(), Result::Ok);
    EXPECT_EQ(client.TakeOutputs(outputs), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    outputCount = outputs.size();
    sim::ByteVector stream;
    for (const auto& output : outputs) stream.insert(stream.end(), output.bytes.begin(), output.bytes.end());
    return stream;
  }
};

TEST_P(LanthChannel, AClientEncodesAStreamThatDecodes) {
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 10, 3);
  size_t outputs = 0;
  const sim::ByteVector stream = EncodeClip(clip, 26, outputs);
  // One output a picture: a picture that was dropped, or split over two outputs, would change the
  // count before any decoding is tried.
  ASSERT_EQ(outputs, clip.size());
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), clip.size());
  // The mean over all ten pictures must exceed 34 dB, which a stream that decodes without messages
  // but shows the wrong content would miss.
  EXPECT_GT(MeanPsnr(decoded, clip, 0, clip.size()), 34);
}

// An RGB picture reaches the engine in the studio-range BT.601 that a decoder assumes of the stream: at a fine QP the
// decoded planes lie close to libswscale's conversion of the same picture, without the half-code bias of a matrix
// whose offsets fall between codes.
TEST_P(LanthChannel, AnRgbInputDecodesAsLibswscaleConvertsIt) {
  constexpr uint32_t kWidth = 176, kHeight = 144;
  // Both clips come from this one source, so they differ in the conversion alone: the first is
  // handed over as RGB for the encoder's side to convert, the second has been through libswscale's
  // scale filter.
  const std::string source = "mandelbrot=size=176x144:rate=30,gblur=sigma=1.5,format=rgb24";
  const Clip rgb = Generated(source, 3, Format::Argb);
  const Clip reference = Generated(source + ",scale=out_color_matrix=bt601:out_range=tv:flags=area", 3);
  size_t outputs = 0;
  // A QP of 4 keeps the coding loss small. At the 26 of the test above, that loss would hide the
  // conversion error that the limits below are meant to measure.
  const sim::ByteVector stream = EncodeClip(rgb, 4, outputs);
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), rgb.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const auto got = decoded[i].Bytes(), expected = reference[i].Bytes();
    // The luma plane is the first 176 x 144 = 25344 bytes and all after it is chroma. The two
    // parts are measured apart because they have different limits, 48 dB and 54 dB.
    const size_t lumaBytes = size_t{kWidth} * kHeight;
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_GT(PlanePsnr(got.first(lumaBytes), expected.first(lumaBytes)), 48) << i;
    EXPECT_GT(PlanePsnr(got.subspan(lumaBytes), expected.subspan(lumaBytes)), 54) << i;
    // The differences are summed with their sign, so scattered rounding errors cancel while a
    // constant offset adds up. A chroma offset that is half a code out would give a mean near 0.5,
    // well over the limit of 0.15, though it might cost little PSNR.
    double bias = 0;
    for (size_t k = lumaBytes; k < got.size(); ++k) bias += static_cast<double>(got[k]) - expected[k];
    EXPECT_LT(std::abs(bias) / static_cast<double>(got.size() - lumaBytes), 0.15) << i;
  }
}

TEST_P(LanthChannel, HandshakesSetTheRevisionOrAreRefused) {
  struct Case {
    uint32_t version;
    Result result;
  };
  // The high half of the word is the version and the low half its revision. Whole versions pass
  // here from 2 (0x20000) to 31 (0x1F0000), and 0x1FFFF is the last word below 2. Of the words
  // with a nonzero low half only 0x120003 passes: 0x120002 is one revision short of it, and
  // 0x130001 shows that a higher version does not make up for a revision.
  for (const Case& c : {Case{0x20000, Result::Ok}, Case{0x1F0000, Result::Ok}, Case{0x120003, Result::Ok},
                        Case{0x120002, Result::IncompatibleVersion}, Case{0x130001, Result::IncompatibleVersion},
                        Case{0x1FFFF, Result::IncompatibleVersion}}) {
    // A new client for each case, so that no handshake meets the state that an earlier one left.
    sim::LanthEncoderClient client(host());
    EXPECT_EQ(client.Handshake(c.version), c.result) << std::hex << c.version;
  }
}

// The answer is 0x60000 whichever accepted version was asked for, be it the higher 0x90000 or the
// lower 0x20000. A nonzero low half is refused even on that same version, as 0x60001 shows. After
// a refusal the answer word is not looked at.
TEST_P(LanthChannel, DisplayHandshakesTakeWholeVersionsFromTwoOn) {
  using Function = sim::LanthEncoderClient::Function;
  sim::LanthEncoderClient client(host());
  for (const auto& [version, result] :
       {std::pair{0x90000u, Result::Ok}, std::pair{0x20000u, Result::Ok},
        std::pair{0x60001u, Result::IncompatibleVersion}, std::pair{0x1FFFFu, Result::IncompatibleVersion}}) {
    uint32_t answer = 0;
    EXPECT_EQ(client.SendWord(Function::DisplayVersion, version, answer), result) << std::hex << version;
    if (result == Result::Ok) EXPECT_EQ(answer, 0x60000u);
  }
}

// Codec ids in the order of the engine's mode bits; the display mode is never listed, nor the scalable coder to a
// client older than revision 4.
TEST_P(LanthChannel, TheCodecListFollowsTheEngineModesAndTheRevision) {
  using Function = sim::LanthEncoderClient::Function;
  // A handshake version and the codec ids that the client must then be given, in this order.
  struct Case {
    uint32_t version;
    std::vector<uint32_t> codecs;
  };
  // Version 4 gets all three ids, with 3 between 1 and 2, so the list is not sorted by number.
  // Version 3 gets the same list without the 3.
  for (const Case& c : {Case{0x40000, {1, 3, 2}}, Case{0x30000, {1, 2}}}) {
    sim::LanthEncoderClient client(host());
    ASSERT_EQ(client.Handshake(c.version), Result::Ok);
    // The first word of each block equals the block's size in bytes: 16 for four words here, 24
    // for the six words of the list call below.
    const std::array<uint32_t, 4> any{16};
    // The 7 and the 99 are filler that the call has to overwrite: word 1 must come back as 0 and
    // word 2 as the number of codecs, so an untouched block fails.
    std::array<uint32_t, 4> count{16, 7, 99, 0};
    ASSERT_EQ(client.Send(Function::CountCodecs, any.data(), count.data()), Result::Ok);
    EXPECT_EQ(count[1], 0u);
    EXPECT_EQ(count[2], c.codecs.size()) << std::hex << c.version;

    // Four entries are more than either case needs, so the buffer itself is never the limit; the
    // capacity word in the request is.
    std::vector<uint32_t> list(4, 0xEE);
    std::array<uint32_t, 6> output{24, 7, 99, 0};
    const uint64_t listAddress = reinterpret_cast<uintptr_t>(list.data());
    // The list's 64-bit address fills words 4 and 5 of the block. It is copied bytewise because an
    // array of 32-bit words may be neither aligned for a 64-bit store nor written as one.
    std::memcpy(&output[4], &listAddress, sizeof(listAddress));
    const std::array<uint32_t, 4> capacity{16, 0, static_cast<uint32_t>(c.codecs.size()), 0};
    ASSERT_EQ(client.Send(Function::ListCodecs, capacity.data(), output.data()), Result::Ok);
    EXPECT_EQ(output[2], c.codecs.size());
    // Cuts off the entries that the call had no codec for, which still hold 0xEE and would spoil
    // the comparison.
    list.resize(c.codecs.size());
    EXPECT_EQ(list, c.codecs) << std::hex << c.version;

    // One entry less than needed, 2 for the three codecs or 1 for the two: the call must answer
    // with an error of its own and not with a shortened list.
    const std::array<uint32_t, 4> short_{16, 0, static_cast<uint32_t>(c.codecs.size()) - 1, 0};
    EXPECT_EQ(client.Send(Function::ListCodecs, short_.data(), output.data()), Result::ListTooSmall);
  }
}

// The client's word keeps its top twelve bits and takes the adapter's bus, device and function below them.
TEST_P(LanthChannel, TheEngineVersionWordCarriesTheAdaptersLocation) {
  // The three values differ and reach into the high bits of their fields, so a swapped or wrongly
  // shifted field changes the word.
  kernel().KernelInfo().location = {.bus = 0xA7, .device = 0x1B, .function = 5, .reserved = 0};
  sim::LanthEncoderClient client(host());
  // This one word is both request and answer, and the output block plays no part. Its low twenty
  // bits all start as ones, so any of them that the call fails to replace shows.
  uint32_t word = 0xABCFFFFF;
  std::array<uint32_t, 4> ignored{16};
  ASSERT_EQ(client.Send(sim::LanthEncoderClient::Function::EngineVersion, &word, ignored.data()), Result::Ok);
  // 0xA7 << 8 is 0xA700, 0x1B << 3 is 0xD8 and the function adds 5, which makes 0xABC0A7DD. Bits
  // 16 to 19 must come back as zeros.
  EXPECT_EQ(word, 0xABC00000u | 0xA7u << 8 | 0x1Bu << 3 | 5u) << std::hex << word;
}

TEST_P(LanthChannel, AHandleThatNamesNoEncoderIsRefused) {
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  // Kept before the destroy, so that the calls below use a value that did name an encoder a moment
  // ago and not one that never existed.
  const uint64_t handle = client.Handle();
  ASSERT_EQ(client.Destroy(), Result::Ok);
  // A second destroy of the same handle, and any call on it, find nothing.
  sim::LanthEncoderClient::Request request{};
  std::array<uint32_t, 4> output{16};
  // Destroy takes the handle as the request's first pointer, while CountOutputs takes it as the
  // request's object, so the request is filled in two steps.
  request.first.pointer = handle;
  request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
  EXPECT_EQ(client.Call(sim::LanthEncoderClient::Function::Destroy, request), Result::InvalidArgument);
  request.object = handle;
  EXPECT_EQ(client.Call(sim::LanthEncoderClient::Function::CountOutputs, request), Result::InvalidArgument);
}

// Only the full interface's codes 1 to 25 and the display interface's 49 to 60 name functions: the parser does not
// handle any other, so the call fails; the last full one on no encoder is refused for its handle instead.
TEST_P(LanthChannel, CodesOutsideBothInterfacesAreUnknownFunctions) {
  using Function = sim::LanthEncoderClient::Function;
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  // 26 and 48 are the two ends of the gap between the interfaces and 61 is the first code past the
  // display one. Code 25 gets a different result although this client never created an encoder,
  // which shows that it was recognised.
  for (const auto& [code, result] :
       {std::pair{26u, Result::Failed}, {48u, Result::Failed}, {61u, Result::Failed}, {25u, Result::InvalidArgument}}) {
    std::array<uint32_t, 4> input{16}, output{16};
    EXPECT_EQ(client.Send(static_cast<Function>(code), input.data(), output.data()), result) << code;
  }
}

// Counting the outputs answers how many wait to be taken, and none once they are taken.
TEST_P(LanthChannel, CountingOutputsAnswersHowManyWait) {
  using Function = sim::LanthEncoderClient::Function;
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 2, 3);
  for (const Picture& picture : clip) {
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(picture);
    uint32_t taskId = 0;
    ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
  }
  // The flush comes before the count, so that both pictures are finished and none is still held
  // back by the encoder.
  ASSERT_EQ(client.Flush(), Result::Ok);
  const std::array<uint32_t, 4> wait{16, 1, 0, 0};
  std::array<uint32_t, 4> count{16, 7, 99, 0};
  ASSERT_EQ(client.Send(Function::CountOutputs, wait.data(), count.data()), Result::Ok);
  EXPECT_EQ(count[1], 0u);
  EXPECT_EQ(count[2], clip.size());
  std::vector<sim::LanthEncoderClient::Output> outputs;
  ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
  // The block is filled anew because the first call left its own answer there. With 99 back in
  // word 2, the zero below can come only from this call.
  count = {16, 7, 99, 0};
  ASSERT_EQ(client.Send(Function::CountOutputs, wait.data(), count.data()), Result::Ok);
  EXPECT_EQ(count[2], 0u);
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// Starting the full encoder asks the kernel for the engine time of its pictures, its macroblocks a frame times the
// frame rate, named after its session on Direct3D 9 and before it on Direct3D 11; the other states ask for nothing.
TEST_P(LanthChannel, StartingTheFullEncoderAsksForItsMacroblocksASecond) {
  using Function = sim::LanthEncoderClient::Function;
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  // The frame rate is the fraction 30000/1001, so the test also shows that the request is worked
  // out from both numbers and not from a whole 30.
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .numerator = 30000, .denominator = 1001, .level = 30}),
            Result::Ok);
  sim::Escapes& escapes = kernel().GetEscapes();
  // State 1, the full encoder, comes last: the three other states are tried before it and must
  // each leave the throughput log empty.
  for (const uint32_t state : {2u, 3u, 4u, 1u}) {
    // The log starts afresh for each state, so the requests read below belong to this state alone.
    escapes.StartLog();
    uint32_t answer = 0;
    ASSERT_EQ(client.SendWord(Function::SetState, state, answer), Result::Ok) << state;
    const auto requests = escapes.TakeLog(EscapeCode::Throughput);
    if (state != 1) {
      EXPECT_TRUE(requests.empty()) << state;
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    const auto request = ReadRecord<ThroughputRequest>(requests[0].input);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->operation, ThroughputRequest::Operation::Require);
    const bool sessionFirst = GetParam().host == sim::HostKind::D3d9;
    // 176 x 144 is 11 x 9 = 99 macroblocks. The product is taken before the division: 99 * 30000 /
    // 1001 gives 2967, while dividing first would round the rate down to 29 and give 2871.
    EXPECT_EQ(sessionFirst ? request->second : request->first, 11 * 9 * 30000 / 1001u)
        << "99 macroblocks at 29.97 frames a second";
    // The session is checked only for not being zero, since its value is not fixed by the test;
    // what matters is that it sits in the other of the two fields.
    EXPECT_NE(sessionFirst ? request->first : request->second, 0u) << "the session";
  }
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// The fifth performance query hands on the kernel's reading of the GPU's clock and activity, and fails with it.
TEST_P(LanthChannel, ThePerformanceFiguresAreTheKernelsClockAndActivity) {
  kernel().KernelInfo().cachedClocks = 0;
  // The kernel's clock counts in steps of 10 kHz, so 61000 has to come out as 610 MHz below. The
  // activity of 37 passes through unchanged.
  kernel().GetEscapes().Serve<CurrentClocksQuery>(
      [](const auto&, auto& reply) { reply = {.engineClock = 61'000, .activity = 37}; });
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  // All words start as ones, so a figure that the query leaves out cannot pass for one that it
  // filled in.
  std::vector<uint32_t> detail(16, 0xFFFFFFFF);
  ASSERT_EQ(client.Query(sim::LanthEncoderClient::Function::PerformanceCapabilities, {0, 0, 5}, detail), Result::Ok);
  EXPECT_EQ(detail[2], 610u) << "MHz";
  EXPECT_EQ(detail[3], 37u);

  // The same query on the same client has just succeeded, so the failure can come only from the
  // kernel's refusal, and an older reading must not be given in its place.
  kernel().GetEscapes().Refuse(ServiceFunction::CurrentClocks);
  EXPECT_EQ(client.Query(sim::LanthEncoderClient::Function::PerformanceCapabilities, {0, 0, 5}, detail),
            Result::Failed);
}

// The client's key-frame period puts an I picture at the start of each period, in one layer and in three, whose
// periods count whole patterns of four pictures (the engine of family 110 codes one layer).
TEST_P(LanthChannel, TheKeyFramePeriodPutsAnIPictureAtEachPeriod) {
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 10, 3);
  constexpr int kI = 2, kP = 0;
  for (const uint32_t layers : {1u, 3u}) {
    if (layers != 1 && GetParam().chip.family == 110) continue;
    SCOPED_TRACE(layers);
    sim::LanthEncoderClient client(host());
    ASSERT_EQ(client.Handshake(), Result::Ok);
    const sim::LanthEncoderClient::Setup setup{.width = 176, .height = 144, .level = 30, .referenceFrames = 3};
    // The layered encoder is made by a call of its own but from the same setup. Its layer count is
    // then set again below, after the rates.
    ASSERT_EQ(layers == 1 ? client.Create(setup) : client.CreateLayered(setup, layers), Result::Ok);
    ASSERT_EQ(client.SetRates({.qp = 30}), Result::Ok);
    if (layers != 1) ASSERT_EQ(client.SetTemporalLayers(layers), Result::Ok);
    ASSERT_EQ(client.SetKeyFramePeriod(4), Result::Ok);
    std::vector<sim::LanthEncoderClient::Output> outputs;
    for (const Picture& picture : clip) {
      const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(picture);
      uint32_t taskId = 0;
      // The scalable encoder decides the type of a picture sent as type 1.
      ASSERT_EQ(client.Encode(*pSurface, taskId, layers == 1 ? 0 : 1), Result::Ok);
      ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
    }
    // Only the single-layer encoder is flushed. With three layers, the outputs taken without a
    // flush must already hold all ten pictures for the list of types to match.
    if (layers == 1) ASSERT_EQ(client.Flush(), Result::Ok);
    ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
    ASSERT_EQ(client.Destroy(), Result::Ok);
    sim::ByteVector stream;
    for (const auto& output : outputs) stream.insert(stream.end(), output.bytes.begin(), output.bytes.end());
    std::vector<int64_t> types = TracedValues(TraceHeaders(stream), "slice_type");
    for (int64_t& type : types) type %= 5;
    EXPECT_THAT(types, testing::ElementsAre(kI, kP, kP, kP, kI, kP, kP, kP, kI, kP));
  }
}

// A client that codes fields, with a B frame between anchors: each frame goes in as its top field, then its bottom.
using LanthFieldChannel = LanthChannel;

// Checks the number of access units, the field and slice headers, and lastly the order of the
// decoded frames, as B pictures are coded after an anchor that is shown later than they are.
TEST_P(LanthFieldChannel, BFieldsDecodeInTheInputOrder) {
  const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 7, 3);
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30, .referenceFrames = 3, .fields = true}),
            Result::Ok);
  ASSERT_EQ(client.SetRates({.qp = 26}), Result::Ok);
  ASSERT_EQ(client.SetBPictures(2), Result::Ok);
  std::vector<sim::LanthEncoderClient::Output> outputs;
  for (const Picture& frame : clip) {
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(frame);
    // Both fields of a frame are sent from the same surface, so it has to last until the second
    // encode call is done.
    for (uint32_t structure : {2u, 3u}) {
      uint32_t taskId = 0;
      ASSERT_EQ(client.Encode(*pSurface, taskId, 0, structure), Result::Ok);
    }
    ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
  }
  ASSERT_EQ(client.Flush(), Result::Ok);
  ASSERT_EQ(client.TakeOutputs(outputs), Result::Ok);
  ASSERT_EQ(client.Destroy(), Result::Ok);
  EXPECT_EQ(outputs.size(), 2 * clip.size()) << "an access unit a field";
  sim::ByteVector stream;
  for (const auto& output : outputs) stream.insert(stream.end(), output.bytes.begin(), output.bytes.end());
  EXPECT_EQ(StrictDecodeMessages(stream, true), "");
  const std::string trace = TraceHeaders(stream);
  // Each slice header gives one value, so for 7 frames there must be exactly 14, all of them 1: a
  // single slice for each field and no picture coded as a whole frame.
  EXPECT_EQ(TracedValues(trace, "field_pic_flag"), std::vector<int64_t>(2 * clip.size(), 1));
  EXPECT_THAT(TracedValues(trace, "slice_type"), testing::Contains(testing::AnyOf(1, 6))) << "B slices";
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const double own = Psnr(decoded[i], clip[i]);
    EXPECT_GT(own, 32) << "frame " << i;
    // A frame shown in its neighbour's place would look more like the picture before it than its
    // own, so each must match its own input best. The first frame has no picture before it.
    if (i > 0) EXPECT_GT(own, Psnr(decoded[i], clip[i - 1])) << "frame " << i;
  }
}

// On the Direct3D 11 host the engine's reads of each input picture are told to the host: begun before the work and
// ended after it, one entry a picture.
class LanthHostAccess : public DeviceTest {
 protected:
  LanthHostAccess() { options.chip = {110, 20}; }
};

TEST_F(LanthHostAccess, TheHostHearsOfEachPictureThatTheEngineReads) {
  using Access = HResult (*)(dxx::HostDevice, const dxx::AccessList*);
  // The wrappers below are passed as plain function pointers and so cannot capture anything;
  // static variables carry the host's own callbacks and the counts to them.
  static Access begin, end;
  static int begun, ended, entries;
  // Static values outlast the test, so the counts are cleared in case it runs again in the same
  // process.
  begun = ended = entries = 0;
  {
    const auto pHost =
        machine().StartHost(sim::HostKind::D3d11, {[](const ZylDxxCreateDeviceInput* pInput, auto* pOutput) {
                              // The input is const, so the callbacks are changed in a copy, which
                              // is then what the real create call receives.
                              ZylDxxCreateDeviceInput input = *pInput;
                              // The host's own callbacks are saved before they are replaced. Saved
                              // afterwards, each wrapper would find itself there and call itself
                              // without end.
                              begin = input.callbacks.beginAccess;
                              end = input.callbacks.endAccess;
                              input.callbacks.beginAccess = [](dxx::HostDevice device, const dxx::AccessList* pList) {
                                // Calls for the graphics node are passed on but not counted. For
                                // the other nodes one variable counts the calls and another the
                                // entries in their lists, as one call may name several surfaces or
                                // none.
                                if (pList->node != dxx::Node::Graphics)
                                  ++begun, entries += static_cast<int>(pList->count);
                                return begin(device, pList);
                              };
                              input.callbacks.endAccess = [](dxx::HostDevice device, const dxx::AccessList* pList) {
                                ended += pList->node != dxx::Node::Graphics;
                                return end(device, pList);
                              };
                              return ZylDxxCreateDevice(&input, pOutput);
                            }});
    sim::LanthEncoderClient client(*pHost);
    ASSERT_EQ(client.Handshake(), Result::Ok);
    ASSERT_EQ(client.Create({.width = 176, .height = 144, .level = 30}), Result::Ok);
    const Clip clip = MovingScene(sim::Format::Nv12, 176, 144, 3, 3);
    std::vector<sim::LanthEncoderClient::Output> outputs;
    for (const Picture& picture : clip) {
      const std::unique_ptr<sim::HostSurface> pSurface = pHost->Upload(picture);
      uint32_t taskId = 0;
      EXPECT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
      EXPECT_EQ(client.TakeOutputs(outputs), Result::Ok);
    }
    EXPECT_EQ(client.Flush(), Result::Ok);
    EXPECT_EQ(client.TakeOutputs(outputs), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    EXPECT_EQ(outputs.size(), clip.size());
  }
  // The counts are read after the inner block has ended both the client and the host, so accesses
  // that end only during their destruction are included. Three pictures give exactly three
  // entries, whereas the number of calls may be higher.
  EXPECT_EQ(entries, 3) << "one entry for each input picture";
  EXPECT_EQ(begun, ended);
  EXPECT_GE(begun, 3);
}

// The second name for the same fixture gives the field test a suite of its own, so it runs on this
// list, one chip on both hosts, and not on the longer one below.
INSTANTIATE_TEST_SUITE_P(On, LanthFieldChannel,
                         testing::Values(ChannelCase{{141, 1}}, ChannelCase{{141, 1}, sim::HostKind::D3d9}));

// Three chips run on Direct3D 11, and the first of them runs again on Direct3D 9, so a difference
// between these two runs points to the host and not to the chip.
INSTANTIATE_TEST_SUITE_P(On, LanthChannel,
                         testing::Values(ChannelCase{{110, 20}}, ChannelCase{{130, 20}}, ChannelCase{{141, 1}},
                                         ChannelCase{{110, 20}, sim::HostKind::D3d9}));

}  // namespace
}  // namespace zyl::test
