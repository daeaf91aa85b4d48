/*
 * Checks how ApplyDeviceModel turns a product id, a product string, a probe reply and a variant
 * number into device info and capture properties. Most tests go through Open, which starts from
 * freshly built structures, so whatever they read afterwards is either a default or something the
 * call wrote. The tests about existing contents fill the structures first and call
 * ApplyDeviceModel directly.
 */
#include "common/device_model.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

struct Opened
{
    bool supported = false;
    DeviceModelInfo info;
    CaptureProperties props;
};

// The default arguments stand for a device without a product string whose probe got no reply (-1).
// The return value is kept in supported, not asserted, so a caller that needs an accepted model
// has to check it.
Opened Open(uint16_t productId, const char* productString = "", int fendaProbeReply = -1, int fendaVariant = 0)
{
    Opened opened;
    opened.supported =
        ApplyDeviceModel({productId, productString, fendaProbeReply, fendaVariant}, opened.info, opened.props);
    return opened;
}

// One row of the model table. productTypeId is listed apart from productId because several ids
// share one: 0x1005 with the string VALDORIN and 0x1011 both report 0x1010.
struct ModelCase
{
    uint16_t productId;
    const char* productString;
    int deviceType;
    const char* name;
    int productTypeId;
    int defaultContrast;
    int imageWidth;
    int imageHeight;
};

TEST(DeviceModel, ProductIdAndStringChooseTheModel)
{
    // The string can override the id, but the id still counts: VALDORIN gives contrast 21 under
    // 0x1005, 18 under 0x1010 and 11 under 0x1011, where the device type changes as well.
    const ModelCase cases[] = {
        {0x1005, "TARVEN", kDeviceTypeTarven, "TARVEN", 0x1005, 21, 800, 750},
        {0x1005, "PLXDEV847HK-T", kDeviceTypeTarven, "TARVEN", 0x1005, 21, 800, 750},
        {0x1005, "VALDORIN", kDeviceTypeValdorin, "VALDORIN", 0x1010, 21, 800, 750},
        {0x1010, "VALDORIN", kDeviceTypeValdorin, "VALDORIN", 0x1010, 18, 800, 750},
        {0x1010, "VALDORIN_ROIC", kDeviceTypeValdorinRoic, "VALDORIN_ROIC", 0x1010, 18, 800, 750},
        {0x1011, "VALDORIN", kDeviceTypeValdorin2, "VALDORIN", 0x1010, 11, 800, 750},
        {0x1021, "", kDeviceTypeTarvenMini2, "TARVEN MINI", 0x1020, 21, 800, 750},
        {0x1101, "", kDeviceTypeOrvello, "ORVELLO", 0x1100, 21, 400, 500},
        {0x1A00, "", kDeviceTypeTumar, "TUMAR", 0x1300, 21, 1600, 1500},
        {0x0036, "", kDeviceTypeTumar, "TUMAR", 0x1300, 21, 1600, 1500},
        {0x0034, "", kDeviceTypeZeph7, "ZEPH-7", 0x1500, 21, 1600, 1000},
        {0x1600, "", kDeviceTypeRimba, "RIMBA", 0x1600, 21, 400, 500},
        {0x1004, "", kDeviceTypeFenda, "FENDA", 0x1004, 34, 288, 352},
        {0x7100, "", kDeviceTypeCamera, "", 0, 0, 400, 500},
    };
    for (const ModelCase& c : cases) {
        // The id is printed in decimal, so a failure for 0x1005 is reported as 4101.
        SCOPED_TRACE(std::to_string(c.productId) + " " + c.productString);
        const Opened opened = Open(c.productId, c.productString);
        ASSERT_TRUE(opened.supported);
        EXPECT_EQ(opened.info.identity.deviceType, c.deviceType);
        EXPECT_STREQ(opened.info.identity.modelName, c.name);
        EXPECT_EQ(opened.info.identity.productTypeId, c.productTypeId);
        EXPECT_EQ(opened.info.defaults.defaultContrast, c.defaultContrast);
        EXPECT_EQ(opened.info.geometry.imageWidth, c.imageWidth);
        EXPECT_EQ(opened.info.geometry.imageHeight, c.imageHeight);
        // One byte per pixel: 800 x 750 must give 600000.
        EXPECT_EQ(opened.info.geometry.imageSize, c.imageWidth * c.imageHeight);
    }
}

TEST(DeviceModel, UnknownIdsAndStringsAreRefusedAndChangeNothing)
{
    // A known id is not enough where the string decides: the match is case-sensitive ("tarven"
    // fails) and a longer string that begins with a model name fails too.
    const struct
    {
        uint16_t productId;
        const char* productString;
    } refused[] = {{0x1011, "OTHER"}, {0x1005, "tarven"}, {0x1010, "VALDORIN-ONE"}, {0x9999, ""}, {0, ""}};
    for (const auto& r : refused) {
        DeviceModelInfo info;
        info.identity.vendorId = 0x1234;
        CaptureProperties props;
        props.sensor.contrast = 7;
        EXPECT_FALSE(ApplyDeviceModel({r.productId, r.productString}, info, props)) << r.productString;
        // None and a raw width of 0 are what a new DeviceModelInfo holds, and 7 is the value set
        // above, so a refusal has to come before the first write to either structure.
        EXPECT_EQ(info.identity.deviceType, kDeviceTypeNone);
        EXPECT_EQ(info.geometry.rawWidth, 0);
        EXPECT_EQ(props.sensor.contrast, 7);
    }
}

// The probe reply selects the sensor and the variant selects the LEDs, independently: no reply
// gives the 360 x 440 raw frame, reply 0x12 gives 316 x 386, and variant 6 brings LEDs where 0 and
// 5 do not.
TEST(DeviceModel, FendaProbeAndModuleChooseSensorAndLeds)
{
    const Opened silent = Open(0x1004, "", -1, 0);
    EXPECT_EQ(silent.info.identity.deviceType, kDeviceTypeFenda);
    EXPECT_EQ(silent.info.geometry.rawWidth, 360);
    EXPECT_EQ(silent.info.geometry.rawHeight, 440);
    EXPECT_EQ(silent.info.geometry.cropX, 60);
    EXPECT_EQ(silent.info.features.ledType, 0);
    EXPECT_EQ(silent.props.roll.rollOption19, 0);

    const Opened second = Open(0x1004, "", 0x12, 5);
    EXPECT_EQ(second.info.identity.deviceType, kDeviceTypeFenda2);
    EXPECT_EQ(second.info.geometry.rawSize, 316 * 386);
    EXPECT_EQ(second.info.identity.fendaVariant, 5);
    EXPECT_EQ(second.info.features.operableLEDs, 0);
    EXPECT_EQ(second.info.features.bLEFilm, 0);

    const Opened withLeds = Open(0x1004, "", 0, 6);
    EXPECT_EQ(withLeds.info.features.ledType, 1);
    EXPECT_EQ(withLeds.info.features.ledCount, 3);
    EXPECT_EQ(withLeds.info.features.operableLEDs, 0x70);
    EXPECT_EQ(withLeds.info.features.bLEFilm, 1);
    // The LED mask goes to the capture properties, not the device info; 0x40 is one of the bits of
    // the operable set 0x70.
    EXPECT_EQ(withLeds.props.sensor.ledMask, 0x40);
}

TEST(DeviceModel, CameraTypeDeliversFiveHundredPpiFromItsSensorResolution)
{
    const Opened camera = Open(0x7100);
    // Two resolutions are kept: the 500 ppi of the delivered image and the 1156 ppi of the sensor
    // it is made from. Mixing them up would scale the image wrongly.
    EXPECT_EQ(camera.info.geometry.resolutionX, 500);
    EXPECT_EQ(camera.info.geometry.nativeResolutionX, 1156);
    EXPECT_EQ(camera.info.geometry.halfRawSize, 311296);
    EXPECT_EQ(camera.info.features.maskSize, 311296);
    EXPECT_EQ(camera.info.features.bCameraDevice, 1);
    EXPECT_EQ(camera.props.sensor.exposureTime, 1260);
    EXPECT_EQ(camera.props.light.lightRange402[1], 55);
}

TEST(DeviceModel, MaskSizeFollowsTheRawFrameWhereTheModelSaysSo)
{
    // The first two models take the raw frame, 1088 * 1022 = 1111936. The other two carry their
    // own numbers: 600425 is not even the 800 x 750 image size of 600000.
    EXPECT_EQ(Open(0x1005, "TARVEN").info.features.maskSize, 1088 * 1022);
    EXPECT_EQ(Open(0x1200).info.features.maskSize, 1088 * 1022);
    EXPECT_EQ(Open(0x1010, "VALDORIN").info.features.maskSize, 600425);
    EXPECT_EQ(Open(0x1300).info.features.maskSize, 4096512);
}

TEST(DeviceModel, ModelsChangeOnlyTheirOwnCaptureProperties)
{
    const Opened tarven = Open(0x1006);
    EXPECT_EQ(tarven.props.tof.touchOnFinger, 0);
    EXPECT_EQ(tarven.props.tof.tofEnabled, 0);
    EXPECT_EQ(tarven.props.tof.tofRollEnabled, 0);
    EXPECT_EQ(tarven.props.roll.rollOption19, 1);

    const Opened tumar = Open(0x1301);
    EXPECT_EQ(tumar.props.tof.touchOnFinger, 1);
    EXPECT_EQ(tumar.props.tof.tofEnabled, 1);
    EXPECT_EQ(tumar.props.light.lightRange402[0], 50);
    EXPECT_EQ(tumar.props.light.lightRange403[1], 70);
    EXPECT_EQ(tumar.props.finishing.property47Value, 1);
    EXPECT_EQ(tumar.info.features.bBeeper, 1);
    EXPECT_EQ(tumar.info.geometry.cropWidth, 1088);

    const Opened zeph = Open(0x1500);
    EXPECT_EQ(zeph.info.features.bUndistortionMap, 0);
    EXPECT_EQ(zeph.info.geometry.rollWidth, 800);
    EXPECT_EQ(zeph.props.sensor.exposureTime, 3000);
    EXPECT_EQ(zeph.info.state.tofLevel, 255);
    EXPECT_EQ(zeph.info.identity.firmwareVersion, -1);
}

TEST(DeviceModel, BestFrameModeKeepsTheModelsTouchOnFingerAside)
{
    DeviceModelInfo info;
    CaptureProperties props;
    // The mode has to be set before the call, because the model's touch-on-finger value of 1 is
    // then diverted to savedTouchOnFinger and the active field becomes 0.
    props.tof.bestFrameMode = 1;
    ASSERT_TRUE(ApplyDeviceModel({0x1100, ""}, info, props));
    EXPECT_EQ(props.tof.touchOnFinger, 0);
    EXPECT_EQ(props.tof.savedTouchOnFinger, 1);
}

TEST(DeviceModel, CallersIdentityWordsSurvive)
{
    DeviceModelInfo info;
    // The vendor id and USB speed come from the caller and must outlive the filling of the other
    // identity fields, while productId is written by the call itself.
    info.identity.vendorId = 0x2B01;
    info.identity.usbSpeed = 3;
    CaptureProperties props;
    ASSERT_TRUE(ApplyDeviceModel({0x1600, ""}, info, props));
    EXPECT_EQ(info.identity.vendorId, 0x2B01);
    EXPECT_EQ(info.identity.productId, 0x1600);
    EXPECT_EQ(info.identity.usbSpeed, 3);
}

} // namespace
} // namespace vx
