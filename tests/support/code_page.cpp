/*
 * Joins three stretches of characters into one string: ASCII, the irregular block for bytes 0x80
 * to 0x9F, and Latin-1 from 0xA0.
 */
#include "code_page.h"

namespace caselore::testing {

QString codePageCharacters()
{
    // Indexed by byte minus 0x80; five bytes have no character and hold 0, skipped below.
    static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QString out;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        out += QChar(c);
    for (char16_t c : high)
        if (c)
            out += QChar(c);
    for (char16_t c = 0xA0; c <= 0xFF; ++c)
        out += QChar(c);
    return out;
}

} // namespace caselore::testing
