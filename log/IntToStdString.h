#pragma once

#include <string>

// Decimal text of value: a minus sign when negative, no leading zeros, no grouping.
std::string IntToStdString(const int& value);
