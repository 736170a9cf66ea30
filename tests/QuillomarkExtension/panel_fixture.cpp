/*
 * Gives the panel tests one fixture over the deterministic platform. `load` must run first,
 * because every card query reads the card container through `vc`, which stays null until then.
 * `load`, `helperRunning` and `publish` each change platform state and then drain the main queue,
 * so the panel has reacted before the test reads anything. The card queries match only views that
 * `visible` admits. `takePosted` reads and clears the same notification log that `load` clears on
 * opening.
 */
#include "panel_fixture.hpp"

#include <algorithm>

namespace quillomark::extension_tests {

using namespace platform;

bool visible(const View& view) {
  // Walks up through each superview, so a view counts as hidden when any view above it is hidden,
  // even if its own flag is clear.
  for (const View* v = &view; v; v = v->superview())
    if (v->hidden) return false;
  return true;
}

QuillomarkExtensionViewController& PanelFixture::load(bool keepPosted) {
  vc = QuillomarkExtensionViewController::create(t.platform());
  vc->view();
  // Drains the work queued while the view loads, including delivery of the first state.
  t.queue.runPending();
  if (!keepPosted) t.notifications.clearPosted();
  return *vc;
}

void PanelFixture::helperRunning(bool running) {
  const std::string id(extension::Env::helperBundleIdentifier());
  if (running) t.workspace.launch(id);
  else t.workspace.terminate(id);
  t.queue.runPending();
}

void PanelFixture::publish(const std::string& json) {
  d->setString("shared_extension_state_json", json);
  t.notifications.deliver("com.orvelle.Quillomark.stateUpdate");
  t.queue.runPending();
}

Control& PanelFixture::control(const std::string& action, size_t n) {
  auto found = vc->outlet("cardContainer")->findAll([&](const View& v) {
    auto* c = dynamic_cast<const Control*>(&v);
    return c && c->action().name == action && visible(v);
  });
  // The failure is non-fatal, so the test keeps running with the one static Control, which is
  // shared by every failing call.
  if (found.size() <= n) {
    ADD_FAILURE() << "no control " << n << " sending " << action << " in\n" << vc->outlet("cardContainer")->dump();
    static Control none;
    return none;
  }
  // The predicate admits only Controls, so the downcast matches what was found.
  return *static_cast<Control*>(found[n]);
}

size_t PanelFixture::controlCount(const std::string& action) {
  return vc->outlet("cardContainer")
      ->findAll([&](const View& v) {
        auto* c = dynamic_cast<const Control*>(&v);
        return c && c->action().name == action && visible(v);
      })
      .size();
}

std::vector<std::string> PanelFixture::cardTexts() {
  std::vector<std::string> out;
  for (View* v :
       vc->outlet("cardContainer")->findAll([](const View& v) { return !v.displayedText().empty() && visible(v); }))
    out.push_back(v->displayedText());
  return out;
}

bool PanelFixture::cardShows(const std::string& text) {
  auto texts = cardTexts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::vector<std::string> PanelFixture::takePosted() {
  std::vector<std::string> out;
  const std::string prefix(extension::Env::notificationPrefix);
  for (const auto& name : t.notifications.posted())
    out.push_back(name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name);
  t.notifications.clearPosted();
  return out;
}

}  // namespace quillomark::extension_tests
