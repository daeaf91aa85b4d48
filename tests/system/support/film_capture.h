#pragma once
// Captures over the simulated film scanners (VALDORIN, RIMBA, ZEPH-7): the finger touches the sensor, so the result
// must show the print laid where it was laid, as evenly lit as the print, without the sensor's fixed pattern
// (brighter every 16th column and 32nd row) and without the pixels that its defect table corrects.

#include "capture_fixture.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace vx::test {

struct Box
{
    int left = 0, right = -1, top = 0, bottom = -1;
};

// The box of the ridges (pixels below 96; the faint rim of a print is left out) of an upright image.
inline Box FingerBox(const std::vector<uint8_t>& image, int width, int height)
{
    Box box{width, -1, height, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (image[static_cast<size_t>(y) * width + x] < 96) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The print as the platen shows it: centred on a white image of the result's size.
inline std::vector<uint8_t> Centred(const Plane& print, int width, int height)
{
    std::vector<uint8_t> canvas(static_cast<size_t>(width) * height, 255);
    const int left = width / 2 - print.Width() / 2;
    const int top = height / 2 - print.Height() / 2;
    for (int y = 0; y < print.Height(); ++y)
        for (int x = 0; x < print.Width(); ++x)
            if (y + top >= 0 && y + top < height && x + left >= 0 && x + left < width)
                canvas[static_cast<size_t>(y + top) * width + x + left] = print.At(x, y);
    return canvas;
}

inline double MeanOf(const std::vector<uint8_t>& image, int width, int left, int right, int top, int bottom)
{
    double sum = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            sum += image[static_cast<size_t>(y) * width + x];
    return sum / ((right - left + 1.0) * (bottom - top + 1.0));
}

// Mean of the columns (or rows) of the box that the sensor's fixed pattern brightens, less the mean of the
// others: near 0 when the pattern was taken off.
inline double PatternContrast(const std::vector<uint8_t>& image, int width, const Box& box, bool columns)
{
    const int period = columns ? 16 : 32;
    const int phase = columns ? 3 : 7;
    double on = 0, off = 0;
    int onCount = 0, offCount = 0;
    const int first = columns ? box.left : box.top;
    const int last = columns ? box.right : box.bottom;
    for (int k = first; k <= last; ++k) {
        const double mean =
            columns ? MeanOf(image, width, k, k, box.top, box.bottom) : MeanOf(image, width, box.left, box.right, k, k);
        (k % period == phase ? on : off) += mean;
        ++(k % period == phase ? onCount : offCount);
    }
    return on / onCount - off / offCount;
}

// A run of pixels down one column that the simulated film sensor reads at full scale while lit.
struct StuckRun
{
    int x, y, length;
};

class FilmCapture : public Capture
{
protected:
    void SetUp() override
    {
        Capture::SetUp();
        char temp[MAX_PATH] = {};
        ::GetTempPathA(sizeof temp, temp);
        folder = std::string(temp) + "vx_film_" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(folder.c_str(), nullptr);
    }

    void TearDown() override
    {
        Capture::TearDown();
        for (const std::string& name : {std::string("VALDORIN"), std::string("RIMBA"), std::string("ZEPH-7")})
            ::DeleteFileA(MaskFile(name).c_str());
        ::RemoveDirectoryA(folder.c_str());
    }

    // Plugs a scanner of the type with firmware 1.minor.patch.
    void PlugWithFirmware(int deviceType, int minor, int patch)
    {
        PlugScanner(deviceType);
        ASSERT_EQ(VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF1, minor), VXSIM_OK);
        ASSERT_EQ(VXSIM_WriteRegister(scanner, VXSIM_FPGA, 0xF2, patch), VXSIM_OK);
    }

    // The result lies where the print lies, as evenly lit and as free of the sensor's fixed pattern as the
    // print itself, and without the stuck pixels given (those that the scanner's defect table corrects).
    void ExpectCleanResult(const Plane& laid, std::span<const StuckRun> stuckRuns)
    {
        std::lock_guard<std::mutex> hold(record.lock);
        const int width = record.image.width;
        const std::vector<uint8_t> print = Centred(laid, width, record.image.height);
        const std::vector<uint8_t>& result = record.upright;
        const Box box = FingerBox(print, width, record.image.height);
        const Box found = FingerBox(result, width, record.image.height);
        for (const auto& [edge, at] : {std::pair{found.left, box.left},
                                       {found.right, box.right},
                                       {found.top, box.top},
                                       {found.bottom, box.bottom}})
            EXPECT_NEAR(edge, at, 4) << "where the print lies, at its size";
        // How much lighter than the print the result is, in the left and the right third of the finger.
        const int third = (box.right - box.left) / 3;
        const auto excess = [&](int left, int right) {
            return MeanOf(result, width, left, right, box.top, box.bottom) -
                   MeanOf(print, width, left, right, box.top, box.bottom);
        };
        EXPECT_NEAR(excess(box.left, box.left + third), excess(box.right - third, box.right), 3.0) << "evenly lit";
        ExpectNoSensorFaults(print, box, stuckRuns);
    }

    // A rolled result is stitched from bands of the print: it shows no more of the fixed pattern than the
    // print does, nor the stuck pixels given, wherever its edges came to lie.
    void ExpectCleanRoll(const Plane& rolled, std::span<const StuckRun> stuckRuns)
    {
        std::lock_guard<std::mutex> hold(record.lock);
        const std::vector<uint8_t> print = Centred(rolled, record.image.width, record.image.height);
        ExpectNoSensorFaults(print, FingerBox(print, record.image.width, record.image.height), stuckRuns);
    }

    // Called with the record locked.
    void ExpectNoSensorFaults(const std::vector<uint8_t>& print, const Box& box, std::span<const StuckRun> stuckRuns)
    {
        const int width = record.image.width;
        const std::vector<uint8_t>& result = record.upright;
        for (const bool columns : {true, false})
            EXPECT_NEAR(PatternContrast(result, width, box, columns), PatternContrast(print, width, box, columns), 2.0)
                << (columns ? "no column pattern" : "no row pattern");
        for (const StuckRun& run : stuckRuns) {
            const int last = run.y + run.length - 1;
            const double beside = (MeanOf(result, width, run.x - 2, run.x - 2, run.y, last) +
                                   MeanOf(result, width, run.x + 2, run.x + 2, run.y, last)) /
                                  2;
            EXPECT_NEAR(MeanOf(result, width, run.x, run.x, run.y, last), beside, 25.0) << "stuck column " << run.x;
        }
    }

    // Opens index 0 with the folder and closes it again; the log then holds that open's traffic alone.
    void OpenAndClose(const char* cacheFolder)
    {
        VXSIM_ClearLog();
        OpenPlugged(cacheFolder);
        ASSERT_EQ(VX_EXPORT(library, VXRA_CloseDevice)(handle), 0);
    }

    // The values of the I2C writes to one register of one slave, in order.
    std::vector<int> I2cWrites(int slave, int reg) const
    {
        std::vector<int> values;
        for (int command : CommandFrames())
            if (frames[static_cast<size_t>(command)].size() == 4 && frames[static_cast<size_t>(command)][1] == slave &&
                frames[static_cast<size_t>(command)][2] == reg)
                values.push_back(frames[static_cast<size_t>(command)][3]);
        return values;
    }

    // Every command frame sent on pipe 0 since the log was cleared (their first bytes); their indexes.
    std::vector<int> CommandFrames() const
    {
        frames.clear();
        std::vector<int> indexes;
        for (int i = 0; i < VXSIM_LogCount(); ++i) {
            VXSIM_TRANSFER entry{};
            VXSIM_LogEntry(i, &entry);
            if (entry.device != scanner || entry.direction != VXSIM_OUT || entry.pipe != 0 || entry.length == 0)
                continue;
            frames.emplace_back(entry.data, entry.data + std::min(entry.length, VXSIM_LOG_DATA));
            indexes.push_back(static_cast<int>(frames.size()) - 1);
        }
        return indexes;
    }

    static long FileSize(const std::string& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
            return -1;
        return static_cast<long>(data.nFileSizeLow);
    }

    // The reply on pipe 5 to the `skip`+1-th command `command` is damaged once.
    void FaultOnReply(int command, int skip, int action, int value, int offset)
    {
        VXSIM_FAULT fault{};
        fault.direction = VXSIM_IN;
        fault.pipe = 5;
        fault.command = command;
        fault.skip = skip;
        fault.count = 1;
        fault.action = action;
        fault.value = value;
        fault.offset = offset;
        ASSERT_GE(VXSIM_AddFault(scanner, &fault), 0);
    }

    mutable std::vector<std::vector<uint8_t>> frames;

    // The scanner's cache file of the uniformity mask in the test's folder.
    std::string MaskFile(const std::string& model) const { return folder + "\\" + model + "_CAP-1.um"; }

    std::string folder;
};

} // namespace vx::test
