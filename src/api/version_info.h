#pragma once
// CFileVersionInfo reads the fixed version information and the translation table of a module's file.

#include <windows.h>

#include <memory>

namespace vx::api {

class CFileVersionInfo
{
public:
    CFileVersionInfo() = default;
    virtual ~CFileVersionInfo() = default;

    // Reads the version resource of the module's file. True when it holds fixed version information and
    // a "\VarFileInfo\Translation" table; otherwise everything is cleared.
    bool Create(HMODULE module);

    bool IsValid() const { return m_bValid; }
    const VS_FIXEDFILEINFO& FixedInfo() const { return m_FixedInfo; }
    int TranslationCount() const { return m_nTranslationCount; }

private:
    void Clear();
    bool ReadFixedInfo();
    bool ReadTranslations();

    VS_FIXEDFILEINFO m_FixedInfo{};
    std::unique_ptr<unsigned char[]> m_pVersionData;
    const DWORD* m_pTranslations = nullptr; // inside m_pVersionData: language and code page pairs
    int m_nTranslationCount = 0;
    bool m_bValid = false;
};

} // namespace vx::api
