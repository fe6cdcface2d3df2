#include "platform/socket.h"

#include "platform/win32/win32.h"
// It needs the Windows headers before it.
#include <winsock2.h>

#include <algorithm>
#include <climits>

namespace zyl::platform {
namespace {

// Winsock is not linked, so that a process which never reports does not load it.
struct Winsock {
  template <typename Function>
  Function* Need(const char* name) {
    Function* function = library ? library->Find<Function>(name) : nullptr;
    complete = complete && function;
    return function;
  }

  std::unique_ptr<Library> library = Library::OpenSystem("ws2_32.dll");
  bool complete = true;

#define ZYL_WINSOCK(name) decltype(&::name) name = Need<decltype(::name)>(#name)
  ZYL_WINSOCK(WSAStartup);
  ZYL_WINSOCK(WSACleanup);
  ZYL_WINSOCK(socket);
  ZYL_WINSOCK(closesocket);
  ZYL_WINSOCK(getsockopt);
  ZYL_WINSOCK(connect);
  ZYL_WINSOCK(shutdown);
  ZYL_WINSOCK(send);
  ZYL_WINSOCK(recv);
  ZYL_WINSOCK(htons);
  ZYL_WINSOCK(inet_addr);
#undef ZYL_WINSOCK
};

int Length(size_t bytes) { return static_cast<int>(std::min<size_t>(bytes, INT_MAX)); }

class Win32Socket final : public Socket {
 public:
  Win32Socket(const Winsock& api, SOCKET socket) : m_api(api), m_socket(socket) {}
  ~Win32Socket() override {
    m_api.shutdown(m_socket, SD_BOTH);
    m_api.closesocket(m_socket);
  }

  size_t Send(std::span<const std::byte> data) override {
    return std::max(m_api.send(m_socket, reinterpret_cast<const char*>(data.data()), Length(data.size()), 0), 0);
  }

  size_t Receive(std::span<std::byte> data, bool waitForAll) override {
    const int flags = waitForAll ? MSG_WAITALL : 0;
    return std::max(m_api.recv(m_socket, reinterpret_cast<char*>(data.data()), Length(data.size()), flags), 0);
  }

  uint32_t MaxMessageSize() override {
    uint32_t size = 0;
    int length = sizeof size;
    return m_api.getsockopt(m_socket, SOL_SOCKET, SO_MAX_MSG_SIZE, reinterpret_cast<char*>(&size), &length) == 0 ? size
                                                                                                                 : 0;
  }

 private:
  const Winsock& m_api;
  SOCKET m_socket;
};

class Win32SocketLibrary final : public SocketLibrary {
 public:
  ~Win32SocketLibrary() override {
    if (m_started) m_api.WSACleanup();
  }

  bool Start() {
    WSADATA data{};
    return m_started = m_api.complete && m_api.WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }

  std::unique_ptr<Socket> Connect(SocketProtocol protocol, uint32_t address, uint16_t port) override {
    const SOCKET socket = protocol == SocketProtocol::Tcp ? m_api.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)
                                                          : m_api.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET) return nullptr;
    auto opened = std::make_unique<Win32Socket>(m_api, socket);
    sockaddr_in peer{.sin_family = AF_INET, .sin_port = m_api.htons(port)};
    peer.sin_addr.s_addr = address;
    if (m_api.connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return nullptr;
    return opened;
  }

  uint32_t ParseAddress(const char* text) override { return m_api.inet_addr(text); }

 private:
  Winsock m_api;
  bool m_started = false;
};

}  // namespace

std::unique_ptr<SocketLibrary> SocketLibrary::Start() {
  auto library = std::make_unique<Win32SocketLibrary>();
  return library->Start() ? std::move(library) : nullptr;
}

}  // namespace zyl::platform
