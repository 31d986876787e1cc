#pragma once
// Build settings of Dear ImGui for this program (IMGUI_USER_CONFIG): every
// translation unit that includes imgui.h sees them, the library's own included.

// The UI library never reads or writes a file: settings and logs are switched
// off per context, and this removes the file code altogether.
#define IMGUI_DISABLE_FILE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS

// No SSE paths: the library would normalise line and glow directions with
// _mm_rsqrt_ss, an approximation whose bits differ between processor
// families. With this, ImRsqrt is 1/sqrtf (both correctly rounded), so draw
// lists and pictures come out the same on every x86-64 machine.
#define IMGUI_DISABLE_SSE

// The library's debug log would print to the host's standard output; the
// toolkit reports its own failures as "lumo-ui: ..." instead.
#define IMGUI_DEBUG_PRINTF(_FMT, ...) ((void)0)
