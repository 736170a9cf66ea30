#pragma once
// Alerts: a style, a message, an informative text and buttons. The answer
// is the index of the chosen button (0 = the first, the platform's
// NSAlertFirstButtonReturn). An alert runs application-modal (the answer is
// returned) or as a sheet on a window (the answer reaches the completion
// later on the main queue).
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/main_queue.hpp"

namespace quillomark::platform {

class Window;

enum class AlertStyle { warning, informational, critical };

struct Alert {
  AlertStyle style = AlertStyle::warning;
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;
  bool operator==(const Alert&) const = default;
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  virtual int runModal(const Alert& alert) = 0;
  virtual void beginSheet(const Alert& alert, Window& window, std::function<void(int answer)> completion) = 0;
};

// Answers alerts from a script: each alert takes the next scripted answer,
// or the last button (the cancelling one in every alert of the panel) when
// none is left. Every alert shown is recorded.
class ScriptedAlerts : public AlertPresenter {
 public:
  explicit ScriptedAlerts(MainQueue& queue) : queue_(queue) {}

  void answerNext(int buttonIndex);
  // Called for every alert as it is shown (the host prints them).
  void setOnShow(std::function<void(const Alert&, bool asSheet)> onShow);

  struct Shown {
    Alert alert;
    bool asSheet = false;
    int answer = -1;
  };
  std::vector<Shown> shown() const;
  void clearShown();

  int runModal(const Alert& alert) override;
  void beginSheet(const Alert& alert, Window& window, std::function<void(int)> completion) override;

 private:
  int answerFor(const Alert& alert, bool asSheet);

  MainQueue& queue_;
  mutable std::mutex mutex_;
  std::vector<int> script_;
  std::vector<Shown> shown_;
  std::function<void(const Alert&, bool)> on_show_;
};

}  // namespace quillomark::platform
