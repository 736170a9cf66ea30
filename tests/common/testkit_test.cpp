// The DTD check every suite runs on the timelines it writes, from a checkout
// whose folders carry a space and Korean letters, as a Korean editor's often
// do: xmllint must load the DTD from there, and still tell an invalid
// timeline from a valid one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testkit.hpp"

namespace quillomark::testkit {
namespace {

// QM_DTD_DIR set for one test, given back as it was after it.
class DtdFolderNamed {
 public:
  explicit DtdFolderNamed(const fs::path& folder) {
    if (const char* was = std::getenv("QM_DTD_DIR")) was_ = was;
    ::setenv("QM_DTD_DIR", folder.c_str(), 1);
  }
  ~DtdFolderNamed() {
    if (was_) ::setenv("QM_DTD_DIR", was_->c_str(), 1);
    else ::unsetenv("QM_DTD_DIR");
  }
  DtdFolderNamed(const DtdFolderNamed&) = delete;
  DtdFolderNamed& operator=(const DtdFolderNamed&) = delete;

 private:
  std::optional<std::string> was_;
};

TEST(FcpxmlDtdErrors, LoadsTheDtdFromAFolderNamedWithASpaceAndKoreanLetters) {
  const fs::path dtd = dtd_path("1.11");
  if (!fs::is_regular_file(dtd)) GTEST_SKIP() << "no DTD of FCPXML 1.11 at " << dtd;
  TempDir tmp;
  // A '%' and a '#' too: in a URI they would start an escape and a fragment.
  const fs::path folder = tmp / "내 작업" / "shared 100% #2" / "fcpxml-dtd";
  fs::create_directories(folder);
  fs::copy_file(dtd, folder / dtd.filename());
  const fs::path valid = tmp / "내 작업" / "valid timeline.fcpxml";
  write_text(valid, FCPXML_HEADER + "<fcpxml version=\"1.11\"><resources/></fcpxml>\n");
  const fs::path invalid = tmp / "내 작업" / "invalid timeline.fcpxml";
  write_text(invalid, FCPXML_HEADER + "<fcpxml version=\"1.11\"><resources/><spine/></fcpxml>\n");

  DtdFolderNamed named(folder);
  EXPECT_EQ(fcpxml_dtd_errors(valid, "1.11"), "");
  const std::string complaint = fcpxml_dtd_errors(invalid, "1.11");
  EXPECT_NE(complaint.find("validity error"), std::string::npos) << complaint;
  EXPECT_EQ(complaint.find("Could not parse DTD"), std::string::npos) << complaint;
}

}  // namespace
}  // namespace quillomark::testkit
