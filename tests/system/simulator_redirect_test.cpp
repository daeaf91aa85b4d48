// The simulated scanners underneath the shipped DLL: plugging one rewrites the library's imports, and the
// library's calls on ordinary files still reach Windows through the rewritten slots.

#include "Vexoria.h"
#include "VexoriaSim.h"
#include "support/loaded_library.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vx::test {
namespace {

namespace fs = std::filesystem;

TEST(SimulatedLibrary, PluggingRedirectsTheLibraryWhoseOrdinaryFilesStillWork)
{
    LoadedLibrary library;
    ASSERT_NE(library.Module(), nullptr);
    int id = VXSIM_Plug(1);
    ASSERT_GT(id, 0);
    // At least the file calls that every build of the library imports: CreateFile, WriteFile, CloseHandle.
    EXPECT_GE(VXSIM_Redirect("Vexoria.dll"), 3);

    char folder[MAX_PATH];
    ::GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + "vxsim-redirected.bmp";
    constexpr int kWidth = 30; // rows of 32 bytes in the file
    constexpr int kHeight = 5;
    std::vector<unsigned char> pixels(kWidth * kHeight, 128);
    auto saveBitmap = VX_EXPORT(library, VXRA_SaveBitmapImage);
    ASSERT_EQ(saveBitmap(path.c_str(), pixels.data(), kWidth, kHeight, kWidth, 500, 500), 0);
    EXPECT_EQ(fs::file_size(path), 14u + 40u + 256u * 4u + 32u * kHeight);
    fs::remove(path);
    auto isWritable = VX_EXPORT(library, VXRA_IsWritableDirectory);
    EXPECT_EQ(isWritable(folder, 1), 0);

    EXPECT_EQ(VXSIM_Unplug(id), VXSIM_OK);
    char text[512] = {};
    EXPECT_EQ(VXSIM_ProtocolErrors(text, sizeof text), 0) << text;
}

} // namespace
} // namespace vx::test
