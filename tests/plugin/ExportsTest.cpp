/*
 * Checks the plug-in's exported C interface against the loaded library: the exact set of names in
 * its dynamic symbol table, the fixed byte layout of the instance information, the answers that
 * need no instance, the one-byte error message, the statuses of xSetParameter, and how the exports
 * refuse null arguments and calls made outside a started sequence and pass. The symbol check reads
 * the ELF file named by PLENIO_PLUGIN directly. Every other test goes through the PluginTest
 * fixture, whose X() table calls into the loaded library. Those tests use counted records and the
 * Releases() counters to see which handed-in records the plug-in released.
 */
#include "tests/plugin/PluginTestSupport.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

namespace
{

using ExportsTest = PluginTest;

// A short document that xSetParameter is expected to accept: it has normalisation values and a
// logging frame rate but no audio section. The status test builds its bad cases by editing this
// text.
const char kValidDocument[] =
    "<parameter><normalization><normalisationMode>0</normalisationMode>"
    "<Loudness>-23</Loudness><ShortTermLoudness>-20</ShortTermLoudness><MaxTP>-1</MaxTP>"
    "</normalization><logging><frameRate>0</frameRate></logging></parameter>";

// The names of the symbols a shared object defines and exports in its dynamic symbol table.
template <typename Header, typename Section, typename Symbol>
std::set<std::string> DefinedDynamicSymbols(const std::vector<char>& file)
{
    // True when the byte range offset .. offset + size lies inside the file. Checking offset first
    // and then comparing size with file.size() - offset cannot overflow, as offset + size could.
    // With a 12-byte file, offset 10 and size 5 fail because 5 > 2.
    const auto fits = [&](uint64_t offset, uint64_t size)
    { return offset <= file.size() && size <= file.size() - offset; };
    std::set<std::string> names;
    // A file shorter than its header yields no names instead of a read past the end.
    if (!fits(0, sizeof(Header)))
        return names;
    Header header;
    std::memcpy(&header, file.data(), sizeof header);
    // Each section header is found at e_shoff plus its index times e_shentsize. A header that
    // falls outside the file ends the scan with the names found so far.
    for (unsigned s = 0; s < header.e_shnum; ++s)
    {
        Section table;
        const uint64_t at = header.e_shoff + uint64_t(s) * header.e_shentsize;
        if (!fits(at, sizeof table))
            return names;
        std::memcpy(&table, file.data() + at, sizeof table);
        // Only dynamic symbol tables are read, and only when their entry size matches the Symbol
        // layout and their contents lie inside the file; other sections are skipped.
        if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Symbol) ||
            !fits(table.sh_offset, table.sh_size))
            continue;
        Section strings;
        // The symbol table's sh_link holds the index of the section whose strings its st_name
        // offsets point into.
        const uint64_t stringsAt = header.e_shoff + uint64_t(table.sh_link) * header.e_shentsize;
        if (!fits(stringsAt, sizeof strings))
            return names;
        std::memcpy(&strings, file.data() + stringsAt, sizeof strings);
        for (uint64_t i = 0; i < table.sh_size / sizeof(Symbol); ++i)
        {
            Symbol symbol;
            std::memcpy(&symbol, file.data() + table.sh_offset + i * sizeof symbol, sizeof symbol);
            // The binding sits in the high four bits of st_info. Local symbols, undefined imports
            // (st_shndx SHN_UNDEF) and names whose offset lies past the string table are all
            // skipped.
            const bool local = (symbol.st_info >> 4) == STB_LOCAL;
            if (local || symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size ||
                !fits(strings.sh_offset, strings.sh_size))
                continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            // strnlen bounds the name by what is left of the string table, so a table without a
            // final NUL cannot make the read run past it.
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
    }
    return names;
}

TEST(PluginLibraryFile, ExportsExactlyTheSixteenFunctions)
{
    // Opening at the end makes tellg give the size. If the file cannot be opened, tellg returns
    // -1; max clamps that to an empty vector, and the assertion below then fails.
    std::ifstream stream(std::getenv("PLENIO_PLUGIN"), std::ios::binary | std::ios::ate);
    std::vector<char> file(static_cast<size_t>(std::max<std::streamoff>(stream.tellg(), 0)));
    stream.seekg(0);
    stream.read(file.data(), static_cast<std::streamsize>(file.size()));
    // The file must be longer than the identification bytes so that the class byte read below lies
    // inside it.
    ASSERT_GT(file.size(), size_t(EI_NIDENT));
    ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
    // The class byte picks the 64-bit or the 32-bit ELF layouts; any value other than ELFCLASS64
    // is read as 32-bit.
    const std::set<std::string> exported =
        file[EI_CLASS] == ELFCLASS64
            ? DefinedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file)
            : DefinedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
    const std::set<std::string> expected = {"xOpen",
                                            "xClose",
                                            "xGetInstanceInformation",
                                            "xGetParameterScheme",
                                            "xSetParameter",
                                            "xEnumInputInfo",
                                            "xSetInputInfo",
                                            "xEnumOutputInfo",
                                            "xSetOutputInfo",
                                            "xStartSequenceEx",
                                            "xStartPassEx",
                                            "xDeliverPcmUnit",
                                            "xFetchPcmUnit",
                                            "xEndPass",
                                            "xEndSequence",
                                            "xGetErrorMessage"};
    // Comparing whole sets fails both on a missing export and on any extra defined non-local
    // symbol.
    EXPECT_EQ(exported, expected);
}

TEST_F(ExportsTest, InstanceInformationFillsAll1424Bytes)
{
    const std::string description = "EBU-compatible loudness normalizer with Program Loudness or "
                                    "Short-Term Loudness normalisation and True Peak limiting.";
    // The padding check below starts right after these 117 bytes, so the length is pinned here.
    ASSERT_EQ(description.size(), 117u);

    std::vector<std::vector<uint8_t>> filled;
    // Two instances are asked, so the test can see that the bytes do not depend on the instance.
    for (DelayAudio* instance : {Open(), Open()})
    {
        // The 0xAA fill makes any byte the call leaves unwritten differ from the zero padding
        // expected below.
        std::vector<uint8_t> bytes(sizeof(InstanceInformation), 0xAA);
        auto* info = reinterpret_cast<InstanceInformation*>(bytes.data());
        ASSERT_EQ(X().xGetInstanceInformation(instance, info), PLENIO_STATUS_OK);
        filled.push_back(bytes);
    }
    const std::vector<uint8_t>& bytes = filled[0];
    EXPECT_EQ(filled[1], bytes) << "the same bytes for every instance";
    ASSERT_EQ(bytes.size(), 1424u);
    // Layout traced by the checks: 16 bytes of identifier that must not all be zero, a 256-byte
    // name field at 16 holding "Plenio", and a 1152-byte description field from 272 to 1424.
    EXPECT_NE(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), std::vector<uint8_t>(16, 0))
        << "an identifier";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), "Plenio");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[272])), description);
    // Zeros from byte 22 on cover the name's terminator and the rest of its field; the second loop
    // does the same from 389 for the description.
    for (size_t i = 16 + 6; i < 272; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    for (size_t i = 272 + 117; i < 1424; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// The description, the scheme and the proposed input format are the same for every instance,
// so a host may ask for them before it opens one.
TEST_F(ExportsTest, InstanceFreeExportsAnswerANullInstance)
{
    DelayAudio* instance = Open();
    // Filling with 0xAA first means unwritten bytes would make the two calls differ, so the
    // comparison catches them.
    const auto information = [&](DelayAudio* asked)
    {
        InstanceInformation info;
        std::memset(&info, 0xAA, sizeof info);
        EXPECT_EQ(X().xGetInstanceInformation(asked, &info), PLENIO_STATUS_OK);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
        return std::vector<uint8_t>(bytes, bytes + sizeof info);
    };
    EXPECT_EQ(information(nullptr), information(instance)) << "xGetInstanceInformation";

    // xGetParameterScheme and xEnumInputInfo both hand out an InfoBuffer, so one table runs both
    // through the same checks.
    const struct
    {
        const char* name;
        decltype(&::xGetParameterScheme) call; // the two share a signature
    } handOuts[] = {{"xGetParameterScheme", X().xGetParameterScheme},
                    {"xEnumInputInfo", X().xEnumInputInfo}};
    for (const auto& h : handOuts)
    {
        const auto data = [&](DelayAudio* asked)
        {
            InfoBuffer* buffer = nullptr;
            EXPECT_EQ(h.call(asked, &buffer), PLENIO_STATUS_OK) << h.name;
            if (buffer == nullptr)
                return std::vector<uint8_t>();
            // The bytes are copied before release, because the data belongs to the record and goes
            // with it.
            std::vector<uint8_t> bytes(buffer->data, buffer->data + buffer->dataSize);
            buffer->release(buffer);
            return bytes;
        };
        const std::vector<uint8_t> withoutInstance = data(nullptr);
        // Without this check, two failed calls that both hand out nothing would compare equal and
        // pass.
        EXPECT_FALSE(withoutInstance.empty()) << h.name;
        EXPECT_EQ(withoutInstance, data(instance)) << h.name;
    }
}

TEST_F(ExportsTest, ErrorMessageIsOneNulByteEveryTime)
{
    DelayAudio* instance = Open();
    // A second call checks that releasing the first message leaves the next call's answer the
    // same.
    for (int call = 0; call < 2; ++call)
    {
        InfoBuffer* message = nullptr;
        ASSERT_EQ(X().xGetErrorMessage(instance, &message), PLENIO_STATUS_OK);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->kind, 0);
        ASSERT_EQ(message->dataSize, 1u);
        EXPECT_EQ(message->data[0], 0);
        message->release(message);
    }
}

TEST_F(ExportsTest, CloseAcceptsNull)
{
    EXPECT_EQ(X().xClose(nullptr), PLENIO_STATUS_OK);
}

TEST_F(ExportsTest, SetParameterStatuses)
{
    const std::string valid = kValidDocument;
    std::string withoutMaxTp = valid;
    // Erases the whole 17-character element, so only the required value is missing and the
    // document stays well-formed.
    withoutMaxTp.erase(withoutMaxTp.find("<MaxTP>"), std::strlen("<MaxTP>-1</MaxTP>"));
    std::string emptyPasses = valid;
    // Inserts an audio section right after the 11-character root tag, with numberOfPasses present
    // but empty.
    emptyPasses.insert(std::strlen("<parameter>"), "<audio><numberOfPasses/></audio>");
    const struct
    {
        const char* name;
        std::string document;
        int32_t status;
    } cases[] = {
        {"valid", valid, PLENIO_STATUS_OK},
        {"not well-formed", "<parameter><audio></parameter>", PLENIO_STATUS_FAILED},
        {"empty text", "", PLENIO_STATUS_FAILED},
        {"required value missing", withoutMaxTp, PLENIO_STATUS_BAD_PARAMETER},
        {"present integer element without text", emptyPasses, PLENIO_STATUS_BAD_PARAMETER},
    };
    DelayAudio* instance = Open();
    // Failures to parse the text give PLENIO_STATUS_FAILED; a well-formed document with a missing
    // or empty value gives PLENIO_STATUS_BAD_PARAMETER. All cases go to the same instance, in the
    // order listed.
    for (const auto& c : cases)
        EXPECT_EQ(X().xSetParameter(instance, c.document.c_str()), c.status) << c.name;
}

// Every export but xClose refuses a null out-pointer with status 3, and every one but the four
// that need no instance a null instance; a refusal leaves the out-parameters it was given as
// they were and releases a record handed in.
TEST_F(ExportsTest, NullInstanceOrOutPointerIsRefused)
{
    DelayAudio* instance = Open();
    // Non-null pointer values that are never dereferenced; they only let the test see whether a
    // refused call wrote to its out-parameters.
    auto* const untouched = reinterpret_cast<InfoBuffer*>(uintptr_t(0x5EED));
    auto* const untouchedUnit = reinterpret_cast<PcmUnit*>(uintptr_t(0x5EED));
    // A valid pass record, so the xStartPassEx case is refused for its null instance alone.
    const int32_t pass = 0;
    const struct
    {
        const char* name;
        // Each call gets the test's buffer pointer, unit pointer and flag by reference, so a case
        // can pass their addresses as out-parameters. infoReleases and unitReleases count the
        // handed-in records the refusal must release.
        std::function<int32_t(InfoBuffer*&, PcmUnit*&, int32_t&)> call;
        int infoReleases;
        int unitReleases;
    } cases[] = {
        {"xOpen", [&](auto&, auto&, auto&) { return X().xOpen(nullptr); }, 0, 0},
        {"xGetInstanceInformation info",
         [&](auto&, auto&, auto&) { return X().xGetInstanceInformation(instance, nullptr); }, 0, 0},
        {"xGetInstanceInformation, no instance, info",
         [&](auto&, auto&, auto&) { return X().xGetInstanceInformation(nullptr, nullptr); }, 0, 0},
        {"xGetParameterScheme out",
         [&](auto&, auto&, auto&) { return X().xGetParameterScheme(instance, nullptr); }, 0, 0},
        {"xGetParameterScheme, no instance, out",
         [&](auto&, auto&, auto&) { return X().xGetParameterScheme(nullptr, nullptr); }, 0, 0},
        {"xSetParameter",
         [&](auto&, auto&, auto&) { return X().xSetParameter(nullptr, kValidDocument); }, 0, 0},
        {"xSetParameter document",
         [&](auto&, auto&, auto&) { return X().xSetParameter(instance, nullptr); }, 0, 0},
        {"xEnumInputInfo out",
         [&](auto&, auto&, auto&) { return X().xEnumInputInfo(instance, nullptr); }, 0, 0},
        {"xEnumInputInfo, no instance, out",
         [&](auto&, auto&, auto&) { return X().xEnumInputInfo(nullptr, nullptr); }, 0, 0},
        {"xSetInputInfo",
         [&](auto&, auto&, auto&)
         { return X().xSetInputInfo(nullptr, CountedInfoBuffer(PcmFormatChunk(48000, 2))); },
         1, 0},
        {"xSetInputInfo buffer",
         [&](auto&, auto&, auto&) { return X().xSetInputInfo(instance, nullptr); }, 0, 0},
        {"xEnumOutputInfo",
         [&](auto& out, auto&, auto&) { return X().xEnumOutputInfo(nullptr, &out); }, 0, 0},
        {"xEnumOutputInfo out",
         [&](auto&, auto&, auto&) { return X().xEnumOutputInfo(instance, nullptr); }, 0, 0},
        {"xSetOutputInfo",
         [&](auto&, auto&, auto&)
         { return X().xSetOutputInfo(nullptr, CountedInfoBuffer(PcmFormatChunk(48000, 2))); },
         1, 0},
        {"xStartSequenceEx", [&](auto&, auto&, auto&) { return X().xStartSequenceEx(nullptr, 0); },
         0, 0},
        {"xStartPassEx", [&](auto&, auto&, auto&) { return X().xStartPassEx(nullptr, &pass); }, 0,
         0},
        {"xDeliverPcmUnit",
         [&](auto&, auto&, auto& ready) {
             // The unit handed in along with a null instance must still be released once, as its
             // unitReleases of 1 records.
             return X().xDeliverPcmUnit(nullptr, 0, CountedPcmUnit({{1, 2}, {3, 4}}), &ready);
         },
         0, 1},
        {"xDeliverPcmUnit outputReady",
         [&](auto&, auto&, auto&) {
             return X().xDeliverPcmUnit(instance, 0, CountedPcmUnit({{1, 2}}), nullptr);
         },
         0, 1},
        {"xFetchPcmUnit",
         [&](auto&, auto& unit, auto& more) { return X().xFetchPcmUnit(nullptr, 0, &unit, &more); },
         0, 0},
        {"xFetchPcmUnit out",
         [&](auto&, auto&, auto& more) { return X().xFetchPcmUnit(instance, 0, nullptr, &more); },
         0, 0},
        {"xFetchPcmUnit more",
         [&](auto&, auto& unit, auto&) { return X().xFetchPcmUnit(instance, 0, &unit, nullptr); },
         0, 0},
        {"xEndPass", [&](auto&, auto&, auto&) { return X().xEndPass(nullptr); }, 0, 0},
        {"xEndSequence", [&](auto&, auto&, auto&) { return X().xEndSequence(nullptr); }, 0, 0},
        {"xGetErrorMessage",
         [&](auto& out, auto&, auto&) { return X().xGetErrorMessage(nullptr, &out); }, 0, 0},
        {"xGetErrorMessage out",
         [&](auto&, auto&, auto&) { return X().xGetErrorMessage(instance, nullptr); }, 0, 0},
    };
    for (const auto& c : cases)
    {
        // The counters are reset for each case, so every expected release count belongs to that
        // case alone.
        Releases() = HandedInReleases{};
        InfoBuffer* buffer = untouched;
        PcmUnit* unit = untouchedUnit;
        int32_t flag = 77;
        // Each refusal is checked the same way: failed status, both pointers still at their
        // sentinels, the flag still 77, and exactly the expected releases.
        EXPECT_EQ(c.call(buffer, unit, flag), PLENIO_STATUS_FAILED) << c.name;
        EXPECT_EQ(buffer, untouched) << c.name;
        EXPECT_EQ(unit, untouchedUnit) << c.name;
        EXPECT_EQ(flag, 77) << c.name;
        EXPECT_EQ(Releases().infoBuffers, c.infoReleases) << c.name;
        EXPECT_EQ(Releases().pcmUnits, c.unitReleases) << c.name;
    }
}

// A null unit carries no audio: the analysis pass still reports that no output waits, the
// other modes leave the flag as the host set it.
TEST_F(ExportsTest, NullUnitKeepsTheHostsFlagOutsideTheAnalysisPass)
{
    // passes and pass choose the mode; flag is what the ready flag must hold after a null unit is
    // delivered with the flag preset to 7. The analysis pass writes 0, and the other modes leave
    // 7.
    const struct
    {
        const char* name;
        int passes;
        int32_t pass;
        int32_t flag;
    } cases[] = {{"analysis", 2, 0, 0}, {"processing", 2, 1, 7}, {"one-pass", 1, 0, 7}};
    for (const auto& c : cases)
    {
        // A fresh instance per case, so each case starts its own sequence from the beginning.
        DelayAudio* instance = Open();
        ASSERT_EQ(X().xSetParameter(instance,
                                    ParameterXml(c.passes, 2, LogFolder(), "null unit").c_str()),
                  PLENIO_STATUS_OK);
        NegotiateFormats(X(), instance, kJobRate, 2);
        ASSERT_EQ(X().xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
        // The processing pass follows an analysis pass, so one unit of tone is run through pass 0
        // first.
        if (c.pass != 0)
            RunPass(X(), instance, 0, Tones({0.1, 0.1}, kJobUnitFrames));
        ASSERT_EQ(X().xStartPassEx(instance, &c.pass), PLENIO_STATUS_OK);
        int32_t ready = 7;
        EXPECT_EQ(X().xDeliverPcmUnit(instance, 0, nullptr, &ready), PLENIO_STATUS_OK) << c.name;
        EXPECT_EQ(ready, c.flag) << c.name;
    }
}

// Units and pass calls belong inside a started sequence and pass; outside, they are refused
// and a delivered unit is still released.
TEST_F(ExportsTest, CallsOutsideSequenceAndPassAreRefused)
{
    DelayAudio* instance = Open();
    ASSERT_EQ(X().xSetParameter(instance, ParameterXml(2, 2, LogFolder(), "outside").c_str()),
              PLENIO_STATUS_OK);
    ASSERT_EQ(X().xSetInputInfo(instance, CountedInfoBuffer(PcmFormatChunk(48000, 2))),
              PLENIO_STATUS_OK);

    // Checks the unit and pass calls at one point of the lifecycle. Each time, the delivered unit
    // must be released once even though the call is refused, and the fetch must leave its
    // out-parameters as they were set.
    const auto refusesUnitsAndPassCalls = [&](const char* when)
    {
        Releases() = HandedInReleases{};
        int32_t ready = 77;
        EXPECT_EQ(X().xDeliverPcmUnit(instance, 0, CountedPcmUnit({{1}, {2}}), &ready),
                  PLENIO_STATUS_FAILED)
            << when;
        EXPECT_EQ(ready, 77) << when;
        EXPECT_EQ(Releases().pcmUnits, 1) << when;
        PcmUnit* unit = nullptr;
        int32_t more = 77;
        EXPECT_EQ(X().xFetchPcmUnit(instance, 0, &unit, &more), PLENIO_STATUS_FAILED) << when;
        EXPECT_EQ(unit, nullptr) << when;
        EXPECT_EQ(more, 77) << when;
        EXPECT_EQ(X().xEndPass(instance), PLENIO_STATUS_FAILED) << when;
    };

    const int32_t pass = 0;
    EXPECT_EQ(X().xStartPassEx(instance, &pass), PLENIO_STATUS_FAILED) << "before the sequence";
    refusesUnitsAndPassCalls("before the sequence");
    // Ending a sequence that was never started succeeds rather than fails.
    EXPECT_EQ(X().xEndSequence(instance), PLENIO_STATUS_OK) << "no sequence to end";

    ASSERT_EQ(X().xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    // A started sequence still needs a pass record, so a null pointer is refused.
    EXPECT_EQ(X().xStartPassEx(instance, nullptr), PLENIO_STATUS_FAILED) << "no pass record";
    refusesUnitsAndPassCalls("before the pass");
    ASSERT_EQ(X().xStartPassEx(instance, &pass), PLENIO_STATUS_OK);
    ASSERT_EQ(X().xEndPass(instance), PLENIO_STATUS_OK);
    // Once xEndPass has returned, units are refused again until a new pass starts.
    refusesUnitsAndPassCalls("after the pass");
    ASSERT_EQ(X().xEndSequence(instance), PLENIO_STATUS_OK);
    refusesUnitsAndPassCalls("after the sequence");
}

} // namespace
