#pragma once

#include "log/VornSingletonLoudnessLogger.h"
#include "unload/UnloadRecord.h"

#include <dlfcn.h>

#include <string>

// A logger of its own in a library that is loaded and unloaded as the plug-in is: its last
// flush, the one at unloading, runs when the library goes.
class UnloadableLogger
{
    using QueueFunction = void (*)(const char*, const char*, const char*);
    using FlushFunction = void (*)();

public:
    UnloadableLogger() : library(dlopen(PLENIO_LOG_UNLOAD_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        if (library == nullptr)
            return;
        queue = reinterpret_cast<QueueFunction>(dlsym(library, "plenioTestQueueRow"));
        flushNow = reinterpret_cast<FlushFunction>(dlsym(library, "plenioTestFlush"));
    }
    ~UnloadableLogger() { Unload(); }
    UnloadableLogger(const UnloadableLogger&) = delete;
    UnloadableLogger& operator=(const UnloadableLogger&) = delete;

    bool IsLoaded() const { return library != nullptr && queue != nullptr && flushNow != nullptr; }

    // Queues a row named name for folder/fileName.csv and returns its text.
    std::string QueueRow(const std::string& folder, const std::string& fileName,
                         const std::string& name)
    {
        queue(folder.c_str(), fileName.c_str(), name.c_str());
        return RowText(name);
    }

    void Flush() { flushNow(); }

    // Unloads the library, which writes what is still queued; true when it is gone.
    bool Unload()
    {
        if (library == nullptr)
            return true;
        const bool closed = dlclose(library) == 0;
        library = nullptr;
        return closed && dlopen(PLENIO_LOG_UNLOAD_LIBRARY, RTLD_NOW | RTLD_NOLOAD) == nullptr;
    }

    // The text of the row named name that this logger queues.
    static std::string RowText(const std::string& name)
    {
        return VornSingletonLoudnessLogger::makeRow(unloadRecord(), name, 0);
    }

private:
    void* library;
    QueueFunction queue = nullptr;
    FlushFunction flushNow = nullptr;
};
