/*
 * Loads a module's version resource and checks its fixed part and translation table. Create() runs
 * the steps in order and clears everything if a later one fails, so partial data is not kept.
 */
#include "api/version_info.h"

#include <cstring>

namespace vx::api {

bool CFileVersionInfo::Create(HMODULE module)
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    // A result of MAX_PATH means that the path was cut off.
    if (length == 0 || length >= MAX_PATH)
        return false;
    Clear();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return false;
    m_pVersionData.reset(new unsigned char[size]);
    if (!::GetFileVersionInfoW(path, 0, size, m_pVersionData.get()) || !ReadFixedInfo() || !ReadTranslations()) {
        Clear();
        return false;
    }
    return true;
}

void CFileVersionInfo::Clear()
{
    m_FixedInfo = {};
    m_pVersionData.reset();
    m_pTranslations = nullptr;
    m_nTranslationCount = 0;
    m_bValid = false;
}

bool CFileVersionInfo::ReadFixedInfo()
{
    void* block = nullptr;
    UINT blockSize = 0;
    if (!::VerQueryValueW(m_pVersionData.get(), L"\\", &block, &blockSize) || blockSize < sizeof m_FixedInfo)
        return false;
    std::memcpy(&m_FixedInfo, block, sizeof m_FixedInfo);
    // The signature shows that the block really is a VS_FIXEDFILEINFO.
    m_bValid = m_FixedInfo.dwSignature == VS_FFI_SIGNATURE;
    return m_bValid;
}

bool CFileVersionInfo::ReadTranslations()
{
    void* table = nullptr;
    UINT tableSize = 0;
    if (!::VerQueryValueW(m_pVersionData.get(), L"\\VarFileInfo\\Translation", &table, &tableSize) ||
        tableSize < sizeof(DWORD))
        return false;
    // Points into m_pVersionData, so it lasts only until Clear(). One entry is a DWORD: 8 bytes
    // give a count of 2.
    m_pTranslations = static_cast<const DWORD*>(table);
    m_nTranslationCount = static_cast<int>(tableSize / sizeof(DWORD));
    return true;
}

} // namespace vx::api
