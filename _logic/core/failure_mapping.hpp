#pragma once
// The one shape of every tool's to_failure(): what a run threw, as the
// tool's line. Each tool keeps its own failure kinds; this only walks the
// exception the same way everywhere.
#include <exception>
#include <optional>
#include <string>

#include "core/escape_controls.hpp"
#include "core/failure.hpp"

namespace quillomark::core {

// Whether `e` is one of the types `Kinds` (or derived from one).
template <class... Kinds>
bool is_one_of(const std::exception& e) {
  return ((dynamic_cast<const Kinds*>(&e) != nullptr) || ...);
}

// The tool's own kinds for no exception: everything that is no Failure
// goes to `other`.
inline std::optional<Failure> no_own_kinds(const std::exception&) { return std::nullopt; }

// `own_kind(e)` gives the tool's Failure for the exceptions it maps itself
// (nullopt for the rest; it is asked first, so it may restate a Failure);
// a Failure then passes as it is; any other exception becomes
// `other(e.what())`, its control characters escaped (std::filesystem's
// errors name their paths as they are), and a throw of no exception type
// is `unknown`.
template <class OwnKind, class Other>
Failure failure_of(std::exception_ptr thrown, OwnKind&& own_kind, Other&& other, const Failure& unknown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    if (std::optional<Failure> own = own_kind(e)) return *own;
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) return *failure;
    return other(escape_controls(e.what()));
  } catch (...) {
    return unknown;
  }
}

}  // namespace quillomark::core
