#pragma once

#include "tests/platform/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

// The German locale, whose decimal separator is a comma, made for this process: compiled with
// localedef (package locales) into a temporary folder that LOCPATH names, and set as the
// process locale while the object lives. Active() says whether the machine could make it.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale() : earlier(std::setlocale(LC_ALL, nullptr))
    {
        std::string pattern = std::filesystem::temp_directory_path() / "plenio-locale-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        if (!Compile(*folder + "/" + kName))
            return;
        path.emplace("LOCPATH", folder->c_str());
        active = std::setlocale(LC_ALL, kName) != nullptr &&
                 std::string(std::localeconv()->decimal_point) == ",";
    }
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_ALL, earlier.c_str());
        path.reset();
        if (folder)
        {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        }
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool Active() const { return active; }

private:
    static constexpr const char* kName = "de_DE.UTF-8";

    // localedef -i de_DE -f UTF-8 <output>, its messages dropped.
    static bool Compile(const std::string& output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* const argv[] = {"localedef", "-i",           "de_DE", "-f",
                                    "UTF-8",     output.c_str(), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, "localedef", &actions, nullptr,
                                         const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::string earlier;
    std::optional<std::string> folder;
    std::optional<ScopedEnvironment> path;
    bool active = false;
};
