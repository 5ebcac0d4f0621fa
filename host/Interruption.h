#pragma once

#include <signal.h>

#include <string>

// What a signal that ends the program does to a job. Before the job's output has replaced its
// target, it removes the temporary output and ends the program as the signal does by default
// (a shell sees status 128 + the signal's number): the target stays as it was. Once the output
// has replaced the target, it says so on standard error and ends the program with
// kExitOutputWrittenCutShort. SIGPIPE and SIGXFSZ are ignored, so that a closed standard output
// or a file beyond the size limit is a write error like any other. A signal the program was
// started ignoring stays ignored.
//
//     InstallInterruptionHandlers();
//     {
//         const SignalsHeld held;  // no interruption between making the file and watching it
//         MakeTemporaryFile(folder, name);
//         RemoveOnInterruption(folder, name);
//     }
//     ...
//     {
//         const SignalsHeld held;  // the rename and what a signal says agree
//         renameat(folder, name, folder, target);
//         SayWrittenOnInterruption(target);
//     }
void InstallInterruptionHandlers();

// The file that an interruption removes from now on, in place of any earlier one: name in the
// open folder folderDescriptor, which stays open meanwhile; an empty name for none.
void RemoveOnInterruption(int folderDescriptor, const std::string& name);

// From now on an interruption removes nothing and says that output is written.
void SayWrittenOnInterruption(const std::string& output);

// Holds the signals that end a job for the calling thread while it lives; one that arrives
// meanwhile takes effect when it ends.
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
