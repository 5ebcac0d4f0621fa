/*
 * Tests the UTF-8 and UTF-16 converters through their two-call protocol. A call with a null buffer
 * and size 0 returns the units needed, terminator included. A second call with a buffer of that
 * size fills it and returns the same count. ToUtf16 and ToUtf8 run both calls with input and
 * output in exact-size blocks. The cases cover round trips, sizes, null input and short buffers
 * (both give 0), and the replacement of ill-formed input with U+FFFD.
 */
#include "platform/TextConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

// Input in a heap block of exactly its size, so the sanitizer build catches any read past
// the terminator.
template <typename Unit> std::unique_ptr<Unit[]> Exact(const std::basic_string<Unit>& text)
{
    // One unit past the text holds the terminator the converters scan for, so "ab" takes three
    // units.
    auto block = std::make_unique<Unit[]>(text.size() + 1);
    std::copy(text.begin(), text.end(), block.get());
    block[text.size()] = 0;
    return block;
}

// Both calls of the converter, the output in a block of exactly the announced size.
std::u16string ToUtf16(const std::string& utf8)
{
    const auto input = Exact(utf8);
    // The sizing call. For "ab\xC3\xBC" it returns 4: a, b, the two-byte character, and the
    // terminator.
    const int32_t n = Utf16FromUtf8(input.get(), nullptr, 0);
    EXPECT_GE(n, 1);
    auto output = std::make_unique<char16_t[]>(static_cast<size_t>(n));
    EXPECT_EQ(Utf16FromUtf8(input.get(), output.get(), n), n);
    // The last announced unit must be the terminator, so the text is the first n - 1 units.
    EXPECT_EQ(output[n - 1], u'\0');
    return std::u16string(output.get(), static_cast<size_t>(n - 1));
}

std::string ToUtf8(const std::u16string& utf16)
{
    const auto input = Exact(utf16);
    const int32_t n = Utf8FromUtf16(input.get(), nullptr, 0);
    EXPECT_GE(n, 1);
    auto output = std::make_unique<char[]>(static_cast<size_t>(n));
    EXPECT_EQ(Utf8FromUtf16(input.get(), output.get(), n), n);
    EXPECT_EQ(output[n - 1], '\0');
    return std::string(output.get(), static_cast<size_t>(n - 1));
}

TEST(TextConversion, WellFormedTextRoundTrips)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
    };
    // Each pair is checked in both directions. The last case holds characters above U+FFFF, which
    // take a surrogate pair in UTF-16 and four bytes in UTF-8, so the unit counts differ on each
    // side.
    const Case cases[] = {
        {"", u""},
        {"/parameter/audio/numberOfGroups/text()", u"/parameter/audio/numberOfGroups/text()"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Gr\u00FC\u00DFe"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9D\x84\x9E x \xF4\x8F\xBF\xBF", u"\U0001D11E x \U0010FFFF"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(TextConversion, SizesCountUnitsAndTheTerminator)
{
    EXPECT_EQ(Utf16FromUtf8("", nullptr, 0), 1);
    EXPECT_EQ(Utf16FromUtf8("ab\xC3\xBC", nullptr, 0), 4);
    EXPECT_EQ(Utf16FromUtf8("\xF0\x9D\x84\x9E", nullptr, 0), 3); // a surrogate pair
    EXPECT_EQ(Utf8FromUtf16(u"", nullptr, 0), 1);
    // UTF-8 length grows with the code point: one, two, three and four bytes, then the terminator.
    EXPECT_EQ(Utf8FromUtf16(u"a\u00FC\u65E5\U0001D11E", nullptr, 0), 1 + 2 + 3 + 4 + 1);

    char16_t probe[4] = {u'x', u'x', u'x', u'x'};
    // A size of 0 returns the needed count even when a real buffer is passed, and the probe shows
    // nothing was written into it.
    EXPECT_EQ(Utf16FromUtf8("ab", probe, 0), 3) << "a size of 0 only asks";
    EXPECT_EQ(probe[0], u'x');
}

TEST(TextConversion, NullInputOrAShortBufferGivesZeroWithinTheBuffer)
{
    EXPECT_EQ(Utf16FromUtf8(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Utf8FromUtf16(nullptr, nullptr, 0), 0);

    auto wide = std::make_unique<char16_t[]>(3);
    // Three units hold "abc" but not its terminator, so the call reports 0 instead of a truncated
    // string; 0 can never be a real answer because every count includes the terminator.
    EXPECT_EQ(Utf16FromUtf8("abc", wide.get(), 3), 0); // needs 4
    auto narrow = std::make_unique<char[]>(2);
    EXPECT_EQ(Utf8FromUtf16(u"\u00FC", narrow.get(), 2), 0); // needs 3
}

TEST(TextConversion, IllFormedUtf8BecomesReplacementCharacters)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
    };
    // A lead byte followed by the continuations that could still complete it is one maximal
    // subpart and becomes one U+FFFD. A byte that cannot continue or start the sequence gets its
    // own replacement. So "\xE2\x82" gives one, and the overlong and surrogate forms give one per
    // byte.
    const Case cases[] = {
        {"\x80", u"\uFFFD"},                               // stray continuation
        {"a\xC3", u"a\uFFFD"},                             // truncated at the end
        {"\xE2\x82", u"\uFFFD"},                           // one maximal subpart
        {"\xE2\x82x", u"\uFFFDx"},                         // interrupted
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong lead
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},           // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},                       // four-byte form cut short
        {"\xFE\xFF", u"\uFFFD\uFFFD"},                     // never in UTF-8
        {"<a>\xFF</a>", u"<a>\uFFFD</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(TextConversion, UnpairedSurrogatesBecomeReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    // A high surrogate with no low surrogate after it, or a low one standing alone, each becomes
    // the three UTF-8 bytes of U+FFFD. The reversed pair therefore gives two replacements.
    EXPECT_EQ(ToUtf8(std::u16string{0xD800}), replacement);
    EXPECT_EQ(ToUtf8(std::u16string{0xD800, u'a'}), replacement + "a");
    EXPECT_EQ(ToUtf8(std::u16string{0xDC00, 0xD800}), replacement + replacement);
}

} // namespace
