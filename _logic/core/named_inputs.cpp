#include "core/named_inputs.hpp"

#include <system_error>
#include <utility>

namespace quillomark::core {

namespace fs = std::filesystem;

void NamedInputs::add(std::string option, std::string value, bool read) {
  if (read)
    for (Named& named : named_)
      if (named.option == option) named.read = false;
  named_.push_back({std::move(option), std::move(value), read});
}

std::vector<fs::path> NamedInputs::files(const Reading& reading) const {
  std::vector<fs::path> files;
  files.reserve(named_.size());
  for (const Named& named : named_) files.push_back(reading ? reading(named.value) : fs::path(named.value));
  return files;
}

std::vector<fs::path> NamedInputs::files_except_read(std::string_view option) const {
  const Named* read = nullptr;
  for (const Named& named : named_)
    if (named.option == option && named.read) read = &named;
  std::vector<fs::path> files;
  for (const Named& named : named_) {
    if (&named == read) continue;
    if (read && named.option == option) {
      // The same file given again, by the same name or another, is the
      // one the output may replace. A value that names no file is kept:
      // no output can be it either.
      std::error_code ec;
      if (named.value == read->value || fs::equivalent(named.value, read->value, ec)) continue;
    }
    files.emplace_back(named.value);
  }
  return files;
}

}  // namespace quillomark::core
