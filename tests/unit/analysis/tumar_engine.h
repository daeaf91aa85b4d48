#pragma once
// A TUMAR's image engine as the model table describes it, for the tests of its analysis.
#include "imaging/vx_algorithm.h"

#include <memory>

namespace vx::test {

struct TumarEngine
{
    explicit TumarEngine(int imageType = 4, int fingers = 4)
    {
        ModelQuery query;
        query.productId = 0x1300;
        ApplyDeviceModel(query, model, props);
        props.request.imageType = imageType;
        props.request.fingerCount = fingers;
        engine = std::make_unique<CVxAlgorithm>(&model, &props);
    }
    DeviceModelInfo model;
    CaptureProperties props;
    std::unique_ptr<CVxAlgorithm> engine;
};

} // namespace vx::test
