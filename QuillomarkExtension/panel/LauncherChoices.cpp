/*
 * Holds the launcher's choices in memory and moves them to and from storage: load reads each
 * setting from the shared store, restore takes them from a backup snapshot, and backUp writes them
 * all as one snapshot. chooseTask keeps the options in step with the task through optionsForTask.
 */
#include "LauncherChoices.hpp"

namespace quillomark::extension {

void LauncherChoices::chooseTask(IdleTask task) {
  task_ = task;
  options_ = optionsForTask(task, options_);
}

void LauncherChoices::changeOptions(std::int64_t insert, std::int64_t remove) {
  options_.insert(insert);
  options_.remove(remove);
}

void LauncherChoices::load(SharedStore& store) {
  smartPreset_ = loadSmartPreset(store);
  smart_ = loadSmartParams(store);
  subtitlePreset_ = loadSubtitlePreset(store);
  options_ = AnalysisOptions{loadAnalysisOptions(store)};
  // Only load clears the marker bit; restore keeps whatever the snapshot holds.
  options_.remove(AnalysisOptions::markers);
  // A stored task that maps to no IdleTask falls back to silenceSubtitle, as in restore.
  task_ = idleTaskFromRawValue(loadIdleTask(store)).value_or(IdleTask::silenceSubtitle);
}

void LauncherChoices::restore(const SettingsSnapshot& snapshot) {
  task_ = idleTaskFromRawValue(snapshot.task).value_or(IdleTask::silenceSubtitle);
  smartPreset_ = snapshot.preset;
  smart_ = SmartParams{snapshot.minSilence, snapshot.padding, snapshot.minClip};
  options_ = AnalysisOptions{snapshot.analysisOptions};
  subtitlePreset_ = snapshot.subtitlePreset;
}

void LauncherChoices::backUp(SharedStore& store) const {
  saveSettingsSnapshot(store, static_cast<std::int64_t>(task_), smartPreset_, options_.rawValue, subtitlePreset_,
                       smart_.minSilence, smart_.padding, smart_.minClip);
}

}  // namespace quillomark::extension
