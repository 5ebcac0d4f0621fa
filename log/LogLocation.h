#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Where the loudness log lies. The log's writer and every program that reads its rows back
// take the place from here, so that the two cannot disagree.
//
// A row goes to <folder>/<file name>.csv, the folder and the file name as the job's parameters
// give them. An empty folder means PlenioLogs in the user's Documents folder
// (userDocumentsFolder); an empty file name means Log<day>_<Mon>_<year> of the date of writing.
// ".csv" is always added. A folder that does not start with "/" counts from the current
// folder; "~" is an ordinary name there, not the home folder.

// Appends "/" to folder unless it already ends with it, so that a file name can follow.
void appendFolderSeparator(juce::String& folder);

// The default folder, ending in "/"; empty for a user without a home.
juce::String defaultLogFolder();

// "Log", the day of the month, "_", the three-letter month name, "_" and the year of when.
juce::String defaultLogFileName(juce::Time when);

// The file a row with this folder and file name written at when goes to; an empty File when
// the folder is the default and the user has no home (the root is no place for the log).
// defaultFolder is defaultLogFolder() as the caller took it: a thread that must not read the
// environment while another thread may change it passes the one it took beforehand.
juce::File logFileFor(const juce::String& folder, const juce::String& fileName, juce::Time when,
                      const juce::String& defaultFolder = defaultLogFolder());

// True when name can name the log file: a name in the log's folder, never a way out of it, so
// not "." or ".." and neither "/" nor "\" (which other systems read as a folder separator).
// The empty name stands for the default.
bool isLogFileName(const std::string& name);
