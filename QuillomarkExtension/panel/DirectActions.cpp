// Actions that post one request without any further decision, the two that
// also take the panel back to the launcher (restart and cancel), and the
// entry points only an interface file could reach.
#include "QuillomarkExtensionViewController.hpp"
#include "platform/format.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;

void VC::applyAutoCutClicked(View&) {
  platform_.log.systemLog("[Extension] 자동 컷 적용");
  ipc_->sendApplyAutoCut();
}

void VC::applyForReviewClicked(View&) {
  platform_.log.systemLog("[Extension] 검토용 적용");
  ipc_->sendApplyForReview();
}

void VC::applyConfirmedClicked(View&) {
  platform_.log.systemLog("[Extension] 확정 컷 적용");
  ipc_->sendApplyConfirmed();
}

void VC::reReviewClicked(View&) {
  platform_.log.systemLog("[Extension] 자막 다시 검수 요청");
  ipc_->sendSubtitleReviewReopen();
}

void VC::restartClicked(View&) {
  platform_.log.systemLog("[Extension] 재시작");
  // A new start forgets what the last work said about chapters.
  chapters_.reset();
  cards_.show(ExtensionUIState::Idle{});
  render();
  ipc_->sendRestartRequest();
}

void VC::cancelClicked(View&) {
  platform_.log.systemLog("[Extension] 취소");
  showLauncherDisarmed();
  ipc_->sendCancelRequest();
}

void VC::transcribeClicked(View&) {
  platform_.log.systemLog("[Extension] 음성인식 클릭 (레거시 진입점)");
  ipc_->sendTranscribeRequest();
}

void VC::silenceCutClicked(View&) {
  platform_.log.systemLog("[Extension] 묵음 감지 클릭 (레거시 진입점)");
  ipc_->sendSilenceCutRequest();
}

void VC::sendReplyToHelperClicked(View&) { ipc_->sendReply(); }

void VC::callHelper(View&) { platform_.log.systemLog("[Extension] callHelper 레거시"); }

void VC::runScript(View&) {}

void VC::runScript2(View&) {}

std::string VC::hostInfoString() const {
  if (!hostObject_) return "";
  return formatString("%@ %@", {hostObject_->name, hostObject_->versionString});
}

}  // namespace quillomark::extension
