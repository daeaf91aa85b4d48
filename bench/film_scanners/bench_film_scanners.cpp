// The capture steps of the film scanners, counting the library's work only (no frame transfer, no pacing):
// a preview step (analysis, capture decision and preview image) at most a quarter of the model's frame
// interval, the work from the take to the result (result image and segmentation) at most two intervals, and
// the memory that the engines of one open scanner commit at most 256 MB. One line per figure: name, figure,
// mark, ok or short.

#include "capture/main_capture.h"
#include "imaging/vx_algorithm.h"
#include "matcher/vxmt_algorithm.h"
#include "support/synthetic/synthetic_print.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using vx::capture::CMainCapture;

// The library around the engine: no pool (events are dropped), no trace.
class QuietHost : public vx::capture::EngineHost
{
public:
    bool PostCallbackJob(CMainCapture&, int, vx::capture::CallbackTarget, vx::capture::EventArguments) override
    {
        return false;
    }
    vx::capture::CallbackTarget GlobalCallback(int) override { return {}; }
    void Trace(const char*, int, const char*) override {}
    bool DetachBegun() override { return false; }
};

struct Model
{
    const char* name;
    uint16_t productId;
    const char* productString;
};

constexpr Model kModels[] = {
    {"valdorin2", 0x1010, "VALDORIN"},
    {"valdorin3", 0x1010, "VALDORIN_ROIC"},
    {"valdorin4", 0x1011, "VALDORIN"},
    {"rimba", 0x1600, "RIMBA"},
};

// Private memory committed in the process, region by region.
size_t CommittedBytes()
{
    size_t committed = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr; ::VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
        if (static_cast<const char*>(region.BaseAddress) + region.RegionSize < address)
            break;
    }
    return committed;
}

// A frame as the scanner sends it: a dark empty platen, or the print laid in its middle lit to `signal`.
std::vector<uint8_t> SensorFrame(const vx::DeviceModelInfo& model, const vx::Plane* print, int signal)
{
    const int width = model.geometry.rawWidth;
    const int height = model.geometry.rawHeight;
    std::vector<uint8_t> upright(static_cast<size_t>(width) * height, 8);
    if (print != nullptr) {
        const int left = width / 2 - print->Width() / 2;
        const int top = height / 2 - print->Height() / 2;
        for (int y = 0; y < print->Height(); ++y)
            for (int x = 0; x < print->Width(); ++x)
                if (x + left >= 0 && x + left < width && y + top >= 0 && y + top < height)
                    upright[static_cast<size_t>(y + top) * width + x + left] =
                        static_cast<uint8_t>(8 + (255 - print->At(x, y)) * signal / 255);
    }
    const int type = model.identity.deviceType;
    if (type == vx::kDeviceTypeRimba)
        return upright;
    // The VALDORIN types send their lines turned: line L is column W - 1 - L (type 3 bottom to top).
    std::vector<uint8_t> sent(upright.size());
    for (int line = 0; line < width; ++line)
        for (int r = 0; r < height; ++r)
            sent[static_cast<size_t>(line) * height + r] =
                upright[static_cast<size_t>(type == vx::kDeviceTypeValdorinRoic ? height - 1 - r : r) * width + width -
                        1 - line];
    if (type != vx::kDeviceTypeValdorinRoic)
        return sent;
    // Type 3 is turned upright by its frame read, before the analysis.
    std::vector<uint8_t> read(upright.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            read[static_cast<size_t>(height - 1 - y) * width + (width - 1 - x)] =
                sent[static_cast<size_t>(x) * height + y];
    return read;
}

void Report(const std::string& name, double figure, double mark, const char* unit)
{
    std::printf("%s %.2f%s %.2f%s %s\n", name.c_str(), figure, unit, mark, unit, figure <= mark ? "ok" : "short");
}

bool Wanted(int argc, char** argv, const std::string& name)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (name.find(argv[i]) != std::string::npos)
            return true;
    return false;
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

QuietHost g_host;

// Each model's engine stays until the end, so that no model reuses memory that another one freed.
void Run(const Model& m, int argc, char** argv, std::vector<std::unique_ptr<CMainCapture>>& engines,
         std::vector<std::unique_ptr<vx::capture::EntryFlags>>& entries)
{
    entries.push_back(std::make_unique<vx::capture::EntryFlags>());
    engines.push_back(std::make_unique<CMainCapture>(g_host, *entries.back()));
    CMainCapture* engine = engines.back().get();
    vx::ModelQuery query;
    query.productId = m.productId;
    query.productString = m.productString;
    if (!vx::ApplyDeviceModel(query, engine->m_DeviceInfo, engine->m_CaptureProps))
        return;
    vx::DeviceModelInfo& model = engine->m_DeviceInfo;
    model.identity.firmwareVersion = model.identity.deviceType == vx::kDeviceTypeRimba ? 0x01000200 : 0x10005;
    model.defaults.gainTableSelector = model.identity.deviceType == vx::kDeviceTypeValdorin ? 1 : 0;
    model.state.bImageInitDone = 1;

    const size_t before = CommittedBytes();
    engine->m_pAlgorithm = std::make_unique<vx::CVxAlgorithm>(&engine->m_DeviceInfo, &engine->m_CaptureProps);
    engine->m_pMatcher = std::make_unique<vx::CVXMTAlgorithm>(&engine->m_DeviceInfo, &engine->m_CaptureProps);
    const double committedMb = static_cast<double>(CommittedBytes() - before) / (1024.0 * 1024.0);
    const std::string prefix = std::string("film.") + m.name;
    if (Wanted(argc, argv, prefix + ".memory"))
        Report(prefix + ".memory", committedMb, 256.0, "MB");

    vx::CVxAlgorithm& a = *engine->m_pAlgorithm;
    std::vector<uint8_t> white(static_cast<size_t>(model.features.maskSize) + 1024, 200);
    std::copy(white.begin(), white.end(), a.m_pUniformityImage.begin());
    a.Calib_BuildGainTables(a.m_pUniformityImage.data());
    a.Image_BuildContrastTables();
    a.m_pSbd->Calibrate(a.m_pUniformityImage.data());

    vx::CaptureProperties& props = engine->m_CaptureProps;
    props.request.imageType = 2;
    props.request.fingerCount = 1;
    props.request.captureOptions = 3;
    props.sensor.contrast = model.defaults.defaultContrast;
    props.sensor.leOperationMode = 2;
    engine->m_Capture.frameCounter = 0;
    engine->m_Capture.frameTimeSeconds = model.defaults.frameIntervalMs / 1000.0;

    const vx::Plane print = vx::synthetic::MakeFlatPrint(21).image;
    const std::vector<uint8_t> empty = SensorFrame(model, nullptr, 0);
    const std::vector<uint8_t> finger = SensorFrame(model, &print, 70);
    uint8_t* raw = a.m_pRawFrame.data();
    uint8_t* analysed = a.m_pAnalysedFrame.data();
    uint8_t* image = a.m_pPreviewImage.data();
    std::copy(empty.begin(), empty.end(), raw);
    int take = 0;
    engine->_AnalyzeImage(raw, analysed, &take); // the background frame
    double worstStep = 0.0;
    constexpr int kSteps = 30;
    for (int step = 0; step < kSteps; ++step) {
        std::copy(finger.begin(), finger.end(), raw);
        ++engine->m_Capture.frameCounter;
        const auto start = std::chrono::steady_clock::now();
        engine->_AnalyzeImage(raw, analysed, &take);
        engine->_MakePreviewImage(analysed, image, take);
        if (step > 0) // the first step after the background warms the caches
            worstStep = std::max(worstStep, Milliseconds(start));
    }
    const double interval = model.defaults.frameIntervalMs;
    if (Wanted(argc, argv, prefix + ".preview_step"))
        Report(prefix + ".preview_step", worstStep, 0.25 * interval, "ms");
    const auto start = std::chrono::steady_clock::now();
    engine->_MakeResultImage(analysed, image);
    if (Wanted(argc, argv, prefix + ".take_to_result"))
        Report(prefix + ".take_to_result", Milliseconds(start), 2.0 * interval, "ms");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::unique_ptr<vx::capture::EntryFlags>> entries;
    std::vector<std::unique_ptr<CMainCapture>> engines;
    for (const Model& m : kModels)
        Run(m, argc, argv, engines, entries);
    engines.clear();
    return 0;
}
