#pragma once
// The panel's end of the channel to the helper application: it observes
// the helper's two notifications, reads what the helper wrote before
// posting them, keeps the latest work state as an observable value and
// posts one bare notification per request.
//
// Notification callbacks arrive on the center's thread; they only read the
// shared defaults there and hop to the main queue before changing anything.
// Destruction first ends every observation and waits for a callback that is
// already running, so none can reach a destroyed manager.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ExtensionViewState.hpp"
#include "platform/platform.hpp"
#include "platform/published.hpp"

namespace quillomark::extension {

class ExtensionIPCManager : public std::enable_shared_from_this<ExtensionIPCManager> {
 public:
  // Construction: the counter and the published state as they are now,
  // then the observers.
  static std::shared_ptr<ExtensionIPCManager> create(const platform::Platform& platform);
  ~ExtensionIPCManager();
  ExtensionIPCManager(const ExtensionIPCManager&) = delete;
  ExtensionIPCManager& operator=(const ExtensionIPCManager&) = delete;

  // Observable properties (assigned on the main thread only).
  const platform::Published<std::int64_t>& counterFromHelper() const { return counterFromHelper_; }
  const platform::Published<std::int64_t>& replyCount() const { return replyCount_; }
  const platform::Published<ExtensionViewState>& currentState() const { return currentState_; }
  // Announced before any of the three changes.
  const platform::Signal& objectWillChange() const { return objectWillChange_; }

  // Requests to the helper application: each posts its bare notification
  // (the chapter flow's two first write whether it stops after generating)
  // and prints its log line. What each posts and prints is one table.
  enum class Request {
    transcribe,
    silenceCut,
    applyAutoCut,
    applyForReview,
    applyConfirmed,
    cancel,
    restart,
    subtitleReviewConfirm,
    subtitleReviewCancel,
    subtitleReviewReopen,
    support,
    generateChapters,
    applyChapters,
    chapterFlow,
    chapterFlowPreview,
    splitChapters,
    subtitleFlow,
    unifiedAnalysis,
    unifiedAnalysisAndApply,
  };
  void send(Request request);
  void sendTranscribeRequest() { send(Request::transcribe); }
  void sendSilenceCutRequest() { send(Request::silenceCut); }
  void sendApplyAutoCut() { send(Request::applyAutoCut); }
  void sendApplyForReview() { send(Request::applyForReview); }
  void sendApplyConfirmed() { send(Request::applyConfirmed); }
  void sendCancelRequest() { send(Request::cancel); }
  void sendRestartRequest() { send(Request::restart); }
  void sendSubtitleReviewConfirm() { send(Request::subtitleReviewConfirm); }
  void sendSubtitleReviewCancel() { send(Request::subtitleReviewCancel); }
  void sendSubtitleReviewReopen() { send(Request::subtitleReviewReopen); }
  void sendSupportRequest() { send(Request::support); }
  void sendGenerateChaptersRequest() { send(Request::generateChapters); }
  void sendApplyChaptersRequest() { send(Request::applyChapters); }
  void sendChapterFlowRequest() { send(Request::chapterFlow); }
  void sendChapterFlowPreviewRequest() { send(Request::chapterFlowPreview); }
  void sendSplitChaptersRequest() { send(Request::splitChapters); }
  void sendSubtitleFlowRequest() { send(Request::subtitleFlow); }
  void sendUnifiedAnalysisRequest() { send(Request::unifiedAnalysis); }
  void sendUnifiedAnalysisAndApply() { send(Request::unifiedAnalysisAndApply); }

  // The channel test from the panel's side.
  void sendReply();

  // The Smart Cut writers, offered beside the posters.
  void saveSmartPreset(std::string_view name);
  void saveSmartCustomParams(double minSilence, double padding, double minClip);

  // The full notification name of a request ("stateUpdate" ->
  // "com.orvelle.Quillomark.stateUpdate").
  static std::string notificationName(std::string_view request);

 private:
  explicit ExtensionIPCManager(const platform::Platform& platform);
  void registerObservers();
  void handleDarwinNotification(const std::string& name);
  void loadSharedState();
  void readCounter();

  platform::Platform platform_;
  platform::Published<std::int64_t> counterFromHelper_{0};
  platform::Published<std::int64_t> replyCount_{0};
  platform::Published<ExtensionViewState> currentState_;
  platform::Signal objectWillChange_;
  std::vector<std::unique_ptr<platform::NotificationCenter::Observation>> observations_;
};

}  // namespace quillomark::extension
