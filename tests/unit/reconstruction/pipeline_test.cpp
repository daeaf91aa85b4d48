#include "sensor_scene.h"

#include "support/synthetic/synthetic_print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx {
namespace {

using test::MakeScene;
using test::Reconstruct;
using test::ResultImage;
using test::Scene;

void WriteForViewing(const std::string& name, const ResultImage& image)
{
    const char* folder = std::getenv("VX_TEST_IMAGE_DIR");
    if (folder != nullptr && *folder != '\0')
        synthetic::WritePgm((std::filesystem::path(folder) / (name + ".pgm")).string(),
                            ConstImageView(image.pixels.data(), image.width, image.height));
}

constexpr int kTypes[] = {4, 6, 11, 12, 13, 14};

TEST(Pipelines, Look)
{
    for (int type : kTypes) {
        Scene scene = MakeScene({.deviceType = type, .seed = 3, .fingerCount = 1, .falloff = 0.5});
        const ResultImage result = Reconstruct(scene, scene.frame);
        WriteForViewing("type" + std::to_string(type), result);
        WriteForViewing("type" + std::to_string(type) + "_in",
                        {scene.frame, scene.engine->m_geom.raw.width, scene.engine->m_geom.raw.height});
    }
}

} // namespace
} // namespace vx
