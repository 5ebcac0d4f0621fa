// Where the default log folder lies when HOME does not say.

#include "log/DocumentsFolder.h"
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace
{

// Sets HOME (unsets it for nullptr) while it lives.
class HomeVariable
{
public:
    // HOME is read before any change so that the destructor can put the starting value back; the
    // destructor always sets it and never unsets it.
    explicit HomeVariable(const char* value) : saved(std::getenv("HOME"))
    {
        if (value == nullptr)
            unsetenv("HOME");
        else
            setenv("HOME", value, 1);
    }
    ~HomeVariable() { setenv("HOME", saved.c_str(), 1); }
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    std::string saved; // the test environment always sets HOME
};

TEST(DocumentsFolder, WithoutHomeLiesInTheUsersHomeFromThePasswordDatabase)
{
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string expected = std::string(user->pw_dir) + "/Documents";
    // An unset and an empty HOME both fall back to the current user's password entry: a pw_dir of
    // /home/u gives /home/u/Documents.
    const char* const homes[] = {nullptr, ""};
    for (const char* home : homes)
    {
        const HomeVariable variable(home);
        EXPECT_EQ(userDocumentsFolder().getFullPathName().toStdString(), expected)
            << "HOME " << (home == nullptr ? "unset" : "empty");
    }
}

TEST(DocumentsFolder, UserWithoutHomeHasNone)
{
    // A user ID expected to have no password entry; the test is skipped when the database lists
    // it.
    constexpr uid_t kUnknownUser = 2000000000;
    if (getpwuid(kUnknownUser) != nullptr)
        GTEST_SKIP() << "uid " << kUnknownUser << " has an entry in the password database";
    // The lambda's return value comes back as the status: 77 means the child could not become that
    // user, and 0 means the folder came back as the empty juce::File.
    const int status = inChild(
        [&]
        {
            const HomeVariable variable(nullptr);
            if (setuid(kUnknownUser) != 0)
                return 77;
            return userDocumentsFolder() == juce::File() ? 0 : 1;
        });
    if (status == 77)
        GTEST_SKIP() << "cannot become uid " << kUnknownUser;
    EXPECT_EQ(status, 0);
}

} // namespace
