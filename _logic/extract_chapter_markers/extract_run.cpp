#include "extract_chapter_markers/extract_run.hpp"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/failure_mapping.hpp"
#include "core/fcp_time.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time_refusal.hpp"
#include "core/xml.hpp"
#include "extract_chapter_markers/chapters_update.hpp"
#include "extract_chapter_markers/failure.hpp"
#include "extract_chapter_markers/marker_extraction.hpp"

namespace quillomark::extract_chapter_markers {

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_CHAPTERS = 1;
constexpr int EXIT_OTHER = 1;  // any failure no other code covers
constexpr int EXIT_FCPXML = 2;
constexpr int EXIT_NO_MARKERS = 3;

void _line(const std::string& line) { core::write_line(stderr, "", line); }

// Nothing but a regular file is ever opened: a FIFO, a device or a folder
// is reported as missing.
bool _regular(const fs::path& p) { return core::file_kind(p) == core::FileKind::regular; }

core::Json _read_chapters_document(const fs::path& path) {
  std::string text;
  try {
    text = core::read_file(path);
  } catch (const std::exception& e) {
    throw ExtractFailure(std::string("chapters.json 파싱 실패: ") + e.what(), EXIT_CHAPTERS);
  }
  if (core::to_utf8(core::to_u32(text)) != text)
    throw ExtractFailure("chapters.json 파싱 실패: UTF-8 이 아님", EXIT_CHAPTERS);
  try {
    return core::parse_json(text);
  } catch (const core::JsonReadError& e) {
    throw ExtractFailure(std::string("chapters.json 파싱 실패: ") + e.what(), EXIT_CHAPTERS);
  }
}

std::vector<ChapterEntry> _extract(const fs::path& path) {
  try {
    return extract_chapters(path);
  } catch (const core::XmlParseError& e) {
    throw ExtractFailure(std::string("fcpxml 파싱 실패: ") + e.what(), EXIT_FCPXML);
  } catch (const ZeroDenominatorTime& e) {
    // Readable text that names no number: named, and the run ends as on
    // any failure no other code covers.
    throw ExtractFailure(e.what(), EXIT_OTHER);
  } catch (const core::UnreadableTime& e) {
    // A time that cannot be read: the timeline's fault, named by its
    // element and attribute.
    throw ExtractFailure(std::string("fcpxml 파싱 실패: ") + e.what(), EXIT_FCPXML);
  }
}

std::string _entry_line(const ChapterEntry& e) {
  std::string start = core::format_fixed(e.start_sec, 2);
  if (start.size() < 7) start.insert(0, 7 - start.size(), ' ');
  return "  " + start + "s  [len=" + std::to_string(core::cp_len(e.title)) + "]";
}

}  // namespace

int run(const Options& options) {
  const fs::path chapters_path = options.chapters_json;
  if (!_regular(chapters_path))
    throw ExtractFailure("chapters.json 없음: " + core::escape_controls(options.chapters_json), EXIT_CHAPTERS);
  core::Json doc = _read_chapters_document(chapters_path);

  if (!_regular(options.fcpxml))
    throw ExtractFailure("fcpxml 없음: " + core::escape_controls(options.fcpxml), EXIT_FCPXML);
  const std::vector<ChapterEntry> entries = _extract(options.fcpxml);
  if (entries.empty()) throw ExtractFailure("fcpxml 안 chapter-marker 0개 — 분할 불가", EXIT_NO_MARKERS);

  _line("[info] 추출된 chapter-marker " + std::to_string(entries.size()) + "개:");
  for (const ChapterEntry& e : entries) _line(_entry_line(e));

  const std::size_t old_count = update_chapters(doc, entries);
  // Written beside the document itself (through a link, if it is one) with
  // its permissions, and renamed over it: a failed write leaves the old
  // document whole. It replaces no other file an option named, a chapters
  // document named before the one read included.
  const std::vector<fs::path> kept = options.inputs.files_except_read("--chapters-json");
  core::check_output_target(chapters_path, kept);
  core::write_json_file(chapters_path, doc, {}, kept);
  _line("[ok] chapters.json 갱신: " + std::to_string(old_count) + "개 → " + std::to_string(entries.size()) + "개");
  return 0;
}

core::Failure to_failure(std::exception_ptr e) {
  auto other = [](const std::string& message) { return ExtractFailure(message, EXIT_CHAPTERS); };
  return core::failure_of(e, core::no_own_kinds, other, other("알 수 없는 실패"));
}

}  // namespace quillomark::extract_chapter_markers
