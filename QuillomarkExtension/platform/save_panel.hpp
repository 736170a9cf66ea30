#pragma once
// Save panels: the user picks where a file goes. A panel suggests a file
// name, allows some file types and runs as a sheet on a window; its
// completion later on the main queue gets the chosen location, or nothing
// when the user cancelled.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_queue.hpp"

namespace quillomark::platform {

class Window;

struct SavePanel {
  std::string nameFieldStringValue;           // the suggested file name
  std::vector<std::string> allowedFileTypes;  // extensions without the dot
  bool canCreateDirectories = false;
  bool operator==(const SavePanel&) const = default;
};

class SavePanelPresenter {
 public:
  using Completion = std::function<void(const std::optional<std::filesystem::path>& location)>;
  virtual ~SavePanelPresenter() = default;
  virtual void beginSheet(const SavePanel& panel, Window& window, Completion completion) = 0;
};

// Answers save panels from a script: each panel takes the next scripted
// answer (a folder takes the suggested name inside it), or is cancelled
// when none is left. Every panel shown is recorded.
class ScriptedSavePanels : public SavePanelPresenter {
 public:
  explicit ScriptedSavePanels(MainQueue& queue) : queue_(queue) {}

  // The next panel ends with OK at `location`.
  void saveNextAt(std::filesystem::path location);
  // The next panel is cancelled.
  void cancelNext();

  struct Shown {
    SavePanel panel;
    std::optional<std::filesystem::path> answer;
  };
  std::vector<Shown> shown() const;

  void beginSheet(const SavePanel& panel, Window& window, Completion completion) override;

 private:
  MainQueue& queue_;
  mutable std::mutex mutex_;
  std::vector<std::optional<std::filesystem::path>> script_;
  std::vector<Shown> shown_;
};

}  // namespace quillomark::platform
