/*
 * Loads the plug-in library with dlopen, resolves its exports by name into a PluginExports table,
 * and opens and closes instances through that table. The constructor either resolves every export
 * or unloads and throws; Unload clears both handle and table, so the destructor may run it again.
 * A PluginInstance holds a reference to the table, which must therefore outlive it.
 */
#include "host/PluginLibrary.h"

#include "host/HostError.h"

#include <dlfcn.h>

#include <filesystem>

namespace
{

template <typename Function> void Resolve(void* handle, const char* name, Function& function)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
        throw HostError(std::string("the plug-in does not export ") + name);
    function = reinterpret_cast<Function>(symbol);
}

} // namespace

PluginLibrary::PluginLibrary(const std::string& path)
{
    // A name without a slash would make dlopen search the library path instead of the file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW binds every symbol the library needs while loading, so a missing one fails here
    // rather than at a later call.
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw HostError("cannot load the plug-in " + path + ": " + dlerror());

// Stringizing keeps each looked-up symbol name equal to the member it fills.
#define PLENIO_RESOLVE(name) Resolve(handle, #name, exports.name)
    try
    {
        PLENIO_RESOLVE(xOpen);
        PLENIO_RESOLVE(xClose);
        PLENIO_RESOLVE(xGetInstanceInformation);
        PLENIO_RESOLVE(xGetParameterScheme);
        PLENIO_RESOLVE(xSetParameter);
        PLENIO_RESOLVE(xEnumInputInfo);
        PLENIO_RESOLVE(xSetInputInfo);
        PLENIO_RESOLVE(xEnumOutputInfo);
        PLENIO_RESOLVE(xSetOutputInfo);
        PLENIO_RESOLVE(xStartSequenceEx);
        PLENIO_RESOLVE(xStartPassEx);
        PLENIO_RESOLVE(xDeliverPcmUnit);
        PLENIO_RESOLVE(xFetchPcmUnit);
        PLENIO_RESOLVE(xEndPass);
        PLENIO_RESOLVE(xEndSequence);
        PLENIO_RESOLVE(xGetErrorMessage);
    }
    catch (...)
    {
        // A throwing constructor runs no destructor, so the handle is closed here before the error
        // goes on.
        Unload();
        throw;
    }
#undef PLENIO_RESOLVE
}

PluginLibrary::~PluginLibrary()
{
    Unload();
}

void PluginLibrary::Unload()
{
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
    exports = PluginExports{};
}

std::string PluginLibrary::DefaultPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without /proc/self/exe the bare name is returned, which the constructor turns into
    // "./Plenio.qmx" in the working folder.
    if (error)
        return "Plenio.qmx";
    return (self.parent_path() / "Plenio.qmx").string();
}

void CheckStatus(int32_t status, const char* exportName)
{
    if (status == PLENIO_STATUS_OK)
        return;
    std::string message = std::string(exportName) + " failed with status " + std::to_string(status);
    if (status == PLENIO_STATUS_OUT_OF_MEMORY)
        message += " (out of memory)";
    else if (status == PLENIO_STATUS_BAD_PARAMETER)
        message += " (a required parameter is missing or unreadable)";
    throw HostError(message);
}

PluginInstance::PluginInstance(const PluginExports& exports) : exports(exports)
{
    // When xOpen fails, the throw leaves no object, so xClose never runs for an instance that was
    // not opened.
    CheckStatus(exports.xOpen(&instance), "xOpen");
}

PluginInstance::~PluginInstance()
{
    exports.xClose(instance);
}
