#pragma once

#include "host/CommandLine.h"

// plenio scheme: prints the plug-in's parameter scheme.
int PrintScheme(const CommandLine& line);

// plenio analyse and plenio normalise: the job, then its log rows as a table, and after a
// normalisation the tracks that missed their target. Returns the exit status; throws
// HostError, whose status says what was written.
int RunAudioCommand(const CommandLine& line);
