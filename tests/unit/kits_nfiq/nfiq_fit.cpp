// Fits the quality-class model to the reference flats and prints the constants of fitted_model.h.
//
//   VEXORIA_REFERENCE_DATA=... vx_nfiq_fit
//
// The model is fitted on two thirds of the subjects; the other third (subject numbers divisible by 3) is
// left out of everything, the choice of the block thresholds included, and the agreement on it is what the
// kit claims. The thresholds were chosen on a five-fold cross-validation over the fitted subjects alone,
// which also shows how much the figures move with the choice of subjects.

#include "kits/nfiq/block_features.h"
#include "kits/nfiq/minutiae_estimate.h"
#include "kits/nfiq/nfiq.h"
#include "kits/nfiq/ordinal_model.h"
#include "nfiq_reference.h"
#include "support/reference_data.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace vx::nfiq {
namespace {

struct Sample
{
    ModelInputs inputs{};
    int qualityClass = 0;
    int subject = 0;
};

double Logistic(double value)
{
    return 1.0 / (1.0 + std::exp(-value));
}

// Gradient of the negative log-likelihood of one sample with respect to its score and the cut points.
void AddGradient(const OrdinalModel& model, const Sample& sample, ModelInputs& weightGradient,
                 std::array<double, kClassCount - 1>& cutGradient, double& loss)
{
    const double score = ScoreOf(model, sample.inputs);
    const int k = sample.qualityClass - 1;
    const double upper = k < kClassCount - 1 ? Logistic(model.cuts[size_t(k)] - score) : 1.0;
    const double lower = k > 0 ? Logistic(model.cuts[size_t(k - 1)] - score) : 0.0;
    const double probability = std::max(upper - lower, 1e-12);
    loss -= std::log(probability);
    const double upperSlope = k < kClassCount - 1 ? upper * (1 - upper) : 0.0;
    const double lowerSlope = k > 0 ? lower * (1 - lower) : 0.0;
    const double scoreGradient = (upperSlope - lowerSlope) / probability;
    for (int i = 0; i < kModelInputCount; ++i)
        weightGradient[size_t(i)] += scoreGradient * sample.inputs[size_t(i)];
    if (k < kClassCount - 1)
        cutGradient[size_t(k)] -= upperSlope / probability;
    if (k > 0)
        cutGradient[size_t(k - 1)] += lowerSlope / probability;
}

// Maximum likelihood by gradient descent with momentum; the cut points are kept in order.
OrdinalModel Fit(const std::vector<Sample>& samples)
{
    OrdinalModel model{{}, {-1.5, -0.5, 0.5, 1.5}};
    ModelInputs weightVelocity{};
    std::array<double, kClassCount - 1> cutVelocity{};
    const double rate = 0.5 / double(samples.size());
    for (int iteration = 0; iteration < 40000; ++iteration) {
        ModelInputs weightGradient{};
        std::array<double, kClassCount - 1> cutGradient{};
        double loss = 0;
        for (const Sample& sample : samples)
            AddGradient(model, sample, weightGradient, cutGradient, loss);
        for (int i = 0; i < kModelInputCount; ++i) {
            weightVelocity[size_t(i)] = 0.9 * weightVelocity[size_t(i)] - rate * weightGradient[size_t(i)];
            model.weights[size_t(i)] += weightVelocity[size_t(i)];
        }
        for (int k = 0; k < kClassCount - 1; ++k) {
            cutVelocity[size_t(k)] = 0.9 * cutVelocity[size_t(k)] - rate * cutGradient[size_t(k)];
            model.cuts[size_t(k)] += cutVelocity[size_t(k)];
            if (k > 0)
                model.cuts[size_t(k)] = std::max(model.cuts[size_t(k)], model.cuts[size_t(k - 1)] + 1e-3);
        }
    }
    return model;
}

struct Agreement
{
    int count = 0;
    int same = 0;
    int withinOne = 0;
    double SameShare() const { return count ? double(same) / count : 0; }
    double WithinOneShare() const { return count ? double(withinOne) / count : 0; }
};

Agreement Measure(const OrdinalModel& model, const std::vector<Sample>& samples)
{
    Agreement agreement;
    for (const Sample& sample : samples) {
        const int estimated = EstimateClass(model, sample.inputs).qualityClass;
        ++agreement.count;
        agreement.same += estimated == sample.qualityClass;
        agreement.withinOne += std::abs(estimated - sample.qualityClass) <= 1;
    }
    return agreement;
}

std::vector<Sample> Select(const std::vector<Sample>& samples, const std::function<bool(int)>& subjectFilter)
{
    std::vector<Sample> selected;
    for (const Sample& sample : samples)
        if (subjectFilter(sample.subject))
            selected.push_back(sample);
    return selected;
}

void ReportCrossValidation(const std::vector<Sample>& samples)
{
    Agreement total;
    for (int fold = 0; fold < 5; ++fold) {
        const OrdinalModel model = Fit(Select(samples, [fold](int subject) { return subject % 5 != fold; }));
        const Agreement agreement =
            Measure(model, Select(samples, [fold](int subject) { return subject % 5 == fold; }));
        std::printf("fold %d: %d prints, same class %.1f %%, within one %.1f %%\n", fold, agreement.count,
                    100 * agreement.SameShare(), 100 * agreement.WithinOneShare());
        total.count += agreement.count;
        total.same += agreement.same;
        total.withinOne += agreement.withinOne;
    }
    std::printf("five folds over subjects: same class %.1f %%, within one %.1f %%\n", 100 * total.SameShare(),
                100 * total.WithinOneShare());
}

void PrintConstants(const OrdinalModel& model)
{
    std::printf("inline constexpr OrdinalModel kFittedModel{{%.6f, %.6f, %.6f}, {%.6f, %.6f, %.6f, %.6f}};\n",
                model.weights[0], model.weights[1], model.weights[2], model.cuts[0], model.cuts[1], model.cuts[2],
                model.cuts[3]);
}

// The rolled prints and slaps are no part of the fit: they show how the classes carry over to other kinds of print.
void ReportOtherPrints(const std::filesystem::path& folder, const OrdinalModel& model)
{
    for (const char* prefix : {"rolled/", "slap/"})
        for (const test::ReferencePrint& print : test::LoadReferencePrints(folder, prefix)) {
            const BlockCounts counts = CountBlocks(print.image);
            std::printf("%-24s reference %d (code %d), estimate %d\n", print.file.c_str(), print.qualityClass,
                        print.returnCode, EstimateClass(model, InputsOf(FeaturesOf(counts))).qualityClass);
        }
}

// Minutiae per good block, by least squares through the origin against our extractor's counts, on the fitted
// subjects only.
void ReportMinutiaeDensity(const std::filesystem::path& folder, const std::vector<test::ReferencePrint>& prints)
{
    const auto minutiae = test::LoadMinutiaeCounts(folder);
    double products = 0;
    double squares = 0;
    for (const test::ReferencePrint& print : prints) {
        const auto found = minutiae.find(print.file);
        if (found == minutiae.end() || test::IsHeldOutSubject(print.subject))
            continue;
        const double goodBlocks = CountBlocks(print.image).goodBlocks;
        products += goodBlocks * found->second;
        squares += goodBlocks * goodBlocks;
    }
    std::printf("inline constexpr double kMinutiaePerGoodBlock = %.4f;\n", squares > 0 ? products / squares : 0.0);
    // The prints the reference refused, and those that the estimate refuses.
    for (const test::ReferencePrint& print : prints) {
        const int estimated = EstimatedMinutiae(CountBlocks(print.image));
        if (print.returnCode != 0 || estimated < kFewestMinutiae)
            std::printf("%s: reference class %d code %d, estimated minutiae %d\n", print.file.c_str(),
                        print.qualityClass, print.returnCode, estimated);
    }
}

int Run(const std::filesystem::path& folder, bool listFeatures)
{
    const std::vector<test::ReferencePrint> prints = test::LoadFlatPrints(folder);
    std::vector<Sample> samples;
    for (const test::ReferencePrint& print : prints) {
        // Prints the reference refused for too few minutiae carry no class of their own to learn from.
        if (print.returnCode != 0)
            continue;
        samples.push_back({InputsOf(FeaturesOf(CountBlocks(print.image))), print.qualityClass, print.subject});
        if (listFeatures)
            std::printf("%s,%d,%.4f,%.4f,%.4f\n", print.file.c_str(), print.qualityClass, samples.back().inputs[0],
                        samples.back().inputs[1], samples.back().inputs[2]);
    }
    std::printf("%zu flats\n", samples.size());
    const auto fitSamples = Select(samples, [](int subject) { return !test::IsHeldOutSubject(subject); });
    ReportCrossValidation(fitSamples);
    const OrdinalModel model = Fit(fitSamples);
    const Agreement heldOut = Measure(model, Select(samples, test::IsHeldOutSubject));
    std::printf("held-out subjects: %d prints, same class %.1f %%, within one %.1f %%\n", heldOut.count,
                100 * heldOut.SameShare(), 100 * heldOut.WithinOneShare());
    PrintConstants(model);
    ReportMinutiaeDensity(folder, prints);
    ReportOtherPrints(folder, model);
    return 0;
}

} // namespace
} // namespace vx::nfiq

int main(int argc, char** argv)
{
    // --features also lists each print's class and model inputs, as CSV.
    const bool listFeatures = argc > 1 && std::string(argv[1]) == "--features";
    const auto folder = vx::test::ReferenceDataFolder();
    if (!folder) {
        std::fprintf(stderr, "VEXORIA_REFERENCE_DATA must name the reference data folder\n");
        return 2;
    }
    return vx::nfiq::Run(*folder, listFeatures);
}
