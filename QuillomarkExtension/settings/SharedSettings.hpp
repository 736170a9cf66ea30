#pragma once
// The launcher's settings in the App Group's shared defaults, the shared
// files of the App Group container, the analysis option bits, the task
// enumeration, the Smart Cut presets and the settings backup. Every
// operation opens the suite afresh; readers give their default when the
// suite cannot be opened, writers then do nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log.hpp"
#include "platform/shared_store.hpp"

namespace quillomark::extension {

using platform::Log;
using platform::SharedStore;

// The shared keys that more than one unit of the panel reads or writes.
namespace SettingsKey {
inline constexpr std::string_view smartPreset = "smartcut.preset";
inline constexpr std::string_view smartMinSilence = "smartcut.min_silence";
inline constexpr std::string_view smartPadding = "smartcut.padding";
inline constexpr std::string_view smartMinClip = "smartcut.min_clip";
inline constexpr std::string_view smartCustomMinSilence = "smartcut.custom.min_silence";
inline constexpr std::string_view smartCustomPadding = "smartcut.custom.padding";
inline constexpr std::string_view smartCustomMinClip = "smartcut.custom.min_clip";
inline constexpr std::string_view subtitlePreset = "subtitle.preset";
inline constexpr std::string_view subtitleCustomMaxChars = "subtitle.custom.max_chars";
inline constexpr std::string_view subtitleMaxLines = "subtitle.max_lines";
inline constexpr std::string_view subtitleTiling = "subtitle.tiling";
inline constexpr std::string_view idleTask = "idle.task";
inline constexpr std::string_view analysisOptions = "QuillomarkAnalysisOptions";
inline constexpr std::string_view dropFlowEnabled = "QMDropFlowEnabled";
inline constexpr std::string_view snapshotExists = "snapshot.exists";
inline constexpr std::string_view sharedState = "shared_extension_state_json";
inline constexpr std::string_view apiKeyPresent = "llm.api_key_present";
}  // namespace SettingsKey

// Shared files (nothing when the App Group has no container).
std::optional<std::filesystem::path> dropSourceURL(SharedStore& store);
std::optional<std::filesystem::path> dropResultURL(SharedStore& store);
std::optional<std::filesystem::path> subtitleReviewURL(SharedStore& store);
std::optional<std::filesystem::path> subtitleReviewEditedURL(SharedStore& store);

// The launcher's task.
enum class IdleTask : std::int64_t { silenceSubtitle = 0, silenceOnly = 1, subtitleOnly = 2, chapter = 3 };
std::optional<IdleTask> idleTaskFromRawValue(std::int64_t raw);

// The launcher's option bits.
struct AnalysisOptions {
  std::int64_t rawValue = 0;

  static constexpr std::int64_t silenceCut = 1;
  static constexpr std::int64_t subtitles = 2;
  static constexpr std::int64_t markers = 4;
  static constexpr std::int64_t aiCorrection = 8;
  static constexpr std::int64_t translation = 16;
  static AnalysisOptions defaultSet() { return AnalysisOptions{silenceCut | subtitles}; }

  bool contains(std::int64_t bits) const { return (rawValue & bits) == bits; }
  void insert(std::int64_t bits) { rawValue |= bits; }
  void remove(std::int64_t bits) { rawValue &= ~bits; }
  bool isSubset(AnalysisOptions of) const { return (rawValue & ~of.rawValue) == 0; }
  AnalysisOptions operator|(AnalysisOptions o) const { return {rawValue | o.rawValue}; }
  AnalysisOptions operator&(AnalysisOptions o) const { return {rawValue & o.rawValue}; }
  AnalysisOptions operator^(AnalysisOptions o) const { return {rawValue ^ o.rawValue}; }
  bool operator==(const AnalysisOptions&) const = default;
};

// "무음 컷 + 자막", "없음", ...; also the set's textual description.
std::string analysisOptionsLabel(AnalysisOptions options);

// Smart Cut parameters, seconds.
struct SmartParams {
  double minSilence = 0.4;
  double padding = 0.1;
  double minClip = 0.1;
  bool operator==(const SmartParams&) const = default;
};
// The preset table: soft, standard, tight; any other name (custom
// included) has standard's values.
SmartParams smartPresetParams(std::string_view presetName);

bool loadDropFlowEnabled(SharedStore& store);
std::string loadSmartPreset(SharedStore& store);
SmartParams loadSmartParams(SharedStore& store);
SmartParams loadSmartCustomParams(SharedStore& store);
void saveSmartPreset(SharedStore& store, Log& log, std::string_view name);
void saveSmartCustomParams(SharedStore& store, Log& log, double minSilence, double padding, double minClip);
std::string loadSubtitlePreset(SharedStore& store);
void saveSubtitlePreset(SharedStore& store, std::string_view name);
std::int64_t loadSubtitleCustomMaxChars(SharedStore& store);
void saveSubtitleCustomMaxChars(SharedStore& store, std::int64_t chars);
std::int64_t loadSubtitleMaxLines(SharedStore& store);
bool loadSubtitleTiling(SharedStore& store);
std::int64_t loadIdleTask(SharedStore& store);
std::int64_t loadAnalysisOptions(SharedStore& store);

// The settings backup.
struct SettingsSnapshot {
  std::int64_t task = 0;
  std::string preset;
  double minSilence = 0;
  double padding = 0;
  double minClip = 0;
  std::int64_t analysisOptions = 0;
  std::string subtitlePreset;
  bool operator==(const SettingsSnapshot&) const = default;
};

void saveSettingsSnapshot(SharedStore& store, std::int64_t task, std::string_view preset, std::int64_t analysisOptions,
                          std::string_view subtitlePreset, double minSilence, double padding, double minClip);
// The backup, after restoring its six live keys (a backup of version 2 or
// later); nothing when there is none.
std::optional<SettingsSnapshot> loadSettingsSnapshot(SharedStore& store);

}  // namespace quillomark::extension
