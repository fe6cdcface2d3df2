#include "runtime/settings.h"

#include <cstring>

#include "runtime/bytes.h"
#include "runtime/logged.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

using platform::RegistryType;
using platform::WriteRegistryText;

constexpr char kAdapterPath[] = R"(\REGISTRY\MACHINE\SYSTEM\Video\0000)";
constexpr char kKey[] = R"(SYSTEM\Video\0000\DXVA)";

using Settings = Logged;

// Fills a new table at each call, so that it holds what was written to the registry just before.
RegistryVista Filled() {
  RegistryVista registry;
  EXPECT_EQ(registry.FillRegistryTable(kAdapterPath), Status::Ok);
  return registry;
}

TEST_F(Settings, TextIsReadAsANumberInAnyBase) {
  // The base follows the prefix, so 010 is octal 8. Blanks before the digits and text after them
  // are ignored, and text without digits gives 0. Negative numbers wrap, which makes -1 the same
  // as kSettingUnset; 4294967296 does not fit in 32 bits and gives that value too.
  const std::pair<const char*, uint32_t> cases[] = {{"0x20", 32},       {"010", 8},
                                                    {" 7 days", 7},     {"-1", kSettingUnset},
                                                    {"-2", 0xFFFFFFFE}, {"4294967296", kSettingUnset},
                                                    {"on", 0}};
  for (auto [text, value] : cases) {
    WriteRegistryText(kKey, "DENOISE", text);
    EXPECT_EQ(Filled().GetData(Setting{6}), value) << text;
  }
}

TEST_F(Settings, OnlyTextCountsAndAnOversizeValueHidesNothing) {
  WriteRegistryText(kKey, "Detail", std::string(300, '1'));
  platform::WriteRegistryValue(kKey, {"Denoise", RegistryType::Number, {5, 0, 0, 0}});
  // Binary data is taken as UTF-16: these four bytes are the text 42.
  platform::WriteRegistryValue(kKey, {"3to2pulldown", RegistryType::Binary, {'4', 0, '2', 0}});
  // The name differs in case and goes on after DebugLogLevels, and still supplies that setting.
  WriteRegistryText(kKey, "debugloglevelsAndMore", "61");
  WriteRegistryText(kKey, "KESTODownsamplingRatio", "2");
  WriteRegistryText(kKey, "Fleshtone", "1");
  WriteRegistryText(R"(SOFTWARE\VANDREL\Crispane\WebSites)", "Fleshtone", "9");

  const RegistryVista registry = Filled();
  EXPECT_EQ(registry.Get(Setting::Detail), std::nullopt);
  // The value written as a number is passed over, so the default of 64 is returned.
  EXPECT_EQ(registry.GetDataWithFallback(Setting::Denoise, Setting::Denoise_DEF), 64u);
  EXPECT_EQ(registry.Get(Setting::Pulldown3to2), 42u);
  EXPECT_EQ(registry.GetString(StringSetting::DebugLogLevels), "61");
  EXPECT_EQ(registry.GetString(StringSetting::KESTODownsamplingRatio), "2");
  EXPECT_EQ(registry.Get(Setting::KESTODownsamplingRatio), 2u);
  EXPECT_EQ(registry.Get(Setting::Fleshtone), 9u) << "the machine-wide key wins";
  EXPECT_EQ(registry.GetString(StringSetting::LoggerDirectoryPath), std::nullopt);
}

// A text is read while it has fewer than 256 bytes with its terminator, a UTF-16 text while it has fewer than 255.
TEST_F(Settings, ValuesAreReadUpToTheirLastByteOfRoom) {
  const auto utf16 = [](size_t bytes) {
    std::vector<uint8_t> data(bytes, 0);
    for (size_t i = 2; i + 1 < bytes; i += 2) data[i] = ' ';
    data[0] = '7';
    return data;
  };
  const struct {
    RegistryType type;
    size_t bytes;
    bool read;
  } kCases[] = {
      {RegistryType::Text, 255, true},
      {RegistryType::Text, 256, false},
      {RegistryType::Binary, 254, true},
      {RegistryType::Binary, 255, false},
  };
  for (const auto& c : kCases) {
    if (c.type == RegistryType::Text) {
      // The blanks, the 7 and the terminator add up to c.bytes: for 255 there are 253 blanks. The
      // digit comes last, so a text that was cut short would not read as 7.
      WriteRegistryText(kKey, "Denoise", std::string(c.bytes - 2, ' ') + "7");
    } else {
      platform::WriteRegistryValue(kKey, {"Denoise", RegistryType::Binary, utf16(c.bytes)});
    }
    EXPECT_EQ(Filled().Get(Setting::Denoise), c.read ? std::optional<uint32_t>(7) : std::nullopt)
        << c.bytes << " bytes of " << (c.type == RegistryType::Text ? "text" : "UTF-16");
  }
}

TEST_F(Settings, BadPathsAndIdsAreRefused) {
  RegistryVista registry;
  // Both paths fail, but just one of the two failures raises an assertion, since ExpectAssertion
  // accepts exactly one.
  EXPECT_EQ(registry.FillRegistryTable(R"(\REGISTRY\USER)"), Status::Fail);
  EXPECT_EQ(registry.FillRegistryTable("SYSTEM" + std::string(250, 'x')), Status::Fail);
  ExpectAssertion("RegistryVista::FillRegistryTable");
  EXPECT_EQ(registry.GetData(Setting{472}), kSettingUnset);
  ExpectAssertion("Illegal registry table entry, out of range!  Illegal access!");
}

TEST_F(Settings, TextFromTheKernelDriverIsNarrowedWhenItFits) {
  auto escape = [](std::span<const std::byte> input, std::span<std::byte>) {
    const RegistryRequest request = *ReadRecord<RegistryRequest>(input);
    // Room for 255 UTF-16 units, whatever the size of the caller's buffer.
    EXPECT_EQ(request.valueSize, 510u);
    std::memcpy(request.value.AsPointer<void>(), u"abc", 8);
    return Status::Ok;
  };
  std::array<char, 4> text{};
  const std::span<std::byte> buffer = WritableBytesOf(text);
  // The narrowed text needs four bytes with its terminator, so three are refused and not filled
  // with a shortened text.
  EXPECT_EQ(RegistryVista::ReadValue(escape, "Name", buffer.first(3), "UMD", RegistryType::Text), Status::Fail);
  EXPECT_EQ(RegistryVista::ReadValue(escape, "Name", buffer, "UMD", RegistryType::Text), Status::Ok);
  EXPECT_STREQ(text.data(), "abc");
}

}  // namespace
}  // namespace zyl
