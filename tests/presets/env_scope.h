#pragma once
// Sets (or with null, unsets) an environment variable for one scope and puts
// back what was there; on Windows through the system's own block, so an
// empty value stays set but empty.
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace presetstest {

struct EnvScope {
    EnvScope(const char* name, const char* value) : name_(name) {
#if defined(_WIN32)
        char buffer[32768];
        const DWORD got = GetEnvironmentVariableA(name, buffer, sizeof buffer);
        if (got > 0 && got < sizeof buffer) old_.assign(buffer, got), had_ = true;
        else if (got == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND) had_ = true;
#else
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
#endif
        set(value);
    }
    ~EnvScope() { set(had_ ? old_.c_str() : nullptr); }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;
    void set(const char* value) {
#if defined(_WIN32)
        SetEnvironmentVariableA(name_, value);
#else
        if (value) setenv(name_, value, 1); else unsetenv(name_);
#endif
    }
    const char* name_;
    std::string old_;
    bool had_ = false;
};

} // namespace presetstest
