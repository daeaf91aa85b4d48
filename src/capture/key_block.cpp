// The 512-byte key block of the scanners that encrypt their image stream: one bulk frame on pipe 2 between
// two register strobes, the first telling the device that a key block comes, the second that it is complete.

#include "capture/main_capture.h"

#include "VexoriaStatus.h"

#include <windows.h>

namespace vx::capture {

namespace {

constexpr int kKeyOutPipe = 2;
constexpr int kKeyBlockBytes = 512;
constexpr int kKeyPayloadBytes = kKeyBlockBytes - 1; // byte 0 stands in the command position

// The strobe registers and the form of the transfer, by device type.
struct KeyTransfer
{
    int deviceType;
    uint8_t beginRegister;
    uint8_t latchRegister;
    bool checked; // strobe failures end the sequence with -100, with a pause after each write
};
constexpr KeyTransfer kKeyTransfers[] = {
    {kDeviceTypeTarvenMini, 0x30, 0x31, false},
    {kDeviceTypeTumar, 0x40, 0x41, false},
    {kDeviceTypeRimba, 0x30, 0x31, true},
};
constexpr DWORD kCheckedStrobePauseMs = 5;

const KeyTransfer* KeyTransferOf(int deviceType)
{
    for (const KeyTransfer& transfer : kKeyTransfers)
        if (transfer.deviceType == deviceType)
            return &transfer;
    return nullptr;
}

} // namespace

// A failed block transfer ends the sequence with its status: a set-up must not believe that a scanner holds a
// key it never received.
int CMainCapture::_SendEncryptionBlock(const uint8_t* block, int /*unused*/)
{
    const KeyTransfer* transfer = KeyTransferOf(m_DeviceInfo.identity.deviceType);
    if (transfer == nullptr)
        return VXRA_ERR_NOT_SUPPORTED;
    const auto strobe = [&](uint8_t reg, uint8_t value, bool pause) {
        const int status = _WriteFpgaRegister(reg, value);
        if (!transfer->checked)
            return true;
        if (pause && status == VXRA_OK)
            ::Sleep(kCheckedStrobePauseMs);
        return status == VXRA_OK;
    };
    if (!strobe(transfer->beginRegister, 1, true))
        return VXRA_ERR_IO_COMMAND;
    if (const int status = SendKeyBlockFrame(block, transfer->checked); status != VXRA_OK)
        return status;
    if (!strobe(transfer->latchRegister, 1, true) || !strobe(transfer->latchRegister, 0, false))
        return VXRA_ERR_IO_COMMAND;
    return VXRA_OK;
}

// The checked form goes through the ordinary exchange (frame-read and sleep waits, no reply); the others
// send the frame under the engine lock without those waits.
int CMainCapture::SendKeyBlockFrame(const uint8_t* block, bool throughExchange)
{
    if (!throughExchange)
        return m_transport.BulkOutLocked(kKeyOutPipe, block[0], block + 1, kKeyPayloadBytes, 1000);
    uint32_t read = 0;
    return m_transport.BulkOutIn(kKeyOutPipe, block[0], block + 1, kKeyPayloadBytes, -1, nullptr, 0, &read, 5000);
}

} // namespace vx::capture
