// A stand-in for the liveness library, loaded by name like the real one, for the tests of spoof detection. It
// knows nothing of real presentation attacks: it answers the prediction a test set, and keeps what it was
// shown so that the test can look at the image the library handed it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct Instance
{
    int lastError = 0;
};

struct Record
{
    std::mutex lock;
    float prediction = 0.5f;
    int height = 0;
    int width = 0;
    std::vector<uint8_t> pixels;
};

Record& TheRecord()
{
    static Record record;
    return record;
}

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
    std::snprintf(text, static_cast<size_t>(size), "%s", vl_get_last_err(instance) == 0 ? "no error" : "no model");
    return 0;
}

__declspec(dllexport) float vl_predict_grayscale(void* instance, const uint8_t* pixels, int height, int width)
{
    Record& record = TheRecord();
    std::lock_guard hold(record.lock);
    if (instance == nullptr || pixels == nullptr || width < 1 || height < 1)
        return 0.0f;
    record.height = height;
    record.width = width;
    record.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    return record.prediction;
}

__declspec(dllexport) void vl_delete(void* instance)
{
    delete static_cast<Instance*>(instance);
}

// For the tests: the prediction of every later call.
__declspec(dllexport) void vl_standin_set_prediction(float prediction)
{
    std::lock_guard hold(TheRecord().lock);
    TheRecord().prediction = prediction;
}

// For the tests: the last image shown (height, width and up to `size` of its bytes); returns its byte count.
__declspec(dllexport) int vl_standin_last_image(int* height, int* width, uint8_t* pixels, int size)
{
    Record& record = TheRecord();
    std::lock_guard hold(record.lock);
    *height = record.height;
    *width = record.width;
    const size_t copied = std::min(record.pixels.size(), static_cast<size_t>(size < 0 ? 0 : size));
    std::copy_n(record.pixels.begin(), copied, pixels);
    return static_cast<int>(record.pixels.size());
}
}
