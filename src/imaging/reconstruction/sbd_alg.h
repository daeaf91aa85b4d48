#pragma once
// CSBD_Alg: the sensor reconstruction engine of the newer sensor families. It owns the shading gain maps
// computed once from the device's uniformity mask, the 10-bit work planes, the remap and tone tables and
// the scratch buffers that the reconstruction pipelines, the presence tests and the segmentation share.
// Every buffer is allocated by the constructor (which throws std::bad_alloc when memory runs out) and no
// operation allocates. No lock: the initialisation thread, then the capture thread, use it in turn.

#include "common/capture_properties.h"
#include "common/device_model.h"
#include "imaging/reconstruction/frame_info.h"
#include "imaging/reconstruction/reduced_geometry.h"
#include "imaging/reconstruction/work_region.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

// Width, height and pixel count of one of the engine's frame geometries.
struct PlaneGeometry
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t size = 0;
};

// Result of a brightest-block search: the block centre (clamped), its mean and the block's histogram.
struct BrightestBlock
{
    int32_t column = 0;
    int32_t row = 0;
    int32_t mean = 0;
};

class CSBD_Alg
{
public:
    static constexpr int kTextParamLength = 16;
    static constexpr int kKernelRows = 5;
    static constexpr int kKernelColumns = 129;
    static constexpr int kKernelPhases = 33;

    CSBD_Alg(const DeviceModelInfo* model, const CaptureProperties* props);
    virtual ~CSBD_Alg();
    CSBD_Alg(const CSBD_Alg&) = delete;
    CSBD_Alg& operator=(const CSBD_Alg&) = delete;

    // Shading calibration from the uniformity mask (raw geometry, W x H bytes; an all-zero mask when the
    // device gave none). Device types 4, 6, 11, 12, 13.
    void Calibrate(const uint8_t* mask);
    // The same for the half-size frames of device type 14 (Wh x Hh bytes).
    void CalibrateHalf(const uint8_t* mask);

    // Shading of an 8-bit preview frame inside the finger region of FrameInfo: pixels below the floor
    // become 0, the others lose the floor after the gain. The paired flag selects the paired half-size
    // map (type 11).
    void ApplyGain(const uint8_t* src, uint8_t* dst, int32_t floor, int32_t paired);
    // The same on a rolled frame of the crop geometry, with the gain rows of the crop's place.
    void ApplyGainCropped(const uint8_t* src, uint8_t* dst, int32_t floor);

    // Brightest n x n block of an 8-bit image of the raw geometry (the crop geometry for rolled captures).
    // The histogram (256 bins) is that of the block at the returned centre.
    BrightestBlock FindBrightestBlock(const uint8_t* image, int32_t* histogram, int32_t n);
    BrightestBlock FindBrightestBlock10(const uint16_t* image, int32_t* histogram,
                                        recon::Region lit = recon::kWholeImage);
    BrightestBlock FindBrightestBlockHalf(const uint8_t* image, int32_t* histogram);
    BrightestBlock FindBrightestBlockHalf10(const uint16_t* image, int32_t* histogram);
    BrightestBlock FindBrightestBlockSized(const uint8_t* image, int32_t width, int32_t height, int32_t* histogram);
    BrightestBlock FindBrightestBlockEnlarged(const uint8_t* image, int32_t width, int32_t height, int32_t* histogram,
                                              recon::Region lit = recon::kWholeImage);

    // ---- Remap tables and remaps (remaps.cpp) ----
    // Table builders: one word per output pixel (source index << 10 | wx << 5 | wy, or all ones when
    // the pixel has no source). The two final-table builders serve type 11, the last one type 14.
    void BuildUndistortMapPoly(float k1, float k2, float k3, float k4, int32_t centreColumn, int32_t centreRow);
    void BuildUndistortMapTable(int32_t centreColumn, int32_t centreRow);
    void BuildUndistortMapType14(int32_t centreColumn, int32_t centreRow);
    // Type 14: half-size frame to the final image through the type-14 table.
    void RemapBilinear(const uint8_t* halfFrame, uint8_t* out);
    // Remaps inside the finger rectangle through the final table (flat) or the roll table (rolled); the
    // frame is the raw frame (flat) or the cropped frame (rolled). Outside the rectangle the output is 0.
    void RemapBilinearInRoi(const uint8_t* frame, uint8_t* out);
    void RemapCubic(const uint8_t* frame, uint8_t* out);
    // The two blended by the local contrast of the cubic result: smooth areas bilinear, ridges cubic.
    void RemapAdaptive(const uint8_t* frame, uint8_t* out);
    // Inverted nearest-neighbour remaps of the type-11 previews; outside the rectangle the output is 255.
    void RemapInverted(const uint8_t* frame, uint8_t* out, int32_t unused = 0);
    void RemapInvertedHalf(const uint8_t* halfFrame, uint8_t* out);

    // ---- Tone compression in the 10-bit work image (tone_compression.cpp) ----
    // Shades into the 10-bit work image and compresses its tones toward the brightest block's typical
    // level; the tone table then holds the inverse. Source and destination are distinct planes; the source
    // is 0 outside `lit`.
    void ShadeAndToneMap(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height,
                         recon::Region lit = recon::kWholeImage);
    void ShadeAndToneMapTumar(const uint8_t* src, uint16_t* dst);
    void ShadeAndToneMapHalf(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height);
    void ApplyToneLut(const uint16_t* src, uint16_t* dst);

    // ---- Image steps (reconstruction_steps.cpp); work images of 10 bits, the others 8 bits. The steps of
    // the enlarged image read only its lit region (see plane_steps.h). ----
    void RemoveRareBrightLevels(const uint16_t* src, uint16_t* dst);
    void RemoveRareBrightLevelsHalf(const uint16_t* src, uint16_t* dst);
    void SmoothAdaptive(const uint16_t* src, uint16_t* dst);
    void SmoothAdaptiveHalf(const uint16_t* src, uint16_t* dst);
    void SmoothAdaptiveEnlarged(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height,
                                recon::Region lit = recon::kWholeImage);
    void DarkenRidges(const uint8_t* src, uint8_t* dst);
    void DarkenRidgesHalf(const uint8_t* src, uint8_t* dst);
    void DarkenRidgesEnlarged(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                              recon::Region lit = recon::kWholeImage);
    void RemoveIsolatedPixels(const uint8_t* src, uint8_t* dst);
    void StretchWhite(const uint8_t* src, uint8_t* dst);
    void StretchWhiteTumar(const uint8_t* src, uint8_t* dst);
    void StretchWhiteEnlarged(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                              recon::Region lit = recon::kWholeImage);
    void StretchWhiteHalf(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
    // Type-11 preview steps on the half-size frame.
    void EqualizeLocalMean(const uint8_t* src, uint8_t* dst);
    void BoostBrightness(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);

    // ---- Result pipelines (pipelines.cpp): frame (w x h: crop when rolled, raw when flat) to an 8-bit
    // image of the same size. Type 14 takes and gives the half-size frame. ----
    void Process_TarvenMini(const uint8_t* frame, uint8_t* out); // type 6
    void Process_Tumar(const uint8_t* frame, uint8_t* out);      // type 11
    void Process_Zeph7(const uint8_t* frame, uint8_t* out);      // types 12 and 4
    void Process_Rimba(const uint8_t* frame, uint8_t* out);      // type 13: no shading, no tone table
    void Process_Type14(const uint8_t* halfFrame, uint8_t* out); // type 14

    // A text parameter (1..5) as a number, read independently of the C locale; 0 for a bad text.
    double TextParameter(int index) const;
    // Writes a text parameter with one decimal ("%.1f"), independently of the locale.
    void SetTextParameter(int index, double value);

    // --- Links, set by the owner after construction (not owned) ---
    const DeviceModelInfo* m_pModel;
    const CaptureProperties* m_pProps;
    FrameInfo* m_pFrameInfo = nullptr;
    uint8_t* m_pFramePlane = nullptr;     // scratch T: the memory of work plane B as 8-bit pixels
    uint8_t* m_pCompositePlane = nullptr; // the owner's roll result, the previews' reference image
    uint8_t* m_pFloorPlane = nullptr;     // type 11: reduced plane of the floor levels (owner's)
    uint8_t* m_pFloorPlane2 = nullptr;    // second pointer into the same plane
    uint32_t* m_pIntegral = nullptr;      // the integral buffer: own, or the owner's for type 11
    uint8_t* m_pScratchPlane = nullptr;   // the integral buffer's memory as 8-bit pixels

    // --- Text parameters 1..5 (16 characters with the terminating zero), converted at each use ---
    char m_szParam[5][kTextParamLength] = {};
    char* m_szParam5 = m_szParam[4]; // darkening strength, rewritten before each result

    // --- Step levels ---
    int32_t m_nGainMode = 2;        // mode word; read by no step of this engine's own
    int32_t m_nContrastFloor = 20;  // floor of the type-11 conditioning steps
    int32_t m_nFloor = 20;          // tone limit level (TUMAR: the fill level)
    int32_t m_nWhiteLevel = 0;      // white ceiling
    float m_fWhiteOffset = 0.0f;    // white factor (type 11)
    int32_t m_nDarkLevel = 7;       // white base, from which the capture engine derives the ceiling
    int32_t m_nOffset = 0;          // camera pixel offset (type 14)
    double m_dGainFactor = 0.0;     // rare-level fraction (type 14)
    int32_t m_nFingerMeanLevel = 0; // finger statistics of the presence tests and detectors
    int32_t m_nFingerPixelCount = 0;

    // --- Geometry ---
    int32_t m_nDeviceType;
    PlaneGeometry m_raw;         // W x H = N
    PlaneGeometry m_half;        // Wh x Hh = Nh (type 14 only)
    PlaneGeometry m_final;       // Wf x Hf = Nf
    PlaneGeometry m_roll;        // Wr x Hr = Nr
    PlaneGeometry m_crop;        // Wc x Hc = Nc
    int32_t m_nEnlargedSize = 0; // E, enlarged device types only
    int32_t m_nWorkSize = 0;     // S: E for the enlarged types, N for the others
    ReducedGeometry m_reducedFinal;
    ReducedGeometry m_reducedRoll;

    // --- Owned buffers ---
    std::vector<uint8_t> m_enlargedA;      // E bytes
    std::vector<uint8_t> m_enlargedB;      // E bytes
    std::vector<uint32_t> m_finalRemap;    // Nf + 1 words
    std::vector<uint32_t> m_finalRemap14;  // Nf + 1 words, type 14
    std::vector<uint32_t> m_rollRemap;     // Nr + 1 words
    std::vector<uint16_t> m_workA;         // S 10-bit values
    std::vector<uint16_t> m_workB;         // S 10-bit values
    std::vector<int32_t> m_toneTable;      // 1024 entries
    std::vector<float> m_peakGain;         // N
    std::vector<float> m_meanGain;         // N
    std::vector<int16_t> m_halfGain;       // N / 4, 1024 = +100 %
    std::vector<int16_t> m_halfGainPaired; // N / 4, type 11
    std::vector<float> m_halfPeakGain14;   // Nh, type 14
    std::vector<float> m_halfMeanGain14;   // Nh, type 14
    std::vector<uint32_t> m_integral;      // own integral buffer (not used for type 11)
    std::vector<int32_t> m_work32A;        // the owner uses it as two planes of its own
    std::vector<int32_t> m_work32B;        // also read as single-precision floats
    std::vector<float> m_kernel;           // 5 rows of 129 floats; 33 phases filled

    // Sets the owner's reduced geometries (copied after construction) and sizes checks against them.
    void SetReducedGeometry(const ReducedGeometry& finalGeometry, const ReducedGeometry& rollGeometry);
    // For type 11: the owner's integral image, at least IntegralEntries() values.
    void SetIntegralBuffer(uint32_t* integral);
    // Entries that every integral buffer of this engine must hold.
    size_t IntegralEntries() const;

    static bool IsEnlargedType(int32_t deviceType);

    // The frame geometry of the pipelines and steps: the crop for rolled captures, the raw frame else.
    PlaneGeometry WorkFrame() const;
    bool IsRolled() const;

private:
    PlaneGeometry BlockGeometry() const;
    void WriteMeanGain(const uint8_t* mask, int width, int height, int mean, float* gain) const;
    void WritePeakGain(const uint8_t* mask, int size, int level80, bool clampAtZero, float* gain) const;
    void WriteHalfGainMaps();
    void DeriveRollRemap();
    void FillKernelTable();
    int CentralMean(const uint8_t* mask, int width, int height) const;
    int Level80(const int32_t* histogram, int blockMean) const;
};

// Sets what a result reconstruction of the engine's device type reads: the darkening strength (text
// parameter 5, from the capture properties; type 6 first sets that to 0.5), the white ceiling and the
// type-11 white factor from device properties 404 and 405, and the type-14 levels. The type-11 floor
// plane is the caller's: it needs the background level of the finger mask.
void SetResultReconstructionLevels(CSBD_Alg& engine, CaptureProperties& props);

} // namespace vx
