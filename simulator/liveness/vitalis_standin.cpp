// A stand-in for the liveness library, loaded by name like the real one, for the tests of spoof detection.
// Its score is a plain measure of ridge contrast: the mean step between horizontal neighbours, scaled so that
// a sharp print is near 1 and a flat or blurred image near 0. It knows nothing of real presentation attacks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Instance
{
    int lastError = 0;
};

constexpr double kFullScoreStep = 48.0; // mean neighbour step of a well-lit, sharp print

} // namespace

extern "C" {

__declspec(dllexport) void* vl_new()
{
    return new Instance;
}

__declspec(dllexport) int vl_is_model_embedded()
{
    return 1;
}

__declspec(dllexport) int vl_get_last_err(void* instance)
{
    return instance == nullptr ? -1 : static_cast<Instance*>(instance)->lastError;
}

__declspec(dllexport) int vl_get_last_err_str(void* instance, char* text, int size)
{
    if (text == nullptr || size <= 0)
        return -1;
    std::snprintf(text, static_cast<size_t>(size), "%s", vl_get_last_err(instance) == 0 ? "no error" : "bad input");
    return 0;
}

__declspec(dllexport) int vl_predict_grayscale(void* instance, const uint8_t* pixels, int width, int height,
                                               float* score)
{
    auto* self = static_cast<Instance*>(instance);
    if (self == nullptr || pixels == nullptr || score == nullptr || width < 2 || height < 1) {
        if (self != nullptr)
            self->lastError = 1;
        return -1;
    }
    double steps = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 1; x < width; ++x)
            steps += std::abs(pixels[y * width + x] - pixels[y * width + x - 1]);
    const double mean = steps / (static_cast<double>(width - 1) * height);
    *score = static_cast<float>(mean >= kFullScoreStep ? 1.0 : mean / kFullScoreStep);
    self->lastError = 0;
    return 0;
}

__declspec(dllexport) void vl_delete(void* instance)
{
    delete static_cast<Instance*>(instance);
}
}
