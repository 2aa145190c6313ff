#pragma once

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>

namespace korvane
{

/** printf-style formatting that always uses the C locale's full stop as the
    decimal separator, whatever locale the host process has set. Switches the
    calling thread's locale only, for the duration of the call. Allocates. */
template <typename... Args>
std::string formatInCLocale (const char* format, Args... args)
{
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    const locale_t previous = uselocale (cLocale);

    std::string text;
    const int length = std::snprintf (nullptr, 0, format, args...);

    if (length > 0)
    {
        text.resize (static_cast<size_t> (length));
        std::snprintf (text.data(), text.size() + 1, format, args...);
    }

    uselocale (previous);
    return text;
}

} // namespace korvane
