// What the H.264 and HEVC tasks of the video cores share: the packages that open and close the engine's session, the
// checks and extra buffers before a picture's encode, and the hand-out of the output with the codec's values. A
// codec's task packs its picture and says what the client reads of it.
#pragma once

#include <type_traits>

#include "encode/framework/surface_pool.h"
#include "encode/frontend/task_output.h"

namespace zyl {

template <typename Base, typename Packer>
class SarnVideoCoreTask : public Base {
 public:
  using Base::Base;

  // A start task also opens the engine's session.
  Status BeginTask(uint32_t taskId, SarnEncodeMode mode) override {
    ZYL_TRY(Base::BeginTask(taskId, mode));
    m_handedOut[0] = m_handedOut[1] = false;
    if (mode != SarnEncodeMode::Start) return Status::Ok;
    Packer* pPacker = CodecPacker();
    return pPacker ? pPacker->PackInitialize() : Status::Fail;
  }

  // Closes the session of an end task, or packs a picture task's encode, then the task information.
  Status EndTask(Device& device) override {
    switch (this->GetEncodeMode()) {
      case SarnEncodeMode::Start: break;
      case SarnEncodeMode::End: {
        Packer* pPacker = CodecPacker();
        if (!pPacker) return Status::Fail;
        ZYL_TRY(pPacker->PackClose());
        break;
      }
      case SarnEncodeMode::Picture: ZYL_TRY(FinalizeEncodeOperation()); break;
      default: return Status::Fail;
    }
    return Base::EndTask(device);
  }

  // Header bytes, then the engine's pieces, then trailing bytes.
  SarnTaskOutput GetNextOutput(Device& device, SarnOutputRecord& record) override {
    return HandOutNextPiece(*this, device, record, m_handedOut,
                            [this](SarnOutputRecord& piece) { AddTaskValues(piece); });
  }

  SarnTaskOutput DiscardNextOutput(Device& device) override {
    SarnOutputRecord scratch{};
    return GetNextOutput(device, scratch);
  }

 protected:
  // The codec's packages of a picture, before its encode; `input` is the picture that the engine codes.
  virtual Status PackPicture(Packer& packer, Surface& input) = 0;
  // What the client reads of the picture with each piece.
  virtual void AddTaskValues(SarnOutputRecord& record) const = 0;

  static Status PackExtraBuffers(Packer& packer, const SarnExtraPictureBuffers& buffers) {
    const auto size = [](bool present, const Surface* pSurface) {
      return present && pSurface ? SarnTask::CalculatePictureBufferSize(pSurface) : 0;
    };
    const auto present = [](const Surface* pSurface) { return pSurface ? 1u : 0u; };
    ZYL_TRY(packer.PackExtraOutputPicture(present(buffers.pExtraOutputPicture), buffers.pExtraOutputPicture,
                                          size(true, buffers.pExtraOutputPicture)));
    ZYL_TRY(packer.PackExtraInputPicture(present(buffers.pExtraInputPicture), buffers.pExtraInputPicture,
                                         size(true, buffers.pExtraInputPicture)));
    ZYL_TRY(packer.PackExtraInputBuffer(present(buffers.pExtraInputBuffer), buffers.pExtraInputBuffer,
                                        size(true, buffers.pExtraInputBuffer)));
    ZYL_TRY(packer.PackQpMap(buffers.qpMapUse, buffers.pQpMap, size(buffers.qpMapUse != 0, buffers.pQpMap)));
    return packer.PackExtraOutputBuffer(buffers.extraOutputBufferUse, buffers.pExtraOutputBuffer,
                                        size(buffers.extraOutputBufferUse != 0, buffers.pExtraOutputBuffer));
  }

 private:
  Packer* CodecPacker() const {
    SarnCommandPacker* pPacker = this->GetCommandPacker();
    if (!pPacker) return nullptr;
    if constexpr (std::is_same_v<Packer, SarnH264CommandPacker>) {
      return pPacker->GetH264Interface();
    } else {
      return pPacker->GetHevcInterface();
    }
  }

  Status FinalizeEncodeOperation() {
    if (!ZYL_CHECK(this->GetPresentSubsets() & subset_bit::kEncodeParam,
                   "Ending a task with insufficient parameters.")) {
      return Status::Fail;
    }
    Packer* pPacker = CodecPacker();
    if (!pPacker) return Status::Fail;
    SarnSurface* pPicture = this->GetEncodeParam().pInputPicture;
    Surface* pInput = pPicture ? pPicture->GetSurface() : nullptr;
    // Without a conversion stage nothing has made a picture of a missing input.
    if (!ZYL_CHECK(pInput, "Invalid pointer.")) return Status::InvalidArgument;
    ZYL_TRY(PackPicture(*pPacker, *pInput));
    return pPacker->PackEncode();
  }

  bool m_handedOut[2] = {};  // the header bytes, the trailing bytes
};

}  // namespace zyl
