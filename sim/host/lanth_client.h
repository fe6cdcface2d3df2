// The application's side of the older encode engine's encoders on the extension channel (code 101): it fills the
// versioned word records and reads the answers, as the maker's encode library would.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/host/host.h"
#include "zyl/lanth_encode.h"

namespace zyl::sim {

class LanthEncoderClient {
 public:
  using Function = lanth_encode::Function;
  using Request = lanth_encode::Request;
  using Result = lanth_encode::Result;

  struct Setup {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t numerator = 30;
    uint32_t denominator = 1;
    uint32_t profile = 77;
    uint32_t level = 40;
    uint32_t preset = 5;
    uint32_t referenceFrames = 0;
    bool fields = false;  // each picture is one field of a frame
    uint32_t usage = 0;   // in the client's numbers; 0 leaves it unsaid
  };
  struct Rates {
    uint32_t method = 0;  // 0 fixed QP, 3 constant and 4 variable bit rate
    uint32_t qp = 22;
    uint32_t target = 0;
    uint32_t peak = 0;
    uint32_t bufferSize = 0;
    uint32_t numerator = 30;
    uint32_t denominator = 1;
  };
  // One access unit, copied out of the driver's memory.
  struct Output {
    uint32_t taskId = 0;
    uint32_t status = 0;
    std::vector<uint8_t> bytes;
  };

  explicit LanthEncoderClient(Host& host);
  ~LanthEncoderClient();

  // One request as it stands; the function and the encoder's handle are filled in. A refused call reads Failed.
  Result Call(Function function, Request& request, std::vector<HostSurface*> surfaces = {});

  // A request of an input record and an output record, to the channel's object of this handle, or to this encoder.
  Result Send(Function function, const void* pInput, void* pOutput, uint64_t object = 0);

  // A request whose four-word input carries `word` at word 2 and whose four-word output answers one word.
  Result SendWord(Function function, uint32_t word, uint32_t& answer, uint64_t object = 0);
  // One round of a drain: asks for `capacity` outputs into `entries` (their size words filled in) and
  // answers in `count` how many came.
  Result FetchOutputs(Function function, void* pEntries, uint32_t capacity, uint32_t& count, uint64_t object = 0);
  // The same round, also asking for each output's block of engine statistics (`blockBytes` of them, a multiple of 4)
  // into `statistics`, which comes back unscrambled; `written` is the number of blocks that came, 0 when none did.
  Result FetchOutputsWithStatistics(void* pEntries, uint32_t capacity, uint32_t& count, uint32_t blockBytes,
                                    std::span<uint32_t> statistics, uint32_t& written);
  // The bytes of an output entry: `size` of them at the address kept at byte `dataAt`.
  static std::vector<uint8_t> CopyOutput(std::span<const uint32_t> entry, uint32_t dataAt, uint32_t size);

  Result Handshake(uint32_t version = lanth_encode::kFullInterfaceVersion);
  Result Create(const Setup& setup);
  // The scalable encoder, from its own creation record, with `layers` temporal layers at most.
  Result CreateLayered(const Setup& setup, uint32_t layers);
  // The creation function with a record of `type` (1 full, 3 layered) as it stands.
  Result CreateFrom(uint32_t type, const uint32_t* pRecord);
  // The encoders created from now on call `function(context)` whenever outputs are done.
  void SetCallback(uint64_t context, void (*function)(uint64_t context));
  Result Destroy();
  // Function 12 with one item of `kind`.
  Result SetConfig(uint32_t kind, const void* pRecord);
  // A function whose input carries `input` (its size word filled in) and, at byte 16, `pPointer`, and whose output
  // record points at `detail` from byte 8.
  Result Query(Function function, std::vector<uint32_t> input, std::vector<uint32_t>& detail,
               const void* pPointer = nullptr);
  // Ends an object of the channel, this encoder or another, with the function that ends its kind.
  Result DestroyObject(Function function, uint64_t handle);
  Result SetRates(const Rates& rates);
  // A layered encoder's temporal layers now, and the rates of one of them (the base layer's are SetRates').
  Result SetTemporalLayers(uint32_t layers);
  Result SetLayerRates(uint32_t layer, const Rates& rates);
  // Picture control as it stands, with `count` B pictures between two anchors.
  Result SetBPictures(uint32_t count);
  // Picture control as it stands, with an I picture and the sequence headers every `period` pictures; 0 only at the
  // start.
  Result SetKeyFramePeriod(uint32_t period);
  // `type` as the picture record codes it: 0 lets the encoder decide. `structure`: 1 the frame, 2 its top field, 3 its
  // bottom field.
  Result Encode(HostSurface& picture, uint32_t& taskId, uint32_t type = 0, uint32_t structure = 1);
  // Sends what the encoder holds back.
  Result Flush();
  // Asks a replay encoder for the next captured picture.
  Result Replay(uint32_t& taskId);
  // Every output that is ready, each given back once copied.
  Result TakeOutputs(std::vector<Output>& outputs);

  uint64_t Handle() const { return m_handle; }
  // A request of the items, with the surfaces they name; the output's word 2 comes back in `answer`.
  Result SendItems(Function function, std::span<const lanth_encode::Item> items, std::vector<HostSurface*> surfaces,
                   uint32_t& answer);

 private:
  Result EncodeWithoutPicture(bool flush, uint32_t& taskId);
  // Picture control as it stands, with `word` of the client's record set to `value` and the mask word `given`.
  Result SetPictureControlWord(uint32_t word, uint32_t given, uint32_t value);

  std::unique_ptr<HostChannel> m_pChannel;
  uint64_t m_handle = 0;
  std::array<uint64_t, 3> m_callback{};  // the callback record: reserved, context, function
  // The driver's key for the side data of this channel, followed word for word.
  uint32_t m_sideDataKey = lanth_encode::side_data::kSeed;
};

}  // namespace zyl::sim
