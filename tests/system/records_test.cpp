// The finger records through the loaded DLL over simulated scanners: a captured finger is described as
// result-image records, stored, found again in a second capture of it and not in another finger, and written
// as standard records that read back; the geometry check refuses what it cannot judge and, on a four-finger
// scanner, tells a right hand from a left one.

#include "support/png_reader.h"
#include "support/reference_data.h"
#include "support/simulated_scanners.h"
#include "support/synthetic/synthetic_print.h"
#include "support/trace_collector.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vx::test {
namespace {

constexpr int kEventPreview = 2;
constexpr int kEventResultEx = 12;
constexpr int kImageTypeFlatSingle = 2;
constexpr int kImageTypeFourFingers = 4;
constexpr unsigned kAutoCapture = 2;
constexpr int kTumar = 11;
// What the record call returns when no undescribed result is waiting: before a capture, after a
// time-out and on a second call for the same result.
constexpr int kNoResultWaiting = 400;
// Ten bits, one for each finger position; the store, duplicate and geometry calls take positions
// as such masks.
constexpr int kAllPositions = 0x03FF;

// The callbacks write these counters while the test polls them, hence the atomics. The status
// starts at 1 so that it cannot pass for the success code 0 before a result has come.
struct Events
{
    std::atomic<int> previews{0};
    std::atomic<int> results{0};
    std::atomic<int> status{1};
};

// The callbacks are registered as plain void pointers, so the compiler cannot check their
// parameters or calling convention; both must match what the library calls.
void __stdcall OnPreview(int, void* context, ImageData)
{
    ++static_cast<Events*>(context)->previews;
}

void __stdcall OnResult(int, void* context, int status, ImageData, int, int, int, ImageData*, SegmentPosition*)
{
    auto& events = *static_cast<Events*>(context);
    // The status is stored before the count goes up, because CaptureOf waits for the count and
    // then reads the status. In the other order it could read the status of the capture before.
    events.status = status;
    ++events.results;
}

// A copy of an image that the library lent, with the record that describes it.
struct KeptImage
{
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;

    // The returned image points into this object's pixels, so it may be used only while the object
    // lives and its vector is not resized. A temporary is enough for an argument, since it lasts
    // until the call has returned.
    ImageData Data() const
    {
        ImageData image{};
        image.buffer = const_cast<uint8_t*>(pixels.data());
        image.width = width;
        image.height = height;
        // The negative pitch marks rows that are stored bottom-up, the order in which the
        // library's records hold them.
        image.pitch = -width;
        image.resolutionX = image.resolutionY = 500;
        image.bitsPerPixel = 8;
        return image;
    }
};

KeptImage Keep(const ResultImageRecord& record)
{
    return {std::vector<uint8_t>(record.pixels, record.pixels + record.imageLength), record.width, record.height};
}

// The same print moved on the platen by a few pixels, as a second press of one finger lands.
Plane Shifted(const Plane& print, int dx, int dy)
{
    Plane moved(print.Width(), print.Height(), 255);
    for (int y = 0; y < print.Height(); ++y)
        for (int x = 0; x < print.Width(); ++x) {
            // Each target pixel looks up its source, and those whose source lies outside the print
            // stay white. With dx 12 and dy -9, pixel (20, 30) takes (8, 39), while (5, 30) would
            // need column -7 and stays 255.
            const int sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < print.Width() && sy < print.Height())
                moved.At(x, y) = print.At(sx, sy);
        }
    return moved;
}

uint32_t BigEndian(const uint8_t* bytes, int size)
{
    // The first byte is the most significant: 00 00 03 20 gives 800. More than four bytes would
    // push the first ones out of the 32-bit value.
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Tests call OpenScanner first, then CaptureOf, then Describe, which fills main, fingers and
// fingerCount from the last result. CapturedImage does the last two in one step and returns a copy
// that later captures cannot change.
class FingerRecords : public SimulatedScanners
{
protected:
    void SetUp() override
    {
        SimulatedScanners::SetUp();
        resultInfo = VX_EXPORT(library, VXRA_GetVXMT_ResultImageInfo);
        add = VX_EXPORT(library, VXRA_AddFingerImage);
        remove = VX_EXPORT(library, VXRA_RemoveFingerImage);
        duplicated = VX_EXPORT(library, VXRA_IsFingerDuplicated);
        geometry = VX_EXPORT(library, VXRA_IsValidFingerGeometry);
        convert = VX_EXPORT(library, VXRA_ConvertImageToISOANSI);
    }

    // Opens a scanner of the type with the two image events registered; false when the simulator has no
    // such scanner yet.
    bool OpenScanner(int deviceType)
    {
        VXSIM_PLUG_OPTIONS options{};
        options.deviceType = deviceType;
        scanner = VXSIM_PlugWith(&options);
        // A type that the simulator lacks is no failure here; the caller decides, and the
        // four-finger tests skip themselves.
        if (scanner == VXSIM_ERR_UNSUPPORTED)
            return false;
        EXPECT_GT(scanner, 0);
        plugged.push_back(scanner);
        VXSIM_SetNoise(scanner, 0);
        EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
        auto reg = VX_EXPORT(library, VXRA_RegisterCallbacks);
        // The address of the events member goes along as the context that the callbacks cast back.
        EXPECT_EQ(reg(handle, kEventPreview, reinterpret_cast<void*>(&OnPreview), &events), 0);
        EXPECT_EQ(reg(handle, kEventResultEx, reinterpret_cast<void*>(&OnResult), &events), 0);
        // The store belongs to the process and outlives every test's unload.
        EXPECT_EQ(remove(handle, kAllPositions), 0);
        return true;
    }

    // One automatic capture of the print laid on the empty platen once the previews run.
    bool CaptureOf(const Plane& print, int imageType = kImageTypeFlatSingle)
    {
        VXSIM_Lift(scanner);
        // Both counts are taken before the capture begins, so events left from an earlier capture
        // cannot satisfy the waits below. With 10 previews seen so far, the print is pressed once
        // the count reaches 14.
        const int results = events.results;
        const int previews = events.previews;
        EXPECT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, imageType, 500, kAutoCapture), 0);
        // Some scanners count the platen as clear only after three frames without a finger.
        EXPECT_TRUE(WaitFor([&] { return events.previews > previews + 3; }, std::chrono::seconds(10)));
        EXPECT_EQ(VXSIM_Press(scanner, print.Data(), print.Width(), print.Height()), VXSIM_OK);
        const bool delivered = WaitFor([&] { return events.results > results; }, std::chrono::seconds(40));
        EXPECT_TRUE(delivered);
        // A result event also comes for a capture that failed, so its arrival is not enough: the
        // status must be 0 as well.
        return delivered && events.status == 0;
    }

    // The records of the last result.
    int Describe(int positionCode)
    {
        // Starts at -1, which is no possible number of fingers, so a count that the call did not
        // write stands out.
        fingerCount = -1;
        return resultInfo(handle, positionCode, &main, fingers, &fingerCount);
    }

    // The whole result of a capture of the print, kept.
    KeptImage CapturedImage(const Plane& print)
    {
        EXPECT_TRUE(CaptureOf(print));
        // The position code does not matter here, as only the pixels and the size are kept.
        EXPECT_EQ(Describe(1), 0);
        return Keep(main);
    }

    // Returns a mask of the stored positions that matched, out of those asked about; 0 means that
    // the finger was not found, which is still a successful call.
    int Matched(const KeptImage& image, int positions = kAllPositions, int level = 4)
    {
        int matched = -1;
        EXPECT_EQ(duplicated(handle, image.Data(), positions, kImageTypeFlatSingle, level, &matched), 0);
        return matched;
    }

    std::vector<uint8_t> Converted(const ResultImageRecord* records, int count, int compression, int format,
                                   int expectedStatus = 0)
    {
        // The output starts with values other than zero so that the check after a refusal proves
        // that the call cleared all three fields. The address 1 is a marker and is not read.
        VXRA_RecordOutput out{reinterpret_cast<const unsigned char*>(1), 1, 1};
        EXPECT_EQ(convert(handle, records, count, compression, format, &out), expectedStatus);
        if (expectedStatus != 0) {
            EXPECT_TRUE(out.data == nullptr && out.length == 0 && out.reserved == 0);
            return {};
        }
        EXPECT_EQ(out.reserved, 0);
        // The record is copied out at once, so the tests do not depend on how long the library
        // keeps its own buffer.
        return std::vector<uint8_t>(out.data, out.data + out.length);
    }

    decltype(&VXRA_GetVXMT_ResultImageInfo) resultInfo = nullptr;
    decltype(&VXRA_AddFingerImage) add = nullptr;
    decltype(&VXRA_RemoveFingerImage) remove = nullptr;
    decltype(&VXRA_IsFingerDuplicated) duplicated = nullptr;
    decltype(&VXRA_IsValidFingerGeometry) geometry = nullptr;
    decltype(&VXRA_ConvertImageToISOANSI) convert = nullptr;
    int scanner = 0;
    int handle = -1;
    Events events;
    ResultImageRecord main{};
    ResultImageRecord fingers[4] = {};
    int fingerCount = -1;
};

TEST_F(FingerRecords, TheLastResultIsDescribedOnceAsTheWholeImageAndItsFinger)
{
    ASSERT_TRUE(OpenScanner(1));
    EXPECT_EQ(Describe(1), kNoResultWaiting) << "nothing captured yet";
    ASSERT_TRUE(CaptureOf(synthetic::MakeFlatPrint(51).image));
    // Polling the result does not use it up for the records.
    int status = 1, imageType = 0, detected = 0, segmentCount = 0, countState = 0, quality[4] = {}, qualityCount = 0;
    ImageData image{}, segments[4] = {};
    SegmentPosition positions[4] = {};
    ASSERT_EQ(VX_EXPORT(library, VXRA_BGetImageEx)(handle, &status, &image, &imageType, &detected, segments, positions,
                                                   &segmentCount, &countState, quality, &qualityCount),
              0);
    // The null finger array is refused before the result is used up, so the next call can still
    // describe it.
    EXPECT_EQ(resultInfo(handle, 1, &main, nullptr, &fingerCount), VXRA_ERR_INVALID_POINTER);
    ASSERT_EQ(Describe(3), 0) << "a refused call leaves the result waiting";
    EXPECT_EQ(main.impressionType, 0);
    EXPECT_EQ(main.fingerPosition, 3u);
    EXPECT_EQ(main.technology, 13);
    EXPECT_NE(main.vendorId, 0);
    EXPECT_NE(main.deviceType, 0);
    EXPECT_EQ(main.imageResolutionX, 500);
    EXPECT_EQ(main.imageResolutionY, 500);
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 750);
    EXPECT_EQ(main.scaleUnits, 1);
    EXPECT_EQ(main.bitDepth, 8);
    // One byte per pixel and no padding between rows: 800 x 750 gives 600000 bytes.
    EXPECT_EQ(main.imageLength, 800u * 750u);
    ASSERT_EQ(fingerCount, 1);
    const ResultImageRecord& finger = fingers[0];
    EXPECT_EQ(finger.fingerPosition, 0u) << "a single finger's code has no list";
    EXPECT_GT(finger.width, 100);
    EXPECT_LT(finger.width, 800);
    // The finger is a cut-out with its own size and its own tightly packed pixels, not a window
    // into the whole image.
    EXPECT_EQ(finger.imageLength, uint32_t(finger.width) * finger.height);
    EXPECT_NE(finger.pixels, main.pixels);
    EXPECT_EQ(Describe(3), kNoResultWaiting) << "a result is described once";
}

TEST_F(FingerRecords, ACaptureThatTimedOutHasNoResultToDescribe)
{
    ASSERT_TRUE(OpenScanner(1));
    ASSERT_EQ(VX_EXPORT(library, VXRA_SetProperty)(handle, 17, "10"), 0);
    ASSERT_EQ(VX_EXPORT(library, VXRA_BeginCaptureImage)(handle, kImageTypeFlatSingle, 500, kAutoCapture), 0);
    // Nothing is laid on the platen, so the capture can end only by its time limit. The result
    // event still arrives, with the time-out status, but leaves nothing for the records.
    ASSERT_TRUE(WaitFor([&] { return events.results > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(events.status, VXRA_ERR_CAPTURE_TIMEOUT);
    EXPECT_EQ(Describe(1), kNoResultWaiting);
}

TEST_F(FingerRecords, AStoredFingerIsFoundInASecondCaptureOfItAndNotInAnotherFinger)
{
    ASSERT_TRUE(OpenScanner(1));
    const Plane print = synthetic::MakeFlatPrint(61).image;
    const KeptImage first = CapturedImage(print);
    // The second press lies 12 pixels further right and 9 higher, so a match cannot rest on equal
    // pixels.
    const KeptImage again = CapturedImage(Shifted(print, 12, -9));
    const KeptImage other = CapturedImage(synthetic::MakeFlatPrint(62).image);

    EXPECT_EQ(add(handle, first.Data(), 0x0001, kImageTypeFlatSingle, 0), 0);
    // A position that is taken is refused, not overwritten; it has to be removed before it can be
    // stored again.
    EXPECT_EQ(add(handle, first.Data(), 0x0001, kImageTypeFlatSingle, 0), VXRA_ERR_FINGER_POSITION_IN_USE);
    // The mask 0x0003 names two positions, but an image is stored under exactly one.
    EXPECT_EQ(add(handle, first.Data(), 0x0003, kImageTypeFlatSingle, 0), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(add(handle, first.Data(), 0x0002, 3, 0), VXRA_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Matched(again), 0x0001);
    // The mask 0x03FE leaves out bit 0, the one position stored so far, so the same finger is not
    // found.
    EXPECT_EQ(Matched(again, 0x03FE), 0) << "only the positions asked about";
    EXPECT_EQ(Matched(other), 0);

    // A larger image than any the scanner makes is taken whole, without touching the engine's images.
    KeptImage large{std::vector<uint8_t>(1600 * 1500, 255), 1600, 1500};
    // The 800 x 750 capture is pasted 500 columns in and 300 rows on; it ends at column 1300 and
    // row 1050, inside the white 1600 x 1500 image.
    for (int y = 0; y < first.height; ++y)
        std::copy_n(first.pixels.data() + y * first.width, first.width, large.pixels.data() + (y + 300) * 1600 + 500);
    EXPECT_EQ(add(handle, large.Data(), 0x0002, kImageTypeFlatSingle, 0), 0);
    // The answer names every matching position and not just the first: bits 0 and 1 give 0x0003.
    EXPECT_EQ(Matched(again), 0x0003);

    // The store outlives the device and the unload.
    VX_EXPORT(library, VXRA_UnloadLibrary)();
    // The device is opened directly and not through OpenScanner, which would clear the store that
    // this step wants to find intact.
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    EXPECT_EQ(Matched(again), 0x0003);
    // Bit 10 of 0x0401 lies beyond the ten positions and does not make the call fail. Bit 0 is
    // removed, which leaves the finger under 0x0002.
    EXPECT_EQ(remove(handle, 0x0401), 0);
    EXPECT_EQ(Matched(again), 0x0002);
}

TEST_F(FingerRecords, AFingerWithoutTemplateOrAnUnusableCallIsRefused)
{
    ASSERT_TRUE(OpenScanner(1));
    KeptImage blank{std::vector<uint8_t>(800 * 750, 255), 800, 750};
    int matched = -1;
    // A white image passes the parameter checks, but no template can be made from it, so this
    // error comes from the extraction itself.
    EXPECT_EQ(add(handle, blank.Data(), 0x0001, kImageTypeFlatSingle, 0), VXRA_ERR_EXTRACTION);
    EXPECT_EQ(duplicated(handle, blank.Data(), kAllPositions, kImageTypeFlatSingle, 4, &matched), VXRA_ERR_EXTRACTION);
    // The same blank image would fail the extraction, so the parameter error shows that the level
    // is checked before any template is made.
    EXPECT_EQ(duplicated(handle, blank.Data(), kAllPositions, kImageTypeFlatSingle, 8, &matched),
              VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(duplicated(handle, blank.Data(), kAllPositions, kImageTypeFlatSingle, 4, nullptr),
              VXRA_ERR_INVALID_POINTER);
    ImageData unreadable = blank.Data();
    unreadable.buffer = nullptr;
    EXPECT_EQ(add(handle, unreadable, 0x0001, kImageTypeFlatSingle, 0), VXRA_ERR_INVALID_POINTER);
    // The number after the open handle belongs to no device; the store calls need a valid handle
    // although the store itself belongs to the process.
    EXPECT_EQ(add(handle + 1, blank.Data(), 0x0001, kImageTypeFlatSingle, 0), -204);
    EXPECT_EQ(remove(handle + 1, 0x0001), -204);
}

class TracedFingerRecords : public FingerRecords
{
protected:
    // As a member it exists before SetUp runs, so it also sees the calls that open the scanner.
    // The removal in OpenScanner is therefore among the collected lines.
    TraceCollector collector;
};

// The store, duplicate and geometry calls look the handle up before their Enter line, which carries its code.
TEST_F(TracedFingerRecords, EnterLinesOfTheStoreAndGeometryCarryTheCodeOfTheHandleCheck)
{
    ASSERT_TRUE(OpenScanner(1));
    const KeptImage blank{std::vector<uint8_t>(800 * 750, 255), 800, 750};
    const int unknown = handle + 1;
    int out = -1;
    EXPECT_EQ(add(unknown, blank.Data(), 0x0001, kImageTypeFlatSingle, 0), -204);
    EXPECT_EQ(remove(unknown, 0x0001), -204);
    EXPECT_EQ(duplicated(unknown, blank.Data(), 0x0001, kImageTypeFlatSingle, 4, &out), -204);
    EXPECT_EQ(geometry(unknown, blank.Data(), 0x0003, 3, &out), -204);
    EXPECT_EQ(remove(handle, 0x0001), 0);
    std::vector<TraceLine> enters;
    // Only this thread's lines are looked at, and of these the Enter lines whose text contains
    // "Finger"; the ones for opening and registering drop out. "Enter" is followed by two spaces.
    for (const TraceLine& line : collector.WaitForLines(::GetCurrentThreadId(), 30))
        if (line.message.rfind("Enter  VXRA_", 0) == 0 && line.message.find("Finger") != std::string::npos)
            enters.push_back(line);
    // The fixture's own clearing of the store comes first.
    ASSERT_EQ(enters.size(), 6u);
    const std::string unknownHandle = "(handle=" + std::to_string(unknown) + ")";
    // The rows stand in the order of the five calls above, since the lines are compared by index.
    const struct
    {
        std::string message;
        int code;
    } expected[] = {
        {"Enter  VXRA_AddFingerImage " + unknownHandle + ", fIndex(0x0001), image(w=800,h=750)", -204},
        {"Enter  VXRA_RemoveFingerImage " + unknownHandle + ", fIndex(0x0001)", -204},
        {"Enter  VXRA_IsFingerDuplicated " + unknownHandle + ", fIndex(0x0001), imageType(2)", -204},
        {"Enter  VXRA_IsValidFingerGeometry " + unknownHandle + ", fIndex(0x0003), imageType(3)", -204},
        {"Enter  VXRA_RemoveFingerImage (handle=" + std::to_string(handle) + "), fIndex(0x0001)", 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(enters[i + 1].message, expected[i].message);
        EXPECT_EQ(enters[i + 1].code, expected[i].code) << expected[i].message;
        // A negative code puts the Enter line on level 0, success on level 2.
        EXPECT_EQ(enters[i + 1].level, expected[i].code < 0 ? 0 : 2) << expected[i].message;
    }
}

// The clean real pairs of the reference data laid on the platen: each first impression stored under a
// position of its own, each second one found under that position only.
TEST_F(FingerRecords, CleanRealPairsAreFoundUnderTheirOwnPositionOnly)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    ASSERT_TRUE(OpenScanner(1));
    // The index in this list becomes the position bit: the nine pairs take bits 0 to 8. The ten
    // positions leave room for one more pair.
    const char* const pairs[] = {"f00904", "f01305", "f01504", "f01507", "f02504",
                                 "f01804", "f01509", "f01809", "f00609"};
    // The second impressions are matched only after all the first ones are stored, so a false hit
    // on any other finger would show as an extra bit in the mask.
    std::vector<KeptImage> second;
    for (size_t k = 0; k < std::size(pairs); ++k) {
        SCOPED_TRACE(pairs[k]);
        const std::optional<Plane> one = ReadGreyPng(folder / "flat" / (std::string(pairs[k]) + "_1.png"));
        const std::optional<Plane> two = ReadGreyPng(folder / "flat" / (std::string(pairs[k]) + "_2.png"));
        ASSERT_TRUE(one && two);
        EXPECT_EQ(add(handle, CapturedImage(*one).Data(), 1 << k, kImageTypeFlatSingle, 0), 0);
        second.push_back(CapturedImage(*two));
    }
    for (size_t k = 0; k < second.size(); ++k)
        EXPECT_EQ(Matched(second[k]), 1 << k) << pairs[k];
}

TEST_F(FingerRecords, AResultConvertsToStandardRecordsThatReadBack)
{
    ASSERT_TRUE(OpenScanner(1));
    ASSERT_TRUE(CaptureOf(synthetic::MakeFlatPrint(71).image));
    ASSERT_EQ(Describe(2), 0);

    // ISO/IEC 19794-2:2005: a 24-byte header, one view of 4 + 6n + 2 bytes, 197 pixels per cm.
    const std::vector<uint8_t> minutiae = Converted(&main, 1, 0, 0);
    // A record without minutiae takes 24 + 4 + 2 = 30 bytes. Asserting more than that also keeps
    // the fixed offsets read below inside the vector.
    ASSERT_GT(minutiae.size(), 30u);
    EXPECT_EQ(std::memcmp(minutiae.data(), "FMR\0 20\0", 8), 0);
    EXPECT_EQ(BigEndian(&minutiae[8], 4), minutiae.size());
    EXPECT_EQ(BigEndian(&minutiae[14], 2), 800u);
    EXPECT_EQ(BigEndian(&minutiae[16], 2), 750u);
    // 500 pixels per inch divided by 2.54 is 196.85, rounded to 197.
    EXPECT_EQ(BigEndian(&minutiae[18], 2), 197u);
    EXPECT_EQ(minutiae[22], 1);
    EXPECT_EQ(minutiae[24], 2) << "the record's finger position";
    // The count is the last of the view's 4 header bytes, at 24 + 3. Nine minutiae, the fewest
    // accepted here, make 30 + 54 = 84 bytes.
    const int n = minutiae[27];
    EXPECT_GE(n, 9);
    EXPECT_EQ(minutiae.size(), 30u + 6u * n);
    for (int i = 0; i < n; ++i) {
        const uint8_t* m = &minutiae[28 + 6 * i];
        // The upper two bits of the first pair hold the minutia type and those of the second are
        // reserved, so the mask 0x3FFF leaves the 14-bit coordinate, which must lie inside the
        // picture.
        EXPECT_LT(BigEndian(m, 2) & 0x3FFF, 800u);
        EXPECT_LT(BigEndian(m + 2, 2) & 0x3FFF, 750u);
    }

    // ISO/IEC 19794-4:2005 uncompressed: the picture with its top row first.
    const std::vector<uint8_t> image = Converted(&main, 1, 0, 1);
    // A general header of 32 bytes and a view header of 14 come before the pixels, which is why
    // the picture starts at byte 46.
    ASSERT_EQ(image.size(), 32u + 14u + 800u * 750u);
    EXPECT_EQ(std::memcmp(image.data(),
                          "FIR\0"
                          "010\0",
                          8),
              0);
    // The length field is 6 bytes wide and is read in two parts. For 600046 bytes the first four
    // hold 9 and the last two 10222, and 9 x 65536 + 10222 gives the size again.
    EXPECT_EQ(BigEndian(&image[8], 4) << 16 | BigEndian(&image[12], 2), image.size());
    const uint8_t* topRow = main.pixels + size_t(749) * 800; // the library's rows run bottom-up
    EXPECT_TRUE(std::equal(topRow, topRow + 800, image.begin() + 46));
    // Comparing the last written row as well shows that the whole picture was turned, not just
    // that the right row came first.
    EXPECT_TRUE(std::equal(main.pixels, main.pixels + 800, image.begin() + 46 + 749 * 800));

    // WSQ in the 2011 image record, PNG in the ANSI one; the minutiae of the 2011 edition.
    EXPECT_LT(Converted(&main, 1, 2, 3).size(), 800u * 750u / 4);
    // In this format the image data start at byte 50, four later than in the uncompressed record
    // above, and must open with the PNG signature.
    EXPECT_EQ(std::memcmp(Converted(&main, 1, 6, 5).data() + 50, "\x89PNG", 4), 0);
    EXPECT_EQ(std::memcmp(Converted(&main, 1, 0, 2).data(),
                          "FMR\0"
                          "030\0",
                          8),
              0);
}

TEST_F(FingerRecords, ConversionsThatCannotBeWrittenAreRefusedWithoutARecord)
{
    ASSERT_TRUE(OpenScanner(1));
    ASSERT_TRUE(CaptureOf(synthetic::MakeFlatPrint(81).image));
    ASSERT_EQ(Describe(2), 0);
    // With an expected error, Converted also checks that the output is null and zero, so each line
    // here tests the code and the cleared output together.
    Converted(&main, 1, 0, 6, VXRA_ERR_CAPTURE_MODE);
    Converted(&main, 1, 1, 1, VXRA_ERR_NOT_SUPPORTED);
    Converted(&main, 1, 3, 3, VXRA_ERR_NOT_SUPPORTED);
    // Neither an empty list nor 256 records can be written, although main itself is a valid
    // record.
    Converted(&main, 0, 0, 0, VXRA_ERR_INVALID_PARAMETER);
    Converted(&main, 256, 0, 0, VXRA_ERR_INVALID_PARAMETER);
    std::vector<ResultImageRecord> seventeen(17, main);
    Converted(seventeen.data(), 17, 0, 0, VXRA_ERR_INVALID_PARAMETER); // a 4-bit view number holds 16
    ResultImageRecord unreadable = main;
    unreadable.pixels = nullptr;
    Converted(&unreadable, 1, 0, 1, VXRA_ERR_INVALID_POINTER);
    ResultImageRecord tooLong = main;
    // The claimed size is 65535 x 65535 = 4294836225 pixels, while the buffer still holds 600000.
    // The refusal has to come from checking the memory against the size, before any pixel is
    // converted.
    tooLong.width = tooLong.height = 65535; // far more pixels than its buffer holds
    Converted(&tooLong, 1, 0, 1, VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(convert(handle, &main, 1, 0, 1, nullptr), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(convert(handle, nullptr, 1, 0, 1, nullptr), VXRA_ERR_INVALID_POINTER);
}

TEST_F(FingerRecords, TheGeometryCheckRefusesWhatItCannotJudge)
{
    ASSERT_TRUE(OpenScanner(1));
    const KeptImage one = CapturedImage(synthetic::MakeFlatPrint(91).image);
    // Starts at 7, neither of the two answers, so the 0 after a refused call shows that the call
    // wrote it.
    int valid = 7;
    EXPECT_EQ(geometry(handle, one.Data(), 0x0006, 3, &valid), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(geometry(handle, one.Data(), 0x0003, 2, &valid), VXRA_ERR_NOT_SUPPORTED);
    // From here on the mask and the image type agree, so the call gets as far as the picture. It
    // holds one finger where two or four are asked for, which is reported as an error and not as
    // an invalid hand.
    EXPECT_EQ(geometry(handle, one.Data(), 0x0003, 3, &valid), VXRA_ERR_FINGER_GEOMETRY);
    EXPECT_EQ(geometry(handle, one.Data(), 0x000F, 4, &valid), VXRA_ERR_FINGER_GEOMETRY);
    // Only the scanner's own image size: a larger one would overrun its engine, a smaller one be misread.
    const KeptImage large{std::vector<uint8_t>(1600 * 1500, 255), 1600, 1500};
    const KeptImage small{std::vector<uint8_t>(640 * 480, 255), 640, 480};
    EXPECT_EQ(geometry(handle, large.Data(), 0x0003, 3, &valid), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(geometry(handle, small.Data(), 0x0003, 3, &valid), VXRA_ERR_INVALID_PARAMETER);
    EXPECT_EQ(geometry(handle, one.Data(), 0x0003, 3, nullptr), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(valid, 0);
}

// The two live slaps, padded with white to the four-finger scanner's 1600 x 1500, rows bottom-up.
KeptImage PaddedSlap(const Plane& slap)
{
    KeptImage padded{std::vector<uint8_t>(1600 * 1500, 255), 1600, 1500};
    // The slap's rows come top first, so row 0 goes to row 1499 of the buffer. The white padding
    // ends up at the right and at the bottom of the picture. The slap must not be larger than 1600
    // x 1500.
    for (int y = 0; y < slap.Height(); ++y)
        std::copy_n(slap.Row(y), slap.Width(), padded.pixels.data() + size_t(1499 - y) * 1600);
    return padded;
}

TEST_F(FingerRecords, OnAFourFingerScannerTheGeometryTellsARightHandFromALeftOne)
{
    VX_REQUIRE_REFERENCE_DATA(folder);
    if (!OpenScanner(kTumar))
        GTEST_SKIP() << "the simulator has no four-finger scanner yet";
    const std::optional<Plane> right = ReadGreyPng(folder / "slap" / "live_right4.png");
    const std::optional<Plane> left = ReadGreyPng(folder / "slap" / "live_left4.png");
    ASSERT_TRUE(right && left);
    // Each slap is checked once against the right hand's mask 0x000F and once against the left
    // hand's 0x03C0. The call succeeds both times, and the wrong hand shows only as 0 in the
    // output.
    const struct
    {
        const KeptImage image;
        int rightHand;
        int leftHand;
    } cases[] = {{PaddedSlap(*right), 1, 0}, {PaddedSlap(*left), 0, 1}};
    for (const auto& slap : cases) {
        int valid = -1;
        EXPECT_EQ(geometry(handle, slap.image.Data(), 0x000F, kImageTypeFourFingers, &valid), 0);
        EXPECT_EQ(valid, slap.rightHand);
        EXPECT_EQ(geometry(handle, slap.image.Data(), 0x03C0, kImageTypeFourFingers, &valid), 0);
        EXPECT_EQ(valid, slap.leftHand);
    }
}

TEST_F(FingerRecords, AFourFingerResultGivesEachFingerItsPositionFromTheCode)
{
    if (!OpenScanner(kTumar))
        GTEST_SKIP() << "the simulator has no four-finger scanner yet";
    ASSERT_TRUE(CaptureOf(synthetic::MakeSlapPrint(51).image, kImageTypeFourFingers));
    ASSERT_EQ(Describe(14), 0);
    EXPECT_EQ(main.fingerPosition, 14u);
    ASSERT_EQ(fingerCount, 4);
    // Code 14 stays on the whole image, while its four cut-outs get the single positions 10, 9, 8
    // and 7 in the order in which the library returns them.
    const uint32_t expected[] = {10, 9, 8, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fingers[i].fingerPosition, expected[i]);
    // Converted finger by finger, as the standards' readers take single positions only.
    const std::vector<uint8_t> record = Converted(fingers, 4, 0, 3);
    // More than 16 bytes are needed before the finger counts at bytes 12 to 15 can be read.
    ASSERT_GT(record.size(), 16u);
    EXPECT_EQ(BigEndian(&record[12], 2), 4u);
    EXPECT_EQ(record[15], 4) << "distinct finger positions";
    // Converting the records does not make the result available again; it was used up by the one
    // description above.
    EXPECT_EQ(Describe(14), kNoResultWaiting);
}

} // namespace
} // namespace vx::test
