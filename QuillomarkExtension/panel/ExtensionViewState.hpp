#pragma once
// The work state the helper application publishes under
// "shared_extension_state_json" and the panel shows: decoded strictly (any
// fault rejects the whole document), encoded in field order.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/bundle.hpp"
#include "platform/shared_store.hpp"

namespace quillomark::extension {

struct ExtensionViewState {
  enum class Kind {
    idle,
    analyzing,
    analysisComplete,
    applying,
    applied,
    reviewStage1,
    reviewStage2,
    subtitleReview,
    error
  };
  enum class ApplyKind { autoCut, review, confirmed, chapters, split, subtitles };
  enum class AnalysisKind { transcribe, silence, smart, chapter, subtitle };

  Kind kind = Kind::idle;
  std::string phase;
  double progress = 0;
  std::string message;
  std::optional<AnalysisKind> analysisKind;
  std::optional<ApplyKind> applyKind;
  std::optional<std::int64_t> segmentCount;
  std::optional<std::int64_t> cutCount;
  std::optional<std::int64_t> markerCount;
  std::optional<std::string> totalDurationText;
  std::optional<std::string> projectName;
  std::optional<std::string> errorDetail;
  std::optional<bool> isGeneratingChapters;
  std::optional<std::int64_t> chapterCount;
  std::optional<double> workDurationSec;
  bool forceIdle = false;
  bool canReReview = false;

  bool operator==(const ExtensionViewState&) const = default;
};

// Raw values (the case names) and back; nothing for any other text,
// differently cased ones included.
std::string_view rawValue(ExtensionViewState::Kind k);
std::string_view rawValue(ExtensionViewState::ApplyKind k);
std::string_view rawValue(ExtensionViewState::AnalysisKind k);
std::optional<ExtensionViewState::Kind> kindFromRawValue(std::string_view raw);
std::optional<ExtensionViewState::ApplyKind> applyKindFromRawValue(std::string_view raw);
std::optional<ExtensionViewState::AnalysisKind> analysisKindFromRawValue(std::string_view raw);

// Why a document was rejected; what() names the key.
struct WorkStateDecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decodes the JSON text of a work state document; throws WorkStateDecodeError.
ExtensionViewState decodeWorkState(std::string_view jsonText);
// The same, giving nothing instead of a reason.
std::optional<ExtensionViewState> decodeExtensionViewState(std::string_view jsonText);
// One-line JSON in field order; absent fields are left out, never null.
// Throws std::invalid_argument for a progress or duration that is not finite.
std::string encodeExtensionViewState(const ExtensionViewState& state);

// The published state from the App Group's defaults, or nothing (no suite,
// no key, a value that is no text, a document that does not decode).
std::optional<ExtensionViewState> loadSharedExtensionState(platform::SharedStore& store);

// The idle state the panel shows before anything is published.
ExtensionViewState defaultIdleState(const platform::Bundle& bundle);

}  // namespace quillomark::extension
