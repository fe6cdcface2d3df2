// The extension channel's parsers that stand before the encoders: the loader, and the tagged items of a call.

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "encode/frontend/parsers/private_data.h"
#include "support/device_fixture.h"
#include "support/own_folder.h"
#include "zyl/decode_profiles.h"
#include "zyl/encode_queue.h"
#include "zyl/encoder_channel.h"

namespace zyl::test {
namespace {

using namespace encoder_channel;
namespace fs = std::filesystem;

// The host kind is the test parameter, and the constructor puts it into the options before a test
// body first asks for the host.
class LoaderTest : public DeviceTest, public testing::WithParamInterface<sim::HostKind> {
 protected:
  LoaderTest() { options.host = GetParam(); }

  // Opens a channel of its own for every call. The HResult returned tells whether the call was
  // served, while the loader's own verdict is written into request.result, so the tests check the
  // two apart.
  HResult Load(LoaderRequest& request) {
    const auto pChannel = host().OpenChannel(profile::kExtensionChannel, kLoaderCode);
    return pChannel->Call({.pJob = &request});
  }
};

// The driver's folder is the working folder; a small library of the system stands in for the companion.
TEST_P(LoaderTest, TheCompanionLibraryIsLoadedFromTheDriversFolderAndHandedToTheClient) {
  // The module starts at 5, so the 0 expected after the failed load shows that the loader writes
  // the answer even when it finds no library.
  LoaderAnswer answer{.reserved = 0, .module = 5};
  LoaderRequest request{.function = kLoaderCode, .result = Result::Ok, .reserved = 0, .pAnswer = &answer};
  ASSERT_EQ(Load(request), HResult::Ok);
  EXPECT_EQ(request.result, Result::Failed);
  EXPECT_EQ(answer.module, 0u);

  const OwnFolder folder{"zyl_loader"};
  Dl_info info{};
  // The typed pointer picks the double overload of std::cos. dladdr then names the library file
  // that holds it, and returns 0 on failure.
  double (*pCosine)(double) = &std::cos;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(pCosine), &info), 0);
  // The target name is relative, so the copy lands in the working folder.
  fs::copy_file(info.dli_fname, "cindral64.dll");
  ASSERT_EQ(Load(request), HResult::Ok);
  EXPECT_EQ(request.result, Result::Ok);
  ASSERT_NE(answer.module, 0u);
  // The module is the client's: it is still loaded after the channel has gone.
  void* pModule = reinterpret_cast<void*>(answer.module);
  EXPECT_NE(dlsym(pModule, "cos"), nullptr);
  dlclose(pModule);
}

// The encode queue's channel loads its own companion and frees what the client hands back, loaded on any channel.
TEST_P(LoaderTest, TheEncodeQueueLoadsAndFreesItsCompanionLibrary) {
  using encode_queue::Function;
  const auto pChannel = host().OpenChannel(profile::kExtensionChannel, encode_queue::kParserCode);
  // The word called first carries the address of the module variable when loading and the module
  // itself when freeing.
  const auto call = [&](Function function, uint64_t first) {
    encode_queue::Request request{
        .function = function, .result = encode_queue::Result::Ok, .first = first, .second = 0};
    EXPECT_EQ(pChannel->Call({.pJob = &request}), HResult::Ok);
    return request.result;
  };
  uint64_t module = 5;
  EXPECT_EQ(call(Function::LoadLibrary, reinterpret_cast<uintptr_t>(&module)), encode_queue::Result::Failed);
  EXPECT_EQ(module, 0u);
  // A zero address to write to and a zero module are both turned away as arguments, unlike the
  // absent file above, which is a failed load.
  EXPECT_EQ(call(Function::LoadLibrary, 0), encode_queue::Result::InvalidArgument);
  EXPECT_EQ(call(Function::FreeLibrary, 0), encode_queue::Result::InvalidArgument);

  const OwnFolder folder{"zyl_loader"};
  Dl_info info{};
  double (*pCosine)(double) = &std::cos;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(pCosine), &info), 0);
  fs::copy_file(info.dli_fname, "cindrenc64.dll");
  ASSERT_EQ(call(Function::LoadLibrary, reinterpret_cast<uintptr_t>(&module)), encode_queue::Result::Ok);
  ASSERT_NE(module, 0u);
  void* pModule = reinterpret_cast<void*>(module);
  EXPECT_NE(dlsym(pModule, "cos"), nullptr);
  EXPECT_EQ(call(Function::FreeLibrary, module), encode_queue::Result::Ok);
  // With RTLD_NOLOAD, dlopen gives a handle for a library that is already loaded and null
  // otherwise, so null shows that FreeLibrary dropped the last reference.
  EXPECT_EQ(dlopen("./cindrenc64.dll", RTLD_NOW | RTLD_NOLOAD), nullptr) << "no longer loaded";
}

TEST_P(LoaderTest, OnlyItsOneFunctionIsServed) {
  LoaderAnswer answer{};
  // An unknown function fails the call itself. The null answer further down lets the call succeed
  // and is reported in the result alone.
  LoaderRequest request{.function = 2, .result = Result::Ok, .reserved = 0, .pAnswer = &answer};
  EXPECT_EQ(Load(request), HResult::Fail);
  EXPECT_EQ(request.result, Result::UnknownLoaderFunction);

  request = {.function = kLoaderCode, .result = Result::Ok, .reserved = 0, .pAnswer = nullptr};
  EXPECT_EQ(Load(request), HResult::Ok);
  EXPECT_EQ(request.result, Result::InvalidArgument);
}

INSTANTIATE_TEST_SUITE_P(On, LoaderTest, testing::Values(sim::HostKind::D3d11, sim::HostKind::D3d9));

TEST_F(DeviceTest, UnservedChannelCodesAreRefused) {
  for (uint32_t code : {0u, 2u, 202u}) {
    EXPECT_EQ(ResultOf([&] { host().OpenChannel(profile::kExtensionChannel, code); }), HResult::Fail) << code;
  }
}

// A package of items, built by the byte as a client lays it out.
std::vector<uint32_t> Package(uint32_t totalSize, std::initializer_list<std::pair<uint32_t, uint32_t>> items) {
  // Sizes count bytes and include the 8-byte header of size and id. Package(36, {{12, 7}, {16,
  // 9}}) gives 2 + 3 + 4 = 9 words, and the payload word of item 7 is 0x7777.
  std::vector<uint32_t> words = {totalSize, kPrivateDataTag};
  for (auto [size, id] : items) {
    words.insert(words.end(), {size, id});
    // An item smaller than its header gets no payload words, as size - 8 would wrap.
    words.resize(words.size() + (size >= 8 ? (size - 8) / 4 : 0), id * 0x1111);
  }
  // Pads up to the declared total but does not cut: a total of 30 bytes asks for 8 words, and the
  // 9 already there stay.
  words.resize(std::max<size_t>(words.size(), (totalSize + 3) / 4));
  return words;
}

class PrivateDataTest : public DeviceTest {
 protected:
  // The word offset of the payload found, or -1.
  static int Find(const std::vector<uint32_t>& package, uint32_t id, uint32_t payloadSize = 0) {
    const std::byte* pFound = GetPrivateDataPackage(package.data(), id, payloadSize);
    return pFound ? static_cast<int>((pFound - reinterpret_cast<const std::byte*>(package.data())) / 4) : -1;
  }

  void SetUp() override { device(); }
};

TEST_F(PrivateDataTest, ItemsAreFoundInsideTheirPackage) {
  // Item 7 has its header in words 2 and 3 and its payload in word 4. Item 9 follows with its
  // header in words 5 and 6 and its payload in word 7.
  const auto package = Package(36, {{12, 7}, {16, 9}});
  EXPECT_EQ(Find(package, 7), 4);
  EXPECT_EQ(Find(package, 9), 7);
  EXPECT_EQ(Find(package, 8), -1) << "not there, and no report";
  // The payload starts at byte 28, so 8 bytes end exactly at the package's 36, and a ninth would
  // lie outside.
  EXPECT_EQ(Find(package, 9, 8), 7);
  EXPECT_EQ(Find(package, 9, 9), -1) << "a payload that would run past the package";

  auto wrongTag = package;
  wrongTag[1] = 0;
  EXPECT_EQ(Find(wrongTag, 7), -1);
  EXPECT_EQ(GetPrivateDataPackage(nullptr, 7), nullptr);
}

TEST_F(PrivateDataTest, AMalformedPackageIsReportedAndYieldsNothing) {
  // In the first package item 9 spans bytes 20 to 36 of a declared 30. In the second its size of 4
  // is less than its own header.
  for (const auto& package : {Package(30, {{12, 7}, {16, 9}}), Package(36, {{12, 7}, {4, 9}})}) {
    ExpectAssertion("Invalid private data size.");
    EXPECT_EQ(Find(package, 9), -1);
  }
}

}  // namespace
}  // namespace zyl::test
