/*
 * Fills the host's instance record with the plugin's id, name and description, and hands the
 * pending error message to the host as a new buffer.
 */
#include "driver/DelayAudio.h"

#include "interface/InfoBufferGuard.h"
#include "interface/PlenioInterface.h"
#include "interface/Records.h"

#include <cstring>

namespace
{

constexpr char kPluginName[] = "Plenio";
constexpr char kPluginDescription[] =
    "EBU-compatible loudness normalizer with Program Loudness or Short-Term Loudness "
    "normalisation and True Peak limiting.";

// Each copy below includes the terminating zero, so each text must fit with it.
static_assert(sizeof kPluginName <= sizeof InstanceInformation::pluginName, "name fits");
static_assert(sizeof kPluginDescription <= sizeof InstanceInformation::pluginDescription,
              "description fits");

} // namespace

void DelayAudio::GetInstanceInformation(InstanceInformation* info)
{
    // Zeroing first leaves every byte after each copied text at zero.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->pluginId, kPluginId, sizeof kPluginId);
    std::memcpy(info->pluginName, kPluginName, sizeof kPluginName);
    std::memcpy(info->pluginDescription, kPluginDescription, sizeof kPluginDescription);
}

// The buffer holds the message and its terminating zero, so an empty message still gives a
// one-byte buffer.
void DelayAudio::GetErrorMessage(InfoBuffer** out)
{
    // Built before the message is cleared, so running out of memory loses nothing.
    InfoBufferGuard<InfoBuffer> buffer =
        NewInfoBuffer(errorMessage.c_str(), static_cast<uint32_t>(errorMessage.size() + 1));
    errorMessage.clear();
    *out = buffer.HandOver();
}
