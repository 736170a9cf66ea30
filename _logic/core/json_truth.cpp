/*
 * Decides whether a document value counts as true: null and false do not, numbers do when nonzero,
 * and texts, lists and objects do when non-empty.
 */
#include "core/json_truth.hpp"

#include <string>

#include "core/json.hpp"

namespace quillomark::core {

bool json_truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

}  // namespace quillomark::core
