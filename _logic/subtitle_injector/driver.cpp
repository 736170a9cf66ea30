#include "subtitle_injector/driver.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/file_checks.hpp"
#include "core/item_place.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/project_timeline.hpp"
#include "subtitle_injector/card_lanes.hpp"
#include "subtitle_injector/effect_registration.hpp"
#include "subtitle_injector/failure.hpp"
#include "subtitle_injector/inherited_style.hpp"
#include "subtitle_injector/injector_time.hpp"
#include "subtitle_injector/run_notes.hpp"
#include "subtitle_injector/spine_cleanup.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::subtitle_injector {

namespace {

namespace fs = std::filesystem;

void _report_frame_rate(const InjectorState& st, const Rational& fd) {
  const std::string rate = fd.is_zero() ? "0.000" : core::format_fixed((Rational(1) / fd).to_double(), 3);
  log_line(st, "[INFO] ",
           "sequence frame duration: " + fd.num().to_string() + "/" + fd.den().to_string() +
               "s (" + rate + " fps)");
}

// Log only: which title gave the look and which inherited attributes reach
// the titles unchanged and which the editor may refuse; the title builder
// decides what is written. With nothing inherited, a source that held
// titles is not said to hold none (its titles may yet be removed as
// earlier subtitles, or a cut took them out): the line says where the look
// was sought instead, which is why a title on a multicam or compound clip,
// or on a gap, gives none.
void _report_inherited_style(const InjectorState& st, const xmlNode* root) {
  if (!st.INHERITED_STYLE) {
    if (!st.source_held_titles.value_or(core::first_descendant(root, "title") != nullptr)) {
      log_line(st, "[INFO] ", "원본에 기존 자막 없음 — Quillomark_white 선택으로 간주, .moti 스타일 사용");
    } else {
      log_line(st, "[INFO] ",
               "원본 타이틀에서 스타일을 찾지 못함 (asset-clip 아래의 첫 타이틀, 없으면 spine 에 바로 놓인 첫 "
               "타이틀만 봄) — Quillomark_white 선택으로 간주, .moti 스타일 사용");
    }
    return;
  }
  // Named as the refusals name an item, where it showed on the timeline
  // the user exported: a cut may have moved it, and then taken it out
  // with the earlier subtitles.
  if (const xmlNode* source = style_source_title(root))
    log_line(
        st, "[INFO] ",
        "스타일을 가져온 타이틀: " + core::item_named_with_place(source, core::get_attr(source, TITLE_PLACE_NOTE)));
  const InheritedStyle& style = *st.INHERITED_STYLE;
  if (style.text_style_attrs && !style.text_style_attrs->empty()) {
    std::vector<std::string> applied;
    std::vector<std::string> skipped;
    for (const auto& [name, value] : *style.text_style_attrs)
      (is_safe_style_key(name) ? applied : skipped).push_back(name);
    // Byte order of UTF-8 is code point order.
    std::sort(applied.begin(), applied.end());
    std::sort(skipped.begin(), skipped.end());
    log_line(st, "[INFO] ", "원본 text-style 상속: 적용=" + py_list(applied));
    if (!skipped.empty()) log_line(st, "[INFO] ", "  skip (FCP 거부 위험): " + py_list(skipped));
  }
  if (!style.title_params.empty()) {
    std::vector<std::string> names;
    for (const auto& p : style.title_params) names.push_back(core::get_attr(p.get(), "name").value_or("?"));
    log_line(st, "[INFO] ",
             "원본 title-param 상속: " + std::to_string(names.size()) + "개 (" + py_list(names) + ")");
  }
}

// How many titles the spine's children hold directly, by the children's
// kind: the titles of a run are the growth between two counts.
using TitlesByHostKind = std::map<std::string, long long, std::less<>>;
TitlesByHostKind _titles_by_host_kind(const xmlNode* spine) {
  TitlesByHostKind counts;
  for (const xmlNode* child : core::child_elements(spine)) {
    const auto titles = static_cast<long long>(core::child_elements(child, "title").size());
    if (titles) counts[std::string(core::node_name(child))] += titles;
  }
  return counts;
}

// The kinds of clip the run's titles went on, as the completion line names
// them: "asset-clip" where they all went on asset clips (and where none
// went), else each kind that took some ("mc-clip", "asset-clip / gap").
std::string _host_kinds_text(const TitlesByHostKind& before, const TitlesByHostKind& after) {
  static constexpr std::string_view KINDS[] = {"asset-clip", "mc-clip", "clip", "gap"};
  std::string text;
  for (const std::string_view kind : KINDS) {
    const auto had = before.find(kind);
    const auto has = after.find(kind);
    const long long grown = (has == after.end() ? 0 : has->second) - (had == before.end() ? 0 : had->second);
    if (grown <= 0) continue;
    if (!text.empty()) text += " / ";
    text += kind;
  }
  return text.empty() ? "asset-clip" : text;
}

// The run's last line: how many titles, on which kind of clip and which
// lane; and, where some went above a card, how many on each lane above the
// run's own, so the user looks for them there.
std::string _completion_line(long long n, const std::string& hosts, const std::string& lane,
                             const std::map<Rational, long long>& over_cards) {
  std::string line = "자막 title 주입 완료: 총 " + std::to_string(n) + "개 (" + hosts + " 자식, lane=" + lane;
  std::string separator = "; 카드 위 ";
  for (const auto& [card_lane, count] : over_cards) {
    line += separator + "lane=" + card_lane.to_string() + " " + std::to_string(count) + "개";
    separator = ", ";
  }
  return line + ")";
}

// A run that was given subtitles it could place and placed none fails
// rather than look like success: a value error "자막을 하나도 배치하지
// 못함 - " and why: every usable subtitle overlaps no clip that has a
// length (the clips' span and `time_origin`, the sequence's tcStart, are
// named), or none of those on the clips left a title of at least 0.1 s on
// the sequence's frame grid. A run with no usable subtitle passes.
void _require_titles_placed(const AdapterStats& stats, const Rational& time_origin) {
  if (stats.titles > 0 || stats.usable == 0) return;
  const std::string nothing = "자막을 하나도 배치하지 못함 - ";
  // Every subtitle off the clips means the document's times and the
  // timeline do not meet (a timecode origin mismatch).
  if (stats.outside_clips == stats.usable)
    throw InjectorFailure::value_error(nothing + "모든 자막 시간이 타임라인 클립 범위(" +
                                       core::format_fixed(stats.first_clip_start.to_double(), 3) + "s ~ " +
                                       core::format_fixed(stats.last_clip_end.to_double(), 3) +
                                       "s) 밖 (sequence tcStart=" + detail::format_fcp_fraction(time_origin) + ")");
  // On the clips, yet no piece kept a length on the frame grid.
  throw InjectorFailure::value_error(nothing + "클립 위의 자막 " + std::to_string(stats.usable - stats.outside_clips) +
                                     "개 중 프레임 격자에서 0.1s 이상 남은 것이 없음 (sequence frameDuration=" +
                                     detail::format_fcp_fraction(stats.frame_duration) + ")");
}

// A time of a title or its host as the place lines read it: as a card's
// is read, and also with a sign, as the timeline injector reads it (an
// export writes a title that starts before its clip, an adjustment layer
// among them, with a negative offset).
Rational _place_time(std::optional<std::string_view> text) {
  try {
    return detail::card_time(text);
  } catch (const core::TimeTextError&) {
    if (!text || text->find('-') == std::string_view::npos) throw;
  }
  return core::parse_time(text, core::TimeGrammar::timeline);
}

// Where a title connected to a spine child shows, in seconds of the
// sequence from its timecode start ("0.000s~2.402s"); "?" for what cannot
// be read.
std::string _title_place(const xmlNode* title, const Rational& origin) {
  const xmlNode* host = core::parent_element(title);
  try {
    const Rational start = _place_time(core::get_attr(host, "offset")) - origin +
                           _place_time(core::get_attr(title, "offset")) - _place_time(core::get_attr(host, "start"));
    const Rational end = start + _place_time(core::get_attr(title, "duration"));
    return core::seconds_span_text(start, end);
  } catch (const InjectorFailure&) {
  } catch (const core::TimeTextError&) {
  } catch (const core::DivisionByZero&) {
  }
  return "?";
}

// Step 8's lines: how many titles went, how many of them were not the
// run's own (the user's titles, which the source keeps) and each of those
// by name and place, and each title card left where it was, so the user
// can find one that is in fact an old subtitle.
void _report_cleanup(const InjectorState& st, const xmlNode* root, long long removed,
                     const detail::TitleCleanup& cleanup, const std::vector<std::string>& users_gone) {
  if (removed) log_line(st, "[INFO] ", "기존 자막 " + std::to_string(removed) + "개 제거");
  if (cleanup.not_own)
    log_line(st, "[INFO] ",
             "  그중 " + std::to_string(cleanup.not_own) + "개는 이 도구의 자막이 아닌 타이틀 (원본에는 남아 있음)");
  for (const std::string& title : users_gone) log_line(st, "[INFO] ", "    제거한 타이틀: " + title);
  if (cleanup.kept_cards.empty()) return;
  const Rational origin = detail::sequence_tc_start(root);
  for (const xmlNode* card : cleanup.kept_cards)
    log_line(st, "[INFO] ",
             "타이틀 카드 유지: " + core::escape_controls(core::get_attr(card, "name").value_or("?")) + " (" +
                 _title_place(card, origin) + ")");
}

}  // namespace

Rational detail::sequence_tc_start(const xmlNode* root) {
  const xmlNode* seq = core::project_sequence(root);
  if (!seq) return 0;
  return detail::parse_fcp_time(core::get_attr(seq, "tcStart"));
}

namespace {

// Step 9: the input to its adapter; the count of titles written.
long long _dispatch(InjectorState& st, xmlNode* spine, xmlNode* root, const std::string& effect_ref,
                    const SubtitleInput& input, const core::Json* transcript, const InjectOptions& opts,
                    AdapterStats* stats) {
  if (input.event_records) {
    const auto& events = *input.event_records;
    if (events.empty()) return 0;
    log_line(st, "[INFO] ", "입력: SubtitleEvent 객체 " + std::to_string(events.size()) + "개");
    return detail::inject_from_event_objects(st, spine, root, effect_ref, events, opts.adapter, stats);
  }
  if (input.event_dicts) {
    const auto& events = *input.event_dicts;
    if (events.empty()) return 0;
    log_line(st, "[INFO] ", "입력: event dict " + std::to_string(events.size()) + "개");
    return detail::inject_from_event_dicts(st, spine, root, effect_ref, events, opts.adapter, stats);
  }
  const std::string format = detail::detect_dict_input_format(*transcript);
  const core::Json& items = (*transcript)[format];
  log_line(st, "[INFO] ", "입력 형식: " + format + ", 항목 수: " + std::to_string(items.size()));
  if (format == "events") return detail::inject_from_event_dicts(st, spine, root, effect_ref, items, opts.adapter, stats);
  return detail::inject_from_segments(st, spine, root, effect_ref, items, opts.adapter, stats);
}

}  // namespace

long long inject_into_tree(InjectorState& st, xmlNode* root, const SubtitleInput& input, const InjectOptions& opts) {
  const bool have_events = input.event_records.has_value() || input.event_dicts != nullptr;
  // A null document is an absent one.
  const core::Json* transcript =
      input.transcript_data && !input.transcript_data->is_null() ? input.transcript_data : nullptr;
  if (input.event_dicts && !input.event_dicts->is_array())
    throw InjectorFailure::type_error("events 는 list 여야 함");
  if (transcript && !transcript->is_object())
    throw InjectorFailure::type_error("transcript_data 는 dict 여야 함");

  // 1. Lane (fails first on a document without a spine).
  compute_and_set_subtitle_lane(st, root);
  // 2. Input check, after the lane so the lane line and value stay.
  if (!have_events && !transcript)
    throw InjectorFailure::value_error("events 또는 transcript_data 중 하나는 필수");
  // 3-4. Style and effect before the clean-up: an earlier run's subtitle
  // may be the style source, and its effect is then reused.
  st.INHERITED_STYLE = extract_inherited_style(root);
  const std::string effect_ref = detail::ensure_effect(st, root);
  // 5-6.
  xmlNode* spine = detail::find_spine(st, root);
  _report_frame_rate(st, detail::get_sequence_frame_duration(st, root));
  // 7.
  _report_inherited_style(st, root);
  // 8.
  core::DefinitionCopies removed_definitions;
  detail::TitleCleanup cleanup;
  // The user's titles that go, named and placed while they still stand.
  std::vector<std::string> users_gone;
  const Rational origin = detail::sequence_tc_start(root);
  cleanup.not_own_going = [&](const xmlNode* title) {
    users_gone.push_back(core::escape_controls(core::get_attr(title, "name").value_or("?")) + " (" +
                         _title_place(title, origin) + ")");
  };
  const long long removed = detail::remove_existing_titles(spine, &removed_definitions, st.keeps_title, &cleanup);
  _report_cleanup(st, root, removed, cleanup, users_gone);
  // What other items used of the removed titles comes back before the new
  // style ids are counted, so none of them can take its id.
  detail::resolve_removed_refs(root, removed_definitions);
  // Style ids of titles that survived the clean-up are never repeated.
  detail::reserve_style_ids(st, root);

  // 9.
  AdapterStats stats;
  const TitlesByHostKind titles_before = _titles_by_host_kind(spine);
  const long long n = _dispatch(st, spine, root, effect_ref, input, transcript, opts, &stats);
  if (opts.stats) *opts.stats = stats;
  // A style inherited from a removed title may name another it held.
  detail::resolve_removed_refs(root, removed_definitions);

  // 10.
  log_line(st, "[INFO] ",
           _completion_line(n, _host_kinds_text(titles_before, _titles_by_host_kind(spine)), st.SUBTITLE_LANE,
                            stats.over_cards));
  return n;
}

long long inject_recording_events(xmlNode* root, const std::vector<EventRecord>& events,
                                  const InjectionSettings& settings, TemplateCache& templates) {
  InjectorState st(templates, settings);
  InjectOptions opts;
  AdapterStats stats;
  // Subtitle times count from the start of the recording, which is where
  // the sequence's timecode starts: the same origin as the command line's.
  opts.adapter.time_origin = detail::sequence_tc_start(root);
  opts.stats = &stats;
  try {
    const long long n = inject_into_tree(st, root, SubtitleInput::records(events), opts);
    _require_titles_placed(stats, opts.adapter.time_origin);
    return n;
  } catch (const InjectorFailure& e) {
    if (e.kind() != InjectorFailure::Kind::value_error) throw;
    throw InjectionRefused(e.what());
  }
}

long long inject_subtitles(InjectorState& st, const fs::path& source_xml, const fs::path& output,
                           const SubtitleInput& input, const std::vector<fs::path>& inputs) {
  const std::string source_name = core::escape_controls(core::normalize_path(source_xml.string()));
  const core::FileKind kind = core::file_kind(source_xml);
  if (kind == core::FileKind::missing) throw InjectorFailure::value_error("source XML 없음: " + source_name);
  if (kind != core::FileKind::regular)
    throw InjectorFailure::value_error("source XML 이 일반 파일이 아님 (" + std::string(core::file_kind_name(kind)) +
                                       "): " + source_name);
  // The whole source is in memory before anything is written, and the
  // result replaces the output by a rename: an output equal to the source
  // is safe, and a failed run leaves the editor's export as it was.
  core::XmlDocPtr doc = core::parse_xml_file(source_xml);
  xmlNode* root = core::root_element(doc.get());
  if (!root) throw InjectorFailure::value_error("spine 못 찾음 - 유효한 FCPXML 인지 확인");
  // Notes the timeline injector makes on titles while it works are never
  // part of a timeline: an input's copies go before anything reads it.
  remove_run_notes(root);

  // Document times count from the start of the exported recording, which
  // is where the sequence's timecode starts.
  InjectOptions opts;
  AdapterStats stats;
  opts.adapter.time_origin = detail::sequence_tc_start(root);
  opts.adapter.end_before_next = true;
  opts.stats = &stats;
  const long long n = inject_into_tree(st, root, input, opts);
  // Nothing to place the titles on: a timeline written without them would
  // look like success.
  if (!stats.have_clips)
    throw InjectorFailure::value_error("자막을 넣을 클립 없음 - spine 에 asset-clip / mc-clip / clip 이 없음");
  _require_titles_placed(stats, opts.adapter.time_origin);

  if (output.has_parent_path()) core::make_folders(output.parent_path());
  core::save_fcpxml(doc.get(), output, inputs);
  log_line(st, "[OK] ", "저장: " + core::escape_controls(core::normalize_path(output.string())));
  return n;
}

}  // namespace quillomark::subtitle_injector
