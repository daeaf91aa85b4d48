/*
 * Turns the two CSV tables of the reference folder into print records and minutiae counts. Fields
 * are cut at each comma with no quoting, and a table that cannot be opened gives an empty result,
 * because its reads just fail.
 */
#include "nfiq_reference.h"

#include "support/png_reader.h"

#include <fstream>
#include <sstream>

namespace vx::test {
namespace {

// An empty field between commas is kept, but one after a last comma is lost: "a,b," gives two
// fields.
std::vector<std::string> SplitCsvLine(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        fields.push_back(field);
    return fields;
}

// "flat/f00102_1.png" gives 1, from the characters "001". Names that do not fit give 0.
int SubjectOf(const std::string& file)
{
    const std::string name = std::filesystem::path(file).filename().string();
    return name.size() > 4 && name[0] == 'f' ? std::stoi(name.substr(1, 3)) : 0;
}

} // namespace

std::vector<ReferencePrint> LoadReferencePrints(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<ReferencePrint> prints;
    std::ifstream table(folder / "nfiq.csv");
    std::string line;
    std::getline(table, line); // header: file,nfiq,confidence,return_code,...
    while (std::getline(table, line)) {
        const auto fields = SplitCsvLine(line);
        if (fields.size() < 4 || fields[0].rfind(prefix, 0) != 0)
            continue;
        // A row whose image cannot be read is skipped without notice, so callers may get fewer
        // prints than rows.
        auto image = ReadGreyPng(folder / fields[0]);
        if (!image)
            continue;
        prints.push_back(
            {fields[0], std::stoi(fields[1]), std::stoi(fields[3]), SubjectOf(fields[0]), std::move(*image)});
    }
    return prints;
}

std::map<std::string, int> LoadMinutiaeCounts(const std::filesystem::path& folder)
{
    std::map<std::string, int> counts;
    std::ifstream table(folder / "minutiae.csv");
    std::string line;
    std::getline(table, line); // header: file,minutiae
    while (std::getline(table, line)) {
        const auto fields = SplitCsvLine(line);
        if (fields.size() >= 2)
            counts[fields[0]] = std::stoi(fields[1]);
    }
    return counts;
}

} // namespace vx::test
