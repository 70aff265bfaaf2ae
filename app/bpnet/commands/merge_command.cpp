// bpnet merge: the parts of a cross-validation or a search, each a file of
// JSON lines that a run with --part wrote, merged into the table (or the
// JSON) that one run of every unit prints.
#include "commands/commands.h"
#include "models/cross_validation.h"
#include "system/errors.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bpnet::cli {
namespace {

// Filled by addLine one line at a time, across all the files. An empty planText means that no line
// was accepted yet; from the first one on, results and from have the same length, a slot for each
// unit.
struct Merged {
    std::string planText; // the plan as every part gives it
    ValidationPlan plan;
    std::vector<FoldResult> results; // by unit: setting, then fold
    std::vector<std::string> from;   // the part that gave each unit
};

// Throws runtime_error without naming the place; merge catches it and puts the path and line
// number in front.
void addLine(Merged& merged, const std::string& text, const std::string& where) {
    const JsonValue line = parseJson(text);
    if (line["bpnet-part"].whole() != 1) {
        throw std::runtime_error("not a part of a cross-validation or a search of this version");
    }
    // The plan is read and written out again, so parts are compared by the plan's own text and not
    // by how their lines were spaced.
    const ValidationPlan plan = ValidationPlan::fromJson(line["plan"]);
    const std::string planText = plan.json();
    if (merged.planText.empty()) {
        merged.planText = planText;
        merged.plan = plan;
        merged.results.resize(plan.settings.size() * std::size_t(plan.folds));
        merged.from.resize(merged.results.size());
    } else if (planText != merged.planText) {
        throw std::runtime_error("a part of another run: its data or settings differ from those "
                                 "of the first part");
    }
    FoldResult result = resultOfPartLine(line, merged.plan);
    // Units are numbered setting by setting: with 5 folds, setting 2 and fold 3 (both from 0) give
    // 2 * 5 + 3 = 13. missing() turns 13 back into setting 3, fold 4, counted from 1.
    const std::size_t unit =
        std::size_t(result.setting) * std::size_t(plan.folds) + std::size_t(result.fold);
    // A unit given twice is refused even where both figures agree, for instance when the same file
    // is named twice.
    if (merged.results[unit].done) {
        throw std::runtime_error("fold " + std::to_string(result.fold + 1) + " of setting " +
                                 std::to_string(result.setting + 1) + " again, after " +
                                 merged.from[unit]);
    }
    merged.results[unit] = std::move(result);
    merged.from[unit] = where;
}

// The units that no part gave, as a message names them.
std::string missing(const Merged& merged) {
    std::string list;
    int count = 0;
    for (std::size_t u = 0; u < merged.results.size(); ++u) {
        // The count goes on past five while the list stops there, so seven gaps are reported as 7
        // with five of them named.
        if (!merged.results[u].done && ++count <= 5) {
            list += std::string(list.empty() ? "" : ", ") + "setting " +
                    std::to_string(u / std::size_t(merged.plan.folds) + 1) + " fold " +
                    std::to_string(u % std::size_t(merged.plan.folds) + 1);
        }
    }
    return count == 0 ? ""
                      : std::to_string(count) + " folds are missing (" + list +
                            (count > 5 ? ", ..." : "") + "); was a part left out or stopped?";
}

} // namespace

int merge(const MergeOptions& options) {
    Merged merged;
    for (const std::string& path : options.parts) {
        std::ifstream file(path);
        if (!file) {
            throw UserError(path + ": cannot be read");
        }
        long number = 0;
        // Empty lines are skipped but still counted, so that the number in a message is the line's
        // place in the file.
        for (std::string text; std::getline(file, text);) {
            ++number;
            if (text.empty()) {
                continue;
            }
            const std::string where = path + ":" + std::to_string(number);
            try {
                addLine(merged, text, where);
            } catch (const std::runtime_error& error) {
                throw UserError(where + ": " + error.what());
            }
        }
    }
    // Checked before the gaps: without a plan there are no units, and missing() would find nothing
    // to report.
    if (merged.planText.empty()) {
        throw UserError("the parts hold no fold");
    }
    if (const std::string gaps = missing(merged); !gaps.empty()) {
        throw UserError(gaps);
    }
    const std::string text = options.json ? validationJson(merged.plan, merged.results)
                                          : validationText(merged.plan, merged.results);
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace bpnet::cli
