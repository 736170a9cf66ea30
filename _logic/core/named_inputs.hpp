#pragma once
// The files a command line names for its run to read. An option given
// again keeps its last value (core/cli.hpp), yet each value before it named
// a file as well, one the user still has: a script or a slip that repeats
// an option must not cost that file. So every value of every option that
// names an input is kept here, and every write of the run (its output and
// each report, preview or other file it writes beside it) is checked
// against all of them (core/file_checks.hpp).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::core {

class NamedInputs {
 public:
  // A value as given, made the path of the file it names the way the tool
  // reads the option (a leading "~" as the home folder, say).
  using Reading = std::function<std::filesystem::path(const std::string& value)>;

  // `value`, given to `option`. `read`: the value the run reads in the
  // option's place (its last, or its default); a value read there before
  // becomes one given before it.
  void add(std::string option, std::string value, bool read);

  // Every file named, each value made a path by `reading` (taken as given
  // without one): what no write of the run may replace.
  std::vector<std::filesystem::path> files(const Reading& reading = {}) const;

  // Every file named but the one `option`'s value read names, for the
  // output a tool documents may replace that input (a timeline written
  // over its source, a document rewritten in place). A value the option
  // had before names another file, kept like the rest, unless it names
  // that same file, however spelled.
  std::vector<std::filesystem::path> files_except_read(std::string_view option) const;

 private:
  struct Named {
    std::string option;
    std::string value;
    bool read = false;
  };
  std::vector<Named> named_;
};

}  // namespace quillomark::core
