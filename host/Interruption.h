#pragma once

#include <signal.h>

#include <string>

// What SIGINT and SIGTERM do to a job: remove the temporary output it is writing, then end
// the program as the signal does by default (a shell sees status 128 + the signal's number).
// A signal the program was started ignoring stays ignored.
//
//     InstallInterruptionHandlers();
//     {
//         const SignalsHeld held;  // no interruption between making the file and watching it
//         MakeTemporaryFile(path);
//         RemoveOnInterruption(path);
//     }
void InstallInterruptionHandlers();

// The file that an interruption removes from now on, in place of any earlier one; an empty
// path for none.
void RemoveOnInterruption(const std::string& path);

// Holds SIGINT and SIGTERM for the calling thread while it lives; one that arrives meanwhile
// takes effect when it ends.
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous; // the thread's signal mask before
};
