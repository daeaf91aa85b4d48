/*
 * Turns a status code into its fixed English text by searching one constant table from the top.
 * Each row pairs a named code with a string literal, and the lookup hands out the address of that
 * literal instead of filling a buffer. Nothing here writes to the table or keeps other state, so
 * the lookup needs no setup, lock or order of calls and may run on several threads at once.
 */
#include "api/status_texts.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <iterator>

namespace vx::api {

namespace {

// One row of the table. Rows are filled by position, so the code must stay ahead of the text.
// Having no constructor keeps it a plain aggregate that can be built at compile time. A new status
// needs just one more row: the array takes its length from the initializer and the search takes
// its bounds from the array, so there is no count to adjust.
struct StatusEntry
{
    // The search key. The rows need not be sorted by value, because the search does not rely on
    // their order. Values should be unique, though: if two rows had the same code, the upper one
    // would win and the lower text would never be returned.
    int code;
    // A zero-terminated literal, set in every row, so a null result can only mean an unknown code.
    // The longest is the one for VXRA_ERR_EXTRACTION: 94 characters, or 95 bytes with the zero,
    // which is the value of kLongestStatusText. Whoever adds a longer text has to raise that
    // constant too and see that it still fits VXRA_STRING_SIZE.
    const char* text;
};

// Texts exactly as applications and the trace collector have always shown them, spelling included.
constexpr StatusEntry kStatusTexts[] = {
    {VXRA_OK, "Function completed successfully."},
    {VXRA_ERR_INVALID_PARAMETER, "Invalid parameter value."},
    {VXRA_ERR_OUT_OF_MEMORY, "Insufficient memory."},
    {VXRA_ERR_NOT_SUPPORTED, "Requested functionality isn't supported."},
    {VXRA_ERR_FILE_OPEN, "File (USB handle, pipe, or image file) open failed."},
    {VXRA_ERR_FILE_READ, "File (USB handle, pipe, or image file) read failed."},
    {VXRA_ERR_LOCKED, "Failure due to a locked resource."},
    {VXRA_ERR_MISSING_RESOURCE, "Failure due to a missing resource (e.g. DLL file)."},
    {VXRA_ERR_INVALID_POINTER, "Invalid access pointer address."},
    {VXRA_ERR_THREAD, "Thread creation failed."},
    {VXRA_ERR_COMMAND, "Generic command execution failed."},
    {VXRA_ERR_UNLOAD, "The library unload failed."},
    {VXRA_ERR_IO_COMMAND, "Command execution failed."},
    {VXRA_ERR_IO_INPUT, "Input communication failed."},
    {VXRA_ERR_IO_OUTPUT, "Output communication failed."},
    {VXRA_ERR_IO_INPUT_TIMEOUT, "Input command execution timed out, but device communication is alive."},
    {VXRA_ERR_IO_OUTPUT_TIMEOUT, "Output command execution timed out, but device communication is alive."},
    {VXRA_ERR_IO_UNEXPECTED, "Unexpected communication failed. (Only used on VxTraceLogger.)"},
    {VXRA_ERR_IO_HANDLE_STATE, "I/O handle state is invalid; reinitialization (close then open) required."},
    {VXRA_ERR_IO_PIPE_INDEX, "I/O pipe index is invalid; reinitialization (close then open) required."},
    {VXRA_ERR_DEVICE_COMMUNICATION, "Device communication failed."},
    {VXRA_ERR_NO_DEVICE, "No device is detected/active."},
    {VXRA_ERR_NO_MATCHING_DEVICE, "No matching device is detected."},
    {VXRA_ERR_DEVICE_IN_USE, "Initialization failed because it is in use by another thread/process."},
    {VXRA_ERR_NOT_INITIALIZED, "Device needs to be initialized."},
    {VXRA_ERR_DEVICE_INVALID, "Device state is invalid; reinitialization (exit then initialization) required."},
    {VXRA_ERR_DEVICE_BUSY, "Another thread is currently using device functions."},
    {VXRA_ERR_NO_HARDWARE_SUPPORT, "No hardware support for requested function."},
    {VXRA_ERR_FULL_SPEED_PORT, "Device is connected to a full-speed USB port but high-speed is required."},
    {VXRA_ERR_POWER_SAVE, "Device is enabled the power save mode."},
    {VXRA_ERR_FIRMWARE_UPDATE, "Need to update firmware."},
    {VXRA_ERR_TOF_CALIBRATION, "Need to calibrate TOF."},
    {VXRA_ERR_CALIBRATION_DATA, "Invalid calibration data from the device."},
    {VXRA_ERR_SDK_VERSION, "Device is required to connect higher SDK version for runnging."},
    {VXRA_ERR_ACQUISITION, "Image acquisition failed."},
    {VXRA_ERR_STOP_CAPTURE, "Stop capture failed."},
    {VXRA_ERR_CAPTURE_TIMEOUT, "Timeout during capturing."},
    {VXRA_ERR_CAPTURE_RUNNING, "A capture is still running."},
    {VXRA_ERR_CAPTURE_NOT_RUNNING, "A capture is not running."},
    {VXRA_ERR_CAPTURE_MODE, "Capture mode is not valid or not supported."},
    {VXRA_ERR_ALGORITHM, "Generic algorithm processing failure."},
    {VXRA_ERR_ROLL_PROCESSING, "Image processing failure at rolled finger print processing."},
    {VXRA_ERR_ROLL_START_TIMEOUT, "No roll start detected within a defined timeout period."},
    {VXRA_ERR_CLIENT_WINDOW, "Generic client window failure."},
    {VXRA_ERR_NO_CLIENT_WINDOW, "No client window has been created."},
    {VXRA_ERR_OVERLAY_HANDLE, "Invalid overlay handle."},
    {VXRA_ERR_NFIQ, "Getting NFIQ score failed."},
    {VXRA_ERR_WSQ_ENCODE, "WSQ encode failed."},
    {VXRA_ERR_WSQ_DECODE, "WSQ decode failed."},
    {VXRA_ERR_PNG_ENCODE, "PNG encode failed."},
    {VXRA_ERR_JP2_ENCODE, "JP2 encode failed."},
    {VXRA_ERR_EXTRACTION,
     "The extraction from the fingerimage is faild in VXRA_ADDFingerImage and DLL_IsFingerDuplicated"},
    {VXRA_ERR_FINGER_POSITION_IN_USE, "The image of the fingerposition is already in use. in VXRA_ADDFingerImage"},
    {VXRA_ERR_FINGER_GEOMETRY, "Found segment fingercounts are not two and more in VXRA_IsValidFingerGeometry"},
    {VXRA_ERR_SMALL_EXTRACTION, "Found small extrations in VXMT_MatchingTemplate"},
    {VXRA_ERR_PAD_DISABLED, "PAD Property is not enabled."},
    {VXRA_WRN_MISSING_FRAME, "Missing an image frame. (Only used on VxTraceLogger.)"},
    {VXRA_WRN_CAMERA_RESET, "Camera work is wrong. reset is requied (Only used on VxTraceLogger.)"},
    {VXRA_WRN_CHANNEL_IO_SLEEP_STATUS, "VXRA_WRN_CHANNEL_IO_SLEEP_STATUS"},
    {VXRA_WRN_FIRMWARE_OUTDATED, "Device firmware version outdated."},
    {VXRA_WRN_ALREADY_INITIALIZED, "Device/component has already been initialized and is ready to be used."},
    {VXRA_WRN_DEPRECATED, "API function was deprecated."},
    {VXRA_WRN_ALREADY_ENHANCED, "Image has already been enhanced."},
    {VXRA_WRN_NO_FIRST_FRAME, "Device still has not gotten the first image frame."},
    {VXRA_WRN_ROLL_NOT_STARTED, "Rolling has not started."},
    {VXRA_WRN_NO_FINGER, "No finger detected in result image."},
    {VXRA_WRN_WRONG_FINGER_COUNT, "Incorrect fingers detected in result image."},
    {VXRA_WRN_ROLL_SMEAR, "Smear detected in rolled result image."},
    {VXRA_WRN_ROLL_SHIFT_HORIZONTAL, "Rolled finger was shifted horizontally."},
    {VXRA_WRN_ROLL_SHIFT_VERTICAL, "Rolled finger was shifted vertically."},
    {VXRA_WRN_EMPTY_RESULT, "Empty result image."},
    {VXRA_WRN_INVALID_AREA, "A finger is located on the invalid area"},
    {VXRA_WRN_INVALID_AREA_HORIZONTAL, "Finger was located on the horizontal invalid area"},
    {VXRA_WRN_INVALID_AREA_VERTICAL, "Finger was located on the vertical invalid area"},
    {VXRA_WRN_BRIGHTNESS, "A finger doesn't meet image brightness criteria"},
    {VXRA_WRN_WET_FINGER, "Detected wet finger"},
    {VXRA_WRN_MULTIPLE_FINGERS_IN_ROLL, "Detected multiple fingers during roll"},
    {VXRA_WRN_SPOOF_FINGER, "Detected spoof finger"},
    {VXRA_WRN_SLIP_FINGER, "Detected slip finger"},
    {VXRA_WRN_SPOOF_INIT, "Spoof initalize failed"},
};

} // namespace

// The result points to static storage: the caller must neither free nor change it, and it is valid
// while this library stays loaded. Test it for null before printing or copying, since an unknown
// code gets no general replacement text.
const char* StatusText(int code)
{
    // Compares the full value, sign included, so a negative code never matches a positive one of
    // the same size. VXRA_OK is found at the first row, while an unknown code costs a pass over
    // the whole table.
    const auto entry = std::find_if(std::begin(kStatusTexts), std::end(kStatusTexts),
                                    [code](const StatusEntry& candidate) { return candidate.code == code; });
    // Without a match the iterator stands one past the last row and must not be read, hence the
    // test before text is taken.
    return entry == std::end(kStatusTexts) ? nullptr : entry->text;
}

} // namespace vx::api
