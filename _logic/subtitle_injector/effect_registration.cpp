/*
 * Finds or registers the effect resource that every new subtitle title references, along with
 * helpers for NFC uid comparison, the next free "rN" id and a file URL for the template path.
 * ensure_effect tries three sources in order: the inherited title's effect, then an existing
 * effect whose uid matches SUBTITLE_EFFECT_UID, then a .moti template found on disk. It returns
 * the id of the first one that applies. It reads st.INHERITED_STYLE, so the inherited style must
 * be extracted before it runs. A new effect is appended to the resources and logged, and a missing
 * resources element or template throws a value error.
 */
#include "subtitle_injector/effect_registration.hpp"

#include <stdexcept>
#include <unordered_set>

#include "core/escape_controls.hpp"
#include "core/id_refs.hpp"
#include "core/rational.hpp"
#include "core/text.hpp"
#include "subtitle_injector/failure.hpp"
#include "subtitle_injector/motion_template.hpp"

namespace quillomark::subtitle_injector {

namespace {

// The name's length in code points, not bytes, is logged in place of the name itself; a missing
// name counts as 0.
std::string _name_len(const xmlNode* effect) {
  return std::to_string(core::cp_len(core::get_attr(effect, "name").value_or("")));
}

// Uids are compared in NFC form, so composed and decomposed spellings of the same text match; the
// first match in document order wins, and a missing uid normalizes to empty text.
xmlNode* _find_effect_by_uid(xmlNode* resources, const std::string& uid_norm) {
  for (xmlNode* effect : core::child_elements(resources, "effect")) {
    const auto uid = core::get_attr(effect, "uid");
    if (detail::normalize(uid ? std::optional<std::string_view>(*uid) : std::nullopt) == uid_norm) return effect;
  }
  return nullptr;
}

// The new effect goes last among the resources, and src is written only when given.
xmlNode* _append_effect(xmlNode* resources, const std::string& id, std::string_view name,
                        std::string_view uid, const std::optional<std::string>& src) {
  core::XmlNodePtr effect = core::new_element(resources->doc, "effect");
  core::set_attr(effect.get(), "id", id);
  core::set_attr(effect.get(), "name", name);
  core::set_attr(effect.get(), "uid", uid);
  if (src) core::set_attr(effect.get(), "src", *src);
  return core::append_child(resources, std::move(effect));
}

// The refusal when no title template lies where it is looked for: the
// files looked for, as paths the user can open (the home folder spelled
// out), the effects the source holds (none of them the template's), and how
// to put the template in place. The template's uid is no path: the editor
// resolves it in its own Motion Templates folder.
std::string _no_template_message(const InjectorState& st, const xmlNode* resources) {
  // Effects without a uid stay in the list as absent entries.
  std::vector<std::optional<std::string>> uids;
  for (const xmlNode* effect : core::child_elements(resources, "effect")) uids.push_back(core::get_attr(effect, "uid"));
  // The state's own locations are listed when it has any; only otherwise are the built-in
  // MOTI_DISK_PATHS shown.
  std::vector<std::string> places = st.template_locations;
  if (places.empty()) places.assign(MOTI_DISK_PATHS.begin(), MOTI_DISK_PATHS.end());
  std::string msg = "Quillomark effect 합성 실패 - .moti 파일 못 찾음.\n";
  msg += "  자막 타이틀 템플릿 Quillomark_white.moti 를 찾은 곳 (차례로, 모두 없음):";
  for (const std::string& place : places) msg += "\n    " + core::escape_controls(place);
  msg += "\n  source XML 의 기존 effect uid 목록: " + py_list(uids);
  msg +=
      "\n  템플릿을 두는 법: Motion 에서 Quillomark_white 타이틀을 Final Cut Pro 용으로 Titles ▸ Quillomark 에 "
      "게시하거나, Quillomark_white.moti 를 위 마지막 경로에 복사(없는 폴더는 만들 것)한 뒤 다시 실행";
  return msg;
}

}  // namespace

std::string detail::normalize(std::optional<std::string_view> s) {
  if (!s) return "";
  return core::nfc(*s);
}

// Children with ids r1, r3 and r12 give r13; ids such as "r", "rx" or "r1a" are skipped, and with
// no "rN" child at all counting starts from r1.
std::string detail::next_resource_id(const xmlNode* root) {
  const xmlNode* resources = core::first_child_element(root, "resources");
  Rational highest = 0;
  bool any = false;
  if (!resources) return "r1";
  for (const xmlNode* child : core::child_elements(resources)) {
    const std::string id = core::get_attr(child, "id").value_or("");
    if (id.size() < 2 || id[0] != 'r' || id.find_first_not_of("0123456789", 1) != std::string::npos)
      continue;
    // The digits are read as a Rational, so a very long number cannot overflow an integer.
    const Rational value = *Rational::from_integer_text(id.substr(1));
    if (!any || value > highest) highest = value;
    any = true;
  }
  // An element outside the resources (a style, a tracked shape) may hold
  // that id already; the new resource must be the only one of its id.
  const std::unordered_set<std::string> taken = core::ids_in(root);
  // If a style outside the resources already holds r13, the result moves on to r14, and so on.
  Rational next = any ? highest + 1 : Rational(1);
  while (taken.count("r" + next.to_string()) != 0) next += 1;
  return "r" + next.to_string();
}

std::string detail::file_url(std::string_view path) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-' || c == '~' || c == '/';
    if (safe) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then low: byte 0x20 gives "%20".
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

std::string detail::ensure_effect(InjectorState& st, xmlNode* root) {
  xmlNode* resources = core::first_child_element(root, "resources");
  if (!resources) throw InjectorFailure::value_error("resources 섹션 없음");

  const auto& inherited = st.INHERITED_STYLE;
  // The inherited route needs a non-empty style whose effect carries a uid; anything less falls
  // through to the tool's own effect.
  if (inherited && !inherited->empty() && inherited->effect_info && !inherited->effect_info->uid.empty()) {
    const EffectInfo& info = *inherited->effect_info;
    // A nameless inherited effect is registered under the tool's own effect name.
    const std::string inh_name = info.name.empty() ? std::string(SUBTITLE_EFFECT_NAME) : info.name;
    const std::string inh_src = info.src.value_or("");
    if (xmlNode* effect = _find_effect_by_uid(resources, detail::normalize(info.uid))) {
      const std::string id = core::get_attr(effect, "id").value_or("");
      log_line(
          st, "[INFO] ",
          "상속 effect 재사용 (NFC match): id=" + core::escape_controls(id) + ", name=[len=" + _name_len(effect) + "]");
      return id;
    }
    // The inherited title's effect has vanished from the resources: put it
    // back so the titles still reference an existing resource.
    const std::string new_id = detail::next_resource_id(root);
    // An empty inherited src is passed as absent, so no empty src attribute is written.
    _append_effect(resources, new_id, inh_name, info.uid,
                   inh_src.empty() ? std::nullopt : std::optional<std::string>(inh_src));
    log_line(st, "[INFO] ", "상속 effect 새로 등록 (원본 사라짐 방어): id=" + new_id + ", name=[len=" +
                                std::to_string(core::cp_len(inh_name)) + "]");
    log_line(st, "", "       uid=" + core::escape_controls(info.uid));
    if (!inh_src.empty()) log_line(st, "", "       src=" + core::escape_controls(inh_src));
    return new_id;
  }

  // Second choice: an effect already in the document with the tool's uid, for example from an
  // earlier run.
  if (xmlNode* effect = _find_effect_by_uid(resources, detail::normalize(SUBTITLE_EFFECT_UID))) {
    const std::string id = core::get_attr(effect, "id").value_or("");
    log_line(st, "[INFO] ", "기존 effect 재사용 (NFC match): id=" + core::escape_controls(id));
    return id;
  }

  const auto moti_path = detail::find_moti_path(st.template_locations);
  // The message lists every place searched and the uids the source holds.
  if (!moti_path) throw InjectorFailure::value_error(_no_template_message(st, resources));
  log_line(st, "[INFO] ", ".moti 발견: " + core::escape_controls(*moti_path));
  const std::string new_id = detail::next_resource_id(root);
  const std::string src_url = detail::file_url(*moti_path);
  _append_effect(resources, new_id, SUBTITLE_EFFECT_NAME, SUBTITLE_EFFECT_UID, src_url);
  log_line(st, "[INFO] ", "effect 합성 완료: id=" + new_id);
  log_line(st, "", "       src=" + core::escape_controls(src_url));
  return new_id;
}

}  // namespace quillomark::subtitle_injector
