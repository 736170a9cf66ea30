/*
 * Wraps the core time routines in the injector's own forms and reads frame durations from formats.
 * DocIndex::build records the project sequence and an id index once, so later format and media
 * lookups need no document walk; the root-taking overloads instead scan every format in document
 * order. get_sequence_frame_duration joins these. It reads the sequence's format attribute, looks
 * up that format's frameDuration, and stores the written denominator in the state's
 * SEQ_RAW_TIMESCALE before returning the reduced duration.
 */
#include "subtitle_injector/injector_time.hpp"

#include <stdexcept>

#include "core/fcp_time.hpp"
#include "core/project_timeline.hpp"
#include "core/time_refusal.hpp"

namespace quillomark::subtitle_injector {

namespace {

FrameDurationPair _frame_duration_of(const xmlNode* format) {
  // A missing format and a missing or empty frameDuration both give an empty pair, which callers
  // read as no frame duration found.
  if (!format) return {};
  const auto fd = core::get_attr(format, "frameDuration");
  if (!fd || fd->empty()) return {};
  // raw_denom keeps the denominator as written: "100/3000s" reduces to 1/30 but keeps 3000.
  const core::FrameDurationText parsed = core::parse_frame_duration(*fd);
  return {parsed.frame_duration, parsed.written_denominator};
}

}  // namespace

Rational detail::parse_fcp_time(std::optional<std::string_view> time_str) {
  return core::parse_time(time_str, core::TimeGrammar::injector);
}

std::string detail::format_fcp_fraction(const Rational& value) {
  return core::format_time(value, core::TimeForm::reduced);
}

std::string detail::format_on_denom(const Rational& value, const Rational& target_denom) {
  return core::format_time_on_denominator(value, target_denom);
}

Rational detail::parse_frame_duration_fraction(std::string_view frame_duration) {
  return core::parse_frame_duration(frame_duration).frame_duration;
}

Rational detail::float_to_fraction(double value) {
  // from_double refuses NaN and infinities: they have no ratio.
  return core::limit_denominator(value, INPUT_FLOAT_DENOM_LIMIT);
}

DocIndex DocIndex::build(const xmlNode* root) {
  DocIndex idx;
  // A null root gives an index with no sequence, so get_sequence_frame_duration falls back to its
  // default rate.
  if (!root) return idx;
  idx.sequence = core::project_sequence(root);
  idx.ids = core::IdIndex(root);
  return idx;
}

xmlNode* DocIndex::find_format(std::string_view id) const {
  xmlNode* n = ids.find(id);
  // An id that exists but names another kind of element yields null, the same as an unknown id.
  return core::is_element(n, "format") ? n : nullptr;
}

xmlNode* DocIndex::find_media(std::string_view id) const {
  xmlNode* n = ids.find(id);
  return core::is_element(n, "media") ? n : nullptr;
}

FrameDurationPair detail::get_format_frame_duration_with_denom(const DocIndex& index,
                                                        std::string_view format_id) {
  // An empty id, as when the sequence has no format attribute, returns the empty pair without any
  // lookup.
  if (format_id.empty()) return {};
  return _frame_duration_of(index.find_format(format_id));
}

FrameDurationPair detail::get_format_frame_duration_with_denom(const xmlNode* root,
                                                        std::string_view format_id) {
  if (format_id.empty() || !root) return {};
  // Stops at the first format in document order whose id matches, so with duplicate format ids the
  // earliest wins.
  for (xmlNode* f : core::descendants(root, "format"))
    if (core::get_attr(f, "id") == std::optional<std::string>(std::string(format_id)))
      return _frame_duration_of(f);
  return {};
}

std::optional<Rational> detail::get_format_frame_duration(const DocIndex& index,
                                                   std::string_view format_id) {
  return detail::get_format_frame_duration_with_denom(index, format_id).frame_duration;
}

std::optional<Rational> detail::get_format_frame_duration(const xmlNode* root,
                                                   std::string_view format_id) {
  return detail::get_format_frame_duration_with_denom(root, format_id).frame_duration;
}

Rational detail::get_sequence_frame_duration(InjectorState& st, const DocIndex& index) {
  if (index.sequence) {
    const std::string fmt = core::get_attr(index.sequence, "format").value_or("");
    const FrameDurationPair pair = detail::get_format_frame_duration_with_denom(index, fmt);
    if (pair.frame_duration) {
      // A frame longer than a day would hold every title in its first
      // frame: named, as a time that cannot be read is.
      if (const auto too_long = core::frame_too_long(*pair.frame_duration))
        throw core::UnreadableTime(
            core::unreadable_time_refusal_at(index.find_format(fmt), "frameDuration", *too_long));
      // A recorded denominator of 0 means none was found, so the reduced duration's denominator is
      // used instead. For "1001/30000s" the timescale is 30000 either way.
      st.SEQ_RAW_TIMESCALE = pair.raw_denom != 0 ? pair.raw_denom : pair.frame_duration->den();
      return *pair.frame_duration;
    }
  }
  // Reached when there is no sequence, when its format attribute is missing or names no format, or
  // when that format has no frameDuration.
  log_line(st, "[WARN] ", "sequence frameDuration 못 찾음. fallback 29.97fps 사용");
  st.SEQ_RAW_TIMESCALE = TIMEBASE;
  return Rational(FRAME_NUM, TIMEBASE);
}

Rational detail::get_sequence_frame_duration(InjectorState& st, const xmlNode* root) {
  // Builds a full index on each call, so repeated calls each walk the whole document.
  return detail::get_sequence_frame_duration(st, DocIndex::build(root));
}

}  // namespace quillomark::subtitle_injector
