#pragma once
// The reference quality classes of nfiq.csv, shared by the agreement test and the fitting program.

#include "common/image_view.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vx::test {

struct ReferencePrint
{
    std::string file; // as listed, e.g. "flat/f00102_1.png"
    int qualityClass = 0;
    int returnCode = 0;
    int subject = 0; // flats only: the SSS of fSSSPP_I
    Plane image;
};

// Every row of nfiq.csv whose file starts with the prefix, with its image loaded.
std::vector<ReferencePrint> LoadReferencePrints(const std::filesystem::path& folder, const std::string& prefix);
inline std::vector<ReferencePrint> LoadFlatPrints(const std::filesystem::path& folder)
{
    return LoadReferencePrints(folder, "flat/");
}

// minutiae.csv: our extractor's minutiae count of each flat, by file as listed.
std::map<std::string, int> LoadMinutiaeCounts(const std::filesystem::path& folder);

// The subjects left out of the fit, on which the agreement is measured.
inline bool IsHeldOutSubject(int subject)
{
    return subject % 3 == 0;
}

} // namespace vx::test
