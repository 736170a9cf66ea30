/*
 * Converts the work state between its JSON document and ExtensionViewState. Enums travel as the
 * strings of three tables, and a raw value's index is cast straight to the enum and back, so table
 * order must match enumerator order. decodeWorkState requires kind, phase, progress, message,
 * forceIdle and canReReview and reads every other key as optional, treating null as absent. Any
 * type or value mismatch throws WorkStateDecodeError naming the key. decodeExtensionViewState and
 * loadSharedExtensionState turn that failure into an empty optional, and encodeExtensionViewState
 * writes only the optional fields that are set.
 */
#include "ExtensionViewState.hpp"

#include <cmath>
#include <limits>

#include "core/json.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {

namespace core = quillomark::core;
using Json = core::Json;
using State = ExtensionViewState;

namespace {

// Entry i is the raw value of the enumerator whose underlying value is i. Reordering either side
// silently changes what stored documents mean.
constexpr std::string_view KIND_RAW[] = {"idle",         "analyzing",    "analysisComplete", "applying", "applied",
                                         "reviewStage1", "reviewStage2", "subtitleReview",   "error"};
constexpr std::string_view APPLY_RAW[] = {"autoCut", "review", "confirmed", "chapters", "split", "subtitles"};
constexpr std::string_view ANALYSIS_RAW[] = {"transcribe", "silence", "smart", "chapter", "subtitle"};

// Returns the first matching index as E. Comparison is exact, so "Idle" gives nullopt.
template <class E, size_t N>
std::optional<E> _fromRaw(const std::string_view (&table)[N], std::string_view raw) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == raw) return static_cast<E>(i);
  return std::nullopt;
}

// The message reads "key: reason", for example "progress: not a number".
[[noreturn]] void _reject(std::string_view key, std::string_view why) {
  throw WorkStateDecodeError(std::string(key) + ": " + std::string(why));
}

// The value under `key`, or nullptr when it is missing or null (absent).
const Json* _present(const Json& doc, std::string_view key) {
  auto it = doc.find(key);
  // Because null is treated like a missing key, an optional field sent as null reads as absent,
  // while a required one still fails with "required".
  if (it == doc.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& _required(const Json& doc, std::string_view key) {
  const Json* v = _present(doc, key);
  if (!v) _reject(key, "required");
  return *v;
}

std::string _string(const Json& v, std::string_view key) {
  if (!v.is_string()) _reject(key, "not a string");
  return v.get<std::string>();
}

double _number(const Json& v, std::string_view key) {
  if (!v.is_number()) _reject(key, "not a number");
  return v.get<double>();
}

// An integer as the platform's decoder takes one: any JSON number that
// holds a whole value within 64 bits (2 and 2.0; never 2.5 or a flag).
std::int64_t _integer(const Json& v, std::string_view key) {
  if (v.is_number_unsigned()) {  // checked first: the library counts it as an integer too
    const auto u = v.get<std::uint64_t>();
    // Values above INT64_MAX, such as 9223372036854775808, are rejected rather than wrapped.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) _reject(key, "out of range");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The upper bound is exclusive because 2^63 is the smallest double above INT64_MAX and would
    // overflow the cast, while -2^63 is exact and allowed. For example, 3.0 gives 3, while 3.5,
    // NaN and 1e19 are rejected.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
    _reject(key, "not a whole number");
  }
  // Strings, flags, arrays and objects all end here.
  _reject(key, "not an integer");
}

bool _flag(const Json& v, std::string_view key) {
  if (!v.is_boolean()) _reject(key, "not true or false");
  return v.get<bool>();
}

template <class E, size_t N>
E _enum(const Json& v, std::string_view key, const std::string_view (&table)[N]) {
  // A non-string fails as "not a string" before the lookup; an unlisted string fails as "unknown
  // value".
  auto e = _fromRaw<E>(table, _string(v, key));
  if (!e) _reject(key, "unknown value");
  return *e;
}

template <class T, class Read>
std::optional<T> _optional(const Json& doc, std::string_view key, Read read) {
  const Json* v = _present(doc, key);
  if (!v) return std::nullopt;
  return read(*v, key);
}

}  // namespace

// No range check: the index is valid only for declared enumerators.
std::string_view rawValue(State::Kind k) { return KIND_RAW[static_cast<size_t>(k)]; }
std::string_view rawValue(State::ApplyKind k) { return APPLY_RAW[static_cast<size_t>(k)]; }
std::string_view rawValue(State::AnalysisKind k) { return ANALYSIS_RAW[static_cast<size_t>(k)]; }
std::optional<State::Kind> kindFromRawValue(std::string_view raw) { return _fromRaw<State::Kind>(KIND_RAW, raw); }
std::optional<State::ApplyKind> applyKindFromRawValue(std::string_view raw) {
  return _fromRaw<State::ApplyKind>(APPLY_RAW, raw);
}
std::optional<State::AnalysisKind> analysisKindFromRawValue(std::string_view raw) {
  return _fromRaw<State::AnalysisKind>(ANALYSIS_RAW, raw);
}

State decodeWorkState(std::string_view jsonText) {
  Json doc;
  try {
    doc = core::parse_json(jsonText);
  } catch (const core::JsonReadError& e) {
    // Parse errors are rewrapped so callers catch one exception type for every decode failure.
    throw WorkStateDecodeError(std::string("not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw WorkStateDecodeError("not a JSON object");

  State s;
  // Keys are read in this fixed order, so when several are bad the first one here is the one
  // reported.
  s.kind = _enum<State::Kind>(_required(doc, "kind"), "kind", KIND_RAW);
  s.phase = _string(_required(doc, "phase"), "phase");
  s.progress = _number(_required(doc, "progress"), "progress");
  s.message = _string(_required(doc, "message"), "message");
  s.analysisKind = _optional<State::AnalysisKind>(
      doc, "analysisKind", [](const Json& v, auto k) { return _enum<State::AnalysisKind>(v, k, ANALYSIS_RAW); });
  s.applyKind = _optional<State::ApplyKind>(
      doc, "applyKind", [](const Json& v, auto k) { return _enum<State::ApplyKind>(v, k, APPLY_RAW); });
  // The integer fields accept 5 and 5.0 but reject 5.5, "5" and true.
  s.segmentCount = _optional<std::int64_t>(doc, "segmentCount", _integer);
  s.cutCount = _optional<std::int64_t>(doc, "cutCount", _integer);
  s.markerCount = _optional<std::int64_t>(doc, "markerCount", _integer);
  s.totalDurationText = _optional<std::string>(doc, "totalDurationText", _string);
  s.projectName = _optional<std::string>(doc, "projectName", _string);
  s.errorDetail = _optional<std::string>(doc, "errorDetail", _string);
  s.isGeneratingChapters = _optional<bool>(doc, "isGeneratingChapters", _flag);
  s.chapterCount = _optional<std::int64_t>(doc, "chapterCount", _integer);
  s.workDurationSec = _optional<double>(doc, "workDurationSec", _number);
  // Both flags must be present as booleans; a document lacking either fails as a whole even if
  // every other key is fine.
  s.forceIdle = _flag(_required(doc, "forceIdle"), "forceIdle");
  s.canReReview = _flag(_required(doc, "canReReview"), "canReReview");
  return s;
}

std::optional<State> decodeExtensionViewState(std::string_view jsonText) {
  try {
    return decodeWorkState(jsonText);
  } catch (const WorkStateDecodeError&) {
    return std::nullopt;
  }
}

std::string encodeExtensionViewState(const State& s) {
  // A document never carries NaN or an infinity; no reader could take it.
  if (!std::isfinite(s.progress) || (s.workDurationSec && !std::isfinite(*s.workDurationSec)))
    throw std::invalid_argument("a work state with a number that is not finite");
  // Absent optionals are left out rather than written as null; the decoder reads both the same
  // way.
  Json doc = Json::object();
  doc["kind"] = rawValue(s.kind);
  doc["phase"] = s.phase;
  doc["progress"] = s.progress;
  doc["message"] = s.message;
  if (s.analysisKind) doc["analysisKind"] = rawValue(*s.analysisKind);
  if (s.applyKind) doc["applyKind"] = rawValue(*s.applyKind);
  if (s.segmentCount) doc["segmentCount"] = *s.segmentCount;
  if (s.cutCount) doc["cutCount"] = *s.cutCount;
  if (s.markerCount) doc["markerCount"] = *s.markerCount;
  if (s.totalDurationText) doc["totalDurationText"] = *s.totalDurationText;
  if (s.projectName) doc["projectName"] = *s.projectName;
  if (s.errorDetail) doc["errorDetail"] = *s.errorDetail;
  if (s.isGeneratingChapters) doc["isGeneratingChapters"] = *s.isGeneratingChapters;
  if (s.chapterCount) doc["chapterCount"] = *s.chapterCount;
  if (s.workDurationSec) doc["workDurationSec"] = *s.workDurationSec;
  // The required keys are always written, so any state this encodes carries everything
  // decodeWorkState demands.
  doc["forceIdle"] = s.forceIdle;
  doc["canReReview"] = s.canReReview;
  return core::dump_json(doc, {.style = core::JsonStyle::one_line});
}

std::optional<State> loadSharedExtensionState(platform::SharedStore& store) {
  auto defaults = store.openSuite(Env::appGroupID);
  // A missing suite, a missing string and an undecodable string all give nullopt, so callers
  // cannot tell them apart.
  if (!defaults) return std::nullopt;
  auto text = defaults->stringForKey("shared_extension_state_json");
  if (!text) return std::nullopt;
  return decodeExtensionViewState(*text);
}

State defaultIdleState(const platform::Bundle& bundle) {
  // Only kind, phase, progress and message are set here; the optionals stay absent and the two
  // flags keep what State's default construction gives them.
  State s;
  s.kind = State::Kind::idle;
  s.phase = bundle.localizedString("ipc.phase.idle", "대기 중", "Idle phase");
  s.progress = 0;
  s.message = bundle.localizedString("ipc.message.selectClip", "분석할 클립을 선택하세요", "Idle - select clip");
  return s;
}

}  // namespace quillomark::extension
