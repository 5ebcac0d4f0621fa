/*
 * Builds a second export table in which each entry calls the linked export inside a
 * FailingAllocator::ArmedScope. As a result, only what the plug-in allocates during a call is
 * counted or failed.
 */
#include "tests/reliability/InProcessExports.h"

#include "tests/reliability/FailingAllocator.h"

namespace
{

template <auto Export> struct Armed;

// An export's twin that makes its call inside an armed scope.
template <typename... Args, int32_t(PLENIO_CALL* Export)(Args...)> struct Armed<Export>
{
    // Args is deduced from the export's own pointer type, so the wrapper keeps its signature and
    // calling convention and fits the same table slot.
    static int32_t PLENIO_CALL Call(Args... args)
    {
        const FailingAllocator::ArmedScope armed;
        return Export(args...);
    }
};

} // namespace

const PluginExports& ArmedExports()
{
    // Built once on first use; each position must hold the export that PluginExports expects
    // there.
    static const PluginExports exports{Armed<xOpen>::Call,
                                       Armed<xClose>::Call,
                                       Armed<xGetInstanceInformation>::Call,
                                       Armed<xGetParameterScheme>::Call,
                                       Armed<xSetParameter>::Call,
                                       Armed<xEnumInputInfo>::Call,
                                       Armed<xSetInputInfo>::Call,
                                       Armed<xEnumOutputInfo>::Call,
                                       Armed<xSetOutputInfo>::Call,
                                       Armed<xStartSequenceEx>::Call,
                                       Armed<xStartPassEx>::Call,
                                       Armed<xDeliverPcmUnit>::Call,
                                       Armed<xFetchPcmUnit>::Call,
                                       Armed<xEndPass>::Call,
                                       Armed<xEndSequence>::Call,
                                       Armed<xGetErrorMessage>::Call};
    return exports;
}
