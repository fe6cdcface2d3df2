/*
 * Runs JPEG status queries through the driver's function table and checks that a change of
 * displays reaches the adapter. A query goes through begin, end, read and destroy; release() gives
 * up the test's ownership, so destroyQuery has to end each query's life. Running queries share the
 * decoder's limited result locations, and GetStatusRequestDwords shows how much is still in use.
 */
#include "core/adapter/host_services.h"
#include "core/device.h"
#include "decode/jpeg/jpeg_query.h"
#include "runtime/memory.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using Funcs = ZylDxxDeviceFuncs;

using QueriesAndEventsTest = DeviceTest;

TEST_F(QueriesAndEventsTest, AQueryIsReadOnlyOnceEndedAndOnlyIntoRoomForItsAnswer) {
  ExpectAssertion("ZYL only supports BOOL query data");
  AllowAssertions("ZylDxxQueryGetDataInternal");
  JpegQuery* pQuery = Make<JpegQuery>(*JPEGDecoder::Of(device())).release();
  uint64_t answer = UINT64_MAX;
  const auto read = [&](uint32_t size) {
    const dxx::QueryDataInput input{.pQuery = pQuery, .pData = &answer, .dataSize = size};
    dxx::EmptyOutput output;
    return ddi().Call(&Funcs::getQueryData, &input, &output);
  };

  ddi().Call(&Funcs::beginQuery, pQuery);
  EXPECT_EQ(read(4), HResult::Fail);
  ddi().Call(&Funcs::endQuery, pQuery);
  EXPECT_EQ(read(3), HResult::Fail);
  EXPECT_EQ(answer, UINT64_MAX);
  EXPECT_EQ(read(8), HResult::Ok);
  // Eight bytes of room are accepted, but only four are written: the upper half keeps its ones and
  // the low half holds the BOOL.
  EXPECT_EQ(answer, UINT64_MAX << 32 | dxx::kTrue);  // no job reported a success
  ddi().Call(&Funcs::destroyQuery, pQuery);
}

// More queries than there are result locations, each destroyed while it runs beside one that ends.
TEST_F(QueriesAndEventsTest, AQueryDestroyedWhileRunningGivesItsLocationBack) {
  JPEGDecoder& decoder = *JPEGDecoder::Of(device());
  JpegQuery* pKept = Make<JpegQuery>(decoder).release();
  ddi().Call(&Funcs::beginQuery, pKept);
  const uint32_t oneQuery = decoder.GetStatusRequestDwords();
  ASSERT_GT(oneQuery, 0u);
  // One round more than there are locations: if destroying a running query kept its location, a
  // later beginQuery would find none and the state would not be Begun.
  for (uint32_t round = 0; round <= JPEGDecoder::kLocationCount; ++round) {
    JpegQuery* pQuery = Make<JpegQuery>(decoder).release();
    ddi().Call(&Funcs::beginQuery, pQuery);
    ASSERT_EQ(pQuery->GetState(), JpegQuery::State::Begun) << "round " << round;
    ddi().Call(&Funcs::destroyQuery, pQuery);
  }
  EXPECT_EQ(decoder.GetStatusRequestDwords(), oneQuery);
  ddi().Call(&Funcs::endQuery, pKept);
  EXPECT_EQ(decoder.GetStatusRequestDwords(), 0u) << "every location left the list";
  ddi().Call(&Funcs::destroyQuery, pKept);
}

TEST_F(QueriesAndEventsTest, AChangeOfDisplaysReachesTheAdapter) {
  options.settings = {{Setting::EnableVistaQueuedEvents, 0}};
  // Starts the device first, so that the new display arrives as a change and not as the initial
  // state.
  host();
  kernel().SetDisplays({{.width = 2560, .height = 1440}});
  EXPECT_THAT(device().GetAdapter().GetEvents().GetDisplayPaths(),
              testing::ElementsAre(testing::Field(&DisplayPath::width, 2560)));
}

}  // namespace
}  // namespace zyl::test
