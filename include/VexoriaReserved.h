/*
 * Vexoria maintenance functions (RESERVED_...): device memory, registers, raw commands and raw frames,
 * for service tools. Each takes an access code, behind the device index or the handle where the function
 * takes one, else as its first argument; a code that does not match gives VXRA_ERR_NOT_SUPPORTED (-3)
 * before any work. Calling convention, status codes and pointer checks as in Vexoria.h.
 *
 * This header compiles alone, as C and as C++.
 */
#ifndef VEXORIA_RESERVED_H
#define VEXORIA_RESERVED_H

#include "Vexoria.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Access codes are zero-terminated texts compared in full, case-sensitive. R: the reserved code only;
 * R+P: the reserved code or either partner code. Every function answers -8 for an access code or output that
 * cannot be accessed (checked first), then -3 for a code that is not accepted (nothing else happens). Functions
 * with a handle answer -204 and -205 as the VXRA_ functions do. */

/* R. Opens the scanner at the index for service: synchronously, without a mask folder, and also while its
   touch sensor still needs calibration. *pHandle: -1, then the handle. Returns as VXRA_OpenDevice. */
int VXRA_CALL RESERVED_OpenDevice(int deviceIndex, const char* accessCode, int* pHandle);

/* The longer description of a scanner (1288 bytes). */
typedef struct DeviceSharedInfo
{
    char serialNumber[VXRA_STRING_SIZE];  /*    0 */
    char productName[VXRA_STRING_SIZE];   /*  128: the model name, as VXRA_GetProperty gives property 0 */
    char interfaceType[VXRA_STRING_SIZE]; /*  256: "USB" */
    char fwVersion[VXRA_STRING_SIZE];     /*  384 */
    char devRevision[VXRA_STRING_SIZE];   /*  512 */
    int handle;                           /*  640: the handle in this process, -1 when not open here */
    int opened;                           /*  644: 1 when open in this process */
    char deviceString2[VXRA_STRING_SIZE]; /*  648: device strings 2, 8 and 9 */
    char deviceString8[VXRA_STRING_SIZE]; /*  776 */
    char deviceString9[VXRA_STRING_SIZE]; /*  904 */
    char shortStrings[4][32];             /* 1032: device strings 10 to 13 (not read: empty) */
    char moduleName[VXRA_STRING_SIZE];    /* 1160: a FENDA's sensor module ("FENDA-220" ...), else "UNKNOWN" */
} DeviceSharedInfo;

/* R+P. Describes the scanner at the index, open or not (a scanner that is not open is opened briefly).
   For one that another process holds open, the description that process published ("?" strings when it
   published none for this model), handle -1, opened 0. *pDeviceInfo is zeroed with handle -1 first.
   Returns 0; -201 no device at the index; -206 while an open of that scanner is under way; 102 when its
   strings did not arrive (the published description is given); -100. */
int VXRA_CALL RESERVED_GetDeviceInfo(int deviceIndex, const char* accessCode, DeviceSharedInfo* pDeviceInfo);

/* R. Reads len bytes (0..255: the length travels in one byte) of device memory from addr into pData, which must
   be writable over len. Returns 0; -1 a length outside 0..255; -8; a failed exchange's code. */
int VXRA_CALL RESERVED_ReadEEPROM(int handle, const char* accessCode, unsigned short addr, unsigned char* pData,
                                  int len);

/* R. Writes len bytes of pData (readable over len) to device memory at addr; the memory's write protection is
   lifted for the write and set again after it. Returns 0; -1 a length outside 0..255 (0..252 on FENDA
   scanners, whose command carries three more bytes); -8; a failed exchange's code. */
int VXRA_CALL RESERVED_WriteEEPROM(int handle, const char* accessCode, unsigned short addr, const unsigned char* pData,
                                   int len);

/* R+P. Sets a device property with the rights of the code (reserved 3, first partner 2, second partner 1),
   which may open properties or values that VXRA_SetProperty refuses; waits 50 ms after it. Returns as
   VXRA_SetProperty. */
int VXRA_CALL RESERVED_SetProperty(int handle, const char* accessCode, int propertyId, const char* propertyValue);

/* R. Sets the light-emitting film voltage to a level. Returns 0; -207 a scanner without voltage control. */
int VXRA_CALL RESERVED_SetLEVoltage(int handle, const char* accessCode, int voltageValue);

/* R. *pVoltageValue: -1, then the film voltage level read back. Returns 0; -207 without voltage control; -3 on
   firmware that cannot read it back. */
int VXRA_CALL RESERVED_GetLEVoltage(int handle, const char* accessCode, int* pVoltageValue);

/* R. Starts a capture as VXRA_BeginCaptureImage does, with the service flag set. Returns as that function. */
int VXRA_CALL RESERVED_BeginCaptureImage(int handle, const char* accessCode, int imageType, int imageResolution,
                                         unsigned int captureOptions);

/* R. While a capture runs, reads one raw frame of the model's own size (its raw width x height, as the sensor
   gives it, not a finished image) and copies its first min(imageLength, frame size) bytes to pRawImage, which
   must be writable over them. Returns 0; -1 imageLength below 1; -8; -304 no capture runs; -200 the read
   failed. */
int VXRA_CALL RESERVED_GetOneFrameImage(int handle, const char* accessCode, unsigned char* pRawImage, int imageLength);

/* R. Writes a byte to a register of the scanner's logic. Returns 0 or the exchange's code. */
int VXRA_CALL RESERVED_SetFpgaRegister(int handle, const char* accessCode, unsigned char address, unsigned char value);

/* R. *pValue (4 writable bytes; one byte is written): 255, then the register's byte, or 0 when the exchange
   failed. Returns 0 or the exchange's code. */
int VXRA_CALL RESERVED_GetFpgaRegister(int handle, const char* accessCode, unsigned char address,
                                       unsigned char* pValue);

/* R. Sends vendor command uiCommand with outDataLen bytes of outData on pipe outEp, then reads up to inDataLen
   bytes into inData from pipe inEp (a negative pipe: that half is left out); time-out 5 s. *nBytesRead (may be
   null) gets the bytes read. Returns 0; -1 a negative length; -8 a buffer not accessible over its length;
   -100 both pipes negative; the exchange's code. */
int VXRA_CALL RESERVED_UsbBulkOutIn(int handle, const char* accessCode, int outEp, unsigned char uiCommand,
                                    const unsigned char* outData, int outDataLen, int inEp, unsigned char* inData,
                                    int inDataLen, int* nBytesRead);

/* R. Binds the live view to the rectangle as VXRA_CreateClientWindow does, sized for raw images of
   rawImgWidth x rawImgHeight; the window is not subclassed (the application repaints). Returns 0 or -1. */
int VXRA_CALL RESERVED_CreateClientWindow(int handle, const char* accessCode, void* hWindow, int left, int top,
                                          int right, int bottom, int rawImgWidth, int rawImgHeight);

/* R. Paints drawImage (the live view's image size, see VXRA_CreateClientWindow: the final or roll size, rows
   bottom-up, readable over width x height) with the overlays. Returns 0; -8. */
int VXRA_CALL RESERVED_DrawClientWindow(int handle, const char* accessCode, const unsigned char* drawImage);

/* R. Sets the scanner's camera window up again. Returns -3 once the handle was found, whatever the set-up
   answered; -204, -205 otherwise. */
int VXRA_CALL RESERVED_InitializeCamera(int handle, const char* accessCode);

/* R+P. The enhanced image of inImage, an image of the scanner's final size that the library delivered at
   processing level 0, 1 or 2 (rows as delivered; inImage.buffer readable over width x height), with its
   fingers: *pEnhancedImage is inImage's record over the enhanced pixels (ridges dark, white outside the finger
   region) at level 3; *pSegmentImageArrayCount fingers, at most 4, each with its image in
   pSegmentImageArray (4 records; pitch minus the width, inImage's level) and its box on the enhanced image in
   pSegmentPositionArray (4 records, y counted from the bottom). All stay in the library until the next call
   for this scanner; do not call it while the scanner captures. The outputs are cleared first (the segment
   records to bytes 0xFF). Returns 0, also when no finger is found; 203 for an image already enhanced (level
   3); -1 another level, or another size than the final one; -8 a buffer not readable over that size; -207
   while property 22 is TRUE or for a model without enhanced images (TARVEN, TARVEN MINI, VALDORIN types 2
   and 3, ORVELLO and the camera scanner have them); -204, -205. */
int VXRA_CALL RESERVED_GetEnhancedImage(int handle, const char* accessCode, ImageData inImage,
                                        ImageData* pEnhancedImage, int* pSegmentImageArrayCount,
                                        ImageData* pSegmentImageArray, SegmentPosition* pSegmentPositionArray);

/* R+P. For ORVELLO and TUMAR scanners: *pFinalImage describes the last result in the engine's buffer (final
   flat size, or the roll size for a TUMAR roll; rows bottom-up, pitch minus the width, result flag 1, level 3),
   valid until the next result. Returns 0; -207 for other models (the record is left as it was). */
int VXRA_CALL RESERVED_GetFinalImageByNative(int handle, const char* accessCode, ImageData* pFinalImage);

/* R+P. For scanners that encrypt their image stream: pImageKey (32 writable bytes) gets the live stream key and
   *pEncryptedImage the last frame as it came from the scanner, still encrypted, from its third byte on (the
   final or roll size, pitch minus the width); it stays in the engine until the next frame. Keep the key
   secret. Returns 0; -3 a model without an encrypted stream. */
int VXRA_CALL RESERVED_GetEncryptedImage(int handle, const char* accessCode, unsigned char* pImageKey,
                                         ImageData* pEncryptedImage);

/* R+P. Decrypts width x height bytes of encryptedImage.buffer (which is not changed) with the 32-byte key into
   the library's decrypt buffer from its third byte on. *pDecryptedImage describes the buffer from its start
   (two bytes before the decrypted ones), with the input's size, pitch, resolutions and format; it stays valid
   until the next conversion, so the application runs one conversion at a time. Returns 0; -1 width or height
   below 1, or more than 4,194,302 bytes in whole 16-byte blocks; -8 an input not readable over its size;
   -2 out of memory. */
int VXRA_CALL RESERVED_ConvertToDecryptImage(const char* accessCode, const unsigned char* pImageKey,
                                             ImageData encryptedImage, ImageData* pDecryptedImage);

/* R+P. The liveness library's score of an 8-bit image (width x height bytes, rows without gaps, bottom-up when
   pitch is negative): its prediction times 1000, rounded, in *pScore. The image is centred on a white canvas
   of at least 400 x 500 first. Writes only the scoring's trace lines. Returns 0; -700 without the liveness
   library; -1 a side outside 1..1999; -7 a library without a usable model; -8 pixels not readable over
   width x height; -2. *pScore is written only on success. */
int VXRA_CALL RESERVED_GetSpoofScore(const char* accessCode, const unsigned char* pixels, int width, int height,
                                     int pitch, int* pScore);

#ifdef __cplusplus
}
#endif

#endif /* VEXORIA_RESERVED_H */
