/*
 * Answers save panels from a script. saveNextAt and cancelNext queue answers, and beginSheet takes
 * them first in, first out, records each panel with its answer and posts the completion on the
 * main queue. The mutex guards both the script and the record, so scripting and inspecting may
 * happen from other threads.
 */
#include "platform/save_panel.hpp"

#include <system_error>

namespace quillomark::platform {

void ScriptedSavePanels::saveNextAt(std::filesystem::path location) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.emplace_back(std::move(location));
}

void ScriptedSavePanels::cancelNext() {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.emplace_back(std::nullopt);
}

std::vector<ScriptedSavePanels::Shown> ScriptedSavePanels::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void ScriptedSavePanels::beginSheet(const SavePanel& panel, Window&, Completion completion) {
  std::optional<std::filesystem::path> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!script_.empty()) {
      answer = script_.front();
      // With no script left, the answer stays empty, which counts as a cancel.
      script_.erase(script_.begin());
    }
    // A folder stands for the suggested name inside it, as a user who only
    // picks the folder gets.
    std::error_code ec;
    // ec absorbs errors, so a missing path counts as not a folder.
    if (answer && std::filesystem::is_directory(*answer, ec)) *answer /= panel.nameFieldStringValue;
    shown_.push_back(Shown{panel, answer});
  }
  // The completion runs later on the queue, outside the lock, with its own copy of the answer.
  if (completion) queue_.async([completion = std::move(completion), answer] { completion(answer); });
}

}  // namespace quillomark::platform
