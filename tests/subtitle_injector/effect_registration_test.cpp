// Choosing, reusing and registering the title effect resource.
#include "subtitle_injector/effect_registration.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "injector_test_support.hpp"
#include "subtitle_injector/inherited_style.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;
using test_support::attrs_of;
using test_support::install_template;
using test_support::LogCapture;
using test_support::parse_doc;
using test_support::root_of;
using test_support::TemplateSpot;
using test_support::use_home;

// The same path spelled two ways: normalize turns the decomposed spelling into the composed one
// (checked in ResourceIds), so the pair tests matching by normalized form.
const std::string CAFE_NFC = "~/Titles.localized/Caf\xC3\xA9/Caf\xC3\xA9.moti";
const std::string CAFE_NFD = "~/Titles.localized/Cafe\xCC\x81/Cafe\xCC\x81.moti";

// Builds a minimal project with the given markup inside resources and one asset-clip in the spine
// holding clip_children, so ensure_effect always has a resources section to work on.
std::string doc_with(const std::string& resources, const std::string& clip_children = "") {
  return "<fcpxml><resources>" + resources + "</resources><library><event><project><sequence><spine>"
         "<asset-clip>" + clip_children + "</asset-clip></spine></sequence></project></event></library></fcpxml>";
}

// Each effect directly under resources, as attrs_of text, in document order; counting them shows
// whether a call added a resource.
std::vector<std::string> effect_attrs(const xmlNode* root) {
  std::vector<std::string> out;
  for (const xmlNode* e : core::child_elements(core::first_child_element(root, "resources"), "effect"))
    out.push_back(attrs_of(e));
  return out;
}

class EffectRegistration : public ::testing::Test {
 protected:
  testkit::TempDir home;  // empty: no template unless a test installs one
  InjectorState st;
  // Search only below the temporary home, so templates elsewhere on the machine cannot change
  // results.
  void SetUp() override { use_home(st, home.path()); }
};

// The home holds no template, so success here shows the inherited effect is matched in the
// resources by normalized uid alone; the log's name length counts characters, five for this name,
// not its bytes.
TEST_F(EffectRegistration, InheritedEffectReusedWithoutLookingOnDisk) {
  LogCapture log(st);
  auto doc = parse_doc(doc_with("<effect id='r4' name='기본 자막' uid='" + CAFE_NFD + "'/>",
                                "<title ref='r4' lane='1'><param name='a'/></title>"));
  // The inherited record spells the uid composed, the resources decomposed.
  st.INHERITED_STYLE = InheritedStyle{};
  st.INHERITED_STYLE->effect_info = EffectInfo{"기본 자막", CAFE_NFC, std::nullopt};
  EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), "r4");
  EXPECT_EQ(effect_attrs(root_of(doc)).size(), 1u);
  EXPECT_EQ(log.text(), "[INFO] 상속 effect 재사용 (NFC match): id=r4, name=[len=5]\n");
}

// Both cases have resources r1, r2 and r5, so the new effect gets r6; with an empty inherited name
// the registered name falls back to Quillomark_white, the log measures that name (16 characters),
// and it prints no src line when there is none.
TEST_F(EffectRegistration, VanishedInheritedEffectRegisteredAgain) {
  struct Case {
    EffectInfo info;
    std::string want_attrs;
    std::string want_log;
  };
  const Case cases[] = {
      {{"Lower Third", "u/lt.moti", "file:///T/lt.moti"},
       "id=r6 name=Lower Third uid=u/lt.moti src=file:///T/lt.moti",
       "[INFO] 상속 effect 새로 등록 (원본 사라짐 방어): id=r6, name=[len=11]\n       uid=u/lt.moti\n"
       "       src=file:///T/lt.moti\n"},
      {{"", "u/x.moti", std::nullopt}, "id=r6 name=Quillomark_white uid=u/x.moti",
       "[INFO] 상속 effect 새로 등록 (원본 사라짐 방어): id=r6, name=[len=16]\n       uid=u/x.moti\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_attrs);
    LogCapture log(st);
    auto doc = parse_doc(doc_with("<format id='r1'/><asset id='r2'/><effect id='r5' uid='other'/>"));
    st.INHERITED_STYLE = InheritedStyle{};
    st.INHERITED_STYLE->effect_info = c.info;
    EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), "r6");
    const auto effects = effect_attrs(root_of(doc));
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[1], c.want_attrs);
    EXPECT_EQ(log.text(), c.want_log);
    // A second call finds what the first one added.
    EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), "r6");
    EXPECT_EQ(effect_attrs(root_of(doc)).size(), 2u);
  }
}

// The test sets no inherited style; an effect whose uid is SUBTITLE_EFFECT_UID is taken as it
// stands, its src pointing elsewhere causes no new registration, and the earlier effect with
// another uid is passed over.
TEST_F(EffectRegistration, OwnEffectReusedWhateverItsSource) {
  LogCapture log(st);
  auto doc = parse_doc(doc_with("<effect id='r2' uid='x'/><effect id='r3' name='n' uid='" +
                                std::string(SUBTITLE_EFFECT_UID) + "' src='file:///elsewhere'/>"));
  EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), "r3");
  EXPECT_EQ(log.text(), "[INFO] 기존 effect 재사용 (NFC match): id=r3\n");
}

// An id or uid is the document's own text: a line break in it, or a
// character some readers take for one, is printed escaped, so it cannot
// start a line such as the run's "[OK] 저장: …". The resource keeps it as
// written and the titles reference it unchanged.
TEST_F(EffectRegistration, DocumentIdsAndUidsForgeNoLine) {
  struct Hostile {
    const char* markup;  // as an attribute value holds it
    std::string text;    // what the document means
    std::string shown;   // what the line prints
  };
  // Each id holds a line feed, NEL or line separator as a character reference; the parser turns it
  // into the real character (text), and the log must show it as a backslash escape (shown).
  const Hostile hostile[] = {
      {"r4&#10;[OK] 저장: FORGED", "r4\n[OK] 저장: FORGED", "r4\\n[OK] 저장: FORGED"},
      {"r4&#x85;[OK] 저장: FORGED", "r4\xC2\x85[OK] 저장: FORGED", "r4\\u0085[OK] 저장: FORGED"},
      {"r4&#x2028;[OK] 저장: FORGED", "r4\xE2\x80\xA8[OK] 저장: FORGED", "r4\\u2028[OK] 저장: FORGED"},
  };
  for (const Hostile& h : hostile) {
    SCOPED_TRACE(h.shown);
    {  // the inherited effect, reused
      LogCapture log(st);
      auto doc = parse_doc(doc_with(std::string("<effect id='") + h.markup + "' name='t' uid='u/t.moti'/>"));
      st.INHERITED_STYLE = InheritedStyle{};
      st.INHERITED_STYLE->effect_info = EffectInfo{"t", "u/t.moti", std::nullopt};
      // The returned id is the raw text, so titles reference the resource exactly as written.
      EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), h.text);
      EXPECT_EQ(log.text(), "[INFO] 상속 effect 재사용 (NFC match): id=" + h.shown + ", name=[len=1]\n");
    }
    {  // the inherited effect, vanished and registered again
      LogCapture log(st);
      auto doc = parse_doc(doc_with("<effect id='r5' uid='other'/>"));
      st.INHERITED_STYLE = InheritedStyle{};
      st.INHERITED_STYLE->effect_info = EffectInfo{"t", h.text, std::nullopt};
      EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), "r6");
      // The second child of resources is the new effect; its uid keeps the raw character, and only
      // the log line escapes it.
      EXPECT_EQ(core::get_attr(core::child_elements(core::first_child_element(root_of(doc), "resources"))[1], "uid"),
                h.text);
      EXPECT_EQ(log.text(),
                "[INFO] 상속 effect 새로 등록 (원본 사라짐 방어): id=r6, name=[len=1]\n       uid=" + h.shown + "\n");
    }
    {  // no inherited title: our own effect, reused
      LogCapture log(st);
      // Clearing the inherited style sends ensure_effect down the own-effect path.
      st.INHERITED_STYLE.reset();
      auto doc = parse_doc(
          doc_with(std::string("<effect id='") + h.markup + "' uid='" + std::string(SUBTITLE_EFFECT_UID) + "'/>"));
      EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), h.text);
      EXPECT_EQ(log.text(), "[INFO] 기존 effect 재사용 (NFC match): id=" + h.shown + "\n");
    }
  }
}

// The container location is searched first; a folder standing at the template's path there checks
// that only a file counts, so the template in Movies is used, and ids r1, r10 and r9 give r11.
TEST_F(EffectRegistration, TemplateRegisteredFromTheSecondLocation) {
  // A home folder with a space and non-ASCII letters: the src encodes them,
  // the log line shows the path as it is.
  const fs::path odd_home = home.path() / "내 홈";
  fs::create_directories(odd_home);
  use_home(st, odd_home);
  const fs::path moti = install_template(odd_home, TemplateSpot::movies);
  fs::create_directories(test_support::template_path(odd_home, TemplateSpot::container));  // a folder: skipped
  LogCapture log(st);
  auto doc = parse_doc(doc_with("<format id='r1'/><format id='r10'/><asset id='r9'/>"));
  EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), "r11");
  // The src is a file URI in which the space and each UTF-8 byte of the Korean folder name are
  // percent-encoded, while the log line prints moti.string() unencoded.
  const std::string src = testkit::file_uri(home.path()) +
                          "/%EB%82%B4%20%ED%99%88/Movies/Motion%20Templates.localized/Titles.localized/"
                          "Quillomark/Quillomark_white/Quillomark_white.moti";
  const auto effects = effect_attrs(root_of(doc));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0], "id=r11 name=Quillomark_white uid=" + std::string(SUBTITLE_EFFECT_UID) + " src=" + src);
  EXPECT_EQ(log.text(), "[INFO] .moti 발견: " + moti.string() + "\n[INFO] effect 합성 완료: id=r11\n       src=" + src + "\n");
  // Registered once: the next call reuses it.
  EXPECT_EQ(detail::ensure_effect(st, root_of(doc)), "r11");
  EXPECT_EQ(effect_attrs(root_of(doc)).size(), 1u);
}

// Without a resources element the call throws before any search; with one, a missing template
// throws a message listing the searched paths in search order and every effect uid in the source.
TEST_F(EffectRegistration, Failures) {
  auto no_resources = parse_doc("<fcpxml><library/></fcpxml>");
  try {
    detail::ensure_effect(st, root_of(no_resources));
    ADD_FAILURE();
  } catch (const InjectorFailure& e) {
    EXPECT_STREQ(e.what(), "resources 섹션 없음");
  }
  // Where it looked, the files under the home folder as they are.
  const std::string head =
      "Quillomark effect 합성 실패 - .moti 파일 못 찾음.\n"
      "  자막 타이틀 템플릿 Quillomark_white.moti 를 찾은 곳 (차례로, 모두 없음):\n"
      "    " +
      home.path().string() +
      "/Library/Containers/com.apple.FinalCut/Data/Movies/Motion Templates.localized/"
      "Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti\n"
      "    " +
      home.path().string() +
      "/Movies/Motion Templates.localized/Titles.localized/Quillomark/"
      "Quillomark_white/Quillomark_white.moti\n"
      "  source XML 의 기존 effect uid 목록: ";
  const std::string tail =
      "  템플릿을 두는 법: Motion 에서 Quillomark_white 타이틀을 Final Cut Pro 용으로 Titles ▸ Quillomark 에 "
      "게시하거나, Quillomark_white.moti 를 위 마지막 경로에 복사(없는 폴더는 만들 것)한 뒤 다시 실행";
  struct Case {
    std::string resources;
    std::string listed;
  };
  // Uids are listed in Python repr form: a missing uid prints None, a uid with a single quote is
  // double-quoted, and one with both quote kinds is single-quoted with the single quote escaped.
  const Case cases[] = {
      {"", "[]"},
      {"<effect id='r1' uid='a'/><effect id='r2'/><effect id='r3' uid=\"it's\"/><effect id='r4' uid='q&quot;&apos;'/>",
       "['a', None, \"it's\", 'q\"\\'']"},
  };
  for (const Case& c : cases) {
    auto doc = parse_doc(doc_with(c.resources));
    const std::string before = core::serialize_fcpxml(doc.get());
    try {
      detail::ensure_effect(st, root_of(doc));
      ADD_FAILURE();
    } catch (const InjectorFailure& e) {
      EXPECT_EQ(e.what(), head + c.listed + "\n" + tail);
    }
    // A failed registration leaves the serialized document exactly as it was.
    EXPECT_EQ(core::serialize_fcpxml(doc.get()), before);
  }
}

// The next id is one past the largest number among ids of the form r plus digits on direct
// children of resources: r007 counts as 7, R3, r3a and ts1 are ignored, r0 still yields r1, and
// the clip r40 nested inside media is not counted.
TEST(ResourceIds, NextFreeNumber) {
  struct Case {
    const char* resources;
    const char* want;
  };
  const Case cases[] = {
      {"", "r1"},
      {"<format id='r1'/><asset id='r10'/><effect id='r9'/>", "r11"},
      {"<format id='r1'/><format id='r2'/><media id='r9'/>", "r10"},
      {"<format id='r007'/>", "r8"},
      {"<format id='R3'/><format id='r3a'/><format id='ts1'/><format/>", "r1"},
      {"<format id='r0'/>", "r1"},
      {"<media id='r2'><sequence><spine><clip id='r40'/></spine></sequence></media>", "r3"},
  };
  for (const Case& c : cases) {
    auto doc = parse_doc(std::string("<fcpxml><resources>") + c.resources + "</resources></fcpxml>");
    EXPECT_EQ(detail::next_resource_id(root_of(doc)), c.want) << c.resources;
  }
  EXPECT_EQ(detail::normalize(std::nullopt), "");
  EXPECT_EQ(detail::normalize(CAFE_NFD), CAFE_NFC);
  // file_url keeps ~ _ . - and slashes, and percent-encodes a space as %20 and a non-ASCII letter
  // byte by byte in UTF-8.
  EXPECT_EQ(detail::file_url("/a b/~x_y.z-1/é"), "file:///a%20b/~x_y.z-1/%C3%A9");
  // Listed uids are written the way the list display writes texts.
  EXPECT_EQ(core::python_repr("a\nb\\\x01\xE2\x80\x8B\xED\x95\x9C"), "'a\\nb\\\\\\x01\\u200b\xED\x95\x9C'");
}

}  // namespace
}  // namespace quillomark::subtitle_injector
