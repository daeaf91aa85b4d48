// The result pipelines of the newer sensors: each reads as its list of steps. A pipeline keeps nothing
// between calls; every plane that it reads is written earlier in the same call. Work planes A and B hold
// the 10-bit work images, T is B's memory taken as 8-bit pixels, and the enlarged planes are 8-bit
// scratch.
#include "imaging/reconstruction/plane_steps.h"
#include "imaging/reconstruction/sbd_alg.h"
#include "imaging/reconstruction/work_region.h"

#include <algorithm>
#include <cstring>

namespace vx {

using recon::Region;
using recon::RegionForm;

namespace {

constexpr int kMaxLevel = 1023;
constexpr int kTarvenMiniDarkOffset = 14; // sensor pixels of 14 and less carry no finger
constexpr int kTumarWorkLift = 150;       // the TUMAR work image rides 150 levels up while it is smoothed
constexpr double kEnlargement = 1.65;
constexpr int kEnlargedBorder = 32;

// Clears a work plane and loads the frame's region into it, less a dark offset.
void LoadRegion(const uint8_t* frame, uint16_t* plane, int width, const PlaneGeometry& size, const Region& r,
                int darkOffset)
{
    std::memset(plane, 0, size_t(size.size) * sizeof(uint16_t));
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            plane[size_t(y) * width + x] = uint16_t(std::max(0, frame[size_t(y) * width + x] - darkOffset));
}

// Clears an 8-bit plane and writes the work plane's region into it, less `lift`, clamped to 0..255.
void RegionToBytes(const uint16_t* plane, uint8_t* bytes, int width, int height, const Region& r, int lift)
{
    std::memset(bytes, 0, size_t(width) * size_t(height));
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            bytes[size_t(y) * width + x] = uint8_t(std::clamp(plane[size_t(y) * width + x] - lift, 0, 255));
}

int ToneEntry(const std::vector<int32_t>& table, int level)
{
    return table[size_t(std::min(level, kMaxLevel))];
}

Region Grown(const Region& r, int by, int width, int height)
{
    return recon::ClipToImage({r.x0 - by, r.x1 + by, r.y0 - by, r.y1 + by}, width, height);
}

// The region of the finger as it lies in the image enlarged by 1.65 inside its 32-pixel border.
Region EnlargedRegion(const Region& r, int width2, int height2)
{
    auto at = [](int v) { return kEnlargedBorder + int(kEnlargement * v); };
    return recon::ClipToImage({at(r.x0), at(r.x1), at(r.y0), at(r.y1)}, width2, height2);
}

// Steps 3 on of the types 4, 12 and 13: smoothing, darkening and the white stretch on the image enlarged
// by 1.65, which is then reduced back into the output. Work plane A holds the frame's work image, whose
// finger lies in `region` (outside it the plane is 0), so the steps read only what the region lights.
void EnlargedSteps(CSBD_Alg& e, const Region& region, uint8_t* out)
{
    const PlaneGeometry f = e.WorkFrame();
    const int width2 = int(f.width * kEnlargement + 64.0);
    const int height2 = int(f.height * kEnlargement + 64.0);
    if (int64_t(width2) * height2 > e.m_nEnlargedSize)
        return;
    uint16_t* a = e.m_workA.data();
    uint16_t* b = e.m_workB.data();
    uint8_t* t = e.m_pFramePlane;
    uint8_t* enlargedA = e.m_enlargedA.data();

    std::memcpy(b, a, size_t(f.size) * sizeof(uint16_t));
    const Region lit = ResizeUpWithBorder(b, f.width, f.height, a, width2, height2, region);
    RemoveRareBrightLevelsEnlarged(a, b, width2, height2, lit);
    e.SmoothAdaptiveEnlarged(b, a, width2, height2, lit);
    const Region kept = EnlargedRegion(region, width2, height2);
    RegionToBytes(a, t, width2, height2, kept, 0);
    const Region keptLit = recon::Intersection(kept, lit);
    e.DarkenRidgesEnlarged(t, enlargedA, width2, height2, keptLit);
    e.StretchWhiteEnlarged(enlargedA, t, width2, height2, keptLit);
    ResizeDownFromBorder(t, width2, height2, out, f.width, f.height, keptLit);
}

} // namespace

void CSBD_Alg::Process_TarvenMini(const uint8_t* frame, uint8_t* out)
{
    // The finger region of this type is in raw pixels; the steps that double it do so all the same.
    const PlaneGeometry f = WorkFrame();
    const Region plain = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Plain, f.width, f.height);
    const Region r = IsRolled() ? plain : Grown(plain, 1, f.width, f.height);
    uint16_t* a = m_workA.data();
    uint16_t* b = m_workB.data();
    uint8_t* t = m_pFramePlane;
    uint8_t* enlargedA = m_enlargedA.data();

    LoadRegion(frame, a, f.width, f, r, kTarvenMiniDarkOffset);
    ShadeAndToneMap(a, b, f.width, f.height, r);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            b[size_t(y) * f.width + x] = std::min<uint16_t>(b[size_t(y) * f.width + x], 255);
    SmoothAdaptive(b, a);
    RegionToBytes(a, t, f.width, f.height, r, 0);
    DarkenRidges(t, out);
    std::memcpy(enlargedA, out, size_t(f.size));
    RemoveIsolatedPixels(enlargedA, out);
    StretchWhite(out, enlargedA);
    std::memcpy(out, enlargedA, size_t(f.size));
}

void CSBD_Alg::Process_Tumar(const uint8_t* frame, uint8_t* out)
{
    const bool rolled = IsRolled();
    const PlaneGeometry f = WorkFrame();
    const Region widened = recon::FingerRegion(m_pFrameInfo, rolled, RegionForm::Widened, f.width, f.height);
    // The 8-bit image stops three pixels short of the region's right and bottom edges.
    const int unit = rolled ? 1 : 2;
    const FrameInfo noFinger{};
    const FrameInfo& info = m_pFrameInfo != nullptr ? *m_pFrameInfo : noFinger;
    const Region lowered = recon::ClipToImage(
        {unit * info.roiLeft, unit * info.roiRight - 3, unit * info.roiTop, unit * info.roiBottom - 3}, f.width,
        f.height);
    uint16_t* a = m_workA.data();
    uint16_t* b = m_workB.data();
    uint8_t* t = m_pFramePlane;

    ShadeAndToneMapTumar(frame, b);
    // The whole plane is cleared: the smoothing reads neighbours outside the region.
    std::memset(a, 0, size_t(f.size) * sizeof(uint16_t));
    for (int y = widened.y0; y < widened.y1; ++y)
        for (int x = widened.x0; x < widened.x1; ++x) {
            const size_t i = size_t(y) * f.width + x;
            a[i] = uint16_t(std::min(kMaxLevel, ToneEntry(m_toneTable, b[i]) + kTumarWorkLift));
        }
    RemoveRareBrightLevels(a, b);
    SmoothAdaptive(b, a);
    RegionToBytes(a, t, f.width, f.height, lowered, kTumarWorkLift);
    DarkenRidges(t, out);
    RemoveIsolatedPixels(out, t);
    StretchWhiteTumar(t, out);
}

void CSBD_Alg::Process_Zeph7(const uint8_t* frame, uint8_t* out)
{
    const PlaneGeometry f = WorkFrame();
    const Region r = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Widened, f.width, f.height);
    LoadRegion(frame, m_workA.data(), f.width, f, r, 0);
    ShadeAndToneMap(m_workA.data(), m_workB.data(), f.width, f.height, r);
    ApplyToneLut(m_workB.data(), m_workA.data());
    EnlargedSteps(*this, r, out);
}

void CSBD_Alg::Process_Rimba(const uint8_t* frame, uint8_t* out)
{
    // The whole frame less a one-pixel border is the finger region, also for the steps that follow in the
    // capture engine.
    const bool rolled = IsRolled();
    if (m_pFrameInfo != nullptr) {
        m_pFrameInfo->roiLeft = 1;
        m_pFrameInfo->roiTop = 1;
        m_pFrameInfo->roiRight = rolled ? m_crop.width - 1 : m_raw.width / 2 - 1;
        m_pFrameInfo->roiBottom = rolled ? m_crop.height - 1 : m_raw.height / 2 - 1;
    }
    const PlaneGeometry f = WorkFrame();
    const Region r = recon::FingerRegion(m_pFrameInfo, rolled, RegionForm::Widened, f.width, f.height);
    LoadRegion(frame, m_workA.data(), f.width, f, r, 0);
    EnlargedSteps(*this, r, out);
}

void CSBD_Alg::Process_Type14(const uint8_t* halfFrame, uint8_t* out)
{
    const PlaneGeometry f = m_half;
    const Region r = recon::FingerRegion(m_pFrameInfo, IsRolled(), RegionForm::Plain, f.width, f.height);
    uint16_t* a = m_workA.data();
    uint16_t* b = m_workB.data();
    uint8_t* t = m_pFramePlane;
    uint8_t* enlargedA = m_enlargedA.data();

    LoadRegion(halfFrame, a, f.width, f, Region{0, f.width, 0, f.height}, -m_nOffset);
    ShadeAndToneMapHalf(a, b, f.width, f.height);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            a[size_t(y) * f.width + x] =
                uint16_t(std::clamp(ToneEntry(m_toneTable, b[size_t(y) * f.width + x]), 0, kMaxLevel));
    RemoveRareBrightLevelsHalf(a, b);
    SmoothAdaptiveHalf(b, a);
    RegionToBytes(a, t, f.width, f.height, Region{0, f.width, 0, f.height}, 0);
    DarkenRidgesHalf(t, enlargedA);
    std::memcpy(t, enlargedA, size_t(f.size));
    ClearIsolatedPixels(enlargedA, t, f.width, f.height, r);
    StretchWhiteHalf(t, out, f.width, f.height);
}

// ---------------------------------------------------------------------------------------------------------
// Levels of a result reconstruction

namespace {

constexpr int kWhiteCeilingMultiplier = 5;
constexpr int kWhiteCeilingLift = 40;

int DerivedWhiteCeiling(const CSBD_Alg& engine)
{
    return std::min(255, (engine.m_nDarkLevel + kWhiteCeilingLift) * kWhiteCeilingMultiplier);
}

} // namespace

void SetResultReconstructionLevels(CSBD_Alg& engine, CaptureProperties& props)
{
    const ImageFinishing& finishing = props.finishing;
    switch (engine.m_nDeviceType) {
    case 6:
        props.finishing.resultScale = 0.5f;
        engine.SetTextParameter(5, finishing.resultScale);
        break;
    case 11: {
        const bool toWhite = finishing.property404Flag != 0;
        engine.SetTextParameter(5, toWhite ? 3.0 : finishing.resultScale);
        engine.m_nWhiteLevel = toWhite ? 255 : DerivedWhiteCeiling(engine);
        engine.m_fWhiteOffset = toWhite ? float(finishing.property405Value) : 0.0f;
        break;
    }
    case 4:
    case 12:
    case 13:
        engine.SetTextParameter(5, finishing.resultScale);
        engine.m_nWhiteLevel = DerivedWhiteCeiling(engine);
        break;
    case 14:
        engine.SetTextParameter(5, finishing.resultScale - 0.5);
        engine.m_nWhiteLevel = 255;
        engine.m_nFloor = 40;
        engine.m_nOffset = -13;
        engine.m_dGainFactor = 0.99;
        break;
    default:
        break;
    }
}

} // namespace vx
