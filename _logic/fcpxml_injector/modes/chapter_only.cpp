/*
 * Places chapter markers from a chapters JSON document onto the storyline clips. The document is
 * read and every chapter parsed before the tree changes. Then the old markers and chapter markers
 * of each entry and of its nested clips are removed. Each chapter's start becomes a sequence
 * frame, is matched to the entry whose range holds it, and is written there as a chapter-marker in
 * that entry's own time. run_chapter_only wraps this with the option check, violation reporting,
 * the log line and the renaming.
 */
#include "fcpxml_injector/modes/chapter_only.hpp"

#include <optional>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/document_values.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/modes/spine_rebuild.hpp"
#include "fcpxml_injector/modes/xml_text.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/own_time.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// Title rule: absent or null gives "Chapter", and a non-string throws with the JSON shown.
// Otherwise the text is stripped, so "  Intro " becomes "Intro" and "   " falls back to "Chapter";
// require_xml_text throws for text XML cannot hold.
std::string _title_of(const core::Json& chapter) {
  const auto it = chapter.find("title");
  if (it == chapter.end() || it->is_null()) return "Chapter";
  if (!it->is_string()) throw std::invalid_argument("chapter title 이 문자열이 아니다: " + core::dump_json(*it));
  std::string title = core::strip(it->get_ref<const std::string&>());
  if (title.empty()) return "Chapter";
  require_xml_text(title);
  return title;
}

// Counts the element's direct marker and chapter-marker children and removes them only when there
// is at least one, returning the count for removed_existing_markers.
int _count_and_remove_markers(xmlNode* element) {
  const int n = static_cast<int>(core::child_elements(element, "marker").size() +
                                 core::child_elements(element, "chapter-marker").size());
  if (n != 0) detail::remove_direct_markers(element);
  return n;
}

// Log lines carry the title's length, never its text: a title with a cp_len of 5 gives "[len=5]".
std::string _len(const std::string& title) { return "[len=" + std::to_string(core::cp_len(title)) + "]"; }

}  // namespace

ChapterOnlyResult apply_chapter_only(const RunState& st, const std::vector<ClipEntry>& clip_entries,
                                     const std::filesystem::path& chapters_json_path) {
  // A missing file is reported as a ConstraintViolation rather than a read failure; the path goes
  // through escape_controls before it enters the message.
  if (core::file_kind(chapters_json_path) == core::FileKind::missing)
    throw ConstraintViolation(ViolationCode::chaptersFileMissing,
                              "chapters JSON 없음: " + core::escape_controls(chapters_json_path.string()));
  const core::Json document = core::read_json_file(chapters_json_path);
  if (!document.is_object()) throw std::invalid_argument("chapters JSON 의 최상위가 object 가 아니다");
  const auto found = document.find("chapters");
  // The truthiness test comes first, so an absent or falsy chapters value is noChapters, while a
  // truthy value that is not an array reaches the invalid_argument below.
  if (found == document.end() || !json_truthy(*found))
    throw ConstraintViolation(ViolationCode::noChapters, "chapters 가 비어있다");
  const core::Json& chapters = *found;
  if (!chapters.is_array()) throw std::invalid_argument("chapters 가 list 가 아니다");
  // Entries are checked only after the document, so a bad document is reported first.
  if (clip_entries.empty()) throw ConstraintViolation(ViolationCode::noEntries, "entries 가 비어있다");

  ChapterOnlyResult result;
  result.kind = detail::kind_label(clip_entries);
  // Every chapter read before the tree changes: a malformed one stops the
  // run with the timeline as it was.
  struct Chapter {
    std::optional<double> start;
    std::string title;
  };
  std::vector<Chapter> read;
  for (const core::Json& chapter : chapters) {
    if (!chapter.is_object()) throw std::invalid_argument("chapter 가 object 가 아니다: " + core::dump_json(chapter));
    read.push_back({document_seconds(chapter, "start_sec"), _title_of(chapter)});
  }

  for (const ClipEntry& e : clip_entries) {
    result.removed_existing_markers += _count_and_remove_markers(e.elem);
    // descendants may yield the entry itself; it is skipped so its markers are not counted twice.
    for (xmlNode* nested : core::descendants(e.elem, "clip"))
      if (nested != e.elem) result.removed_existing_markers += _count_and_remove_markers(nested);
  }

  // timeline_end is exclusive: a chapter must start on a frame below it.
  const SeqFrames timeline_end = timeline_end_frames(clip_entries);
  // One second in frames, formatted once, is the duration of every marker placed.
  const std::string one_second = frames_to_fcp_time(st, sec_to_frames(st, 1.0));
  for (const Chapter& chapter : read) {
    // A start that document_seconds could not read is skipped with no log line.
    if (!chapter.start) {
      ++result.skipped;
      continue;
    }
    const double start = *chapter.start;
    std::optional<SeqFrames> frame;
    try {
      frame = sec_to_seq_frames(st, start);
    } catch (const std::overflow_error&) {
      // Far beyond any timeline: out of range like any later start.
    }
    // Accepted frames run from 0 up to timeline_end minus one; a start_sec of -0.5, or a start
    // landing on timeline_end itself, is logged and skipped.
    if (!frame || *frame < SeqFrames() || *frame >= timeline_end) {
      core::write_line(st.log, "", "[chapter_only] skip out-of-range start_sec=" + core::format_float(start) +
                                       " title=" + _len(chapter.title));
      ++result.skipped;
      continue;
    }
    const ClipEntry* target = nullptr;
    // The first entry in list order whose sequence range holds the frame wins; a frame in a gap
    // between entries finds none.
    for (const ClipEntry& e : clip_entries)
      if (e.seq_range().holds(*frame)) {
        target = &e;
        break;
      }
    if (!target) {
      core::write_line(st.log, "",
                       "[chapter_only] skip unmapped offset_frames=" + std::to_string(frame->count()) +
                           " title=" + _len(chapter.title));
      ++result.skipped;
      continue;
    }
    // In the item's own time, counted from its own start where that lies
    // between the sequence's frames, so the marker lands on the chapter's
    // frame.
    const SrcFrames position = timeline_to_source_frame(*target, *frame);
    // The marker is appended, so it ends up last among the clip's children.
    xmlNode* marker = core::append_child(target->elem, core::new_element(st.root->doc, "chapter-marker"));
    core::set_attr(marker, "start", detail::own_time_of(st, *target).text_of(position));
    core::set_attr(marker, "duration", one_second);
    core::set_attr(marker, "value", chapter.title);
    // The editor can crash importing a chapter marker without it.
    core::set_attr(marker, "posterOffset", "0s");
    ++result.chapters;
  }
  return result;
}

std::string run_chapter_only(RunContext& run) {
  // This is checked before anything is read; without --chapters the run stops with an
  // InjectorError.
  if (!run.args.chapters) throw InjectorError("chapter_only 모드는 --chapters 옵션이 필요하다");
  const ChapterOnlyResult result =
      report_violations([&] { return apply_chapter_only(run.st, *run.clip_entries, *run.args.chapters); });
  run.say("[chapter_only] kind=" + result.kind + ", 주입=" + std::to_string(result.chapters) +
          ", 스킵=" + std::to_string(result.skipped) +
          ", 기존마커제거=" + std::to_string(result.removed_existing_markers));
  // The project is renamed with SUFFIX_CHAPTERS, with --project-name passed along.
  return rename_project(run.root(), SUFFIX_CHAPTERS, run.args.project_name);
}

}  // namespace quillomark::fcpxml_injector
