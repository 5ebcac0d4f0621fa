#pragma once

#include <cstdint>

// UTF-8 <-> UTF-16 conversion of NUL-terminated text, terminator included.
//
// Each function is called twice: first with a null output (or a size of 0) to learn the size
// the whole text needs, in output units and counting the terminator; then with a buffer of
// at least that many units, which receives the converted text and its terminator.
//
//     int32_t n = Utf16FromUtf8(text, nullptr, 0);
//     std::vector<char16_t> wide(n);
//     Utf16FromUtf8(text, wide.data(), n);
//
// Ill-formed input is converted, not refused: each maximal ill-formed subsequence of UTF-8 and
// each unpaired surrogate of UTF-16 becomes U+FFFD. Input is never read past its terminator.
//
// Both return the number of units needed or written, terminator included, or 0 when the
// input is null, when outputSize is too small for the whole text (the buffer then holds an
// unterminated prefix), or when the size would not fit an int32_t.

int32_t Utf16FromUtf8(const char* input, char16_t* output, int32_t outputSize);
int32_t Utf8FromUtf16(const char16_t* input, char* output, int32_t outputSize);
