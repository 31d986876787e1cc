// orvanta-migrate-presets [--from <folder>] [--to <preset root>]
#include "tools/migrate_presets/migrate.h"

#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
#if defined(_WIN32)
    // The narrow arguments are in the system's code page, which cannot hold
    // every folder name: the wide command line is the one that does.
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        std::fputs("orvanta-migrate-presets: the command line cannot be read\n", stderr);
        return 2;
    }
    for (int i = 1; i < count; ++i) {
        const int length = static_cast<int>(wcslen(wide[i]));
        std::string text;
        if (length > 0) {
            const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], length, nullptr, 0, nullptr,
                                                  nullptr);
            if (bytes <= 0) {
                LocalFree(wide);
                std::fputs("orvanta-migrate-presets: an argument is not Unicode text\n", stderr);
                return 2;
            }
            text.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], length, text.data(), bytes, nullptr, nullptr);
        }
        arguments.push_back(std::move(text));
    }
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
#endif
    return lumo::migrate::runMigration(arguments, stdout, stderr);
}
