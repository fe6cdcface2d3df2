// A stream as the buffers that an application would hand to a decoder.
#pragma once

#include <vector>

#include "sim/media/stream_reader.h"
#include "support/stream_file.h"

namespace zyl::test {

inline std::vector<sim::DxvaPicture> DxvaPicturesOf(const StreamFile& file) {
  std::vector<sim::DxvaPicture> pictures;
  sim::StreamReader reader(file.Path(), {[&](const sim::DxvaPicture& picture) { pictures.push_back(picture); }});
  while (reader.Advance()) continue;
  return pictures;
}

}  // namespace zyl::test
