/* miniaudio compiled once, decoders only: WAV, FLAC and MP3 from memory to
   32-bit floats. Devices, encoders, the engine, the node graph, the resource
   manager and the generators are left out by the definitions the build passes
   (see presets/CMakeLists.txt). Third-party code: built without our warnings. */
#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio.h"
