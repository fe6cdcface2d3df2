/*
 * Exercises the small helpers that the rest of the library builds on: ShortArray, opening and
 * printing to files, debug lines and the socket class. What they need from outside is set through
 * platform::control, such as a failing allocation or the system folder, and has to be put back
 * before the next check. The socket test talks to a real server thread over the loopback address.
 */
#include "runtime/utility.h"

#include <netinet/in.h>
#include <unistd.h>

#include <thread>

#include "platform/control.h"
#include "platform/process.h"
#include "runtime/bytes.h"
#include "runtime/logged.h"
#include "runtime/memory.h"
#include "runtime/socket.h"
#include "zyl/settings.h"

namespace zyl {
namespace {

using Utilities = Logged;

// A short run needs no memory; a longer one is empty when there is none.
TEST(ShortArrayTest, HoldsAShortRunInPlaceAndALongerOneOnTheHeap) {
  for (const size_t count : {size_t{0}, size_t{4}, size_t{5}}) {
    // Makes the next allocation fail. Counts 0 and 4 fit in place and never notice; 5 needs the
    // heap and gives an empty run. The failure is switched off again before the checks, which may
    // allocate.
    platform::control::FailAllocation(1);
    ShortArray<uint32_t, 4> run(count);
    platform::control::FailAllocation(0);
    EXPECT_EQ(run.size(), count <= 4 ? count : 0) << count;
    EXPECT_TRUE(std::ranges::all_of(run, [](uint32_t value) { return value == 0; })) << count;
  }
  ShortArray<uint32_t, 4> longer(9);
  ASSERT_EQ(longer.size(), 9u);
  for (uint32_t i = 0; i < 9; ++i) longer[i] = i;
  EXPECT_EQ(longer.end()[-1], 8u);
}

TEST_F(Utilities, FileFlagsChooseBetweenReadingAppendingAndReplacing) {
  using namespace Utility;
  platform::control::SetSystemFacts({.systemFolder = testing::TempDir()});
  const std::string name = "zyl_file_" + std::to_string(platform::CurrentProcessId());
  auto content = [&] {
    std::array<char, 8> text{};
    return std::string(text.data(), std::fread(text.data(), 1, text.size(), OpenFile(name, kFileRead, true).get()));
  };
  // Reading does not create the file, so there is nothing to open yet.
  EXPECT_EQ(OpenFile(name, kFileRead, true), nullptr);
  // The temporary file handle is closed at the end of each statement, so the text is written out
  // before the next open. Writing without the append flag, further down, replaces the old content.
  for (const char* text : {"a", "b"}) FilePrint(OpenFile(name, kFileWrite | kFileAppend, true).get(), "%s", text);
  EXPECT_EQ(content(), "ab");
  FilePrint(OpenFile(name, kFileWrite, true).get(), "c");
  EXPECT_EQ(content(), "c");
  std::remove((platform::SystemFolder() + name).c_str());
}

TEST_F(Utilities, DebugLinesFollowTheMask) {
  AFSDebugPrint("unseen");
  SetDebugPrintMask(kPrintToDebugger);
  // The argument contains a percent sign and must come out as it is, not be formatted a second
  // time.
  AFSDebugPrint("%s", "100%d");
  SetDebugPrintMask(0);
  EXPECT_THAT(platform::control::TakeDebuggerOutput(),
              testing::MatchesRegex(R"(<<\[TIME\] [0-9.]+s \[THREAD\] [0-9a-f]+ \[PID\] [0-9a-f]+>>    100%d)"));
}

TEST_F(Utilities, ATcpReceiveWaitsForAllThatAServerThreadSends) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {kLoopbackAddress}};
  socklen_t size = sizeof address;
  // The address has port 0, so the system picks a free one, and getsockname reads it back for the
  // client.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), size), 0);
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
  listen(server, 1);
  // Sends the bytes back one at a time, 5 ms apart, and then closes the connection.
  std::jthread echoSlowly([server] {
    const int peer = accept(server, nullptr, nullptr);
    char byte = 0;
    for (int i = 0; i < 3 && read(peer, &byte, 1) == 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(write(peer, &byte, 1), 1);
    }
    close(peer);
    close(server);
  });

  ZYLSocketVista client;
  ASSERT_EQ(client.Initialize(platform::SocketProtocol::Tcp), Status::Ok);
  std::array<char, 4> text{"abc"};
  // Nothing is connected yet, so no bytes are sent.
  EXPECT_EQ(client.Send(BytesOf(text)), 0u);
  EXPECT_EQ(client.ConnectToAddressString("no address", 1), Status::Fail);
  ASSERT_EQ(client.ConnectToAddressString("127.0.0.1", ntohs(address.sin_port)), Status::Ok);
  EXPECT_EQ(client.Send(BytesOf(text).first(3)), 3u);
  text = {};
  // The buffer has room for four bytes. The call has to go on past the first byte and return the
  // three that came before the server closed.
  EXPECT_EQ(client.Receive(WritableBytesOf(text)), 3u);
  EXPECT_STREQ(text.data(), "abc");
  client.Release();
}

}  // namespace
}  // namespace zyl
