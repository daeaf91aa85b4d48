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
    BrightestBlock FindBrightestBlock10(const uint16_t* image, int32_t* histogram);
    BrightestBlock FindBrightestBlockHalf(const uint8_t* image, int32_t* histogram);
    BrightestBlock FindBrightestBlockHalf10(const uint16_t* image, int32_t* histogram);
    BrightestBlock FindBrightestBlockSized(const uint8_t* image, int32_t width, int32_t height, int32_t* histogram);
    BrightestBlock FindBrightestBlockEnlarged(const uint8_t* image, int32_t width, int32_t height, int32_t* histogram);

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

} // namespace vx
