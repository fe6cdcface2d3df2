#include "runtime/socket.h"

#include "runtime/check.h"

namespace zyl {

using platform::SocketProtocol;

ZYLSocketVista::~ZYLSocketVista() {
  ZYL_CHECK(!m_pLibrary);
  ZYL_CHECK(!m_pSocket);
}

Status ZYLSocketVista::Initialize(SocketProtocol protocol) {
  Release();
  m_protocol = protocol;
  m_pLibrary = platform::SocketLibrary::Start();
  return ToStatus(m_pLibrary != nullptr);
}

void ZYLSocketVista::Release() {
  Disconnect();
  m_pLibrary.reset();
}

Status ZYLSocketVista::Connect(uint32_t address, uint16_t port) {
  if (!m_pLibrary || address == platform::kNoAddress) return Status::Fail;
  Disconnect();
  if (m_protocol == SocketProtocol::Tcp || m_protocol == SocketProtocol::Udp)
    m_pSocket = m_pLibrary->Connect(m_protocol, address, port);
  return ToStatus(m_pSocket != nullptr);
}

Status ZYLSocketVista::ConnectToAddressString(const char* address, uint16_t port) {
  return m_pLibrary ? Connect(m_pLibrary->ParseAddress(address), port) : Status::Fail;
}

void ZYLSocketVista::Disconnect() { m_pSocket.reset(); }

size_t ZYLSocketVista::Send(std::span<const std::byte> data) { return m_pSocket ? m_pSocket->Send(data) : 0; }

size_t ZYLSocketVista::Receive(std::span<std::byte> buffer) {
  return m_pSocket ? m_pSocket->Receive(buffer, m_protocol == SocketProtocol::Tcp) : 0;
}

uint32_t ZYLSocketVista::GetMaxPacketSize() {
  ZYL_CHECK(m_protocol == SocketProtocol::Udp);
  return m_pSocket ? m_pSocket->MaxMessageSize() : 0;
}

}  // namespace zyl
