#include "sim/host/encoder_client.h"

namespace zyl::sim {

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::SetVui(typename Codec::VuiGroup group,
                                                                   const void* pRecord) {
  Request request{};
  request.first.word = static_cast<uint32_t>(group);
  request.rest.pointers.second = client::RecordAddress(pRecord);
  return this->Call(Function::SetVui, request);
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::GetHeader(Function function, std::vector<uint8_t>& bytes) {
  bytes.assign(1024, 0);
  uint32_t size = static_cast<uint32_t>(bytes.size());
  Request request{};
  request.first.pointer = client::RecordAddress(bytes.data());
  request.rest.pointers.second = client::RecordAddress(&size);
  const Result result = this->Call(function, request);
  bytes.resize(result == Result::Ok ? size : 0);
  return result;
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::Encode(HostSurface& picture, uint32_t& taskId) {
  // The input travels with the picture only when it is set again each time.
  if (const Result result = this->SetSurface(Codec::kInputSurface, picture); result != Result::Ok) return result;
  Request request{};
  request.first.pointer = client::RecordAddress(&taskId);
  return this->Call(Function::Encode, request);
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::NextPiece(Piece& piece) {
  Request request{};
  if (const Result result = this->Call(Function::NextOutput, request); result != Result::Ok) return result;
  const auto read = [this](uint32_t id) { return this->Read(id); };
  piece.taskId = static_cast<uint32_t>(read(Codec::kOutputTaskId));
  const auto* pData = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(read(Codec::kOutputData)));
  const auto length = static_cast<size_t>(read(Codec::kOutputLength));
  piece.bytes.assign(pData, pData + (pData ? length : 0));
  piece.first = read(Codec::kOutputFirst) & 0xFF;
  piece.last = read(Codec::kOutputLast) & 0xFF;
  piece.kind = static_cast<uint32_t>(read(Codec::kOutputKind));
  piece.picture = static_cast<uint32_t>(read(Codec::kOutputPicture));
  return Result::Ok;
}

template class EncoderClient<H264ClientCodec>;
template class EncoderClient<HevcClientCodec>;

}  // namespace zyl::sim
