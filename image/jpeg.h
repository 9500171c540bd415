// JPEG decoding from memory, on libjpeg. There is no JPEG writer.
#pragma once
#include "image/loader.h"

// The six loaders image_load_jpeg, image_load_jpeg_keyed, image_load_jpeg_stream,
// image_load_jpeg_stream_keyed, image_load_jpeg_memory and image_load_jpeg_memory_keyed are
// declared in image/loader.h.
