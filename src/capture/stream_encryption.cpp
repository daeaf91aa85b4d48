// The encrypted image stream of the TARVEN family, RIMBA and TUMAR. Every sensor set-up installs a new random key in
// the engine's image cipher, sends its round keys wrapped to the scanner and waits for the scanner's ready register;
// the frame reads then decrypt with that key. The engine remembers whether the last set-up both delivered its key and
// saw the scanner ready: without both, decrypting would turn noise into "images", so encryption cannot be switched on
// and, when it is on, frame reads fail.

#include "capture/main_capture.h"

#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vx::capture {

// The registers and limits of one family's set-up (device registers, commands 5 and 6).
struct EncryptionMember
{
    uint32_t lowestFirmware; // major.minor.patch.build
    uint8_t readyRegister;   // reads 1 once the scanner holds the key
    uint8_t firstRegister;   // written 0 after the polls
    uint8_t enableRegister;  // 1 encrypts the frames
    int readyPolls;
};

namespace {

constexpr EncryptionMember kTarvenMember = {0x00010100, 0x32, 0x30, 0x33, 31};
constexpr EncryptionMember kRimbaMember = {0x01000300, 0x32, 0x30, 0x33, 101};
constexpr EncryptionMember kTumarMember = {0x03000000, 0x42, 0x40, 0x43, 31};

constexpr DWORD kReadyPollPauseMs = 100;
constexpr uint32_t kReadyReadTimeoutMs = 5000;
constexpr uint8_t kReady = 1;
constexpr int kEncryptedLead = 2; // the scanner sends its first two bytes in the clear
constexpr uint32_t kFirmwareWithEncryption = 0x10100;

bool SystemRandom(void* /*context*/, uint8_t* out, size_t count)
{
    return BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

// The devices whose property 39 switches encryption: the register and whether a key can reach them.
struct EncryptionSwitch
{
    int deviceType;
    uint8_t enableRegister;
    bool receivesKey; // type 6 is never sent a key: its frames could not be decrypted
};
constexpr EncryptionSwitch kSwitches[] = {
    {kDeviceTypeTarvenMini, 0x33, true},
    {kDeviceTypeTarvenMini2, 0x43, false},
    {kDeviceTypeRimba, 0x33, true},
    {kDeviceTypeTumar, 0x43, true},
};

const EncryptionSwitch* SwitchOf(int deviceType)
{
    for (const EncryptionSwitch& entry : kSwitches)
        if (entry.deviceType == deviceType)
            return &entry;
    return nullptr;
}

} // namespace

int CMainCapture::_InitEncryption_Tarven()
{
    return InitEncryption(kTarvenMember);
}

int CMainCapture::_InitEncryption_Rimba()
{
    return InitEncryption(kRimbaMember);
}

int CMainCapture::_InitEncryption_Tumar()
{
    return InitEncryption(kTumarMember);
}

int CMainCapture::InitEncryption(const EncryptionMember& member)
{
    m_Encryption.keyInstalled = 0;
    if (static_cast<uint32_t>(_GetFirmwareVersion(true)) < member.lowestFirmware)
        return VXRA_ERR_NOT_SUPPORTED;
    if (m_pAlgorithm == nullptr || !m_pAlgorithm->HasCipher())
        return VXRA_ERR_NOT_SUPPORTED;
    const bool delivered = SendNewKey();
    const bool ready = PollEncryptionReady(member.readyRegister, member.readyPolls);
    _TraceLog(VXRA_OK, "%s", ready ? "Encryption Initialization succeeded." : "Encryption Initialization failed.");
    _WriteFpgaRegister(member.firstRegister, 0);
    _WriteFpgaRegister(member.enableRegister, m_CaptureProps.encryption.imageEncryption ? 1 : 0);
    m_Encryption.keyInstalled = delivered && ready ? 1 : 0;
    return VXRA_OK;
}

// A new random key in the engine's cipher, its round keys wrapped by a second cipher and sent. False when
// no random key could be drawn (nothing is sent then) or the transfer failed.
bool CMainCapture::SendNewKey()
{
    CImageCipher& cipher = *m_pAlgorithm->m_pCipher;
    if (!cipher.SetRandomKey(SystemRandom, nullptr))
        return false;
    CImageCipher::KeyBlock roundKeys{};
    std::memcpy(roundKeys.data(), cipher.RoundKeyBlock(), roundKeys.size());
    const CImageCipher wrapper(roundKeys.data());
    std::array<uint8_t, CImageCipher::kWrappedSize> wrapped{};
    wrapper.WrapKeySchedule(roundKeys.data(), wrapped.data());
    return _SendEncryptionBlock(wrapped.data(), 0) == VXRA_OK;
}

// A failed read counts as not ready; the polls go on.
bool CMainCapture::PollEncryptionReady(uint8_t readyRegister, int polls)
{
    for (int poll = 0; poll < polls; ++poll) {
        ::Sleep(kReadyPollPauseMs);
        uint8_t value = 0;
        if (_ReadFpgaRegister(readyRegister, &value, kReadyReadTimeoutMs) == VXRA_OK && value == kReady)
            return true;
    }
    return false;
}

bool CMainCapture::IsEncryptionSwitchable() const
{
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeTarvenMini:
        return m_DeviceInfo.identity.firmwareVersion >= static_cast<int>(kFirmwareWithEncryption);
    case kDeviceTypeTarvenMini2:
        return m_DeviceInfo.identity.firmwareVersion != 0;
    case kDeviceTypeRimba:
        return static_cast<uint32_t>(m_DeviceInfo.identity.firmwareVersion) >= kRimbaMember.lowestFirmware;
    case kDeviceTypeTumar:
        return static_cast<uint32_t>(m_DeviceInfo.identity.firmwareVersion) >= kTumarMember.lowestFirmware;
    default:
        return false;
    }
}

// Property 39. -203 while the capture thread steps; -3 where encryption cannot work; -10 when the scanner
// does not hold the engine's key; else the status of the register write.
int CMainCapture::SetImageEncryption(int on)
{
    const EncryptionSwitch* entry = SwitchOf(m_DeviceInfo.identity.deviceType);
    if (entry == nullptr || !IsEncryptionSwitchable())
        return VXRA_ERR_NOT_SUPPORTED;
    if (m_State.inCaptureStep)
        return VXRA_ERR_DEVICE_IN_USE;
    int& field = m_CaptureProps.encryption.imageEncryption;
    if (field == on)
        return VXRA_OK;
    if (on && !entry->receivesKey)
        return VXRA_ERR_NOT_SUPPORTED;
    if (m_DeviceInfo.identity.deviceType == kDeviceTypeRimba)
        return SetImageEncryptionBySetUp(on);
    if (on && !m_Encryption.keyInstalled)
        return VXRA_ERR_COMMAND;
    if (const int status = _WriteFpgaRegister(entry->enableRegister, on ? 1 : 0); status != VXRA_OK)
        return status;
    field = on;
    return VXRA_OK;
}

// RIMBA switches by a new sensor set-up, which sends a new key and writes the enable register as the field
// says. Without a key that arrived the stream stays plain.
int CMainCapture::SetImageEncryptionBySetUp(int on)
{
    int& field = m_CaptureProps.encryption.imageEncryption;
    field = on;
    _ReinitializeCamera();
    if (!on || m_Encryption.keyInstalled)
        return VXRA_OK;
    field = 0;
    _WriteFpgaRegister(kRimbaMember.enableRegister, 0);
    return VXRA_ERR_COMMAND;
}

// The frame as read (count bytes of `work`, followed by 16 zeroed spare bytes) into `destination`. With
// encryption on, the bytes behind the first two are kept as they came (the encrypted copies of the live view)
// and decrypted into the same place of the destination, whose first two bytes are left as they were.
bool CMainCapture::DeliverFrame(const uint8_t* work, uint8_t* destination, int count)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    if (!m_CaptureProps.encryption.imageEncryption) {
        std::memcpy(destination, work, static_cast<size_t>(count));
        return true;
    }
    if (!m_Encryption.keyInstalled || count <= kEncryptedLead || !a.HasCipher())
        return false;
    const size_t encrypted = static_cast<size_t>(count - kEncryptedLead);
    std::memcpy(a.m_pEncryptedSource.data(), work + kEncryptedLead, encrypted);
    const size_t shown = std::min(encrypted, static_cast<size_t>(m_DeviceInfo.geometry.imageSize));
    std::memcpy(a.m_pEncryptedCopy.data(), a.m_pEncryptedSource.data(), shown);
    a.m_pCipher->Decrypt(work + kEncryptedLead, encrypted, destination + kEncryptedLead);
    return true;
}

// TUMAR encrypts the whole frame. The encrypted copies hold a raw frame's length: a shorter frame (the
// quarter-size preview, the roll window) is repeated to fill them. The frame is decrypted in place.
bool CMainCapture::DeliverTumarFrame(uint8_t* frame, int count)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    if (!m_CaptureProps.encryption.imageEncryption)
        return true;
    if (!m_Encryption.keyInstalled || count <= 0 || !a.HasCipher())
        return false;
    const size_t length = std::min(a.m_pEncryptedSource.size(), static_cast<size_t>(m_DeviceInfo.geometry.rawSize));
    for (size_t at = 0; at < length; at += static_cast<size_t>(count))
        std::memcpy(a.m_pEncryptedSource.data() + at, frame, std::min(length - at, static_cast<size_t>(count)));
    std::memcpy(a.m_pEncryptedCopy.data(), a.m_pEncryptedSource.data(), std::min(length, a.m_pEncryptedCopy.size()));
    a.m_pCipher->Decrypt(frame, static_cast<size_t>(count), frame);
    return true;
}

} // namespace vx::capture
