// The rolled capture (image type 1): the roll's rules on the finger count, the capture-state step that feeds
// the frames to the roll compositor and takes its result, the rolled preview, the verdicts that a rolled
// result carries, and the rolling state that pollers read.
//
// The acquisition state (m_nRollState of the algorithm engine) goes 0 idle -> 1 taking (kind 6) -> 2 complete
// (kind 7, once the roll is wide enough or on a manual take) -> 3 result made. The roll frame counter counts
// the frames taken since the finger lay as expected; at 2 the compositor starts a roll on that frame.

#include "capture/main_capture.h"

#include "analysis/engine_binding.h"
#include "imaging/vx_algorithm.h"

#include "VexoriaStatus.h"

#include <algorithm>
#include <cstring>

namespace vx::capture {

namespace {

constexpr int kRolledImageType = 1;
constexpr int kNoticeTooManyFingersInRoll = 602;
constexpr int kNotRolled = 301;
constexpr int kStatusSmear = 304;
constexpr int kStatusShiftedHorizontally = 305;
constexpr int kStatusShiftedVertically = 306;
constexpr int kRollEdgeAllowance = 30; // the roll width is measured inside the crop less this
constexpr float kMillimetresPerPixel = 0.0508f;
constexpr int kTumarIdleVoltageFirmware = 0x03020000;
constexpr int kTumarIdleVoltage = 255;

namespace RollAcquisition {
enum : int
{
    Idle = 0,
    Taking = 1,
    Complete = 2,
    ResultMade = 3,
};
} // namespace RollAcquisition

// Quality words 4 to 7 are position faults that spoil a roll.
bool HasPositionFault(const int (&quality)[kMaxSegments])
{
    return std::any_of(std::begin(quality), std::end(quality), [](int q) { return q >= 4 && q <= 7; });
}

} // namespace

// The roll is being taken: the application hears of it, the acquisition state says so.
void CMainCapture::TakeRoll()
{
    _PostCallback(EventKind::TakingAcquisition, kRolledImageType);
    m_pAlgorithm->m_nRollState = RollAcquisition::Taking;
}

// A fresh roll on the next frames: the compositor forgets the last one.
void CMainCapture::StartRoll()
{
    m_Capture.rollFrameCounter = 3;
    Roll_Reset(*m_pAlgorithm, *m_pRoll);
    TakeRoll();
}

void CMainCapture::AbandonRoll()
{
    m_Capture.rollFrameCounter = 0;
    Roll_Reset(*m_pAlgorithm, *m_pRoll);
    m_pAlgorithm->m_nRollState = RollAcquisition::Idle;
}

// What the finger count of a frame does to a roll. Returns the take flag of the roll rules when property 37
// lets the count alone start a roll (1 on the expected count, else 0), or -1: the exposure decides.
int CMainCapture::ApplyRollCountRules(int count)
{
    if (m_CaptureProps.request.imageType != kRolledImageType)
        return -1;
    const bool countStarts = m_CaptureProps.finishing.analysisOption37 == 1;
    const int expected = m_CaptureProps.request.fingerCount;
    const int state = m_pAlgorithm->m_nRollState;
    if (count < expected) {
        if (countStarts && state < RollAcquisition::Complete)
            AbandonRoll();
    } else if (count > expected) {
        if (state > RollAcquisition::Idle)
            _PostCallback(EventKind::NotifyMessage, kNoticeTooManyFingersInRoll);
        AbandonRoll();
    } else if (countStarts && m_Capture.rollFrameCounter < 2) {
        StartRoll();
    }
    if (!countStarts)
        return -1;
    return count == expected ? 1 : 0;
}

// A manual take before the roll has begun starts it on this frame; true when the step ends here.
bool CMainCapture::StartRollByHand(uint8_t* frame, uint8_t* image, int analysisTake)
{
    if (m_CaptureProps.request.imageType != kRolledImageType || m_pAlgorithm->m_nRollState != RollAcquisition::Idle)
        return false;
    m_Capture.manualTake = 0;
    if (m_Capture.rollFrameCounter <= 1)
        Roll_Reset(*m_pAlgorithm, *m_pRoll);
    m_Capture.rollFrameCounter = 3;
    TakeRoll();
    _MakePreviewImage(frame, image, analysisTake);
    return true;
}

// A minimum roll width set during the roll: a roll complete below the new minimum is taking again.
void CMainCapture::ApplyChangedRollMinimum()
{
    if (m_Capture.rollMinimumChanged.exchange(0) == 0)
        return;
    if (m_pRoll->ChangeMinimumWidth(m_CaptureProps.roll.rollOption18))
        m_pAlgorithm->m_nRollState = RollAcquisition::Taking;
}

// The roll branch of the capture-state step: 1 when the rolled result was made, else 0 (a preview was).
int CMainCapture::ProcessRollState(uint8_t* frame, uint8_t* image, int take, int analysisTake)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    ApplyChangedRollMinimum();
    if (m_Capture.rollFrameCounter <= 1) {
        std::fill(a.m_roll.composite.begin(), a.m_roll.composite.end(), uint8_t{0});
        a.m_nRollState = RollAcquisition::Idle;
        m_pRoll->State().lineX = -1;
        _MakePreviewImage(frame, image, analysisTake);
        return 0;
    }
    if (m_Capture.rollFrameCounter == 2)
        TakeRoll();
    return FinishRoll(frame, image, take);
}

// Merges the frame, and takes the result once the compositor (or the application) says the roll is done.
int CMainCapture::FinishRoll(uint8_t* frame, uint8_t* image, int take)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    int ended = 0;
    int r = Roll_ProcessFrame(a, *m_pRoll, frame, m_Capture.rollFrameCounter, &ended);
    MeasureRolledFrame(frame);
    if (HasPositionFault(m_Capture.fingerQuality)) {
        m_Capture.rollFrameCounter = 0;
        r = -1;
        ended = 0;
    }
    if (m_Capture.manualTake) {
        r = 0;
        // The frame is the analysed frame buffer, which holds a whole composite.
        std::memcpy(frame, a.m_roll.composite.data(), std::min(a.m_roll.composite.size(), a.m_pAnalysedFrame.size()));
        ended = 1;
    }
    if (ended) {
        if (a.m_nRollState < RollAcquisition::Complete)
            _PostCallback(EventKind::CompleteAcquisition, kRolledImageType);
        a.m_nRollState = RollAcquisition::Complete;
    }
    const bool deliverable = !ImageKindBusy(EventKind::ResultImage) || !ImageKindBusy(EventKind::ResultImageEx);
    if (r == 0 && deliverable) {
        info.fingerCount = Seg_CountFingers(a);
        _PostCallback(EventKind::FingerCountChanged, m_Capture.fingerCountState);
        m_finalFrameFlag = 1;
        int takeFlag = take ? 1 : 0;
        EvaluateQuality(&takeFlag);
        // TUMAR from firmware 3.2 leaves its film at the idle code once the result is taken.
        if (m_DeviceInfo.identity.deviceType == kDeviceTypeTumar &&
            m_DeviceInfo.identity.firmwareVersion >= kTumarIdleVoltageFirmware)
            m_PreviewExposure.voltage = m_FullExposure.voltage = kTumarIdleVoltage;
        _MakeResultImage(frame, image);
        m_Capture.rollFrameCounter = 0;
        m_Capture.manualTake = 0;
        m_Capture.wrongCountSeconds = 0.0;
        a.m_nRollState = RollAcquisition::ResultMade;
        return 1;
    }
    if (r != 0 && !take && info.fingerCount == 0 && !m_pRoll->State().complete)
        m_Capture.rollFrameCounter = 0;
    _MakePreviewImage(frame, image, take ? 1 : 0);
    return 0;
}

// The rolled preview shows the roll so far: with property 31 the brighter of the frame and the rolled
// result, and while the compositor holds its reference after a reversal, the rolled result itself.
void CMainCapture::ShowRollInPreview(uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    // TUMAR rolls on its roll window, a crop of the sensor's frame; the others roll on the whole frame.
    const int frameSize = m_DeviceInfo.identity.deviceType == kDeviceTypeTumar ? g.cropSize : g.rawSize;
    const int pixels = std::min(frameSize, static_cast<int>(a.m_roll.result.size()));
    if (m_CaptureProps.finishing.previewOption31 == 1)
        MergeRollIntoFrame(frame, pixels);
    const RollState& roll = m_pRoll->State();
    if (m_CaptureProps.finishing.property46Value != 0 && roll.complete && roll.hold)
        std::memcpy(frame, a.m_roll.result.data(), static_cast<size_t>(pixels));
}

// Each of the first `pixels` pixels of the frame becomes the brighter of itself and the rolled result.
void CMainCapture::MergeRollIntoFrame(uint8_t* frame, int pixels)
{
    const std::vector<uint8_t>& rolled = m_pAlgorithm->m_roll.result;
    const size_t count = std::min(static_cast<size_t>(std::max(pixels, 0)), rolled.size());
    for (size_t i = 0; i < count; ++i)
        frame[i] = std::max(frame[i], rolled[i]);
}

// The finger measured on a frame of the roll, with the detector of the model's own analysis.
void CMainCapture::MeasureRolledFrame(uint8_t* frame)
{
    CVxAlgorithm& a = *m_pAlgorithm;
    FrameInfo& info = a.m_frameInfo;
    switch (m_DeviceInfo.identity.deviceType) {
    case kDeviceTypeValdorin:
        a.m_bRawDetectInput = 0;
        info.brightness = a.Finger_DetectValdorin(frame, &info.fingerArea, &info.centroidX, &info.centroidY);
        break;
    case kDeviceTypeTumar: {
        int ignored = 0;
        info.brightness =
            a.Finger_DetectTumarZoom2(frame, &info.fingerArea, &info.centroidX, &info.centroidY, &ignored);
        break;
    }
    case kDeviceTypeValdorin2:
    case kDeviceTypeZeph7: {
        int32_t stretchedMean = 0;
        info.brightness =
            a.Finger_DetectReducedZoom2(frame, &info.fingerArea, &info.centroidX, &info.centroidY, &stretchedMean);
        break;
    }
    default:
        info.brightness = a.Finger_Detect(frame, &info.fingerArea, &info.centroidX, &info.centroidY);
        break;
    }
}

// The smear verdicts of a rolled result: smear, then the shifts that the smear made suspect.
int CMainCapture::RollSmearStatus() const
{
    const RollState& roll = m_pRoll->State();
    int status = VXRA_OK;
    if (m_DeviceInfo.defaults.bRollSmearCheck && roll.smearDetected) {
        status = kStatusSmear;
        if (roll.shiftedHorizontally)
            status = kStatusShiftedHorizontally;
        if (roll.shiftedVertically)
            status = kStatusShiftedVertically;
    }
    return status;
}

bool CMainCapture::RollSlipped() const
{
    return m_pRoll->State().slipDetected != 0;
}

int CMainCapture::Main_GetRollingInfo(int* state, int* lineX, int* direction, int* widthMm) const
{
    *state = *lineX = *direction = *widthMm = 0;
    if (m_CaptureProps.request.imageType != kRolledImageType || !m_pRoll || !m_pAlgorithm)
        return kNotRolled;
    const FrameGeometry& g = m_DeviceInfo.geometry;
    const RollState& roll = m_pRoll->State();
    const int preview = g.rollWidth;  // the delivered rolled image
    const int rolledIn = g.cropWidth; // the frames the roll is composed of
    *state = m_pAlgorithm->m_nRollState;
    *lineX = rolledIn > 0 ? ((roll.lineX + 1) * preview) / rolledIn : 0;
    if (*state == RollAcquisition::Idle)
        return VXRA_OK;
    *direction = roll.direction == 1 ? 1 : roll.direction == -1 ? 2 : 0;
    const int measured = rolledIn - kRollEdgeAllowance;
    const int width = measured > 0 ? (roll.width * preview) / measured : 0;
    *widthMm = static_cast<int>(static_cast<float>(width) * kMillimetresPerPixel + 0.25f);
    return VXRA_OK;
}

} // namespace vx::capture
