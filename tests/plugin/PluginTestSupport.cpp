/*
 * Implements the fixture and the helpers the plug-in tests share: counted records the tests hand
 * to the plug-in, format chunks and parameter documents, tone generation, and host-style drivers
 * for format negotiation and passes. Records are made with new and freed by release callbacks that
 * the plug-in calls through the record. Each callback bumps the shared Releases() counters, which
 * tests reset and read. PluginTest loads the library from PLENIO_PLUGIN with HOME redirected into
 * its temporary folder and records every instance it opens. It closes them in Unload before
 * unloading the library, and the destructor runs Unload too.
 */
#include "tests/plugin/PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

// Called by the plug-in through record->release. It counts the release, then frees with delete[]
// and delete to match the new[] and new in CountedInfoBuffer.
extern "C" int32_t PLENIO_CALL ReleaseCountedInfoBuffer(InfoBuffer* record)
{
    ++Releases().infoBuffers;
    delete[] record->data;
    delete record;
    return 0;
}

extern "C" int32_t PLENIO_CALL ReleaseCountedPcmUnit(PcmUnit* unit)
{
    ++Releases().pcmUnits;
    // Frees every slot; the slots CountedPcmUnit left empty are null, and delete[] of null does
    // nothing.
    for (int16_t* samples : unit->channelData)
        delete[] samples;
    delete unit;
    return 0;
}

void PutInt32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Writes little-endian, so 40 becomes the bytes 28 00 00 00 at offset .. offset + 3. The
    // caller keeps offset + 4 within the vector.
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "plenio-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
}

HandedInReleases& Releases()
{
    // One counter set for the whole process, shared by the tests and the release callbacks above.
    static HandedInReleases releases;
    return releases;
}

// The tests' records are freed by the release functions above, which the plug-in calls
// through the record: the interface's ownership needs the raw new/delete pairs.
InfoBuffer* CountedInfoBuffer(const std::vector<uint8_t>& data)
{
    ++Releases().infoBuffersMade;
    // Value-initialised, so fields not set here, such as kind, are zero.
    auto* record = new InfoBuffer{};
    record->release = ReleaseCountedInfoBuffer;
    record->data = new uint8_t[data.size() + 1];
    std::copy(data.begin(), data.end(), record->data);
    // dataSize counts only the copied bytes, not the spare element allocated after them.
    record->dataSize = static_cast<uint32_t>(data.size());
    return record;
}

PcmUnit* CountedPcmUnit(const std::vector<std::vector<int16_t>>& channels)
{
    ++Releases().pcmUnitsMade;
    auto* unit = new PcmUnit{};
    // Kind 2 is the value TakeUnit also requires of the units the plug-in hands back.
    unit->kind = 2;
    unit->release = ReleaseCountedPcmUnit;
    // Slots past the given channels stay null, with stride 0, from the value-initialised unit.
    for (size_t c = 0; c < channels.size(); ++c)
    {
        unit->channelData[c] = new int16_t[channels[c].size() + 1];
        std::copy(channels[c].begin(), channels[c].end(), unit->channelData[c]);
        unit->channelStride[c] = 1;
    }
    // The frame count comes from channel 0; an empty channel list gives 0.
    unit->frameCount = channels.empty() ? 0 : static_cast<int32_t>(channels[0].size());
    return unit;
}

std::vector<uint8_t> PcmFormatChunk(int32_t sampleRate, int32_t channels)
{
    // 48 bytes: an 8-byte header of tag and body size 40, then a body whose fields at body offsets
    // 4, 8, 12 and 16 are written below. Every other byte stays zero.
    std::vector<uint8_t> chunk(48, 0);
    PutInt32(chunk, 0, 0x4C50434D); // 'LPCM'
    PutInt32(chunk, 4, 40);
    PutInt32(chunk, 8 + 4, static_cast<uint32_t>(sampleRate));
    PutInt32(chunk, 8 + 8, static_cast<uint32_t>(channels));
    PutInt32(chunk, 8 + 12, 16);
    PutInt32(chunk, 8 + 16, 2);
    return chunk;
}

std::string ParameterXml(int passes, int layoutCode, const std::filesystem::path& logFolder,
                         const std::string& entryName)
{
    // Folder and entry names go into the text unescaped, so they must not contain markup
    // characters.
    std::ostringstream xml;
    xml << "<parameter><audio><numberOfPasses>" << passes
        << "</numberOfPasses><numberOfGroups>1</numberOfGroups><firstGroupChannelsFormat>"
        << layoutCode << "</firstGroupChannelsFormat></audio>"
        << "<normalization><normalisationMode>0</normalisationMode><Loudness>-23.0</Loudness>"
        << "<ShortTermLoudness>-20.0</ShortTermLoudness><MaxTP>-1.0</MaxTP></normalization>"
        << "<logging><logPath>" << logFolder.string() << "</logPath>"
        << "<logFileName>plugin</logFileName><logEntryName>" << entryName
        << "</logEntryName><frameRate>25</frameRate></logging></parameter>";
    return xml.str();
}

std::string LogText(const std::filesystem::path& logFolder)
{
    // A missing file leaves the stream unopened; streaming its rdbuf then copies nothing, which
    // gives the empty text.
    std::ifstream file(logFolder / "plugin.csv", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Channels Tones(const std::vector<double>& amplitudes, size_t frames)
{
    Channels channels;
    for (double amplitude : amplitudes)
    {
        std::vector<int16_t> samples(frames);
        // Sample i is round(amplitude * 32767 * sin(2π·997·i/48000)), so an amplitude of 0.1 peaks
        // near 3277.
        for (size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<int16_t>(
                std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * 997.0 * i / kJobRate)));
        channels.push_back(samples);
    }
    return channels;
}

Channels Slice(const Channels& channels, size_t first, size_t count)
{
    Channels slice;
    for (const std::vector<int16_t>& samples : channels)
        slice.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(first),
                           samples.begin() + static_cast<std::ptrdiff_t>(first + count));
    return slice;
}

size_t UnitsOf(const Channels& programme)
{
    // Ceiling division: 168321 frames give (168321 + 4799) / 4800 = 36 units.
    return (programme[0].size() + kJobUnitFrames - 1) / kJobUnitFrames;
}

void TakeUnit(PcmUnit* unit, size_t channelCount, Channels& output)
{
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->kind, 2);
    ASSERT_NE(unit->release, nullptr);
    ASSERT_GE(unit->frameCount, 0);
    // Every slot up to PLENIO_PCM_SLOTS is checked, not only the used ones, so data in an unused
    // slot is caught. A unit with no frames must have no arrays at all.
    for (size_t c = 0; c < PLENIO_PCM_SLOTS; ++c)
    {
        const bool used = c < channelCount;
        EXPECT_EQ(unit->channelStride[c], used ? 1 : 0) << "slot " << c;
        EXPECT_EQ(unit->channelData[c] != nullptr, used && unit->frameCount > 0) << "slot " << c;
        if (used && unit->frameCount > 0)
            output[c].insert(output[c].end(), unit->channelData[c],
                             unit->channelData[c] + unit->frameCount);
    }
    // The unit is released here, so callers must not touch it afterwards.
    unit->release(unit);
}

int32_t NegotiateFormats(const PluginExports& x, DelayAudio* instance, int32_t channels)
{
    InfoBuffer* proposal = nullptr;
    // The steps follow host order, each taken only after the previous one succeeded: proposal,
    // input format, offered output, confirmed output.
    if (const int32_t status = x.xEnumInputInfo(instance, &proposal); status != PLENIO_STATUS_OK)
    {
        EXPECT_EQ(proposal, nullptr) << "a failed call hands out nothing";
        return status;
    }
    EXPECT_EQ(proposal->dataSize, 120u);
    proposal->release(proposal);

    const std::vector<uint8_t> format = PcmFormatChunk(kJobRate, channels);
    if (const int32_t status = x.xSetInputInfo(instance, CountedInfoBuffer(format));
        status != PLENIO_STATUS_OK)
        return status;
    InfoBuffer* output = nullptr;
    if (const int32_t status = x.xEnumOutputInfo(instance, &output); status != PLENIO_STATUS_OK)
    {
        EXPECT_EQ(output, nullptr) << "a failed call hands out nothing";
        return status;
    }
    // Copied before release. The offer must match the input format byte for byte, and it is sent
    // back unchanged as the output format.
    const std::vector<uint8_t> offered(output->data, output->data + output->dataSize);
    output->release(output);
    EXPECT_EQ(offered, format);
    return x.xSetOutputInfo(instance, CountedInfoBuffer(offered));
}

int32_t RunPass(const PluginExports& x, DelayAudio* instance, int32_t pass,
                const Channels& programme, int32_t expectReady, Channels& output)
{
    if (const int32_t status = x.xStartPassEx(instance, &pass); status != PLENIO_STATUS_OK)
        return status;
    const size_t frames = programme[0].size();
    for (size_t first = 0; first < frames; first += kJobUnitFrames)
    {
        // Each unit is 4800 frames except a shorter last one, sized by the frames left.
        const Channels unit = Slice(programme, first, std::min(kJobUnitFrames, frames - first));
        // Preset to -1, so a delivery that leaves the flag unwritten fails the check below.
        int32_t ready = -1;
        if (const int32_t status = x.xDeliverPcmUnit(instance, 0, CountedPcmUnit(unit), &ready);
            status != PLENIO_STATUS_OK)
            return status;
        EXPECT_EQ(ready, expectReady) << "pass " << pass << ", frame " << first;
        // When no output is ready, as in an analysis pass, nothing is fetched.
        if (ready == 0)
            continue;
        PcmUnit* fetched = nullptr;
        int32_t more = -1;
        if (const int32_t status = x.xFetchPcmUnit(instance, 0, &fetched, &more);
            status != PLENIO_STATUS_OK)
        {
            EXPECT_TRUE(fetched == nullptr && more == -1) << "a failed call hands out nothing";
            return status;
        }
        // One fetch per delivery must drain the output, so no further unit may be waiting.
        EXPECT_EQ(more, 0);
        TakeUnit(fetched, programme.size(), output);
    }
    return x.xEndPass(instance);
}

// logFolder is built from temporary, which works because temporary is declared before it.
PluginTest::PluginTest() : logFolder(temporary.Path() / "logs")
{
    // HOME is set before the library loads, so anything the plug-in derives from it already points
    // into the temporary folder.
    setenv("HOME", (temporary.Path() / "home").c_str(), 1);
    Releases() = HandedInReleases{};
    const char* plugin = std::getenv("PLENIO_PLUGIN");
    if (plugin == nullptr)
        throw std::runtime_error("PLENIO_PLUGIN names no plug-in");
    library = std::make_unique<PluginLibrary>(plugin);
}

DelayAudio* PluginTest::Open()
{
    DelayAudio* instance = nullptr;
    EXPECT_EQ(X().xOpen(&instance), PLENIO_STATUS_OK);
    EXPECT_NE(instance, nullptr);
    opened.push_back(instance);
    return instance;
}

void PluginTest::Unload()
{
    // Instances are closed only while the library is loaded. After the first call, library and
    // opened are both empty, so the destructor's call does nothing more.
    if (library)
        for (DelayAudio* instance : opened)
            X().xClose(instance);
    opened.clear();
    library.reset();
}

PluginTest::~PluginTest()
{
    Unload();
}
