/*
 * Runs one export. It parses and gates the timeline, builds the chapter list, writes the chapters
 * document if asked, then makes the per-chapter SRT and sub-timeline files in the output folder.
 * The tool's own failures carry their exit codes. Other exceptions from reading the timeline
 * become parse failures (exit 2), and to_failure maps anything else to exit 1. Every status line
 * goes to standard error with its "[chexp]" tag written in the text.
 */
#include "chapter_exports/export_run.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "chapter_exports/chapter_list.hpp"
#include "chapter_exports/chapter_srt.hpp"
#include "chapter_exports/file_names.hpp"
#include "chapter_exports/single_clip.hpp"
#include "chapter_exports/sub_timeline.hpp"
#include "core/escape_controls.hpp"
#include "core/failure_mapping.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"

namespace quillomark::chapter_exports {

namespace fs = std::filesystem;

namespace {

void _line(const std::string& line) { core::write_line(stderr, "", line); }

ChapterExportsFailure _other_failure(const std::string& message) {
  // Exit code 1 is the code for every failure that has no code of its own.
  return ChapterExportsFailure("[chexp] ", message, 1);
}

// The parsed source and what the gate found in it; the record points into
// the document.
struct Source {
  core::XmlDocPtr doc;
  SingleClipExtract extract;
};

// Reads and gates the timeline; NoMarkers passes through for the caller.
Source _read_source(const fs::path& path) {
  Source src;
  try {
    src.doc = core::parse_xml_file(path);
    src.extract = validate_and_extract(core::root_element(src.doc.get()));
  } catch (const ChapterExportsFailure&) {
    // NotSingleClip and NoMarkers are caught first, so they keep exit codes 4 and 3 instead of
    // being rewrapped below.
    throw;
  } catch (const std::exception& e) {
    // Not a regular file, unreadable, not XML, or malformed as a timeline.
    // The message may quote the document; escaped as every line of a
    // failure that is not the tool's own.
    throw parse_failure(core::escape_controls(e.what()));
  }
  return src;
}

// Text counts as UTF-8 when decoding it to code points and encoding again gives back the same
// bytes.
bool _is_utf8(const std::string& text) { return core::to_utf8(core::to_u32(text)) == text; }

// The transcript's "segments" value; null when there is none to use.
core::Json _transcript_segments(const std::optional<std::string>& path) {
  // With no path, or a path that is not a regular file, SRT is left out without any status line.
  if (!path || core::file_kind(*path) != core::FileKind::regular) return nullptr;
  std::string text;
  core::Json doc;
  try {
    text = core::read_file(*path);
  } catch (const std::exception&) {
    // A read error or a JSON syntax error only skips the SRT files. Text that is not UTF-8, or
    // JSON that is not an object, fails the run with exit 1.
    _line("[chexp] transcript 파싱 실패 — SRT 생략");
    return nullptr;
  }
  if (!_is_utf8(text)) throw _other_failure("transcript가 UTF-8이 아님: " + core::escape_controls(*path));
  try {
    doc = core::parse_json(text);
  } catch (const core::JsonReadError&) {
    _line("[chexp] transcript 파싱 실패 — SRT 생략");
    return nullptr;
  }
  if (!doc.is_object()) throw _other_failure("transcript가 JSON 객체가 아님: " + core::escape_controls(*path));
  const auto it = doc.find("segments");
  // A transcript without "segments" is treated like one whose segments are null.
  return it == doc.end() ? core::Json(nullptr) : *it;
}

// An empty list, object or text counts as no segments, as null does.
bool _no_segments(const core::Json& v) {
  // Numbers and non-empty values go on to read_segments, which throws for anything that is not a
  // list of segment objects.
  return v.is_null() || ((v.is_array() || v.is_object() || v.is_string()) && v.empty());
}

// One file a chapter adds to the output folder.
struct ChapterFile {
  fs::path path;
  std::string text;
};

void _check_output(const fs::path& path, const std::vector<fs::path>& inputs) {
  try {
    core::check_output_target(path, inputs);
  } catch (const core::OutputRefused& e) {
    throw _other_failure(std::string("출력 거부: ") + e.what());
  }
}

void _prepare_output_dir(const fs::path& dir) {
  const core::FileKind kind = core::file_kind(dir);
  // A missing folder is created. An existing path that is not a folder is refused with its kind
  // named.
  if (kind != core::FileKind::missing && kind != core::FileKind::directory)
    throw _other_failure("출력 폴더가 폴더가 아님 (" + std::string(core::file_kind_name(kind)) +
                         "): " + core::escape_controls(dir.string()));
  core::make_folders(dir);
}

// The chapter timelines are cut on the sequence's frames: without a
// positive frame duration they are refused, and nothing else is.
void _require_frame_duration(const SingleClipExtract& ex) {
  // An absent frameDuration was read as 0, so both absent and non-positive values reach the checks
  // below, each with its own message.
  if (ex.seq_fd.sign() > 0) return;
  const std::optional<std::string> text = core::get_attr(ex.fmt, "frameDuration");
  if (!text)
    throw parse_failure("format " + core::escape_controls(core::get_attr(ex.fmt, "id").value_or("")) +
                        "의 frameDuration 없음");
  throw parse_failure("frameDuration이 0 이하: '" + core::escape_controls(*text) + "'");
}

}  // namespace

std::set<std::string> parse_emit(const std::string& value) {
  std::set<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // When no comma is found, npos reads to the end of the value; "srt, ,fcpxml" gives {"fcpxml",
    // "srt"}.
    const std::string word = core::strip(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!word.empty()) words.insert(word);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return words;
}

int run(const Options& options) {
  const std::set<std::string> emit = parse_emit(options.emit);
  // Only the exact set {"validate"} is validate-only. In "validate,srt" the word validate has no
  // effect and the export runs.
  const bool validate_only = emit == std::set<std::string>{"validate"};
  const std::vector<fs::path> inputs = options.inputs.files();

  Source src;
  try {
    src = _read_source(options.fcpxml);
  } catch (const NoMarkers&) {
    // A run without markers fails with exit 3, but a validate-only run passes.
    if (!validate_only) throw;
    _line("[chexp] validate: 단일클립 OK (마커 없음 — 검사 제외)");
    return 0;
  }
  if (validate_only) {
    _line("[chexp] validate: 단일클립 OK");
    return 0;
  }
  const SingleClipExtract& ex = src.extract;

  const ChapterList list = build_chapter_list(ex.chapters, ex.clip_dur);
  if (list.dropped_lead)
    _line("[chexp] 첫 챕터 길이 " + core::format_fixed(*list.dropped_lead, 2) + "s <= 1.5s — 리드 조각 스킵");
  if (list.without_length > 0)
    _line("[chexp] 클립 밖이거나 길이 없는 챕터 " + std::to_string(list.without_length) + "개 제외");
  // If every marker was dropped, the run fails as if there were none (exit 3).
  if (list.chapters.empty()) throw NoMarkers();
  // The frame duration is checked before any file is written, and only when timelines are wanted.
  if (emit.count("fcpxml")) _require_frame_duration(ex);
  const double total = ex.clip_dur.to_double();

  if (emit.count("chapters")) {
    if (!options.chapters_json_out) throw ChapterExportsFailure("[chexp] ", "--chapters-json-out 필요", EXIT_PARSE);
    const fs::path out = *options.chapters_json_out;
    _check_output(out, inputs);
    // A bare file name has no parent, so no folder is made for it.
    if (out.has_parent_path()) core::make_folders(out.parent_path());
    core::write_json_file(out, chapters_document(ex.src_path, total, list.chapters), {}, inputs);
    _line("[chexp] chapters.json 생성: " + std::to_string(list.chapters.size()) + "개 (total=" +
          core::format_fixed(total, 1) + "s)");
  }

  const bool want_srt = emit.count("srt") > 0;
  const bool want_fcpxml = emit.count("fcpxml") > 0;
  // A run that makes only the chapters document needs no --output-dir.
  if (!want_srt && !want_fcpxml) return 0;
  if (!options.output_dir) throw ChapterExportsFailure("[chexp] ", "--output-dir 필요", EXIT_PARSE);
  const fs::path dir = *options.output_dir;
  _prepare_output_dir(dir);

  const core::Json segments_value = _transcript_segments(options.transcript);
  std::vector<TranscriptSegment> segments;
  // Segments are read only for SRT. Malformed segments stop the run here, before any chapter file
  // is made.
  if (want_srt && !_no_segments(segments_value)) segments = read_segments(segments_value);
  if (const std::size_t reversed = count_reversed(segments))
    _line("[chexp] 끝이 시작보다 앞선 transcript segment " + std::to_string(reversed) + "개 — SRT 에서 제외");

  const xmlNode* asset_fmt = nullptr;
  // The asset's format is looked up by id over the whole document. It stays null when the asset
  // has no format attribute or no format element matches.
  if (const auto id = core::get_attr(ex.asset, "format")) {
    for (const xmlNode* f : core::descendants(core::root_element(src.doc.get()), "format"))
      if (core::get_attr(f, "id") == *id) {
        asset_fmt = f;
        break;
      }
  }

  // Every file is made before any is written, so a refused target stops the
  // run with nothing of it in the folder.
  std::vector<ChapterFile> files;
  int srt_count = 0;
  int fcpxml_count = 0;
  for (std::size_t i = 0; i < list.chapters.size(); ++i) {
    const Chapter& c = list.chapters[i];
    // Numbers follow each chapter's position in the kept list, counting from 1, so a dropped lead
    // chapter leaves no gap.
    const std::string stem = chapter_stem(i + 1, c.title);
    // Without segments no chapter gets an SRT file, and srt_count stays 0.
    if (want_srt && !segments.empty()) {
      std::string text = build_srt(segments, c.start_sec, c.end_sec);
      if (!text.empty()) {
        files.push_back({dir / (stem + ".srt"), std::move(text)});
        ++srt_count;
      }
    }
    if (want_fcpxml) {
      const core::Rational from = chapter_bound(c.start_sec);
      const core::Rational to = chapter_bound(c.end_sec);
      // A chapter inside one frame would be a timeline without length.
      if (snap_to_frame(to, ex.seq_fd) <= snap_to_frame(from, ex.seq_fd)) {
        _line("[chexp] 챕터 " + std::to_string(i + 1) + " 한 프레임 미만 — 타임라인 생략");
        // Only the timeline is skipped; this chapter's SRT file is already in the list.
        continue;
      }
      const core::XmlDocPtr sub = build_sub_fcpxml(ex.fmt, asset_fmt, ex.asset, ex.clip, ex.seq_fd, from, to, c.title);
      files.push_back({dir / (stem + ".fcpxml"), sub_fcpxml_text(sub.get())});
      ++fcpxml_count;
    }
  }
  // Every target is checked before the first write, in the same order as the writes.
  for (const ChapterFile& f : files) _check_output(f.path, inputs);
  for (const ChapterFile& f : files) core::write_file_atomic(f.path, f.text, inputs);

  _line("[chexp] 동봉 완료: srt=" + std::to_string(srt_count) + " fcpxml=" + std::to_string(fcpxml_count) + " -> " +
        core::escape_controls(core::normalize_path(dir.string())));
  return 0;
}

core::Failure to_failure(std::exception_ptr e) {
  // Exceptions of no own kind map through _other_failure to exit 1. The last argument is the
  // failure used when none of these apply.
  return core::failure_of(e, core::no_own_kinds, _other_failure, _other_failure("알 수 없는 실패"));
}

}  // namespace quillomark::chapter_exports
