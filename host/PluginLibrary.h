#pragma once

#include "interface/PlenioInterface.h"

#include <cstdint>
#include <string>

// The plug-in's 16 exports, resolved by name from the loaded library.
struct PluginExports
{
    decltype(&::xOpen) xOpen;
    decltype(&::xClose) xClose;
    decltype(&::xGetInstanceInformation) xGetInstanceInformation;
    decltype(&::xGetParameterScheme) xGetParameterScheme;
    decltype(&::xSetParameter) xSetParameter;
    decltype(&::xEnumInputInfo) xEnumInputInfo;
    decltype(&::xSetInputInfo) xSetInputInfo;
    decltype(&::xEnumOutputInfo) xEnumOutputInfo;
    decltype(&::xSetOutputInfo) xSetOutputInfo;
    decltype(&::xStartSequenceEx) xStartSequenceEx;
    decltype(&::xStartPassEx) xStartPassEx;
    decltype(&::xDeliverPcmUnit) xDeliverPcmUnit;
    decltype(&::xFetchPcmUnit) xFetchPcmUnit;
    decltype(&::xEndPass) xEndPass;
    decltype(&::xEndSequence) xEndSequence;
    decltype(&::xGetErrorMessage) xGetErrorMessage;
};

// The plug-in library, loaded with dlopen for the lifetime of the object or until Unload.
// Unloading it destroys the plug-in's logger, which writes every queued log row first.
class PluginLibrary
{
public:
    // Throws HostError when the file cannot be loaded or lacks one of the exports.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Valid until Unload.
    const PluginExports& Exports() const { return exports; }

    // Closes the library now; every instance must have been closed.
    void Unload();

    // The plug-in beside this executable.
    static std::string DefaultPath();

private:
    void* handle = nullptr;
    PluginExports exports{};
};

// Throws HostError naming the export and its status when status is not PLENIO_STATUS_OK.
void CheckStatus(int32_t status, const char* exportName);

// One plug-in instance, from xOpen to xClose.
class PluginInstance
{
public:
    explicit PluginInstance(const PluginExports& exports);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    DelayAudio* Get() const { return instance; }

private:
    const PluginExports& exports;
    DelayAudio* instance = nullptr;
};
