// On Windows the C library's memcpy and memmove are those of moveBytes: every
// module and program linked with the engine takes these definitions before
// the system DLL's, whose calls cost three times as much on a span's copy.
// memcpy's blocks never overlap, so memmove's contract serves it too.
#ifdef _WIN32
#include "engine/dsp/common/byte_moves.h"

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t bytes) {
    return lumo::dsp::moveBytes(destination, source, bytes);
}

void* memmove(void* destination, const void* source, std::size_t bytes) {
    return lumo::dsp::moveBytes(destination, source, bytes);
}

} // extern "C"
#endif
