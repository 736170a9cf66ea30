/*
 * Reads and writes the panel's settings in the App Group's shared defaults suite and names the
 * files in its container. Each function opens the suite through the given store and falls back to
 * a fixed default when the suite cannot be opened or a value is absent. Smart Cut keeps two sets
 * of values: the active ones, removed when a named preset is chosen, and the custom ones, which
 * stay across preset changes. The snapshot functions save the launcher's choices and six live keys
 * under separate names, and loading a snapshot puts the live keys back.
 */
#include "SharedSettings.hpp"

#include <algorithm>

#include "Env.hpp"
#include "core/numbers.hpp"

namespace quillomark::extension {

namespace {

// The path is only built, never created or checked; without a container the result is empty.
std::optional<std::filesystem::path> _containerFile(SharedStore& store, const char* name) {
  auto dir = store.containerURL(Env::appGroupID);
  if (!dir) return std::nullopt;
  return *dir / name;
}

auto _suite(SharedStore& store) { return store.openSuite(Env::appGroupID); }

// The backup copies these live keys, in this order, under "snapshot.live.".
constexpr std::string_view LIVE_KEYS[] = {
    SettingsKey::subtitleCustomMaxChars, SettingsKey::subtitleMaxLines,   SettingsKey::subtitleTiling,
    SettingsKey::smartCustomMinSilence,  SettingsKey::smartCustomPadding, SettingsKey::smartCustomMinClip,
};

// For example, subtitle.tiling is backed up as snapshot.live.subtitle.tiling.
std::string _liveBackupKey(std::string_view live) { return "snapshot.live." + std::string(live); }

// The limit applies on both load and save, so a stored 55 reads back as 40 and a stored 3 as 10.
std::int64_t _clampChars(std::int64_t chars) { return std::clamp<std::int64_t>(chars, 10, 40); }

}  // namespace

std::optional<std::filesystem::path> dropSourceURL(SharedStore& store) {
  return _containerFile(store, "drop_source.fcpxml");
}
std::optional<std::filesystem::path> dropResultURL(SharedStore& store) {
  return _containerFile(store, "drop_result.fcpxml");
}
std::optional<std::filesystem::path> subtitleReviewURL(SharedStore& store) {
  return _containerFile(store, "subtitle_review.json");
}
std::optional<std::filesystem::path> subtitleReviewEditedURL(SharedStore& store) {
  return _containerFile(store, "subtitle_review_edited.json");
}

std::optional<IdleTask> idleTaskFromRawValue(std::int64_t raw) {
  // Only 0 to 3 name a task; any other raw value gives nothing.
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<IdleTask>(raw);
}

std::string analysisOptionsLabel(AnalysisOptions options) {
  std::string label;
  auto add = [&](std::string_view word) {
    if (!label.empty()) label += " + ";
    label += word;
  };
  if (options.contains(AnalysisOptions::silenceCut)) add("무음 컷");
  // Translation wins over AI correction, which wins over plain subtitles, and neither counts
  // without the subtitles bit: the raw value 15 (1+2+4+8) yields silence cut, AI subtitles and
  // markers, in that order.
  if (options.contains(AnalysisOptions::subtitles)) {
    if (options.contains(AnalysisOptions::translation)) add("번역 자막");
    else if (options.contains(AnalysisOptions::aiCorrection)) add("AI 자막");
    else add("자막");
  }
  if (options.contains(AnalysisOptions::markers)) add("마커");
  return label.empty() ? "없음" : label;
}

SmartParams smartPresetParams(std::string_view presetName) {
  // Fields in order are minSilence, padding and minClip.
  if (presetName == "soft") return SmartParams{0.6, 0.15, 0.1};
  if (presetName == "tight") return SmartParams{0.25, 0.05, 0.1};
  return SmartParams{0.4, 0.1, 0.1};
}

bool loadDropFlowEnabled(SharedStore& store) {
  auto d = _suite(store);
  // An absent key means enabled, so only a stored value can turn the drop flow off.
  if (!d || !d->objectForKey(SettingsKey::dropFlowEnabled)) return true;
  return d->boolForKey(SettingsKey::dropFlowEnabled);
}

std::string loadSmartPreset(SharedStore& store) {
  auto d = _suite(store);
  if (!d) return "standard";
  return d->stringForKey(SettingsKey::smartPreset).value_or("standard");
}

SmartParams loadSmartParams(SharedStore& store) {
  // Starts from the preset's values, and each stored active value overrides its own field; once
  // saveSmartPreset has removed them, the preset table alone decides.
  SmartParams p = smartPresetParams(loadSmartPreset(store));
  if (auto d = _suite(store)) {
    p.minSilence = d->typedDouble(SettingsKey::smartMinSilence).value_or(p.minSilence);
    p.padding = d->typedDouble(SettingsKey::smartPadding).value_or(p.padding);
    p.minClip = d->typedDouble(SettingsKey::smartMinClip).value_or(p.minClip);
  }
  return p;
}

SmartParams loadSmartCustomParams(SharedStore& store) {
  // "custom" is not in the table, so this starts from standard's values and then lays the
  // remembered custom values over them.
  SmartParams p = smartPresetParams("custom");
  if (auto d = _suite(store)) {
    p.minSilence = d->typedDouble(SettingsKey::smartCustomMinSilence).value_or(p.minSilence);
    p.padding = d->typedDouble(SettingsKey::smartCustomPadding).value_or(p.padding);
    p.minClip = d->typedDouble(SettingsKey::smartCustomMinClip).value_or(p.minClip);
  }
  return p;
}

void saveSmartPreset(SharedStore& store, Log& log, std::string_view name) {
  auto d = _suite(store);
  if (!d) return;
  d->setString(SettingsKey::smartPreset, name);
  // Readers fall back to the preset table; the remembered custom values stay.
  d->removeObjectForKey(SettingsKey::smartMinSilence);
  d->removeObjectForKey(SettingsKey::smartPadding);
  d->removeObjectForKey(SettingsKey::smartMinClip);
  log.print("[Extension] Smart preset 저장: " + std::string(name));
}

void saveSmartCustomParams(SharedStore& store, Log& log, double minSilence, double padding, double minClip) {
  auto d = _suite(store);
  if (!d) return;
  // Custom values are written twice: as the active values that loadSmartParams reads, and as the
  // custom copies that saveSmartPreset leaves in place.
  d->setString(SettingsKey::smartPreset, "custom");
  d->setDouble(SettingsKey::smartMinSilence, minSilence);
  d->setDouble(SettingsKey::smartPadding, padding);
  d->setDouble(SettingsKey::smartMinClip, minClip);
  d->setDouble(SettingsKey::smartCustomMinSilence, minSilence);
  d->setDouble(SettingsKey::smartCustomPadding, padding);
  d->setDouble(SettingsKey::smartCustomMinClip, minClip);
  using core::format_float;
  log.print("[Extension] Smart custom params: " + format_float(minSilence) + "/" + format_float(padding) + "/" +
            format_float(minClip));
}

std::string loadSubtitlePreset(SharedStore& store) {
  auto d = _suite(store);
  if (!d) return "lecture";
  return d->stringForKey(SettingsKey::subtitlePreset).value_or("lecture");
}

void saveSubtitlePreset(SharedStore& store, std::string_view name) {
  if (auto d = _suite(store)) d->setString(SettingsKey::subtitlePreset, name);
}

std::int64_t loadSubtitleCustomMaxChars(SharedStore& store) {
  auto d = _suite(store);
  if (!d) return 20;
  auto v = d->typedInteger(SettingsKey::subtitleCustomMaxChars);
  return v ? _clampChars(*v) : 20;
}

void saveSubtitleCustomMaxChars(SharedStore& store, std::int64_t chars) {
  if (auto d = _suite(store)) d->setInteger(SettingsKey::subtitleCustomMaxChars, _clampChars(chars));
}

std::int64_t loadSubtitleMaxLines(SharedStore& store) {
  auto d = _suite(store);
  // Only a stored 1 gives one line; an absent value or any other number gives 2.
  if (d && d->typedInteger(SettingsKey::subtitleMaxLines) == 1) return 1;
  return 2;
}

bool loadSubtitleTiling(SharedStore& store) {
  auto d = _suite(store);
  if (!d) return true;
  return d->typedBool(SettingsKey::subtitleTiling).value_or(true);
}

std::int64_t loadIdleTask(SharedStore& store) {
  auto d = _suite(store);
  if (!d) return 0;
  // Returns the raw value as stored; idleTaskFromRawValue rejects anything outside 0 to 3.
  return d->typedInteger(SettingsKey::idleTask).value_or(0);
}

std::int64_t loadAnalysisOptions(SharedStore& store) {
  auto d = _suite(store);
  // An absent key gives silenceCut | subtitles, raw 3; a present key is read with integerForKey,
  // not with the typed getter.
  if (!d || !d->objectForKey(SettingsKey::analysisOptions)) return AnalysisOptions::defaultSet().rawValue;
  return d->integerForKey(SettingsKey::analysisOptions);
}

void saveSettingsSnapshot(SharedStore& store, std::int64_t task, std::string_view preset, std::int64_t analysisOptions,
                          std::string_view subtitlePreset, double minSilence, double padding, double minClip) {
  auto d = _suite(store);
  if (!d) return;
  // The exists flag and version 2 tell loadSettingsSnapshot that the live-key copies are there.
  d->setBool(SettingsKey::snapshotExists, true);
  d->setInteger("snapshot.version", 2);
  d->setInteger("snapshot.task", task);
  d->setString("snapshot.preset", preset);
  d->setDouble("snapshot.min_silence", minSilence);
  d->setDouble("snapshot.padding", padding);
  d->setDouble("snapshot.min_clip", minClip);
  d->setInteger("snapshot.analysis_options", analysisOptions);
  d->setString("snapshot.subtitle_preset", subtitlePreset);
  // A live key that is unset also has its backup removed, so a later restore clears it again
  // instead of bringing back an older value.
  for (std::string_view live : LIVE_KEYS) {
    if (auto v = d->objectForKey(live)) d->setObject(_liveBackupKey(live), *v);
    else d->removeObjectForKey(_liveBackupKey(live));
  }
}

std::optional<SettingsSnapshot> loadSettingsSnapshot(SharedStore& store) {
  auto d = _suite(store);
  // Only a stored true marks a backup; absent or false gives nothing.
  if (!d || d->typedBool(SettingsKey::snapshotExists) != true) return std::nullopt;
  // Version 1 backups hold no live copies, so only version 2 and later restore them; loading
  // therefore writes into the live keys.
  if (auto version = d->typedInteger("snapshot.version"); version && *version > 1) {
    for (std::string_view live : LIVE_KEYS) {
      if (auto v = d->objectForKey(_liveBackupKey(live))) d->setObject(live, *v);
      else d->removeObjectForKey(live);
    }
  }
  SettingsSnapshot s;
  // Each missing field gets its own fallback here, apart from the preset table: a missing
  // min_silence reads as 0.3.
  s.task = d->typedInteger("snapshot.task").value_or(0);
  s.preset = d->typedString("snapshot.preset").value_or("standard");
  s.minSilence = d->typedDouble("snapshot.min_silence").value_or(0.3);
  s.padding = d->typedDouble("snapshot.padding").value_or(0.1);
  s.minClip = d->typedDouble("snapshot.min_clip").value_or(0.3);
  s.analysisOptions = d->typedInteger("snapshot.analysis_options").value_or(0);
  s.subtitlePreset = d->typedString("snapshot.subtitle_preset").value_or("lecture");
  return s;
}

}  // namespace quillomark::extension
