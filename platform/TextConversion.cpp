#include "platform/TextConversion.h"

#include <cstddef>
#include <limits>

namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// Where converted units go: counted only, or stored while they fit.
template <typename Unit> class UnitSink
{
public:
    UnitSink(Unit* buffer, int32_t size)
        : output(size > 0 ? buffer : nullptr),
          capacity(buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0)
    {
    }

    void Put(Unit u)
    {
        if (output != nullptr && count < capacity)
            output[count] = u;
        ++count;
    }

    // The outcome of the whole conversion, terminator included.
    int32_t Result() const
    {
        if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return 0;
        if (output != nullptr && count > capacity)
            return 0;
        return static_cast<int32_t>(count);
    }

private:
    Unit* output;
    size_t capacity;
    size_t count = 0;
};

bool IsContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return b >= low && b <= high;
}

// Decodes one code point at s (not at the terminator) and advances s past it; an ill-formed
// sequence yields U+FFFD and advances past its longest well-formed prefix, at least one byte.
// A continuation byte is only examined after the previous one matched, so the terminator
// (never a continuation byte) stops every sequence.
char32_t DecodeUtf8(const unsigned char*& s)
{
    const unsigned char lead = *s++;
    if (lead < 0x80)
        return lead;

    int trailing;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF; // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        trailing = 1;
        cp = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        trailing = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        trailing = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    }
    else
    {
        return kReplacement;
    }

    for (int i = 0; i < trailing; ++i)
    {
        if (!IsContinuation(*s, i == 0 ? low : 0x80, i == 0 ? high : 0xBF))
            return kReplacement;
        cp = (cp << 6) | (*s++ & 0x3F);
    }
    return cp;
}

// Decodes one code point at s (not at the terminator) and advances s past it; an unpaired
// surrogate yields U+FFFD.
char32_t DecodeUtf16(const char16_t*& s)
{
    const char16_t lead = *s++;
    if (lead < 0xD800 || lead > 0xDFFF)
        return lead;
    if (lead <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF)
    {
        const char16_t trail = *s++;
        return 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (trail - 0xDC00);
    }
    return kReplacement;
}

void EncodeUtf16(char32_t cp, UnitSink<char16_t>& sink)
{
    if (cp < 0x10000)
    {
        sink.Put(static_cast<char16_t>(cp));
        return;
    }
    cp -= 0x10000;
    sink.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
    sink.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void EncodeUtf8(char32_t cp, UnitSink<char>& sink)
{
    auto put = [&sink](char32_t byte) { sink.Put(static_cast<char>(byte)); };
    if (cp < 0x80)
    {
        put(cp);
    }
    else if (cp < 0x800)
    {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    else
    {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

} // namespace

int32_t Utf16FromUtf8(const char* input, char16_t* output, int32_t outputSize)
{
    if (input == nullptr)
        return 0;
    UnitSink<char16_t> sink(output, outputSize);
    auto s = reinterpret_cast<const unsigned char*>(input);
    while (*s != 0)
        EncodeUtf16(DecodeUtf8(s), sink);
    sink.Put(0);
    return sink.Result();
}

int32_t Utf8FromUtf16(const char16_t* input, char* output, int32_t outputSize)
{
    if (input == nullptr)
        return 0;
    UnitSink<char> sink(output, outputSize);
    const char16_t* s = input;
    while (*s != 0)
        EncodeUtf8(DecodeUtf16(s), sink);
    sink.Put(0);
    return sink.Result();
}
