#pragma once

#include "host/CommandLine.h"

// Flushes the standard output; throws HostError when it cannot be written (a closed pipe, say),
// saying that written, the output the job has already put in its target's place, is written.
void CheckStandardOutput(const std::string* written = nullptr);

// plenio scheme: prints the plug-in's parameter scheme.
int PrintScheme(const CommandLine& line);

// plenio analyse and plenio normalise: the job, then its log rows as a table, and after a
// normalisation the tracks that missed their target. Returns the exit status; throws
// HostError, whose status says what was written.
int RunAudioCommand(const CommandLine& line);
