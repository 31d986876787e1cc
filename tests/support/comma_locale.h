#pragma once
// A decimal-comma locale for the whole process while the object lives, as a
// host that calls setlocale for its own number texts leaves it; the locale
// before it is put back afterwards. Active only when the C library really
// prints "2,5" for 2.5 under it, so a test that needs it proves something.
//
// Linux: de_DE.UTF-8, which scripts/deps.sh generates. Windows: the C
// runtime's German locale.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace orvanta::test {

class CommaLocale {
public:
    CommaLocale() {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        saved_ = previous != nullptr ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "de-DE", "German"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && printsComma()) {
                name_ = name;
                return;
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return !name_.empty(); }
    // The name setlocale took, for messages.
    const std::string& name() const { return name_; }

private:
    static bool printsComma() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 2.5);
        return std::strcmp(text, "2,5") == 0;
    }

    std::string saved_;
    std::string name_;
};

} // namespace orvanta::test

// Fails the test where no comma locale can be set: every platform the tests
// run on has one (on Linux through scripts/deps.sh).
#define ORVANTA_REQUIRE_COMMA_LOCALE(locale)                                                                     \
    ASSERT_TRUE((locale).active()) << "no decimal-comma locale could be set (de_DE.UTF-8 on Linux, German on " \
                                      "Windows); scripts/deps.sh generates it"
