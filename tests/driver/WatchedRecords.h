#pragma once

#include "log/LogRecord.h"
#include "log/VornSingletonLoudnessLogger.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Collects, while it lives, every record that the logger is handed under one entry name, as
// the driver hands it over. Entry names must differ between collections alive at once.
class WatchedRecords
{
public:
    explicit WatchedRecords(std::string entryName) : name(std::move(entryName))
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        Collections()[name] = &records;
        VornSingletonLoudnessLogger::getInstance().setRecordWatcher(&Collect);
    }
    ~WatchedRecords()
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        Collections().erase(name);
    }
    WatchedRecords(const WatchedRecords&) = delete;
    WatchedRecords& operator=(const WatchedRecords&) = delete;

    const std::string& EntryName() const { return name; }

    std::vector<LogRecord> records;

private:
    static void Collect(const LogRecord& record, const std::string& entryName)
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        const auto found = Collections().find(entryName);
        if (found != Collections().end())
            found->second->push_back(record);
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<std::string, std::vector<LogRecord>*>& Collections()
    {
        static std::map<std::string, std::vector<LogRecord>*> collections;
        return collections;
    }

    const std::string name;
};
