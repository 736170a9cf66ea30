#pragma once
// The title effect every subtitle references: reused when the document
// already has it (identities compared after NFC), otherwise registered.
#include <optional>
#include <string>
#include <string_view>

#include "core/xml.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

// NFC form of the text; none gives the empty text.
namespace detail {
std::string normalize(std::optional<std::string_view> s);
}  // namespace detail

// "r" + (1 + the largest N among the resources' children ids "rN"), or "r1";
// past it while an element of the document holds that id.
namespace detail {
std::string next_resource_id(const xmlNode* root);
}  // namespace detail

// "file://" + the path with every byte outside A-Z a-z 0-9 _ . - ~ / as %XX.
namespace detail {
std::string file_url(std::string_view path);
}  // namespace detail

// The id of the effect the new titles reference. Prefers the inherited
// title's effect (re-registered when it has vanished from the resources),
// then an existing effect with SUBTITLE_EFFECT_UID, then registers the
// template found on disk. Throws a value error (InjectorFailure) ("resources 섹션
// 없음", or the multi-line not-found message listing the searched paths).
namespace detail {
std::string ensure_effect(InjectorState& st, xmlNode* root);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
