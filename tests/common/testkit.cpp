#include "testkit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace quillomark::testkit {

TempDir::TempDir() {
  std::random_device rd;
  const char* base = std::getenv("TMPDIR");
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    fs::path p = root / ("qmtest-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path bin_path(const std::string& tool) { return fs::path(QM_BIN_DIR) / tool; }
fs::path lib_path(const std::string& file) { return fs::path(QM_LIB_DIR) / file; }
fs::path fixture(const std::string& name) { return fs::path(QM_FIXTURES_DIR) / name; }

fs::path dtd_path(const std::string& version) {
  std::string v = version;
  auto dot = v.find('.');
  std::string minor = dot == std::string::npos ? v : v.substr(dot + 1);
  return fs::path(QM_DTD_DIR) / ("FCPXMLv1_" + minor + ".dtd");
}

core::ProcessResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                             const core::ProcessOptions& opts) {
  std::vector<std::string> argv{bin_path(tool).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return core::run_process(argv, opts);
}

void write_text(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffmpeg", "-y", "-nostdin", "-hide_banner", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = core::run_process(argv);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

namespace {
void _le(std::string& out, unsigned v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

void write_wav16(const fs::path& p, int rate, int channels, const std::vector<short>& samples) {
  std::string out = "RIFF";
  unsigned data_bytes = static_cast<unsigned>(samples.size() * 2);
  _le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  _le(out, 16, 4);
  _le(out, 1, 2);
  _le(out, static_cast<unsigned>(channels), 2);
  _le(out, static_cast<unsigned>(rate), 4);
  _le(out, static_cast<unsigned>(rate * channels * 2), 4);
  _le(out, static_cast<unsigned>(channels * 2), 2);
  _le(out, 16, 2);
  out += "data";
  _le(out, data_bytes, 4);
  for (short s : samples) _le(out, static_cast<unsigned short>(s), 2);
  write_text(p, out);
}

std::string fcpxml_dtd_errors(const fs::path& file, const std::string& version) {
  auto r = core::run_process({"xmllint", "--noout", "--nonet", "--dtdvalid", dtd_path(version).string(), file.string()});
  if (r.exit_code == 0) return {};
  return r.err.empty() ? "xmllint exit " + std::to_string(r.exit_code) : r.err;
}

}  // namespace quillomark::testkit
