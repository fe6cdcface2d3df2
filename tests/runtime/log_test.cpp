/*
 * Follows reports from the macros and loggers to where they can be read back: the simulated log
 * device, the event log, or the level table. The Reports tests run on the Logged fixture, with the
 * library attached and the channel open, while the LogLevels and LogChannel tests set up their own
 * state. The channel tests register clients directly and count the open device handles, which must
 * return to zero after a refusal as well as after the last client leaves. The last test gets its
 * handle by way of the registry instead.
 */
#include <array>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"
#include "runtime/bytes.h"
#include "runtime/check.h"
#include "runtime/log/logger.h"
#include "runtime/logged.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
namespace control = platform::control;

// A class template, because the expected text names the function as Reporter::Fail for both
// pair<int, int> and int, without template arguments or return type.
template <typename T>
struct Reporter {
  static const std::vector<T>* Fail(uint32_t& line, const char* message) {
    // Both expressions share one source line so that line holds the number that the check reports.
    // The assignment also makes line nonzero, which is what fails the check.
    line = __LINE__, ZYL_CHECK(line == 0, message);
    return nullptr;
  }
};

using Reports = Logged;

TEST_F(Reports, AFailedCheckArrivesWithItsExactText) {
  uint32_t line = 0;
  Reporter<std::pair<int, int>>::Fail(line, "Invalid pointer.");
  // Without a message the text ends after "Assertion failed", with no colon.
  Reporter<int>::Fail(line, nullptr);
  const std::string start = "Reporter::Fail : " + std::to_string(line) +
                            "         ProcessId: " + std::to_string(platform::CurrentProcessId()) +
                            "                 Assertion failed";
  EXPECT_THAT(device.TakeAssertions(), ElementsAre(start + ": Invalid pointer.", start));

  // A report of 3000 characters arrives cut to 2047.
  ZYL_REPORT(std::string(3000, 'x').c_str());
  EXPECT_THAT(device.TakeAssertions(), ElementsAre(testing::SizeIs(2047)));
}

TEST_F(Reports, RecordsKeepTheirCategoryAndIdAndTheDriversStatusIsMapped) {
  static_assert(TelemetryRecord::Header(2, 0x123) == 0x232100D3);
  ZYL_LOG(TelemetryCategory::Decode, "%d frames", 3);
  // The device keeps a record even when it answers with an error, so the Encode record is still
  // among those taken below.
  device.AnswerSubmissionsWith(LogDriverStatus{34});
  EXPECT_EQ(TelemetryLog::WriteRecord(TelemetryCategory::Encode, 0x123, BytesOf('a')), LogStatus{7});
  EXPECT_THAT(device.TakeRecords(),
              ElementsAre(FieldsAre(1, 0, testing::EndsWith("TelemetryLog: 3 frames")), FieldsAre(2, 0x123, "a")));

  // The kernel driver's statuses, and what a writer hears of each: a busy driver and one to be asked again alike.
  for (const auto& [driver, writer] :
       {std::pair{0u, 0u}, {2, 1}, {8, 2}, {10, 8}, {11, 5}, {12, 6}, {16, 5}, {99, 2}}) {
    // Status 99 stands for one without a mapping of its own and gives the writer the same 2 as 8
    // does.
    device.AnswerSubmissionsWith(LogDriverStatus{driver});
    EXPECT_EQ(TelemetryLog::WriteRecord(TelemetryCategory::Encode, 1, BytesOf('b')), LogStatus{writer}) << driver;
  }
}

TEST_F(Reports, QueuedPlacesReachTheEventLogOnTheLastDetach) {
  ZylLogger* logger = ZylLogger::GetInstance();
  logger->Log(65, kAssertionLevel, 1, 1);  // no levels are set yet
  Registry settings;
  // The levels are pairs of hex digits, one pair a component, and the third pair is what lets
  // category 65 through. 0x61 does not contain the bit of level 2, and category 30 gets no level
  // at all, so the next two calls to Log queue nothing.
  settings.SetString(StringSetting::DebugLogLevels, "000061");
  logger->ApplySettings(settings);
  logger->Log(65, 2, 2, 2);
  logger->Log(30, kAssertionLevel, 3, 3);
  for (uint32_t line = 0; line <= 2048; ++line) logger->Log(65, kAssertionLevel, 0xABC, line);

  // The fixture has attached once already, so the logger survives the first detach and goes with
  // the second, which writes the event log. The attach after that gives the fixture's destructor
  // something to detach.
  OnLoaderCall(LoaderReason::ProcessAttach);
  OnLoaderCall(LoaderReason::ProcessDetach);
  EXPECT_EQ(ZylLogger::GetInstance(), logger);
  OnLoaderCall(LoaderReason::ProcessDetach);
  EXPECT_EQ(ZylLogger::GetInstance(), nullptr);
  OnLoaderCall(LoaderReason::ProcessAttach);
  EXPECT_NE(ZylLogger::GetInstance(), nullptr);

  const auto entries = control::TakeEventLog();
  ASSERT_THAT(entries, ElementsAre(FieldsAre(testing::StartsWith("ZYL"), platform::EventSeverity::Information, 1, 1440,
                                             "ZylInfo", testing::SizeIs(2048 * 16))));
  using Row = std::array<uint32_t, 4>;
  EXPECT_EQ(ReadRecord<Row>(entries[0].data), (Row{0xDEADBEEF, 0x03040001, 0xABC, 1})) << "the oldest gave way";
}

TEST(LogLevels, CategoriesCombineTheirComponentsAndTheTableGoesWithTheLastAdapter) {
  Registry settings;
  // Counting pairs from zero, component 8 has 01, component 9 has 02 and component 12 has 04.
  // Category 38 combines 01 and 04 into 05; category 5 combines 02 with the 80 from the VQ text
  // into 82.
  settings.SetString(StringSetting::DebugLogLevels,
                     "0000000000000000"
                     "01"
                     "02"
                     "0000"
                     "04");
  settings.SetString(StringSetting::VQDebugLogLevels, "000000000080");
  // The second pair is x3: the x is no hex digit, yet level 2 is still enabled from the 3.
  settings.SetString(StringSetting::KestoDebugLogLevels, "00x3");
  settings.SetString(StringSetting::VpDebugLogLevels, "0001");
  LogLevelTable::ApplyRegistrySettings(settings);
  EXPECT_EQ(LogLevelTable::Acquire().GetCategoryLevel(38), 0x05);
  EXPECT_EQ(LogLevelTable::Acquire().GetCategoryLevel(5), 0x82);
  EXPECT_EQ(LogLevelTable::Acquire().GetCategoryLevel(30), 0);
  EXPECT_TRUE(LogLevelTable::IsKestoLevelEnabled(1, 2));
  EXPECT_TRUE(LogLevelTable::IsVpLevelEnabled(1, kAssertionLevel));
  EXPECT_FALSE(LogLevelTable::IsVpLevelEnabled(0, kAssertionLevel));
  // One Release balances the one ApplyRegistrySettings, although Acquire was called several times
  // in between. Category 38 is then back at 0x61, and the Kesto and Vp levels are gone.
  LogLevelTable::Release();
  EXPECT_EQ(LogLevelTable::Acquire().GetCategoryLevel(38), 0x61);
  EXPECT_FALSE(LogLevelTable::IsKestoLevelEnabled(1, 2));
  EXPECT_FALSE(LogLevelTable::IsVpLevelEnabled(1, kAssertionLevel));
}

TEST(LogChannel, ClientsShareTheDeviceAndARefusalLeavesNothingOpen) {
  sim::LogDevice device(kAdapter);
  LogClient* first = nullptr;
  LogClient* second = nullptr;
  EXPECT_EQ(LogChannelRegister({}, {}, first), LogStatus::NoAdapter);
  EXPECT_EQ(LogChannelRegister({.bus = 9}, {}, first), LogStatus::NoAdapter);
  EXPECT_EQ(LogChannelRegister(kAdapter, {.largestRecord = 4096, .recordSize = 8192}, first),
            LogStatus::RecordTooLarge);
  EXPECT_EQ(LogChannelRegister(kAdapter, {.largestRecord = 0x400000}, first), LogStatus::LimitTooLarge);
  // Here the adapter is found and its device opened before the driver says no, so the handle has
  // to be closed again and the caller's pointer left null.
  device.RefuseRegistrations(true);
  EXPECT_EQ(LogChannelRegister(kAdapter, {}, first), LogStatus::BadArgument);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(control::OpenDeviceCount(), 0u);

  device.RefuseRegistrations(false);
  ASSERT_EQ(LogChannelRegister(kAdapter, {}, first), LogStatus::Ok);
  ASSERT_EQ(LogChannelRegister(kAdapter, {}, second), LogStatus::Ok);
  using Batch = std::array<uint32_t, 6>;
  // The accepted batch below starts with 17, 1, 1, 16. The first three of these depart from it in
  // the first, second and fourth word, the last one in both the second and the fourth.
  for (Batch bad : {Batch{16, 1, 1, 16}, Batch{17, 0, 1, 16}, Batch{17, 1, 1, 17}, Batch{17, 2, 1, 12}})
    EXPECT_EQ(LogChannelSubmit(first, BytesOf(bad)), LogStatus::BadArgument);
  const Batch good{17, 1, 1, 16, TelemetryRecord::kTag, 0};
  // Unregistering one client ends its own right to submit but leaves the shared device open for
  // the other.
  LogChannelUnregister(first);
  EXPECT_EQ(LogChannelSubmit(first, BytesOf(good)), LogStatus::BadArgument);
  EXPECT_EQ(LogChannelSubmit(second, BytesOf(good)), LogStatus::Ok);
  EXPECT_EQ(control::OpenDeviceCount(), 1u);
  LogChannelUnregister(second);
  EXPECT_EQ(control::OpenDeviceCount(), 0u);
  EXPECT_THAT(device.TakeAssertions(), testing::IsEmpty());
}

TEST(LogChannel, AnAdapterIsSearchedOnlyAsFarAsItsReplyHoldsSources) {
  // Claims far more sources than its reply has room for, none of them ours.
  struct Boastful final : control::DeviceDriver {
    bool Control(uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) override {
      const std::optional<LogQuery> query = ReadRecord<LogQuery>(input);
      if (code != kLogQueryCode || !query) return false;
      switch (query->kind) {
        case LogQuery::Kind::ListAdapters: return WriteRecord(output, LogAdapterList{.count = 1, .logAdapters = {1}});
        case LogQuery::Kind::Adapter: {
          // Claims 1000 sources but fills only the kCapacity entries that the reply has, with ids
          // counting from 1. The last id asked for therefore tells how far the search went.
          LogAdapterInfo info{.active = 1, .sourceCount = 1000};
          for (uint32_t i = 0; i < LogAdapterInfo::kCapacity; ++i) info.logSources[i] = i + 1;
          return WriteRecord(output, info);
        }
        case LogQuery::Kind::Source:
          sources.push_back(uint64_t{query->logSource});
          // An empty description matches no adapter, so the search goes on to the next source.
          return WriteRecord(output, LogSourceInfo{});
      }
      return false;
    }
    std::vector<uint64_t> sources;
  } device;

  control::Reset();
  control::InstallDevice(kLogDeviceName, &device);
  LogClient* client = nullptr;
  EXPECT_EQ(LogChannelRegister(kAdapter, {}, client), LogStatus::NoAdapter);
  control::InstallDevice(kLogDeviceName, nullptr);
  EXPECT_EQ(device.sources.size(), LogAdapterInfo::kCapacity);
  EXPECT_EQ(device.sources.back(), uint64_t{LogAdapterInfo::kCapacity});
  EXPECT_EQ(control::OpenDeviceCount(), 0u);
}

TEST(LogChannel, APackagedApplicationGetsItsHandleThroughTheRegistryOnAThread) {
  control::Reset();
  sim::LogDevice device(kAdapter);
  const std::string key = R"(SYSTEM\CurrentControlSet\Control\Class\display\0001\UMD\VANDRELLOG)";
  const std::string name = FormatTextUnbounded("aInfo_0x%x_b3_d1_f0", platform::CurrentProcessId());
  auto write = [&](const LogHandleRequest& request) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&request);
    return platform::WriteRegistryValue(key, {name, platform::RegistryType::Binary, {bytes, bytes + sizeof request}});
  };

  // Declared after write, so that at the end of the test the thread is joined before the lambda it
  // calls is destroyed.
  std::jthread outsideParty;
  LogHandleRequest written;
  auto escape = [&](std::span<std::byte> data) {
    // The data is 388 bytes long, and the registry request starts at byte 204 of it.
    EXPECT_EQ(data.size(), 76u + 128 + 100 + 84);
    const RegistryRequest request = *ReadRecord<RegistryRequest>(data, 76 + 128);
    EXPECT_EQ(request.valueName.AsPointer<char>(), name);
    written = *request.value.AsPointer<LogHandleRequest>();
    write(written);
    // A request with process id 0 is a withdrawal and gets no answer. Any other is answered from a
    // second thread with a freshly opened device handle, which the library has to close: the count
    // of open devices is zero at the end.
    if (written.processId != 0) {
      outsideParty = std::jthread(
          [&] { write({.deviceHandle = static_cast<uint64_t>(platform::OpenDevice(kLogDeviceName)), .answer = 1}); });
    }
    return true;
  };
  control::SetSystemFacts({.packageName = "Player", .adapters = {{kAdapter, R"(display\0001)", true, escape}}});

  ASSERT_EQ(TelemetryLog::Open(kAdapter), LogStatus::Ok);
  EXPECT_EQ(written.processId, platform::CurrentProcessId());
  ZYL_REPORT("From a package.");
  EXPECT_THAT(device.TakeAssertions(), ElementsAre(testing::EndsWith("From a package.")));
  TelemetryLog::Close();
  EXPECT_EQ(written.processId, 0u) << "the request is withdrawn";
  EXPECT_EQ(control::OpenDeviceCount(), 0u);
  control::Reset();
}

}  // namespace
}  // namespace zyl
