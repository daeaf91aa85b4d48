#include "imaging/vx_algorithm.h"

#include <algorithm>
#include <new>

namespace vx {

namespace {

PlaneGeometry Geometry(int32_t width, int32_t height)
{
    PlaneGeometry g;
    g.width = std::max(width, 0);
    g.height = std::max(height, 0);
    g.size = g.width * g.height;
    return g;
}

bool IsOneOf(int32_t type, std::initializer_list<int32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

EngineGeometry DeriveGeometry(const DeviceModelInfo& model)
{
    EngineGeometry g;
    g.raw = Geometry(model.geometry.rawWidth, model.geometry.rawHeight);
    g.halfRaw = Geometry(model.geometry.halfRawWidth, model.geometry.halfRawHeight);
    g.final = Geometry(model.geometry.imageWidth, model.geometry.imageHeight);
    g.halfFinal = Geometry(model.geometry.imageWidth / 2, model.geometry.imageHeight / 2);
    g.crop = Geometry(model.geometry.cropWidth, model.geometry.cropHeight);
    g.roll = Geometry(model.geometry.rollWidth, model.geometry.rollHeight);
    g.reducedFinal = MakeReducedGeometry(model.geometry.reductionDivisor, g.final.width, g.final.height);
    g.reducedRoll = MakeReducedGeometry(model.geometry.reductionDivisor, g.roll.width, g.roll.height);
    // Callers use raw sizes on the result buffer and decrypt at an offset of 2, so every frame buffer
    // holds the largest frame of the model with room to spare.
    const int32_t fendaDeviceFrame = (g.raw.height + 72) * (g.raw.width + 20) + 8192;
    g.frameBufferSize = std::max({g.raw.size, g.final.size, fendaDeviceFrame}) + 64;
    return g;
}

template <typename T> void Allocate(Buffer<T>& buffer, int64_t entries, T fill = T())
{
    buffer.assign(size_t(std::max<int64_t>(entries, 0)), fill);
}

void AllocateSegments(SegmentImages& segments, int32_t finalSize)
{
    Allocate<uint8_t>(segments.images, int64_t(4) * finalSize, 255);
}

} // namespace

CVxAlgorithm::CVxAlgorithm(DeviceModelInfo* model, CaptureProperties* props)
    : m_pModel(model), m_pProps(props), m_nDeviceType(model->identity.deviceType), m_geom(DeriveGeometry(*model))
{
    AllocateTypeBuffers();
    AllocateFrameBuffers();
    AllocateCommonBuffers();
    AllocateReducedPlanes();
    Allocate<uint8_t>(m_pContrastTables, kContrastTables * 256);
    if (m_nDeviceType != 11) {
        m_pBestFrame = std::make_unique<BestFrameStore>();
        Allocate<uint8_t>(m_pBestFrame->frame, m_geom.frameBufferSize);
    }
    m_frameInfo = FrameInfo{};

    // The raw width relative to 1,088 pixels in 1/120, and the raw size relative to 1,088 x 1,022 in
    // 1/100,000; the product needs 64 bits.
    model->geometry.widthScale = int32_t(int64_t(m_geom.raw.width) * 120 / 1088);
    model->geometry.sizeScale = int32_t(int64_t(m_geom.raw.size) * 100000 / 1111936);

    m_pSbd = std::make_unique<CSBD_Alg>(model, props);
    ConnectReconstructionEngine();
}

CVxAlgorithm::~CVxAlgorithm() = default;

int32_t CreateAlgorithmEngine(DeviceModelInfo* model, CaptureProperties* props, std::unique_ptr<CVxAlgorithm>& engine)
{
    engine.reset();
    try {
        engine = std::make_unique<CVxAlgorithm>(model, props);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return 0;
}

void CVxAlgorithm::AllocateTypeBuffers()
{
    const int32_t R = m_geom.raw.size;
    const int32_t F = m_geom.final.size;
    const int32_t Wr = m_geom.raw.width;
    if (IsOneOf(m_nDeviceType, {1, 5, 6, 11, 13})) {
        const CImageCipher::KeyBlock block = CImageCipher::DefaultKeyBlock();
        m_pCipher = std::make_unique<CImageCipher>(block.data());
    }
    if (IsOneOf(m_nDeviceType, {1, 5}))
        Allocate<uint32_t>(m_pUndistortMap, int64_t(F) + 1);
    if (m_nDeviceType == 6)
        Allocate<uint32_t>(m_pUndistortMap6, int64_t(F) + 1);
    if (IsOneOf(m_nDeviceType, {7, 14}))
        Allocate<uint32_t>(m_pOrvelloMap, int64_t(2) * F + 1);
    // Every type gets both gain tables, zeroed: the builder writes the raw table on every type it runs
    // on, and the enhanced path reads them also where no calibration fills them.
    Allocate<int16_t>(m_pRawGain, R);
    Allocate<int16_t>(m_pFinalGain, F);
    if (IsOneOf(m_nDeviceType, {2, 3, 4, 12, 13})) {
        Allocate<uint8_t>(m_pDefectMask, R);
        Allocate<uint8_t>(m_pBackgroundFrame, R);
    }
    if (IsOneOf(m_nDeviceType, {2, 3, 4})) {
        Allocate<int32_t>(m_pBackgroundDiff, R);
        Allocate<int32_t>(m_pColumnSums, Wr);
        Allocate<int16_t>(m_pColumnCounts, Wr);
    }
    if (IsOneOf(m_nDeviceType, {8, 9})) {
        const int32_t Hf = m_geom.final.height;
        const int32_t Wf = m_geom.final.width;
        Allocate<int32_t>(m_pFendaRow0, Hf);
        Allocate<int32_t>(m_pFendaRow1, Hf);
        Allocate<int16_t>(m_pFendaRowWeight, Hf);
        Allocate<int32_t>(m_pFendaCol0, Wf);
        Allocate<int32_t>(m_pFendaCol1, Wf);
        Allocate<int16_t>(m_pFendaColWeight, Wf);
        Allocate<uint8_t>(m_pDeviceFrame, int64_t(m_geom.raw.height + 72) * (Wr + 20) + 8192);
        Allocate<uint8_t>(m_pFendaWork1, R);
        Allocate<uint8_t>(m_pFendaWork2, R);
        Allocate<uint8_t>(m_pSaturationReference, R);
        AllocateFendaPlanes();
    }
}

// The result steps have a fixed geometry; a model of another final size gets no planes.
void CVxAlgorithm::AllocateFendaPlanes()
{
    if (m_geom.final.width != kFendaFinalWidth || m_geom.final.height != kFendaFinalHeight)
        return;
    Allocate<uint8_t>(m_fendaMaskWork.half, kFendaHalfSize);
    Allocate<uint32_t>(m_fendaMaskWork.energy, kFendaHalfSize);
    Allocate<uint8_t>(m_fendaMaskWork.fill, kFendaMaskSize);
    FendaPlanes& planes = m_fendaPlanes;
    for (Buffer<uint8_t>* plane : {&planes.p, &planes.q, &planes.w, &planes.s, &planes.work1, &planes.work2})
        Allocate<uint8_t>(*plane, kFendaPlaneSize);
}

void CVxAlgorithm::AllocateFrameBuffers()
{
    const int32_t size = m_geom.frameBufferSize;
    for (Buffer<uint8_t>* frame : {&m_pRawFrame, &m_pRawReadFrame, &m_pAnalysedFrame, &m_pPreviewImage,
                                   &m_pEncryptedCopy, &m_pEncryptedSource, &m_pInvertedFrame, &m_pOrvelloBackground})
        Allocate<uint8_t>(*frame, size);
    if (m_nDeviceType == 14) {
        Allocate<uint8_t>(m_pCameraFrame, kCameraFrameSize);
        Allocate<uint8_t>(m_pMask2, std::max(m_pModel->features.maskSize, m_geom.halfRaw.size) + 1024);
    }
}

void CVxAlgorithm::AllocateCommonBuffers()
{
    const int32_t R = m_geom.raw.size;
    const int32_t F = m_geom.final.size;
    Allocate<uint32_t>(m_pIntegral, R);
    for (Buffer<uint8_t>* plane : {&m_roll.composite, &m_roll.best, &m_roll.result, &m_pWorkFrame})
        Allocate<uint8_t>(*plane, std::max(R, m_geom.crop.size));
    const int32_t rows = std::max(m_geom.raw.height, m_geom.crop.height);
    for (Buffer<int32_t>* perRow :
         {&m_roll.compositeEdges, &m_roll.frameEdges, &m_roll.seam, &m_roll.recordSeamScore, &m_roll.recordWidth,
          &m_roll.recordCentroidX, &m_roll.recordCentroidY, &m_roll.rowWork})
        Allocate<int32_t>(*perRow, rows);
    Allocate<uint8_t>(m_pWorkImageA, int64_t(m_geom.raw.height + 72) * (m_geom.raw.width + 20));
    Allocate<uint8_t>(m_pWorkImageB, R);
    Allocate<uint8_t>(m_pWorkImageC, R);
    Allocate<uint8_t>(m_pMaskPlane, R);
    Allocate<uint8_t>(m_pScratchPlane, R);
    Allocate<uint32_t>(m_pGradientMap, F);
    Allocate<uint8_t>(m_pWeightMap, F);
    Allocate<uint8_t>(m_pDeliveryImage, F, 255);
    Allocate<uint8_t>(m_pEnhancedImage, F, 255);
    AllocateSegments(m_segments, F);
    AllocateSegments(m_segmentsEx, F);
    AllocateSegments(m_enhancedCanvas, F);
    AllocateSegments(m_enhancedSegments, F);
    Allocate<uint8_t>(m_pLabelImage, F);
    Allocate<uint8_t>(m_pUniformityImage, int64_t(std::max(m_pModel->features.maskSize, 0)) + 1024);
    for (Buffer<int32_t>* table : {&m_resize.rowOffset0, &m_resize.rowOffset1, &m_resize.column0, &m_resize.column1})
        Allocate<int32_t>(*table, ResizeTables::kEntries);
    Allocate<int16_t>(m_resize.rowWeight, ResizeTables::kEntries);
    Allocate<int16_t>(m_resize.columnWeight, ResizeTables::kEntries);
}

void CVxAlgorithm::AllocateReducedPlanes()
{
    m_nPlaneSize = std::max(m_geom.reducedFinal.PlaneSize(), m_geom.reducedRoll.PlaneSize());
    for (Buffer<uint8_t>* plane : {&m_pLabelPlane, &m_pReducedFrame, &m_pReducedCopy, &m_pMaskWork, &m_pReducedMask})
        Allocate<uint8_t>(*plane, m_nPlaneSize);
    Allocate<uint8_t>(m_pLabelPlanes, int64_t(kLabelPlanes) * m_nPlaneSize);
    Allocate<uint16_t>(m_pFillStack, int64_t(32) * m_nPlaneSize);
}

void CVxAlgorithm::ConnectReconstructionEngine()
{
    CSBD_Alg& sbd = *m_pSbd;
    if (m_nDeviceType == 11) {
        // TUMAR shares the engine's integral image; it must hold what the reconstruction expects.
        if (m_pIntegral.size() < sbd.IntegralEntries())
            m_pIntegral.resize(sbd.IntegralEntries(), 0);
        sbd.SetIntegralBuffer(m_pIntegral.data());
    }
    sbd.m_pFrameInfo = &m_frameInfo;
    sbd.m_pCompositePlane = m_roll.result.data();
    sbd.SetReducedGeometry(m_geom.reducedFinal, m_geom.reducedRoll);
}

} // namespace vx
