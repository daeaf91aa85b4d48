/*
 * Vexoria: the C interface of the fingerprint scanner library (Vexoria.dll, 32-bit Windows).
 *
 * Every function uses the standard Windows calling convention (VXRA_CALL) and returns a status code of
 * VexoriaStatus.h: 0 success, negative an error, positive a warning. Functions may be called from any
 * thread, also from within the library's callbacks. Pointers are checked before use: one that cannot be
 * read or written over the bytes the function touches gives VXRA_ERR_INVALID_POINTER (-8), and nothing is
 * written. Outputs hold defined defaults when a later step fails.
 *
 * Strings are zero-terminated 8-bit texts in the system's ANSI code page. Every string buffer that the
 * library fills must hold VXRA_STRING_SIZE (128) bytes.
 *
 * The library writes a trace line when each function is entered and left, and sends it over named pipes
 * to an external trace collector when one runs (VXRA_EnableTraceLog switches the lines off).
 *
 * This header compiles alone, as C and as C++.
 */
#ifndef VEXORIA_H
#define VEXORIA_H

#include "VexoriaStatus.h"

#ifndef VXRA_CALL
#define VXRA_CALL __stdcall
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Records. Their layout is fixed (offsets in the comments); pack nothing. */

/*
 * An 8-bit grey image as the library hands it out or takes it in (64 bytes). buffer points to the first
 * row in memory; the rows follow each other |pitch| bytes apart, and a negative pitch says that they are
 * stored bottom-up (the first row in memory is the image's bottom row). The library's own images
 * (previews, results, segments) carry a pitch of minus the width and stay in its buffers: they are valid
 * while the callback that received one runs, until the next event or call of the same kind.
 */
typedef struct ImageData
{
    unsigned char* buffer; /*  0: the first row in memory, owned as stated above                     */
    int width;             /*  4: pixels per row, at least 1                                          */
    int height;            /*  8: rows, at least 1                                                    */
    double resolutionX;    /* 16: horizontal resolution, pixels per inch (500 for the scanners)       */
    double resolutionY;    /* 24: vertical resolution, pixels per inch                                */
    double frameTime;      /* 32: time the frame took, in seconds                                     */
    int pitch;             /* 40: signed bytes from one row to the next; negative for bottom-up rows */
    int bitsPerPixel;      /* 44: 8                                                                   */
    int format;            /* 48: 0 (grey)                                                            */
    int isFinal;           /* 52: 1 for a result image, 0 for a preview                               */
    int processingLevel;   /* 56: 0 inverted raw, 1 gain-corrected, 2 processed preview, 3 result     */
} ImageData;

/*
 * The description of one scanner (780 bytes). For a scanner that another process holds open, the strings
 * are those that process published, or "?" when it published none for this model.
 */
typedef struct VXRA_DeviceDesc
{
    char serialNumber[VXRA_STRING_SIZE];  /*   0: the scanner's serial number                          */
    char productName[VXRA_STRING_SIZE];   /* 128: the model name                                       */
    char interfaceType[VXRA_STRING_SIZE]; /* 256: "USB"                                                */
    char fwVersion[VXRA_STRING_SIZE];     /* 384: firmware version                                     */
    char devRevision[VXRA_STRING_SIZE];   /* 512: hardware revision                                    */
    int handle;                           /* 640: its handle when open in this process, else -1        */
    int opened;                           /* 644: 1 when open in this process, else 0                  */
    int reserved;                         /* 648: 0                                                    */
    char reservedText[VXRA_STRING_SIZE];  /* 652: empty                                                */
} VXRA_DeviceDesc;

/* The library's version (256 bytes), each as "major.minor.patch.build". */
typedef struct VXRA_SdkVersion
{
    char Product[VXRA_STRING_SIZE]; /*   0: product version */
    char File[VXRA_STRING_SIZE];    /* 128: file version    */
} VXRA_SdkVersion;

/*
 * One finger's box on the image it was found in (16 bytes): four corners as 16-bit x, y pairs in image
 * pixels, x from the left edge, y counted from the bottom (the image height minus the buffer row).
 */
typedef struct SegmentPosition
{
    short x1, y1; /*  0: corner 1 */
    short x2, y2; /*  4: corner 2 */
    short x3, y3; /*  8: corner 3 */
    short x4, y4; /* 12: corner 4 */
} SegmentPosition;

/* Library */

/*
 * Fills *pVerInfo with the library's product and file version, read from its version resource.
 * pVerInfo: 256 writable bytes, owned by the caller.
 * Returns 0; -8 for a pointer that cannot be written; -3 when the version resource cannot be read (the
 * record is then all zeros).
 */
int VXRA_CALL VXRA_GetSDKVersion(VXRA_SdkVersion* pVerInfo);

/*
 * Switches the trace lines on (any non-zero value) or off (0). Tracing is on when the library loads.
 * The call's own Enter line is written under the old setting and its Exit line under the new one.
 * Returns 0.
 */
int VXRA_CALL VXRA_EnableTraceLog(int on);

/*
 * Writes the text of a status code, zero-terminated, into errorString (VXRA_STRING_SIZE writable bytes;
 * the longest text takes 95). A code without a text of its own gives "The errorcode(<code>) is not
 * registered." and still returns 0.
 * Returns 0; -8 for a buffer that cannot be written.
 */
int VXRA_CALL VXRA_GetErrorString(int errorCode, char* errorString);

/*
 * Tears the library's work down: closes every device, ends the library's threads, frees its image
 * buffers and every buffer still held from VXRA_FreeMemory's list, and closes the trace connection. The
 * library stays loaded and usable: a later call builds what it needs again. Do not call it from a
 * callback.
 * Returns 0; -11 when there was nothing to tear down (for example on a second call in a row); -6 when called
 * from one of the library's callbacks (nothing changes).
 */
int VXRA_CALL VXRA_UnloadLibrary(void);

/*
 * Tells whether the application can create files in the folder dirPath: creates a test file named after
 * the local time ("YYYYMMDD-hhmmss.txt") and deletes it again. With needCreateSubFolder non-zero the test
 * runs in a new sub-folder of that name, which is removed again. dirPath may end with a backslash or not.
 * Returns 0 when the file could be made; -102 when the folder or the file could not; -8 for a path
 * that cannot be read.
 */
int VXRA_CALL VXRA_IsWritableDirectory(const char* dirPath, int needCreateSubFolder);

/*
 * Gives back a buffer that the library allocated for the application (the WSQ functions hand such
 * buffers out). Each such buffer is freed once; the library frees those left at VXRA_UnloadLibrary.
 * Returns 0; -8 for a null pointer; -2 for a pointer that the library did not hand out, or that was
 * freed already.
 */
int VXRA_CALL VXRA_FreeMemory(void* memblock);

/* Devices
 *
 * A scanner is named by its device index (0 up to the device count - 1, in the order of the USB walk) until
 * it is opened, and by its handle afterwards. Handles are small numbers: one above the largest in use, so a
 * number comes back after its device was closed. A scanner that is pulled out while open gives its
 * communication-break callback once; every call on its handle then answers -205 until VXRA_CloseDevice. */

/* Counts the attached scanners (a fresh walk each call). Returns 0; -8 for a bad pointer. */
int VXRA_CALL VXRA_GetDeviceCount(int* pDeviceCount);

/*
 * Describes the scanner at deviceIndex without opening it for long: its strings, and its handle when open
 * in this process. A scanner held by another process is described from what that process published
 * (see VXRA_DeviceDesc) and answers 0.
 * Returns 0; 102 when the scanner did not answer; -201 for an index that is negative or not below the
 * count; -8 for a bad pointer; a transport code (-100 to -107) when the scanner failed otherwise.
 */
int VXRA_CALL VXRA_GetDeviceDescription(int deviceIndex, VXRA_DeviceDesc* pDeviceDesc);

/*
 * Opens the scanner at deviceIndex and writes its handle (-1 on failure). An index open already gives the
 * warning 201 with the existing handle.
 * Returns 0, 201; -201 no scanner at the index; -203 held by another process; -206 being opened by another
 * thread; -3 a model this library does not drive; -212, -213, -214 calibration and version refusals; a
 * transport code (-100 to -107) or -200 when the scanner does not answer.
 */
int VXRA_CALL VXRA_OpenDevice(int deviceIndex, int* pHandle);

/*
 * As VXRA_OpenDevice, with a folder for the scanner's cache files (uniformityMaskPath, "" for none) and,
 * with asyncOpen non-zero, the second half of the open on a thread of the library: the call then returns 0
 * with the handle at once, progress reports follow through event 8 and the end through event 10 (index,
 * handle or -1, result). Until then the handle answers -204 and a second open of the index -206.
 */
int VXRA_CALL VXRA_OpenDeviceEx(int deviceIndex, const char* uniformityMaskPath, int asyncOpen, int* pHandle);

/* An asynchronous open without a cache folder; the handle comes with event 10. */
int VXRA_CALL VXRA_AsyncOpenDevice(int deviceIndex);

/* Returns 0 for a handle whose open has completed; -204 unknown or not ready; -205 its scanner was removed. */
int VXRA_CALL VXRA_IsDeviceOpened(int handle);

/*
 * Closes the handle: ends its threads, switches the scanner off and releases it. It waits about half a
 * second for callbacks of the device that still run. Calling it from one of the device's own callbacks
 * answers -6 and leaves the device open; the communication-break callback, which the monitor's thread runs,
 * may close the device.
 * Returns 0; -6 callbacks still running, or its asynchronous open still runs (call again later); -204 an
 * unknown handle, or the handle of a removed scanner whose open had not succeeded.
 */
int VXRA_CALL VXRA_CloseDevice(int handle);

/* Closes every open handle. Returns 0; -204 when none was open; -6 when one could not be closed yet. */
int VXRA_CALL VXRA_CloseAllDevice(void);

/*
 * Writes the oldest library version (as "a.b.c.d") that the scanner at deviceIndex accepts; "" when it sets
 * none. requiredVersion: VXRA_STRING_SIZE writable bytes.
 * Returns 0; -201, -8, or the codes of VXRA_GetDeviceDescription.
 */
int VXRA_CALL VXRA_GetRequiredSDKVersion(int deviceIndex, char* requiredVersion);

/* Callbacks
 *
 * Event ids: 0 device count changed (void cb(int count, void* context)); 1 communication break
 * (cb(int handle, void* context)); 8 initialisation progress (cb(int deviceIndex, void* context, int
 * percent)); 10 asynchronous open done (cb(int deviceIndex, void* context, int handle, int result)); 11
 * notice (cb(int handle, void* context, int code)); 7 finger count, 3 and 4 roll taken and complete (the
 * image type), 9 clear platen and 13 key buttons (cb(int handle, void* context, int value)); 2, 5, 6 and
 * 12 as stated beside VXRA_BeginCaptureImage. All use VXRA_CALL. Ids 0, 8 and 10 are global (the handle
 * is not looked up); the others belong to an open handle. Events 0 and 1 are called on the library's
 * monitor thread, the others on one of its three callback threads; an event that comes while the previous
 * one of its kind for that device still runs is dropped. A callback may call the library, except
 * VXRA_UnloadLibrary (-6).
 */

enum
{
    ENUM_VXRA_ESSENTIAL_EVENT_DEVICE_COUNT_CHANGED = 0,
    ENUM_VXRA_ESSENTIAL_EVENT_COMMUNICATION_BREAK = 1,
    ENUM_VXRA_ESSENTIAL_EVENT_PREVIEW_IMAGE = 2,
    ENUM_VXRA_ESSENTIAL_EVENT_TAKING_ACQUISITION = 3,
    ENUM_VXRA_ESSENTIAL_EVENT_COMPLETE_ACQUISITION = 4,
    ENUM_VXRA_ESSENTIAL_EVENT_RESULT_IMAGE = 5, /* deprecated: registering it raises notice 202 */
    ENUM_VXRA_ESSENTIAL_EVENT_FINGER_QUALITY_CHANGED = 6,
    ENUM_VXRA_ESSENTIAL_EVENT_FINGER_COUNT_CHANGED = 7,
    ENUM_VXRA_ESSENTIAL_EVENT_INIT_PROGRESS = 8,
    ENUM_VXRA_ESSENTIAL_EVENT_CLEAR_PLATEN = 9,
    ENUM_VXRA_ESSENTIAL_EVENT_ASYNC_OPEN_DEVICE = 10,
    ENUM_VXRA_ESSENTIAL_EVENT_NOTIFY_MESSAGE = 11,
    ENUM_VXRA_ESSENTIAL_EVENT_RESULT_IMAGE_EX = 12,
    ENUM_VXRA_ESSENTIAL_EVENT_KEY_BUTTONS = 13
};

/* Stores the function and context for the event. Returns 0; -3 an id outside 0..13; -8 a null function;
   -204, -205 for a per-device id and a handle that is not ready. */
int VXRA_CALL VXRA_RegisterCallbacks(int handle, int events, void* pEventName, void* pContext);

/* Removes the function of the event (as registering a null one). Returns as VXRA_RegisterCallbacks. */
int VXRA_CALL VXRA_ReleaseCallbacks(int handle, int events);

/* Device controls. A handle that is not ready gives -204, a removed scanner -205. */

/*
 * Reads device property propertyId as text into propertyValue (VXRA_STRING_SIZE writable bytes; "" on
 * failure). Flags read "TRUE" or "FALSE", numbers in decimal. Ids 0 to 9 are read from the scanner.
 * Returns 0; -3 for an id the model does not have (some then read "0"); a transport code for ids 0 to 9.
 */
int VXRA_CALL VXRA_GetProperty(int handle, int propertyId, char* propertyValue);

/*
 * Sets device property propertyId from text. Ids 3 and 4 are the scanner's binary calibration forms:
 * exactly 8 (id 3) or 13 (id 4) bytes are read and sent as they are, zero bytes included. Other values are
 * zero-terminated texts. The call returns 50 ms after the setting took effect.
 * Returns 0; -1 a value the property does not take; -3 a read-only or unsupported id; -6 touch-on-finger
 * while best-frame mode is on; -7 spoof detection without the liveness library; -8 a value that cannot be
 * read; -10 a setting that cannot change while a capture runs (ids 36, 38, 49).
 */
int VXRA_CALL VXRA_SetProperty(int handle, int propertyId, const char* propertyValue);

/* The contrast value in use, 0..34 (-1 on failure). Returns 0; -200 no answer; -210 power save. */
int VXRA_CALL VXRA_GetContrast(int handle, int* pContrastValue);

/* Sets the contrast, 0 (light) to 34 (dark), and applies it to the sensor at once (a FENDA scanner with a
   capture running takes it at its next frame). Returns 0; -1 a value outside 0..34; -210 power save; the
   status of the sensor write; 1 on ZEPH-7 while its adaptive touch-on-finger sets the film voltage itself,
   when the contrast is not changed. -204 unknown handle, -205 removed device. */
int VXRA_CALL VXRA_SetContrast(int handle, int contrastValue);

/* Reserved for a key of the application's for the image-stream cipher; no model takes one. key: 32 readable
   bytes unless mode is 0. Returns -3 on an open handle; -8; -204; -205. */
int VXRA_CALL VXRA_SetEncryptionKey(int handle, const unsigned char* key, int mode);

/* The light-emitting film mode (2 on failure). Returns 0; -200 no answer; -207 no film; -210 power save. */
int VXRA_CALL VXRA_GetLEOperationMode(int handle, int* leOperationMode);
/* Sets the film mode. Returns 0; -207 no film or a mode the model does not take; -200; -210. */
int VXRA_CALL VXRA_SetLEOperationMode(int handle, int leOperationMode);

/* Reads the scanner's touch sensor: 0 to 255 (-1 on failure). Returns 0; -207 no touch sensor; -3 models
   whose sensor is not read this way; a transport code. */
int VXRA_CALL VXRA_IsTouchedFinger(int handle, int* touchInValue);

/* The LED mask last set (bit 0 always clear; 0 on failure). Returns 0; -200; -207 no LEDs; -210. */
int VXRA_CALL VXRA_GetLEDs(int handle, unsigned int* pActiveLEDs);
/* Switches the LEDs of the mask on (only the model's operable LEDs; bit 0 is ignored). Returns 0; -200;
   -207; -210 in power-save mode outside a capture (TARVEN). */
int VXRA_CALL VXRA_SetLEDs(int handle, unsigned int activeLEDs);
/* The model's LED arrangement, LED count and operable-LED mask (0, -1, 0 on failure). Returns 0; -200. */
int VXRA_CALL VXRA_GetOperableLEDs(int handle, int* pLedType, int* pLedCount, int* pOperableLEDs);

/* The model's beeper type (0 on failure). Returns 0; -200; -3 a model without a beeper. */
int VXRA_CALL VXRA_GetOperableBeeper(int handle, int* pBeeperType);
/*
 * Sounds the beeper. beepPattern 0: one beep of duration (1..200) x 25 ms; 1: repeating, duration the on time
 * (1..7), reserved_1 the off time (1..8), reserved_2 1 to repeat. soundTone 0..2.
 * Returns 0; -1 values out of range; -200; -207 no beeper; -210 power save.
 */
int VXRA_CALL VXRA_SetBeeper(int handle, int beepPattern, int soundTone, int duration, int reserved_1, int reserved_2);

/* Image output. These take 8-bit grey images of width x height bytes, rows back to back, and touch no
 * device. They share the library's scaling buffers, so calls from several threads run one after another. */

/*
 * Copies inImage (its buffer, width and height; rows back to back) scaled down to fit outWidth x outHeight
 * with its aspect ratio, never enlarged, centred, with bilinear interpolation. Every other byte of the
 * output is the low byte of bkColor. The drawn width is rounded down to a multiple of 4 (the left margin is
 * computed before that rounding). outImage: outWidth x outHeight writable bytes, owned by the caller; rows
 * in the order of the input's rows. A very thin image whose fitted width or height is 0 gives the
 * background alone.
 * Returns 0; -1 for an image or output size below 1, an image whose size overflows, or an output size above
 * 2048; -8 when the image cannot be read or the output written over those sizes.
 */
int VXRA_CALL VXRA_GenerateZoomOutImage(ImageData inImage, unsigned char* outImage, int outWidth, int outHeight,
                                        int bkColor);

/* As VXRA_GenerateZoomOutImage, for an image given as its pixels (inWidth x inHeight bytes) and size. */
int VXRA_CALL VXRA_GenerateZoomOutImageEx(const unsigned char* pInImage, int inWidth, int inHeight,
                                          unsigned char* outImage, int outWidth, int outHeight, int bkColor);

/*
 * As VXRA_GenerateZoomOutImage, into a display format, for applications that draw the image themselves.
 * outFormat: 0 8 bits per pixel, 1 24 bits (v, v, v), 2 32 bits (v, v, v, 255; margin pixels carry the
 * background byte in all four bytes). outImage: outWidth x outHeight x (1, 3 or 4) writable bytes.
 * outQualityLevel: 0 nearest pixel, 1 mean of 2 x 2 pixels (the image's last row and column stay
 * background), 2 bilinear.
 * verticalFlip: 0 gives the rows in the input's order; any other value turns the output upside down (for
 * bottom-up device-independent bitmaps).
 * Returns 0; -1 for an unknown format, a quality level other than 0 to 2, or a size as for the zoom-out;
 * -8 when the image cannot be read or the output written; -2 when the library's scaling buffer cannot be
 * allocated.
 */
int VXRA_CALL VXRA_GenerateDisplayImage(const unsigned char* pInImage, int inWidth, int inHeight,
                                        unsigned char* outImage, int outWidth, int outHeight, int bkColor,
                                        int outFormat, int outQualityLevel, int verticalFlip);

/*
 * Writes an 8-bit grey BMP file (256-level grey palette) of width x height pixels to filePath, replacing
 * a file of that name. The rows are read |pitch| bytes apart from imgBuffer on ((height - 1) x |pitch| +
 * width readable bytes); a negative pitch marks them bottom-up, as the library's own images are, and the
 * file keeps their order. Rows are padded to a multiple of 4 bytes in the file. resX, resY: pixels per
 * inch, stored as pixels per metre.
 * Returns 0; -1 for a size below 1 or |pitch| below the width; -8 for a path or image that cannot be read;
 * -10 when the file cannot be created or fully written.
 */
int VXRA_CALL VXRA_SaveBitmapImage(const char* filePath, const unsigned char* imgBuffer, int width, int height,
                                   int pitch, double resX, double resY);

/*
 * Builds a complete BMP file image in outBmpBuffer of inImage (inWidth x inHeight bytes, rows back to back)
 * zoomed out to outWidth x outHeight as by VXRA_GenerateZoomOutImage. inPitch gives only the row order:
 * negative for bottom-up rows (the header says so by its height's sign). outImageFormat: 0 8 bits per pixel
 * with a grey palette, outWidth x outHeight + 1078 bytes; 1 24 bits, 3 x outWidth x outHeight + 54 bytes;
 * 2 32 bits, 4 x outWidth x outHeight + 54 bytes. Rows are not padded, so that the buffer size stays as
 * given: use an outWidth that is a multiple of 4, or BMP readers will see the rows sheared. The stored
 * resolution is inResX, inResY (pixels per inch) scaled by the drawn size over the input size: 250 for a
 * 500 ppi image halved.
 * Returns 0; -1 for an unknown format or a size as for the zoom-out; -8 when the image cannot be read or
 * the buffer written over its size; -2 when the library's scaling buffer cannot be allocated.
 */
int VXRA_CALL VXRA_SaveBitmapMem(const unsigned char* inImage, int inWidth, int inHeight, int inPitch, double inResX,
                                 double inResY, unsigned char* outBmpBuffer, int outImageFormat, int outWidth,
                                 int outHeight, int bkColor);
/* Image files */

/*
 * Saves an 8-bit grey image as a PNG file (8-bit greyscale), upright whatever the row order, with the
 * resolution in whole pixels per metre (trunc(res * 10000 / 254); 500 ppi gives 19685).
 * filePath: the file to create or replace. imgBuffer: width * height bytes, the first row in memory first;
 * the rows follow each other without gaps and run bottom-up unless pitch is positive (only its sign is
 * used). resX, resY: pixels per inch.
 * Returns 0; -1 for a width or height below 1 (or a pixel count beyond 2^31); -8 for a path or pixels
 * that cannot be read; -503 when the file cannot be encoded, created or written in full (an incomplete
 * file is removed).
 */
int VXRA_CALL VXRA_SavePngImage(const char* filePath, const unsigned char* imgBuffer, int width, int height, int pitch,
                                double resX, double resY);

/*
 * Saves an 8-bit grey image as a JPEG 2000 file (JP2 format, one grey component), upright whatever the row
 * order. The image as for VXRA_SavePngImage. fQuality 0..100 (whole numbers count): the code stream is
 * cut to fQuality percent of the raw image size; 100 is lossless, and 0 is taken as 1. The resolution is
 * not written into the file.
 * Returns 0; -1 for a size as above or fQuality outside 0..100; -8 for a path or pixels that cannot be
 * read; -504 when the file cannot be encoded, created or written in full (an incomplete file is removed).
 */
int VXRA_CALL VXRA_SaveJP2Image(const char* filePath, const unsigned char* imgBuffer, int width, int height, int pitch,
                                double resX, double resY, float fQuality);

/* Image utilities */

/*
 * Joins the two halves of a four-finger slap taken on an 800 x 750 platen into one 1600 x 1500 image on
 * white, the halves at the heights at which the fingers line up. Each half's buffer is read as 750 rows of
 * 800 bytes from its buffer pointer (the library's images: bottom row first). whichHand 0: inImage2 is the
 * left half, 187 rows up from the bottom, inImage1 the right half, 375 rows up; whichHand 1: inImage1 left,
 * 375 rows up, inImage2 right, 187 rows up. *pOutImage gets the library's combination buffer (valid until
 * the next combination from any thread; do not run two at once), 1600 x 1500, the left half's resolutions,
 * frame time, bits per pixel, format and final flag, and the sum of the two pitches; its processingLevel
 * stays as the caller set it. Writes no trace lines.
 * Returns 0; -1 for a half that is not 800 x 750 or another whichHand (nothing written); -8 for an output
 * that cannot be written or a half that cannot be read; -2 when memory is short.
 */
int VXRA_CALL VXRA_CombineImage(ImageData inImage1, ImageData inImage2, int whichHand, ImageData* pOutImage);

/*
 * VXRA_CombineImage, then the fingers of each half (left half first), found as in a two-finger capture:
 * pSegmentImageArray[i] (4 records) gets finger i's image (500 ppi, rows bottom-up, pitch minus the width,
 * in one of the library's four segment buffers, valid until the next combination) and
 * pSegmentPositionArray[i] (4 records) its box on the combined image; *pSegmentImageArrayCount the number
 * of fingers, at most 4 (further fingers are dropped). Writes no trace lines.
 * Returns as VXRA_CombineImage; the count is 0 on every failure.
 */
int VXRA_CALL VXRA_CombineImageEx(ImageData inImage1, ImageData inImage2, int whichHand, ImageData* pOutImage,
                                  ImageData* pSegmentImageArray, SegmentPosition* pSegmentPositionArray,
                                  int* pSegmentImageArrayCount);

/* WSQ (the FBI's wavelet scalar quantisation for 8-bit grey fingerprints). The codec keeps no state of its
 * own, so these calls may run on several threads at once. Buffers they hand out belong to the application
 * until it gives them back with VXRA_FreeMemory. */

/*
 * Compresses an 8-bit grey image to WSQ in a buffer that the library allocates.
 * image: width * height bytes, the first row in memory first; the rows follow each other without gaps and
 * run bottom-up when pitch is negative (only its sign is used). bitsPerPixel must be 8. pixelPerInch goes
 * into the file's NIST_COM comment (-1 when unknown). bitRate: bits per pixel, above 0 (0.75 and 2.25 are
 * usual). commentText: null for none, or a zero-terminated text of at most 65533 bytes written as a comment
 * of its own (a text that starts with "NIST_COM" is merged into the library's comment instead).
 * compressedData receives the buffer and compressedLength its size in bytes; free it with VXRA_FreeMemory.
 * Returns 0; -1 for a width or height below 1 (or a pixel count beyond 2^31); -8 for pixels, a comment or an
 * output that cannot be accessed; -501 when the image cannot be coded (bits per pixel other than 8, a bit
 * rate not above 0, more than 2^24 pixels or a side above 65535, a comment that is too long); -2 out of memory.
 */
int VXRA_CALL VXRA_WSQEncodeMem(const unsigned char* image, int width, int height, int pitch, int bitsPerPixel,
                                int pixelPerInch, double bitRate, const char* commentText,
                                unsigned char** compressedData, int* compressedLength);

/*
 * The same compression, written to filePath (created or replaced).
 * Returns as VXRA_WSQEncodeMem, and -4 when the file cannot be created, written in full or closed (an
 * incomplete file is removed).
 */
int VXRA_CALL VXRA_WSQEncodeToFile(const char* filePath, const unsigned char* image, int width, int height, int pitch,
                                   int bitsPerPixel, int pixelPerInch, double bitRate, const char* commentText);

/*
 * Decompresses compressedLength bytes of WSQ data into a buffer that the library allocates:
 * *decompressedImage receives width * height bytes with the rows bottom-up, *outPitch minus the width,
 * *outBitsPerPixel 8 and *outPixelPerInch the resolution from the NIST_COM comment, or -1 when the data carry
 * none. Free the buffer with VXRA_FreeMemory. Every length, table and size in the data is checked.
 * Returns 0; -1 for a negative length; -8 for data or outputs that cannot be accessed; -502 for data that are
 * not a complete, consistent WSQ image (or describe one of more than 2^24 pixels), in which case no buffer is
 * handed out; -2 out of memory.
 */
int VXRA_CALL VXRA_WSQDecodeMem(const unsigned char* compressedImage, int compressedLength,
                                unsigned char** decompressedImage, int* outWidth, int* outHeight, int* outPitch,
                                int* outBitsPerPixel, int* outPixelPerInch);

/*
 * The same decompression of the whole file filePath.
 * Returns as VXRA_WSQDecodeMem, and -4 when the file cannot be opened or read in full.
 */
int VXRA_CALL VXRA_WSQDecodeFromFile(const char* filePath, unsigned char** decompressedImage, int* outWidth,
                                     int* outHeight, int* outPitch, int* outBitsPerPixel, int* outPixelPerInch);
/* Image measures (of an open device's handle; they use no state of the device) */

/*
 * The quality class of a finger image, 1 (best) to 5 (worst), in the manner of NFIQ 1.0. It is an
 * estimate from the library's own measures of the ridge blocks, not NIST's method; on NIST's classes of
 * flat prints it agrees for 59 % of prints and within one class for 97 % (prints of subjects it was
 * not fitted to).
 * imgBuffer: width * height bytes of 8-bit grey at 500 ppi, rows without gaps, dark ridges on a light
 * ground, stored bottom-up as the library's own images are: the rows are always turned upside down (on a
 * copy) before scoring. bitsPerPixel must be 8.
 * *pScore is -1 until a class is found.
 * Returns 0; -204/-205 for a handle that is not ready; -8 for a buffer that cannot be read or pScore
 * written; -500 when no class can be given (an empty image, too little usable print, a depth other than 8,
 * a width or height below 1).
 */
int VXRA_CALL VXRA_GetNFIQScore(int handle, const unsigned char* imgBuffer, int width, int height, int bitsPerPixel,
                                int* pScore);

/*
 * As VXRA_GetNFIQScore, but the rows are turned upside down only when pitch is negative (only its sign is
 * used); a positive pitch means the first row in memory is the finger's top row.
 */
int VXRA_CALL VXRA_GetNFIQScoreEx(int handle, const unsigned char* imgBuffer, int width, int height, int pitch,
                                  int bitsPerPixel, int* pScore);

/*
 * The width of the finger in inImage in whole millimetres: from the first to the last column whose mean
 * darkness (255 - grey) is above 10, at 0.0508 mm a column whatever inImage's resolution says, and without
 * counting the last column itself. inImage: buffer with width * height bytes, dark finger on a light ground;
 * pitch and resolution are not used. *pWidth is 0 unless a width is found.
 * Returns 0; -204/-205 for a handle that is not ready; -8 for a buffer that cannot be read or pWidth
 * written; -1 for a width or height below 1; -10 when no finger is found (no such column, or only one).
 */
int VXRA_CALL VXRA_GetImageWidth(int handle, ImageData inImage, int* pWidth);

/*
 * Whether the finger in inImage (width * height bytes, dark ridges on a light ground; pitch and resolution
 * are not used) is wet: large smooth bright patches where the ridges run together, counted against the
 * threshold of the device's wet-finger level (properties 34 and 35). The caller's buffer is not changed.
 * Uses the device's image engine: not while the same device finishes a capture's result.
 * Returns 0 dry, 601 wet; -204/-205 for a handle that is not ready; -1 for a width or height of 0, or for an
 * image larger than the device's own frames; -3 while property 33 (the wet-finger check) is FALSE; -8 for a
 * buffer that cannot be read over width * height bytes.
 */
int VXRA_CALL VXRA_CheckWetFinger(int handle, ImageData inImage);

/* Capture
 *
 * Image types: 1 rolled finger, 2 one flat finger, 3 two flat fingers, 4 four flat fingers, 5 three flat
 * fingers. Capture options (bits): 1 automatic contrast, 2 automatic capture (takes the result by itself
 * once the fingers lie well; sets bit 1 too), 4 timed acceptance (with bit 2: a wrong finger count held
 * longer than property 12 is taken as it is). The resolution is 500 (pixels per inch).
 *
 * A running capture reports by its events (ids 2 preview, 7 finger count, 6 finger quality, 9 clear
 * platen, 5 and 12 the result) on the library's callback threads:
 *   id 2:  void cb(int handle, void* context, ImageData preview)
 *   id 6:  void cb(int handle, void* context, int* quality, int count): quality[0..3], count 4
 *   id 5:  void cb(int handle, void* context, ImageData result, int imageType, ImageData* fingers, int count)
 *   id 12: void cb(int handle, void* context, int status, ImageData result, int imageType,
 *                  int detectedFingers, int segmentCount, ImageData* segments, SegmentPosition* positions)
 * The status of id 12 is 0 for the result that was asked for; -302 a capture that timed out (property 17);
 * 302 no finger found in the result; 303 another number of fingers than the image type's; on TUMAR and
 * ZEPH-7 601 a wet finger (property 33) and 513 to 515 a finger on an invalid area (property 32); for a
 * roll 304 to 306 smeared or shifted, 604 slipped. Result images
 * are 8-bit, dark ridges on white, bottom-up (negative pitch); their buffers stay valid while the callback
 * runs and until the next event of the same kind.
 */

/* *pIsAvailable = 1 when the scanner captures the image type at this resolution, else 0. Returns 0;
   -8; -204, -205. */
int VXRA_CALL VXRA_IsCaptureAvailable(int handle, int imageType, int imageResolution, int* pIsAvailable);

/* Starts a capture. Returns 0; -1 an image type outside 0..5; -3 image type 0; -303 a capture already
   runs; -305 a resolution other than 500, or an image type the scanner does not capture; -200 the scanner
   does not answer; -300 the first frame could not be read; -204, -205. */
int VXRA_CALL VXRA_BeginCaptureImage(int handle, int imageType, int imageResolution, unsigned int captureOptions);

/* Stops the running capture; no result follows. Returns 0; -304 none runs; -305 the last start was
   refused; -301 the capture did not stop within about a second; -204, -205. */
int VXRA_CALL VXRA_CancelCaptureImage(int handle);

/* *pIsActive = 1 while a capture runs, else 0. Returns 0; -8; -204, -205. */
int VXRA_CALL VXRA_IsCaptureActive(int handle, int* pIsActive);

/* Takes the result from the next frame that shows a finger. Returns 0; -304 no capture runs; -305 the last
   start was refused; -204, -205. */
int VXRA_CALL VXRA_TakeResultImageManually(int handle);

/* Polling: instead of callbacks, the last preview or result of a capture can be read. They never wait.
 * The image records point into the library's buffers, as those of the events do. The arrays hold as many
 * records as the image type has fingers (at most 4); the quality array 4 ints. A result is handed out once.
 */

/* The last preview or result. Returns 0; 300 nothing new since the last call; -8; -204, -205. */
int VXRA_CALL VXRA_BGetImage(int handle, ImageData* pImage, int* pImageType, ImageData* pSplitImageArray,
                             int* pSplitImageArrayCount, int* pFingerCountState, int* pQualityArray,
                             int* pQualityArrayCount);

/* The last preview or extended result, with its status, segments and their boxes (the status and the
   segments only for a result). Returns as VXRA_BGetImage. */
int VXRA_CALL VXRA_BGetImageEx(int handle, int* pImageStatus, ImageData* pImage, int* pImageType,
                               int* pDetectedFingerCount, ImageData* pSegmentImageArray,
                               SegmentPosition* pSegmentPositionArray, int* pSegmentImageArrayCount,
                               int* pFingerCountState, int* pQualityArray, int* pQualityArrayCount);

/* The progress of the open of the scanner at deviceIndex (per cent). *pIsComplete = 1 and *pHandle its
   handle once it is open; the progress stays at 99 until then. Returns 0; the open's own failure code once
   an asynchronous open has ended without success (*pHandle -1); -8; -204 no open of that index; -205. */
int VXRA_CALL VXRA_BGetInitProgress(int deviceIndex, int* pIsComplete, int* pHandle, int* pProgressValue);

/* Whether fingers lay on the platen: *pPlatenState 0 clear, 1 fingers there. At a capture start it tells
   whether a finger must be lifted first; after a result it follows the platen until it is clear. Returns
   0; -8; -204, -205. */
int VXRA_CALL VXRA_BGetClearPlatenAtCapture(int handle, int* pPlatenState);

/* The roll of a rolled capture (image type 1), as the live view shows it. *pRollingState: 0 no roll yet,
   1 rolling, 2 wide enough (the finger may be lifted), 3 result made; *pRollingLineX: the roll line, in
   columns of the rolled image. Returns 0; 301 the capture is not a rolled one (both outputs 0); -8;
   -204, -205. Safe to call from any thread while the capture runs. */
int VXRA_CALL VXRA_BGetRollingInfo(int handle, int* pRollingState, int* pRollingLineX);

/* As VXRA_BGetRollingInfo, with *pRollingDirection (0 not known yet, 1 towards larger columns, 2 towards
   smaller) and *pRollingWidth, the width of the finger rolled so far in millimetres; both 0 while the
   rolling state is 0. Returns as VXRA_BGetRollingInfo. */
int VXRA_CALL VXRA_BGetRollingInfoEx(int handle, int* pRollingState, int* pRollingLineX, int* pRollingDirection,
                                     int* pRollingWidth);

/* Spoof detection (needs the liveness library Vitalis2.dll and property 41 TRUE). Whether `image` (width x
   height bytes, rows without gaps, as the library delivered it) shows a live finger: the model's capacitance
   and power-density tests, the minutiae test and the liveness score are held against the bounds of the
   spoof level (property 42). *pIsSpoof: 1 spoof, 0 live. Uses the device's image engine and matcher: not
   while that device captures, one call at a time. Returns 0; -700 without the liveness library or with
   detection off; -204, -205; -8; -1 a side outside 1..1999 (or more pixels than the raw frame with the
   minutiae test on); -600 too few minutiae; -7 a library without a usable model. After a failed count or
   score *pIsSpoof is 1, so that a caller who misses the status still rejects the finger. */
int VXRA_CALL VXRA_IsSpoofFingerDetected(int handle, ImageData image, int* pIsSpoof);

/* Finger records: the last result as records, the store of finger templates behind the duplicate check,
 * the finger geometry check and the standard records (ISO/IEC 19794-2 and -4, ANSI INCITS 378 and 381).
 *
 * Finger position bits (fIndex): 0x0001 right index, 0x0002 right middle, 0x0004 right ring, 0x0008 right
 * little, 0x0040 left index, 0x0080 left middle, 0x0100 left ring, 0x0200 left little; 0x0010 and 0x0020
 * are the two thumbs. The store keeps one template for each of the ten bits, shared by every device of the
 * process; it survives closing the devices and VXRA_UnloadLibrary, and is empty when the library is loaded.
 *
 * These calls use the device's matcher and image engine, which have no lock of their own: do not run two
 * of them for one device at once, nor the geometry check while that device captures.
 */

/*
 * One image with its acquisition data (44 bytes), as VXRA_GetVXMT_ResultImageInfo describes the last result
 * and its fingers, and as VXRA_ConvertImageToISOANSI takes them back. Multi-byte fields in the machine's
 * order (little-endian).
 */
typedef struct ResultImageRecord
{
    unsigned int reserved0;          /*  0: 0                                                       */
    unsigned char impressionType;    /*  4: 0 flat, 1 rolled, 29 unknown (a three-finger result)    */
    unsigned char reserved1[3];      /*  5: 0                                                       */
    unsigned int fingerPosition;     /*  8: a finger position (1..10) or a multi-finger code (13..15,
                                            40..50) of the standards                                 */
    unsigned char technology;        /* 12: capture device technology, 13                           */
    unsigned char reserved2[3];      /* 13: 0                                                       */
    unsigned short vendorId;         /* 16: capture device vendor, the scanners' USB vendor id       */
    unsigned short deviceType;       /* 18: capture device type, the model family's USB product id,
                                            or 0                                                     */
    unsigned short scanResolutionX;  /* 20: the sensor's native resolution, pixels per inch         */
    unsigned short scanResolutionY;  /* 22                                                          */
    unsigned short imageResolutionX; /* 24: the image's resolution, pixels per inch (500)           */
    unsigned short imageResolutionY; /* 26                                                          */
    unsigned short width;            /* 28: pixels per row                                          */
    unsigned short height;           /* 30: rows                                                    */
    unsigned char scaleUnits;        /* 32: 1 pixels per inch, 2 pixels per centimetre              */
    unsigned char bitDepth;          /* 33: 8                                                       */
    unsigned short reserved3;        /* 34: 0                                                       */
    unsigned int imageLength;        /* 36: width * height                                          */
    const unsigned char* pixels;     /* 40: width * height bytes, rows bottom-up without gaps, dark
                                            ridges on white; not owned by the record                 */
} ResultImageRecord;

/* Where a standard record lies (12 bytes): data and length; reserved is 0. */
typedef struct VXRA_RecordOutput
{
    const unsigned char* data; /* 0: the record's bytes, in the device's record buffer (see below) */
    int length;                /* 4: bytes                                                          */
    int reserved;              /* 8: 0                                                              */
} VXRA_RecordOutput;

/*
 * Describes the device's last result: *pResultImage the whole image, pSplitResultImage[i] the cropped image
 * of finger i (the segment images of the result event, in their order) and *pSplitResultImageCount their
 * number (0..4). fingerPosition is the caller's code for the result: written as it is into the whole
 * image's record; a multi-finger code gives the fingers their single positions in segment order (13: 2, 3,
 * 4, 5; 14: 10, 9, 8, 7; 15: 6, 1; 40: 2, 3; 41: 3, 4; 42: 4, 5; 43: 8, 7; 44: 9, 8; 45: 10, 9; 46: 7, 2;
 * 47: 2, 3, 4; 48: 3, 4, 5; 49: 9, 8, 7; 50: 10, 9, 8), fingers beyond the list and any other code get 0.
 * For a multi-finger code, convert the finger records: the standards' readers take codes above 10 in the
 * 2011 editions only. The pixels stay in the library's buffers until the device's next capture starts or
 * it closes. A result is described once: polling it (VXRA_BGetImage, VXRA_BGetImageEx) does not use it up.
 * pResultImage: 44 writable bytes; pSplitResultImage: 44 writable bytes for each finger of the result;
 * pSplitResultImageCount: 4 bytes.
 * Returns 0; 400 no result since the capture start or since the last call (a capture that timed out has
 * none); -8; -204, -205.
 */
int VXRA_CALL VXRA_GetVXMT_ResultImageInfo(int handle, int fingerPosition, ResultImageRecord* pResultImage,
                                           ResultImageRecord* pSplitResultImage, int* pSplitResultImageCount);

/*
 * Stores the template of one finger under fIndex (exactly one position bit). image: width * height bytes,
 * rows without gaps in either order (pitch is not used), 500 ppi; the library's own results and segment
 * images are taken as they are. imageType: 1 rolled or 2 flat. flag 1 replaces a template stored under that
 * position, 0 keeps it. The template is extracted with the device's matcher.
 * Returns 0; -3 an image type other than 1 and 2; -600 no template could be extracted (fewer than 9
 * minutiae, or a side outside 1..2016); then -1 for fIndex other than one position bit; -601 the position
 * holds a template and flag is 0; -8 for pixels that cannot be read; -204, -205; -2. A failure leaves the
 * store as it was.
 */
int VXRA_CALL VXRA_AddFingerImage(int handle, ImageData image, int fIndex, int imageType, int flag);

/* Clears the stored templates of every position bit set in fIndex (other bits are ignored). Returns 0;
   -204, -205. */
int VXRA_CALL VXRA_RemoveFingerImage(int handle, int fIndex);

/*
 * Whether image shows a finger stored under one of the positions of fIndex: *pMatchedPosition gets the bit
 * of each such position whose template matches at securityLevel (1 loosest .. 7 strictest; thresholds 1600,
 * 2000, 2400, 2800, 3200, 3600, 4000 of the matcher's score), 0 for none. image and imageType as for
 * VXRA_AddFingerImage. Positions without a template match nothing.
 * Returns 0; -3 an image type other than 1 and 2; -1 a security level outside 1..7; -600 no template could
 * be extracted; -8; -204, -205; -2.
 */
int VXRA_CALL VXRA_IsFingerDuplicated(int handle, ImageData image, int fIndex, int imageType, int securityLevel,
                                      int* pMatchedPosition);

/*
 * Whether the fingers of a flat image stand as the claimed fingers of one hand stand: the middle finger's tip
 * reaches beyond the index and the ring finger's, the ring finger's beyond the little finger's, judged in a
 * frame turned with the hand. imageType 3 (two fingers) takes fIndex 0x0003, 0x000C, 0x00C0 or 0x0300;
 * imageType 4 (four fingers) 0x000F or 0x03C0 and is judged by the middle and the ring finger. image: the
 * device's final image size (a result as delivered: rows bottom-up, pitch not used, dark ridges on white).
 * *pValid is 1 when the fingers agree, else 0.
 * Returns 0; -3 an image type other than 3 and 4; -1 another fIndex, or an image of another size; -602 fewer
 * than two fingers found (with imageType 4, fewer than three); -8; -204, -205; -2.
 */
int VXRA_CALL VXRA_IsValidFingerGeometry(int handle, ImageData image, int fIndex, int imageType, int* pValid);

/*
 * Writes images (imageCount records, 1..255) as one standard record. format: 0 ISO/IEC 19794-2:2005, 2
 * ISO/IEC 19794-2:2011 and 4 ANSI INCITS 378-2004 (finger minutiae, extracted afresh from each image; a
 * finger without a template gets a view with no minutiae), 1 ISO/IEC 19794-4:2005, 3 ISO/IEC 19794-4:2011
 * and 5 ANSI INCITS 381-2004 (finger images, upright). compression (image records only): 0 none, 2 WSQ at
 * 2.25 bits per pixel, 3 JPEG 2000 (format 1 only, lossless), 6 PNG. One view is written per record in
 * order, numbered per finger position; the 2011 records carry the time of the call (UTC) as capture time.
 * Finger positions are written as the records give them. *pOutput describes the record, which lies in the
 * device's record buffer: valid until the next conversion on that device, or its close.
 * Returns 0; -1 a count outside 1..255, a record with a side of 0, or (formats 0 and 4) more than 16 records
 * of one position; -3 a compression the format does not take; -305 an unknown format; -501, -503, -504 the
 * WSQ, PNG or JPEG 2000 coder failed; -2 the record would exceed 64 MiB, or memory ran out; -8 for records,
 * pixels or output that cannot be accessed; -204, -205. Every failure leaves *pOutput all zeros.
 */
int VXRA_CALL VXRA_ConvertImageToISOANSI(int handle, const ResultImageRecord* images, int imageCount, int compression,
                                         int format, VXRA_RecordOutput* pOutput);
/* Live view: the library paints every preview and result of a device, scaled to fit, into a rectangle of one
 * of the application's windows, with overlays on top. Painting runs on the library's threads (the capture
 * thread every frame, and after a paint message of the window); the window may belong to any thread of the
 * process. The first window bound in the process is subclassed, so that its paint messages repaint the view;
 * binding another window gives the first its own window procedure back, as do its destruction and
 * VXRA_UnloadLibrary. Positions are client coordinates of the window; colours are 0x00BBGGRR words.
 * Nothing is drawn before the first capture start of the device.
 */

/* Binds the live view to the rectangle (left, top)-(right, bottom) of the window's client area (hWindow is
   an HWND). The image is fitted into it without being enlarged, its width cut to a multiple of 4, at the
   rectangle's top-left corner and centred only within the image-sized box there (properties 3 to 5 and 7
   tell where it went). A second binding replaces the first. Returns 0; -1 a rectangle that leaves the
   client area or spans more than 2048 pixels, or a window whose client area cannot be read; -204, -205. */
int VXRA_CALL VXRA_CreateClientWindow(int handle, void* hWindow, int left, int top, int right, int bottom);

/* Unbinds the live view. With clearExistingInfo non-zero the display properties 0, 1, 2 and 6 go back to
   their defaults and every overlay and legacy text is removed. The window stays subclassed. Returns 0;
   -401 nothing is bound; -204, -205. */
int VXRA_CALL VXRA_DestroyClientWindow(int handle, int clearExistingInfo);

/* Display properties, as text (flags "TRUE" or "FALSE", exactly):
 *   0 background colour, decimal (default 14215660: red 236, green 233, blue 216)
 *   1 roll guide line drawn on rolled captures (TRUE)     2 finger-position hint marks drawn (FALSE)
 *   3 scale of the shown image, "%f" (read only)          4, 5 x and y of the image in the window (read only)
 *   6 roll guide line width, 1 to 6 (2)                   7 the scale times 1000000 (read only)
 *   8 keep image (TRUE): FALSE makes VXRA_RedrawClientWindow show a white image area
 * Properties 3 to 5 and 7 describe the rolled image during a rolled capture, else the flat one. Setting a
 * property does not repaint. */
/* Writes the value into propertyValue (at most VXRA_STRING_SIZE bytes, "" on failure). Returns 0; -3 an
   unknown id; -8; -204, -205. */
int VXRA_CALL VXRA_GetClientWindowProperty(int handle, int propertyId, char* propertyValue);
/* Returns 0; -1 a malformed flag or a width outside 1..6; -3 an unknown or read-only id; -8; -204, -205. */
int VXRA_CALL VXRA_SetClientDisplayProperty(int handle, int propertyId, const char* propertyValue);

/* Paints the last image again with the overlays as they are now. Returns 0; -401 nothing is bound; -204,
   -205. */
int VXRA_CALL VXRA_RedrawClientWindow(int handle);

/* Deprecated: a text without a handle, always drawn; a second text at the same position replaces the
   first. Each call raises notice 202 on event 11. Font names and texts longer than 127 bytes are cut.
   Returns 0; -400 nothing is bound; -8; -204, -205. */
int VXRA_CALL VXRA_SetClientWindowOverlayText(int handle, const char* fontName, int fontSize, int fontBold,
                                              const char* text, int posX, int posY, unsigned int textColor);

/* Overlays: each one gets a handle of its own (per device, from 0: one more than the largest in use, so a
 * removed largest handle is given again). They can be added only while a window is bound and stay until
 * removed, a destroy with clearing, or the close. Adding or changing one repaints, except during a capture
 * (the next frame shows it); showing and removing do not repaint. Font names and texts longer than 127
 * bytes are cut; the font size is in points, and fontBold non-zero draws bold. An add writes the new handle
 * to *pOverlayHandle (-1 on failure). Adds return 0; -400 nothing is bound; -402 no handle is left; -8;
 * -204, -205. Modifies return 0; -402 the handle does not exist or is of another kind; -400 nothing is
 * bound; -8; -204, -205. */
int VXRA_CALL VXRA_AddOverlayText(int handle, int* pOverlayHandle, const char* fontName, int fontSize, int fontBold,
                                  const char* text, int posX, int posY, unsigned int textColor);
int VXRA_CALL VXRA_ModifyOverlayText(int handle, int overlayHandle, const char* fontName, int fontSize, int fontBold,
                                     const char* text, int posX, int posY, unsigned int textColor);
/* A line from (x1, y1) to (x2, y2), lineWidth pixels wide. */
int VXRA_CALL VXRA_AddOverlayLine(int handle, int* pOverlayHandle, int x1, int y1, int x2, int y2, int lineWidth,
                                  unsigned int lineColor);
int VXRA_CALL VXRA_ModifyOverlayLine(int handle, int overlayHandle, int x1, int y1, int x2, int y2, int lineWidth,
                                     unsigned int lineColor);
/* The closed outline through the four points in order. */
int VXRA_CALL VXRA_AddOverlayQuadrangle(int handle, int* pOverlayHandle, int x1, int y1, int x2, int y2, int x3, int y3,
                                        int x4, int y4, int lineWidth, unsigned int lineColor);
int VXRA_CALL VXRA_ModifyOverlayQuadrangle(int handle, int overlayHandle, int x1, int y1, int x2, int y2, int x3,
                                           int y3, int x4, int y4, int lineWidth, unsigned int lineColor);
/* shapePattern 0: the outline of the box (x1, y1)-(x2, y2); 1: the ellipse in it; 2: a cross through the
   box's middle, from edge to edge; 3: an arrow from (x1, y1) to (x2, y2) whose filled head is reserved_1
   pixels wide at its base and reserved_1 / tan(reserved_2 / 100) long (reserved_2 in hundredths of a
   radian; 0 draws the shaft alone). Other patterns draw nothing. */
int VXRA_CALL VXRA_AddOverlayShape(int handle, int* pOverlayHandle, int shapePattern, int x1, int y1, int x2, int y2,
                                   int lineWidth, unsigned int lineColor, int reserved_1, int reserved_2);
int VXRA_CALL VXRA_ModifyOverlayShape(int handle, int overlayHandle, int shapePattern, int x1, int y1, int x2, int y2,
                                      int lineWidth, unsigned int lineColor, int reserved_1, int reserved_2);

/* Shows (show non-zero) or hides the overlay; the change shows at the next paint. Returns 0; -402 no such
   handle; -204, -205. */
int VXRA_CALL VXRA_ShowOverlayObject(int handle, int overlayHandle, int show);
/* The same for every overlay of the device. Returns 0; -204, -205. */
int VXRA_CALL VXRA_ShowAllOverlayObject(int handle, int show);
/* Removes the overlay (legacy texts stay). Returns 0; -402 no such handle; -204, -205. */
int VXRA_CALL VXRA_RemoveOverlayObject(int handle, int overlayHandle);
/* Removes every overlay with a handle; legacy texts stay. Returns 0; -204, -205. */
int VXRA_CALL VXRA_RemoveAllOverlayObject(int handle);

#ifdef __cplusplus
}
#endif

#endif /* VEXORIA_H */
