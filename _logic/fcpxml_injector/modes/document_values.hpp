#pragma once
// Values read out of the documents beside the timeline (the reviewed
// subtitles, the chapters) the way those documents are written by hand and
// by other programs: switches in any JSON form, times as numbers or texts.
#include <optional>

#include "core/json_fwd.hpp"
#include "core/json_truth.hpp"

namespace quillomark::fcpxml_injector {

// Whether a JSON value counts as true where a document's switch is read:
// the documents' one truth rule.
using core::json_truthy;

// The seconds under `key` of a JSON object: a number, or a text spelling
// one (blanks around it allowed); a missing key counts as 0. Anything
// else, and a value that is no finite number (it has no frame), is none.
std::optional<double> document_seconds(const core::Json& object, const char* key);

}  // namespace quillomark::fcpxml_injector
