/* An application written in C: it includes only the public headers, links against the import library
 * and calls the library by its plain names. Exit status 0 when every call answered as documented. */
#include "VexoriaReserved.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

static int Expect(int condition, const char* what)
{
    if (!condition)
        fprintf(stderr, "c_client: %s\n", what);
    return condition ? 0 : 1;
}

int main(void)
{
    char text[VXRA_STRING_SIZE];
    VXRA_SdkVersion version;
    int failures = 0;

    failures += Expect(VXRA_GetErrorString(VXRA_ERR_NO_DEVICE, text) == VXRA_OK, "error text answered");
    failures += Expect(strcmp(text, "No device is detected/active.") == 0, "error text of -201");
    failures += Expect(VXRA_GetErrorString(0, NULL) == VXRA_ERR_INVALID_POINTER, "null buffer refused");
    failures += Expect(VXRA_GetSDKVersion(&version) == VXRA_OK, "version answered");
    failures += Expect(strcmp(version.File, VX_EXPECTED_VERSION) == 0, "file version");
    failures += Expect(VXRA_EnableTraceLog(1) == VXRA_OK, "trace switch");
    failures += Expect(sizeof(ImageData) == 64, "ImageData is 64 bytes");
    failures += Expect(offsetof(ImageData, resolutionX) == 16 && offsetof(ImageData, pitch) == 40 &&
                           offsetof(ImageData, processingLevel) == 56,
                       "ImageData offsets");
    printf("c_client: %s, version %s\n", failures == 0 ? "ok" : "FAILED", version.File);
    return failures == 0 ? 0 : 1;
}
