#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

// A log file as a reader finds it, read under the writers' lock (LogFolderLock) so that it is
// never caught in the middle of a row or a trim.
struct LogFileState
{
    bool regular = false; // a regular file was there and its text read
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::string text; // of a log far past the writer's size limit, only its end
};

// Reads the log file without ever blocking: anything but a regular file (a FIFO, a device, a
// socket, a folder) is neither opened nor read, and reads as not regular.
LogFileState ReadLogFile(const std::string& logFile);

// True when the log was written between the two readings, as far as the file shows: another
// file took its place (a trim writes a new file), or its size or modification time changed.
// A trim in place can leave the same text behind after rows were appended.
bool WrittenBetween(const LogFileState& before, const LogFileState& after);

// Why rows cannot be written to a log file, as far as this process can see: a symbolic link
// that the writer does not follow (another user's in a folder others may write), a file where a
// folder of its path should be, a symbolic link to nothing as a folder, a name too long for
// the file system, a folder, FIFO, device or socket where the file should be, a folder or file
// it may not write, a file system that holds no files (/proc, /sys), a read-only or full file
// system. Empty when nothing in the way is visible.
std::string WhyLogIsNotWritable(const std::string& logFile);
