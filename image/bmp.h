// Windows bitmap decoding (24- and 32-bit pixels), without a library.
#pragma once
#include "image/loader.h"

// The six loaders image_load_bmp, image_load_bmp_keyed, image_load_bmp_stream,
// image_load_bmp_stream_keyed, image_load_bmp_memory and image_load_bmp_memory_keyed are
// declared in image/loader.h. Every BMP loads opaque: the fourth byte of 32-bit pixels is
// not read. Rows start right after the info header.
