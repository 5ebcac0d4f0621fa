/*
 * Tests how host parameters become an XML document. Defaults are taken from a plug-in scheme, text
 * is escaped, and names or values that XML cannot carry are refused. JobParameters merges the
 * scheme in kScheme with a parsed command line, a pass count and the input's channel count. It
 * yields a ParameterDocument read back through Find, which returns null for an absent key. Jobs
 * that cannot run are expected to throw UsageError, while malformed schemes and refused Set calls
 * throw HostError.
 */
#include "host/ParameterDocument.h"
#include "host/CommandLine.h"
#include "host/HostError.h"
#include "host/JobParameters.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace
{

// A scheme of the plug-in's shape: choices with and without a default, a float, a string.
const char kScheme[] = R"(<scheme version="1.00"><master>
  <group name='audio'><label>Audio</label>
    <choice name='numberOfPasses'><label>x</label><description>x</description>
      <default>2</default><item name='1'/><item name='2'/></choice>
    <choice name='numberOfGroups'><label>x</label><description>x</description>
      <default>1</default><item name='1'/><item name='2'/></choice>
    <choice name='firstGroupChannelsFormat'><label>x</label><description>x</description>
      <default>2</default><item name='1'/><item name='2'/><item name='5'/></choice>
    <choice name='secondGroupChannelsFormat'><label>x</label><description>x</description>
      <default>2</default><item name='1'/><item name='2'/></choice>
  </group>
  <group name='normalization'><label>Normalization</label>
    <choice name='normalisationMode'><label>x</label><description>x</description>
      <item name='0'/><item name='1'/></choice>
    <float name='Loudness'><label>x</label><description>x</description>
      <range min="-30.0" max="-12.0" default="-23.0"/></float>
  </group>
  <group name='logging'><label>Logging</label>
    <string name='logEntryName'><label>x</label><description>x</description>
      <maxLength>260</maxLength></string>
  </group></master></scheme>)";

TEST(ParameterDocument, TakesEveryDefaultOfTheScheme)
{
    // The scheme text is parsed first, and FromScheme then turns each item into a group/key/value
    // entry.
    const ParameterDocument document =
        ParameterDocument::FromScheme(ParameterScheme::Parse(kScheme));
    const struct
    {
        const char* group;
        const char* key;
        const char* value;
    } cases[] = {
        {"audio", "numberOfPasses", "2"},
        {"audio", "numberOfGroups", "1"},
        {"audio", "firstGroupChannelsFormat", "2"},
        {"normalization", "normalisationMode", "0"}, // no default: the first item
        {"normalization", "Loudness", "-23.0"},
        {"logging", "logEntryName", ""},
    };
    for (const auto& c : cases)
    {
        // Find returns a pointer into the document, null when the group or key is absent, hence
        // the assertion before dereferencing.
        const std::string* value = document.Find(c.group, c.key);
        ASSERT_NE(value, nullptr) << c.key;
        EXPECT_EQ(*value, c.value) << c.key;
    }
    // Unclosed scheme text must be refused rather than yield an empty scheme.
    EXPECT_THROW(ParameterScheme::Parse("<scheme>"), HostError);
}

TEST(ParameterDocument, EscapesTheFiveMarkupCharacters)
{
    const struct
    {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"plain text", "plain text"},
        {"a & b", "a &amp; b"},
        {"<x>", "&lt;x&gt;"},
        {"'single' \"double\"", "&apos;single&apos; &quot;double&quot;"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeXml(c.text), c.escaped) << c.text;
}

// Whatever a value holds, the document keeps its structure and reads back every value as
// it was given.
TEST(ParameterDocument, ValuesCannotChangeTheStructure)
{
    // Each value tries to alter the markup: closing the element and injecting a logPath, a CDATA
    // section, a comment, raw entities, both quote kinds, and multi-byte UTF-8.
    const std::string values[] = {
        "</logEntryName><logPath>/elsewhere</logPath><logEntryName>",
        "<![CDATA[x]]>",
        "<!-- comment -->",
        "&lt; &#60; &unknown;",
        "\"quoted\" and 'quoted'",
        "Grüße, 音",
    };
    for (const std::string& value : values)
    {
        ParameterDocument document;
        document.Set("logging", "logEntryName", value);
        document.Set("logging", "logPath", "/logs");
        pugi::xml_document parsed;
        ASSERT_TRUE(parsed.load_string(document.Text().c_str())) << value;
        // Text() is expected to have a "parameter" root, one element per group, and one child
        // element per key.
        const pugi::xml_node logging = parsed.child("parameter").child("logging");
        // Exactly two children means no value added or closed an element.
        EXPECT_EQ(std::distance(logging.children().begin(), logging.children().end()), 2) << value;
        // The value must read back byte for byte, entities and UTF-8 included.
        EXPECT_EQ(logging.child("logEntryName").text().get(), value);
        EXPECT_STREQ(logging.child("logPath").text().get(), "/logs") << value;
    }
}

TEST(ParameterDocument, RefusesWhatXmlCannotCarry)
{
    ParameterDocument document;
    const struct
    {
        const char* group;
        const char* key;
        const char* value;
    } cases[] = {
        {"logging", "log Path", "x"},
        {"logging", "a>b", "x"},
        {"1audio", "key", "x"},
        {"xmlGroup", "key", "x"},
        {"", "key", "x"},
        {"logging", "", "x"},
        {"logging", "logEntryName", "a\nb"},
        {"logging", "logEntryName", "a\x01"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(document.Set(c.group, c.key, c.value), HostError) << c.group << "/" << c.key;
    // A refused Set adds nothing, so after every case the document still renders as an empty root.
    EXPECT_EQ(document.Text(), "<parameter>\n</parameter>\n");
}

TEST(JobParameters, SettingsOverDefaultsAndThePassesOfTheCommand)
{
    const CommandLine line =
        ParseCommandLine({"normalise", "dir/in.wav", "out.wav", "--loudness", "-24", "--param",
                          "audio/firstGroupChannelsFormat=1"});
    // Assuming the third argument is the pass count, 2 here also equals the scheme's default for
    // numberOfPasses.
    const ParameterDocument document = JobParameters(kScheme, line, 2, 2);
    // The loudness is kept as the text given, "-24", not reformatted to "-24.0".
    EXPECT_EQ(*document.Find("normalization", "Loudness"), "-24");
    EXPECT_EQ(*document.Find("audio", "numberOfPasses"), "2");
    // "--param group/key=value" overrides the scheme default for that key.
    EXPECT_EQ(*document.Find("audio", "firstGroupChannelsFormat"), "1");
    // The entry name defaults to the input's file name with its folder "dir/" removed.
    EXPECT_EQ(*document.Find("logging", "logEntryName"), "in.wav") << "the input's file name";
    EXPECT_EQ(LogSettingsOf(document).entryName, "in.wav");
}

// Without a layout of the user's, the input's channel count chooses one.
TEST(JobParameters, TheLayoutFollowsTheInput)
{
    const struct
    {
        int channels;
        const char* code;
    } cases[] = {{1, "1"}, {2, "2"}, {6, "6"}, {8, "7"}};
    for (const auto& c : cases)
    {
        const ParameterDocument document =
            JobParameters(kScheme, ParseCommandLine({"analyse", "in.wav"}), 1, c.channels);
        EXPECT_EQ(*document.Find("audio", "firstGroupChannelsFormat"), c.code) << c.channels;
        // Only one group is expected whatever the channel count.
        EXPECT_EQ(*document.Find("audio", "numberOfGroups"), "1") << c.channels;
    }
}

TEST(JobParameters, RefusesAJobItCouldNotRunOrFind)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int channels;
    } cases[] = {
        {"stereo layout, mono input", {"analyse", "in.wav", "--layout", "2"}, 1},
        {"second group beyond the input", {"analyse", "in.wav", "--layout", "5,1"}, 8},
        {"no layout fits the input", {"analyse", "in.wav"}, 4},
        {"blank entry name", {"analyse", "in.wav", "--log-entry", "  "}, 2},
        {"a name the scheme lacks", {"analyse", "in.wav", "--param", "audio/extra=1"}, 2},
        {"outside the scheme's range", {"analyse", "in.wav", "--loudness", "-8"}, 2},
        {"not one of the scheme's items", {"analyse", "in.wav", "--layout", "3"}, 8},
        {"a log file name with a folder", {"analyse", "in.wav", "--log-file", "a/b"}, 2},
    };
    // Every case must fail as a usage error before anything runs.
    for (const auto& c : cases)
        EXPECT_THROW(JobParameters(kScheme, ParseCommandLine(c.arguments), 1, c.channels),
                     UsageError)
            << c.name;
    EXPECT_NO_THROW(JobParameters(kScheme, ParseCommandLine({"analyse", "in.wav"}), 1, 2));
    // The same "5,1" layout refused with 8 channels is accepted with 9. The check therefore
    // compares against the input's channel count, with the boundary between 8 and 9.
    EXPECT_NO_THROW(
        JobParameters(kScheme, ParseCommandLine({"analyse", "in.wav", "--layout", "5,1"}), 1, 9));
}

} // namespace
