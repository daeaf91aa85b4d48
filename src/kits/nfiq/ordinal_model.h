#pragma once
// A proportional-odds model of the five quality classes: one score from the block features, and four
// ordered cut points on it. P(class <= k) = 1 / (1 + exp(score - cut[k])), class 1 being the best.

#include "kits/nfiq/block_features.h"

#include <array>

namespace vx::nfiq {

constexpr int kClassCount = 5;
constexpr int kModelInputCount = 3;

using ModelInputs = std::array<double, kModelInputCount>;

struct OrdinalModel
{
    ModelInputs weights{};
    std::array<double, kClassCount - 1> cuts{};
};

struct ClassEstimate
{
    int qualityClass = kClassCount; // 1 best .. 5 worst
    double probability = 0;         // the model's probability of that class
};

// The features as the model weighs them.
ModelInputs InputsOf(const QualityFeatures& features);

double ScoreOf(const OrdinalModel& model, const ModelInputs& inputs);
std::array<double, kClassCount> ClassProbabilities(const OrdinalModel& model, const ModelInputs& inputs);
// The most probable class.
ClassEstimate EstimateClass(const OrdinalModel& model, const ModelInputs& inputs);

} // namespace vx::nfiq
