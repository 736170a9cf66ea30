#pragma once
// The common end of every mode: clean the project up for the editor, put
// titles and clip children in order, check the frame grid, write the new
// timeline. The only step that writes the result.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/work_folder.hpp"
#include "fcpxml_injector/modes/run_context.hpp"

namespace quillomark::fcpxml_injector {

// Where the grid self-check's report goes (inside core::work_folder()).
inline constexpr std::string_view SELFCHECK_FILE = "quillomark_selfcheck.json";

// SELFCHECK_FILE in `work_folder`.
std::filesystem::path selfcheck_report_path(const std::filesystem::path& work_folder);

// Runs the finishing sequence on the renamed tree (after the titles' last
// clamp the run's notes on them go, so none is written) and writes it to
// --output-xml (a temporary file beside it, then a rename, so a failure
// leaves no half-written timeline and the output may name the source).
// Returns the exit code 0; a failed write throws. The self-check never
// stops the run: its failures become one "[selfcheck.error] " line.
int finish_run(const RunContext& run, const std::string& new_name);

namespace detail {

// The self-check of the finish: checks the tree's grid, writes the report
// (its counts and the run's mode, on one line) to SELFCHECK_FILE in
// `work_folder` (made owner-only; refused when it is a link, another
// user's or open to others; never over one of the run's inputs nor a
// special file) and says "[selfcheck] ... PASS|FAIL"; any failure is said
// as "[selfcheck.error] <what>" instead. Never throws.
void run_self_check(const RunContext& run, const std::filesystem::path& work_folder);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
