#pragma once
// Values read out of the documents beside the timeline (the reviewed
// subtitles, the chapters) the way those documents are written by hand and
// by other programs: switches in any JSON form, times as numbers or texts.
#include <optional>

#include "core/json_fwd.hpp"

namespace quillomark::fcpxml_injector {

// Whether a JSON value counts as true where a document's switch is read:
// false, null, 0, an empty text, list or object count as false.
bool json_truthy(const core::Json& value);

// The seconds under `key` of a JSON object: a number, or a text spelling
// one (blanks around it allowed); a missing key counts as 0. Anything
// else, and a value that is no finite number (it has no frame), is none.
std::optional<double> document_seconds(const core::Json& object, const char* key);

}  // namespace quillomark::fcpxml_injector
