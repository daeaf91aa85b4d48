/*
 * VexoriaSim.dll: simulated scanners underneath an unmodified Vexoria.dll.
 *
 * Loading the simulator changes nothing. The first call of VXSIM_Plug (or VXSIM_Redirect) rewrites the import
 * address table of the loaded Vexoria.dll so that its SetupAPI, WinUSB, device-notification and device-file
 * calls reach the simulated USB bus; every other call goes on to Windows. Redirect before the library
 * registers its window for device notifications (its first open or device-count callback): a registration
 * made with Windows itself never hears of simulated devices. All functions use the C calling convention;
 * negative results are errors (VXSIM_ERR_*). Thread-safe. Compiles alone, as C and C++.
 *
 * Images are 8-bit, 500 ppi, top row first, dark ridges on white.
 */
#ifndef VEXORIA_SIM_H
#define VEXORIA_SIM_H

#ifdef __cplusplus
extern "C" {
#endif

#define VXSIM_OK 0
#define VXSIM_ERR_ARGUMENT (-1)    /* a value the call cannot take */
#define VXSIM_ERR_NO_DEVICE (-2)   /* no plugged device of that id */
#define VXSIM_ERR_UNSUPPORTED (-3) /* a device type the simulator does not play yet */
#define VXSIM_ERR_NO_MODULE (-4)   /* the module to redirect is not loaded */
#define VXSIM_ERR_BUS_FULL (-5)    /* at most 32 devices on the bus */

/* Attaches a scanner of device type 1..14 with its default ids and a fresh serial number; returns its id
   (1 and up, never reused). The library is told through WM_DEVICECHANGE before the call returns. The
   camera-type scanner (14) is also listed as a video-capture device. Types played so far: 1 (TARVEN), 2, 3
   and 4 (VALDORIN), 5 and 6 (TARVEN MINI), 7 (ORVELLO, one frame per trigger), 8 and 9 (FENDA, through its
   kernel driver; one frame on pipe 2 per frame request), 10 (VORNAK, which sends no frames), 11 (TUMAR,
   firmware 2.0.0.0; write its firmware registers F0..F3 with VXSIM_WriteRegister before the open to play
   another generation), 12 (ZEPH-7, firmware 1.0.0.0; its registers F0..F3 likewise), 13 (RIMBA) and 14 (the
   camera-type scanner, whose frames come through Media Foundation and whose flash, I2C and sensor registers
   are reached through the stand-in camera bridge); the others give VXSIM_ERR_UNSUPPORTED. */
int VXSIM_Plug(int deviceType);

/* Detaches the device: open handles fail from now on, pending transfers end with an error, the library is
   told before the call returns. */
int VXSIM_Unplug(int id);

/* Puts a finger on the platen, centred, until VXSIM_Lift. The pixels are copied. A sensor sees the print through
   its optics at its own resolution, lit unevenly as its uniformity mask records, over a dark level with a fixed
   column pattern and noise; ridges in contact come out bright on near black. */
int VXSIM_Press(int id, const unsigned char* pixels, int width, int height);
/* Rolls a finger across the platen, then lifts it. The print is the unrolled finger, centred: a band of a third
   of its width is in contact at a time. It lies still at the print's left edge for 1 second, travels to its
   right edge in 2 seconds, and lifts. */
int VXSIM_Roll(int id, const unsigned char* pixels, int width, int height);
/* The same roll by a finger that slips: the print slides `slip` print pixels to the right on the platen while
   it rolls (0 to the print's width; 0 is VXSIM_Roll). */
int VXSIM_RollSlipping(int id, const unsigned char* pixels, int width, int height, int slip);
int VXSIM_Lift(int id);

/* The TARVEN family streams frames of the window its sensor registers select, as many bytes a frame as its
   frame-size registers say, at most one every 50 ms. TARVEN MINI of type 5 reads "not ready" in its cipher
   register until a key block unwraps with the build's key-wrap constants (a failed or corrupted block transfer,
   VXSIM_AddFault, keeps it so); with encryption on, it encrypts each whole 16-byte block of a frame behind its
   first two bytes. Types 1 and 6 take no key and read ready at once. */

/* TUMAR (type 11) takes its key block the same way through registers 0x40 (open), 0x41 (unwrap) and 0x42
   (ready, 1 at power-up); with register 0x43 set it encrypts every whole 16-byte block of its frames. Its
   touch sensor answers command 0x29 with a count of 1500 while a finger lies on the platen and 150 without;
   from firmware 3.0 registers 0x60/0x61 hold an analog level (25050, 26500 with a finger) and 0x66/0x67 its
   base (25000), high byte first. */

/* VALDORIN (types 2, 3, 4) touches the finger on a film sensor of 800 x 750 pixels at 500 ppi, lit by its
   film (FPGA register 0x25). Frames are sent turned, 800 lines of 750 bytes: types 2 and 4 line L = column
   799 - L top to bottom, type 3 bottom to top. Every frame, lit or not, shows a fixed pattern (brighter every
   16th column and 32nd row); column 122 rows 80..109 and column 402 rows 360..389 read 255 while the film
   is lit, and the flash's defect bits mark them. The flash holds the uniformity image on pages 0..1174 and the defect
   bits on pages 1175..1321. */

/* Sensor noise on (1, the default) or off (0): without it a still finger gives identical frames. */
int VXSIM_SetNoise(int id, int enabled);
/* Key buttons of the scanners that have them (TUMAR): bit 0 the first key, bit 1 the second, held until
   changed again. */
int VXSIM_SetKeys(int id, int keys);

/* Plugging with other ids: any field left 0 (or null) takes the device type's default. */
typedef struct VXSIM_PLUG_OPTIONS
{
    int deviceType;
    int vendorId;
    int productId;
    const char* serial; /* property string 1, up to 31 characters */
    int lowerCasePath;  /* 1: the interface path is in lower case, as Windows often gives it */
    /* The instance part of the interface path (default "SIM" and the id), up to 31 letters and digits. Given,
       it names one physical scanner for every process of the session: plugged in two processes, the second
       open of it is refused as Windows refuses it. Otherwise each process has a scanner of its own. */
    const char* instance;
    /* Scanners with a lens (TARVEN): where the factory found the lens off its nominal place, in sensor pixels,
       -128..127. The calibration block records them as pos_row and pos_col, and a library that places its
       window by them sees the platen centred. */
    int lensRowOffset;
    int lensColumnOffset;
    int fullSpeed; /* 1: the scanner sits on a full-speed (USB 1.1) link; the speed query reports it */
} VXSIM_PLUG_OPTIONS;
int VXSIM_PlugWith(const VXSIM_PLUG_OPTIONS* options);

/* Lists a device that is not a scanner under the USB device interface class, with exactly this interface
   path. Opening it is refused. Returns its id; VXSIM_Unplug removes it. */
int VXSIM_PlugForeign(const char* interfacePath);

/* System sleep: VXSIM_Suspend sends WM_POWERBROADCAST PBT_APMSUSPEND to this process's top-level windows, then
   holds every transfer until VXSIM_Resume, which releases them and sends PBT_APMRESUMEAUTOMATIC. */
int VXSIM_Suspend(void);
int VXSIM_Resume(void);

/* Rewrites the imports of a loaded module (null: the program itself); returns the number of import slots
   rewritten. Every plug redirects Vexoria.dll when it is loaded; after a FreeLibrary and a new LoadLibrary
   of it, call this (or plug) again before the library touches a device. */
int VXSIM_Redirect(const char* moduleName);

/* The traffic log: every transfer of every device, in order of completion. */
#define VXSIM_OUT 0       /* host to device (pipe write, driver write) */
#define VXSIM_IN 1        /* device to host */
#define VXSIM_LOG_DATA 64 /* bytes of each transfer kept in the log */
typedef struct VXSIM_TRANSFER
{
    int device;                         /* id of VXSIM_Plug */
    int direction;                      /* VXSIM_OUT or VXSIM_IN */
    int pipe;                           /* pipe index (0..5) */
    int error;                          /* 0, or the Windows error code the transfer ended with */
    int length;                         /* bytes transferred (or asked for, when it failed) */
    unsigned char data[VXSIM_LOG_DATA]; /* the first bytes */
} VXSIM_TRANSFER;
int VXSIM_LogCount(void);
int VXSIM_LogEntry(int index, VXSIM_TRANSFER* entry);
void VXSIM_ClearLog(void);
/* Also appends every later transfer to the file at `path`, a line each: device, direction, pipe, error,
   length and the first byte (-1 when none), in decimal. The lines outlive the process, so a test can see what
   the library sent while its process ended. */
int VXSIM_LogToFile(const char* path);

/* Protocol errors: commands the device model does not know, or malformed ones. A test that sees any has
   found a fault (in the library or in the model). Returns the count; the first messages go to text. */
int VXSIM_ProtocolErrors(char* text, int size);
void VXSIM_ClearProtocolErrors(void);

/* Fault injection. A fault watches the transfers of one device that match its pipe and command, lets `skip`
   of them pass, then acts on `count` of them (0: on all that follow). For an IN fault, `command` is the
   command byte whose reply is affected; -1 in pipe or command matches any. */
#define VXSIM_FAULT_FAIL 1    /* the transfer fails (ERROR_GEN_FAILURE) */
#define VXSIM_FAULT_SHORTEN 2 /* only `value` bytes get through */
#define VXSIM_FAULT_DELAY 3   /* the transfer completes `value` ms late */
#define VXSIM_FAULT_CORRUPT 4 /* byte `offset` is XORed with `value` */
#define VXSIM_FAULT_DROP 5    /* never completes: no reply, or a write that hangs until cancelled */
typedef struct VXSIM_FAULT
{
    int direction; /* VXSIM_OUT or VXSIM_IN */
    int pipe;
    int command;
    int skip;
    int count;
    int action; /* VXSIM_FAULT_* */
    int value;
    int offset;
} VXSIM_FAULT;
/* The camera-type scanner (14) talks through its bridge and Media Foundation, not through pipes, but its
   traffic is logged and faulted as transfers are. A bridge call is a transfer out on pipe 0 whose first byte
   is its code (below), then its address (4 bytes, low first) or its slave and register, then the bytes it
   writes or the count it reads; a read's answer comes in on pipe 1. Each ReadSample is a transfer out on pipe 4
   of the one byte VXSIM_CAMERA_SAMPLE, its sample a transfer in on pipe 4 with that command. A failed call
   returns failure (a failed sample comes with an error), a dropped sample never comes, a short read fails
   with the bytes that came, a short sample holds `value` bytes, and a short request fails. Delays are not
   played here (see VXSIM_CameraDelaySamples). */
#define VXSIM_BRIDGE_FLASH_READ 1
#define VXSIM_BRIDGE_FLASH_WRITE 2
#define VXSIM_BRIDGE_SECTOR_ERASE 3
#define VXSIM_BRIDGE_I2C_WRITE 4
#define VXSIM_BRIDGE_I2C_READ 5
#define VXSIM_BRIDGE_SENSOR_WRITE 6
#define VXSIM_CAMERA_SAMPLE 7
int VXSIM_AddFault(int id, const VXSIM_FAULT* fault);
int VXSIM_ClearFaults(int id);

/* Device state, for tests that set a device up or check what the library wrote. */
#define VXSIM_FPGA 0   /* 8-bit device registers (commands 05, 06) */
#define VXSIM_SENSOR 1 /* 16-bit sensor registers (commands 07, 08) */
#define VXSIM_I2C 2    /* devices behind the I2C bridge (command 21): slave << 16 | register, 8-bit values */
#define VXSIM_MEMORY 3 /* the byte memory of a ZEPH-7 (command 25), addresses 0..255; 0xFF when blank */
int VXSIM_ReadRegister(int id, int space, int reg); /* the value, or an error */
int VXSIM_WriteRegister(int id, int space, int reg, int value);
int VXSIM_SetPropertyString(int id, int propertyId, const char* text);             /* up to 32 bytes */
int VXSIM_WriteMemory(int id, int address, const unsigned char* data, int length); /* EEPROM, 8 KiB */
int VXSIM_ReadMemory(int id, int address, unsigned char* data, int length);
/* The last frame the device sent, as it was before encryption: copies up to size bytes; returns the count. */
int VXSIM_LastPlainFrame(int id, unsigned char* data, int size);

/* VALDORIN of type 2: each of its two film drivers biases the half of the sensor it drives (the first 384
   lines of 800 bytes of a frame, and the rest), which reads dark until the driver's level (I2C register 0x43
   of slaves 0x84 and 0x86) reaches the level given here (default 15, the level after set-up; 256: never). */
int VXSIM_SetFilmDrive(int id, int upperLevel, int lowerLevel);

#ifdef __cplusplus
}
#endif

#endif
