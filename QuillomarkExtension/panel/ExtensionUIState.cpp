/*
 * Maps the helper's published work state onto the panel's card variant and names cases for log
 * lines. uiStateForPublishedState switches on the published kind and fills each card from the
 * matching optional fields, substituting defaults for absent ones. It translates apply kinds
 * through uiApplyKind and gets the analysis kind's localised name by key from analysisKindName.
 * caseName and description supply the short strings used in logging.
 */
#include "ExtensionUIState.hpp"

namespace quillomark::extension {

using Kind = ExtensionViewState::Kind;
using UI = ExtensionUIState;

const char* caseName(UI::ApplyKind kind) {
  switch (kind) {
    case UI::ApplyKind::autoCut: return "autoCut";
    case UI::ApplyKind::review: return "review";
    case UI::ApplyKind::confirmed: return "confirmed";
    case UI::ApplyKind::chapters: return "chapters";
    case UI::ApplyKind::split: return "split";
    case UI::ApplyKind::subtitles: return "subtitles";
  }
  // Reached only for a value outside the enumerators; it gives the same name as autoCut.
  return "autoCut";
}

UI::ApplyKind uiApplyKind(ExtensionViewState::ApplyKind kind) {
  using A = ExtensionViewState::ApplyKind;
  switch (kind) {
    case A::autoCut: return UI::ApplyKind::autoCut;
    case A::review: return UI::ApplyKind::review;
    case A::confirmed: return UI::ApplyKind::confirmed;
    case A::chapters: return UI::ApplyKind::chapters;
    case A::split: return UI::ApplyKind::split;
    case A::subtitles: return UI::ApplyKind::subtitles;
  }
  // Reached only for a value outside the enumerators, which maps to autoCut.
  return UI::ApplyKind::autoCut;
}

std::string UI::description() const {
  struct Describe {
    std::string operator()(const Analyzing& a) const { return "analyzing(" + a.phase + ")"; }
    std::string operator()(const AnalysisComplete&) const { return "analysis_complete"; }
    std::string operator()(const ApplyingToFCP& a) const { return std::string("applying(") + caseName(a.kind) + ")"; }
    std::string operator()(const Applied&) const { return "applied"; }
    std::string operator()(const ReviewStage1Complete&) const { return "review_stage1"; }
    std::string operator()(const ReviewStage2Complete&) const { return "review_stage2"; }
    std::string operator()(const SubtitleReview&) const { return "subtitle_review"; }
    std::string operator()(const Error&) const { return "error"; }
    std::string operator()(const Idle&) const { return "idle"; }
  };
  // Describe needs an overload for each of the nine alternatives or std::visit fails to compile,
  // so a new card case must be added here too.
  return std::visit(Describe{}, value);
}

std::string analysisKindName(std::optional<ExtensionViewState::AnalysisKind> kind, const platform::Bundle& bundle) {
  using A = ExtensionViewState::AnalysisKind;
  // Starting from the none key means an absent kind, or one the switch does not name, looks up
  // "ext.analysisKind.none".
  const char* key = "ext.analysisKind.none";
  if (kind) switch (*kind) {
      case A::transcribe: key = "ext.analysisKind.transcribe"; break;
      case A::silence: key = "ext.analysisKind.silence"; break;
      case A::smart: key = "ext.analysisKind.smartCut"; break;
      case A::chapter: key = "ext.analysisKind.chapter"; break;
      case A::subtitle: key = "ext.analysisKind.subtitle"; break;
    }
  return bundle.localizedString(key, "", "");
}

UI uiStateForPublishedState(const ExtensionViewState& s, const platform::Bundle& bundle) {
  // An absent applyKind makes both the applying and the applied card show autoCut.
  const UI::ApplyKind applyKind = s.applyKind ? uiApplyKind(*s.applyKind) : UI::ApplyKind::autoCut;
  switch (s.kind) {
    case Kind::idle: return UI::Idle{};
    case Kind::analyzing: return UI::Analyzing{s.phase, s.progress, s.message};
    case Kind::analysisComplete:
      // Missing counts become 0 and a missing duration becomes "?". For example, segmentCount 12,
      // no totalDurationText and cutCount 3 give {12, "?", 3, name}.
      return UI::AnalysisComplete{LocalAnalysisSummary{s.segmentCount.value_or(0), s.totalDurationText.value_or("?"),
                                                       s.cutCount.value_or(0),
                                                       analysisKindName(s.analysisKind, bundle)}};
    case Kind::applying: return UI::ApplyingToFCP{s.progress, applyKind, s.message};
    case Kind::applied: return UI::Applied{applyKind, s.message, s.projectName, s.workDurationSec};
    case Kind::reviewStage1: return UI::ReviewStage1Complete{s.markerCount.value_or(0), s.projectName};
    case Kind::reviewStage2: return UI::ReviewStage2Complete{s.cutCount.value_or(0), s.projectName};
    case Kind::subtitleReview: return UI::SubtitleReview{s.segmentCount.value_or(0)};
    case Kind::error: {
      std::string text = s.message;
      // The detail is joined after a blank line only when present and non-empty. Message "Export
      // failed" with detail "disk full" gives "Export failed\n\ndisk full".
      if (s.errorDetail && !s.errorDetail->empty()) text += "\n\n" + *s.errorDetail;
      return UI::Error{text};
    }
  }
  // Reached only for a kind outside the enumerators.
  return UI::Idle{};
}

}  // namespace quillomark::extension
