/*
 * A small capture application: opens the first scanner, shows the live view in a window of its own and the
 * finger feedback on the console, captures, and saves the result and each finger as PNG files, the result as
 * WSQ (result.wsq) and its minutiae as an ISO/IEC 19794-2:2005 record (minutiae.fmr).
 *
 *   vx_capture_example [--capture flat1|flat2|flat3|flat4|roll] [--out DIR] [--simulate TYPE --print FILE.pgm]
 *
 * With --simulate it first loads the simulated scanners (VexoriaSim.dll), plugs one of the given device
 * type and lays the print on its platen once the capture runs; without it, it works on a real scanner.
 * The exit code is 0 when the capture's status is 0.
 */

#include "Vexoria.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum
{
    OPTION_AUTO_CAPTURE = 2,
    RESOLUTION = 500,
    DEADLINE_MS = 60000,
    /* Frames of the empty platen before the simulated finger comes: a scanner may want to see the platen
       clear before it takes a print. */
    PREVIEWS_BEFORE_PRESS = 4,
    MAX_FINGERS = 4,
    FORMAT_ISO_MINUTIAE_2005 = 0,
    NO_COMPRESSION = 0,
    POSITION_UNKNOWN = 0,
    VIEW_WIDTH = 640,
    VIEW_HEIGHT = 520
};

typedef int(__cdecl* SimPlug)(int deviceType);
typedef int(__cdecl* SimPress)(int id, const unsigned char* pixels, int width, int height);

typedef struct Simulation
{
    SimPress press;
    int scanner;
    unsigned char* print;
    int width, height;
    volatile LONG pressed;
} Simulation;

typedef struct Capture
{
    HANDLE done;
    volatile LONG previews;
    int status;
    const char* outFolder;
    int saved;
    Simulation* simulation;
} Capture;

static const char* const kCountTexts[] = {"fingers as expected", "too many fingers", "too few fingers", "no finger"};

static int SaveImage(const char* folder, const char* name, const ImageData* image)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", folder, name);
    const int status = VXRA_SavePngImage(path, image->buffer, image->width, image->height, image->pitch,
                                         image->resolutionX, image->resolutionY);
    printf("  %s %s (%d x %d)\n", status == 0 ? "saved" : "could not save", path, image->width, image->height);
    return status;
}

/* WSQ at 2.25 bits per pixel, the usual rate for enrolment. */
static int SaveWsq(const char* folder, const char* name, const ImageData* image)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", folder, name);
    const int status = VXRA_WSQEncodeToFile(path, image->buffer, image->width, image->height, image->pitch, 8,
                                            (int)image->resolutionX, 2.25, NULL);
    printf("  %s %s\n", status == 0 ? "saved" : "could not save", path);
    return status;
}

/* The minutiae of the last result as one ISO record: the whole image for one finger, else each finger's own
   image (the finger is not known here, so its position is 0). */
static int SaveMinutiaeRecord(int handle, const char* folder)
{
    ResultImageRecord whole;
    ResultImageRecord fingers[MAX_FINGERS];
    int fingerCount = 0;
    VXRA_RecordOutput record = {NULL, 0, 0};
    int status = VXRA_GetVXMT_ResultImageInfo(handle, POSITION_UNKNOWN, &whole, fingers, &fingerCount);
    if (status == 0) {
        const int several = fingerCount > 1;
        status = VXRA_ConvertImageToISOANSI(handle, several ? fingers : &whole, several ? fingerCount : 1,
                                            NO_COMPRESSION, FORMAT_ISO_MINUTIAE_2005, &record);
    }
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\minutiae.fmr", folder);
    FILE* file = status == 0 ? fopen(path, "wb") : NULL;
    const int written = file != NULL && fwrite(record.data, 1, (size_t)record.length, file) == (size_t)record.length;
    if (file != NULL && fclose(file) != 0)
        status = -4;
    if (status == 0 && !written)
        status = -4;
    printf("  %s %s (%d bytes)\n", status == 0 ? "saved" : "could not save", path, record.length);
    return status;
}

static void __stdcall OnPreview(int handle, void* context, ImageData preview)
{
    Capture* capture = (Capture*)context;
    (void)handle;
    (void)preview;
    if (InterlockedIncrement(&capture->previews) == PREVIEWS_BEFORE_PRESS && capture->simulation != NULL) {
        Simulation* simulation = capture->simulation;
        simulation->press(simulation->scanner, simulation->print, simulation->width, simulation->height);
        InterlockedExchange(&simulation->pressed, 1);
        printf("  a finger is laid on the simulated platen\n");
    }
}

static void __stdcall OnRollStep(int handle, void* context, int imageType)
{
    (void)handle;
    (void)imageType;
    printf("  %s\n", (const char*)context);
}

static void __stdcall OnCount(int handle, void* context, int state)
{
    (void)handle;
    (void)context;
    if (state >= 0 && state <= 3)
        printf("  finger count: %s\n", kCountTexts[state]);
}

static void __stdcall OnQuality(int handle, void* context, int* quality, int count)
{
    (void)handle;
    (void)context;
    printf("  finger quality:");
    for (int i = 0; i < count; ++i)
        printf(" %d", quality[i]);
    printf("\n");
}

static void __stdcall OnResult(int handle, void* context, int status, ImageData result, int imageType,
                               int detectedFingers, int segmentCount, ImageData* segments, SegmentPosition* positions)
{
    Capture* capture = (Capture*)context;
    (void)handle;
    (void)positions;
    printf("Result: status %d, image type %d, %d finger(s) found\n", status, imageType, detectedFingers);
    capture->status = status;
    if (SaveImage(capture->outFolder, "result.png", &result) == 0 &&
        SaveWsq(capture->outFolder, "result.wsq", &result) == 0)
        capture->saved = 1;
    for (int i = 0; i < segmentCount && i < MAX_FINGERS; ++i) {
        char name[32];
        snprintf(name, sizeof name, "finger-%d.png", i + 1);
        SaveImage(capture->outFolder, name, &segments[i]);
    }
    SetEvent(capture->done);
}

/* Reads a binary 8-bit PGM file (the print of a simulated finger). */
static unsigned char* ReadPgm(const char* path, int* width, int* height)
{
    FILE* file = fopen(path, "rb");
    int maximum = 0;
    unsigned char* pixels = NULL;
    if (file == NULL)
        return NULL;
    if (fscanf(file, "P5 %d %d %d", width, height, &maximum) == 3 && maximum == 255 && *width > 0 && *height > 0 &&
        fgetc(file) != EOF) {
        const size_t size = (size_t)*width * (size_t)*height;
        pixels = (unsigned char*)malloc(size);
        if (pixels != NULL && fread(pixels, 1, size, file) != size) {
            free(pixels);
            pixels = NULL;
        }
    }
    fclose(file);
    return pixels;
}

static int StartSimulation(Simulation* simulation, int deviceType, const char* printPath, int rolled)
{
    HMODULE simulator = LoadLibraryA("VexoriaSim.dll");
    /* The simulator's stand-in camera bridge, for the camera-type scanner, lies in a folder of its own. */
    SetDllDirectoryA("camera_bridge");
    if (simulator == NULL) {
        fprintf(stderr, "VexoriaSim.dll cannot be loaded\n");
        return 0;
    }
    SimPlug plug = (SimPlug)(void (*)(void))GetProcAddress(simulator, "VXSIM_Plug");
    /* A rolled finger travels across the platen and lifts by itself. */
    simulation->press = (SimPress)(void (*)(void))GetProcAddress(simulator, rolled ? "VXSIM_Roll" : "VXSIM_Press");
    simulation->print = ReadPgm(printPath, &simulation->width, &simulation->height);
    if (plug == NULL || simulation->press == NULL || simulation->print == NULL) {
        fprintf(stderr, "no simulated scanner, or no print in %s\n", printPath);
        return 0;
    }
    simulation->scanner = plug(deviceType);
    return simulation->scanner > 0;
}

static int ImageTypeOf(const char* capture)
{
    if (strcmp(capture, "flat1") == 0)
        return 2;
    if (strcmp(capture, "flat2") == 0)
        return 3;
    if (strcmp(capture, "flat3") == 0)
        return 5;
    if (strcmp(capture, "flat4") == 0)
        return 4;
    return strcmp(capture, "roll") == 0 ? 1 : -1;
}

static int Fail(const char* what, int status)
{
    char text[VXRA_STRING_SIZE] = "";
    VXRA_GetErrorString(status, text);
    fprintf(stderr, "%s: %d %s\n", what, status, text);
    return 1;
}

/* The live view's window: a plain top-level window; the library paints the previews into it. Without a
   display (no window can be made) the capture goes on without it. */
static HWND CreateViewWindow(void)
{
    WNDCLASSA windowClass;
    RECT frame = {0, 0, VIEW_WIDTH, VIEW_HEIGHT};
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = "VexoriaCaptureExample";
    RegisterClassA(&windowClass);
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowA(windowClass.lpszClassName, "Vexoria live view", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, NULL,
                                NULL, windowClass.hInstance, NULL);
    if (window != NULL)
        UpdateWindow(window);
    return window;
}

/* Binds the live view to the window, with a line of guidance under the image. */
static void ShowLiveView(int handle, HWND window)
{
    int overlay = -1;
    const unsigned int green = 0x00A000; /* 0x00BBGGRR */
    int status = VXRA_CreateClientWindow(handle, window, 10, 10, VIEW_WIDTH - 10, VIEW_HEIGHT - 40);
    if (status != 0) {
        Fail("The live view cannot be shown", status);
        return;
    }
    VXRA_AddOverlayText(handle, &overlay, "Arial", 12, 1, "Place the finger on the scanner", 10, VIEW_HEIGHT - 30,
                        green);
}

/* Waits for the result while the window's messages are dispatched; 0 when the deadline passed. */
static int WaitDispatching(HANDLE done, DWORD deadlineMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        MSG message;
        if (spent >= deadlineMs)
            return 0;
        if (MsgWaitForMultipleObjects(1, &done, FALSE, deadlineMs - spent, QS_ALLINPUT) == WAIT_OBJECT_0)
            return 1;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

static int RunCapture(int imageType, Capture* capture, HWND window)
{
    int count = 0;
    int handle = -1;
    int status = VXRA_GetDeviceCount(&count);
    if (status != 0 || count < 1)
        return Fail("No scanner", status);
    if ((status = VXRA_OpenDevice(0, &handle)) != 0)
        return Fail("The scanner does not open", status);
    VXRA_RegisterCallbacks(handle, ENUM_VXRA_ESSENTIAL_EVENT_PREVIEW_IMAGE, (void*)OnPreview, capture);
    VXRA_RegisterCallbacks(handle, ENUM_VXRA_ESSENTIAL_EVENT_FINGER_COUNT_CHANGED, (void*)OnCount, capture);
    VXRA_RegisterCallbacks(handle, ENUM_VXRA_ESSENTIAL_EVENT_FINGER_QUALITY_CHANGED, (void*)OnQuality, capture);
    VXRA_RegisterCallbacks(handle, ENUM_VXRA_ESSENTIAL_EVENT_RESULT_IMAGE_EX, (void*)OnResult, capture);
    VXRA_RegisterCallbacks(handle, ENUM_VXRA_ESSENTIAL_EVENT_TAKING_ACQUISITION, (void*)OnRollStep,
                           (void*)"rolling: roll the finger across");
    VXRA_RegisterCallbacks(handle, ENUM_VXRA_ESSENTIAL_EVENT_COMPLETE_ACQUISITION, (void*)OnRollStep,
                           (void*)"the image is taken (a roll: lift the finger)");
    if (window != NULL)
        ShowLiveView(handle, window);
    printf("Capturing: place the finger on the scanner.\n");
    status = VXRA_BeginCaptureImage(handle, imageType, RESOLUTION, OPTION_AUTO_CAPTURE);
    if (status != 0) {
        VXRA_CloseDevice(handle);
        return Fail("The capture does not start", status);
    }
    if (!WaitDispatching(capture->done, DEADLINE_MS)) {
        VXRA_CancelCaptureImage(handle);
        capture->status = VXRA_ERR_CAPTURE_TIMEOUT;
    }
    if (capture->status == 0 && SaveMinutiaeRecord(handle, capture->outFolder) != 0)
        capture->saved = 0;
    VXRA_CloseDevice(handle);
    printf("%ld preview images\n", (long)capture->previews);
    return capture->status == 0 && capture->saved ? 0 : 1;
}

int main(int argc, char** argv)
{
    const char* captureName = "flat1";
    const char* printPath = NULL;
    int simulatedType = 0;
    Capture capture = {0};
    Simulation simulation = {0};
    capture.outFolder = ".";
    capture.status = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--capture") == 0)
            captureName = argv[i + 1];
        else if (strcmp(argv[i], "--out") == 0)
            capture.outFolder = argv[i + 1];
        else if (strcmp(argv[i], "--simulate") == 0)
            simulatedType = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--print") == 0)
            printPath = argv[i + 1];
    }
    const int imageType = ImageTypeOf(captureName);
    if (imageType < 0) {
        fprintf(stderr, "--capture takes flat1, flat2, flat3, flat4 or roll\n");
        return 2;
    }
    if (simulatedType != 0) {
        if (printPath == NULL || !StartSimulation(&simulation, simulatedType, printPath, imageType == 1))
            return 2;
        capture.simulation = &simulation;
    }
    capture.done = CreateEventW(NULL, TRUE, FALSE, NULL);
    HWND window = CreateViewWindow();
    if (window == NULL)
        printf("No window for the live view: capturing without it.\n");
    const int result = RunCapture(imageType, &capture, window);
    VXRA_UnloadLibrary();
    if (window != NULL)
        DestroyWindow(window);
    CloseHandle(capture.done);
    free(simulation.print);
    return result;
}
