// The decode engine's encode path as the second HEVC interface drives it (the engine types of slots 12 and 13). It
// knows its work by the firmware packages of each indirect buffer and the allocations announced with it, keeps each
// session's state in the session buffer, runs the rate control, and codes each picture under the driver's slice
// segment header template, filling in the fields that are the engine's, with the slice data of the stand-in HEVC
// coder. The reconstruction goes to the slot of the reference picture buffer that the task names, and is the
// reference of later pictures. Each picture's slice segments go into the bitstream ring at the engine's write
// position, wrapping at its end, and one feedback record into the feedback ring, whose write index it then advances.
//
// Its inner working, which binds nobody: slices of the number of coding tree blocks that the slice control gives;
// methods 1 to 3 of the rate control follow each layer's target bits per picture from the QP that the per-picture
// package gives, and code a picture again at a higher QP when it came out above the layer's peak. The CTB columns or
// rows that the intra refresh names are coded intra. The encode tuning's words are checked against the ranges of
// the parameters they carry, and shape nothing; the second picture is read where its package says, and not coded.
// The feedback's frame time is a fixed 1,000 microseconds; its key-picture word is 1 for intra pictures, 2 for the
// others.
#pragma once

#include <functional>
#include <span>

#include "sim/engines/encode/encode_engine.h"

namespace zyl::sim {

// Whether the words open as this interface's buffers do: a session package whose second word is 0, then a task
// header.
bool IsZornHevcWork(std::span<const uint32_t> words);

void RunZornHevc(const Submission& submission, const std::function<void(const EncodedPicture&)>& listener,
                 const FeedbackFilter& filter, bool coding);

}  // namespace zyl::sim
