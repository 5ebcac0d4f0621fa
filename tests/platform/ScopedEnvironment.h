#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable (or unsets it, for a null value) for the lifetime of the
// object, then restores what it held before.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : name(name)
    {
        if (const char* before = std::getenv(name))
            earlier = before;
        Put(value);
    }
    ~ScopedEnvironment() { Put(earlier ? earlier->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Put(const char* value) const
    {
        if (value == nullptr)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value, 1);
    }

    std::string name;
    std::optional<std::string> earlier;
};
