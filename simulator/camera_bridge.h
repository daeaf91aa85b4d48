// The camera bridge as the simulator plays it: the calls of the bridge library over the plugged camera-type
// scanners, for the stand-in ACamSDK.dll, which forwards its own exports here. Devices are numbered in the
// order they were plugged; the bridge sees only those attached when it last enumerated.
#pragma once

#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

int VXSIM_BridgeEnumDevs(void);
int VXSIM_BridgeGetDevCount(uint8_t* count);
int VXSIM_BridgeGetDevPath(wchar_t* path, int index); /* 260 units; non-zero on success */
int VXSIM_BridgeExtRomRead(uint32_t address, int length, uint8_t* out, int device);
int VXSIM_BridgeExtRomWrite(uint32_t address, int length, const uint8_t* data, int device);
int VXSIM_BridgeSectorErase(uint32_t address, int device);
int VXSIM_BridgeI2CWrite(uint8_t slave, uint8_t reg, int length, const uint8_t* data, int device);
int VXSIM_BridgeI2CRead(uint8_t slave, uint8_t reg, int length, uint8_t* out, int device);
int VXSIM_BridgeSensorRegWrite(uint8_t reg, int length, const uint8_t* data, int device);
int VXSIM_BridgeDeletePath(const wchar_t* path);
/* For the tests: the next `reads` flash reads and `writes` flash writes of plugged device `id` fail. */
int VXSIM_BridgeFailFlash(int id, int reads, int writes);
/* For the tests: while `missing` is non-zero the redirected library finds no Media Foundation libraries. */
int VXSIM_SetMediaFoundationMissing(int missing);
/* For the tests: every video sample of plugged device `id` comes `ms` milliseconds late. */
int VXSIM_CameraDelaySamples(int id, int ms);
/* For the tests: every video sample of plugged device `id` carries only the first `bytes` bytes of its frame
   (0: the whole frame). */
int VXSIM_CameraShortenSamples(int id, int bytes);
/* For the tests: the bytes last written to an I2C slave register of plugged device `id`; their count, or an
   error. */
int VXSIM_BridgeI2CWritten(int id, int slave, int reg, uint8_t* out, int size);

#ifdef __cplusplus
}
#endif
