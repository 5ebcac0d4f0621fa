#include "log/DocumentsFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace
{
// The user's home from the password database; empty when the user has no entry there.
juce::String homeOfUser()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry = {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return {};
    return juce::String::fromUTF8(found->pw_dir);
}
} // namespace

juce::File userDocumentsFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    // The framework takes an empty HOME for the root of the file system, and its Documents
    // folder for "/Documents".
    const juce::String userHome = homeOfUser();
    if (!userHome.startsWithChar('/'))
        return {};
    return juce::File(userHome).getChildFile("Documents");
}
