// A library that a test preloads into the program to see in which order it flushes files to
// the disk and renames them: each call that succeeds appends a line to the file named by
// PLENIO_SYNC_TRACE, "sync PATH" or "rename FROM TO".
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
