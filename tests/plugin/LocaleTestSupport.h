#pragma once

#include <clocale>
#include <cstdio>
#include <string>

namespace korvane::test
{

/** Switches the process locale to one whose decimal separator is a comma, and
    back on destruction. When no such locale is installed it leaves the locale
    as it was, and isActive() says so. */
class CommaDecimalLocale
{
public:
    CommaDecimalLocale() : previous (std::setlocale (LC_ALL, nullptr))
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE" })
            if (std::setlocale (LC_ALL, name) != nullptr && isActive())
                return;

        std::setlocale (LC_ALL, previous.c_str());
    }

    ~CommaDecimalLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    CommaDecimalLocale (const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator= (const CommaDecimalLocale&) = delete;

    /** True while printf writes one half as "0,5". */
    static bool isActive()
    {
        char text[8];
        std::snprintf (text, sizeof (text), "%.1f", 0.5);
        return std::string (text) == "0,5";
    }

private:
    std::string previous;
};

} // namespace korvane::test
