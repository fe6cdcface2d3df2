// The parser of channel code 101: it turns the client's versioned records into calls of the older engine's encoders,
// and their answers back into the client's records.
#pragma once

#include <array>
#include <memory>

#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "encode/legacy/display_encoder.h"
#include "encode/legacy/h264_full_encoder.h"
#include "zyl/lanth_encode.h"

namespace zyl {

namespace zorn {
// The encoder's kind as its codec mask: `lanth_mode::kFull` or `lanth_mode::kSvc`.
uint32_t EncoderKind(const LANTHEncoderH264Full& encoder);
}  // namespace zorn

class ZORNFunctionParser final : public FunctionParser {
 public:
  // What the parser keeps of each encoder it made: the client's callback.
  struct Client {
    uint64_t context = 0;
    uint64_t function = 0;  // void (*)(uint64_t context)
  };
  struct Encoder {
    std::unique_ptr<LANTHEncoderH264Full> pEncoder;
    std::unique_ptr<LANTHEncoderH264Display> pDisplay;  // of the display interface, in place of the above
    Client client;
    bool layeredFromFullRecord = false;  // a scalable encoder made from the full encoder's creation record
    // A full encoder starts its session again for fields at its first field picture, unless the client opted out.
    bool reInitialisationPending = false;
    bool reInitialised = false;
    std::array<uint32_t, lanth_encode::create::kWords> creation{};
  };

  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

  uint32_t GetCompatibilityLevel() const { return m_level; }

 private:
  using Request = lanth_encode::Request;
  using Result = lanth_encode::Result;

  Result Handshake(const uint32_t* pInput, uint32_t* pOutput, bool display);
  Result ListCodecs(Device& device, const uint32_t* pInput, uint32_t* pOutput, bool countOnly);
  Result Create(Device& device, Request& request);
  Result CreateReplay(Device& device, std::unique_ptr<Encoder> pEntry, uint64_t& handle);
  // The scalable encoder, from its own creation record.
  Result CreateLayered(Device& device, const uint32_t* pInput, std::unique_ptr<Encoder> pEntry, uint64_t& handle);
  Result Destroy(Device& device, uint64_t handle);
  Result EncoderSetConfig(Device& device, LANTHEncoderH264Full& encoder, const uint32_t* pInput);
  Result GetPictureControlGroup(LANTHEncoderH264Full& encoder, uint32_t* pOutput);
  Result EncoderEncode(Device& device, Encoder& entry, const uint32_t* pInput, uint32_t* pOutput,
                       std::span<Surface* const> surfaces);
  Result EncoderQueryOutputs(Device& device, LANTHEncoderH264Full& encoder, const uint32_t* pInput, uint32_t* pOutput);
  Result FillOutputEntry(LANTHEncoderH264Full& encoder, const LanthOutput& output, uint32_t* pEntry) const;
  Result FillPicturePart(const LANTHEncoderH264Full& encoder, uint32_t kind, const LanthOutput& output,
                         uint32_t* pEntry) const;
  Result Serve(Device& device, Encoder& encoder, Request& request, std::span<Surface* const> surfaces);
  void ScrambleInto(uint8_t* pDestination, const uint8_t* pSource, uint32_t size);
  void WriteSideData(const uint32_t* pInput, std::span<const LanthOutput> outputs);

  // The display interface.
  Result DisplayCreateEncoder(Device& device, Request& request);
  Result ServeDisplay(Device& device, LANTHEncoderH264Display& encoder, Request& request);
  Result DisplayGetConfig(LANTHEncoderH264Display& encoder, const uint32_t* pInput, uint32_t* pOutput);
  Result DisplaySetConfig(Device& device, LANTHEncoderH264Display& encoder, const uint32_t* pInput, uint32_t* pOutput);
  Result DisplayQueryOutputs(Device& device, LANTHEncoderH264Display& encoder, const uint32_t* pInput,
                             uint32_t* pOutput);
  static Result DestroyEntry(Device& device, std::unique_ptr<Encoder> pEntry);

  // Capabilities, re-initialisation and the configuration groups beyond picture control.
  Result CodecCapabilities(Device& device, const uint32_t* pInput, uint32_t* pOutput);
  Result PerformanceCapabilities(Device& device, const uint32_t* pInput, uint32_t* pOutput);
  Result DisplayCapabilities(Device& device, const uint32_t* pInput, uint32_t* pOutput);
  Result EncoderReInit(Device& device, Encoder& entry, const uint32_t* pInput, uint32_t* pOutput);
  Result DeferredReInitialize(Device& device, Encoder& entry, uint32_t structure);
  bool SetGroup(uint32_t kind, const uint32_t* pRecord, LanthConfiguration& configuration) const;
  // Picture control, whose words have their own rules; InvalidArgument for a value that the engine cannot take.
  Result SetPictureControl(const uint32_t* pRecord, LanthConfiguration& configuration) const;
  void GetPictureControl(const LANTHEncoderH264Full& encoder, LanthConfiguration& configuration,
                         uint32_t* pRecord) const;
  // The layering group and one layer's rates (kind 11's selector), both only the layered encoder's.
  Result SetLayering(const LANTHEncoderH264Full& encoder, const uint32_t* pRecord,
                     LanthConfiguration& configuration) const;
  Result SetSelectedLayerRates(const LANTHEncoderH264Full& encoder, const uint32_t* pSelector,
                               LanthConfiguration& configuration) const;
  bool SetLayerRates(uint32_t slot, const uint32_t* pRecord, LanthConfiguration& configuration) const;
  Result GetGroupRecord(LANTHEncoderH264Full& encoder, lanth_encode::Function function, const uint32_t* pInput,
                        uint32_t* pOutput);

  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  uint32_t m_level = 0;
  uint32_t m_scrambleKey = lanth_encode::side_data::kSeed;
  ParserObjectTable<Encoder> m_encoders;
};

namespace zorn {
// What an encoder of the entry is told to call when outputs are done: the client's callback, where it gave one.
LanthNotification NotificationOf(ZORNFunctionParser::Encoder& entry);
}  // namespace zorn

}  // namespace zyl
