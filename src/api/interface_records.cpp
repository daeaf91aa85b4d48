// The layouts of the records in the public header. Applications built with other compilers rely on them
// byte for byte, so a change of the header that moves a field fails the build here.

#include "Vexoria.h"

#include <cstddef>

static_assert(sizeof(ImageData) == 64);
static_assert(offsetof(ImageData, buffer) == 0);
static_assert(offsetof(ImageData, width) == 4);
static_assert(offsetof(ImageData, height) == 8);
static_assert(offsetof(ImageData, resolutionX) == 16);
static_assert(offsetof(ImageData, resolutionY) == 24);
static_assert(offsetof(ImageData, frameTime) == 32);
static_assert(offsetof(ImageData, pitch) == 40);
static_assert(offsetof(ImageData, bitsPerPixel) == 44);
static_assert(offsetof(ImageData, format) == 48);
static_assert(offsetof(ImageData, isFinal) == 52);
static_assert(offsetof(ImageData, processingLevel) == 56);

static_assert(sizeof(VXRA_SdkVersion) == 256);
static_assert(offsetof(VXRA_SdkVersion, File) == 128);
