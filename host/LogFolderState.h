#pragma once

#include <string>

// Why rows cannot be written to a log file, as far as this process can see: a file where a
// folder of its path should be, a folder where the file should be, a folder or file it may
// not write, a read-only or full file system. Empty when nothing in the way is visible.
std::string WhyLogIsNotWritable(const std::string& logFile);
