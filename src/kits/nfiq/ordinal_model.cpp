#include "kits/nfiq/ordinal_model.h"

#include <algorithm>
#include <cmath>

namespace vx::nfiq {
namespace {

constexpr double kAreaCap = 1.5;

double Logistic(double value)
{
    return 1.0 / (1.0 + std::exp(-value));
}

} // namespace

ModelInputs InputsOf(const QualityFeatures& features)
{
    // Area counts in hundreds of square millimetres, so that all three inputs lie near 0 .. 1. Beyond
    // 150 mm^2 (a whole fingertip) more area says nothing about quality: a slap is not better than a flat.
    return {features.goodShare, features.curvedShare, std::min(features.unbrokenArea / 100.0, kAreaCap)};
}

double ScoreOf(const OrdinalModel& model, const ModelInputs& inputs)
{
    double score = 0;
    for (int i = 0; i < kModelInputCount; ++i)
        score += model.weights[size_t(i)] * inputs[size_t(i)];
    return score;
}

std::array<double, kClassCount> ClassProbabilities(const OrdinalModel& model, const ModelInputs& inputs)
{
    const double score = ScoreOf(model, inputs);
    std::array<double, kClassCount> probabilities{};
    double below = 0;
    for (int k = 0; k < kClassCount; ++k) {
        const double atMost = k + 1 < kClassCount ? Logistic(model.cuts[size_t(k)] - score) : 1.0;
        probabilities[size_t(k)] = atMost - below;
        below = atMost;
    }
    return probabilities;
}

ClassEstimate EstimateClass(const OrdinalModel& model, const ModelInputs& inputs)
{
    const auto probabilities = ClassProbabilities(model, inputs);
    ClassEstimate estimate{1, probabilities[0]};
    for (int k = 1; k < kClassCount; ++k)
        if (probabilities[size_t(k)] > estimate.probability)
            estimate = {k + 1, probabilities[size_t(k)]};
    return estimate;
}

} // namespace vx::nfiq
