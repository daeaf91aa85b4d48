// The library family of exports, through the loaded DLL: error texts, version, unload, the
// writable-directory test and the returned-memory list, with their pointer checks.

#include "Vexoria.h"
#include "support/loaded_library.h"
#include "vx_def_names.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace vx::test {
namespace {

// Calls the library's general exports through the loaded DLL and compares their codes, texts and
// side effects. The fixture asserts that the module is loaded before a test body resolves the
// functions it needs. Pointer checks are provoked with protected pages: a buffer is laid against a
// page that cannot be accessed, so that one byte too many is noticed, and a marker pattern shows
// whether a refused call wrote anything. The directory tests work in a temporary folder and look
// for leftovers before it is removed.
class LibraryExports : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(library.Module(), nullptr); }

    LoadedLibrary library;
};

TEST_F(LibraryExports, EveryNameOfTheDefinitionFileResolvesAndNothingElseIsExported)
{
    std::set<std::string> listed;
    for (const char* name : kDefinitionFileNames) {
        EXPECT_NE(::GetProcAddress(library.Module(), name), nullptr) << name;
        listed.insert(name);
    }
    // The module handle is the address at which the image is mapped, so the relative addresses in
    // its headers become pointers by adding this base.
    const auto* base = reinterpret_cast<const unsigned char*>(library.Module());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The 32-bit header layout is assumed: in a 64-bit image the data directories lie at another
    // offset and this walk would read wrong fields.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> exported;
    // The table holds relative addresses of the names. An export that has only an ordinal does not
    // appear in it.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        exported.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(exported, listed);
    // rfind with position 0 tests the start of the name alone, so a prefix further inside does not
    // count.
    const auto countPrefix = [&](const std::string& prefix) {
        return std::count_if(exported.begin(), exported.end(),
                             [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
    };
    // The two counts add up to the total, 83 + 20 = 103, so no export has any other prefix. Adding
    // an export means changing these numbers along with the definition file.
    EXPECT_EQ(countPrefix("VXRA_"), 83);
    EXPECT_EQ(countPrefix("RESERVED_"), 20);
    EXPECT_EQ(exported.size(), 103u);
}

struct TextCase
{
    int code;
    const char* text;
};

// The texts applications compare against, odd spellings included, and the neighbours of lone codes.
const TextCase kTexts[] = {
    {0, "Function completed successfully."},
    {-8, "Invalid access pointer address."},
    {-11, "The library unload failed."},
    {-107, "I/O pipe index is invalid; reinitialization (close then open) required."},
    {-205, "Device state is invalid; reinitialization (exit then initialization) required."},
    {-214, "Device is required to connect higher SDK version for runnging."},
    {-402, "Invalid overlay handle."},
    {-600, "The extraction from the fingerimage is faild in VXRA_ADDFingerImage and DLL_IsFingerDuplicated"},
    {-603, "Found small extrations in VXMT_MatchingTemplate"},
    {-700, "PAD Property is not enabled."},
    {101, "Camera work is wrong. reset is requied (Only used on VxTraceLogger.)"},
    {102, "VXRA_WRN_CHANNEL_IO_SLEEP_STATUS"},
    {512, "A finger is located on the invalid area"},
    {605, "Spoof initalize failed"},
    {-12, "The errorcode(-12) is not registered."},
    {-108, "The errorcode(-108) is not registered."},
    {-208, "The errorcode(-208) is not registered."},
    {-403, "The errorcode(-403) is not registered."},
    {515, "The errorcode(515) is not registered."},
    {12345, "The errorcode(12345) is not registered."},
};

TEST_F(LibraryExports, ErrorStringGivesTheTextOfEachCodeAndTheUnregisteredTextOtherwise)
{
    auto getErrorString = VX_EXPORT(library, VXRA_GetErrorString);
    for (const TextCase& expected : kTexts) {
        char text[VXRA_STRING_SIZE];
        // The fill leaves no zero in the buffer, so the one that ends the text must come from the
        // call.
        std::memset(text, 'x', sizeof text);
        // An unregistered code is no error of the call: -12 returns VXRA_OK too, with the number
        // put into the text.
        EXPECT_EQ(getErrorString(expected.code, text), VXRA_OK) << expected.code;
        EXPECT_STREQ(text, expected.text);
    }
}

TEST_F(LibraryExports, ErrorStringWritesOnlyTheTextItsZeroIncluded)
{
    auto getErrorString = VX_EXPORT(library, VXRA_GetErrorString);
    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    const char* text = "Function completed successfully.";
    // The text has 32 characters, so 33 bytes lie before the inaccessible page. A call that
    // demanded or cleared a buffer of VXRA_STRING_SIZE would fail here.
    char* exactFit = reinterpret_cast<char*>(pages.EndOfPage(0, std::strlen(text) + 1));
    EXPECT_EQ(getErrorString(0, exactFit), VXRA_OK);
    EXPECT_STREQ(exactFit, text);
    char* oneShort = exactFit + 1;
    // Only 32 bytes remain, one too few for the final zero. The fill also wipes the text of the
    // first call, so even a partial write would show.
    std::memset(oneShort, '#', std::strlen(text));
    EXPECT_EQ(getErrorString(0, oneShort), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(std::string(oneShort, std::strlen(text)), std::string(std::strlen(text), '#'));
}

TEST_F(LibraryExports, BadOutputPointersGiveMinus8AndChangeNothing)
{
    auto getErrorString = VX_EXPORT(library, VXRA_GetErrorString);
    auto getVersion = VX_EXPORT(library, VXRA_GetSDKVersion);
    ProtectedPages pages(3);
    // The marker must be written before the page becomes read-only.
    std::memset(pages.Page(0), '#', pages.PageSize());
    pages.Protect(0, PAGE_READONLY);
    pages.Protect(1, PAGE_NOACCESS);
    // Windows clears PAGE_GUARD at the first access and raises an exception, so a library that
    // probed the page by touching it would use up the guard.
    pages.Protect(2, PAGE_READWRITE | PAGE_GUARD);
    // Null, read-only, inaccessible and guarded memory must all be refused with the same code, by
    // both functions.
    for (unsigned char* output : {static_cast<unsigned char*>(nullptr), pages.Page(0), pages.Page(1), pages.Page(2)}) {
        EXPECT_EQ(getErrorString(-8, reinterpret_cast<char*>(output)), VXRA_ERR_INVALID_POINTER);
        EXPECT_EQ(getVersion(reinterpret_cast<VXRA_SdkVersion*>(output)), VXRA_ERR_INVALID_POINTER);
    }
    EXPECT_EQ(pages.Page(0)[0], '#');
    EXPECT_EQ(pages.Page(0)[255], '#');
    // The guard page is still armed: the library never touched it.
    MEMORY_BASIC_INFORMATION info{};
    ::VirtualQuery(pages.Page(2), &info, sizeof info);
    EXPECT_NE(info.Protect & PAGE_GUARD, 0u);
}

TEST_F(LibraryExports, VersionIsTheBuildSettingAndNeedsAllOfItsRecordWritable)
{
    auto getVersion = VX_EXPORT(library, VXRA_GetSDKVersion);
    VXRA_SdkVersion version;
    std::memset(&version, 'x', sizeof version);
    ASSERT_EQ(getVersion(&version), VXRA_OK);
    EXPECT_STREQ(version.Product, VX_EXPECTED_VERSION);
    EXPECT_STREQ(version.File, VX_EXPECTED_VERSION);
    // This byte was 'x' before the call, so the zero was written by it.
    EXPECT_EQ(version.File[sizeof version.File - 1], '\0');

    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    // Just the last byte of the record is out of reach. The call must refuse the record as a whole
    // and not fill the part that fits.
    auto* almost = reinterpret_cast<VXRA_SdkVersion*>(pages.EndOfPage(0, sizeof(VXRA_SdkVersion) - 1));
    std::memset(almost, '#', sizeof(VXRA_SdkVersion) - 1);
    EXPECT_EQ(getVersion(almost), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(almost->Product[0], '#');
}

TEST_F(LibraryExports, UnloadTearsDownOnceThenHasNothingLeft)
{
    auto unload = VX_EXPORT(library, VXRA_UnloadLibrary);
    EXPECT_EQ(unload(), VXRA_OK);
    // Unload releases what the library holds but does not unmap the DLL, so the function pointer
    // stays valid for a second call, which finds nothing to tear down.
    EXPECT_EQ(unload(), VXRA_ERR_UNLOAD);
    // The library stays usable after an unload.
    char text[VXRA_STRING_SIZE];
    EXPECT_EQ(VX_EXPORT(library, VXRA_GetErrorString)(-11, text), VXRA_OK);
    EXPECT_STREQ(text, "The library unload failed.");
}

TEST_F(LibraryExports, FreeMemoryRefusesNullAndPointersItDidNotHandOut)
{
    auto freeMemory = VX_EXPORT(library, VXRA_FreeMemory);
    int local = 0;
    EXPECT_EQ(freeMemory(nullptr), VXRA_ERR_INVALID_POINTER);
    // A pointer that is not null but unknown to the list gets another code than null does.
    EXPECT_EQ(freeMemory(&local), VXRA_ERR_OUT_OF_MEMORY);
    // An unmapped address is not dereferenced: the list alone decides.
    ProtectedPages pages(1);
    pages.Protect(0, PAGE_NOACCESS);
    EXPECT_EQ(freeMemory(pages.Page(0)), VXRA_ERR_OUT_OF_MEMORY);
}

// A fresh folder under the system's temporary folder, removed with what is left in it.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        char base[MAX_PATH];
        ::GetTempPathA(MAX_PATH, base);
        // GetTempPathA ends its result with a backslash, so the name can follow directly. The
        // process id keeps test programs that run at the same time apart.
        m_path = std::string(base) + "vx-writable-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~TemporaryFolder() { ::RemoveDirectoryA(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

    // The names inside the folder.
    std::set<std::string> Contents() const
    {
        std::set<std::string> names;
        WIN32_FIND_DATAA found{};
        HANDLE search = ::FindFirstFileA((m_path + "\\*").c_str(), &found);
        // A folder that cannot be searched gives the same empty set as an empty one.
        if (search == INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFileA has already delivered an entry, so it is handled before the next one is
        // fetched. The entries "." and ".." are skipped, which lets an empty set stand for an
        // empty folder.
        do {
            if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
                names.insert(found.cFileName);
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
        return names;
    }

private:
    std::string m_path;
};

TEST_F(LibraryExports, WritableDirectoryLeavesNoFileOrFolderBehind)
{
    auto isWritable = VX_EXPORT(library, VXRA_IsWritableDirectory);
    TemporaryFolder folder;
    // Both modes run on the same folder, each with and without a trailing backslash, so a leftover
    // of any of the four calls shows in the check at the end.
    for (int createSubFolder : {0, 1}) {
        EXPECT_EQ(isWritable(folder.Path().c_str(), createSubFolder), VXRA_OK);
        EXPECT_EQ(isWritable((folder.Path() + "\\").c_str(), createSubFolder), VXRA_OK);
    }
    EXPECT_TRUE(folder.Contents().empty());
}

TEST_F(LibraryExports, WritableDirectoryFailsWithMinus102WhereNothingCanBeMade)
{
    auto isWritable = VX_EXPORT(library, VXRA_IsWritableDirectory);
    TemporaryFolder folder;
    // Two levels are missing, so creating a single subfolder cannot succeed either: its parent
    // does not exist.
    const std::string missing = folder.Path() + "\\missing\\deeper";
    // More than 700 characters, far beyond MAX_PATH (260). The path is readable and terminated, so
    // the answer is the output error and not the pointer error.
    const std::string tooLong = folder.Path() + "\\" + std::string(700, 'a');
    for (int createSubFolder : {0, 1}) {
        EXPECT_EQ(isWritable(missing.c_str(), createSubFolder), VXRA_ERR_IO_OUTPUT);
        EXPECT_EQ(isWritable(tooLong.c_str(), createSubFolder), VXRA_ERR_IO_OUTPUT);
    }
    EXPECT_TRUE(folder.Contents().empty());
}

TEST_F(LibraryExports, WritableDirectoryReadsThePathOnlyUpToItsZero)
{
    auto isWritable = VX_EXPORT(library, VXRA_IsWritableDirectory);
    ProtectedPages pages(2);
    pages.Protect(1, PAGE_NOACCESS);
    // Eight characters without a zero fill the page to its end, so the search for the terminator
    // runs into the inaccessible page at the ninth byte.
    char* unterminated = reinterpret_cast<char*>(pages.EndOfPage(0, 8));
    std::memset(unterminated, 'a', 8);
    // The pointer error, not VXRA_ERR_IO_OUTPUT, shows that the string is checked before a
    // directory is tried.
    EXPECT_EQ(isWritable(unterminated, 0), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(isWritable(nullptr, 1), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(isWritable(reinterpret_cast<char*>(pages.Page(1)), 1), VXRA_ERR_INVALID_POINTER);
}

} // namespace
} // namespace vx::test
