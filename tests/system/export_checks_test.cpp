// The order of the checks of every export that takes a handle or a device index, through the loaded DLL:
// a pointer that cannot be used is refused first, then a maintenance function's access code, then the
// handle or the index, and only then what the call itself tests (an id, a type, a length). Each row calls
// an export so that its own test would fail too, and so shows which check comes first; the outputs hold
// their documented defaults after a failed lookup.

#include "VexoriaReserved.h"
#include "support/simulated_scanners.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vx::test {
namespace {

// Comes from a macro set outside this code. It is the code that gets a reserved call past the
// gate: rows called with it must fail later, at the handle or the index, and not with
// VXRA_ERR_NOT_SUPPORTED.
constexpr const char* kReservedCode = VX_TEST_RESERVED_CODE;
// Must be a value the library has not handed out as a handle. No test here has more than one
// scanner open, and the lookup of 7 is expected to answer VXRA_ERR_NOT_INITIALIZED.
constexpr int kUnknownHandle = 7;
// Four bytes of 0x5A, so an int set to this constant and an int filled by memset with 0x5A hold
// the same value, 1515870810. It differs from the defaults the tests look for (-1, 0 and 2), so a
// default that was not written shows up.
constexpr int kSentinel = 0x5A5A5A5A;
constexpr int kUnsupportedEventId = 14;
constexpr int kUnknownImageType = 9;

// Everything an export may write, set to a sentinel before each call.
struct Outputs
{
    // Shared by the exports that return numbers: a row passes ints, ints + 1 and so on as separate
    // outputs. Four are enough for the longest list of defaults, that of BGetRollingInfoEx.
    int ints[4];
    unsigned char byte;
    char text[VXRA_STRING_SIZE];
    ImageData image;
    ImageData images[4];
    SegmentPosition positions[4];
    ResultImageRecord records[5];
    VXRA_RecordOutput record;

    // Fills the whole object, padding included, which is what lets Untouched compare raw bytes.
    // Members must stay plain data: a std::string or a virtual function here would be overwritten
    // by the memset.
    Outputs() { std::memset(this, 0x5A, sizeof *this); }
    bool Untouched() const
    {
        // Compares with a newly filled object instead of keeping a copy from before the call. A
        // write is noticed when it changes at least one byte from 0x5A, in whichever member it
        // lands.
        Outputs fresh;
        return std::memcmp(this, &fresh, sizeof fresh) == 0;
    }
};

using Call = std::function<int(int handle, Outputs& out)>;
using Defaults = std::function<bool(const Outputs& out)>;

// One call to check against a handle that fails the lookup. The handle is a parameter and not part
// of the row, so the same table serves for the unknown handle and for the removed one. An empty
// std::function in either of the last two members selects the behaviour noted beside it.
struct HandleRow
{
    const char* name;
    Call call;           // fails in its own test as well as in the lookup
    Call withBadPointer; // the same with an output or input that cannot be used (empty: none to check)
    Defaults defaults;   // the outputs after a failed lookup (empty: untouched)
};

// Needed for its address alone: the tests register it only under an event id that is refused.
void __stdcall IgnoreEvent()
{
}

// Gives a callback pointer that is not null, so that a registration passes the pointer check and
// the event id is left as the thing to refuse. The cast is there because the export takes the
// callback as void*.
void* AnyFunction()
{
    return reinterpret_cast<void*>(&IgnoreEvent);
}

// Builds an 8-bit image description around pixels that the caller owns and must keep alive. At one
// byte a pixel a row takes as many bytes as the width, and the pitch is its negative: a width of
// 64 gives -64, a width of 0 gives 0. Members not set here are zero.
ImageData Image(unsigned char* pixels, int width, int height)
{
    ImageData image{};
    image.buffer = pixels;
    image.width = width;
    image.height = height;
    image.pitch = -width;
    image.bitsPerPixel = 8;
    return image;
}

class ExportChecks : public SimulatedScanners
{
protected:
    // An open scanner that was then pulled out: its handle stays known, and invalid, until it is closed.
    int RemovedHandle()
    {
        // Index 0 is opened below, so this scanner has to be the one at that index: call this with
        // no other scanner plugged in. The checks are EXPECT and not ASSERT because a fatal
        // assertion cannot be used in a function that returns a value; after a failed open the
        // caller would get whatever handle then holds.
        const int id = Plug(1);
        int handle = -1;
        EXPECT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
        Unplug(id);
        // The removal does not have to be noticed at once, so the handle is polled for up to ten
        // seconds until it answers -205, the value the rows later expect as
        // VXRA_ERR_DEVICE_INVALID. Without the wait, the first rows could still meet a handle that
        // counts as open.
        EXPECT_TRUE(
            WaitFor([&] { return VX_EXPORT(library, VXRA_IsDeviceOpened)(handle) == -205; }, std::chrono::seconds(10)));
        return handle;
    }

    std::vector<HandleRow> PublicRows();

    // 4096 zero bytes behind the 64 by 64 images below. Each of the two faulty images has one
    // thing wrong: noPixels has a usable size but no buffer, noWidth has a buffer but no width.
    // That tells a refused pointer from a refused size.
    unsigned char pixels[64 * 64] = {};
    const ImageData image = Image(pixels, 64, 64);
    const ImageData noPixels = Image(nullptr, 64, 64);
    const ImageData noWidth = Image(pixels, 0, 64);
};

// Builds the table for ExpectLookupOrder. In each row the bad pointer call is given the same bad
// handle, so its answer shows that the pointer was looked at before the handle. Calls whose name
// ends in a remark, such as "unknown id", carry an argument that the export would refuse by itself
// if the lookup came later.
std::vector<HandleRow> ExportChecks::PublicRows()
{
    // The rows outlive this function: they reach the library and the images through the fixture.
    auto ints = [](std::vector<int> expected) {
        // Takes the expected values by copy, since the predicate is used after this function has
        // returned. It compares only as many ints as were given, at most four: ints({-1}) asks for
        // ints[0] == -1 and says nothing of ints[1] to ints[3] or of the other members.
        return [expected](const Outputs& o) { return std::equal(expected.begin(), expected.end(), o.ints); };
    };
    return {
        {"IsDeviceOpened", [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_IsDeviceOpened)(h); }, {}, {}},
        {"RegisterCallbacks, unknown id",
         [&](int h, Outputs&) {
             // The function pointer is usable, so only the id is left to be refused, and the
             // lookup must fail first. The second call turns this round with id 3 and no function.
             // The last argument is null in both; it is not what gets refused, as the test with an
             // open handle shows by getting VXRA_ERR_NOT_SUPPORTED for the id.
             return VX_EXPORT(library, VXRA_RegisterCallbacks)(h, kUnsupportedEventId, AnyFunction(), nullptr);
         },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_RegisterCallbacks)(h, 3, nullptr, nullptr); },
         {}},
        {"ReleaseCallbacks, unknown id",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_ReleaseCallbacks)(h, kUnsupportedEventId); },
         {},
         {}},
        {"GetProperty", [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetProperty)(h, 9999, o.text); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_GetProperty)(h, 1, nullptr); },
         [](const Outputs& o) { return o.text[0] == '\0'; }},
        {"SetProperty",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetProperty)(h, 9999, "1"); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetProperty)(h, 1, nullptr); },
         {}},
        {"GetContrast", [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetContrast)(h, o.ints); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_GetContrast)(h, nullptr); }, ints({-1})},
        {"SetContrast, out of range",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetContrast)(h, 35); },
         {},
         {}},
        {"SetEncryptionKey, drawn key",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetEncryptionKey)(h, nullptr, 0); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetEncryptionKey)(h, nullptr, 1); },
         {}},
        {"GetLEOperationMode",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetLEOperationMode)(h, o.ints); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_GetLEOperationMode)(h, nullptr); }, ints({2})},
        {"SetLEOperationMode",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetLEOperationMode)(h, -7); },
         {},
         {}},
        {"IsTouchedFinger", [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_IsTouchedFinger)(h, o.ints); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_IsTouchedFinger)(h, nullptr); }, ints({-1})},
        {"GetLEDs",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetLEDs)(h, reinterpret_cast<unsigned*>(o.ints)); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_GetLEDs)(h, nullptr); }, ints({0})},
        {"SetLEDs", [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetLEDs)(h, 0xFFFFFFFFu); }, {}, {}},
        {"GetOperableLEDs",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetOperableLEDs)(h, o.ints, o.ints + 1, o.ints + 2); },
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetOperableLEDs)(h, o.ints, o.ints + 1, nullptr); },
         ints({0, -1, 0})},
        {"GetOperableBeeper", [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetOperableBeeper)(h, o.ints); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_GetOperableBeeper)(h, nullptr); }, ints({0})},
        {"SetBeeper", [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetBeeper)(h, -1, -1, -1, 0, 0); }, {}, {}},
        {"IsCaptureAvailable",
         [&](int h, Outputs& o) {
             // Both the type and the resolution are ones the call itself should refuse, yet the
             // lookup error is expected. The bad pointer call uses type 2 and 500 instead, so that
             // the missing output is its one fault besides the handle.
             return VX_EXPORT(library, VXRA_IsCaptureAvailable)(h, kUnknownImageType, 1000, o.ints);
         },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_IsCaptureAvailable)(h, 2, 500, nullptr); }, ints({0})},
        {"BeginCaptureImage, unknown type and resolution",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_BeginCaptureImage)(h, kUnknownImageType, 1000, 0); },
         {},
         {}},
        {"CancelCaptureImage", [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_CancelCaptureImage)(h); }, {}, {}},
        {"IsCaptureActive", [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_IsCaptureActive)(h, o.ints); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_IsCaptureActive)(h, nullptr); }, ints({0})},
        {"TakeResultImageManually",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_TakeResultImageManually)(h); },
         {},
         {}},
        {"BGetImage",
         [&](int h, Outputs& o) {
             // o.ints is passed for two different outputs. That is harmless because a failed
             // lookup is expected to leave everything as it was here: the row has no defaults, so
             // any changed byte fails it.
             return VX_EXPORT(library, VXRA_BGetImage)(h, &o.image, o.ints, o.images, o.ints + 1, o.ints + 2, o.ints,
                                                       o.ints + 3);
         },
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_BGetImage)(h, &o.image, o.ints, o.images, o.ints + 1, o.ints + 2, nullptr,
                                                       o.ints + 3);
         },
         {}},
        {"BGetImageEx",
         [&](int h, Outputs& o) {
             // There are more number outputs than ints, so o.ints is passed four times. As with
             // BGetImage, nothing may be written after a failed lookup, so the shared address does
             // not blur the result.
             return VX_EXPORT(library, VXRA_BGetImageEx)(h, o.ints, &o.image, o.ints, o.ints, o.images, o.positions,
                                                         o.ints + 1, o.ints + 2, o.ints, o.ints + 3);
         },
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_BGetImageEx)(h, o.ints, &o.image, o.ints, o.ints, o.images, nullptr,
                                                         o.ints + 1, o.ints + 2, o.ints, o.ints + 3);
         },
         {}},
        {"BGetClearPlatenAtCapture",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_BGetClearPlatenAtCapture)(h, o.ints); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_BGetClearPlatenAtCapture)(h, nullptr); }, ints({0})},
        {"BGetRollingInfo",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_BGetRollingInfo)(h, o.ints, o.ints + 1); },
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_BGetRollingInfo)(h, o.ints, nullptr); }, ints({0, 0})},
        {"BGetRollingInfoEx",
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_BGetRollingInfoEx)(h, o.ints, o.ints + 1, o.ints + 2, o.ints + 3);
         },
         [&](int h, Outputs& o) {
             // Only the last pointer is missing. As the outputs must stay untouched, the export
             // has to check all four pointers before it writes any default: zeros stored in the
             // first three on the way would fail the row.
             return VX_EXPORT(library, VXRA_BGetRollingInfoEx)(h, o.ints, o.ints + 1, o.ints + 2, nullptr);
         },
         ints({0, 0, 0, 0})},
        {"CreateClientWindow, no window",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_CreateClientWindow)(h, nullptr, 0, 0, 10, 10); },
         {},
         {}},
        {"DestroyClientWindow, none made",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_DestroyClientWindow)(h, 1); },
         {},
         {}},
        {"GetClientWindowProperty",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetClientWindowProperty)(h, 9999, o.text); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_GetClientWindowProperty)(h, 0, nullptr); },
         [](const Outputs& o) { return o.text[0] == '\0'; }},
        {"SetClientDisplayProperty",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetClientDisplayProperty)(h, 9999, "1"); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_SetClientDisplayProperty)(h, 0, nullptr); },
         {}},
        {"RedrawClientWindow, none made",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_RedrawClientWindow)(h); },
         {},
         {}},
        {"SetClientWindowOverlayText, none made",
         [&](int h, Outputs&) {
             return VX_EXPORT(library, VXRA_SetClientWindowOverlayText)(h, "Arial", 10, 0, "x", 0, 0, 0);
         },
         [&](int h, Outputs&) {
             return VX_EXPORT(library, VXRA_SetClientWindowOverlayText)(h, nullptr, 10, 0, "x", 0, 0, 0);
         },
         {}},
        {"AddOverlayText, none made",
         [&](int h, Outputs& o) {
             // No window exists, so there is nothing to add the text to, but the handle has to be
             // refused first. The new overlay's id is then -1, while a call refused for its null
             // text leaves even that id unwritten.
             return VX_EXPORT(library, VXRA_AddOverlayText)(h, o.ints, "Arial", 10, 0, "x", 0, 0, 0);
         },
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_AddOverlayText)(h, o.ints, "Arial", 10, 0, nullptr, 0, 0, 0);
         },
         ints({-1})},
        {"ModifyOverlayText, unknown overlay",
         [&](int h, Outputs&) {
             // No overlay has been added, so 99 names none. The lookup error must still win over
             // the one for the overlay.
             return VX_EXPORT(library, VXRA_ModifyOverlayText)(h, 99, "Arial", 10, 0, "x", 0, 0, 0);
         },
         [&](int h, Outputs&) {
             return VX_EXPORT(library, VXRA_ModifyOverlayText)(h, 99, nullptr, 10, 0, "x", 0, 0, 0);
         },
         {}},
        {"AddOverlayLine, none made",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_AddOverlayLine)(h, o.ints, 0, 0, 5, 5, 1, 0); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_AddOverlayLine)(h, nullptr, 0, 0, 5, 5, 1, 0); },
         ints({-1})},
        {"ModifyOverlayLine, unknown overlay",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_ModifyOverlayLine)(h, 99, 0, 0, 5, 5, 1, 0); },
         {},
         {}},
        {"AddOverlayQuadrangle, none made",
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_AddOverlayQuadrangle)(h, o.ints, 0, 0, 5, 0, 5, 5, 0, 5, 1, 0);
         },
         [&](int h, Outputs&) {
             return VX_EXPORT(library, VXRA_AddOverlayQuadrangle)(h, nullptr, 0, 0, 5, 0, 5, 5, 0, 5, 1, 0);
         },
         ints({-1})},
        {"ModifyOverlayQuadrangle, unknown overlay",
         [&](int h, Outputs&) {
             return VX_EXPORT(library, VXRA_ModifyOverlayQuadrangle)(h, 99, 0, 0, 5, 0, 5, 5, 0, 5, 1, 0);
         },
         {},
         {}},
        {"AddOverlayShape, none made",
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_AddOverlayShape)(h, o.ints, 9, 0, 0, 5, 5, 1, 0, 0, 0);
         },
         [&](int h, Outputs&) {
             return VX_EXPORT(library, VXRA_AddOverlayShape)(h, nullptr, 0, 0, 0, 5, 5, 1, 0, 0, 0);
         },
         ints({-1})},
        {"ModifyOverlayShape, unknown overlay",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_ModifyOverlayShape)(h, 99, 0, 0, 0, 5, 5, 1, 0, 0, 0); },
         {},
         {}},
        {"ShowOverlayObject, unknown overlay",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_ShowOverlayObject)(h, 99, 1); },
         {},
         {}},
        {"ShowAllOverlayObject",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_ShowAllOverlayObject)(h, 1); },
         {},
         {}},
        {"RemoveOverlayObject, unknown overlay",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_RemoveOverlayObject)(h, 99); },
         {},
         {}},
        {"RemoveAllOverlayObject",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_RemoveAllOverlayObject)(h); },
         {},
         {}},
        {"GetNFIQScore, no size",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetNFIQScore)(h, pixels, 0, 0, 8, o.ints); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_GetNFIQScore)(h, pixels, 64, 64, 8, nullptr); },
         ints({-1})},
        {"GetNFIQScoreEx, no size",
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetNFIQScoreEx)(h, pixels, 0, 0, 0, 8, o.ints); },
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetNFIQScoreEx)(h, nullptr, 64, 64, 64, 8, o.ints); },
         ints({-1})},
        {"GetImageWidth", [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetImageWidth)(h, image, o.ints); },
         [&](int h, Outputs& o) { return VX_EXPORT(library, VXRA_GetImageWidth)(h, noPixels, o.ints); }, ints({0})},
        {"CheckWetFinger, no width",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_CheckWetFinger)(h, noWidth); },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_CheckWetFinger)(h, noPixels); },
         {}},
        {"GetVXMT_ResultImageInfo",
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_GetVXMT_ResultImageInfo)(h, 0, o.records, o.records + 1, o.ints);
         },
         [&](int h, Outputs& o) {
             return VX_EXPORT(library, VXRA_GetVXMT_ResultImageInfo)(h, 0, o.records, nullptr, o.ints);
         },
         ints({0})},
        // The finger store looks at the handle before anything else, the image and the type included.
        {"AddFingerImage, no pixels and an unknown type",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_AddFingerImage)(h, noPixels, 3, kUnknownImageType, 0); },
         {},
         {}},
        {"RemoveFingerImage",
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_RemoveFingerImage)(h, 1); },
         {},
         {}},
        {"IsFingerDuplicated, nothing usable",
         [&](int h, Outputs&) {
             // The image has no buffer and the output is null, and still the lookup error is
             // expected. This is why the row has no separate bad pointer call: for the finger
             // store a pointer is not refused before the handle, and the usual expectation of
             // VXRA_ERR_INVALID_POINTER would fail.
             return VX_EXPORT(library, VXRA_IsFingerDuplicated)(h, noPixels, 1, kUnknownImageType, 99, nullptr);
         },
         {},
         {}},
        {"IsValidFingerGeometry, nothing usable",
         [&](int h, Outputs&) {
             return VX_EXPORT(library, VXRA_IsValidFingerGeometry)(h, noPixels, 1, kUnknownImageType, nullptr);
         },
         {},
         {}},
        {"ConvertImageToISOANSI, no records and an unknown format",
         [&](int h, Outputs& o) {
             // The null list of records is not treated as an unusable pointer; the missing output
             // in the second call is. With an open handle the same empty list gives
             // VXRA_ERR_INVALID_PARAMETER, as the next test shows.
             return VX_EXPORT(library, VXRA_ConvertImageToISOANSI)(h, nullptr, 0, 0, 6, &o.record);
         },
         [&](int h, Outputs&) { return VX_EXPORT(library, VXRA_ConvertImageToISOANSI)(h, nullptr, 0, 0, 6, nullptr); },
         [](const Outputs& o) { return o.record.data == nullptr && o.record.length == 0 && o.record.reserved == 0; }},
    };
}

// Runs each row with one handle that cannot be used. lookupFailure is the error that this kind of
// handle must give, so the caller has to pass the matching pair: an unknown handle with
// VXRA_ERR_NOT_INITIALIZED, a removed one with VXRA_ERR_DEVICE_INVALID.
void ExpectLookupOrder(const std::vector<HandleRow>& rows, int handle, int lookupFailure)
{
    for (const HandleRow& row : rows) {
        // Fresh for each row, so that a default written by one export cannot pass for the work of
        // the next.
        Outputs out;
        EXPECT_EQ(row.call(handle, out), lookupFailure) << row.name;
        // A row with defaults is checked for those values only; a row without them must leave
        // every byte alone. GetContrast, for example, must set ints[0] to -1, while SetContrast
        // has no output and may change nothing.
        if (row.defaults)
            EXPECT_TRUE(row.defaults(out)) << row.name << ": outputs after the lookup failed";
        else
            EXPECT_TRUE(out.Untouched()) << row.name << ": wrote an output";
        if (row.withBadPointer) {
            // A new object, because the call above may have written its defaults. After a refused
            // pointer not even the defaults may appear, also for rows that have some.
            Outputs untouched;
            EXPECT_EQ(row.withBadPointer(handle, untouched), VXRA_ERR_INVALID_POINTER) << row.name;
            EXPECT_TRUE(untouched.Untouched()) << row.name << ": wrote through a refused call";
        }
    }
}

TEST_F(ExportChecks, PointersComeBeforeTheHandleAndTheHandleBeforeTheCallsOwnTests)
{
    // Built once and used for both handles, as the rows take the handle as an argument.
    const std::vector<HandleRow> rows = PublicRows();
    ExpectLookupOrder(rows, kUnknownHandle, VXRA_ERR_NOT_INITIALIZED);
    // RemovedHandle runs to its end before the first row is called, so the scanner is already
    // known to be gone by then.
    ExpectLookupOrder(rows, RemovedHandle(), VXRA_ERR_DEVICE_INVALID);
    // The spoof decision answers that it cannot decide before it looks at the handle.
    int isSpoof = kSentinel;
    // Kept out of the table because it breaks the rule the table checks: with an unknown handle it
    // returns VXRA_ERR_PAD_DISABLED and not the lookup error. The answer is still set, to 0, and a
    // null output is still refused first.
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(kUnknownHandle, image, &isSpoof), VXRA_ERR_PAD_DISABLED);
    EXPECT_EQ(isSpoof, 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_IsSpoofFingerDetected)(kUnknownHandle, image, nullptr), VXRA_ERR_INVALID_POINTER);
}

// The counterpart of the test above. With a handle that passes the lookup, faulty arguments like
// those in the rows get the call's own error, which shows that the lookup error there really did
// hide a second one.
TEST_F(ExportChecks, AnOpenHandleGetsToTheCallsOwnTests)
{
    Plug(1);
    int handle = -1;
    // Fatal on failure, since the calls below mean something only with an open handle.
    ASSERT_EQ(VX_EXPORT(library, VXRA_OpenDevice)(0, &handle), 0);
    EXPECT_EQ(VX_EXPORT(library, VXRA_RegisterCallbacks)(handle, kUnsupportedEventId, AnyFunction(), nullptr),
              VXRA_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VX_EXPORT(library, VXRA_ReleaseCallbacks)(handle, -1), VXRA_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VX_EXPORT(library, VXRA_SetContrast)(handle, 35), VXRA_ERR_INVALID_PARAMETER);
    // Type 2 is accepted, so the missing buffer is what fails here, and with an open handle it
    // does give VXRA_ERR_INVALID_POINTER. The next call has a good image and fails on type 9
    // instead.
    EXPECT_EQ(VX_EXPORT(library, VXRA_AddFingerImage)(handle, noPixels, 3, 2, 0), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(VX_EXPORT(library, VXRA_AddFingerImage)(handle, image, 3, kUnknownImageType, 0), VXRA_ERR_NOT_SUPPORTED);
    VXRA_RecordOutput record{};
    EXPECT_EQ(VX_EXPORT(library, VXRA_ConvertImageToISOANSI)(handle, nullptr, 0, 0, 0, &record),
              VXRA_ERR_INVALID_PARAMETER);
}

// Like HandleRow, but the access code is an argument too, so one row can be run with no code, a
// wrong one and the right one. There is no separate bad pointer call: the null code plays that
// part.
struct GatedRow
{
    const char* name;
    std::function<int(int handle, const char* code, Outputs& out)> call;
    Defaults defaults; // the outputs after a failed lookup (empty: untouched)
};

TEST_F(ExportChecks, TheAccessCodeComesAfterThePointersAndBeforeTheHandleAndTheLengths)
{
    const LoadedLibrary& l = library;
    // Far shorter than the 300 bytes some rows ask for. The rows are therefore to be run only with
    // handles that fail the lookup, before any data could be moved.
    unsigned char bytes[16] = {};
    // These calls hold references to locals of the test, which is fine because the table is used
    // up before the test ends. A table returned from a function could not do this.
    const GatedRow rows[] = {
        {"ReadEEPROM, too long",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_ReadEEPROM)(h, c, 0, bytes, 300); },
         {}},
        {"WriteEEPROM, too long",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_WriteEEPROM)(h, c, 0, bytes, 300); },
         {}},
        {"SetProperty",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_SetProperty)(h, c, 9999, "1"); },
         {}},
        {"SetLEVoltage",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_SetLEVoltage)(h, c, -1); },
         {}},
        {"GetLEVoltage",
         [&](int h, const char* c, Outputs& o) { return VX_EXPORT(l, RESERVED_GetLEVoltage)(h, c, o.ints); },
         [](const Outputs& o) { return o.ints[0] == -1; }},
        {"BeginCaptureImage, unknown type",
         [&](int h, const char* c, Outputs&) {
             return VX_EXPORT(l, RESERVED_BeginCaptureImage)(h, c, kUnknownImageType, 1000, 0);
         },
         {}},
        {"GetOneFrameImage, no length",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_GetOneFrameImage)(h, c, bytes, 0); },
         {}},
        {"SetFpgaRegister",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_SetFpgaRegister)(h, c, 0x2F, 1); },
         {}},
        {"GetFpgaRegister",
         [&](int h, const char* c, Outputs& o) { return VX_EXPORT(l, RESERVED_GetFpgaRegister)(h, c, 0x2F, &o.byte); },
         [](const Outputs& o) { return o.byte == 255; }},
        {"UsbBulkOutIn, negative lengths",
         [&](int h, const char* c, Outputs& o) {
             // Both lengths are negative and both buffers usable, so nothing but the code and the
             // handle may be refused before the lengths.
             return VX_EXPORT(l, RESERVED_UsbBulkOutIn)(h, c, 0, 5, bytes, -1, 1, bytes, -1, o.ints);
         },
         {}},
        {"CreateClientWindow",
         [&](int h, const char* c, Outputs&) {
             // The window is null, yet with the right code the row must reach the handle lookup.
             // So a missing window does not count as an unusable pointer that is refused ahead of
             // the gate.
             return VX_EXPORT(l, RESERVED_CreateClientWindow)(h, c, nullptr, 0, 0, 10, 10, 64, 64);
         },
         {}},
        {"DrawClientWindow",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_DrawClientWindow)(h, c, bytes); },
         {}},
        {"InitializeCamera",
         [&](int h, const char* c, Outputs&) { return VX_EXPORT(l, RESERVED_InitializeCamera)(h, c); },
         {}},
        {"GetEnhancedImage",
         [&](int h, const char* c, Outputs& o) {
             return VX_EXPORT(l, RESERVED_GetEnhancedImage)(h, c, image, &o.image, o.ints, o.images, o.positions);
         },
         {}},
        {"GetFinalImageByNative",
         [&](int h, const char* c, Outputs& o) { return VX_EXPORT(l, RESERVED_GetFinalImageByNative)(h, c, &o.image); },
         {}},
        {"GetEncryptedImage",
         [&](int h, const char* c, Outputs& o) {
             // Borrows the text member as a byte buffer. With no defaults in the row, a change to
             // the text or to the image fails it.
             return VX_EXPORT(l, RESERVED_GetEncryptedImage)(h, c, reinterpret_cast<unsigned char*>(o.text), &o.image);
         },
         {}},
    };
    for (const GatedRow& row : rows) {
        // One object for each of the three calls, so that the defaults written by the third cannot
        // be confused with a write by the first two.
        Outputs refused, noCode, unknown;
        EXPECT_EQ(row.call(kUnknownHandle, nullptr, noCode), VXRA_ERR_INVALID_POINTER) << row.name;
        // Code and handle are both wrong here, so VXRA_ERR_NOT_SUPPORTED shows that the code is
        // checked first.
        EXPECT_EQ(row.call(kUnknownHandle, "wrong-code", refused), VXRA_ERR_NOT_SUPPORTED) << row.name;
        // Defaults belong to a failed lookup and not to a failed gate: GetLEVoltage sets its
        // output to -1 in the third call, but must leave it alone in these two.
        EXPECT_TRUE(noCode.Untouched() && refused.Untouched()) << row.name << ": wrote through a refused call";
        EXPECT_EQ(row.call(kUnknownHandle, kReservedCode, unknown), VXRA_ERR_NOT_INITIALIZED) << row.name;
        EXPECT_TRUE(row.defaults ? row.defaults(unknown) : unknown.Untouched()) << row.name;
    }
    // Made after the first loop, so that loop runs with no scanner opened. The second loop checks
    // the returned error alone, not the outputs.
    const int removed = RemovedHandle();
    for (const GatedRow& row : rows) {
        Outputs out;
        EXPECT_EQ(row.call(removed, kReservedCode, out), VXRA_ERR_DEVICE_INVALID) << row.name;
    }
    // A buffer that cannot be written is refused before the gate, whatever the length and the code.
    EXPECT_EQ(VX_EXPORT(l, RESERVED_GetOneFrameImage)(kUnknownHandle, "wrong-code", nullptr, 0),
              VXRA_ERR_INVALID_POINTER);
    // The wrong code by itself would give VXRA_ERR_NOT_SUPPORTED, so this answer shows that the
    // pointers were looked at before it.
    EXPECT_EQ(VX_EXPORT(l, RESERVED_UsbBulkOutIn)(kUnknownHandle, "wrong-code", 0, 5, nullptr, 2, 1, bytes, 1, nullptr),
              VXRA_ERR_INVALID_POINTER);
}

TEST_F(ExportChecks, AnIndexPastTheCountIsRefusedAfterThePointersWithTheOutputsDefined)
{
    const LoadedLibrary& l = library;
    Plug(1);
    int count = 0;
    ASSERT_EQ(VX_EXPORT(l, VXRA_GetDeviceCount)(&count), 0);
    ASSERT_EQ(count, 1);
    // With one scanner plugged in, count is 1 and the valid index is 0. The two values tried are
    // the nearest ones outside the range, 1 and -1.
    for (const int index : {count, -1}) {
        int handle = kSentinel;
        EXPECT_EQ(VX_EXPORT(l, VXRA_OpenDevice)(index, &handle), VXRA_ERR_NO_DEVICE);
        EXPECT_EQ(handle, -1);
        // Set again before each open, because the one before has left -1 in it; without this the
        // next check would pass even if the export wrote nothing.
        handle = kSentinel;
        EXPECT_EQ(VX_EXPORT(l, VXRA_OpenDeviceEx)(index, "", 1, &handle), VXRA_ERR_NO_DEVICE);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(VX_EXPORT(l, VXRA_AsyncOpenDevice)(index), VXRA_ERR_NO_DEVICE);
        handle = kSentinel;
        // The right code is given, so the index is what remains to be refused.
        EXPECT_EQ(VX_EXPORT(l, RESERVED_OpenDevice)(index, kReservedCode, &handle), VXRA_ERR_NO_DEVICE);
        EXPECT_EQ(handle, -1);
        VXRA_DeviceDesc desc;
        // Plays the part of the sentinel for a whole structure: the handle must change to -1 and
        // the serial number must become an empty string, both of which differ from 0x5A bytes.
        std::memset(&desc, 0x5A, sizeof desc);
        EXPECT_EQ(VX_EXPORT(l, VXRA_GetDeviceDescription)(index, &desc), VXRA_ERR_NO_DEVICE);
        EXPECT_EQ(desc.handle, -1);
        EXPECT_EQ(desc.serialNumber[0], '\0');
        DeviceSharedInfo info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(VX_EXPORT(l, RESERVED_GetDeviceInfo)(index, kReservedCode, &info), VXRA_ERR_NO_DEVICE);
        EXPECT_EQ(info.handle, -1);
        char version[VXRA_STRING_SIZE];
        std::memset(version, 0x5A, sizeof version);
        EXPECT_EQ(VX_EXPORT(l, VXRA_GetRequiredSDKVersion)(index, version), VXRA_ERR_NO_DEVICE);
        EXPECT_EQ(version[0], '\0');
    }
    // From here on the index is out of range as well, so VXRA_ERR_INVALID_POINTER shows that the
    // pointers are checked before the index.
    EXPECT_EQ(VX_EXPORT(l, VXRA_OpenDevice)(count, nullptr), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(VX_EXPORT(l, VXRA_OpenDeviceEx)(count, nullptr, 0, nullptr), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(VX_EXPORT(l, VXRA_GetDeviceDescription)(count, nullptr), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(VX_EXPORT(l, VXRA_GetRequiredSDKVersion)(count, nullptr), VXRA_ERR_INVALID_POINTER);
    EXPECT_EQ(VX_EXPORT(l, RESERVED_OpenDevice)(count, "wrong-code", nullptr), VXRA_ERR_INVALID_POINTER);
    // All that is wrong is the code and the index, and the code wins: VXRA_ERR_NOT_SUPPORTED and
    // not VXRA_ERR_NO_DEVICE. &count is simply a writable int; the refused call must not write to
    // it, as count is the index of the next call too.
    EXPECT_EQ(VX_EXPORT(l, RESERVED_OpenDevice)(count, "wrong-code", &count), VXRA_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VX_EXPORT(l, RESERVED_GetDeviceInfo)(count, "wrong-code", nullptr), VXRA_ERR_INVALID_POINTER);

    // The progress of an index with no opening scanner: -204, and the outputs as they were.
    int outputs[3] = {kSentinel, kSentinel, kSentinel};
    // Index 0 does have a scanner, but none is being opened: the asynchronous opens above were
    // refused for their index.
    EXPECT_EQ(VX_EXPORT(l, VXRA_BGetInitProgress)(0, outputs, outputs + 1, outputs + 2), VXRA_ERR_NOT_INITIALIZED);
    EXPECT_EQ(outputs[0], kSentinel);
    EXPECT_EQ(outputs[1], kSentinel);
    EXPECT_EQ(outputs[2], kSentinel);
    EXPECT_EQ(VX_EXPORT(l, VXRA_BGetInitProgress)(0, outputs, nullptr, outputs + 2), VXRA_ERR_INVALID_POINTER);
}

TEST_F(ExportChecks, ImageUtilitiesRefuseAnUnusablePointerBeforeAWrongSize)
{
    const LoadedLibrary& l = library;
    unsigned char* data = nullptr;
    // Only length starts at the sentinel, as it is one of the two outputs looked at after the
    // loop. The other numbers are there to give the decoder usable pointers.
    int length = kSentinel, width = 0, height = 0, pitch = 0, depth = 0, ppi = 0;
    // Where a case has both an unusable pointer and a wrong size, the pointer's error is expected.
    // The cases with the size alone wrong expect VXRA_ERR_INVALID_PARAMETER, which shows that the
    // size would have been refused too.
    const struct
    {
        const char* what;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"PNG, no path and no width",
         [&] { return VX_EXPORT(l, VXRA_SavePngImage)(nullptr, pixels, 0, 64, 64, 500, 500); },
         VXRA_ERR_INVALID_POINTER},
        {"PNG, no width", [&] { return VX_EXPORT(l, VXRA_SavePngImage)("x.png", pixels, 0, 64, 64, 500, 500); },
         VXRA_ERR_INVALID_PARAMETER},
        {"JPEG 2000, no pixels and no height",
         [&] { return VX_EXPORT(l, VXRA_SaveJP2Image)("x.jp2", nullptr, 64, 0, 64, 500, 500, 50); },
         VXRA_ERR_INVALID_POINTER},
        {"WSQ in memory, no output and no size",
         [&] { return VX_EXPORT(l, VXRA_WSQEncodeMem)(pixels, 0, 0, 0, 8, 500, 0.75, nullptr, nullptr, &length); },
         VXRA_ERR_INVALID_POINTER},
        {"WSQ to a file, no path and no size",
         [&] { return VX_EXPORT(l, VXRA_WSQEncodeToFile)(nullptr, pixels, 0, 0, 0, 8, 500, 0.75, nullptr); },
         VXRA_ERR_INVALID_POINTER},
        {"WSQ from memory, no data and a negative length",
         [&] { return VX_EXPORT(l, VXRA_WSQDecodeMem)(nullptr, -1, &data, &width, &height, &pitch, &depth, &ppi); },
         VXRA_ERR_INVALID_POINTER},
        {"WSQ from memory, a negative length",
         [&] { return VX_EXPORT(l, VXRA_WSQDecodeMem)(pixels, -1, &data, &width, &height, &pitch, &depth, &ppi); },
         VXRA_ERR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The refused encoder call must not have reported a length, and the refused decoder calls must
    // not have handed out a buffer, so there is none to release here.
    EXPECT_EQ(length, kSentinel);
    EXPECT_EQ(data, nullptr);
}

} // namespace
} // namespace vx::test
