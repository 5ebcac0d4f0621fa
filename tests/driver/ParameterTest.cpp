/*
 * Tests how DelayAudio reads a parameter document through SetParameter, with DelayAudioTestAccess
 * exposing the stored values. Each document case applies kFirst, then a variant of kSecond built
 * with With or Without. It compares the returned status and a Snapshot of every member, so the
 * expected state shows which values were read before reading stopped. The cases expect 0 on
 * success, 4 on a missing or bad value and 3 on a refused document. Further tests cover the node
 * readers, locale independence, the UTF-8 and UTF-16 converters, and the scheme buffers.
 */
#include "driver/ParameterReader.h"
#include "driver/ParameterScheme.h"
#include "interface/Records.h"
#include "interface/Status.h"
#include "tests/driver/DecimalCommaLocale.h"
#include "tests/driver/DelayAudioTestAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Expected results where integer text out of int32_t range saturates, e.g. "99999999999" reads as
// kIntMax.
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Every member that a parameter document sets.
struct Parameters
{
    float loudness, shortTerm, maxTruePeak, frameRate;
    int32_t mode, passes;
    std::string logPath, logFileName, logEntryName;
    int32_t groups, trackCount;
    std::vector<int32_t> trackChannels; // compared only for a valid layout
};

// Reads every stored value through the access object, in the order of the Parameters fields, for
// use in the brace initialiser.
Parameters Snapshot(const DelayAudioTestAccess& a)
{
    return {a.TargetLoudness(),    a.TargetShortTermLoudness(),
            a.TargetMaxTruePeak(), a.FrameRate(),
            a.NormalisationMode(), a.NumberOfPasses(),
            a.LogPath(),           a.LogFileName(),
            a.LogEntryName(),      a.NumberOfGroups(),
            a.TrackCount(),        a.TrackChannelCounts()};
}

// Compares member by member, each tagged with the case name. Floats use EXPECT_EQ, so a reading
// must give exactly the float of the expected literal.
void ExpectParameters(const Parameters& actual, const Parameters& expected, const std::string& name)
{
    EXPECT_EQ(actual.loudness, expected.loudness) << name;
    EXPECT_EQ(actual.shortTerm, expected.shortTerm) << name;
    EXPECT_EQ(actual.maxTruePeak, expected.maxTruePeak) << name;
    EXPECT_EQ(actual.frameRate, expected.frameRate) << name;
    EXPECT_EQ(actual.mode, expected.mode) << name;
    EXPECT_EQ(actual.passes, expected.passes) << name;
    EXPECT_EQ(actual.logPath, expected.logPath) << name;
    EXPECT_EQ(actual.logFileName, expected.logFileName) << name;
    EXPECT_EQ(actual.logEntryName, expected.logEntryName) << name;
    EXPECT_EQ(actual.groups, expected.groups) << name;
    EXPECT_EQ(actual.trackCount, expected.trackCount) << name;
    // A trackCount of -1 in the expected state marks an invalid layout, for which the stored
    // channel counts are not compared.
    if (expected.trackCount != -1)
    {
        EXPECT_EQ(actual.trackChannels, expected.trackChannels) << name;
    }
}

// The document of an earlier job, and the state it leaves.
const std::string kFirst = "<parameter>"
                           "<audio><numberOfPasses>2</numberOfPasses>"
                           "<numberOfGroups>1</numberOfGroups>"
                           "<firstGroupChannelsFormat>3</firstGroupChannelsFormat></audio>"
                           "<normalization><normalisationMode>0</normalisationMode>"
                           "<Loudness>-23.0</Loudness><ShortTermLoudness>-20.0</ShortTermLoudness>"
                           "<MaxTP>-1.0</MaxTP></normalization>"
                           "<logging><logPath>/logs/first</logPath><logFileName>first</logFileName>"
                           "<logEntryName>first job</logEntryName><frameRate>25</frameRate>"
                           "</logging></parameter>";
// Layout "3" is "2+2" in the scheme, so one group gives two tracks of two channels each.
const Parameters kFirstState = {-23.0f,        -20.0f,  -1.0f,       25.0f, 0, 2,
                                "/logs/first", "first", "first job", 1,     2, {2, 2}};

// The document each case changes, and the state it leaves: every value differs from the first
// document's and from the defaults.
const std::string kSecond =
    "<parameter>\n"
    "  <audio><numberOfPasses>1</numberOfPasses><numberOfGroups>2</numberOfGroups>"
    "<firstGroupChannelsFormat>7</firstGroupChannelsFormat>"
    "<secondGroupChannelsFormat>3</secondGroupChannelsFormat>"
    "<thirdGroupChannelsFormat>1</thirdGroupChannelsFormat>"
    "<fourthGroupChannelsFormat>1</fourthGroupChannelsFormat></audio>\n"
    "  <normalization><normalisationMode>1</normalisationMode><Loudness>-24.5</Loudness>"
    "<ShortTermLoudness>-18</ShortTermLoudness><MaxTP>-2.0</MaxTP></normalization>\n"
    "  <logging><logPath>/logs/second</logPath><logFileName>second</logFileName>"
    "<logEntryName>second job</logEntryName><frameRate>30</frameRate></logging>\n"
    "</parameter>\n";
// Two groups: layout "7" ("5.1+2") gives 6 and 2, and layout "3" gives 2 and 2, for four tracks
// {6, 2, 2, 2}. The third and fourth layouts are not used.
const Parameters kSecondState = {-24.5f,         -18.0f,   -2.0f,        30.0f, 1, 1,
                                 "/logs/second", "second", "second job", 2,     4, {6, 2, 2, 2}};

// The document with the first element of that name given new content, or taken out.
std::string With(std::string doc, const std::string& element, const std::string& content)
{
    // Finds the first opening tag, then the closing tag after it. The content may itself contain
    // tags, which lets a case insert a duplicate element.
    const size_t open = doc.find("<" + element + ">");
    const size_t close = doc.find("</" + element + ">", open);
    EXPECT_NE(close, std::string::npos) << element;
    // Skips "<", the name and ">", e.g. seven characters for "MaxTP", so only the text between the
    // tags is replaced.
    const size_t start = open + element.size() + 2;
    return doc.replace(start, close - start, content);
}

std::string Without(std::string doc, const std::string& element)
{
    // Removes the element from its opening tag through the end of its closing tag. Like With, it
    // only finds elements written without attributes.
    const size_t open = doc.find("<" + element + ">");
    const std::string end = "</" + element + ">";
    const size_t close = doc.find(end, open);
    EXPECT_NE(close, std::string::npos) << element;
    return doc.erase(open, close + end.size() - open);
}

// kFirstState with the first count values of kSecondState read over it; the groups and the
// layouts, read after them, stay the first ones.
Parameters ReadUpTo(int count)
{
    Parameters p = kFirstState;
    const Parameters& s = kSecondState;
    // The order in which the reader takes these values. A document that fails on value n leaves
    // ReadUpTo(n). For example, a missing MaxTP fails at the third read, giving ReadUpTo(2): only
    // both loudness targets come from kSecond.
    const std::function<void()> reads[] = {
        [&] { p.loudness = s.loudness; },
        [&] { p.shortTerm = s.shortTerm; },
        [&] { p.maxTruePeak = s.maxTruePeak; },
        [&] { p.frameRate = s.frameRate; },
        [&] { p.mode = s.mode; },
        [&] { p.passes = s.passes; },
        [&] { p.logPath = s.logPath; },
        [&] { p.logFileName = s.logFileName; },
        [&] { p.logEntryName = s.logEntryName; },
    };
    for (int i = 0; i < count; ++i)
        reads[i]();
    return p;
}

// Starting point for accepted documents that differ from kSecond in one or a few values.
Parameters Changed(const std::function<void(Parameters&)>& change)
{
    Parameters p = kSecondState;
    change(p);
    return p;
}

// Returns the status that RunGuarded reports for the call, which these tests expect to be 0 when
// the document is accepted.
int32_t Set(DelayAudio& audio, const char* xml)
{
    return RunGuarded([&] { audio.SetParameter(xml); });
}

TEST(ParameterDocument, ReadsEachValueOrFailsKeepingTheReadsBefore)
{
    struct Case
    {
        std::string name;
        std::string document;
        int32_t status;
        Parameters expected;
    };
    // Status 0 cases are read in full. Status 4 cases stop at the named value and keep the reads
    // before it. Status 3 cases are refused whole and leave kFirstState. A missing optional
    // element can still change state: a missing entry name clears the earlier one, and a missing
    // pass count falls back to 2.
    const Case cases[] = {
        {"every value", kSecond, 0, kSecondState},
        {"missing audio element", Without(kSecond, "audio"), 0,
         Changed(
             [](Parameters& p)
             {
                 // Without the audio element these fall back to 2 passes, 1 group and one stereo
                 // track, matching the scheme's defaults "2", "1" and "2".
                 p.passes = 2;
                 p.groups = 1;
                 p.trackCount = 1;
                 p.trackChannels = {2};
             })},
        {"unused second layout 9",
         With(With(kSecond, "numberOfGroups", "1"), "secondGroupChannelsFormat", "9"), 0,
         Changed(
             [](Parameters& p)
             {
                 // With one group only the first layout is read, so the invalid second layout "9"
                 // is ignored and "7" alone gives {6, 2}.
                 p.groups = 1;
                 p.trackCount = 2;
                 p.trackChannels = {6, 2};
             })},
        {"used second layout 9", With(kSecond, "secondGroupChannelsFormat", "9"), 0,
         Changed([](Parameters& p) { p.trackCount = -1; })},
        {"frame rate 59,94 reads 59", With(kSecond, "frameRate", "59,94"), 0,
         Changed([](Parameters& p) { p.frameRate = 59.0f; })},
        {"frame rate 29.97", With(kSecond, "frameRate", "29.97"), 0,
         Changed([](Parameters& p) { p.frameRate = 29.97f; })},
        {"frame rate 0", With(kSecond, "frameRate", "0"), 0,
         Changed([](Parameters& p) { p.frameRate = 0.0f; })},
        {"frame rate 1", With(kSecond, "frameRate", "1"), 0,
         Changed([](Parameters& p) { p.frameRate = 1.0f; })},
        {"loudness outside the scheme's range", With(kSecond, "Loudness", "-5"), 0,
         Changed([](Parameters& p) { p.loudness = -5.0f; })},
        {"white space before a number", With(kSecond, "ShortTermLoudness", " \t-18.25 "), 0,
         Changed([](Parameters& p) { p.shortTerm = -18.25f; })},
        {"mode abc reads 0", With(kSecond, "normalisationMode", "abc"), 0,
         Changed([](Parameters& p) { p.mode = 0; })},
        {"empty log path", With(kSecond, "logPath", ""), 0,
         Changed([](Parameters& p) { p.logPath.clear(); })},
        {"missing entry name clears the earlier one", Without(kSecond, "logEntryName"), 0,
         Changed([](Parameters& p) { p.logEntryName.clear(); })},
        {"missing number of passes", Without(kSecond, "numberOfPasses"), 0,
         Changed([](Parameters& p) { p.passes = 2; })},
        {"huge number of passes", With(kSecond, "numberOfPasses", "99999999999"), 0,
         Changed([](Parameters& p) { p.passes = kIntMax; })},
        {"huge negative number of passes", With(kSecond, "numberOfPasses", "-99999999999"), 0,
         Changed([](Parameters& p) { p.passes = kIntMin; })},
        {"duplicated element read from its first occurrence",
         With(kSecond, "MaxTP", "-2.0</MaxTP><MaxTP>-9"), 0, kSecondState},
        {"empty number of passes", With(kSecond, "numberOfPasses", ""), 4, ReadUpTo(5)},
        {"missing MaxTP", Without(kSecond, "MaxTP"), 4, ReadUpTo(2)},
        {"missing normalisation mode", Without(kSecond, "normalisationMode"), 4, ReadUpTo(4)},
        {"empty number of groups", With(kSecond, "numberOfGroups", ""), 4, ReadUpTo(9)},
        {"loudness that is no number", With(kSecond, "Loudness", "abc"), 4, ReadUpTo(0)},
        {"short-term loudness NaN", With(kSecond, "ShortTermLoudness", "nan"), 4, ReadUpTo(1)},
        {"MaxTP beyond single precision", With(kSecond, "MaxTP", "1e39"), 4, ReadUpTo(2)},
        {"log file name up and out", With(kSecond, "logFileName", "../../escaped"), 4, ReadUpTo(7)},
        {"log file name with folders", With(kSecond, "logFileName", "a/b/c"), 4, ReadUpTo(7)},
        {"log file name with a backslash", With(kSecond, "logFileName", "a\\b"), 4, ReadUpTo(7)},
        {"log file name .", With(kSecond, "logFileName", "."), 4, ReadUpTo(7)},
        {"log file name ..", With(kSecond, "logFileName", ".."), 4, ReadUpTo(7)},
        {"log file name of dots only", With(kSecond, "logFileName", "..."), 0,
         Changed([](Parameters& p) { p.logFileName = "..."; })},
        {"log path outside the home folder", With(kSecond, "logPath", "../logs/x"), 0,
         Changed([](Parameters& p) { p.logPath = "../logs/x"; })},
        {"loudness followed by a unit", With(kSecond, "Loudness", "-16 LUFS"), 0,
         Changed([](Parameters& p) { p.loudness = -16.0f; })},
        {"not well-formed", kSecond.substr(0, kSecond.size() / 2), 3, kFirstState},
        {"empty text", "", 3, kFirstState},
    };
    // A fresh object per case, primed with kFirst, so values the document never reached can be
    // told apart from both the defaults and kSecond's.
    for (const Case& c : cases)
    {
        DelayAudio audio;
        DelayAudioTestAccess access{audio};
        ASSERT_EQ(Set(audio, kFirst.c_str()), 0);
        EXPECT_EQ(Set(audio, c.document.c_str()), c.status) << c.name;
        ExpectParameters(Snapshot(access), c.expected, c.name);
    }
}

// A null document and a document sent during a sequence are both refused with 3 and change
// nothing. The same document is accepted once the sequence has ended.
TEST(ParameterDocument, RefusedWithoutDocumentOrDuringASequence)
{
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    ASSERT_EQ(Set(audio, kFirst.c_str()), 0);
    EXPECT_EQ(Set(audio, nullptr), 3);
    ExpectParameters(Snapshot(access), kFirstState, "null document");

    // The proposal back, at its 48 kHz, with the four channels of the two stereo tracks.
    InfoBuffer* format = nullptr;
    audio.EnumInputInfo(&format);
    format->data[80 + 8] = 4;
    ASSERT_EQ(RunGuarded([&] { audio.SetInputInfo(format); }), 0);
    // The sequence must really start, so that the refusal below is due to the running sequence.
    ASSERT_EQ(RunGuarded([&] { audio.StartSequence(); }), 0);

    EXPECT_EQ(Set(audio, kSecond.c_str()), 3);
    ExpectParameters(Snapshot(access), kFirstState, "during a sequence");
    // The refused document leaves the sequence running.
    EXPECT_TRUE(access.SequenceRunning());

    audio.EndSequence();
    EXPECT_EQ(Set(audio, kSecond.c_str()), 0);
    ExpectParameters(Snapshot(access), kSecondState, "after the sequence");
}

// The value of a one-element document holding text, as reader reads it.
template <typename Reader> auto ReadValue(const std::string& text, Reader reader)
{
    // Wraps the text in a one-element document and converts it to UTF-16 for LoadXml. The reader
    // then reads /p/v/text(), so any reader taking a root and an expression fits.
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml(WideFromUtf8("<p><v>" + text + "</v></p>").text.get())) << text;
    return reader(document.Root(), u"/p/v/text()");
}

TEST(ParameterReader, ConvertsNumbersAsTheCLibraryDoesInTheCLocale)
{
    struct Case
    {
        const char* text;
        int32_t asInt;
        float asFloat;
    };
    // Integers stop at the first non-digit: "1e3" reads as 1 and "0x10" as 0, while the float
    // reader takes both whole, giving 1000 and 16. Text with no leading number gives 0, leading
    // spaces and "+" are accepted, and out-of-range integers saturate at either bound.
    const Case cases[] = {
        {"59,94", 59, 59.0f},
        {"29.97", 29, 29.97f},
        {"-23.0", -23, -23.0f},
        {"  \t42", 42, 42.0f},
        {"+3", 3, 3.0f},
        {"12abc", 12, 12.0f},
        {"abc", 0, 0.0f},
        {".5", 0, 0.5f},
        {"1e3", 1, 1000.0f},
        {"0x10", 0, 16.0f},
        {"2147483647", kIntMax, 2147483647.0f},
        {"2147483648", kIntMax, 2147483648.0f},
        {"-2147483649", kIntMin, -2147483649.0f},
        {"99999999999999999999999", kIntMax, 1e23f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ReadValue(c.text, GetNodeInt), c.asInt) << c.text;
        EXPECT_EQ(ReadValue(c.text, GetNodeFloat), c.asFloat) << c.text;
    }
}

// A host may set a process locale whose decimal separator is a comma; the document's numbers keep
// the full stop.
TEST(ParameterReader, ReadsTheFullStopWhateverTheProcessLocale)
{
    // Sets a process locale with a decimal comma for as long as comma lives. The test skips when
    // no such locale exists.
    const DecimalCommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma: localedef or the locales package is "
                        "missing";
    // Confirms that the locale really changes what the C library reads, so correct readings below
    // show the reader does not depend on it.
    ASSERT_EQ(std::atof("29.97"), 29.0) << "the C library reads by the process locale";

    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    // The -24.5 loudness target from kSecond is checked as well, since it too has a decimal point.
    ASSERT_EQ(Set(audio, With(With(kSecond, "frameRate", "29.97"), "MaxTP", "-1.5").c_str()), 0);
    EXPECT_EQ(access.FrameRate(), 29.97f);
    EXPECT_EQ(access.TargetLoudness(), -24.5f);
    EXPECT_EQ(access.TargetMaxTruePeak(), -1.5f);

    ASSERT_EQ(Set(audio, With(kSecond, "frameRate", "59,94").c_str()), 0);
    EXPECT_EQ(access.FrameRate(), 59.0f) << "the comma ends the number";
}

// A target that holds no number, or one that single precision cannot hold, is refused as a
// missing one is; a leading number keeps its reading whatever follows it.
TEST(ParameterReader, FiniteNumbersOnly)
{
    struct Case
    {
        const char* text;
        bool refused;
        float value;
    };
    // Refused: text with no leading number, a lone sign, NaN, infinities, and values beyond float
    // range such as 1e39. Accepted: a number followed by other text, keeping the leading number,
    // and 1e-50, which reads as 0.
    const Case cases[] = {
        {"abc", true, 0.0f},         {"", true, 0.0f},          {" ", true, 0.0f},
        {"\u221216", true, 0.0f}, // U+2212 MINUS SIGN, then 16
        {"-", true, 0.0f},           {"nan", true, 0.0f},       {"-NaN", true, 0.0f},
        {"inf", true, 0.0f},         {"-infinity", true, 0.0f}, {"1e39", true, 0.0f},
        {"-1e39", true, 0.0f},       {"1e400", true, 0.0f},     {"-23", false, -23.0f},
        {"-16 LUFS", false, -16.0f}, {"59,94", false, 59.0f},   {"-1.5dBTP", false, -1.5f},
        {"3.4e38", false, 3.4e38f},  {"1e-50", false, 0.0f},
    };
    for (const Case& c : cases)
    {
        // A refusal arrives as a PluginException with code 4. If a case meant to be refused
        // returns a value instead, EXPECT_FALSE records it.
        try
        {
            const float value = ReadValue(c.text, GetNodeFiniteFloat);
            EXPECT_FALSE(c.refused) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        }
        catch (const PluginException& e)
        {
            EXPECT_TRUE(c.refused) << c.text;
            EXPECT_EQ(e.Code(), 4) << c.text;
        }
    }
}

TEST(ParameterReader, FailsWithCode4NamingTheExpression)
{
    XmlDocument document;
    ASSERT_TRUE(document.LoadXml(u"<p><empty/><v>1</v></p>"));
    const std::u16string longExpression = u"/p[" + std::u16string(300, u'a');
    const std::string longMessage = "failed to find /p[" + std::string(300, 'a') + " node";

    struct Case
    {
        std::u16string expression;
        std::string message;
    };
    // A missing element, or one without a text node, gives "Node is not found". An expression that
    // is not valid or selects no node gives "failed to find ... node", with the expression written
    // in UTF-8. A long message is cut to 259 bytes.
    const Case cases[] = {
        {u"/p/missing/text()", "Node is not found: /p/missing/text()"},
        {u"/p/empty/text()", "Node is not found: /p/empty/text()"},
        {u"/p[", "failed to find /p[ node"},
        {u"count(/p)", "failed to find count(/p) node"},
        {u"/p/caf\u00E9[", "failed to find /p/caf\xC3\xA9[ node"},
        {longExpression, longMessage.substr(0, 259)},
    };
    for (const Case& c : cases)
    {
        try
        {
            GetNodeText(document.Root(), c.expression.c_str());
            // Reached only when no exception was thrown, which is a failure for every case.
            ADD_FAILURE() << c.message;
        }
        catch (const PluginException& e)
        {
            EXPECT_EQ(e.Code(), 4) << c.message;
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ParameterReader, ReadsTextAsUtf8)
{
    XmlDocument document;
    ASSERT_TRUE(
        document.LoadXml(u"<p><t>Gr\u00FC\u00DFe \u65E5\U0001D11E</t><c><![CDATA[]]></c></p>"));
    // Characters outside the basic plane, stored as surrogate pairs, come back as single UTF-8
    // sequences.
    EXPECT_EQ(GetNodeText(document.Root(), u"/p/t/text()"), "Gr\xC3\xBC\xC3\x9F"
                                                            "e \xE6\x97\xA5\xF0\x9D\x84\x9E");
    // An empty CDATA section still counts as a text node and reads as an empty string, not as not
    // found.
    EXPECT_EQ(GetNodeText(document.Root(), u"/p/c/text()"), "");
}

TEST(TextConverters, ConvertTheWholeTextWithItsTerminator)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
    };
    // Invalid input becomes U+FFFD, one per bad sequence. The stray byte and the cut-off
    // three-byte sequence each give one.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600"},
        {"\xFF"
         "a\xE2\x82",
         u"\uFFFD"
         "a\uFFFD"},
    };
    for (const Case& c : cases)
    {
        const WideFromUtf8 wide(c.utf8);
        // length counts the terminator, e.g. 4 for "abc".
        EXPECT_EQ(wide.length, static_cast<int32_t>(c.utf16.size() + 1));
        EXPECT_EQ(std::u16string(wide.text.get()), c.utf16);
        EXPECT_EQ(wide.text[static_cast<size_t>(wide.length)], u'\0'); // the extra unit

        // The round trip back to UTF-8 is checked only where nothing was replaced, since a
        // replacement cannot be inverted.
        if (c.utf16.find(u'\uFFFD') == std::u16string::npos)
        {
            EXPECT_EQ(std::string(Utf8FromWide(c.utf16.c_str()).text.get()), c.utf8);
        }
    }
    // A lone high surrogate is replaced rather than encoded, and the character after it is kept.
    EXPECT_EQ(std::string(Utf8FromWide(u"\xD800x").text.get()), "\xEF\xBF\xBDx");
}

// Each call must hand out its own buffer and its own data. kind is 0, release is
// ReleaseInfoBuffer, and the data is the scheme text with its terminating NUL, which dataSize
// counts.
TEST(ParameterSchemeBuffer, EachCallHandsOutAnIndependentCopy)
{
    const DelayAudio audio;
    InfoBuffer* first = nullptr;
    InfoBuffer* second = nullptr;
    ASSERT_EQ(RunGuarded([&] { audio.GetParameterScheme(&first); }), 0);
    ASSERT_EQ(RunGuarded([&] { audio.GetParameterScheme(&second); }), 0);
    ASSERT_NE(first, second);
    ASSERT_NE(first->data, second->data);

    const size_t length = std::strlen(kParameterScheme);
    for (const InfoBuffer* b : {first, second})
    {
        EXPECT_EQ(b->kind, 0);
        EXPECT_EQ(b->release, ReleaseInfoBuffer);
        ASSERT_EQ(b->dataSize, length + 1);
        EXPECT_EQ(b->data[length], 0);
        EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(b->data)), length);
        EXPECT_EQ(std::memcmp(b->data, kParameterScheme, length), 0);
    }
    // Each buffer is released through its own release pointer. The second is compared after the
    // first is gone, to show the two share no data.
    first->release(first);
    EXPECT_EQ(std::memcmp(second->data, kParameterScheme, length + 1), 0);
    second->release(second);
}

} // namespace
