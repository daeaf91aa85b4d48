/*
 * Vexoria status codes.
 *
 * Every exported function returns one of these as a signed 32-bit int: 0 is success, a negative code an
 * error, a positive code a warning (the call did something, or had nothing to do, and the caller may go
 * on). VXRA_GetErrorString turns a code into its text. Included by Vexoria.h; compiles alone, as C and C++.
 */
#ifndef VEXORIA_STATUS_H
#define VEXORIA_STATUS_H

/* Success. */
#define VXRA_OK 0

/* Generic errors. */
#define VXRA_ERR_INVALID_PARAMETER (-1) /* a value, size or mode the call cannot take */
#define VXRA_ERR_OUT_OF_MEMORY (-2)
#define VXRA_ERR_NOT_SUPPORTED (-3) /* also: a maintenance access code that does not match */
#define VXRA_ERR_FILE_OPEN (-4)     /* a file, USB handle or pipe could not be opened or written */
#define VXRA_ERR_FILE_READ (-5)
#define VXRA_ERR_LOCKED (-6)           /* callbacks still run, or the call came from one that must not */
#define VXRA_ERR_MISSING_RESOURCE (-7) /* e.g. the liveness library is not installed */
#define VXRA_ERR_INVALID_POINTER (-8)  /* a pointer that cannot be read or written over its size */
#define VXRA_ERR_THREAD (-9)
#define VXRA_ERR_COMMAND (-10)
#define VXRA_ERR_UNLOAD (-11) /* nothing to tear down */

/* Device input and output. */
#define VXRA_ERR_IO_COMMAND (-100)
#define VXRA_ERR_IO_INPUT (-101)
#define VXRA_ERR_IO_OUTPUT (-102)
#define VXRA_ERR_IO_INPUT_TIMEOUT (-103)
#define VXRA_ERR_IO_OUTPUT_TIMEOUT (-104)
#define VXRA_ERR_IO_UNEXPECTED (-105)
#define VXRA_ERR_IO_HANDLE_STATE (-106)
#define VXRA_ERR_IO_PIPE_INDEX (-107)

/* Device state. */
#define VXRA_ERR_DEVICE_COMMUNICATION (-200)
#define VXRA_ERR_NO_DEVICE (-201) /* device index not below the device count, or negative */
#define VXRA_ERR_NO_MATCHING_DEVICE (-202)
#define VXRA_ERR_DEVICE_IN_USE (-203)   /* held by another thread or process */
#define VXRA_ERR_NOT_INITIALIZED (-204) /* unknown handle, or its open has not completed */
#define VXRA_ERR_DEVICE_INVALID (-205)  /* the scanner was removed: close the handle */
#define VXRA_ERR_DEVICE_BUSY (-206)
#define VXRA_ERR_NO_HARDWARE_SUPPORT (-207)
#define VXRA_ERR_FULL_SPEED_PORT (-209)
#define VXRA_ERR_POWER_SAVE (-210)
#define VXRA_ERR_FIRMWARE_UPDATE (-211)
#define VXRA_ERR_TOF_CALIBRATION (-212)
#define VXRA_ERR_CALIBRATION_DATA (-213)
#define VXRA_ERR_SDK_VERSION (-214) /* the scanner needs a newer library */

/* Capture. */
#define VXRA_ERR_ACQUISITION (-300)
#define VXRA_ERR_STOP_CAPTURE (-301)
#define VXRA_ERR_CAPTURE_TIMEOUT (-302)
#define VXRA_ERR_CAPTURE_RUNNING (-303)
#define VXRA_ERR_CAPTURE_NOT_RUNNING (-304)
#define VXRA_ERR_CAPTURE_MODE (-305)
#define VXRA_ERR_ALGORITHM (-306)
#define VXRA_ERR_ROLL_PROCESSING (-307)
#define VXRA_ERR_ROLL_START_TIMEOUT (-308)

/* Client window. */
#define VXRA_ERR_CLIENT_WINDOW (-400)
#define VXRA_ERR_NO_CLIENT_WINDOW (-401)
#define VXRA_ERR_OVERLAY_HANDLE (-402)

/* Image codecs. */
#define VXRA_ERR_NFIQ (-500)
#define VXRA_ERR_WSQ_ENCODE (-501)
#define VXRA_ERR_WSQ_DECODE (-502)
#define VXRA_ERR_PNG_ENCODE (-503)
#define VXRA_ERR_JP2_ENCODE (-504)

/* Finger templates. */
#define VXRA_ERR_EXTRACTION (-600)
#define VXRA_ERR_FINGER_POSITION_IN_USE (-601)
#define VXRA_ERR_FINGER_GEOMETRY (-602)
#define VXRA_ERR_SMALL_EXTRACTION (-603)

/* Liveness. */
#define VXRA_ERR_PAD_DISABLED (-700)

/* Warnings. */
#define VXRA_WRN_MISSING_FRAME 100
#define VXRA_WRN_CAMERA_RESET 101
#define VXRA_WRN_CHANNEL_IO_SLEEP_STATUS 102
#define VXRA_WRN_FIRMWARE_OUTDATED 200
#define VXRA_WRN_ALREADY_INITIALIZED 201
#define VXRA_WRN_DEPRECATED 202
#define VXRA_WRN_ALREADY_ENHANCED 203
#define VXRA_WRN_NO_FIRST_FRAME 300
#define VXRA_WRN_ROLL_NOT_STARTED 301
#define VXRA_WRN_NO_FINGER 302
#define VXRA_WRN_WRONG_FINGER_COUNT 303
#define VXRA_WRN_ROLL_SMEAR 304
#define VXRA_WRN_ROLL_SHIFT_HORIZONTAL 305
#define VXRA_WRN_ROLL_SHIFT_VERTICAL 306
#define VXRA_WRN_EMPTY_RESULT 400
#define VXRA_WRN_INVALID_AREA 512
#define VXRA_WRN_INVALID_AREA_HORIZONTAL 513
#define VXRA_WRN_INVALID_AREA_VERTICAL 514
#define VXRA_WRN_BRIGHTNESS 600
#define VXRA_WRN_WET_FINGER 601
#define VXRA_WRN_MULTIPLE_FINGERS_IN_ROLL 602
#define VXRA_WRN_SPOOF_FINGER 603
#define VXRA_WRN_SLIP_FINGER 604
#define VXRA_WRN_SPOOF_INIT 605

/* Size of every string buffer that the interface fills (error texts, properties, descriptions). */
#define VXRA_STRING_SIZE 128

#endif /* VEXORIA_STATUS_H */
