#pragma once
// The panel's own card state: which card is on screen and what it shows,
// derived from the work state the helper publishes (with the defaults the
// cards need for what a state leaves out) or set by the panel's own
// actions (a launch shows its starting state at once).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "ExtensionViewState.hpp"
#include "platform/bundle.hpp"

namespace quillomark::extension {

struct LocalAnalysisSummary {
  std::int64_t segmentCount = 0;
  std::string totalDuration;  // already formatted
  std::int64_t cutCount = 0;
  std::string kind;  // the analysis kind's localised name
  bool operator==(const LocalAnalysisSummary&) const = default;
};

struct ExtensionUIState {
  // The panel's copy of the published apply kinds.
  enum class ApplyKind { autoCut, review, confirmed, chapters, split, subtitles };

  struct Analyzing {
    std::string phase;
    double progress = 0;  // fraction, 0 to 1
    std::string message;
    bool operator==(const Analyzing&) const = default;
  };
  struct AnalysisComplete {
    LocalAnalysisSummary summary;
    bool operator==(const AnalysisComplete&) const = default;
  };
  struct ApplyingToFCP {
    double progress = 0;
    ApplyKind kind = ApplyKind::autoCut;
    std::string message;
    bool operator==(const ApplyingToFCP&) const = default;
  };
  struct Applied {
    ApplyKind kind = ApplyKind::autoCut;
    std::string message;
    std::optional<std::string> projectName;
    std::optional<double> duration;  // seconds
    bool operator==(const Applied&) const = default;
  };
  struct ReviewStage1Complete {
    std::int64_t markerCount = 0;
    std::optional<std::string> projectName;
    bool operator==(const ReviewStage1Complete&) const = default;
  };
  struct ReviewStage2Complete {
    std::int64_t cutCount = 0;
    std::optional<std::string> projectName;
    bool operator==(const ReviewStage2Complete&) const = default;
  };
  struct SubtitleReview {
    std::int64_t segmentCount = 0;
    bool operator==(const SubtitleReview&) const = default;
  };
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };

  using Case = std::variant<Analyzing, AnalysisComplete, ApplyingToFCP, Applied, ReviewStage1Complete,
                            ReviewStage2Complete, SubtitleReview, Error, Idle>;
  Case value = Idle{};

  ExtensionUIState() = default;
  template <class C>
  requires std::is_constructible_v<Case, C> ExtensionUIState(C c) : value(std::move(c)) {}

  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool isIdle() const { return std::holds_alternative<Idle>(value); }

  // For log lines: "analyzing(<phase>)", "analysis_complete",
  // "applying(<kind>)", "applied", "review_stage1", "review_stage2",
  // "subtitle_review", "error", "idle".
  std::string description() const;

  bool operator==(const ExtensionUIState&) const = default;
};

// The case name ("autoCut").
const char* caseName(ExtensionUIState::ApplyKind kind);
ExtensionUIState::ApplyKind uiApplyKind(ExtensionViewState::ApplyKind kind);

// The localised name of an analysis kind ("ext.analysisKind.smartCut"...,
// "ext.analysisKind.none" when absent); no default text.
std::string analysisKindName(std::optional<ExtensionViewState::AnalysisKind> kind, const platform::Bundle& bundle);

// The card a published state asks for, with the defaults for what it
// leaves out. The launch protection of idle states is the controller's.
ExtensionUIState uiStateForPublishedState(const ExtensionViewState& published, const platform::Bundle& bundle);

}  // namespace quillomark::extension
