// The uniformity mask of a TARVEN through the loaded DLL: read from the scanner's flash at the first open,
// kept in a cache file in the caller's folder, trusted at later opens after two matching pages, and never
// cached when the device's pages arrive short or fail their sums. Names from the device cannot leave the
// folder, and a folder that does not fit means no cache. Beside it the lens map of the model is kept in a
// data cache file, used while it is whole and sound, and rebuilt and rewritten otherwise.

#include "support/simulated_scanners.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx::test {
namespace {

constexpr int kMaskBytes = 1088 * 1022;
constexpr int kPageBytes = 528;
constexpr int kMaskBytesPerPage = 511;
constexpr int kPages = kMaskBytes / kMaskBytesPerPage; // 2176, no remainder
constexpr uint8_t kPageReadCommand = 0xE8;

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Files directly in a folder.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return names;
}

class MaskCache : public SimulatedScanners
{
protected:
    void SetUp() override
    {
        SimulatedScanners::SetUp();
        char temp[MAX_PATH] = {};
        ::GetTempPathA(sizeof temp, temp);
        folder = std::string(temp) + "vx_mask_" + std::to_string(::GetCurrentProcessId()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::CreateDirectoryA(folder.c_str(), nullptr);
    }

    void TearDown() override
    {
        SimulatedScanners::TearDown();
        RemoveTree(folder);
    }

    static void RemoveTree(const std::string& path)
    {
        WIN32_FIND_DATAA found{};
        HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path + "\\" + name);
                else
                    ::DeleteFileA((path + "\\" + name).c_str());
            } while (::FindNextFileA(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryA(path.c_str());
    }

    // A TARVEN whose lens the factory found `lensRowOffset` rows off its place: its mask differs.
    int PlugTarvenWithLensOffset(const char* serial, int lensRowOffset)
    {
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = 1;
        options.serial = serial;
        options.lensRowOffset = lensRowOffset;
        plugged.push_back(VXSIM_PlugWith(&options));
        return plugged.back();
    }

    // Opens index 0 with the folder and closes it again; the log then holds that open's traffic alone.
    void OpenAndClose(const std::string& cacheFolder)
    {
        VXSIM_ClearLog();
        int handle = -1;
        ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDeviceEx)(0, cacheFolder.c_str(), 0, &handle), 0);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    }

    static int PageReads(int id)
    {
        int reads = 0;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            reads += entry.device == id && entry.direction == VXSIM_OUT && entry.pipe == 2 &&
                     entry.data[0] == kPageReadCommand;
        }
        return reads;
    }

    // The pages as they came from the device (the log keeps the first bytes of each).
    static std::vector<VXSIM_TRANSFER> PagesReceived(int id)
    {
        std::vector<VXSIM_TRANSFER> pages;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device == id && entry.direction == VXSIM_IN && entry.pipe == 5 && entry.length == kPageBytes)
                pages.push_back(entry);
        }
        return pages;
    }

    std::string MaskFile(const char* serial) const { return folder + "\\TARVEN_" + serial + ".um"; }

    std::string folder;
};

// The file's bytes with the offset XOR undone.
std::vector<uint8_t> UndoXor(std::vector<uint8_t> bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ (i & 0xFF));
    return bytes;
}

TEST_F(MaskCache, FirstOpenReadsTheFlashAndCachesTheMaskSecondReadsTwoPages)
{
    const int id = Plug(1, "1234");
    OpenAndClose(folder);
    EXPECT_EQ(PageReads(id), kPages);

    const std::vector<uint8_t> file = ReadWhole(MaskFile("1234"));
    ASSERT_EQ(file.size(), 1111940u);
    const std::vector<uint8_t> plain = UndoXor(file);
    uint32_t sum = 0;
    for (int i = 0; i < kMaskBytes; ++i)
        sum += plain[i];
    const uint32_t checkWord = plain[kMaskBytes] | plain[kMaskBytes + 1] << 8 | plain[kMaskBytes + 2] << 16 |
                               static_cast<uint32_t>(plain[kMaskBytes + 3]) << 24;
    EXPECT_EQ(checkWord, sum);
    const std::vector<VXSIM_TRANSFER> pages = PagesReceived(id);
    ASSERT_EQ(pages.size(), static_cast<size_t>(kPages));
    for (int k = 0; k < kPages; ++k)
        ASSERT_EQ(std::memcmp(pages[k].data, &plain[size_t(k) * kMaskBytesPerPage], VXSIM_LOG_DATA), 0) << k;

    OpenAndClose(folder);
    EXPECT_EQ(PageReads(id), 2);
    EXPECT_EQ(ReadWhole(MaskFile("1234")), file);
}

TEST_F(MaskCache, DamagedFileOrAnotherScannerBringsAFullReadAndARewrite)
{
    const int first = Plug(1, "1234");
    OpenAndClose(folder);
    const std::vector<uint8_t> original = ReadWhole(MaskFile("1234"));
    ASSERT_EQ(original.size(), 1111940u);

    std::vector<uint8_t> damaged = original;
    damaged[600000] ^= 0x01;
    std::ofstream(MaskFile("1234"), std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    OpenAndClose(folder);
    EXPECT_EQ(PageReads(first), kPages);
    EXPECT_EQ(ReadWhole(MaskFile("1234")), original);

    // The same name on a scanner whose lens sits elsewhere: its page 0 differs from the file, so the check
    // stops there and the whole flash is read.
    Unplug(first);
    const int second = PlugTarvenWithLensOffset("1234", 3);
    ASSERT_GT(second, 0);
    OpenAndClose(folder);
    EXPECT_EQ(PageReads(second), 1 + kPages);
    const std::vector<uint8_t> rewritten = ReadWhole(MaskFile("1234"));
    ASSERT_EQ(rewritten.size(), original.size());
    EXPECT_NE(rewritten, original);
    OpenAndClose(folder);
    EXPECT_EQ(PageReads(second), 2);
}

// The file format both ways: a mask whose later pages differ from the device, with a correct check word, is
// trusted, since only the first two pages are compared.
TEST_F(MaskCache, AValidFileWhoseFirstTwoPagesMatchIsUsedAsItStands)
{
    const int id = Plug(1, "1234");
    OpenAndClose(folder);
    std::vector<uint8_t> plain = UndoXor(ReadWhole(MaskFile("1234")));
    ASSERT_EQ(plain.size(), 1111940u);
    plain[700000] ^= 0x10;
    uint32_t sum = 0;
    for (int i = 0; i < kMaskBytes; ++i)
        sum += plain[i];
    for (int i = 0; i < 4; ++i)
        plain[kMaskBytes + i] = static_cast<uint8_t>(sum >> (8 * i));
    const std::vector<uint8_t> edited = UndoXor(plain);
    std::ofstream(MaskFile("1234"), std::ios::binary)
        .write(reinterpret_cast<const char*>(edited.data()), static_cast<std::streamsize>(edited.size()));

    OpenAndClose(folder);
    EXPECT_EQ(PageReads(id), 2);
    EXPECT_EQ(ReadWhole(MaskFile("1234")), edited);
}

TEST_F(MaskCache, AMaskThatArrivesShortOrFailsASumIsNeverCached)
{
    struct Case
    {
        const char* what;
        int action;
        int value;
    } cases[] = {{"short page", VXSIM_FAULT_SHORTEN, 100}, {"wrong sum", VXSIM_FAULT_CORRUPT, 0x5A}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const int id = Plug(1, "1234");
        VXSIM_FAULT fault{VXSIM_IN, 5, kPageReadCommand, 100, 1, test.action, test.value, 10};
        ASSERT_EQ(VXSIM_AddFault(id, &fault), 0);
        OpenAndClose(folder); // a mask that cannot be read does not fail the open
        EXPECT_FALSE(Exists(MaskFile("1234")));
        EXPECT_LE(PageReads(id), 101);
        Unplug(id);
    }
}

TEST_F(MaskCache, DeviceNamesStayInTheFolderAndAnOverlongFolderMeansNoCache)
{
    const std::string nested = folder + "\\a\\b";
    ::CreateDirectoryA((folder + "\\a").c_str(), nullptr);
    ::CreateDirectoryA(nested.c_str(), nullptr);
    const int hostile = Plug(1, "..\\..\\x");
    OpenAndClose(nested);
    std::vector<std::string> written = FilesIn(nested);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"TARVEN.dt", "TARVEN_.._.._x.um"}));
    EXPECT_TRUE(FilesIn(folder + "\\a").empty());
    EXPECT_TRUE(FilesIn(folder).empty());
    Unplug(hostile);

    const int id = Plug(1, "1234");
    const std::string overlong = folder + "\\" + std::string(2000 - folder.size() - 1, 'f');
    for (int open = 0; open < 2; ++open) {
        OpenAndClose(overlong);
        EXPECT_EQ(PageReads(id), kPages) << "open " << open;
    }
    EXPECT_TRUE(FilesIn(folder).empty());
    OpenAndClose("");
    EXPECT_EQ(PageReads(id), kPages);
    EXPECT_TRUE(FilesIn(folder).empty());
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t word)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[word * 4 + i]) << (8 * i);
    return value;
}

void SetWord(std::vector<uint8_t>& bytes, size_t word, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[word * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The check word of the data cache: the sum of the bytes of all words before it.
void Reseal(std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 < bytes.size(); ++i)
        sum += bytes[i];
    SetWord(bytes, bytes.size() / 4 - 1, sum);
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(MaskCache, TheLensMapIsKeptAndADamagedOrUnsoundFileIsRebuilt)
{
    constexpr size_t kMapWords = 800 * 750;
    Plug(1, "1234");
    OpenAndClose(folder);
    const std::string path = folder + "\\TARVEN.dt";
    const std::vector<uint8_t> built = ReadWhole(path);
    ASSERT_EQ(built.size(), 2400004u);
    std::vector<uint8_t> resealed = built;
    Reseal(resealed);
    ASSERT_EQ(resealed, built) << "the last word is the sum of the bytes before it";
    const size_t centre = kMapWords / 2 + 400;
    ASSERT_NE(WordAt(built, centre), 0xFFFFFFFFu);

    struct Case
    {
        const char* what;
        size_t word;
        uint32_t value;
        bool reseal;
        bool rebuilt;
    } cases[] = {
        {"a wrong check word", kMapWords, 0x12345678u, false, true},
        {"a word outside the frame with a right sum", centre, 0xFFFFFC00u, true, true},
        {"a word past the last row with a right sum", centre, (5u << 21) | (1022u << 10), true, true},
        {"a sound table of another map", centre, 0xFFFFFFFFu, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<uint8_t> edited = built;
        SetWord(edited, test.word, test.value);
        if (test.reseal)
            Reseal(edited);
        WriteWhole(path, edited);
        OpenAndClose(folder);
        EXPECT_EQ(ReadWhole(path), test.rebuilt ? built : edited);
    }
    WriteWhole(path, std::vector<uint8_t>(built.begin(), built.end() - 4));
    OpenAndClose(folder);
    EXPECT_EQ(ReadWhole(path), built) << "a short file is rebuilt";
}

TEST_F(MaskCache, TheSecondTarvenMiniKeepsItsMapUnderItsRevisionName)
{
    Plug(6, "1234");
    OpenAndClose(folder);
    std::vector<std::string> written = FilesIn(folder);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"TARVEN MINI_Rev.dt", "TARVEN MINI_Rev_1234.um"}));
    EXPECT_EQ(ReadWhole(folder + "\\TARVEN MINI_Rev.dt").size(), 2400004u);
}

} // namespace
} // namespace vx::test
