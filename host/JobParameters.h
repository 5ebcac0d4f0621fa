#pragma once

#include "host/CommandLine.h"
#include "host/ParameterDocument.h"

#include <string>

// The job's log settings as the plug-in will use them: an empty folder or file name stands
// for the plug-in's default.
struct LogSettings
{
    std::string folder;
    std::string fileName;
    std::string entryName;
};

// The parameter document of a job: every parameter of the scheme at its default; unless the
// user chose one, the entry name set to the input's file name (each control character in it
// replaced by U+FFFD); unless the user chose a layout, the layout that fits the input's channel
// count; then the user's settings in order and the number of passes.
// Throws UsageError when a setting is not one the scheme offers or holds a control character,
// when no layout fits the input, when the entry name is blank (the job's rows could not be
// told apart), when the log file name is not a name the plug-in takes (isLogFileName), or when
// the channel layout maps a track to a channel the input does not have.
ParameterDocument JobParameters(const std::string& schemeText, const CommandLine& line, int passes,
                                int inputChannels);

LogSettings LogSettingsOf(const ParameterDocument& document);
