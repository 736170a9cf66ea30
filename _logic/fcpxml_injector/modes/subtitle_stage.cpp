/*
 * Runs the subtitle stage. It checks the options and the file, collects the spine's clips, reads
 * the events, resolves a clip name, optionally moves the events, then injects them through the
 * title injector with settings built from the run and logs one summary line.
 * _clips_taking_no_subtitles only adds detail to the no-clip refusal, and the two line sets give
 * each caller its own wording.
 */
#include "fcpxml_injector/modes/subtitle_stage.hpp"

#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/home_folder.hpp"
#include "core/text.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/timeline/media_lookups.hpp"
#include "subtitle_injector/driver.hpp"
#include "subtitle_injector/motion_template.hpp"

namespace quillomark::fcpxml_injector {

// Aggregate order must match the struct's fields: no_subtitles_json, no_clips, no_clip_name,
// summary_tag.
const SubtitleStageLines SUBTITLE_MODE_LINES{
    "subtitle 모드는 --subtitles-json 옵션이 필요하다",
    "spine 에 clip 없음",
    "clip-name 자동 감지 실패. --clip-name 명시 필요",
    "[subtitle]",
};

const SubtitleStageLines UNIFIED_STAGE_LINES{
    "unified --inject-subtitles 는 --subtitles-json 필수",
    "cut 후 spine 에 clip 없음",
    "clip-name 자동 감지 실패",
    "[unified.subtitle]",
};

// One shared rule, so the stage and a run asking about the clean-up beforehand judge cards
// identically.
bool (*const STAGE_KEEPS_TITLE)(const xmlNode* title) = &detail::is_noted_card;

namespace {

// Settings and template cache are made anew on each call, so nothing is shared between stages.
long long _inject(const RunContext& run, const std::vector<SubtitleEvent>& events) {
  namespace si = subtitle_injector;
  si::InjectionSettings settings;
  settings.log = run.st.log;
  // Motion templates are searched in locations derived from the user's home folder.
  settings.template_locations = si::template_locations(core::home_folder());
  // The cards as the run found them: a cut may have put a piece of b-roll
  // on a card's gap, or a piece of a bed on a gap that held nothing.
  settings.keeps_title = STAGE_KEEPS_TITLE;
  settings.source_held_titles = run.source_held_titles;
  // An empty --subtitle-name-format counts as not given, leaving the injector's default format.
  if (run.args.subtitle_name_format && !run.args.subtitle_name_format->empty())
    si::set_subtitle_name_format(settings, *run.args.subtitle_name_format);
  si::TemplateCache templates;
  try {
    // Only InjectionRefused is rewrapped; any other exception leaves unchanged.
    return si::inject_recording_events(run.root(), events, settings, templates);
  } catch (const si::InjectionRefused& e) {
    // The injector escaped what its message quotes; the message's own
    // line breaks are its layout.
    throw InjectorError::of_lines(std::string("subtitle 주입 실패: ") + e.what());
  }
}

// What the spine holds that takes no subtitles and that the user can turn
// into clips that do, with how: " — 동기화 클립(sync-clip) 1개는 자막을 받지
// 않는다: …"; nothing when it holds none.
std::string _clips_taking_no_subtitles(const xmlNode* spine) {
  // Only direct children are counted; nested clips are not.
  std::size_t synced = 0;
  std::size_t compound = 0;
  for (const xmlNode* child : core::child_elements(spine)) {
    synced += core::is_element(child, "sync-clip") ? 1 : 0;
    compound += core::is_element(child, "ref-clip") ? 1 : 0;
  }
  // Empty, so the no_clips refusal then stands alone.
  if (synced == 0 && compound == 0) return "";
  std::string kinds;
  if (synced) kinds = "동기화 클립(sync-clip) " + std::to_string(synced) + "개";
  if (compound)
    kinds += (kinds.empty() ? "" : ", ") + std::string("복합 클립(ref-clip) ") + std::to_string(compound) + "개";
  return " — " + kinds +
         "는 자막을 받지 않는다: 편집기에서 그 클립을 골라 클립 ▸ 클립 항목 분리(Break Apart Clip Items)로 풀고 "
         "다시 내보낼 것";
}

}  // namespace

namespace detail {

// Plain gaps, sync-clip and ref-clip children are excluded; a gap counts only when is_media_gap
// accepts it.
std::vector<xmlNode*> spine_clips(const xmlNode* spine) {
  std::vector<xmlNode*> clips;
  for (xmlNode* child : core::child_elements(spine)) {
    const std::string_view tag = core::node_name(child);
    if (tag == "asset-clip" || tag == "mc-clip" || tag == "clip" || detail::is_media_gap(child)) clips.push_back(child);
  }
  return clips;
}

}  // namespace detail

long long run_subtitle_stage(RunContext& run, const SubtitleStageLines& lines, const EventMove& move) {
  const InjectorArgs& args = run.args;
  if (!args.subtitles_json) throw InjectorError(lines.no_subtitles_json);
  const std::filesystem::path& subtitles_json = *args.subtitles_json;
  // Checked before anything is read, so a missing path gets its own message with control
  // characters escaped.
  if (core::file_kind(subtitles_json) != core::FileKind::regular)
    throw InjectorError("subtitles JSON 없음: " + core::escape_controls(subtitles_json.string()));
  // A missing spine is a runtime_error, not a user refusal.
  if (!run.spine) throw std::runtime_error("spine 못 찾음 - 유효한 FCPXML 인지 확인");
  const std::vector<xmlNode*> clips = detail::spine_clips(run.spine);
  if (clips.empty()) throw InjectorError(lines.no_clips + _clips_taking_no_subtitles(run.spine));
  // Read now; the name check itself waits until after the events, so a bad transcript is reported
  // before a missing clip name.
  const std::optional<std::string> first_clip_name = core::get_attr(clips.front(), "name");
  const std::string first_clip_kind(core::node_name(clips.front()));

  SubtitleEvents split = read_subtitle_events(subtitles_json, args, "splitter 실패: ");
  const std::string clip_name =
      args.clip_name && !args.clip_name->empty() ? *args.clip_name : first_clip_name.value_or("");
  if (clip_name.empty()) throw InjectorError(lines.no_clip_name);
  // move takes the events by value and its result replaces them; without one the events keep their
  // times.
  if (move) split.events = move(std::move(split.events));

  const long long written = _inject(run, split.events);
  // The clip name is reported only by its length in code points, e.g. "[subtitle] kind=asset-clip,
  // clip=[len=5], clips=3, …".
  run.say(lines.summary_tag + " kind=" + first_clip_kind + ", clip=[len=" + std::to_string(core::cp_len(clip_name)) +
          "], clips=" + std::to_string(clips.size()) + ", preset=" + args.subtitle_preset +
          ", split_mode=" + split.split_mode + ", 자막=" + std::to_string(written));
  return written;
}

}  // namespace quillomark::fcpxml_injector
