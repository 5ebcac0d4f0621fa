#include "log/LinkWalk.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace
{
// As many links as the kernel follows on one path before it gives up (ELOOP).
constexpr int kMostLinks = 40;

std::deque<std::string> namesOf(const std::string& path)
{
    std::deque<std::string> names;
    for (size_t start = 0; start <= path.size();)
    {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            names.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return names;
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string childOf(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string readLink(const std::string& link, size_t size)
{
    std::vector<char> target(size + 1);
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    return length > 0 && size_t(length) <= size ? std::string(target.data(), size_t(length)) : "";
}

bool othersMayWrite(const struct stat& folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The kernel's rule for links in sticky world-writable folders, widened to every folder that
// others may write.
bool mayFollow(const struct stat& link, const std::string& folder)
{
    struct stat folderStatus = {};
    if (link.st_uid == geteuid() || stat(folder.c_str(), &folderStatus) != 0)
        return true; // an unreadable folder leaves the decision to the kernel
    return link.st_uid == folderStatus.st_uid || !othersMayWrite(folderStatus);
}

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}
} // namespace

LinkWalk::LinkWalk(const std::string& path) : resolved("/")
{
    std::deque<std::string> names = namesOf(path);
    // Where the walk stops early, what is left of the path is taken as it stands.
    const auto takeTheRest = [&]
    {
        for (; !names.empty(); names.pop_front())
            resolved = childOf(resolved, names.front());
    };
    for (int links = 0; !names.empty();)
    {
        const std::string name = names.front();
        names.pop_front();
        if (name == "." || name == "..")
        {
            resolved = name == ".." ? parentOf(resolved) : resolved;
            continue;
        }
        const std::string next = childOf(resolved, name);
        exists = lstat(next.c_str(), &status) == 0;
        if (!exists || !S_ISLNK(status.st_mode) || ++links > kMostLinks)
        {
            resolved = next;
            if (!exists)
                takeTheRest();
            continue;
        }
        if (!mayFollow(status, resolved))
            refusal = quoted(next) + " is a symbolic link of another user (uid " +
                      std::to_string(status.st_uid) + ") in " + quoted(resolved) +
                      ", a folder that others may write, and is not followed";
        const std::string target = refusal.empty() ? readLink(next, size_t(status.st_size)) : "";
        if (target.empty()) // refused, or left to the kernel when it cannot be read
        {
            resolved = next;
            takeTheRest();
            exists = false;
            return;
        }
        if (target.front() == '/')
            resolved = "/";
        const std::deque<std::string> targetNames = namesOf(target);
        names.insert(names.begin(), targetNames.begin(), targetNames.end());
    }
}
