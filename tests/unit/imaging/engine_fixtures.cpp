#include "engine_fixtures.h"

#include <cmath>

namespace vx::test {

namespace {

struct ModelRow
{
    int deviceType;
    uint16_t productId;
    const char* productString;
    int probeReply;
};

constexpr ModelRow kRows[] = {
    {1, 0x1006, "", -1},         {2, 0x1010, "VALDORIN", -1}, {3, 0x1010, "VALDORIN_ROIC", -1},
    {4, 0x1011, "VALDORIN", -1}, {5, 0x1020, "", -1},         {6, 0x1021, "", -1},
    {7, 0x1100, "", -1},         {8, 0x1004, "", -1},         {9, 0x1004, "", 0x12},
    {10, 0x1200, "", -1},        {11, 0x1300, "", -1},        {12, 0x1500, "", -1},
    {13, 0x1600, "", -1},        {14, 0x7100, "", -1},
};

} // namespace

ModelFixture MakeModel(int deviceType)
{
    ModelFixture f;
    for (const ModelRow& row : kRows)
        if (row.deviceType == deviceType) {
            ModelQuery query;
            query.productId = row.productId;
            query.productString = row.productString;
            query.fendaProbeReply = row.probeReply;
            ApplyDeviceModel(query, f.model, f.props);
        }
    return f;
}

EngineFixture MakeEngine(int deviceType)
{
    EngineFixture f;
    f.records = std::make_unique<ModelFixture>(MakeModel(deviceType));
    f.engine = std::make_unique<CVxAlgorithm>(&f.records->model, &f.records->props);
    return f;
}

std::vector<uint8_t> DrawFinger(int width, int height, int centreX, int centreY, int radiusX, int radiusY)
{
    std::vector<uint8_t> frame(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = double(x - centreX) / radiusX;
            const double dy = double(y - centreY) / radiusY;
            if (dx * dx + dy * dy <= 1.0)
                frame[size_t(y) * width + x] = uint8_t(55 + 45 * std::sin(2 * M_PI * (x + y) / 9.0));
        }
    return frame;
}

std::vector<uint8_t> DrawEdgeToEdgeFinger(int width, int height)
{
    return DrawFinger(width, height, width / 2, height / 2, width / 2 + 1, height / 2 + 1);
}

std::vector<uint8_t> HalfSize(const std::vector<uint8_t>& frame, int width, int height)
{
    std::vector<uint8_t> half(size_t(width / 2) * size_t(height / 2));
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            half[size_t(y) * (width / 2) + x] = frame[size_t(2 * y) * width + 2 * x];
    return half;
}

std::vector<uint8_t> Crop(const std::vector<uint8_t>& frame, int width, int cropWidth, int cropHeight)
{
    std::vector<uint8_t> crop(size_t(cropWidth) * size_t(cropHeight));
    const int x0 = (width - cropWidth) / 2;
    for (int y = 0; y < cropHeight; ++y)
        for (int x = 0; x < cropWidth; ++x)
            crop[size_t(y) * cropWidth + x] = frame[size_t(y) * width + x0 + x];
    return crop;
}

} // namespace vx::test
