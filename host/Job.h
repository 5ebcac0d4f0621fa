#pragma once

#include "host/AudioFiles.h"
#include "host/PluginLibrary.h"
#include "host/Progress.h"

#include <string>

// Frames per delivered unit: 100 ms at 48 kHz.
constexpr int64_t kUnitFrames = 4800;

// Runs one job on an open instance as a host drives the plug-in: the parameter document, the
// input and output formats, a sequence of passes (1: analysis, whose output is the input
// unprocessed and is dropped; 2: analysis, then processing, whose output goes to output),
// each pass delivering the whole input in units and fetching the output after each unit that
// leaves some ready. Throws HostError naming the export when one fails.
void RunJob(const PluginExports& exports, DelayAudio* instance, const std::string& parameterXml,
            int passes, AudioReader& input, AudioWriter* output, Progress& progress);
