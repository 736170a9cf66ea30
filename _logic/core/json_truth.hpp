#pragma once
// Whether a document value counts as true, the way the documents' writers
// test their switches and fields: null, false, 0, an empty text, list or
// object are false; every other value is true.
#include "core/json_fwd.hpp"

namespace quillomark::core {

bool json_truthy(const Json& value);

}  // namespace quillomark::core
