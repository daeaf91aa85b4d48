// The library's work on a FENDA frame, one line per figure: name, time, mark, ok or short. A preview step
// (the frame turned upright, its statistics, finger test and exposure step, the preview image) may take a
// quarter of the 50 ms frame interval; the result of a taken frame (result chain and segmentation) two
// intervals. The frames are a synthetic print as each sensor sends it: bright ridges, 620 ppi on type 8,
// 540 ppi on type 9. USB transfers and the scanner's own pacing are not counted.

#include "analysis/engine_binding.h"
#include "imaging/fenda_frames.h"
#include "imaging/vx_algorithm.h"
#include "support/synthetic/synthetic_print.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 20;
constexpr double kRidgeSignal = 150.0;
constexpr int kDarkLevel = 8;

struct Sensor
{
    int deviceType;
    int probeReply;
    int variant;
    double ppi; // of the frame the sensor sends
};

constexpr Sensor kSensors[] = {{8, 0x08, 1, 620.0}, {9, 0x12, 6, 540.0}};

bool Wanted(int argc, char** argv, const std::string& name)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (name.find(argv[i]) != std::string::npos)
            return true;
    return false;
}

template <typename Step> double BestOfMs(Step step)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// The platen seen upright at the sensor's resolution: the print's ridges bright over the dark level.
std::vector<uint8_t> UprightView(const vx::Plane& print, int width, int height, double ppi)
{
    std::vector<uint8_t> view(size_t(width) * height);
    const double scale = 500.0 / ppi;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int px = std::clamp(int((x - width / 2) * scale) + print.Width() / 2, 0, print.Width() - 1);
            const int py = std::clamp(int((y - height / 2) * scale) + print.Height() / 2, 0, print.Height() - 1);
            const double contact = (255 - print.Data()[size_t(py) * print.Width() + px]) / 255.0;
            view[size_t(y) * width + x] = uint8_t(kDarkLevel + contact * kRidgeSignal);
        }
    return view;
}

struct Bench
{
    vx::DeviceModelInfo model;
    vx::CaptureProperties props;
    std::unique_ptr<vx::CVxAlgorithm> engine;
    std::vector<uint8_t> sent;  // the frame as it arrives
    std::vector<uint8_t> frame; // turned upright
    std::vector<uint8_t> work, image;
};

// The type 8 frame: W + 20 lines of H + 72 bytes, the sensing area from line 20 and byte 72.
std::vector<uint8_t> SentType8(const std::vector<uint8_t>& upright, int width, int height)
{
    const int lines = width + 20, lineBytes = height + 72;
    std::vector<uint8_t> sent(size_t(lines) * lineBytes, kDarkLevel);
    for (int line = 20; line < lines; ++line)
        for (int b = 72; b < lineBytes; ++b)
            sent[size_t(line) * lineBytes + b] = upright[size_t(lineBytes - 1 - b) * width + (lines - 1 - line)];
    return sent;
}

// The type 9 frame: W lines of H bytes, line x byte y showing row H - 1 - y.
std::vector<uint8_t> SentType9(const std::vector<uint8_t>& upright, int width, int height)
{
    std::vector<uint8_t> sent(size_t(width) * height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            sent[size_t(x) * height + y] = upright[size_t(height - 1 - y) * width + x];
    return sent;
}

std::unique_ptr<Bench> MakeBench(const Sensor& sensor, const vx::Plane& print)
{
    auto bench = std::make_unique<Bench>();
    vx::ModelQuery query;
    query.productId = vx::kFendaProductId;
    query.productString = "FENDA";
    query.fendaProbeReply = sensor.probeReply;
    query.fendaVariant = sensor.variant;
    if (!vx::ApplyDeviceModel(query, bench->model, bench->props))
        return nullptr;
    bench->engine = std::make_unique<vx::CVxAlgorithm>(&bench->model, &bench->props);
    vx::CVxAlgorithm& a = *bench->engine;
    const vx::FrameGeometry& g = bench->model.geometry;
    if (sensor.deviceType == 8) {
        a.Fenda_BuildScaleTables();
        a.Fenda_BuildSaturationReference();
    } else {
        a.m_nPpiHor = 5;
        a.m_nPpiVer = 6;
        a.Fenda9_BuildScaleTables();
    }
    a.Image_BuildContrastTables();
    const std::vector<uint8_t> upright = UprightView(print, g.rawWidth, g.rawHeight, sensor.ppi);
    bench->sent = sensor.deviceType == 8 ? SentType8(upright, g.rawWidth, g.rawHeight)
                                         : SentType9(upright, g.rawWidth, g.rawHeight);
    bench->frame.assign(size_t(a.m_geom.frameBufferSize), 0);
    bench->work.assign(size_t(a.m_geom.frameBufferSize), 0);
    bench->image.assign(size_t(a.m_geom.frameBufferSize), 0);
    return bench;
}

void PreviewStep8(Bench& b)
{
    vx::CVxAlgorithm& a = *b.engine;
    const vx::FrameGeometry& g = b.model.geometry;
    vx::FrameInfo& info = a.m_frameInfo;
    std::memcpy(a.m_pDeviceFrame.data(), b.sent.data(), b.sent.size());
    vx::Fenda_TurnDeviceFrame(a.m_pDeviceFrame.data(), g.rawWidth + 20, g.rawHeight + 72, b.frame.data());
    a.Fenda_FrameStatistics(a.m_pDeviceFrame.data(), &a.m_fendaRecord);
    a.Fenda_ExtractActiveArea(b.frame.data(), b.work.data(), &info.centroidX, &info.centroidY);
    info.fingerCount = a.Fenda_IsFingerTouching(b.work.data());
    int changed = 0;
    vx::Fenda_ExposureControl(&a.m_fendaRecord, &b.props, &changed);
    a.Fenda_ScaleToFinal(b.work.data(), a.m_pWorkImageC.data());
    vx::InvertImage(a.m_pWorkImageC.data(), b.image.data(), g.imageSize);
}

void PreviewStep9(Bench& b)
{
    vx::CVxAlgorithm& a = *b.engine;
    const vx::FrameGeometry& g = b.model.geometry;
    vx::FrameInfo& info = a.m_frameInfo;
    std::memcpy(a.m_pDeviceFrame.data(), b.sent.data(), b.sent.size());
    vx::Fenda9_PrepareFrame(a.m_pDeviceFrame.data(), g.rawWidth, g.rawHeight, b.frame.data());
    a.Fenda9_PreviewStatistics(b.frame.data(), &a.m_fendaRecord);
    a.Fenda9_RegionStatistics(b.frame.data(), &info.centroidX, &info.centroidY);
    std::memcpy(b.work.data(), b.frame.data(), size_t(g.rawSize));
    info.fingerCount = vx::Fenda9_FingerSeemsPresent(a.m_fendaRecord) ? 1 : 0;
    int changed = 0;
    vx::Fenda9_ExposureControl(&a.m_fendaRecord, &b.props, &changed);
    a.Fenda_ScaleToFinal(b.work.data(), a.m_pWorkImageC.data());
    vx::SharpenLaplacian(a.m_pWorkImageC.data(), g.imageWidth, g.imageHeight, a.m_pWorkImageB.data());
    vx::InvertImage(a.m_pWorkImageB.data(), b.image.data(), g.imageSize);
}

// The result of the frame the preview step left, as the capture engine makes it; false when no finger was seen.
bool Result(Bench& b, int deviceType)
{
    vx::CVxAlgorithm& a = *b.engine;
    const vx::FrameGeometry& g = b.model.geometry;
    std::vector<uint8_t> area(b.work.begin(), b.work.begin() + g.rawSize);
    if (deviceType == 8) {
        if (a.Fenda_MakeResultImage(area.data(), b.image.data()) == 0)
            return false;
    } else {
        a.Image_StretchWhitePoint(area.data(), a.m_pWorkImageC.data(), g.rawSize, 5);
        a.Fenda_ScaleToFinal(a.m_pWorkImageC.data(), a.m_pWorkImageB.data());
        vx::SharpenLaplacian(a.m_pWorkImageB.data(), g.imageWidth, g.imageHeight, b.image.data());
    }
    const int segments = std::clamp(vx::Seg_SegmentFinalImage(a, b.image.data()), 0, 4);
    vx::InvertImage(a.m_segments.images.data(), a.m_segments.images.data(), segments * g.imageSize);
    vx::InvertImage(b.image.data(), b.image.data(), g.imageSize);
    return segments > 0;
}

void Report(const std::string& name, double figureMs, double markMs, bool valid, int& status)
{
    const bool ok = valid && figureMs <= markMs;
    std::printf("%s %.2fms %.2fms %s\n", name.c_str(), figureMs, markMs, ok ? "ok" : "short");
    status |= ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const vx::synthetic::SyntheticPrint print = vx::synthetic::MakeFlatPrint(7);
    int status = 0;
    for (const Sensor& sensor : kSensors) {
        const std::string prefix = "fenda.type" + std::to_string(sensor.deviceType);
        if (!Wanted(argc, argv, prefix))
            continue;
        std::unique_ptr<Bench> bench = MakeBench(sensor, print.image);
        if (!bench) {
            std::printf("%s.model none 0 short\n", prefix.c_str());
            status = 1;
            continue;
        }
        const double intervalMs = bench->model.defaults.frameIntervalMs;
        const auto preview = [&] { sensor.deviceType == 8 ? PreviewStep8(*bench) : PreviewStep9(*bench); };
        const double previewMs = BestOfMs(preview);
        Report(prefix + ".preview_step", previewMs, 0.25 * intervalMs, bench->engine->m_frameInfo.fingerCount > 0,
               status);
        bool found = true;
        const double resultMs = BestOfMs([&] { found = found && Result(*bench, sensor.deviceType); });
        Report(prefix + ".take_to_result", resultMs, 2.0 * intervalMs, found, status);
    }
    return status;
}
