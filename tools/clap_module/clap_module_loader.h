#pragma once
// The one way our hosts (the phrase renderer and the tests' CLAP host) reach a
// built plug-in: load the module (LoadLibrary on Windows, dlopen elsewhere)
// and look up `clap_entry`. The module stays loaded until the process ends, as
// hosts commonly keep it, so that sanitizer reports can still name its code.
// Header only: the tool and the tests each compile it into themselves.
#include "plugin/clap/clap_abi.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvanta::tools {

struct ClapEntryLookup {
    const clap_plugin_entry_t* entry = nullptr;  // null on failure
    std::string error;                           // why, on failure
};

inline ClapEntryLookup loadClapEntry(const std::string& path) {
    ClapEntryLookup r;
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (h == nullptr) {
        r.error = "LoadLibrary failed for " + path;
        return r;
    }
    const void* sym = reinterpret_cast<const void*>(GetProcAddress(h, "clap_entry"));
#else
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* e = dlerror();
        r.error = e != nullptr ? e : "dlopen failed for " + path;
        return r;
    }
    const void* sym = dlsym(h, "clap_entry");
#endif
    if (sym == nullptr) {
        r.error = "no clap_entry in " + path;
        return r;
    }
    r.entry = static_cast<const clap_plugin_entry_t*>(sym);
    return r;
}

} // namespace orvanta::tools
