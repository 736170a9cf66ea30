/*
 * Maps a system symbol's name to a font glyph by a linear scan of a fixed table. The first entry
 * whose name matches exactly wins. An unknown name gives an empty view.
 */
#include "platform/render_symbols.hpp"

#include <utility>

namespace quillomark::platform {

namespace {

// Name, glyph. New symbols of the editor go here.
constexpr std::pair<std::string_view, std::string_view> GLYPHS[] = {
    {"lightbulb.fill", "✺"},
    {"bookmark", "⚑"},
    {"arrow.uturn.backward", "↶"},
    {"wand.and.stars", "✦"},
    {"scissors", "✂"},
    {"captions.bubble", "☰"},
    {"list.number", "№"},
    {"paperplane.fill", "➤"},
    {"exclamationmark.triangle.fill", "⚠"},
    {"checkmark", "✓"},
    {"backward.end.fill", "⇤"},
    {"forward.end.fill", "⇥"},
    {"play.fill", "▶"},
    {"pause.fill", "❚❚"},
    {"speaker.wave.2.fill", "♫"},
    {"speaker.slash.fill", "✕"},
    {"rectangle.expand.vertical", "⇕"},
    {"square.and.arrow.down", "⇩"},
    {"magnifyingglass", "⌕"},
};

}  // namespace

std::string_view symbolGlyph(std::string_view symbolName) {
  for (const auto& [name, glyph] : GLYPHS)
    if (name == symbolName) return glyph;
  // The glyphs are string literals, so the returned views stay valid for the program's life. An
  // empty result is the cue for drawSymbol to draw a dot instead.
  return "";
}

}  // namespace quillomark::platform
