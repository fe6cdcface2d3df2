// How the stand-in engine drives the coder of each codec: it begins a picture, codes its slices one after another,
// each after the slice header that the engine wrote itself, and ends the picture, which filters the reconstruction.
// The codec gives its settings of a picture and of a slice, what a slice came to, and the state behind them, which
// only the codec's coder sees.
#pragma once

#include <memory>

#include "sim/engines/bitstream.h"
#include "sim/engines/encode/coder_planes.h"

namespace zyl::sim {

template <typename Picture, typename Slice, typename Summary, typename State>
class BasicPictureCoder {
 public:
  BasicPictureCoder();
  ~BasicPictureCoder();
  BasicPictureCoder(const BasicPictureCoder&) = delete;
  BasicPictureCoder& operator=(const BasicPictureCoder&) = delete;

  // False, and nothing begun, for settings that the codec's coder refuses.
  [[nodiscard]] bool BeginPicture(const Picture& settings);
  // Writes the slice data and the trailing bits after the slice header that `writer` holds, the alignment bits
  // included. False, writing nothing, for a slice that the codec's coder refuses.
  [[nodiscard]] bool CodeSlice(const Slice& settings, BitWriter& writer, Summary* pSummary = nullptr);
  // Filters the reconstruction as the slices' settings say, once a picture.
  void EndPicture();

 private:
  std::unique_ptr<State> m_pState;
};

// Each codec's coder instantiates these where its state is complete.
template <typename Picture, typename Slice, typename Summary, typename State>
BasicPictureCoder<Picture, Slice, Summary, State>::BasicPictureCoder() : m_pState(std::make_unique<State>()) {}

template <typename Picture, typename Slice, typename Summary, typename State>
BasicPictureCoder<Picture, Slice, Summary, State>::~BasicPictureCoder() = default;

template <typename Picture, typename Slice, typename Summary, typename State>
bool BasicPictureCoder<Picture, Slice, Summary, State>::BeginPicture(const Picture& settings) {
  return m_pState->BeginPicture(settings);
}

template <typename Picture, typename Slice, typename Summary, typename State>
bool BasicPictureCoder<Picture, Slice, Summary, State>::CodeSlice(const Slice& settings, BitWriter& writer,
                                                                  Summary* pSummary) {
  return m_pState->CodeSlice(settings, writer, pSummary);
}

template <typename Picture, typename Slice, typename Summary, typename State>
void BasicPictureCoder<Picture, Slice, Summary, State>::EndPicture() {
  m_pState->EndPicture();
}

}  // namespace zyl::sim
