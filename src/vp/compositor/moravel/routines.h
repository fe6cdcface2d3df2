// Launches the composition kernels. Each launch has one work item for every pixel of the pass's rectangle.
#pragma once

#include "compute/kernel_launch.h"
#include "shaders/kernels/composition.h"
#include "vp/compositor/pass.h"

namespace zyl {

// Null when no kernel draws the pass, as for two layers on an NV12 output.
const CompositionRoutine* SelectRoutine(const PcomOutput& output, const PcomPass& pass);

// `NotSupported` when the routine's high-dynamic-range kernel does not take the formats.
Status RunRoutine(Device& device, const CompositionRoutine& routine, const PcomOutput& output, const PcomPass& pass,
                  GammaCurve gamma);

Status ComposeBackgroundNV12(Device& device, const PcomOutput& output, const PcomPass& pass);
Status KolmComposeRgb1ToNv12(Device& device, const PcomOutput& output, const PcomPass& pass);

// The luma or the chroma of a video frame. YUY2 shows its one plane in two ways.
ImageArgument VideoImageOf(const Surface& surface, bool chroma);
cl::ChannelType ChannelTypeForFormat(PlaneFormat format);

}  // namespace zyl
