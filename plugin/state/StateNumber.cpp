/*
 * Turns the leading number of a UTF-8 text into a double without JUCE. One NumberReader serves one
 * text: read() skips white space, takes the sign and the words for NaN and infinity, and otherwise
 * has copyDigits and then copyExponent build a short plain number for strtod_l. The two share the
 * position, the buffer and the count of digits dropped before the point, so their order matters.
 * Text after the number is ignored.
 */
#include "StateNumber.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <locale.h>

namespace korvane
{

namespace
{
using Char = int32_t; // a decoded character, as juce_wchar holds it on Linux

/** A text walked character by character with the steps of
    juce::CharPointer_UTF8: its decoding, which takes a lead byte's count of
    continuation bytes as far as they go, and its forward step by the lead
    byte alone. */
struct Text
{
    std::string_view bytes;

    // Gives 0 past the end, which is no digit, space, sign or letter, so the loops stop there.
    // next() may step beyond the end when a sequence is cut short.
    unsigned char byteAt (size_t p) const noexcept { return p < bytes.size() ? static_cast<unsigned char> (bytes[p]) : 0; }

    Char at (size_t p) const noexcept
    {
        const uint32_t lead = byteAt (p++);

        if (lead < 0x80)
            return static_cast<Char> (lead);

        // For the bytes c3 a9 the loop counts one continuation byte and leaves mask 0x3f, so value
        // becomes 3; then 3 << 6 | 0x29 gives 0xe9.
        uint32_t mask = 0x7f, bit = 0x40, value = lead;
        int extra = 0;

        for (; (value & bit) != 0 && bit > 0x8; bit >>= 1, mask >>= 1)
            ++extra;

        value &= mask;

        for (; extra > 0 && (byteAt (p) & 0xc0) == 0x80; --extra)
            value = (value << 6) | (byteAt (p++) & 0x3f);

        return static_cast<Char> (value);
    }

    size_t next (size_t p) const noexcept
    {
        const auto lead = byteAt (p++);

        if (lead >= 0x80)
            for (unsigned bit = 0x40; (lead & bit) != 0 && bit > 0x8; bit >>= 1)
                ++p;

        return p;
    }

    /** The character `characters` after p, as CharPointer_UTF8's operator[] reads it. */
    Char ahead (size_t p, int characters) const noexcept
    {
        while (--characters >= 0)
            p = next (p);

        return at (p);
    }
};

bool isWhitespace (Char c) noexcept
{
    return std::iswspace (static_cast<wint_t> (c)) != 0;
}

//==============================================================================
// CharacterFunctions::readDoubleValue (the strtod path): the significant
// digits, the point and the exponent are copied into a short buffer that
// strtod reads in the C locale.
class NumberReader
{
public:
    explicit NumberReader (std::string_view utf8)
        : text { utf8 } {}

    double read()
    {
        constexpr auto inf = std::numeric_limits<double>::infinity();

        while (isWhitespace (text.at (p)))
            p = text.next (p);

        bool isNegative = false;
        auto c = text.at (p);

        if (c == '-' || c == '+')
        {
            if (c == '-')
            {
                isNegative = true;
                put ('-');
            }

            p = text.next (p);
            c = text.at (p);
        }

        // The words count after a sign too, and just three letters are looked at: "nano" is a NaN
        // and "-info" is negative infinity.
        if (c == 'n' || c == 'N')
            return lettersFollow ('a', 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;

        if (c == 'i' || c == 'I')
            return lettersFollow ('n', 'f') ? (isNegative ? -inf : inf) : 0.0;

        if (! copyDigits())
            return 0.0;

        c = text.at (p);

        if (c == 'e' || c == 'E')
        {
            if (const auto infinite = copyExponent(); infinite != 0)
                return infinite > 0 ? (isNegative ? -inf : inf) : (isNegative ? -0.0 : 0.0);
        }
        else if (extraExponent > 0)
        {
            put ('e');
            putExponentDigits (extraExponent);
        }

        // Made once and kept. strtod_l uses it in place of the process's locale, which might
        // expect a decimal comma. For "0" the buffer holds no digit at all, and strtod_l returns
        // 0.
        static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
        return strtod_l (buffer.data(), nullptr, cLocale);
    }

private:
    static constexpr int maxSignificantDigits = 17 + 1;

    Text text;
    size_t p = 0;
    // A sign, 18 digits, the point, 'e', the exponent's sign and its three digits make 25
    // characters; the last place stays zero and ends the string. put() relies on this size.
    std::array<char, maxSignificantDigits + 7 + 1> buffer {};
    size_t written = 0;
    int numSigFigs = 0;
    int extraExponent = 0;

    void put (char c) noexcept { buffer[written++] = c; }

    // Looks at the byte itself, because at() would reduce a stray continuation byte 0xb5 to '5'.
    bool isDigitAt (size_t q) const noexcept { return text.byteAt (q) >= '0' && text.byteAt (q) <= '9'; }

    bool lettersFollow (char second, char third) const noexcept
    {
        const auto matches = [] (Char c, char lower) { return c == lower || c == lower - 'a' + 'A'; };
        return matches (text.ahead (p, 1), second) && matches (text.ahead (p, 2), third);
    }

    // False when the text holds no digit that counts: it reads as 0.
    bool copyDigits()
    {
        bool decimalPointFound = false, leadingZeros = false;

        for (;;)
        {
            if (isDigitAt (p))
            {
                const auto digit = static_cast<char> (text.byteAt (p) - '0');
                p = text.next (p);

                // From the nineteenth digit on nothing is copied, but digits dropped before the
                // point still scale the number: a run of 20 leaves extraExponent at 2 and ends in
                // "e002".
                if (numSigFigs >= maxSignificantDigits)
                {
                    extraExponent += decimalPointFound ? 0 : 1;
                    continue;
                }

                // Zeros in front are left out, so "007" becomes "7". Those after the point are
                // copied and use up places: "0.05" becomes ".05".
                if (! decimalPointFound && numSigFigs == 0 && digit == 0)
                {
                    leadingZeros = true;
                    continue;
                }

                put (static_cast<char> ('0' + digit));
                ++numSigFigs;
            }
            else if (! decimalPointFound && text.at (p) == '.')
            {
                p = text.next (p);
                put ('.');
                decimalPointFound = true;
            }
            else
            {
                return leadingZeros || numSigFigs > 0;
            }
        }
    }

    // Copies the exponent; +1 or -1 when it is beyond a double's range.
    int copyExponent()
    {
        // An 'e' without digits counts as exponent 0: "12e" is written as "12e000".
        put ('e');
        bool positive = true;
        p = text.next (p);

        if (const auto sign = text.at (p); sign == '-' || sign == '+')
        {
            positive = sign == '+';
            p = text.next (p);
        }

        // Accumulated with wrap-around, as the 32-bit arithmetic it copies behaves.
        uint32_t exponent = 0;

        for (; isDigitAt (p); p = text.next (p))
        {
            const auto digit = static_cast<uint32_t> (text.byteAt (p) - '0');

            if (digit != 0 || exponent != 0)
                exponent = exponent * 10 + digit;
        }

        // Digits dropped by copyDigits join in: extraExponent 2 with "e-5" gives -3.
        const auto total = static_cast<int32_t> (static_cast<uint32_t> (extraExponent) + (positive ? exponent : 0u - exponent));

        if (total < std::numeric_limits<double>::min_exponent10 - 1)
            return -1;

        if (total > std::numeric_limits<double>::max_exponent10 + 1)
            return 1;

        if (total < 0)
            put ('-');

        // The two checks leave -308 to 309, so three digits are enough: 45 is written as "045".
        putExponentDigits (total < 0 ? -total : total);
        return 0;
    }

    void putExponentDigits (int exponent) noexcept
    {
        for (int divisor = 100; divisor > 1; divisor /= 10)
        {
            const auto digit = exponent / divisor;
            put (static_cast<char> ('0' + digit));
            exponent -= digit * divisor;
        }

        put (static_cast<char> ('0' + exponent));
    }
};
} // namespace

double readStateNumber (std::string_view utf8Text)
{
    return NumberReader (utf8Text).read();
}

} // namespace korvane
