/*
 * Answers alerts from a queue of scripted button indices kept behind a mutex, and records each
 * alert shown with its answer. runModal and beginSheet both go through answerFor; a sheet's
 * completion is posted to the main queue rather than run at once.
 */
#include "platform/alerts.hpp"

namespace quillomark::platform {

void ScriptedAlerts::answerNext(int buttonIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(buttonIndex);
}

void ScriptedAlerts::setOnShow(std::function<void(const Alert&, bool)> onShow) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_show_ = std::move(onShow);
}

std::vector<ScriptedAlerts::Shown> ScriptedAlerts::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void ScriptedAlerts::clearShown() {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.clear();
}

int ScriptedAlerts::answerFor(const Alert& alert, bool asSheet) {
  std::function<void(const Alert&, bool)> on_show;
  int answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!script_.empty()) {
      answer = script_.front();
      script_.erase(script_.begin());
    } else {
      // With no script left, the last button is chosen: three buttons give 2, and an alert with no
      // buttons gives 0.
      answer = alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
    }
    shown_.push_back(Shown{alert, asSheet, answer});
    // The callback is copied under the lock and called after the lock is released, so it may call
    // shown or answerNext without deadlocking.
    on_show = on_show_;
  }
  if (on_show) on_show(alert, asSheet);
  return answer;
}

int ScriptedAlerts::runModal(const Alert& alert) { return answerFor(alert, false); }

void ScriptedAlerts::beginSheet(const Alert& alert, Window&, std::function<void(int)> completion) {
  const int answer = answerFor(alert, true);
  if (completion) queue_.async([completion = std::move(completion), answer] { completion(answer); });
}

}  // namespace quillomark::platform
