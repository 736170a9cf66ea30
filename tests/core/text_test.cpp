#include <gtest/gtest.h>

#include "core/escape_controls.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"

using namespace quillomark::core;

TEST(Text, CodePointsWhitespaceAndSplitting) {
  EXPECT_EQ(cp_len("안녕하세요"), 5u);
  EXPECT_EQ(cp_len("a\xff" "b"), 3u);  // a bad byte counts as one replacement character
  const char32_t spaces[] = {U' ', U'\t', U'\n', 0x0B, 0x0C, 0x1C, 0x85, 0xA0, 0x2003, 0x2028, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_space(c)) << static_cast<unsigned>(c);
  const char32_t non_spaces[] = {U'a', 0x200B, 0xFEFF, U'가'};
  for (char32_t c : non_spaces) EXPECT_FALSE(is_space(c)) << static_cast<unsigned>(c);

  EXPECT_EQ(split_ws("  안녕\u3000하세요 \t반갑습니다 "), (std::vector<std::string>{"안녕", "하세요", "반갑습니다"}));
  EXPECT_TRUE(split_ws(" \u3000 ").empty());
  EXPECT_EQ(strip("\u3000 가나 \n"), "가나");
  EXPECT_EQ(lstrip("  가 "), "가 ");
  EXPECT_EQ(rstrip("  가 "), "  가");
  EXPECT_EQ(remove_ws("가 나\u3000다"), "가나다");
  EXPECT_EQ(cp_prefix("가나다라", 2), "가나");
  EXPECT_EQ(cp_substr("가나다라", 1, 2), "나다");
  EXPECT_EQ(cp_substr("가나", 5), "");
}

TEST(Text, XmlText) {
  for (const char* ok : {"", "가나 다\t\n\r", "\u2028\uFFFD", "😀", "\uE000"}) EXPECT_TRUE(is_xml_text(ok)) << ok;
  const std::string bad[] = {std::string("a\0b", 3), "\x07", "\x1f", "\xff", "\xed\xa0\x80", "\xef\xbf\xbe", "\xef\xbf\xbf"};
  for (const std::string& b : bad) EXPECT_FALSE(is_xml_text(b)) << python_repr(b);
}

TEST(Text, NfcAndGraphemes) {
  // Decomposed Hangul jamo compose into one syllable.
  EXPECT_EQ(nfc("\u1100\u1161"), "가");
  EXPECT_EQ(nfc("e\u0301"), "é");
  EXPECT_EQ(grapheme_count("e\u0301가👍🏽"), 3u);
}

TEST(Text, PythonRepr) {
  const std::pair<std::string, std::string> cases[] = {
      {"cut", "'cut'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"'\"", "'\\'\"'"},
      {"a\\b", "'a\\\\b'"},
      {"\t\n\r", "'\\t\\n\\r'"},
      {"\x01", "'\\x01'"},
      {"\u00a0\u200b", "'\\xa0\\u200b'"},
      {"묵음 컷", "'묵음 컷'"},
      {"\U000F0000", "'\\U000f0000'"},
  };
  for (const auto& [text, repr] : cases) EXPECT_EQ(python_repr(text), repr) << text;
}

// A line quoting the input's text quotes it as Python's repr() does, but
// shows every control as the status lines' escapes show it: one form in
// every line of a tool, a C1 control as \u009b, not \x9b.
TEST(Text, QuotedText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Cross Dissolve", "'Cross Dissolve'"},
      {"it's", "\"it's\""},
      {"'\"", "'\\'\"'"},
      {"a\\b", "'a\\\\b'"},
      {"x\r\n[ok] FORGED", "'x\\r\\n[ok] FORGED'"},
      {"\x01\x7f", "'\\x01\\x7f'"},
      // escape_controls' forms, where Python writes \x9b and \x85
      {"a\u009b2J\u0085", "'a\\u009b2J\\u0085'"},
      {"\u202eRTL\u2028\u2066", "'\\u202eRTL\\u2028\\u2066'"},
      // what Python does not print and no line break or turn: Python's form
      {"\u00a0\u200b\U000F0000", "'\\xa0\\u200b\\U000f0000'"},
      // a byte that is no part of a UTF-8 character, a Korean letter cut short
      {"ok_\x9bK", "'ok_\\x9bK'"},
      {"\xea\xb0\xec\x9d\x98", "'\\xea\\xb0\xec\x9d\x98'"},
      {"묵음 컷", "'묵음 컷'"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(quoted_text(text), want) << text;
  // Text without a control or a byte that is no UTF-8 reads as Python's repr.
  for (const std::string text : {"cut", "", "it's", "a\\b\t", "\u00a0\u200b", "묵음"})
    EXPECT_EQ(quoted_text(text), python_repr(text)) << text;
}

// Status lines print paths and names with their control characters and
// the bytes that are no UTF-8 escaped, so no file name can forge a line,
// turn one around or reach the terminal as a control; normal paths print
// unchanged.
TEST(Text, EscapeControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/out.json", "/tmp/out.json"},
      {"/작업/강의 1편.fcpxml", "/작업/강의 1편.fcpxml"},
      {"a\\n b", "a\\n b"},  // a backslash is a name's own
      {"x\n[DONE] FAKE", "x\\n[DONE] FAKE"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31m\x7f", "\\x1b[31m\\x7f"},
      {"a\u0085b\u2028c\u2029d", "a\\u0085b\\u2028c\\u2029d"},
      // the bidirectional controls: marks, embeddings and overrides, isolates
      {"a\u200eb\u200fc\u061cd", "a\\u200eb\\u200fc\\u061cd"},
      {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      // their neighbours, a joiner and a hyphen among them, as they are
      {"\u200d\u2010\u2065\u206a\u202f\u061b\u061d", "\u200d\u2010\u2065\u206a\u202f\u061b\u061d"},
      {"\u00a0\u00e9\u2027", "\u00a0\u00e9\u2027"},  // no line breaks: as they are
      // bytes that are no part of a UTF-8 character, each as \xNN: a lone
      // 8-bit CSI or NEL, which a terminal may obey
      {"ok_\x9bK", "ok_\\x9bK"},
      {"line\x85next\xff\xc2", "line\\x85next\\xff\\xc2"},
      // cut short (a bidi control, a Korean letter before a whole one)
      {"cut\xe2\x80", "cut\\xe2\\x80"},
      {"\xd8", "\\xd8"},
      {"\xea\xb0\xec\x9d\x98", "\\xea\\xb0\xec\x9d\x98"},
      // overlong forms (of '/' and of ESC), surrogates, past U+10FFFF
      {"\xc0\xaf\xc1\x9b\xe0\x80\xaf\xf0\x80\x80\xaf", "\\xc0\\xaf\\xc1\\x9b\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf"},
      {"\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xf5\\x80"},
      // the characters at those edges are characters: as they are
      {"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\xf0\x9f\x8e\xac\xc2\xa0",
       "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\xf0\x9f\x8e\xac\xc2\xa0"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(escape_controls(text), want) << text;
  // For text another escaping carries on (a JSON string): only the bytes
  // that are no UTF-8, as escape_controls writes them.
  const std::pair<std::string, std::string> bytes_only[] = {
      {"x\n\u2028\u202e/작업", "x\n\u2028\u202e/작업"},
      {"line\x85next\xff\xc2", "line\\x85next\\xff\\xc2"},
      {"\xea\xb0\xec\x9d\x98", "\\xea\\xb0\xec\x9d\x98"},
  };
  for (const auto& [text, want] : bytes_only) EXPECT_EQ(escape_non_utf8(text), want) << text;
}
