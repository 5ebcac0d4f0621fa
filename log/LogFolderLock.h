#pragma once

#include <juce_core/juce_core.h>

// An advisory lock (flock) on a log's folder, held while the object lives. Every writer of the
// loudness log holds it while it writes a row, and a reader while it reads rows back, so that
// processes that share a log take turns and no reader meets a trim half done.
//
// Any user who can open the folder can hold its lock, so nobody waits for it long: the
// constructor tries for at most a bound and then gives up, as it does at once when the folder
// cannot be opened or the file system refuses the lock. The caller then goes on without it;
// IsHeld tells which happened.
class LogFolderLock
{
public:
    // The longest a lock is waited for, in milliseconds.
    static constexpr int kWaitBoundMs = 3000;

    // Waits up to kWaitBoundMs for the lock.
    explicit LogFolderLock(const juce::File& folder);

    // Waits up to waitLeftMs (none at all when it is 0 or less) and takes the time it waited
    // off it, so that a run of locks, such as one flush of the log's rows, shares one bound.
    LogFolderLock(const juce::File& folder, int& waitLeftMs);

    ~LogFolderLock();

    // True when the lock was taken; false when the wait ran out or no lock could be had.
    bool IsHeld() const;

    // The folder whose lock guards log: the folder of the file its path leads to (by the links
    // that may be followed, LinkWalk), where a trim renames its copy over it, so that jobs that
    // reach one log by two paths exclude each other.
    static juce::File FolderOf(const juce::File& log);

private:
    // Tries until the lock is taken, the wait reaches waitMs or the lock cannot be had at all.
    bool lockWithin(int waitMs);

    int descriptor;
    bool contended = false; // someone else held the lock when it was first tried
    bool held = false;      // set once, in the constructor

    JUCE_DECLARE_NON_COPYABLE(LogFolderLock)
};

// One try at an exclusive advisory lock (flock) on an open file, without waiting. False when
// it is not taken; errno then says why (EWOULDBLOCK: another holds it).
bool LockWithoutWaiting(int descriptor);
