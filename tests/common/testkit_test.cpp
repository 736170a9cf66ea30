// The DTD check every suite runs on the timelines it writes, from a checkout
// whose folders carry a space and Korean letters, as a Korean editor's often
// do: xmllint must load the DTD from there, and still tell an invalid
// timeline from a valid one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.hpp"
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

// espeak-ng keeps the name of the file it writes in 200 bytes and exits 0
// with a longer one cut short: the speech of a suite run under a long
// TMPDIR must still be where it was asked for, and nothing else of the
// run may be left in its folder.
TEST(Speak, WritesTheSpeechWhereAskedHoweverLongThePath) {
  if (!core::which("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
  TempDir tmp;
  fs::path folder = tmp.path();
  while (folder.string().size() <= 260) folder /= "긴 폴더 이름 'quote' \"dq\"";
  fs::create_directories(folder);
  const fs::path wav = folder / "말.wav";
  const core::ProcessResult r = speak(wav, "안녕하세요");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(fs::is_regular_file(wav)) << wav;
  EXPECT_GT(fs::file_size(wav), 44u) << "a header and no speech";
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"말.wav"});
}

}  // namespace
}  // namespace quillomark::testkit
