// The memory that the engines of one open film scanner (VALDORIN types 2, 3 and 4, RIMBA) commit: at most
// 256 MB. The engines are built as an open builds them, for the model that the product id and string name;
// each stays until the end, so that no model reuses memory that another one freed. (Their capture steps are
// timed by the capture bench.) One line per figure: name, figure, mark, ok or short.

#include "common/capture_properties.h"
#include "common/device_model.h"
#include "imaging/vx_algorithm.h"
#include "matcher/vxmt_algorithm.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Model
{
    const char* name;
    uint16_t productId;
    const char* productString;
};

constexpr Model kModels[] = {
    {"valdorin", 0x1010, "VALDORIN"},
    {"valdorin_roic", 0x1010, "VALDORIN_ROIC"},
    {"valdorin4", 0x1011, "VALDORIN"},
    {"rimba", 0x1600, "RIMBA"},
};
constexpr double kMarkMb = 256.0;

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

bool Wanted(int argc, char** argv, const std::string& name)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (name.find(argv[i]) != std::string::npos)
            return true;
    return false;
}

// The model record and settings of an open scanner, and the engines built over them.
struct OpenEngines
{
    vx::DeviceModelInfo model;
    vx::CaptureProperties props;
    std::unique_ptr<vx::CVxAlgorithm> algorithm;
    std::unique_ptr<vx::CVXMTAlgorithm> matcher;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::unique_ptr<OpenEngines>> open;
    int status = 0;
    for (const Model& m : kModels) {
        const std::string name = std::string("film.") + m.name + ".memory";
        if (!Wanted(argc, argv, name))
            continue;
        open.push_back(std::make_unique<OpenEngines>());
        OpenEngines& e = *open.back();
        vx::ModelQuery query;
        query.productId = m.productId;
        query.productString = m.productString;
        if (!vx::ApplyDeviceModel(query, e.model, e.props)) {
            std::printf("%s none %.2fMB short\n", name.c_str(), kMarkMb);
            status = 1;
            continue;
        }
        const size_t before = CommittedBytes();
        e.algorithm = std::make_unique<vx::CVxAlgorithm>(&e.model, &e.props);
        e.matcher = std::make_unique<vx::CVXMTAlgorithm>(&e.model, &e.props);
        const double mb = static_cast<double>(CommittedBytes() - before) / (1024.0 * 1024.0);
        std::printf("%s %.2fMB %.2fMB %s\n", name.c_str(), mb, kMarkMb, mb <= kMarkMb ? "ok" : "short");
        status |= mb <= kMarkMb ? 0 : 1;
    }
    return status;
}
