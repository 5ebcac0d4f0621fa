// A host gone wrong: the input becomes a series of export calls on one instance, in any order,
// with any pass index, null pointers, formats and layouts inside and outside the limits, and
// units of any frame count, stride and content. After every call:
// - the status is one the interface knows (0, 2, 3 or 4);
// - every record handed in was released exactly once, also when the call was refused;
// - an out-parameter is written only on success, and then holds a well-formed record;
// - a fetch returns exactly the frames delivered since the last fetch or the start of the pass,
//   and in the one-pass mode exactly the samples delivered.

#include "fuzz/FuzzHost.h"
#include "tests/driver/DelayAudioTestAccess.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using fuzz::FuzzInput;
using fuzz::HostChannel;

enum Op : uint8_t
{
    kSetParameter,
    kSetInputInfo,
    kEnumInputInfo,
    kAgreeOutput,
    kStartSequence,
    kStartPass,
    kDeliver,
    kFetch,
    kEndPass,
    kEndSequence,
    kErrorMessage,
    kInformation,
    kNullInstance,
    kNearCounterEnd,
    kOpCount
};

// Never dereferenced: what an out-parameter holds before a call that must not write it.
template <typename T> T* Untouched()
{
    return reinterpret_cast<T*>(uintptr_t{0x20});
}

void CheckStatus(int32_t status)
{
    FUZZ_CHECK(fuzz::IsStatus(status));
}

// The frames a host delivered since the last fetch, which the next fetch must return.
struct PendingOutput
{
    bool known = true; // false after a failure that may have queued part of a unit
    bool exact = true; // every pending frame came from the one-pass mode: returned unchanged
    int64_t frames = 0;
    std::vector<std::vector<int16_t>> samples; // per channel, when exact

    void Reset()
    {
        known = true;
        exact = true;
        frames = 0;
        samples.clear();
    }
};

class SequenceRun
{
public:
    explicit SequenceRun(FuzzInput& input) : input(input)
    {
        FUZZ_CHECK(xOpen(&instance) == PLENIO_STATUS_OK);
    }
    ~SequenceRun() { FUZZ_CHECK(xClose(instance) == PLENIO_STATUS_OK); }
    SequenceRun(const SequenceRun&) = delete;
    SequenceRun& operator=(const SequenceRun&) = delete;

    void Step()
    {
        switch (input.Byte() % kOpCount)
        {
        case kSetParameter:
            SetParameter();
            break;
        case kSetInputInfo:
            SetInputInfo();
            break;
        case kEnumInputInfo:
            HandOut(xEnumInputInfo);
            break;
        case kAgreeOutput:
            AgreeOutput();
            break;
        case kStartSequence:
            After(xStartSequenceEx(instance, input.I32()));
            pending.Reset();
            break;
        case kStartPass:
            StartPass();
            break;
        case kDeliver:
            Deliver();
            break;
        case kFetch:
            Fetch();
            break;
        case kEndPass:
            EndPass();
            break;
        case kEndSequence:
            After(xEndSequence(instance));
            pending.Reset();
            break;
        case kErrorMessage:
            HandOut(xGetErrorMessage);
            break;
        case kInformation:
            Information();
            break;
        case kNullInstance:
            NullInstance();
            break;
        case kNearCounterEnd:
            NearCounterEnd();
            break;
        }
    }

private:
    DelayAudioTestAccess Access() const { return DelayAudioTestAccess{*instance}; }

    void After(int32_t status)
    {
        CheckStatus(status);
        if (status == PLENIO_STATUS_OUT_OF_MEMORY)
            pending.known = false;
    }

    void SetParameter()
    {
        const uint8_t choice = input.Byte();
        if (choice >= 250)
        {
            const char* const broken[] = {nullptr,        "",
                                          "<parameter/>", "<parameter>",
                                          "<a/><b/>",     "<parameter><audio/></parameter>"};
            After(xSetParameter(instance, broken[choice - 250]));
            return;
        }
        static const char* const kFrameRates[] = {"25", "1", "0", "30", "1e9", "nan", "-5"};
        fuzz::JobParameters job;
        job.passes = choice % 4;
        job.groups = input.Byte() % 6;
        for (int& layout : job.layouts)
            layout = input.Byte() % 10;
        job.mode = choice / 4 % 2;
        job.frameRate = kFrameRates[input.Byte() % 7];
        job.loudness = choice / 8 % 2 == 0 ? "-23.0" : "40";
        After(xSetParameter(instance, fuzz::ParameterDocument(job).c_str()));
    }

    void SetInputInfo()
    {
        static const int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 22050, 0};
        const uint8_t choice = input.Byte();
        const int32_t rate = kRates[choice % 8];
        const int32_t channels = input.Byte() % 68;
        const bool video = choice & 8;
        const uint16_t numerator = input.U16();
        const uint16_t denominator = input.U16() % 5;
        const std::vector<uint8_t> bytes =
            fuzz::FormatChunks(rate, channels, video, numerator, denominator);
        TakeIn(xSetInputInfo, choice & 16 ? nullptr : fuzz::HostInfoBuffer(bytes, choice & 32));
    }

    // The offered output format, handed back as it came or with one byte changed.
    void AgreeOutput()
    {
        InfoBuffer* offered = Untouched<InfoBuffer>();
        const int32_t status = xEnumOutputInfo(instance, &offered);
        After(status);
        std::vector<uint8_t> bytes;
        if (status == PLENIO_STATUS_OK)
        {
            fuzz::CheckPluginBuffer(*offered);
            bytes.assign(offered->data, offered->data + offered->dataSize);
            offered->release(offered);
        }
        else
            FUZZ_CHECK(offered == Untouched<InfoBuffer>());
        const uint8_t change = input.Byte();
        if (change < bytes.size())
            bytes[change] = static_cast<uint8_t>(bytes[change] ^ input.Byte());
        TakeIn(xSetOutputInfo, fuzz::HostInfoBuffer(bytes));
    }

    void StartPass()
    {
        const uint8_t choice = input.Byte();
        int32_t pass = choice % 4 == 3 ? input.I32() : choice % 3;
        const int32_t status = xStartPassEx(instance, choice >= 240 ? nullptr : &pass);
        After(status);
        // A pass started while another runs replaces it, dropping its unfetched output.
        if (status == PLENIO_STATUS_OK)
            pending.Reset();
    }

    void EndPass()
    {
        const int32_t status = xEndPass(instance);
        After(status);
        if (status == PLENIO_STATUS_OK)
            pending.Reset();
    }

    void Information()
    {
        const bool null = input.Byte() % 4 == 0;
        InstanceInformation info;
        const int32_t status = xGetInstanceInformation(instance, null ? nullptr : &info);
        CheckStatus(status);
        FUZZ_CHECK((status == PLENIO_STATUS_OK) == !null);
        if (!null)
            FUZZ_CHECK(std::strcmp(info.pluginName, "Plenio") == 0);
        HandOut(xGetParameterScheme);
    }

    // An export handing out an InfoBuffer, sometimes with no place to put it.
    void HandOut(int32_t (*call)(DelayAudio*, InfoBuffer**))
    {
        const bool null = input.Byte() % 5 == 0;
        InfoBuffer* out = Untouched<InfoBuffer>();
        const int32_t status = call(instance, null ? nullptr : &out);
        After(status);
        if (status != PLENIO_STATUS_OK)
        {
            FUZZ_CHECK(out == Untouched<InfoBuffer>());
            return;
        }
        FUZZ_CHECK(!null);
        fuzz::CheckPluginBuffer(*out);
        out->release(out);
    }

    // An export taking a host record, which it releases exactly once whatever it answers.
    template <typename Record> void TakeIn(int32_t (*call)(DelayAudio*, Record*), Record* record)
    {
        const int before = fuzz::HostReleases();
        After(call(instance, record));
        FUZZ_CHECK(fuzz::HostReleases() == before + (record != nullptr ? 1 : 0));
    }

    void Deliver()
    {
        const uint8_t choice = input.Byte();
        const int32_t agreed = Access().InputFormat().channelCount;
        const int32_t channels = agreed >= 1 && agreed <= PLENIO_PCM_SLOTS ? agreed : 2;
        const int32_t frames = Frames(choice);
        std::vector<HostChannel> unit = Samples(channels, frames);
        if (choice & 0x40)
            unit[input.Byte() % unit.size()].present = false;
        const bool nullUnit = choice % 16 == 15;
        const bool nullReady = choice >= 0xF8;
        const DelayAudioTestAccess access = Access();
        const bool onePass = access.NumberOfPasses() != 2;
        const bool analysis = !onePass && access.PassIndex() == 0;

        int32_t ready = -1;
        const int before = fuzz::HostReleases();
        const int32_t status =
            xDeliverPcmUnit(instance, 0, nullUnit ? nullptr : fuzz::HostPcmUnit(unit, frames),
                            nullReady ? nullptr : &ready);
        After(status);
        FUZZ_CHECK(fuzz::HostReleases() == before + (nullUnit ? 0 : 1));
        if (status != PLENIO_STATUS_OK)
        {
            FUZZ_CHECK(ready == -1);
            return;
        }
        FUZZ_CHECK(!nullReady);
        if (nullUnit && !analysis)
        {
            // Without a unit, only an analysis pass writes the flag: the host's value stays.
            FUZZ_CHECK(ready == -1);
            return;
        }
        FUZZ_CHECK(ready == 0 || ready == 1);
        if (nullUnit || analysis)
            return;
        FUZZ_CHECK(ready == 1);
        Expect(unit, frames, onePass);
    }

    void Expect(const std::vector<HostChannel>& unit, int32_t frames, bool onePass)
    {
        pending.frames += frames;
        pending.exact = pending.exact && onePass;
        if (!pending.exact)
            return;
        pending.samples.resize(unit.size());
        for (size_t c = 0; c < unit.size(); ++c)
            pending.samples[c].insert(pending.samples[c].end(), unit[c].samples.begin(),
                                      unit[c].samples.end());
    }

    void Fetch()
    {
        const uint8_t choice = input.Byte();
        PcmUnit* out = Untouched<PcmUnit>();
        int32_t more = -1;
        const int32_t status = xFetchPcmUnit(instance, 0, choice % 7 == 0 ? nullptr : &out,
                                             choice % 11 == 0 ? nullptr : &more);
        After(status);
        if (status != PLENIO_STATUS_OK)
        {
            FUZZ_CHECK(out == Untouched<PcmUnit>() && more == -1);
            return;
        }
        const int32_t channels = Access().InputFormat().channelCount;
        fuzz::CheckPluginUnit(*out, channels);
        FUZZ_CHECK(more == 0);
        if (pending.known)
            FUZZ_CHECK(out->frameCount == pending.frames);
        if (pending.known && pending.exact && pending.frames > 0)
            for (size_t c = 0; c < pending.samples.size(); ++c)
                FUZZ_CHECK(std::equal(pending.samples[c].begin(), pending.samples[c].end(),
                                      out->channelData[c]));
        out->release(out);
        pending.Reset();
    }

    // Every export refuses a null instance, releasing what it was handed.
    void NullInstance()
    {
        const int before = fuzz::HostReleases();
        int32_t ready = -1;
        int handedIn = 1;
        int32_t status = PLENIO_STATUS_FAILED;
        switch (input.Byte() % 6)
        {
        case 0:
            FUZZ_CHECK(xClose(nullptr) == PLENIO_STATUS_OK);
            return;
        case 1:
            status = xSetInputInfo(nullptr, fuzz::HostInfoBuffer(fuzz::FormatChunks(48000, 2)));
            break;
        case 2:
            status = xSetOutputInfo(nullptr, fuzz::HostInfoBuffer({}));
            break;
        case 3:
            status = xDeliverPcmUnit(nullptr, 0, fuzz::HostPcmUnit(Samples(2, 10), 10), &ready);
            break;
        case 4:
            handedIn = 0;
            status = xEndPass(nullptr);
            break;
        default:
            handedIn = 0;
            status = xSetParameter(nullptr, "<parameter/>");
            break;
        }
        FUZZ_CHECK(status == PLENIO_STATUS_FAILED);
        FUZZ_CHECK(ready == -1);
        FUZZ_CHECK(fuzz::HostReleases() == before + handedIn);
    }

    // Runs the pass on from near the largest position a frame counter holds.
    void NearCounterEnd()
    {
        Access().SetFrameCounter(std::numeric_limits<int32_t>::max() - input.U16());
    }

    // Mostly small, sometimes a block and a half or more; never enough to slow a run.
    int32_t Frames(uint8_t choice)
    {
        const int32_t block = Access().BlockSize();
        switch (choice / 16 % 4)
        {
        case 0:
            return input.Byte() % 8;
        case 1:
            return block > 0 && block < 1000 ? block + input.Byte() % 3 - 1 : 0;
        default:
            return input.U16() % 2500;
        }
    }

    // Each channel at a stride of its own; the content from one of a few generators.
    std::vector<HostChannel> Samples(int32_t channels, int32_t frames)
    {
        static const int32_t kStrides[] = {1, 1, 2, -1, 0, 3};
        const uint8_t shape = input.Byte();
        const int32_t stride = kStrides[shape % 6];
        uint32_t noise = input.U16() + 1u;
        std::vector<HostChannel> unit(static_cast<size_t>(channels));
        for (size_t c = 0; c < unit.size(); ++c)
        {
            unit[c].stride = stride == 3 ? channels : stride;
            for (int32_t i = 0; i < frames; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                // At stride 0 every frame reads the one sample there is.
                const bool repeat = stride == 0 && i > 0;
                unit[c].samples.push_back(repeat ? unit[c].samples.front()
                                                 : Sample(shape / 8 % 4, i, noise));
            }
        }
        return unit;
    }

    static int16_t Sample(int generator, int32_t i, uint32_t noise)
    {
        switch (generator)
        {
        case 0:
            return 0;
        case 1:
            return i % 40 < 20 ? std::numeric_limits<int16_t>::max()
                               : std::numeric_limits<int16_t>::min();
        case 2:
            return static_cast<int16_t>(20000.0 * std::sin(0.07 * i));
        default:
            return static_cast<int16_t>(noise >> 16);
        }
    }

    FuzzInput& input;
    DelayAudio* instance = nullptr;
    PendingOutput pending;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Sandbox();
    FuzzInput input(data, size);
    SequenceRun run(input);
    for (int steps = 0; steps < 64 && !input.Empty(); ++steps)
        run.Step();
    return 0;
}
