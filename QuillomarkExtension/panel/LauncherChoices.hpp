#pragma once
// The launcher's working copy of its settings: the task, the analysis
// options, the Smart Cut preset with its three values and the subtitle
// preset. Each control writes its own key to the shared store as it
// changes; this copy is what the launcher shows and what a backup saves.
#include <cstdint>
#include <string>

#include "settings/SharedSettings.hpp"

namespace quillomark::extension {

// The options after the launcher's task changes to `task`.
AnalysisOptions optionsForTask(IdleTask task, AnalysisOptions options);

class LauncherChoices {
 public:
  IdleTask task() const { return task_; }
  // The task and the options it implies.
  void chooseTask(IdleTask task);
  AnalysisOptions options() const { return options_; }
  // Adds the bits of `insert`, then takes away those of `remove`.
  void changeOptions(std::int64_t insert, std::int64_t remove);
  const std::string& smartPreset() const { return smartPreset_; }
  void setSmartPreset(std::string name) { smartPreset_ = std::move(name); }
  const SmartParams& smartParams() const { return smart_; }
  void setSmartParams(const SmartParams& params) { smart_ = params; }
  const std::string& subtitlePreset() const { return subtitlePreset_; }
  void setSubtitlePreset(std::string name) { subtitlePreset_ = std::move(name); }

  // The stored settings; the panel never opens in marker mode.
  void load(SharedStore& store);
  // A backup's settings (written back by the caller).
  void restore(const SettingsSnapshot& snapshot);
  void backUp(SharedStore& store) const;

 private:
  IdleTask task_ = IdleTask::silenceSubtitle;
  AnalysisOptions options_ = AnalysisOptions::defaultSet();
  std::string smartPreset_ = "standard";
  SmartParams smart_{0.3, 0.1, 0.3};
  std::string subtitlePreset_ = "lecture";
};

}  // namespace quillomark::extension
