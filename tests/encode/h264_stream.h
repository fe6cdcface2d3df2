// Small H.264 streams built around the driver's header units, with slice data simple enough to write by hand: I_PCM
// macroblocks and skipped ones. A decoder then says whether the headers hold together.
#pragma once

#include <string>
#include <vector>

#include "encode/frontend/h264/picture_management.h"
#include "sim/engines/bitstream.h"
#include "sim/host/picture.h"
#include "support/stream_checks.h"

namespace zyl::test {

// Slices whose header is the template with first_mb_in_slice 0 and slice_qp_delta 0, in CAVLC. The first carries
// every macroblock of `picture` as I_PCM, in an I or a P slice; the second skips them all.
sim::ByteVector PcmSlice(const SarnH264SliceHeaderTemplate& header, const sim::Picture& picture, bool intraSlice);
sim::ByteVector SkipSlice(const SarnH264SliceHeaderTemplate& header, uint32_t macroblocks);

// The bits of each copied segment, as a string of 0 and 1.
std::vector<std::string> TemplateSegments(const SarnH264SliceHeaderTemplate& header);

// A progressive stream of that size with one temporal layer and one reference frame, profile_idc as given.
SarnH264ParameterSubsets Subsets(uint32_t width, uint32_t height, uint32_t profile = 77);
// The parameter sets in byte form.
sim::ByteVector Sps(const SarnH264ParameterSubsets& subsets);
sim::ByteVector Pps(const SarnH264ParameterSubsets& subsets);
SarnH264SliceHeaderTemplate Header(const SarnH264SliceHeaderRequest& request);
// A picture that differs with `seed`.
sim::Picture Pattern(uint32_t width, uint32_t height, uint32_t seed = 0);
sim::ByteVector operator+(sim::ByteVector head, const sim::ByteVector& tail);

}  // namespace zyl::test
