// The matcher on real flat prints: 25 subjects x 8 fingers x 2 impressions. As the finger store does, the first
// impression is stored from the inverted image and the second checked as it is.
#include "matcher/vxmt_algorithm.h"
#include "support/png_reader.h"
#include "support/reference_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

struct FlatPrint
{
    std::string name; // fSSSPP
    Plane image;      // rows bottom-up
};

struct Templates
{
    std::vector<MinutiaTemplate> stored;  // first impressions, inverted
    std::vector<MinutiaTemplate> checked; // second impressions, as they are
    std::vector<int> storedOk;
    std::vector<int> checkedOk;
    std::map<std::string, uint32_t> counts; // every image as it is, by file name
};

int WorkerCount()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
}

// Runs work(index, matcher) for index 0..count-1 on a few threads, each with a matcher of its own.
template <typename Work> void ForEachParallel(int count, Work work)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    threads.reserve(size_t(WorkerCount()));
    for (int t = 0; t < WorkerCount(); ++t)
        threads.emplace_back([&] {
            CVXMTAlgorithm matcher;
            matcher.VXMT_Init();
            for (int i = next++; i < count; i = next++)
                work(i, matcher);
        });
    for (std::thread& thread : threads)
        thread.join();
}

std::vector<std::string> FingerNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.size() == 12 && file.ends_with("_1.png"))
            names.push_back(file.substr(0, 6));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The library's images run bottom-up.
std::optional<Plane> ReadBottomUp(const std::filesystem::path& file)
{
    std::optional<Plane> topDown = test::ReadGreyPng(file);
    if (!topDown)
        return std::nullopt;
    Plane image(topDown->Width(), topDown->Height());
    for (int y = 0; y < image.Height(); ++y)
        std::copy_n(topDown->Row(image.Height() - 1 - y), image.Width(), image.Row(y));
    return image;
}

Plane Inverted(const Plane& image)
{
    Plane result(image.Width(), image.Height());
    std::transform(image.Data(), image.Data() + size_t(image.Width()) * image.Height(), result.Data(),
                   [](uint8_t v) { return uint8_t(255 - v); });
    return result;
}

Templates ExtractAll(const std::filesystem::path& folder, const std::vector<std::string>& fingers)
{
    const int n = int(fingers.size());
    Templates t;
    t.stored.resize(n);
    t.checked.resize(n);
    t.storedOk.assign(n, 0);
    t.checkedOk.assign(n, 0);
    std::vector<uint32_t> firstCounts(n, 0);
    std::vector<uint32_t> secondCounts(n, 0);
    ForEachParallel(n, [&](int i, CVXMTAlgorithm& matcher) {
        const auto first = ReadBottomUp(folder / (fingers[i] + "_1.png"));
        const auto second = ReadBottomUp(folder / (fingers[i] + "_2.png"));
        if (!first || !second)
            return;
        const Plane stored = Inverted(*first);
        t.storedOk[i] = matcher.VXMT_ExtractTemplate(stored.Data(), &t.stored[i], stored.Width(), stored.Height());
        t.checkedOk[i] = matcher.VXMT_ExtractTemplate(second->Data(), &t.checked[i], second->Width(), second->Height());
        secondCounts[i] = t.checkedOk[i] ? t.checked[i].count : 0;
        MinutiaTemplate asItIs;
        firstCounts[i] =
            matcher.VXMT_ExtractTemplate(first->Data(), &asItIs, first->Width(), first->Height()) ? asItIs.count : 0;
    });
    for (int i = 0; i < n; ++i) {
        t.counts["flat/" + fingers[i] + "_1.png"] = firstCounts[i];
        t.counts["flat/" + fingers[i] + "_2.png"] = secondCounts[i];
    }
    return t;
}

// Raw scores (before the threshold) of every stored template against every checked one, [stored][checked].
std::vector<int> ScoreAll(const Templates& t)
{
    const int n = int(t.stored.size());
    std::vector<int> scores(size_t(n) * n, 0);
    ForEachParallel(n, [&](int s, CVXMTAlgorithm& matcher) {
        if (!t.storedOk[s])
            return;
        NeighbourStructure stored;
        matcher.VXMT_BuildNeighbourStructure(&t.stored[s], &stored);
        NeighbourStructure checked;
        for (int c = 0; c < n; ++c) {
            if (!t.checkedOk[c])
                continue;
            matcher.VXMT_BuildNeighbourStructure(&t.checked[c], &checked);
            scores[size_t(s) * n + c] = matcher.VXMT_ComputeMatchScore(stored, checked);
        }
    });
    return scores;
}

std::map<std::string, int> ReadMinutiaeCounts(const std::filesystem::path& file)
{
    std::map<std::string, int> counts;
    std::ifstream input(file);
    std::string line;
    std::getline(input, line); // header
    while (std::getline(input, line)) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos)
            counts[line.substr(0, comma)] = std::stoi(line.substr(comma + 1));
    }
    return counts;
}

TEST(ReferenceFlats, StoredFirstImpressionsFindTheirSecondAndFewOthers)
{
    VX_REQUIRE_REFERENCE_DATA(data);
    const std::vector<std::string> fingers = FingerNames(data / "flat");
    ASSERT_EQ(200u, fingers.size());
    const Templates templates = ExtractAll(data / "flat", fingers);
    const std::vector<int> scores = ScoreAll(templates);

    // Threshold of level L: 1600 + 400 (L - 1).
    const int n = int(fingers.size());
    int trueAt4 = 0;
    int falseAt4 = 0;
    int falseAt7 = 0;
    for (int s = 0; s < n; ++s)
        for (int c = 0; c < n; ++c) {
            const int score = scores[size_t(s) * n + c];
            if (s == c)
                trueAt4 += score >= 2800;
            else {
                falseAt4 += score >= 2800;
                falseAt7 += score >= 4000;
            }
        }
    std::printf("true pairs matched at level 4: %d of %d; false pairs at level 4: %d, at level 7: %d of %d\n", trueAt4,
                n, falseAt4, falseAt7, n * (n - 1));
    EXPECT_GE(trueAt4, 155);
    EXPECT_LE(falseAt4, 5);
    EXPECT_LE(falseAt7, 1);

    const std::map<std::string, int> expected = ReadMinutiaeCounts(data / "minutiae.csv");
    int close = 0;
    int exact = 0;
    for (const auto& [file, count] : templates.counts) {
        const auto it = expected.find(file);
        ASSERT_NE(it, expected.end()) << file;
        close += std::abs(int(count) - it->second) * 10 <= it->second;
        exact += int(count) == it->second;
        if (int(count) != it->second)
            std::printf("%s: %u, table %d\n", file.c_str(), count, it->second);
    }
    std::printf("minutiae counts within 10 %% of the table: %d of %zu (%d equal)\n", close, templates.counts.size(),
                exact);
    EXPECT_GE(close * 10, int(templates.counts.size()) * 9);
}

} // namespace
} // namespace vx
