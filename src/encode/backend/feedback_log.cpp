/*
 * Turns the full feedback slot of one picture into a line of labelled numbers in the engine's log
 * file. Two constant tables say which words to log, under which label and in which order, one for
 * Kesto and one for the other generations. `LogFeedback` picks the table, finds each word by its
 * record and offset, and passes the collected fields to `AppendLogLine`. A slot too short to hold
 * the records is left out of the log.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "encode/backend/output_handler.h"
#include "encode/framework/log_line.h"

namespace zyl {
namespace {

// Which record of a full slot a logged word comes from. The decode engine's throughput is worked out of a time.
enum class Record : uint8_t { A, B, Throughput };

// One logged word. `offset` counts bytes from the start of its record, not of the slot; for
// `Throughput` it counts from the start of record B. An item marked `notOnOrva3` is left out for
// that generation only.
struct LogItem {
  const char* label;
  Record record;
  uint32_t offset;
  bool notOnOrva3 = false;
};

// The order of the rows is the order of the fields in the log, and it does not follow the offsets:
// the words at 176 to 208 of record A come before the one at 48. A new row needs no other change,
// since the field array takes its size from the tables, but its word must lie inside its record.
constexpr LogItem kVideoCoreItems[] = {
    {"total_encoding_cycle_count", Record::B, 80},
    {"temporal_layer_index", Record::A, 216},
    {"rc_qp_frame", Record::A, 0},
    {"rc_qp_first_ctb", Record::A, 4},
    {"rc_qp_avg_ctb", Record::A, 8},
    {"rc_qp_max_ctb", Record::A, 12},
    {"rc_qp_min_ctb", Record::A, 16},
    {"rc_decoder_buffer_level", Record::A, 20},
    {"rc_tbr_global_balance", Record::A, 24},
    {"rc_tbr_local_balance", Record::A, 28},
    {"rc_flag_scene_change_detected", Record::A, 32},
    {"rc_max_framesize_final", Record::A, 36},
    {"rc_actual_framesize", Record::A, 40},
    {"rc_skip_detected", Record::A, 44},
    {"rc_preencode_target_bitcount", Record::A, 176},
    {"rc_preencode_QP0", Record::A, 180},
    {"rc_preencode_QP1", Record::A, 184},
    {"rc_preencode_bc0", Record::A, 188},
    {"rc_preencode_bc1", Record::A, 192},
    {"rc_preencode_bc_final", Record::A, 196},
    {"rc_preencode_avg_ratio", Record::A, 200},
    {"rc_preencode_skip_detected0", Record::A, 204},
    {"rc_preencode_skip_detected1", Record::A, 208},
    {"rc_rd_final", Record::A, 48},
    {"rc_rd_intra", Record::A, 52},
    {"rc_rd_inter", Record::A, 56},
    {"rc_sad_final", Record::A, 60},
    {"rc_sad_intra", Record::A, 64},
    {"rc_sad_inter", Record::A, 68},
    {"rc_pix_intra", Record::A, 72},
    {"rc_pix_inter", Record::A, 76},
    {"rc_pix_skip", Record::A, 80},
    {"rc_bitcount_residual", Record::A, 84},
    {"rc_bitcount_all_minus_header", Record::A, 88},
    {"rc_bitcount_motion", Record::A, 92},
    {"rc_bitcount_inter", Record::A, 96},
    {"rc_bitcount_intra", Record::A, 100},
    {"rc_mv_x_frame", Record::A, 104},
    {"rc_mv_y_frame", Record::A, 108},
    {"rc_preencode_rd_final", Record::A, 112},
    {"rc_preencode_rd_intra", Record::A, 116},
    {"rc_preencode_rd_inter", Record::A, 120},
    {"rc_preencode_sad_final", Record::A, 124},
    {"rc_preencode_sad_intra", Record::A, 128},
    {"rc_preencode_sad_inter", Record::A, 132},
    {"rc_preencode_pix_intra", Record::A, 136},
    {"rc_preencode_pix_inter", Record::A, 140},
    {"rc_preencode_pix_skip", Record::A, 144},
    {"rc_preencode_bitcount_residual", Record::A, 148},
    {"rc_preencode_bitcount_all_minus_header", Record::A, 152},
    {"rc_preencode_bitcount_motion", Record::A, 156},
    {"rc_preencode_bitcount_inter", Record::A, 160},
    {"rc_preencode_bitcount_intra", Record::A, 164},
    {"rc_preencode_mv_x_frame", Record::A, 168},
    {"rc_preencode_mv_y_frame", Record::A, 172},
    {"rc_pa_reset_qp_mode", Record::A, 212, true},
    {"downsample_cycle_count", Record::B, 132},
    {"preencode_cycle_count", Record::B, 136},
    {"hist_bin0", Record::B, 104},
    {"hist_bin1", Record::B, 108},
    {"hist_bin2", Record::B, 112},
    {"hist_bin3", Record::B, 116},
    {"hist_bin4", Record::B, 120},
    {"hist_max", Record::B, 92},
    {"hist_avg", Record::B, 96},
    {"hist_avg_cnt", Record::B, 100},
};
// Record A has no frame QP at its start here, so the words it shares with the other table lie 4
// bytes lower: the first block's QP is at 0 instead of 4. The temporal layer index lies 8 lower,
// at 208 instead of 216, as the QP mode word before it is absent too. The two cycle counts are in
// record A here and in record B there, so offsets cannot be copied from one table to the other.
constexpr LogItem kKestoItems[] = {
    {"throughput(fps)", Record::Throughput, 52},
    {"temporal_layer_index", Record::A, 208},
    {"rc_qp_first_ctb", Record::A, 0},
    {"rc_qp_avg_ctb", Record::A, 4},
    {"rc_qp_max_ctb", Record::A, 8},
    {"rc_qp_min_ctb", Record::A, 12},
    {"rc_decoder_buffer_level", Record::A, 16},
    {"rc_tbr_global_balance", Record::A, 20},
    {"rc_tbr_local_balance", Record::A, 24},
    {"rc_flag_scene_change_detected", Record::A, 28},
    {"rc_max_framesize_final", Record::A, 32},
    {"rc_actual_framesize", Record::A, 36},
    {"rc_skip_detected", Record::A, 40},
    {"rc_preencode_target_bitcount", Record::A, 172},
    {"rc_preencode_QP0", Record::A, 176},
    {"rc_preencode_QP1", Record::A, 180},
    {"rc_preencode_bc0", Record::A, 184},
    {"rc_preencode_bc1", Record::A, 188},
    {"rc_preencode_bc_final", Record::A, 192},
    {"rc_preencode_avg_ratio", Record::A, 196},
    {"rc_preencode_skip_detected0", Record::A, 200},
    {"rc_preencode_skip_detected1", Record::A, 204},
    {"rc_rd_final", Record::A, 44},
    {"rc_rd_intra", Record::A, 48},
    {"rc_rd_inter", Record::A, 52},
    {"rc_sad_final", Record::A, 56},
    {"rc_sad_intra", Record::A, 60},
    {"rc_sad_inter", Record::A, 64},
    {"rc_pix_intra", Record::A, 68},
    {"rc_pix_inter", Record::A, 72},
    {"rc_pix_skip", Record::A, 76},
    {"rc_bitcount_residual", Record::A, 80},
    {"rc_bitcount_all_minus_header", Record::A, 84},
    {"rc_bitcount_motion", Record::A, 88},
    {"rc_bitcount_inter", Record::A, 92},
    {"rc_bitcount_intra", Record::A, 96},
    {"rc_mv_x_frame", Record::A, 100},
    {"rc_mv_y_frame", Record::A, 104},
    {"rc_preencode_rd_final", Record::A, 108},
    {"rc_preencode_rd_intra", Record::A, 112},
    {"rc_preencode_rd_inter", Record::A, 116},
    {"rc_preencode_sad_final", Record::A, 120},
    {"rc_preencode_sad_intra", Record::A, 124},
    {"rc_preencode_sad_inter", Record::A, 128},
    {"rc_preencode_pix_intra", Record::A, 132},
    {"rc_preencode_pix_inter", Record::A, 136},
    {"rc_preencode_pix_skip", Record::A, 140},
    {"rc_preencode_bitcount_residual", Record::A, 144},
    {"rc_preencode_bitcount_all_minus_header", Record::A, 148},
    {"rc_preencode_bitcount_motion", Record::A, 152},
    {"rc_preencode_bitcount_inter", Record::A, 156},
    {"rc_preencode_bitcount_intra", Record::A, 160},
    {"rc_preencode_mv_x_frame", Record::A, 164},
    {"rc_preencode_mv_y_frame", Record::A, 168},
    {"downsample_cycle_count", Record::A, 212},
    {"preencode_cycle_count", Record::A, 216},
    {"encLMIHistBin0", Record::B, 64},
    {"encLMIHistBin1", Record::B, 68},
    {"encLMIHistBin2", Record::B, 72},
    {"encLMIHistBin3", Record::B, 76},
    {"encLMIHistBin4", Record::B, 80},
    {"encLMIHistMaxLat", Record::B, 84},
    {"encLMIHistAccumLat", Record::B, 88},
    {"encLMIHistNumOfLatSamples", Record::B, 92},
    {"encLMIHistAccumBinCount", Record::B, 96},
    {"encLMIHistNumOfBinSamples", Record::B, 100},
    {"encLMIHistSatFlag", Record::B, 104},
    {"icache_misses", Record::B, 108},
    {"dcache_misses", Record::B, 112},
};

constexpr uint32_t kMicrosecondsPerSecond = 1000000;

}  // namespace

void EngineOutputHandler::LogFeedback(std::span<const uint8_t> slot) const {
  const FeedbackLayout& layout = m_engine.feedback;
  // This is the only bounds check: `wordAt` makes none of its own and relies on the table offsets
  // staying inside the records.
  if (slot.size() < layout.FullSize()) return;
  const bool kesto = m_engine.generation == SarnGeneration::Kesto;
  const bool orva3 = m_engine.generation == SarnGeneration::Orva3;
  const auto wordAt = [&](uint32_t offset) {
    uint32_t word = 0;
    // Copied rather than read through a cast pointer, because a byte span promises no alignment
    // for a 32-bit word.
    std::memcpy(&word, slot.data() + offset, sizeof(word));
    return word;
  };
  // The tables are arrays of different lengths, so one side is made a span explicitly to give both
  // a common type.
  const std::span<const LogItem> items = kesto ? std::span<const LogItem>(kKestoItems) : kVideoCoreItems;
  // Sized at compile time for the longer table, so `count` cannot run past the end whichever table
  // is used.
  std::array<LogField, std::max(std::size(kKestoItems), std::size(kVideoCoreItems))> fields{};
  size_t count = 0;
  for (const LogItem& item : items) {
    // `count` does not move for a skipped item, so the fields stay without gaps.
    if (item.notOnOrva3 && orva3) continue;
    uint32_t value = 0;
    switch (item.record) {
      // Record A starts right after the basic part of the slot.
      case Record::A: value = wordAt(layout.basicSize + item.offset); break;
      // Record B follows record A. With a basic part of 32 bytes and a record A of 224, the word
      // at offset 92 would be at 32 + 224 + 92 = 348 of the slot.
      case Record::B: value = wordAt(layout.basicSize + layout.recordASize + item.offset); break;
      case Record::Throughput: {
        // An engine that took no time has no throughput to show.
        const uint32_t time = wordAt(layout.basicSize + layout.recordASize + item.offset);
        // Whole frames per second, rounded down: a time of 8000 microseconds gives 125, one of
        // 16667 gives 59, and anything above a second gives 0, the same as no time at all.
        value = time == 0 ? 0 : kMicrosecondsPerSecond / time;
        break;
      }
    }
    fields[count++] = {item.label, value};
  }
  // Only the filled fields are passed on; the array's unused tail has no labels.
  AppendLogLine(m_engine.logFile, std::span(fields).first(count));
}

}  // namespace zyl
