#pragma once

#include "tests/plugin/PluginTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Jobs that may fail on purpose (allocation failure, faults): unlike the strict helpers of
// PluginJob.h these stop at the first call that fails and return its status.

// Appends a fetched unit's samples after checking its shape: kind 2, every used slot its own
// array at stride 1, the others empty. Releases the unit.
void TakeUnit(PcmUnit* unit, size_t channelCount, Channels& output);

// Agrees the formats at kJobRate as a host does: the proposal, the input format, the output
// format offered and confirmed. Stops at the first call that fails and returns its status.
int32_t NegotiateFormats(const PluginExports& x, DelayAudio* instance, int32_t channels);

// One pass: delivers the programme in units of kJobUnitFrames and, after each one that leaves
// output ready, fetches once, appending the output; expectReady is the output flag every
// delivery must report. Stops at the first call that fails and returns its status.
int32_t RunPass(const PluginExports& x, DelayAudio* instance, int32_t pass,
                const Channels& programme, int32_t expectReady, Channels& output);
