#pragma once

#include <filesystem>
#include <string>

// An advisory lock (flock) that serialises the jobs of this user which write rows of one entry
// name to one log file, from their first pass until they have read their rows back: the host
// finds a job's rows by their name, so two such jobs at once could read each other's. Jobs
// with other names or other log files run in parallel.
//
// The lock files lie in the user's runtime folder ($XDG_RUNTIME_DIR/plenio, else
// /tmp/plenio-<uid>), not in the log folder: that folder belongs to the user and the programs
// that read the logs, may not exist before the first row, and may be one the log cannot be
// written to at all. Jobs of other users writing the same log are not serialised; their rows
// are told apart afterwards (JobLog).
class JobLock
{
public:
    // Waits for the lock of the log file and entry name, saying on stderr whom it waits for.
    // Without a usable lock folder it says so and runs unlocked.
    JobLock(const std::string& logFile, const std::string& entryName);
    ~JobLock();
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

    // The folder of this user's lock files, made private to the user when it is missing;
    // empty when there is none that only this user can write to.
    static std::filesystem::path Folder();

private:
    void Lock(const std::filesystem::path& file, const std::string& logFile,
              const std::string& entryName);

    int descriptor = -1;
};
