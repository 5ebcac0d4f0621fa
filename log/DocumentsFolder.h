#pragma once

#include <juce_core/juce_core.h>

// The user's Documents folder, where the default log folder lies: the framework's Documents
// folder of the home that HOME names, or, when HOME is unset or empty, "Documents" in the
// user's home from the password database. An empty File when the user has no home at all.
juce::File userDocumentsFolder();
