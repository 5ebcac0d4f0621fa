/*
 * Gives a table of the plug-in's exports as plain pointers to the functions linked into the test,
 * unwrapped, so tests call the plug-in without loading a library.
 */
#include "tests/reliability/InProcessExports.h"

const PluginExports& LinkedExports()
{
    // A local static, so it is initialized only once even when many threads ask at once.
    static const PluginExports exports{xOpen,
                                       xClose,
                                       xGetInstanceInformation,
                                       xGetParameterScheme,
                                       xSetParameter,
                                       xEnumInputInfo,
                                       xSetInputInfo,
                                       xEnumOutputInfo,
                                       xSetOutputInfo,
                                       xStartSequenceEx,
                                       xStartPassEx,
                                       xDeliverPcmUnit,
                                       xFetchPcmUnit,
                                       xEndPass,
                                       xEndSequence,
                                       xGetErrorMessage};
    return exports;
}
