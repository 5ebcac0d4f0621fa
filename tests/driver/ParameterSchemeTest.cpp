/*
 * Checks the parameter scheme text kParameterScheme against an expected model. The fixture parses
 * it with pugixml, keeping comments as nodes. Parameters() lists the fourteen parameters in
 * document order, and one test walks the master groups alongside that list with a single iterator,
 * so both order and count must match. Other tests check the raw bytes, the order of comments and
 * sections, the five enable rules under constraints, and which attributes use double quotes. That
 * last check scans the text by regex and confirms its attribute count with a tree walk of the
 * parsed document.
 */
#include "driver/ParameterScheme.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Items = std::vector<std::pair<std::string, std::string>>; // item name, label

// Shared description of the four layout parameters. The first group uses it unchanged, and
// LayoutHelp derives the other three from it, so the words "first" and "0 to 7" must stay in it
// for those replacements to find.
const std::string kLayoutHelp =
    "Specify the format for the first audio channels group. This cantains audio channels from 0 "
    "to 7. The numbered options have the following meaning:1 - one mono track; 2 - one stereo "
    "track; 2+2 - two stereo tracks; 2+2+2 - three stereo tracks; 2+2+2+2 - four stereo tracks; "
    "5.1 - one surround track; 5.1+2 - one surround and one stereo tracks; 2+5.1 - one stereo "
    "and one surround tracks.";

// Replaces only the first occurrence of from. When from is absent, the EXPECT records a failure
// naming it, and std::string::replace at npos then throws std::out_of_range.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// For example, LayoutHelp("second", "8 to 15") turns "the first audio channels group" into "the
// second audio channels group" and "from 0 to 7" into "from 8 to 15". The second group's
// description is compared against that result byte for byte.
std::string LayoutHelp(const std::string& ordinal, const std::string& channels)
{
    return Replace(Replace(kLayoutHelp, "first", ordinal), "0 to 7", channels);
}

// Item name and label pairs, names "1" to "8" in document order. ParameterTest reads layouts by
// these names, e.g. "3" is two stereo tracks.
const Items kLayouts = {{"1", "1"},       {"2", "2"},   {"3", "2+2"},   {"4", "2+2+2"},
                        {"5", "2+2+2+2"}, {"6", "5.1"}, {"7", "5.1+2"}, {"8", "2+5.1"}};

// One expected parameter. group must equal the enclosing group's name attribute, and kind is the
// element name: choice, float or string.
struct Parameter
{
    std::string group, kind, name, label, description;
    const char* defaultValue; // choice: the default item, or null for none; float: range default
    Items items;              // choice
    std::string min, max;     // float
};

// Built once as a function-local static, so every call returns the same vector. The group test
// depends on this: it compares an iterator from one call with end() from later calls.
const std::vector<Parameter>& Parameters()
{
    // Order matters: the group test advances through this list as it meets parameter elements. An
    // entry out of place fails on its name, and an extra or a missing one ends in the more or
    // fewer parameters message.
    static const std::vector<Parameter> parameters = {
        {"audio",
         "choice",
         "numberOfPasses",
         "Plugin usage",
         "Specify if the plugin is used just for analysis or for analysis and process",
         "2",
         {{"1", "Analyze"}, {"2", "Analyze and process"}},
         "",
         ""},
        {"audio",
         "choice",
         "numberOfGroups",
         "Number of audio groups",
         "Specify the desired number of audio groups to be processed. A group contains 8 audio "
         "channels.",
         "1",
         {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}},
         "",
         ""},
        {"audio", "choice", "firstGroupChannelsFormat", "First Group Channels Layout", kLayoutHelp,
         "2", kLayouts, "", ""},
        {"audio", "choice", "secondGroupChannelsFormat", "Second Group Channels Layout",
         LayoutHelp("second", "8 to 15"), "2", kLayouts, "", ""},
        {"audio", "choice", "thirdGroupChannelsFormat", "Third Group Channels Layout",
         LayoutHelp("third", "16 to 23"), "2", kLayouts, "", ""},
        {"audio", "choice", "fourthGroupChannelsFormat", "Fourth Group Channels Layout",
         LayoutHelp("fourth", "24 to 31"), "2", kLayouts, "", ""},
        {"normalization",
         "choice",
         "normalisationMode",
         "Normalization Parameter",
         "The normalization will be done according to this parameter: Program Loudness or Max "
         "SL. ( Maximum Short Term Loudness ).",
         nullptr,
         {{"0", "Program Loudness"}, {"1", "Max. SL"}},
         "",
         ""},
        {"normalization",
         "float",
         "Loudness",
         "Target Program Loudness (LUFS)",
         "The target value of Program Loudness : Europe -23.00, USA -24.00, or any value you "
         "need (from -30.0 to -12.0).",
         "-23.0",
         {},
         "-30.0",
         "-12.0"},
        {"normalization",
         "float",
         "ShortTermLoudness",
         "Target Max SL (LUFS)",
         "The target value of  Maximum Short Term Loudness: usually -20.00, but you can choose "
         "any value you need (from -30.0 to -12.0).",
         "-20.0",
         {},
         "-30.0",
         "-12.0"},
        {"normalization",
         "float",
         "MaxTP",
         "Target Max TP (dBTP)",
         "The target value of Max True Peak : usually -1.00,  but you can choose any value you "
         "need (from -12.0 to 0.0).",
         "-1.0",
         {},
         "-12.0",
         "0.0"},
        {"logging",
         "string",
         "logPath",
         " Path to log files ",
         " Enter the desired path for the log files. If this field is empty logs are stored in "
         "the default location Documents\\PlenioLogs.",
         nullptr,
         {},
         "",
         ""},
        {"logging",
         "string",
         "logFileName",
         " Log file name ",
         " Enter the desired name for the log file. If this field is empty logs are saved in the "
         "file with the default name Logdd_Month_Year.",
         nullptr,
         {},
         "",
         ""},
        {"logging",
         "string",
         "logEntryName",
         " Log entry name ",
         " Enter the desired name for this log entry. If this field is empty logs entries are "
         "saved with the default name JobAt_hh::mm::ss.",
         nullptr,
         {},
         "",
         ""},
        {"logging",
         "choice",
         "frameRate",
         "Frame Rate",
         "Video frames rate used for time code logging. This must be the same with the frame "
         "rate of the original video material. If this field is marked as Unspecified time code "
         "log will display milliseconds insteam of frame number.",
         "0",
         {{"0", "Unspecified"},
          {"23.976", "23.976"},
          {"24", "24"},
          {"25", "25"},
          {"29.97", "29.97"},
          {"30", "30"},
          {"50", "50"},
          {"59,94", "59,94"},
          {"60", "60"}},
         "",
         ""},
    };
    return parameters;
}

// Comments are listed as "#comment" so tests can fix where they sit among elements. A text node
// has an empty name in pugixml, so stray text also shows up as an empty entry and breaks the
// comparison.
std::vector<std::string> ChildNames(pugi::xml_node node)
{
    std::vector<std::string> names;
    for (pugi::xml_node child : node.children())
        names.push_back(child.type() == pugi::node_comment ? "#comment" : child.name());
    return names;
}

// Names in document order, so comparisons with these lists fix attribute order as well as the set
// of attributes.
std::vector<std::string> AttributeNames(pugi::xml_node node)
{
    std::vector<std::string> names;
    for (pugi::xml_attribute a : node.attributes())
        names.push_back(a.name());
    return names;
}

// Each test gets a freshly parsed document. parse_comments is needed, or pugixml drops comments
// and ChildNames could not see them.
class ParameterScheme : public testing::Test
{
protected:
    void SetUp() override
    {
        const pugi::xml_parse_result result =
            doc.load_string(kParameterScheme, pugi::parse_default | pugi::parse_comments);
        // The parse result converts to true only on success. Otherwise the message gives pugixml's
        // description and the byte offset of the error.
        ASSERT_TRUE(result) << result.description() << " at " << result.offset;
        scheme = doc.child("scheme");
        // child() returns a null node when the root element is not named scheme. ASSERT then stops
        // the test before any use of that null node.
        ASSERT_TRUE(scheme);
    }

    pugi::xml_document doc;
    pugi::xml_node scheme;
};

TEST_F(ParameterScheme, IsPlainAsciiTextWithLfLineEnds)
{
    const std::string text = kParameterScheme;
    // rfind with position 0 only matches at the very start, so this checks the text begins with
    // the scheme tag.
    EXPECT_EQ(text.rfind("<scheme version=\"1.00\">", 0), 0u) << "no XML declaration before it";
    ASSERT_GE(text.size(), 10u);
    // text is built from a C string and so stops at the first NUL byte; an embedded NUL would make
    // the last ten characters differ. "</scheme>" plus LF is exactly ten characters.
    EXPECT_EQ(text.substr(text.size() - 10), "</scheme>\n") << "no NUL cuts it short";
    // Allows only printable ASCII and LF, which excludes CR, tabs and any byte above 126.
    for (const char c : text)
        EXPECT_TRUE((c >= ' ' && c <= '~') || c == '\n') << "byte " << int(c);
    EXPECT_EQ(text.find('&'), std::string::npos) << "no entity or character references";
    EXPECT_EQ(text.find("<?"), std::string::npos) << "no processing instructions";
    EXPECT_EQ(text.find('\t'), std::string::npos);
}

TEST_F(ParameterScheme, HasItsCommentsAndSectionsInOrder)
{
    EXPECT_EQ(ChildNames(doc), std::vector<std::string>{"scheme"});
    EXPECT_EQ(AttributeNames(scheme), std::vector<std::string>{"version"});
    EXPECT_EQ(ChildNames(scheme),
              (std::vector<std::string>{"#comment", "master", "#comment", "constraints"}));
    // Comment values are compared with their exact leading and trailing spaces.
    EXPECT_STREQ(scheme.first_child().value(), " master element declares all the parameters ");
    // The last child is constraints, so its previous sibling is the second comment.
    EXPECT_STREQ(scheme.last_child().previous_sibling().value(),
                 " The constraints element defines the parameter rules.");

    const pugi::xml_node master = scheme.child("master");
    EXPECT_EQ(ChildNames(master),
              (std::vector<std::string>{"#comment", "group", "group", "group"}));
    // This comment spans two lines and ends in two spaces; both the newline and the spaces are
    // part of the expected value.
    EXPECT_STREQ(master.first_child().value(),
                 " gruopType declares a category of parameter. It's used for UI\npurpose.  ");
}

TEST_F(ParameterScheme, DeclaresTheFourteenParametersInThreeGroups)
{
    const std::vector<std::pair<std::string, std::string>> groups = {
        {"audio", "Audio"}, {"normalization", "Normalization"}, {"logging", "Logging"}};
    // expected runs over all parameters across groups, while g counts groups. Both must reach
    // their ends together, as the two checks after the loop require.
    auto expected = Parameters().begin();
    size_t g = 0;
    for (pugi::xml_node group : scheme.child("master").children("group"))
    {
        // Stops before groups[g] would index past the three expected groups if the document had a
        // fourth.
        ASSERT_LT(g, groups.size());
        EXPECT_EQ(AttributeNames(group), std::vector<std::string>{"name"});
        EXPECT_EQ(group.attribute("name").value(), groups[g].first);
        // label must be the first child of each group. Parameters start at its next sibling, so
        // every later child counts as a parameter, comments included.
        EXPECT_EQ(group.first_child().name(), std::string("label"));
        EXPECT_EQ(group.first_child().text().get(), groups[g].second);

        for (pugi::xml_node p = group.first_child().next_sibling(); p; p = p.next_sibling())
        {
            ASSERT_NE(expected, Parameters().end()) << "more parameters than declared";
            const Parameter& e = *expected++;
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.group, groups[g].first);
            EXPECT_EQ(p.name(), e.kind);
            EXPECT_EQ(AttributeNames(p), std::vector<std::string>{"name"});
            EXPECT_EQ(p.attribute("name").value(), e.name);
            EXPECT_EQ(p.child("label").text().get(), e.label);
            EXPECT_EQ(p.child("description").text().get(), e.description);

            // Builds the exact sequence of child names this parameter should have. The comparison
            // after the branches then rejects missing, extra or reordered children.
            std::vector<std::string> children = {"label", "description"};
            if (e.kind == "choice")
            {
                // A null default means no default element may exist. If one does, the final
                // child-name comparison fails.
                if (e.defaultValue != nullptr)
                {
                    children.push_back("default");
                    EXPECT_STREQ(p.child("default").text().get(), e.defaultValue);
                }
                Items items;
                // Items are gathered in order and compared as name and label pairs. Each item must
                // hold only a label.
                for (pugi::xml_node item : p.children("item"))
                {
                    children.push_back("item");
                    const std::string name = item.attribute("name").value();
                    items.emplace_back(name, item.child("label").text().get());
                    EXPECT_EQ(ChildNames(item), std::vector<std::string>{"label"});
                    // Only numberOfPasses items carry extData, and it equals the item name, e.g.
                    // item "2" has extData "2".
                    if (e.name == "numberOfPasses")
                    {
                        EXPECT_EQ(AttributeNames(item),
                                  (std::vector<std::string>{"name", "extData"}));
                        EXPECT_EQ(item.attribute("extData").value(), name);
                    }
                    else
                    {
                        EXPECT_EQ(AttributeNames(item), std::vector<std::string>{"name"});
                    }
                }
                EXPECT_EQ(items, e.items);
            }
            else if (e.kind == "float")
            {
                // A float has one range element with the attributes min, max and default, in that
                // order and with no children. Its default comes from defaultValue.
                children.push_back("range");
                const pugi::xml_node range = p.child("range");
                EXPECT_EQ(AttributeNames(range),
                          (std::vector<std::string>{"min", "max", "default"}));
                EXPECT_EQ(range.attribute("min").value(), e.min);
                EXPECT_EQ(range.attribute("max").value(), e.max);
                EXPECT_STREQ(range.attribute("default").value(), e.defaultValue);
                EXPECT_TRUE(range.first_child().empty());
            }
            else
            {
                // Every string parameter has a maxLength of 260 and no default.
                children.push_back("maxLength");
                EXPECT_STREQ(p.child("maxLength").text().get(), "260");
            }
            EXPECT_EQ(ChildNames(p), children);
        }
        ++g;
    }
    EXPECT_EQ(g, groups.size());
    EXPECT_EQ(expected, Parameters().end()) << "fewer parameters than declared";
}

// Five rules, in the document's order. Each makes a parameter depend on one other parameter: its
// when branch enables it, its otherwise branch disables it, and both branches keep it visible.
TEST_F(ParameterScheme, EnablesFiveParametersByRules)
{
    struct Rule
    {
        std::string path, dependency, condition;
    };
    const std::vector<Rule> rules = {
        {"normalization/Loudness", "normalization/normalisationMode",
         "normalization/normalisationMode = '0'"},
        {"normalization/ShortTermLoudness", "normalization/normalisationMode",
         "normalization/normalisationMode = '1'"},
        {"audio/secondGroupChannelsFormat", "audio/numberOfGroups", "audio/numberOfGroups > '1'"},
        {"audio/thirdGroupChannelsFormat", "audio/numberOfGroups", "audio/numberOfGroups > '2'"},
        {"audio/fourthGroupChannelsFormat", "audio/numberOfGroups", "audio/numberOfGroups > '3'"},
    };
    const pugi::xml_node constraints = scheme.child("constraints");
    // Exactly five children, all param elements, with no comments between them.
    EXPECT_EQ(ChildNames(constraints), std::vector<std::string>(5, "param"));
    auto expected = rules.begin();
    for (pugi::xml_node param : constraints.children("param"))
    {
        ASSERT_NE(expected, rules.end());
        const Rule& e = *expected++;
        SCOPED_TRACE(e.path);
        EXPECT_EQ(param.attribute("path").value(), e.path);
        EXPECT_EQ(ChildNames(param), (std::vector<std::string>{"dependency", "choose"}));
        EXPECT_EQ(param.child("dependency").attribute("path").value(), e.dependency);

        const pugi::xml_node choose = param.child("choose");
        EXPECT_EQ(ChildNames(choose), (std::vector<std::string>{"when", "otherwise"}));
        EXPECT_EQ(choose.child("when").attribute("condition").value(), e.condition);
        struct Control
        {
            const char* branch;
            const char* enable;
        };
        // Checks both branches of each rule, each paired with the enable value it must hold.
        for (const Control& c : {Control{"when", "true"}, Control{"otherwise", "false"}})
        {
            const pugi::xml_node branch = choose.child(c.branch);
            EXPECT_EQ(ChildNames(branch), std::vector<std::string>{"control"});
            const pugi::xml_node control = branch.child("control");
            EXPECT_EQ(AttributeNames(control), (std::vector<std::string>{"enable", "visible"}));
            EXPECT_STREQ(control.attribute("enable").value(), c.enable) << c.branch;
            EXPECT_STREQ(control.attribute("visible").value(), "true") << c.branch;
        }
    }
}

// Single quotes are the rule. Only the element and attribute pairs listed in doubleQuoted use
// double quotes.
TEST_F(ParameterScheme, QuotesAttributesSinglyExceptTheNamedOnes)
{
    const std::map<std::string, std::vector<std::string>> doubleQuoted = {
        {"scheme", {"version"}},
        {"range", {"min", "max", "default"}},
        {"dependency", {"path"}},
        {"when", {"condition"}},
    };
    // Matches start tags and empty-element tags. Group 1 is the element name and group 2 the whole
    // run of name='...' or name="..." attributes. Closing tags and comments cannot match, because
    // a word character must follow "<".
    const std::regex tag(R"(<(\w+)((?:\s+\w+=(?:'[^']*'|"[^"]*"))*)\s*/?>)");
    // Captures the attribute name and its opening quote character.
    const std::regex attribute(R"((\w+)=(['"]))");
    const std::string text = kParameterScheme;
    long attributes = 0;
    for (std::sregex_iterator t(text.begin(), text.end(), tag), end; t != end; ++t)
    {
        const std::string element = (*t)[1];
        const std::string list = (*t)[2];
        for (std::sregex_iterator a(list.begin(), list.end(), attribute); a != end; ++a)
        {
            ++attributes;
            const auto named = doubleQuoted.find(element);
            // An attribute counts as double-quoted only when its element is listed and its name
            // appears in that element's list.
            const bool isDouble =
                named != doubleQuoted.end() &&
                std::count(named->second.begin(), named->second.end(), (*a)[1].str()) == 1;
            EXPECT_EQ((*a)[2].str(), isDouble ? "\"" : "'") << element << " " << (*a)[1];
        }
    }
    // The scan saw every attribute of the document.
    struct AttributeCounter : pugi::xml_tree_walker
    {
        long count = 0;
        bool for_each(pugi::xml_node& n) override
        {
            count += std::distance(n.attributes_begin(), n.attributes_end());
            return true;
        }
    } counter;
    doc.traverse(counter);
    EXPECT_EQ(attributes, counter.count);
}

} // namespace
