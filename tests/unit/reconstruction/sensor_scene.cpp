#include "sensor_scene.h"

#include "imaging/reconstruction/plane_steps.h"
#include "support/synthetic/synthetic_print.h"

#include <algorithm>
#include <cstring>

namespace vx::test {

namespace {

struct ModelQueryRow
{
    int deviceType;
    uint16_t productId;
    const char* productString;
};

constexpr ModelQueryRow kModels[] = {
    {4, 0x1011, "VALDORIN"}, {6, 0x1021, ""}, {11, 0x1300, ""}, {12, 0x1500, ""}, {13, 0x1600, ""}, {14, 0x7100, ""},
};

constexpr int kMaskWhite = 200;        // the empty platen's level where the light is brightest
constexpr double kRidgeContrast = 0.5; // sensor level per level of print darkness

// The sensor's dark level, which the pipelines of types 6 and 14 subtract before shading.
int DarkLevel(int deviceType)
{
    return deviceType == 6 ? 14 : deviceType == 14 ? 13 : 0;
}

// The light falls linearly across the finger, from 1 at its left edge to 1 - falloff at its right edge.
struct Illumination
{
    int left, right;
    double falloff;
    double At(int x) const
    {
        return 1.0 - falloff * std::clamp(double(x - left) / double(std::max(right - left, 1)), 0.0, 1.0);
    }
};

// The print's darkness times the ridge contrast: the signal that the sensor adds to its dark level. The
// print is drawn at 500 ppi and enlarged to the sensor's native resolution, so that its ridges have the
// period that the sensor sees; it fills the middle of the platen, a tenth of the frame kept free on each
// side.
std::vector<uint8_t> DrawSignal(const SceneRequest& request, int width, int height, int nativePpi)
{
    std::vector<uint8_t> signal(size_t(width) * height, 0);
    const double scale = double(std::max(nativePpi, 500)) / 500.0;
    const int printWidth = int(width * 0.8 / scale), printHeight = int(height * 0.8 / scale);
    const synthetic::SyntheticPrint print =
        request.fingerCount > 1 ? synthetic::MakeSlapPrint(request.seed, request.fingerCount, printWidth, printHeight)
                                : synthetic::MakeFlatPrint(request.seed, printWidth, printHeight);
    const int left = width / 10, top = height / 10;
    for (int y = top; y < height - top; ++y)
        for (int x = left; x < width - left; ++x) {
            const double px = (x - left) / scale, py = (y - top) / scale;
            const int ix = std::min(int(px), printWidth - 2), iy = std::min(int(py), printHeight - 2);
            const double fx = px - ix, fy = py - iy;
            const double grey = (1 - fy) * ((1 - fx) * print.image.At(ix, iy) + fx * print.image.At(ix + 1, iy)) +
                                fy * ((1 - fx) * print.image.At(ix, iy + 1) + fx * print.image.At(ix + 1, iy + 1));
            signal[size_t(y) * width + x] = uint8_t(std::clamp(int((255.0 - grey) * kRidgeContrast), 0, 255));
        }
    return signal;
}

struct PixelBox
{
    int x0, x1, y0, y1; // exclusive upper bounds; empty when x1 <= x0
};

PixelBox LitBox(const std::vector<uint8_t>& signal, int width, int height)
{
    PixelBox b{width, 0, height, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (signal[size_t(y) * width + x] > 0)
                b = {std::min(b.x0, x), std::max(b.x1, x + 1), std::min(b.y0, y), std::max(b.y1, y + 1)};
    return b;
}

// The region of interest in the units of the type's detectors: raw pixels on type 6, half-size pixels on
// the others (their flat captures analyse half-size frames).
FrameInfo RegionOf(const PixelBox& b, int unit)
{
    FrameInfo info;
    if (b.x1 <= b.x0)
        return info;
    info.roiLeft = b.x0 / unit;
    info.roiRight = (b.x1 + unit - 1) / unit;
    info.roiTop = b.y0 / unit;
    info.roiBottom = (b.y1 + unit - 1) / unit;
    return info;
}

} // namespace

Scene MakeScene(const SceneRequest& request)
{
    Scene s;
    s.model = std::make_unique<DeviceModelInfo>();
    s.props = std::make_unique<CaptureProperties>();
    for (const ModelQueryRow& row : kModels)
        if (row.deviceType == request.deviceType) {
            ModelQuery query;
            query.productId = row.productId;
            query.productString = row.productString;
            ApplyDeviceModel(query, *s.model, *s.props);
        }
    s.model->identity.firmwareVersion = 0x03010000;
    s.props->request.imageType = request.fingerCount > 1 ? 4 : 2;
    s.engine = std::make_unique<CVxAlgorithm>(s.model.get(), s.props.get());
    CVxAlgorithm& e = *s.engine;
    CSBD_Alg& sbd = *e.m_pSbd;

    const int W = e.m_geom.raw.width, H = e.m_geom.raw.height;
    const std::vector<uint8_t> signal = DrawSignal(request, W, H, s.model->geometry.nativeResolutionX);
    const PixelBox box = LitBox(signal, W, H);
    const Illumination light{box.x0, box.x1, request.falloff};
    const int dark = DarkLevel(request.deviceType);
    s.frame.resize(size_t(W) * H);
    std::vector<uint8_t> mask(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            const int level = request.uniformLevel >= 0 ? request.uniformLevel : dark + int(signal[i] * light.At(x));
            s.frame[i] = uint8_t(std::clamp(level, 0, 255));
            mask[i] = uint8_t(kMaskWhite * light.At(x));
        }
    s.region = RegionOf(box, request.deviceType == 6 ? 1 : 2);

    if (request.deviceType == 14) {
        sbd.BuildUndistortMapType14(e.m_nPpiHor, e.m_nPpiVer);
        std::vector<uint8_t> half(size_t(W / 2) * (H / 2));
        Downsample2x(mask.data(), half.data(), W, H);
        sbd.CalibrateHalf(half.data());
    } else {
        if (request.deviceType == 11)
            e.Tumar_BuildUndistortMap();
        sbd.Calibrate(mask.data());
    }
    return s;
}

ResultImage Reconstruct(Scene& scene, const std::vector<uint8_t>& frame)
{
    CVxAlgorithm& e = *scene.engine;
    CSBD_Alg& sbd = *e.m_pSbd;
    e.m_frameInfo = scene.region;
    SetResultReconstructionLevels(sbd, *scene.props);
    const PlaneGeometry raw = e.m_geom.raw;
    ResultImage out;
    std::vector<uint8_t> work(size_t(raw.size));
    switch (e.m_nDeviceType) {
    case 6:
        sbd.Process_TarvenMini(frame.data(), work.data());
        out = {work, raw.width, raw.height};
        break;
    case 11: {
        // The floor plane holds the background level + 15; the synthetic platen's background is 0.
        std::fill(e.m_pReducedFrame.begin(), e.m_pReducedFrame.end(), uint8_t(15));
        sbd.m_pFloorPlane = sbd.m_pFloorPlane2 = e.m_pReducedFrame.data();
        sbd.Process_Tumar(frame.data(), work.data());
        out = {std::vector<uint8_t>(size_t(e.m_geom.final.size)), e.m_geom.final.width, e.m_geom.final.height};
        sbd.RemapAdaptive(work.data(), out.pixels.data());
        break;
    }
    case 14: {
        std::vector<uint8_t> half(size_t(raw.size / 4)), reconstructed(size_t(raw.size / 4));
        Downsample2x(frame.data(), half.data(), raw.width, raw.height);
        sbd.Process_Type14(half.data(), reconstructed.data());
        out = {std::vector<uint8_t>(size_t(e.m_geom.final.size)), e.m_geom.final.width, e.m_geom.final.height};
        sbd.RemapBilinear(reconstructed.data(), out.pixels.data());
        break;
    }
    case 13:
        sbd.Process_Rimba(frame.data(), work.data());
        out = {work, raw.width, raw.height};
        break;
    default:
        sbd.Process_Zeph7(frame.data(), work.data());
        out = {work, raw.width, raw.height};
        break;
    }
    return out;
}

} // namespace vx::test
