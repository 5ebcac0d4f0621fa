/*
 * Builds the loudness log's path from a job's folder and file name, falling back to PlenioLogs in
 * the Documents folder and a name from the date, and checks that a file name stays inside its
 * folder.
 */
#include "log/LogLocation.h"

#include "log/DocumentsFolder.h"

namespace
{
constexpr const char* kFolderName = "PlenioLogs";
constexpr const char* kNamePrefix = "Log";
constexpr const char* kExtension = ".csv";

// Only a leading "/" makes a path absolute: the framework would read a leading "~" as the home
// folder, which the log takes for an ordinary name.
juce::File fileAt(const juce::String& path)
{
    if (path.startsWithChar('/'))
        return juce::File(path);
    return juce::File(juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + path);
}
} // namespace

void appendFolderSeparator(juce::String& folder)
{
    if (!folder.endsWith("/"))
        folder << "/";
}

juce::String defaultLogFolder()
{
    const juce::File documents = userDocumentsFolder();
    if (documents == juce::File())
        return {};
    return documents.getFullPathName() + "/" + kFolderName + "/";
}

juce::String defaultLogFileName(juce::Time when)
{
    // The day carries no leading zero, so the fifth of a month gives "Log5_", then the short month
    // name, "_" and the year.
    return kNamePrefix + juce::String(when.getDayOfMonth()) + "_" + when.getMonthName(true) + "_" +
           juce::String(when.getYear());
}

juce::File logFileFor(const juce::String& folder, const juce::String& fileName, juce::Time when,
                      const juce::String& defaultFolder)
{
    juce::String path = folder;
    // A given folder gets a trailing "/", so "logs" with name "a" becomes "logs/a.csv", counted
    // from the current folder.
    if (path.isNotEmpty())
        appendFolderSeparator(path);
    else
        path = defaultFolder;
    // Only an empty default folder, from a user without a home, can reach this empty result.
    if (path.isEmpty())
        return {};
    return fileAt(path + (fileName.isNotEmpty() ? fileName : defaultLogFileName(when)) +
                  kExtension);
}

bool isLogFileName(const std::string& name)
{
    return name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}
