#pragma once

#include "tests/host/HostProgram.h"

#include <functional>

// Waits, for a minute at most, until condition holds while the started program runs; false
// when it ended or the minute passed first. The program's status stays for HostTest::Wait.
bool AwaitWhileRunning(const Started& started, const std::function<bool()>& condition);
