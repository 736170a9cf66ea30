#include "subtitle_injector/injector_time.hpp"

#include <stdexcept>

#include "core/text.hpp"
#include "subtitle_injector/py_numbers.hpp"

namespace quillomark::subtitle_injector {

namespace {

// Reads one or more decimal digits from `pos`; advances `pos`.
std::optional<mpz_class> _digit_run(const std::u32string& s, std::size_t& pos) {
  std::string ascii;
  while (pos < s.size()) {
    const int v = _unicode_digit_value(s[pos]);
    if (v < 0) break;
    ascii += static_cast<char>('0' + v);
    ++pos;
  }
  if (ascii.empty()) return std::nullopt;
  return mpz_class(ascii, 10);
}

struct NumDen {
  mpz_class num;
  mpz_class den;
};

// "N/Ds" at the start of `s`; `end_pos` is where the s ended.
std::optional<NumDen> _fraction_prefix(const std::u32string& s, std::size_t& end_pos) {
  std::size_t pos = 0;
  auto num = _digit_run(s, pos);
  if (!num || pos >= s.size() || s[pos] != U'/') return std::nullopt;
  ++pos;
  auto den = _digit_run(s, pos);
  if (!den || pos >= s.size() || s[pos] != U's') return std::nullopt;
  end_pos = pos + 1;
  return NumDen{*num, *den};
}

void _index_walk(const xmlNode* parent, DocIndex& idx) {
  for (xmlNode* n = parent->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string_view name = core::node_name(n);
    if (name == "format" || name == "media") {
      if (auto id = core::get_attr(n, "id")) {
        auto& map = (name == "format") ? idx.formats : idx.media;
        map.emplace(*id, n);  // the first in document order stays
      }
    }
    _index_walk(n, idx);
  }
}

FrameDurationPair _frame_duration_of(const xmlNode* format) {
  if (!format) return {};
  const auto fd = core::get_attr(format, "frameDuration");
  if (!fd || fd->empty()) return {};
  const std::u32string s = core::to_u32(*fd);
  std::size_t end = 0;
  const auto parts = _fraction_prefix(s, end);
  if (!parts) throw std::invalid_argument("frameDuration 파싱 실패: " + *fd);
  return {Rational(parts->num, parts->den), parts->den};
}

}  // namespace

Rational _parse_fcp_time(std::optional<std::string_view> time_str) {
  if (!time_str || time_str->empty() || *time_str == "0s") return Rational(0);
  std::u32string s = core::to_u32(*time_str);
  // A pattern anchored with "$" also matches before one final line feed.
  if (!s.empty() && s.back() == U'\n') s.pop_back();
  std::size_t end = 0;
  if (auto parts = _fraction_prefix(s, end); parts && end == s.size())
    return Rational(parts->num, parts->den);
  std::size_t pos = 0;
  if (auto whole = _digit_run(s, pos); whole && pos + 1 == s.size() && s[pos] == U's')
    return Rational(*whole);
  throw std::invalid_argument("FCP 시간 표기 파싱 실패: " + std::string(*time_str));
}

std::string _format_fcp_fraction(const Rational& value) { return core::format_time(value); }

std::string _format_on_denom(const Rational& value, const mpz_class& target_denom) {
  return core::format_time_on_denominator(value, target_denom);
}

Rational _parse_frame_duration_fraction(std::string_view frame_duration) {
  const std::u32string s = core::to_u32(frame_duration);
  std::size_t end = 0;
  const auto parts = _fraction_prefix(s, end);
  if (!parts) throw std::invalid_argument("frameDuration 파싱 실패: " + std::string(frame_duration));
  return Rational(parts->num, parts->den);
}

Rational _float_to_fraction(double value) {
  // from_double refuses NaN and infinities: they have no ratio.
  return core::limit_denominator(value, mpz_class(static_cast<long>(INPUT_FLOAT_DENOM_LIMIT)));
}

DocIndex DocIndex::build(const xmlNode* root) {
  DocIndex idx;
  if (!root) return idx;
  idx.sequence = _find_sequence(root);
  _index_walk(root, idx);
  return idx;
}

xmlNode* DocIndex::find_format(std::string_view id) const {
  auto it = formats.find(std::string(id));
  return it == formats.end() ? nullptr : it->second;
}

xmlNode* DocIndex::find_media(std::string_view id) const {
  auto it = media.find(std::string(id));
  return it == media.end() ? nullptr : it->second;
}

xmlNode* _find_sequence(const xmlNode* root) {
  if (!root) return nullptr;
  // A compound clip's media in the resources carries a sequence of its own
  // ahead of the project; the titles go onto the project's sequence, so its
  // frame is the one that counts.
  if (xmlNode* project = core::is_element(root, "project") ? const_cast<xmlNode*>(root)
                                                           : core::first_descendant(root, "project")) {
    if (xmlNode* seq = core::first_child_element(project, "sequence")) return seq;
  }
  if (core::is_element(root, "sequence")) return const_cast<xmlNode*>(root);
  return core::first_descendant(root, "sequence");
}

FrameDurationPair _get_format_frame_duration_with_denom(const DocIndex& index,
                                                        std::string_view format_id) {
  if (format_id.empty()) return {};
  return _frame_duration_of(index.find_format(format_id));
}

FrameDurationPair _get_format_frame_duration_with_denom(const xmlNode* root,
                                                        std::string_view format_id) {
  if (format_id.empty() || !root) return {};
  for (xmlNode* f : core::descendants(root, "format"))
    if (core::get_attr(f, "id") == std::optional<std::string>(std::string(format_id)))
      return _frame_duration_of(f);
  return {};
}

std::optional<Rational> _get_format_frame_duration(const DocIndex& index,
                                                   std::string_view format_id) {
  return _get_format_frame_duration_with_denom(index, format_id).frame_duration;
}

std::optional<Rational> _get_format_frame_duration(const xmlNode* root,
                                                   std::string_view format_id) {
  return _get_format_frame_duration_with_denom(root, format_id).frame_duration;
}

Rational _get_sequence_frame_duration(InjectorState& st, const DocIndex& index) {
  if (index.sequence) {
    const std::string fmt = core::get_attr(index.sequence, "format").value_or("");
    const FrameDurationPair pair = _get_format_frame_duration_with_denom(index, fmt);
    if (pair.frame_duration) {
      st._SEQ_RAW_TIMESCALE = pair.raw_denom != 0 ? pair.raw_denom : pair.frame_duration->den();
      return *pair.frame_duration;
    }
  }
  log_line(st, "[WARN] ", "sequence frameDuration 못 찾음. fallback 29.97fps 사용");
  st._SEQ_RAW_TIMESCALE = static_cast<long>(TIMEBASE);
  return Rational(FRAME_NUM, TIMEBASE);
}

Rational _get_sequence_frame_duration(InjectorState& st, const xmlNode* root) {
  return _get_sequence_frame_duration(st, DocIndex::build(root));
}

}  // namespace quillomark::subtitle_injector
