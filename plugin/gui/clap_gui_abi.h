#pragma once
// The CLAP GUI extension's C declarations (CLAP 1.2), next to the rest of the ABI in plugin/clap/clap_abi.h and,
// like them, after the standard's headers (Copyright (c) 2021 Alexandre BIQUE, MIT licence). Notices owed: CLAP
#include "plugin/clap/clap_abi.h"

extern "C" {

static const char CLAP_EXT_GUI[] = "clap.gui";
static const char CLAP_WINDOW_API_WIN32[] = "win32";

typedef struct clap_window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

// The host's side: what the plug-in may ask of the window that embeds it.
typedef struct clap_host_gui {
    // The plug-in's resize hints changed. [main-thread]
    void (*resize_hints_changed)(const clap_host_t* host);
    // Asks the host to resize the client area to width x height; true when
    // the host accepts the size (it need not call set_size then).
    // [thread-safe & !floating]
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);  // [thread-safe]
    bool (*request_hide)(const clap_host_t* host);  // [thread-safe]
    // A floating window was closed, or the connection to the GUI was lost. [thread-safe]
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

static_assert(sizeof(clap_window_t) == 16);
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
static_assert(sizeof(clap_plugin_gui_t) == 15 * sizeof(void*));
static_assert(sizeof(clap_host_gui_t) == 5 * sizeof(void*));

} // extern "C"
