#pragma once
// CVxAlgorithm: the per-device image-algorithm engine. It derives the frame geometries from the model
// record once, allocates every buffer that a frame step needs in its constructor (no frame step
// allocates), and holds the per-frame analysis record FrameInfo, the correction tables and maps, the
// sensor reconstruction engine and, for the models with an encrypted image stream, the image cipher.
//
// The constructor throws std::bad_alloc when memory runs out (the members built so far are released);
// the capture engine turns that into -2. No lock: the initialisation thread fills the tables before the
// capture thread starts, and the capture thread and the image utilities use it one at a time.

#include "common/capture_properties.h"
#include "common/device_model.h"
#include "common/exposure_settings.h"
#include "imaging/fenda_exposure.h"
#include "imaging/fenda_planes.h"
#include "imaging/image_cipher.h"
#include "imaging/reconstruction/frame_info.h"
#include "imaging/reconstruction/reduced_geometry.h"
#include "imaging/reconstruction/sbd_alg.h"
#include "imaging/segment_records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

template <typename T> using Buffer = std::vector<T>;

// The geometries of one model, derived once (integer divisions truncate).
struct EngineGeometry
{
    PlaneGeometry raw;       // Wr x Hr = R
    PlaneGeometry halfRaw;   // the model record's half-size frame
    PlaneGeometry final;     // Wf x Hf = F
    PlaneGeometry halfFinal; // Wf/2 x Hf/2
    PlaneGeometry crop;      // Wc x Hc = C
    PlaneGeometry roll;
    ReducedGeometry reducedFinal;
    ReducedGeometry reducedRoll;
    int32_t frameBufferSize = 0; // max(R, F, FENDA device frame) + 64: every frame buffer
};

// Bilinear resize tables of the live view, cached for the last four sizes.
struct ResizeTables
{
    static constexpr int kEntries = 2048;   // the live view is at most 2048 x 2048
    int32_t key[4] = {-1, -1, -1, -1};      // source height, source width, target height, target width
    Buffer<int32_t> rowOffset0, rowOffset1; // source row offsets (row x width)
    Buffer<int16_t> rowWeight;              // 0..127
    Buffer<int32_t> column0, column1;
    Buffer<int16_t> columnWeight;
};

// The capture engine's best frame of a capture: a raw-size frame, its score and its analysis.
struct BestFrameStore
{
    Buffer<uint8_t> frame;
    int32_t score = 0;
    FrameInfo info;
};

// Buffers of the rolled-print engine: the composite, the best composite, the result and the per-row
// arrays (raw-height entries each). The work frame of the engine is the roll's brightness-matched copy.
struct RollBuffers
{
    Buffer<uint8_t> composite; // m_pRollComposite
    Buffer<uint8_t> best;      // m_pRollBest
    Buffer<uint8_t> result;    // m_pRollResult: the previews' reference image, delivered on a take
    Buffer<int32_t> compositeEdges, frameEdges, seam;
    Buffer<int32_t> recordSeamScore, recordWidth, recordCentroidX, recordCentroidY;
    Buffer<int32_t> rowWork;
};

// Segment outputs of a result: segment images (four final-size slots) with their sizes.
struct SegmentImages
{
    Buffer<uint8_t> images; // 4F, filled with 255
    int32_t width[4] = {};
    int32_t height[4] = {};
    int32_t size[4] = {};
};

class CVxAlgorithm
{
public:
    static constexpr int kContrastTables = 48;
    static constexpr int kLabelPlanes = 100;
    static constexpr int kCameraFrameSize = 1600 * 1200;

    CVxAlgorithm(DeviceModelInfo* model, CaptureProperties* props);
    virtual ~CVxAlgorithm();
    CVxAlgorithm(const CVxAlgorithm&) = delete;
    CVxAlgorithm& operator=(const CVxAlgorithm&) = delete;

    // ---- Calibration and conditioning (8-bit images, rows without gaps; src and dst distinct unless
    // said otherwise) ----
    void Calib_BuildGainTables(const uint8_t* whiteFrame);
    int32_t Calib_MaxBlockMean(const uint8_t* image, int32_t stride, int32_t top, int32_t bottom, int32_t left,
                               int32_t right);
    void Image_BuildIntegral(const uint8_t* image, int32_t stride, int32_t top, int32_t bottom, int32_t left,
                             int32_t right);
    void Image_EstimateDarkLevel(const uint8_t* frame);
    void Orvello_EstimateDarkLevel(const uint8_t* binnedFrame);
    void Image_EstimateDarkLevelCorners(const uint8_t* frame);
    void Image_EstimateDarkLevelBackground(const uint8_t* frame);
    void Image_SubtractDarkOffset(const uint8_t* src, uint8_t* dst, int32_t count, int32_t contrast);
    void Orvello_SubtractDarkOffset(const uint8_t* src, uint8_t* dst, int32_t contrast);
    void Image_SubtractBackground(const uint8_t* src, uint8_t* dst, int32_t count, int32_t offset);
    void Image_SubtractBackgroundFixed(const uint8_t* src, uint8_t* dst, int32_t count);
    void Image_SubtractBackgroundColumns(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
    int32_t Image_SubtractBackgroundRotate(uint8_t* workFrame, uint8_t* dst, int32_t width, int32_t height);
    void Image_ClearNoiseOutsideFinger(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
    void Image_StretchReduced(uint8_t* plane);
    void Image_StretchReducedZoom2(uint8_t* plane);
    void Image_ApplyGainInRoi(const uint8_t* src, uint8_t* dst);
    void Orvello_ApplyGain(const uint8_t* src, uint8_t* dst);
    void Image_RemoveHotPixels(const uint8_t* src, uint8_t* dst);
    void Image_CorrectDefectPixels(const uint8_t* src, uint8_t* dst);
    void Image_BuildContrastTables();
    void Image_ApplyContrastTable(const uint8_t* src, uint8_t* dst, int32_t table);
    int32_t Image_SelectContrastTable(const uint8_t* src, uint8_t* work, int32_t count, int32_t level,
                                      int32_t fallback);
    void Image_SmoothInRoi(const uint8_t* src, uint8_t* dst);
    void Image_StretchWhitePoint(const uint8_t* src, uint8_t* dst, int32_t count, int32_t level);
    void Image_EnhanceFinal(const uint8_t* src, uint8_t* dst, uint8_t* work);

    // ---- Enhanced images: twins of the steps above for a delivered image of the final size. The finger
    // region (final-image pixels) and the brightness come from the caller's record, which the finger-region
    // analysis fills, so that the running capture's FrameInfo is not touched ----
    void Enhanced_ApplyGain(const uint8_t* src, uint8_t* dst, FrameInfo record);
    int32_t Enhanced_SelectContrastTable(const uint8_t* src, uint8_t* work, int32_t count, int32_t level,
                                         int32_t fallback, FrameInfo record);
    void Enhanced_ApplyContrastTable(const uint8_t* src, uint8_t* dst, int32_t table, FrameInfo record);
    void Enhanced_RemoveHotPixels(const uint8_t* src, uint8_t* dst, FrameInfo record);
    void Enhanced_StretchWhitePoint(const uint8_t* src, uint8_t* dst, int32_t count, int32_t level, FrameInfo record);
    // width x height is the final size; the output keeps the input's polarity.
    void Enhanced_EnhanceFinal(const uint8_t* src, uint8_t* dst, uint8_t* work, int32_t width, int32_t height,
                               FrameInfo record);
    // The finger region, area and centroid of a delivered image (ridges bright) into a cleared record:
    // the finger brightness, 0 without a finger (the record's region then stays 1, 1, 1, 1). The record's
    // brightness word stays 0. The VALDORIN form reads the image at the raw size.
    int32_t Finger_AnalyzeFinalFrame(const uint8_t* image, FrameInfo* record);
    int32_t Finger_AnalyzeFinalFrameValdorin(const uint8_t* image, FrameInfo* record);
    int32_t Finger_AnalyzeFinalFrameOrvello(const uint8_t* image, FrameInfo* record);

    // ---- Undistortion maps and scaling ----
    void Calib_BuildUndistortMap();
    void Calib_BuildUndistortMapType6();
    void Orvello_BuildUndistortMap();
    // TUMAR: the final remap table of the reconstruction engine, by the firmware's optics model.
    void Tumar_BuildUndistortMap();
    void Image_Undistort(const uint8_t* src, uint8_t* dst);
    void Image_UndistortType6(const uint8_t* src, uint8_t* dst);
    void Orvello_Undistort(const uint8_t* src, uint8_t* dst);
    void Orvello_UndistortBinned(const uint8_t* src, uint8_t* dst);
    void Image_UndistortWholeFrame(const uint8_t* src, uint8_t* dst);
    void Orvello_UndistortWholeFrame(const uint8_t* src, uint8_t* dst);
    void Orvello_UndistortWholeFrameB(const uint8_t* src, uint8_t* dst);
    void Fenda_BuildScaleTables();
    void Fenda9_BuildScaleTables();
    void Fenda_ScaleToFinal(const uint8_t* src, uint8_t* dst);
    // Bilinear resize for the live view; sizes up to 2048 x 2048, else dst is left unchanged.
    void Image_ResizeBilinear(const uint8_t* src, int32_t sourceWidth, int32_t sourceHeight, uint8_t* dst,
                              int32_t targetWidth, int32_t targetHeight);

    // ---- Finger presence (1 present, 0 not) and detection (finger brightness, 0 none) ----
    int32_t Finger_IsPresent(const uint8_t* frame, int32_t minimum);
    int32_t Finger_IsPresentType14(const uint8_t* halfFrame, int32_t minimum);
    int32_t Finger_IsPresentReduced(const uint8_t* frame, int32_t minimum);
    int32_t Finger_IsPresentZeph7(const uint8_t* frame, int32_t minimum);
    int32_t Finger_IsPresentZeph7Zoom2(const uint8_t* croppedFrame, int32_t minimum);
    int32_t Finger_IsPresentTumar(const uint8_t* halfFrame, int32_t minimum);
    int32_t Finger_IsPresentTumarZoom2(const uint8_t* croppedFrame, int32_t minimum);
    int32_t Finger_IsPresentType4Zoom2(const uint8_t* croppedFrame, int32_t minimum);
    int32_t Finger_Detect(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY);
    int32_t Orvello_DetectFinger(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY);
    int32_t Orvello_DetectFingerBinned(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY);
    int32_t Finger_DetectType14(const uint8_t* halfFrame, int32_t* area, int32_t* centroidX, int32_t* centroidY,
                                int32_t* brightCount);
    int32_t Finger_DetectReduced(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY,
                                 int32_t* stretchedMean, int32_t* brightCount);
    int32_t Finger_DetectReducedZoom2(const uint8_t* croppedFrame, int32_t* area, int32_t* centroidX,
                                      int32_t* centroidY, int32_t* stretchedMean);
    int32_t Finger_DetectTumar(const uint8_t* halfFrame, int32_t* area, int32_t* centroidX, int32_t* centroidY,
                               int32_t* stretchedMean);
    int32_t Finger_DetectTumarZoom2(const uint8_t* croppedFrame, int32_t* area, int32_t* centroidX, int32_t* centroidY,
                                    int32_t* stretchedMean);
    int32_t Finger_DetectValdorin(const uint8_t* frame, int32_t* area, int32_t* centroidX, int32_t* centroidY);

    // ---- Quality states and the auto-capture trigger ----
    // Writes qualityWords[0..3]; finalImageFlag is that of the current ImageData, positionCheck the value
    // of display property 2. May clear *trigger.
    void Finger_EvaluateQuality(FrameInfo* info, int32_t* trigger, const CaptureProperties* props,
                                int32_t* qualityWords, int32_t finalImageFlag, int32_t positionCheck);
    int32_t Finger_IsStable(int32_t upper, int32_t lower, const CaptureProperties* props, int32_t frameMs);

    // ---- Exposure and gain controllers: each returns the capture-ready flag ----
    int32_t Exposure_ControlTarven(int32_t upper, int32_t lower, CaptureProperties* props, int32_t frameMs);
    int32_t Exposure_ControlTarvenStaged(int32_t upper, int32_t lower, CaptureProperties* props, int32_t frameMs);
    int32_t Orvello_AutoExposure(int32_t upper, int32_t lower, CaptureProperties* props, int32_t frameMs);
    int32_t Exposure_ControlType4(int32_t upper, int32_t lower, CaptureProperties* props, int32_t frameMs);
    int32_t Exposure_ControlType14(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Rimba_AutoExposure(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlZeph7(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlZeph7Atof(uint8_t* frame, ExposureSettings* settings, int32_t frameMs, int32_t frameSize,
                                      int32_t* ready, int32_t touchReading);
    int32_t Exposure_ControlZeph7B(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlZeph7C(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlZeph7D(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlTumarA(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlTumarB(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlTumarC(ExposureSettings* settings, int32_t frameMs, int32_t* ready);
    int32_t Exposure_ControlTumarD(ExposureSettings* settings, int32_t frameMs, int32_t* ready);

    // ---- FENDA (types 8 and 9; on other types these do nothing and answer 0) ----
    // Type 8: record words 0..12 and the dark level of FrameInfo from the device frame (Wr + 20 rows of
    // Hr + 72: the dark reference band in columns 0..54, the sensing area from column 72 and row 20).
    void Fenda_FrameStatistics(const uint8_t* deviceFrame, FendaExposureRecord* record);
    // The sensing area of the turned frame (stride Wr + 20) into dst (Wr x Hr), with the centroid of the
    // pixels above m_fendaRecord's bright mean, reported against column 20 and row 72 (may be negative).
    void Fenda_ExtractActiveArea(const uint8_t* frame, uint8_t* dst, int32_t* centroidX, int32_t* centroidY);
    // 1 when a finger touches the platen, by m_fendaRecord and the saturated pixels of the sensing area.
    int32_t Fenda_IsFingerTouching(const uint8_t* image);
    // 1 when the saturated pixels of the sensing area look like the empty platen's.
    int32_t Fenda_CompareSaturation(const uint8_t* image);
    // Type 9: record words 0..12 and the dark level of FrameInfo from a Wr x Hr frame.
    void Fenda9_PreviewStatistics(const uint8_t* frame, FendaExposureRecord* record);
    // Type 9: the centroid of the pixels above m_fendaRecord's bright mean.
    void Fenda9_RegionStatistics(const uint8_t* frame, int32_t* centroidX, int32_t* centroidY);
    // Outlier smoothing and two 3-point medians of a Wr x Hr frame, in place.
    void Fenda_SmoothOutliers(uint8_t* frame);
    // Block mask (96 x 80 cells, 0 finger, 255 background) of a padded plane; areaMean and referenceLevel
    // are those of the statistics record.
    void Fenda_ForegroundMask(const uint8_t* plane, uint8_t* mask, int32_t areaMean, int32_t referenceLevel,
                              FendaMaskWork* work);
    // Shading correction of a 288 x 352 image with the built-in table.
    void Fenda_ApplyShadingTable(const uint8_t* src, uint8_t* dst);
    // Smoothing and sharpening of a 288 x 352 image.
    void Fenda_ProcessFinal(const uint8_t* src, uint8_t* dst);
    // Type 8 initialisation: 255 outside the central ellipse of the sensing area, 0 inside.
    void Fenda_BuildSaturationReference();
    // Type 8 result image (288 x 352, ridges bright, before segmentation and the final inversion) from the
    // sensing area (Wr x Hr, smoothed in place). Returns 0 and a white image when FrameInfo counts no
    // finger, else 1.
    int32_t Fenda_MakeResultImage(uint8_t* frame, uint8_t* image);

    // ---- Links and records ----
    DeviceModelInfo* m_pModel;
    CaptureProperties* m_pProps;
    int32_t m_nDeviceType;
    EngineGeometry m_geom;
    FrameInfo m_frameInfo;
    FendaExposureRecord m_fendaRecord; // types 8, 9: statistics and exposure state
    std::unique_ptr<CSBD_Alg> m_pSbd;
    std::unique_ptr<CImageCipher> m_pCipher; // types 1, 5, 6, 11 and 13, else null
    int32_t* m_pRollFrameCounter = nullptr;  // the capture engine's roll frame counter (not owned)

    // Calibration values from the device's calibration block, written by the capture engine.
    int32_t m_nPpiHor = 0;
    int32_t m_nPpiVer = 0;

    FingerSegmentBlock m_segmentBlocks[2];
    std::vector<std::unique_ptr<FingerBlob>> m_fingerBlobs;
    std::unique_ptr<BestFrameStore> m_pBestFrame; // every type but 11
    std::vector<DefectPixelEntry> m_defectTable;  // built by the capture engine from the defect mask
    int32_t m_nDefectCount = 0;

    // Roll state (meaning owned by the rolled-print engine).
    int32_t m_nRollState = 0; // 0 idle, 1 taking, 2 complete, 3 result made
    RollBuffers m_roll;

    // Touch-on-finger and per-frame words.
    int32_t m_nTouchValue = 0;         // the touch-on-finger reading (types 11 and 12)
    int32_t m_nTouchGate = 0;          // 1 while the capture engine sees a touch
    int32_t m_nLastProcessedCount = 0; // ZEPH-7 gate controllers: last processed stable-frame number
    int32_t m_bRawDetectInput = 0;     // raw-layout flag of the VALDORIN detector
    int32_t m_nReadyWord = 0;          // lock out of the controllers (capture engine)
    int32_t m_nInvalidAreaCode = 0;    // 0 or 513..515
    int32_t m_bCacheFolder = 0;
    char m_szDataCacheFile[1024] = {};

    // ---- Frame buffers (m_geom.frameBufferSize bytes each) ----
    Buffer<uint8_t> m_pRawFrame, m_pRawReadFrame, m_pAnalysedFrame, m_pPreviewImage;
    Buffer<uint8_t> m_pEncryptedCopy, m_pEncryptedSource, m_pInvertedFrame, m_pOrvelloBackground;
    Buffer<uint8_t> m_pCameraFrame; // type 14: 1600 x 1200
    Buffer<uint8_t> m_pMask2;       // type 14: second mask buffer

    // ---- Conditioning work buffers ----
    Buffer<uint32_t> m_pIntegral;                 // R 32-bit sums; for type 11 also the integral of CSBD_Alg
    Buffer<uint8_t> m_pWorkFrame;                 // R: reference frame of the previews; the roll's matched copy
    Buffer<uint8_t> m_pWorkImageA;                // (Hr + 72) x (Wr + 20)
    Buffer<uint8_t> m_pWorkImageB, m_pWorkImageC; // R each
    Buffer<uint8_t> m_pMaskPlane;                 // R: FENDA foreground mask
    Buffer<uint8_t> m_pScratchPlane;              // R
    Buffer<uint32_t> m_pGradientMap;              // F: gradient energy of the final enhancement
    Buffer<uint8_t> m_pWeightMap;                 // F: weights of the final enhancement
    Buffer<uint8_t> m_pDeliveryImage;             // F, 255: the image of the capture engine's events
    Buffer<uint8_t> m_pEnhancedImage;             // F, 255: the enhanced-image path
    SegmentImages m_segments;                     // result segments
    SegmentImages m_segmentsEx;                   // extended result segments
    SegmentImages m_enhancedCanvas;               // enhanced path: canvases
    SegmentImages m_enhancedSegments;             // enhanced path: segments
    Buffer<uint8_t> m_pLabelImage;                // Wf x Hf: full-size label image

    // ---- Reduced planes (Pr bytes each, Pr the larger of the final and roll plane sizes) ----
    Buffer<uint8_t> m_pLabelPlane, m_pReducedFrame, m_pReducedCopy, m_pMaskWork, m_pReducedMask;
    Buffer<uint8_t> m_pLabelPlanes; // 100 planes of Pr bytes
    Buffer<uint16_t> m_pFillStack;  // 16 coordinate pairs per reduced cell
    int32_t m_nPlaneSize = 0;       // Pr

    // ---- Tables and maps ----
    Buffer<uint8_t> m_pUniformityImage; // frame-transfer buffer: maskSize + 1024 bytes
    Buffer<uint8_t> m_pContrastTables;  // 48 x 256
    ResizeTables m_resize;
    Buffer<int16_t> m_pRawGain;         // R gains, 1/1024
    Buffer<int16_t> m_pFinalGain;       // F gains
    Buffer<uint32_t> m_pUndistortMap;   // types 1, 5: F + 1 words, coordinate form
    Buffer<uint32_t> m_pUndistortMap6;  // type 6: F + 1 words, index form
    Buffer<uint32_t> m_pOrvelloMap;     // types 7, 14: 2F + 1 words
    Buffer<uint8_t> m_pDefectMask;      // 255 marks a defective pixel (types 2, 3, 4, 12, 13)
    Buffer<uint8_t> m_pBackgroundFrame; // the empty platen (types 2, 3, 4, 12, 13)
    Buffer<int32_t> m_pBackgroundDiff;  // types 2, 3, 4: R signed differences
    Buffer<int32_t> m_pColumnSums;      // Wr
    Buffer<int16_t> m_pColumnCounts;    // Wr
    // FENDA (types 8, 9)
    Buffer<int32_t> m_pFendaRow0, m_pFendaRow1, m_pFendaCol0, m_pFendaCol1;
    Buffer<int16_t> m_pFendaRowWeight, m_pFendaColWeight;
    Buffer<uint8_t> m_pDeviceFrame;               // (Hr + 72) x (Wr + 20) + 8192
    Buffer<uint8_t> m_pFendaWork1, m_pFendaWork2; // R each
    Buffer<uint8_t> m_pSaturationReference;       // R
    FendaMaskWork m_fendaMaskWork;                // the foreground mask's work area
    FendaPlanes m_fendaPlanes;                    // the result chain's planes

    bool HasFendaPlanes() const { return !m_fendaPlanes.p.empty(); }

    bool HasCipher() const { return m_pCipher != nullptr; }

private:
    const uint8_t* ContrastTable(int32_t table) const;
    void AllocateFrameBuffers();
    void AllocateTypeBuffers();
    void AllocateFendaPlanes();
    void AllocateCommonBuffers();
    void AllocateReducedPlanes();
    void ConnectReconstructionEngine();
};

// Builds the engine of an open device: 0, or -2 when memory ran out (nothing is left allocated then).
int32_t CreateAlgorithmEngine(DeviceModelInfo* model, CaptureProperties* props, std::unique_ptr<CVxAlgorithm>& engine);

// Free steps shared across the subsystems.
void RemoveColumnOffsets(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
int32_t GetForegroundMean(const uint8_t* image, int32_t count);
void SharpenLaplacian(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
// dst = 255 - src; src and dst may be the same buffer.
void InvertImage(const uint8_t* src, uint8_t* dst, int32_t count);

} // namespace vx
