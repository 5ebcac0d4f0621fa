#pragma once

#include "host/PluginLibrary.h"

// The plug-in's 16 exports as linked into this test executable: the same functions a host
// finds in the library, called without dlopen.
const PluginExports& LinkedExports();

// The same exports, each call counted and failed by FailingAllocator as armed: only what
// the plug-in allocates inside a call counts, never the host's side of the test.
const PluginExports& ArmedExports();
