// A library that a test preloads into the program to see in which order it flushes files to
// the disk and renames them: each call that succeeds appends a line to the file named by
// PLENIO_SYNC_TRACE, "sync PATH" or "rename FROM TO" (a name in a folder given by its
// descriptor as the folder's path and the name).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace
{

void Trace(const std::string& line)
{
    const char* file = std::getenv("PLENIO_SYNC_TRACE");
    if (file == nullptr)
        return;
    const int descriptor = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    const std::string text = line + '\n';
    [[maybe_unused]] const ssize_t written = write(descriptor, text.data(), text.size());
    close(descriptor);
}

std::string PathOf(int descriptor)
{
    char path[4096];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("?");
}

template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string PathIn(int folder, const char* name)
{
    if (name[0] == '/' || folder == AT_FDCWD)
        return name;
    return PathOf(folder) + "/" + name;
}

int Synced(int result, int descriptor)
{
    if (result == 0)
        Trace("sync " + PathOf(descriptor));
    return result;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int descriptor)
{
    return Synced(Next<int (*)(int)>("fsync")(descriptor), descriptor);
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int descriptor)
{
    return Synced(Next<int (*)(int)>("fdatasync")(descriptor), descriptor);
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    const int result = Next<int (*)(const char*, const char*)>("rename")(from, to);
    if (result == 0)
        Trace(std::string("rename ") + from + " " + to);
    return result;
}

extern "C" __attribute__((visibility("default"))) int renameat(int fromFolder, const char* from,
                                                               int toFolder, const char* to)
{
    const int result = Next<int (*)(int, const char*, int, const char*)>("renameat")(
        fromFolder, from, toFolder, to);
    if (result == 0)
        Trace("rename " + PathIn(fromFolder, from) + " " + PathIn(toFolder, to));
    return result;
}
