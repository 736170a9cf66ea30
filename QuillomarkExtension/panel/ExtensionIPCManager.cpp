/*
 * Connects the panel to the helper through bare notifications and the App Group defaults. create
 * builds the manager, seeds the counter and the published state from the suite, and only then
 * registers two observers whose shared callback holds the manager weakly. A "helperToExt"
 * notification leads to readCounter and a "stateUpdate" notification leads to loadSharedState.
 * Both reads happen on the center's thread, then hop to the main queue, where objectWillChange
 * fires before the published value is set. Outgoing requests come from one table giving the
 * notification suffix, an optional preview flag written first, and the log line.
 */
#include "ExtensionIPCManager.hpp"

#include <optional>

#include "core/numbers.hpp"
#include "settings/Env.hpp"
#include "settings/SharedSettings.hpp"

namespace quillomark::extension {

namespace {
constexpr std::string_view STATE_UPDATE = "stateUpdate";
constexpr std::string_view HELPER_TO_EXT = "helperToExt";
}  // namespace

// Posting and matching both go through this, so an incoming name equals the posted one only when
// both carry the same Env::notificationPrefix.
std::string ExtensionIPCManager::notificationName(std::string_view request) {
  return std::string(Env::notificationPrefix) + std::string(request);
}

// Starts from the bundle's localised idle state. Each read below replaces a default only when the
// suite opens and, for the state, when the stored JSON decodes, so a missing or malformed document
// leaves idle in place.
ExtensionIPCManager::ExtensionIPCManager(const platform::Platform& platform)
    : platform_(platform), currentState_(defaultIdleState(platform.bundle)) {
  if (auto d = platform_.store.openSuite(Env::appGroupID)) counterFromHelper_.set(d->integerForKey("shared_counter"));
  if (auto state = loadSharedExtensionState(platform_.store)) currentState_.set(*state);
}

std::shared_ptr<ExtensionIPCManager> ExtensionIPCManager::create(const platform::Platform& platform) {
  // Built with a raw new because the constructor is private. The observers are registered only
  // after the shared_ptr owns the object, since weak_from_this is still empty inside the
  // constructor.
  std::shared_ptr<ExtensionIPCManager> manager(new ExtensionIPCManager(platform));
  manager->registerObservers();
  return manager;
}

ExtensionIPCManager::~ExtensionIPCManager() {
  // Before anything else goes: each removal waits for a callback of this
  // manager that is running on the center's thread.
  observations_.clear();
}

void ExtensionIPCManager::registerObservers() {
  // The callback holds the manager weakly: one that arrives while the
  // manager is being destroyed finds nothing to call.
  std::weak_ptr<ExtensionIPCManager> weak = weak_from_this();
  auto callback = [weak](const std::string& name) {
    if (auto self = weak.lock()) self->handleDarwinNotification(name);
  };
  // Both observations share one callback, which tells them apart by the name it is handed.
  observations_.push_back(platform_.notifications.addObserver(notificationName(HELPER_TO_EXT), callback));
  observations_.push_back(platform_.notifications.addObserver(notificationName(STATE_UPDATE), callback));
  platform_.log.print("[Extension] Darwin observers 등록 (helperToExt + stateUpdate)");
}

void ExtensionIPCManager::handleDarwinNotification(const std::string& name) {
  // An empty name, or one matching neither notification, does nothing.
  if (name.empty()) return;
  if (name == notificationName(HELPER_TO_EXT)) readCounter();
  else if (name == notificationName(STATE_UPDATE)) loadSharedState();
}

void ExtensionIPCManager::loadSharedState() {
  // Read and decoded on the calling thread. A failed load only logs and leaves currentState as it
  // was.
  auto state = loadSharedExtensionState(platform_.store);
  if (!state) {
    platform_.log.print("[Extension] 상태 로드 실패");
    return;
  }
  // The block captures the manager strongly, so it stays alive until the main queue runs it.
  // objectWillChange is sent before the set, so its listeners run while the old value is still in
  // place.
  platform_.mainQueue.async([self = shared_from_this(), s = std::move(*state)] {
    self->objectWillChange_.send();
    self->currentState_.set(s);
    self->platform_.log.print("[Extension] 상태 수신: kind=" + std::string(rawValue(s.kind)) +
                              " progress=" + core::format_float(s.progress));
  });
}

void ExtensionIPCManager::readCounter() {
  auto d = platform_.store.openSuite(Env::appGroupID);
  // Without the suite nothing is queued, and the published counter keeps its last value.
  if (!d) return;
  const std::int64_t value = d->integerForKey("shared_counter");
  platform_.mainQueue.async([self = shared_from_this(), value] {
    self->objectWillChange_.send();
    self->counterFromHelper_.set(value);
    self->platform_.log.print("[Extension] Received counter: " + std::to_string(value));
  });
}

namespace {

using Request = ExtensionIPCManager::Request;

// One row per request. send stops at the first row whose request matches, so a Request without a
// row would post nothing.
struct RequestEntry {
  Request request;
  std::string_view notification;    // after the prefix
  std::optional<bool> previewOnly;  // written to "chapter.previewOnly" first
  std::string_view logLine;
};

// chapterFlow and chapterFlowPreview share "chapterFlowRequest" and differ only in previewOnly
// (false or true). Rows with an empty previewOnly leave "chapter.previewOnly" untouched.
constexpr RequestEntry REQUESTS[] = {
    {Request::transcribe, "transcribeRequest", {}, "[Extension] 음성인식 요청 전송"},
    {Request::silenceCut, "silenceCutRequest", {}, "[Extension] 묵음 감지 요청 전송"},
    {Request::applyAutoCut, "applyAutoCut", {}, "[Extension] 자동 컷 요청 전송"},
    {Request::applyForReview, "applyForReview", {}, "[Extension] 검토용 적용 요청 전송"},
    {Request::applyConfirmed, "applyConfirmed", {}, "[Extension] 확정 컷 요청 전송"},
    {Request::cancel, "cancelRequest", {}, "[Extension] 취소 요청 전송"},
    {Request::restart, "restartRequest", {}, "[Extension] 재시작 요청 전송"},
    {Request::subtitleReviewConfirm, "subtitleReviewConfirm", {}, "[Extension] 자막 검수 확정 요청 전송"},
    {Request::subtitleReviewCancel, "subtitleReviewCancel", {}, "[Extension] 자막 검수 취소 요청 전송"},
    {Request::subtitleReviewReopen, "subtitleReviewReopen", {}, "[Extension] 자막 재검수 요청 전송"},
    {Request::support, "supportRequest", {}, "[Extension] 진단 번들 요청 전송"},
    {Request::generateChapters, "generateChaptersRequest", {}, "[Extension] AI 챕터 생성 요청 전송"},
    {Request::applyChapters, "applyChaptersRequest", {}, "[Extension] 챕터 FCP 적용 요청 전송"},
    {Request::chapterFlow, "chapterFlowRequest", false,
     "[Extension] 챕터 flow 요청 전송 (일괄: export → Whisper → API → inject)"},
    {Request::chapterFlowPreview, "chapterFlowRequest", true, "[Extension] 챕터 flow 미리보기 요청 (생성까지만)"},
    {Request::splitChapters, "splitChaptersRequest", {}, "[Extension] 챕터별 영상 분할 요청 전송"},
    {Request::subtitleFlow,
     "subtitleFlowRequest",
     {},
     "[Extension] 자막 flow 요청 전송 (export → Whisper word_timestamps → inject)"},
    {Request::unifiedAnalysis, "unifiedAnalysisRequest", {}, "[Extension] 통합 분석 요청 전송 (분석만)"},
    {Request::unifiedAnalysisAndApply, "unifiedAnalysisAndApply", {}, "[Extension] 통합 분석 + 자동 적용 요청 전송"},
};

}  // namespace

void ExtensionIPCManager::send(Request request) {
  for (const auto& entry : REQUESTS) {
    if (entry.request != request) continue;
    // An unavailable store skips the write; the request is still posted.
    if (entry.previewOnly)
      if (auto d = platform_.store.openSuite(Env::appGroupID)) d->setBool("chapter.previewOnly", *entry.previewOnly);
    // Posted after the flag write, so the value is already in the defaults when the notification
    // goes out.
    platform_.notifications.postNotification(notificationName(entry.notification));
    platform_.log.print(entry.logLine);
    return;
  }
}

void ExtensionIPCManager::sendReply() {
  // Unlike the observer paths, this runs on the caller's thread. The count is raised first, so the
  // first reply reads "Ext→Helper 답장 #1". The message is stored under "shared_reply_message"
  // before "extToHelper" is posted.
  objectWillChange_.send();
  replyCount_.set(replyCount_.value() + 1);
  const std::string message = "Ext→Helper 답장 #" + std::to_string(replyCount_.value());
  if (auto d = platform_.store.openSuite(Env::appGroupID)) d->setString("shared_reply_message", message);
  platform_.notifications.postNotification(notificationName("extToHelper"));
  platform_.log.print("[Extension] Sent reply: " + message);
}

void ExtensionIPCManager::saveSmartPreset(std::string_view name) {
  // Qualified with extension:: so the call reaches the free function of the same name rather than
  // this member.
  extension::saveSmartPreset(platform_.store, platform_.log, name);
}

void ExtensionIPCManager::saveSmartCustomParams(double minSilence, double padding, double minClip) {
  extension::saveSmartCustomParams(platform_.store, platform_.log, minSilence, padding, minClip);
}

}  // namespace quillomark::extension
