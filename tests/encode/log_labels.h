// The labels of the engines' per-frame statistics logs, in each log's order, as the tests of both HEVC encoders and
// the output handler expect them.
#pragma once

#include <string>
#include <vector>

namespace zyl::test {

// The rate control's and the pre-encoder's statistics, which every engine's line gives in this order.
inline const std::vector<std::string> kRateControlLogLabels = {"rc_qp_first_ctb",
                                                               "rc_qp_avg_ctb",
                                                               "rc_qp_max_ctb",
                                                               "rc_qp_min_ctb",
                                                               "rc_decoder_buffer_level",
                                                               "rc_tbr_global_balance",
                                                               "rc_tbr_local_balance",
                                                               "rc_flag_scene_change_detected",
                                                               "rc_max_framesize_final",
                                                               "rc_actual_framesize",
                                                               "rc_skip_detected",
                                                               "rc_preencode_target_bitcount",
                                                               "rc_preencode_QP0",
                                                               "rc_preencode_QP1",
                                                               "rc_preencode_bc0",
                                                               "rc_preencode_bc1",
                                                               "rc_preencode_bc_final",
                                                               "rc_preencode_avg_ratio",
                                                               "rc_preencode_skip_detected0",
                                                               "rc_preencode_skip_detected1",
                                                               "rc_rd_final",
                                                               "rc_rd_intra",
                                                               "rc_rd_inter",
                                                               "rc_sad_final",
                                                               "rc_sad_intra",
                                                               "rc_sad_inter",
                                                               "rc_pix_intra",
                                                               "rc_pix_inter",
                                                               "rc_pix_skip",
                                                               "rc_bitcount_residual",
                                                               "rc_bitcount_all_minus_header",
                                                               "rc_bitcount_motion",
                                                               "rc_bitcount_inter",
                                                               "rc_bitcount_intra",
                                                               "rc_mv_x_frame",
                                                               "rc_mv_y_frame",
                                                               "rc_preencode_rd_final",
                                                               "rc_preencode_rd_intra",
                                                               "rc_preencode_rd_inter",
                                                               "rc_preencode_sad_final",
                                                               "rc_preencode_sad_intra",
                                                               "rc_preencode_sad_inter",
                                                               "rc_preencode_pix_intra",
                                                               "rc_preencode_pix_inter",
                                                               "rc_preencode_pix_skip",
                                                               "rc_preencode_bitcount_residual",
                                                               "rc_preencode_bitcount_all_minus_header",
                                                               "rc_preencode_bitcount_motion",
                                                               "rc_preencode_bitcount_inter",
                                                               "rc_preencode_bitcount_intra",
                                                               "rc_preencode_mv_x_frame",
                                                               "rc_preencode_mv_y_frame"};

// What follows them on the decode engine's line: cycle counts, the latency histogram and the cache misses.
inline const std::vector<std::string> kDecodeEngineLogTail = {"downsample_cycle_count",
                                                              "preencode_cycle_count",
                                                              "encLMIHistBin0",
                                                              "encLMIHistBin1",
                                                              "encLMIHistBin2",
                                                              "encLMIHistBin3",
                                                              "encLMIHistBin4",
                                                              "encLMIHistMaxLat",
                                                              "encLMIHistAccumLat",
                                                              "encLMIHistNumOfLatSamples",
                                                              "encLMIHistAccumBinCount",
                                                              "encLMIHistNumOfBinSamples",
                                                              "encLMIHistSatFlag",
                                                              "icache_misses",
                                                              "dcache_misses"};

// `head`, the rate control's labels, then `tail`.
inline std::vector<std::string> LogLabels(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), kRateControlLogLabels.begin(), kRateControlLogLabels.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace zyl::test
