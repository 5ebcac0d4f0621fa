// The 16 functions the host calls. Each forwards to one operation of the instance through
// RunGuarded, so every failure leaves as its status and none as an exception. The description,
// the parameter scheme and the proposed input format are the same for every instance, so their
// three exports answer a null instance too: a host may ask for them before xOpen.

#include "driver/DelayAudio.h"
#include "interface/PlenioInterface.h"
#include "interface/PluginException.h"
#include "interface/Status.h"

#include <memory>

namespace
{

[[noreturn]] void RefuseNullArgument()
{
    throw PluginException(PLENIO_STATUS_FAILED, "Null instance or out-pointer");
}

// The instance behind a host's pointer; a null one is refused.
DelayAudio& InstanceOf(DelayAudio* instance)
{
    if (instance == nullptr)
        RefuseNullArgument();
    return *instance;
}

// The host's storage for an out-parameter; a null one is refused.
template <typename T> T& OutParameter(T* out)
{
    if (out == nullptr)
        RefuseNullArgument();
    return *out;
}

// A record handed in to a call that is refused before the instance takes it: released here,
// as the instance would have, so the host's ownership rule holds on every path.
template <typename Record> void ReleaseHandedIn(Record* record)
{
    if (record != nullptr && record->release != nullptr)
        record->release(record);
}

// Runs an operation that hands out a new record. The operation fills a local, which reaches
// *out only when the whole call succeeds.
template <typename Operation> void StoreHandedOut(InfoBuffer** out, Operation operation)
{
    InfoBuffer*& target = OutParameter(out);
    InfoBuffer* made = nullptr;
    operation(&made);
    target = made;
}

// An operation of the instance that hands out a new record.
template <typename Operation>
int32_t HandOut(DelayAudio* instance, InfoBuffer** out, Operation operation)
{
    return RunGuarded(
        [&]
        {
            DelayAudio& audio = InstanceOf(instance);
            StoreHandedOut(out, [&](InfoBuffer** made) { (audio.*operation)(made); });
        });
}

// An operation that is the same for every instance and so needs none.
int32_t HandOutShared(InfoBuffer** out, void (*operation)(InfoBuffer**))
{
    return RunGuarded([&] { StoreHandedOut(out, operation); });
}

// Runs an operation that takes a record from the host and releases it.
template <typename Operation>
int32_t TakeIn(DelayAudio* instance, InfoBuffer* record, Operation operation)
{
    return RunGuarded(
        [&]
        {
            if (instance == nullptr)
            {
                ReleaseHandedIn(record);
                RefuseNullArgument();
            }
            (instance->*operation)(record);
        });
}

} // namespace

extern "C"
{

    int32_t PLENIO_CALL xOpen(DelayAudio** out)
    {
        return RunGuarded(
            [&]
            {
                DelayAudio*& target = OutParameter(out);
                // The host owns the instance until it hands it to xClose, so it leaves the smart
                // pointer here and is deleted there.
                target = std::make_unique<DelayAudio>().release();
            });
    }

    int32_t PLENIO_CALL xClose(DelayAudio* instance)
    {
        delete instance; // made by xOpen
        return PLENIO_STATUS_OK;
    }

    int32_t PLENIO_CALL xGetInstanceInformation(DelayAudio* /*instance*/, InstanceInformation* info)
    {
        return RunGuarded(
            [&]
            {
                InstanceInformation& target = OutParameter(info);
                InstanceInformation filled;
                DelayAudio::GetInstanceInformation(&filled);
                target = filled;
            });
    }

    int32_t PLENIO_CALL xGetParameterScheme(DelayAudio* /*instance*/, InfoBuffer** out)
    {
        return HandOutShared(out, &DelayAudio::GetParameterScheme);
    }

    int32_t PLENIO_CALL xSetParameter(DelayAudio* instance, const char* xml)
    {
        return RunGuarded([&] { InstanceOf(instance).SetParameter(xml); });
    }

    int32_t PLENIO_CALL xEnumInputInfo(DelayAudio* /*instance*/, InfoBuffer** out)
    {
        return HandOutShared(out, &DelayAudio::EnumInputInfo);
    }

    int32_t PLENIO_CALL xSetInputInfo(DelayAudio* instance, InfoBuffer* format)
    {
        return TakeIn(instance, format, &DelayAudio::SetInputInfo);
    }

    int32_t PLENIO_CALL xEnumOutputInfo(DelayAudio* instance, InfoBuffer** out)
    {
        return HandOut(instance, out, &DelayAudio::EnumOutputInfo);
    }

    int32_t PLENIO_CALL xSetOutputInfo(DelayAudio* instance, InfoBuffer* format)
    {
        return TakeIn(instance, format, &DelayAudio::SetOutputInfo);
    }

    int32_t PLENIO_CALL xStartSequenceEx(DelayAudio* instance, int32_t /*ignored*/)
    {
        return RunGuarded([&] { InstanceOf(instance).StartSequence(); });
    }

    int32_t PLENIO_CALL xStartPassEx(DelayAudio* instance, const int32_t* passInfo)
    {
        return RunGuarded([&] { InstanceOf(instance).StartPass(passInfo); });
    }

    int32_t PLENIO_CALL xDeliverPcmUnit(DelayAudio* instance, int32_t /*ignored*/, PcmUnit* unit,
                                        int32_t* outputReady)
    {
        return RunGuarded(
            [&]
            {
                if (instance == nullptr || outputReady == nullptr)
                {
                    ReleaseHandedIn(unit);
                    RefuseNullArgument();
                }
                // Starts from the host's value: a null unit outside the analysis pass leaves
                // the flag as the host set it.
                int32_t ready = *outputReady;
                instance->DeliverPcmUnit(unit, &ready);
                *outputReady = ready;
            });
    }

    int32_t PLENIO_CALL xFetchPcmUnit(DelayAudio* instance, int32_t /*ignored*/, PcmUnit** out,
                                      int32_t* more)
    {
        return RunGuarded(
            [&]
            {
                DelayAudio& audio = InstanceOf(instance);
                PcmUnit*& target = OutParameter(out);
                int32_t& moreTarget = OutParameter(more);
                PcmUnit* unit = nullptr;
                int32_t waiting = 0;
                audio.FetchPcmUnit(&unit, &waiting);
                target = unit;
                moreTarget = waiting;
            });
    }

    int32_t PLENIO_CALL xEndPass(DelayAudio* instance)
    {
        return RunGuarded([&] { InstanceOf(instance).EndPass(); });
    }

    int32_t PLENIO_CALL xEndSequence(DelayAudio* instance)
    {
        return RunGuarded([&] { InstanceOf(instance).EndSequence(); });
    }

    int32_t PLENIO_CALL xGetErrorMessage(DelayAudio* instance, InfoBuffer** out)
    {
        return HandOut(instance, out, &DelayAudio::GetErrorMessage);
    }

} // extern "C"
