// The optical sensor of the simulated TARVEN scanners: frames follow the registers and the finger, and the
// uniformity mask in the flash records the same shading as the frames.
#include "tarven_session.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vxsim_test::WaitUntil;

constexpr int kPrintWidth = 800; // the platen at 500 ppi
constexpr int kPrintHeight = 750;

// A print with a ridge (0) wherever `ridge` holds, white elsewhere.
template <typename Ridge> std::vector<uint8_t> Print(Ridge ridge)
{
    std::vector<uint8_t> print(static_cast<size_t>(kPrintWidth) * kPrintHeight);
    for (int y = 0; y < kPrintHeight; ++y) {
        for (int x = 0; x < kPrintWidth; ++x) {
            print[static_cast<size_t>(y) * kPrintWidth + x] = ridge(x, y) ? 0 : 255;
        }
    }
    return print;
}

const std::vector<uint8_t> kFullContact = Print([](int, int) { return true; });

class TarvenSensor : public vxsim_test::TarvenSession
{
protected:
    void SetUp() override
    {
        TarvenSession::SetUp();
        Open(1);
        VXSIM_SetNoise(id_, 0);
        StartStream();
    }

    void Press(const std::vector<uint8_t>& print)
    {
        ASSERT_EQ(VXSIM_Press(id_, print.data(), kPrintWidth, kPrintHeight), VXSIM_OK);
    }

    // Mean of a block of a full frame.
    static double Mean(const std::vector<uint8_t>& frame, int x0, int y0, int size = 32, int width = kWidth)
    {
        double sum = 0;
        for (int y = y0; y < y0 + size; ++y) {
            for (int x = x0; x < x0 + size; ++x) {
                sum += frame[static_cast<size_t>(y) * width + x];
            }
        }
        return sum / (size * size);
    }
};

TEST_F(TarvenSensor, FrameSizeFollowsTheSizeRegistersAndArrivesAsTheLibraryReadsIt)
{
    std::vector<uint32_t> reads;
    EXPECT_EQ(Frame(kWidth * kHeight, &reads).size(), 1111936u);
    EXPECT_EQ(reads, (std::vector<uint32_t>{1048576, 63360}));

    // Two frames in one read: each is as long as the size registers say, whatever the window.
    struct Case
    {
        int width, height, size;
    };
    Press(Print([](int x, int y) { return (x + y) % 7 < 3; }));
    for (Case window : {Case{640, 480, 640 * 480}, Case{640, 480, 1000}, Case{100, 100, 12000}}) {
        StartStream(0, 0, window.width, window.height, window.size);
        std::vector<uint8_t> frames = Frame(2 * window.size);
        ASSERT_EQ(frames.size(), 2u * window.size) << window.width << " x " << window.height;
        EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + window.size, frames.begin() + window.size));
        if (window.size > window.width * window.height) {
            EXPECT_EQ(frames[window.size - 1], 0) << "beyond the window the frame is padded";
        }
    }
}

TEST_F(TarvenSensor, NoFramesFlowUntilTheStreamIsOn)
{
    WriteFpga(0x01, 0);
    uint8_t buffer[1024];
    EXPECT_EQ(transport_.BulkIn(kFramePipe, buffer, sizeof buffer, nullptr, kTimeoutMs), VXRA_ERR_IO_INPUT_TIMEOUT);
}

TEST_F(TarvenSensor, TheWindowRegistersSelectWhatTheFrameShows)
{
    Press(Print([](int x, int y) { return (x / 9 + y / 13) % 2 == 0; }));
    std::vector<uint8_t> centred = Frame();
    StartStream(40, 100);
    std::vector<uint8_t> shifted = Frame();
    for (int y : {200, 500, 800}) {
        for (int x : {150, 544, 900}) {
            EXPECT_EQ(shifted[static_cast<size_t>(y) * kWidth + x],
                      centred[static_cast<size_t>(y + 40) * kWidth + x + 100])
                << x << ", " << y;
        }
    }
}

TEST_F(TarvenSensor, BrightnessFollowsGainExposureAndFilm)
{
    Press(kFullContact);
    std::vector<uint8_t> dark = [&] {
        VXSIM_Lift(id_);
        std::vector<uint8_t> frame = Frame();
        Press(kFullContact);
        return frame;
    }();
    auto signal = [&] {
        std::vector<uint8_t> frame = Frame();
        return Mean(frame, 528, 495) - Mean(dark, 528, 495);
    }();
    double reference = signal;
    ASSERT_GT(reference, 40);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        double factor;
    };
    const Case cases[] = {
        {"half the exposure", [&] { WriteSensor(9, 1500); }, 0.5},
        {"digital gain 2", [&] { WriteSensor(0x35, 0x0139); }, 1.0},
        {"analog gain 0x5C", [&] { WriteSensor(0x35, 0x5C); }, 0.8},
        {"film level 10", [&] { Exchange(0x16, {10}, 0); }, 1.5},
        {"film off", [&] { Exchange(0x14, {2}, 0); }, 0.0},
    };
    for (const Case& change : cases) {
        change.change();
        std::vector<uint8_t> frame = Frame();
        double measured = Mean(frame, 528, 495) - Mean(dark, 528, 495);
        EXPECT_NEAR(measured / reference, change.factor, 0.05) << change.what;
        WriteSensor(9, 3000);
        WriteSensor(0x35, 0x73);
        Exchange(0x16, {6}, 0);
        Exchange(0x14, {1}, 0);
    }
}

// Every type of the family: an asymmetric print comes out the right way round, bright on near black.
class EveryTarven : public TarvenSensor, public testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        TarvenSession::SetUp();
        Open(GetParam());
        VXSIM_SetNoise(id_, 0);
        StartStream();
    }
};

TEST_P(EveryTarven, RidgesAreBrightOnNearBlackAndTheImageIsUpright)
{
    std::vector<uint8_t> empty = Frame();
    EXPECT_LT(*std::max_element(empty.begin(), empty.end()), 12) << "an empty platen is near black";
    EXPECT_GT(*std::min_element(empty.begin(), empty.end()), 4);

    // Ridges only in the top-left quarter of the platen.
    Press(Print([](int x, int y) { return x < kPrintWidth / 2 && y < kPrintHeight / 2; }));
    std::vector<uint8_t> frame = Frame();
    double topLeft = Mean(frame, 300, 300);
    EXPECT_GE(topLeft, 50);
    EXPECT_LE(topLeft, 80);
    EXPECT_LT(Mean(frame, 750, 300), 12) << "not mirrored";
    EXPECT_LT(Mean(frame, 300, 700), 12) << "not upside down";
    EXPECT_LT(Mean(frame, 750, 700), 12);
}

INSTANTIATE_TEST_SUITE_P(Types, EveryTarven, testing::Values(1, 5, 6));

// The mask is the factory's frame of a white target over the factory window. Divided by it, the signal of a
// full contact is even although the illumination is not.
TEST_F(TarvenSensor, TheStoredMaskShowsTheShadingOfTheFrames)
{
    std::vector<uint8_t> dark = Frame();
    Press(kFullContact);
    std::vector<uint8_t> lit = Frame();
    std::vector<double> ratios, masks;
    for (int y : {60, 511, 960}) {
        for (int x : {60, 544, 1020}) {
            size_t index = static_cast<size_t>(y) * kWidth + x;
            std::vector<uint8_t> page = Page(static_cast<int>(index / kMaskBytesPerPage));
            ASSERT_EQ(page.size(), static_cast<size_t>(kPageSize));
            double mask = page[index % kMaskBytesPerPage];
            masks.push_back(mask);
            ratios.push_back((lit[index] - dark[index]) / mask);
        }
    }
    auto [lowMask, highMask] = std::minmax_element(masks.begin(), masks.end());
    auto [lowRatio, highRatio] = std::minmax_element(ratios.begin(), ratios.end());
    EXPECT_GT(*highMask / *lowMask, 1.2) << "the illumination is uneven";
    EXPECT_LT(*highRatio / *lowRatio, 1.05) << "but the mask evens it out";
    EXPECT_GT(masks[5], masks[3]) << "brighter to the right";
}

TEST_F(TarvenSensor, ARollHoldsStillThenMovesTheContactFromLeftToRightThenLifts)
{
    Frame(); // the sensor works out what its window sees before the finger comes
    ASSERT_EQ(VXSIM_Roll(id_, kFullContact.data(), kPrintWidth, kPrintHeight), VXSIM_OK);
    auto contactCentre = [&] {
        std::vector<uint8_t> frame = Frame();
        const uint8_t* row = frame.data() + static_cast<size_t>(kHeight / 2) * kWidth;
        double weight = 0, moment = 0;
        for (int x = 0; x < kWidth; ++x) {
            double lit = std::max(row[x] - 12, 0);
            weight += lit;
            moment += lit * x;
        }
        EXPECT_GT(weight, 0) << "part of the finger touches all through the roll";
        return weight > 0 ? moment / weight : 0.0;
    };
    // The roll keeps the pace of the frames, 50 ms each however slowly they are read: it holds still for
    // its first 20 frames, crosses in the next 40, and lifts. A host that reads at half the pace sees it all.
    std::vector<double> held, rolling;
    for (int frame = 0; frame < 18; ++frame) {
        held.push_back(contactCentre());
    }
    Frame();
    Frame();
    for (int frame = 20; frame < 56; ++frame) {
        std::this_thread::sleep_for(50ms);
        rolling.push_back(contactCentre());
    }
    EXPECT_LT(*std::max_element(held.begin(), held.end()) - *std::min_element(held.begin(), held.end()), 2.0)
        << "the finger waits on its first edge";
    EXPECT_TRUE(std::is_sorted(rolling.begin(), rolling.end()));
    EXPECT_GT(rolling.back() - rolling.front(), 300) << "most of the way across";
    EXPECT_TRUE(WaitUntil([&] { return Exchange(0x15, {}, 1) == std::vector<uint8_t>{0}; }, 10s))
        << "lifted once nobody reads its frames";
    std::vector<uint8_t> after = Frame();
    EXPECT_LT(*std::max_element(after.begin(), after.end()), 12);
}

TEST_F(TarvenSensor, NoiseIsSeededAndSwitchable)
{
    Press(kFullContact);
    EXPECT_EQ(Frame(), Frame()) << "without noise a still finger gives identical frames";
    VXSIM_SetNoise(id_, 1);
    std::vector<uint8_t> first = Frame();
    std::vector<uint8_t> second = Frame();
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        differing += first[i] != second[i];
        EXPECT_LE(std::abs(first[i] - second[i]), 4) << i;
        if (std::abs(first[i] - second[i]) > 4) {
            break;
        }
    }
    EXPECT_GT(differing, first.size() / 2);
    EXPECT_EQ(VXSIM_SetNoise(id_, 2), VXSIM_ERR_ARGUMENT);
}

} // namespace
