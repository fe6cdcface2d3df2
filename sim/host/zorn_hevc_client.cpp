/*
 * Fills request records with the addresses of local or caller-owned variables, so that the driver
 * writes its answers straight into them. A picture is encoded by binding it as the input surface
 * and then calling Encode. Output is fetched with one NextOutput call, whose fields are then read
 * back parameter by parameter.
 */
#include "sim/host/zorn_hevc_client.h"

namespace zyl::sim {
namespace {

namespace zorn_parameter = zorn_hevc::parameter;

}  // namespace

ZornHevcEncoderClient::Result ZornHevcEncoderClient::GetHeader(Function function, std::vector<uint8_t>& bytes) {
  bytes.assign(1024, 0);
  auto size = static_cast<uint32_t>(bytes.size());
  Request request{};
  request.first.pointer = client::RecordAddress(&size);
  request.rest.pointers.second = client::RecordAddress(bytes.data());
  const Result result = Call(function, request);
  // The size goes in as the buffer's 1024 bytes and comes back as the header's length: an answer
  // of 80 leaves 80 bytes. A failure leaves the vector empty.
  bytes.resize(result == Result::Ok ? size : 0);
  return result;
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::Encode(HostSurface& picture, uint32_t& taskId) {
  if (const Result result = SetSurface(zorn_parameter::kInputSurface, picture); result != Result::Ok) return result;
  Request request{};
  request.first.pointer = client::RecordAddress(&taskId);
  return Call(Function::Encode, request);
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::NextPiece(Piece& piece) {
  Request request{};
  if (const Result result = Call(Function::NextOutput, request); result != Result::Ok) return result;
  const auto read = [this](uint32_t id) { return Read(id); };
  piece.taskId = static_cast<uint32_t>(read(zorn_parameter::kOutputTaskId));
  const auto* pData = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(read(zorn_parameter::kOutputData)));
  const auto length = static_cast<size_t>(read(zorn_parameter::kOutputLength));
  // A null pointer makes the length count as 0, so nothing is read through it.
  piece.bytes.assign(pData, pData + (pData ? length : 0));
  // Only the low byte of a flag's answer counts: 0x100 reads as false.
  piece.first = read(zorn_parameter::kOutputFirst) & 0xFF;
  piece.last = read(zorn_parameter::kOutputLast) & 0xFF;
  piece.keyPicture = static_cast<uint32_t>(read(zorn_parameter::kOutputKeyPicture));
  return Result::Ok;
}

}  // namespace zyl::sim
