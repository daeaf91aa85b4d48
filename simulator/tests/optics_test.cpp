// The simulated TARVEN optics against the library's own image steps: its undistortion map and its flat-field
// gain from the mask that the scanner stores give back the print on the platen, upright, at 500 ppi and
// evenly lit. A simulator whose lens, orientation or shading disagreed with the scanner's would fail here
// before any capture runs.
#include "common/device_model.h"
#include "imaging/vx_algorithm.h"
#include "tarven_session.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr int kFinalWidth = 800;
constexpr int kFinalHeight = 750;
constexpr int kMaskPages = 2176;

struct Model
{
    int deviceType;
    uint16_t productId;
    const char* productString;
    int lensRowOffset = 0;
    int lensColumnOffset = 0;
};
const Model kModels[] = {
    {1, 0x1005, "TARVEN"}, {5, 0x1020, ""}, {6, 0x1021, ""}, {1, 0x1005, "TARVEN", 3, -4}, {6, 0x1021, "", 3, -4},
};

// Each type with the map the library builds for it: types 1 and 5 share one lens, type 6 has its own.
class TarvenOptics : public vxsim_test::TarvenSession, public testing::WithParamInterface<Model>
{
protected:
    void SetUp() override
    {
        TarvenSession::SetUp();
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = GetParam().deviceType;
        options.lensRowOffset = GetParam().lensRowOffset;
        options.lensColumnOffset = GetParam().lensColumnOffset;
        Open(options);
        VXSIM_SetNoise(id_, 0);
        StartCalibratedStream();
        vx::ModelQuery query;
        query.productId = GetParam().productId;
        query.productString = GetParam().productString;
        ASSERT_TRUE(vx::ApplyDeviceModel(query, model_, props_));
        engine_ = std::make_unique<vx::CVxAlgorithm>(&model_, &props_);
        if (TypeSix()) {
            engine_->Calib_BuildUndistortMapType6();
        } else {
            engine_->Calib_BuildUndistortMap();
        }
        engine_->Calib_BuildGainTables(Mask().data());
        vx::FrameInfo& info = engine_->m_frameInfo;
        info.roiLeft = 1;
        info.roiRight = kWidth - 2;
        info.roiTop = 1;
        info.roiBottom = kHeight - 2;
    }

    // The whole mask, read page after page as the library reads it (later pages with a short restart).
    std::vector<uint8_t> Mask()
    {
        std::vector<uint8_t> mask;
        ArmFlash(8, kPageSize);
        for (int number = 0; number < kMaskPages; ++number) {
            if (number > 0) {
                WriteFpga(0x24, 1);
            }
            std::vector<uint8_t> page = FlashExchange(
                0xE8, {static_cast<uint8_t>(number >> 6), static_cast<uint8_t>(number << 2), 0, 0, 0, 0, 0}, kPageSize);
            EXPECT_EQ(page.size(), static_cast<size_t>(kPageSize));
            mask.insert(mask.end(), page.begin(), page.begin() + kMaskBytesPerPage);
        }
        return mask;
    }

    // The frame brought to the final geometry, with or without the flat-field gain; ridges bright.
    std::vector<uint8_t> Final(const std::vector<uint8_t>& frame, bool gain)
    {
        std::vector<uint8_t> corrected = frame;
        if (gain) {
            engine_->Image_ApplyGainInRoi(frame.data(), corrected.data());
        }
        std::vector<uint8_t> final(static_cast<size_t>(kFinalWidth) * kFinalHeight);
        if (TypeSix()) {
            engine_->Image_UndistortType6(corrected.data(), final.data());
        } else {
            engine_->Image_Undistort(corrected.data(), final.data());
        }
        return final;
    }

    static bool TypeSix() { return GetParam().deviceType == 6; }

    // The window as the camera set-up places it from the calibration block: TARVEN moves it up by pos_row and
    // right by pos_col, type 6 the other way.
    void StartCalibratedStream()
    {
        std::vector<uint8_t> block = Exchange(0x03, {0xC0, 0x1F, 0x3D}, 61);
        ASSERT_EQ(block.size(), 61u);
        EXPECT_EQ(std::accumulate(block.begin() + 1, block.begin() + 12, 0) & 0xFF, block[12]) << "checksum";
        EXPECT_EQ(block[13], 0xF2);
        int posRow = static_cast<int8_t>(block[7]);
        int posColumn = static_cast<int8_t>(block[8]);
        EXPECT_EQ(posRow, GetParam().lensRowOffset);
        EXPECT_EQ(posColumn, GetParam().lensColumnOffset);
        int sign = TypeSix() ? 1 : -1;
        StartStream(sign * posRow, -sign * posColumn);
    }

    void Press(const std::vector<uint8_t>& print)
    {
        ASSERT_EQ(VXSIM_Press(id_, print.data(), kFinalWidth, kFinalHeight), VXSIM_OK);
    }

    // The largest over the smallest mean of 50 x 50 blocks, 40 pixels in from the edges.
    static double BlockSpread(const std::vector<uint8_t>& final)
    {
        double low = 1e9, high = 0;
        for (int y0 = 40; y0 + 50 <= kFinalHeight - 40; y0 += 50) {
            for (int x0 = 40; x0 + 50 <= kFinalWidth - 40; x0 += 50) {
                double sum = 0;
                for (int y = y0; y < y0 + 50; ++y) {
                    for (int x = x0; x < x0 + 50; ++x) {
                        sum += final[static_cast<size_t>(y) * kFinalWidth + x];
                    }
                }
                low = std::min(low, sum / 2500);
                high = std::max(high, sum / 2500);
            }
        }
        return high / low;
    }

    // The share of pixels, 20 in from the edges, where the print has a ridge exactly where the result is bright.
    static double Agreement(const std::vector<uint8_t>& print, const std::vector<uint8_t>& final)
    {
        int compared = 0, agreeing = 0;
        for (int y = 20; y < kFinalHeight - 20; ++y) {
            for (int x = 20; x < kFinalWidth - 20; ++x) {
                size_t index = static_cast<size_t>(y) * kFinalWidth + x;
                ++compared;
                agreeing += (print[index] == 0) == (final[index] > 40);
            }
        }
        return static_cast<double>(agreeing) / compared;
    }

    vx::DeviceModelInfo model_{};
    vx::CaptureProperties props_{};
    std::unique_ptr<vx::CVxAlgorithm> engine_;
};

TEST_P(TarvenOptics, TheMasksGainEvensOutTheShadingOfAFullContact)
{
    Press(std::vector<uint8_t>(static_cast<size_t>(kFinalWidth) * kFinalHeight, 0));
    std::vector<uint8_t> frame = Frame();
    double shaded = BlockSpread(Final(frame, false));
    double corrected = BlockSpread(Final(frame, true));
    EXPECT_GT(shaded, 1.15) << "the frame itself is unevenly lit";
    EXPECT_LT(corrected, 1.04) << "corrected with its mask it is even";
}

TEST_P(TarvenOptics, APrintComesBackUprightAndAtItsOwnScale)
{
    // Blocks of 25 pixels with a diagonal through them and a bar along the top-left edges: any mirror, turn,
    // shift or change of scale moves them.
    std::vector<uint8_t> print(static_cast<size_t>(kFinalWidth) * kFinalHeight);
    for (int y = 0; y < kFinalHeight; ++y) {
        for (int x = 0; x < kFinalWidth; ++x) {
            bool ridge = ((x / 25 + y / 25) % 3 == 0) || (x < 100 && y < 300) || std::abs(x - y) < 6;
            print[static_cast<size_t>(y) * kFinalWidth + x] = ridge ? 0 : 255;
        }
    }
    Press(print);
    EXPECT_GT(Agreement(print, Final(Frame(), true)), 0.97);
    if (GetParam().lensRowOffset != 0) {
        StartStream();
        EXPECT_LT(Agreement(print, Final(Frame(), true)), 0.9) << "the nominal window is off the lens";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, TarvenOptics, testing::ValuesIn(kModels),
                         [](const testing::TestParamInfo<Model>& param) {
                             return "Type" + std::to_string(param.param.deviceType) +
                                    (param.param.lensRowOffset != 0 ? "LensOffCentre" : "");
                         });

} // namespace
