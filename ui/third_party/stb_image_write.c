// The one compiled copy of stb_image_write, for the renderer's screenshots.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(_WIN32)
#define STBIW_WINDOWS_UTF8
#endif
#include <stb_image_write.h>
