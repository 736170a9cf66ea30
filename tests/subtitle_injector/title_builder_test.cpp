// Building one subtitle title: attributes, text, parameters and the three
// sources of its style.
#include "subtitle_injector/title_builder.hpp"

#include <gtest/gtest.h>

#include "injector_test_support.hpp"
#include "subtitle_injector/effect_registration.hpp"
#include "subtitle_injector/inherited_style.hpp"
#include "subtitle_injector/spine_cleanup.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;
using test_support::attrs_of;
using test_support::install_template;
using test_support::LogCapture;
using test_support::node_xml;
using test_support::parse_doc;
using test_support::root_of;
using test_support::TemplateSpot;
using test_support::use_home;

struct Built {
  core::XmlDocPtr doc = parse_doc("<fcpxml/>");
  core::XmlNodePtr title;
  xmlNode* text_style() const { return core::first_child_element(core::first_child_element(title.get(), "text"), "text-style"); }
  xmlNode* def() const { return core::first_child_element(title.get(), "text-style-def"); }
  xmlNode* defined_style() const { return core::first_child_element(def(), "text-style"); }
};

// build wraps detail::make_title with effect ref "r5" and turns the two denominators into
// Rationals. The defaults give index 7, an offset of 1001/30000 left on its own denominator (0),
// and a duration of 2002/30000 on 30000, so most tests only vary the lines and the index.
Built build(InjectorState& st, std::vector<std::string> lines, long long index = 7,
            Rational offset = Rational(1001, 30000), long offset_denom = 0, Rational dur = Rational(2002, 30000),
            long dur_denom = 30000) {
  // The title is created against b.doc, so the document is returned together with the title it was
  // made for.
  Built b;
  b.title = detail::make_title(st, b.doc.get(), "r5", lines, offset, dur, Rational(offset_denom), Rational(dur_denom), index);
  return b;
}

class TitleBuilder : public ::testing::Test {
 protected:
  // A fresh TempDir per test, so template lookup never sees a real home directory.
  testkit::TempDir home;  // no template unless a test installs one
  InjectorState st;
  // Must run before any build, so that every template search in the test goes to the empty
  // temporary home.
  void SetUp() override { use_home(st, home.path()); }
};

// With no inherited record and no template, the title takes the fallback style. The index 7 drives
// both the name 자막7 and the style id ts_sub_7, and the lines are joined with a newline inside one
// text-style.
TEST_F(TitleBuilder, DefaultsWithoutRecordOrTemplate) {
  LogCapture log(st);
  Built b = build(st, {"첫 줄", "둘째 줄"});
  EXPECT_EQ(attrs_of(b.title.get()),
            "ref=r5 lane=1 offset=1001/30000s name=자막7 start=108108000/30000s duration=2002/30000s "
            "role=titles.Quillomark");
  // The fallback adds no param children at all.
  EXPECT_EQ(core::child_elements(b.title.get(), "param").size(), 0u);
  EXPECT_EQ(attrs_of(b.text_style()), "ref=ts_sub_7");
  EXPECT_EQ(core::element_text(b.text_style()), "첫 줄\n둘째 줄");
  EXPECT_EQ(attrs_of(b.def()), "id=ts_sub_7");
  EXPECT_EQ(attrs_of(b.defined_style()),
            "font=Helvetica Neue fontSize=52 fontColor=0.999993 0.999993 0.999993 1 bold=1 alignment=center");
  // Child order: text, then its definition.
  EXPECT_EQ(core::node_name(core::first_child_element(b.title.get())), "text");
  // The fallback must announce itself exactly once per title in the log.
  EXPECT_EQ(log.text(), "[WARN] .moti 파일 못 찾음 — 폴백 스타일 최소 디폴트 사용\n");
}

// Each case pairs a time with the denominator it should be written on. A denominator of 0 or -1
// leaves the value on its own. When the value is not a whole count of the given denominator, the
// denominator is scaled until it is: 1/7 on 30000 becomes 30000/210000s, and 1/2 on 25 becomes
// 25/50s. Zero becomes plain "0s" and the whole number 3600 becomes "3600s".
TEST_F(TitleBuilder, TimesOnTheirDenominators) {
  struct Case {
    Rational offset;
    long offset_denom;
    Rational dur;
    long dur_denom;
    const char* offset_text;
    const char* dur_text;
  };
  const Case cases[] = {
      {Rational(1001, 30000), 0, Rational(1001, 30000), 60000, "1001/30000s", "2002/60000s"},
      {Rational(1001, 30000), 60000, 3, 30000, "2002/60000s", "90000/30000s"},
      {3600, 0, Rational(59059, 30000), 30000, "3600s", "59059/30000s"},
      {Rational(1, 7), 30000, Rational(1, 2), 25, "30000/210000s", "25/50s"},
      {0, 30000, Rational(1, 10), 30, "0s", "3/30s"},
      {Rational(269269, 30000), -1, Rational(1001, 1000), 30000, "269269/30000s", "30030/30000s"},
  };
  for (const Case& c : cases) {
    // Traces by the expected offset text, so a failure shows which case it came from.
    SCOPED_TRACE(c.offset_text);
    Built b = build(st, {"x"}, 1, c.offset, c.offset_denom, c.dur, c.dur_denom);
    EXPECT_EQ(core::get_attr(b.title.get(), "offset"), c.offset_text);
    EXPECT_EQ(core::get_attr(b.title.get(), "duration"), c.dur_text);
  }
}

// The lane is taken verbatim from the state string. Every "{n}" in the name format is replaced by
// the index, so "S12-12" shows that both placeholders are filled. An empty line list yields an
// empty text.
TEST_F(TitleBuilder, NamesLanesAndText) {
  st.SUBTITLE_LANE = "3";
  set_subtitle_name_format(st, "S{n}-{n}");
  Built b = build(st, {}, 12);
  EXPECT_EQ(core::get_attr(b.title.get(), "lane"), "3");
  EXPECT_EQ(core::get_attr(b.title.get(), "name"), "S12-12");
  EXPECT_EQ(core::element_text(b.text_style()).value_or(""), "");
  // Markup characters survive the round trip as text.
  Built m = build(st, {"a < b & c", "\"quoted\""}, 1);
  // The title is attached under the root, so serialising the document writes it. The reparsed text
  // must equal the input, which shows that <, & and quotes were escaped on the way out.
  xmlNode* fcpxml = root_of(m.doc);
  core::append_child(fcpxml, std::move(m.title));
  auto reparsed = parse_doc(core::serialize_fcpxml(m.doc.get()));
  EXPECT_EQ(core::element_text(core::first_descendant(root_of(reparsed), "text-style")), "a < b & c\n\"quoted\"");
}

// A text the written timeline could not hold is refused, not written.
TEST_F(TitleBuilder, TextsXmlCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::string line, name_format;
    bool ok;
  } cases[] = {
      {"tab, carriage return, astral", "a\tb\rc \xF0\x9F\x98\x80", "자막{n}", true},
      {"control character", std::string("a\x01" "b"), "자막{n}", false},
      {"NUL", std::string("a\0b", 3), "자막{n}", false},
      {"U+FFFF", "a\xEF\xBF\xBF", "자막{n}", false},
      {"malformed byte", "a\xFF" "b", "자막{n}", false},
      {"control character in the name", "a", "\x1b{n}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state per case keeps each name format away from the fixture's state and from the
    // other cases.
    InjectorState s;
    LogCapture log(s);
    set_subtitle_name_format(s, c.name_format);
    if (c.ok) {
      EXPECT_EQ(core::element_text(build(s, {c.line}).text_style()), c.line);
    } else {
      EXPECT_EQ(failure_kind([&] { build(s, {c.line}); }), InjectorFailure::Kind::value_error);
    }
  }
}

// The style id is style_id_base plus the index (12 + 7 = ts_sub_19), while the visible name still
// uses the bare index 7.
TEST_F(TitleBuilder, StyleIdsContinuePastTheReservedBase) {
  st.style_id_base = 12;
  Built b = build(st, {"x"}, 7);
  EXPECT_EQ(core::get_attr(b.title.get(), "name"), "자막7");
  EXPECT_EQ(core::get_attr(b.text_style(), "ref"), "ts_sub_19");
  EXPECT_EQ(core::get_attr(b.def(), "id"), "ts_sub_19");
}

// The source title's params and its text-style-def are recorded once and copied into every built
// title. The params come before text, in their source order. The definition keeps its name and all
// style attributes, but its id is replaced by ts_sub_<index>.
TEST_F(TitleBuilder, InheritedDefinitionCopiedWhole) {
  auto src = parse_doc(
      "<fcpxml><resources/><project><sequence><spine><asset-clip><title ref='r1' lane='1'>"
      "<param name='Position' value='0 -300'/><param name='Flatten' value='1'/><param name='Out' value='2'/>"
      "<text><text-style ref='ts3'>old</text-style></text>"
      "<text-style-def id='ts3' name='keep'><text-style font='Arial' strokeColor='1 0 0 1' strokeWidth='-3' shadowColor='0 0 0 1'/></text-style-def>"
      "</title></asset-clip></spine></sequence></project></fcpxml>");
  st.INHERITED_STYLE = extract_inherited_style(root_of(src));
  // Snapshot of the record's definition, compared after both builds to show that building never
  // edits it.
  const std::string def_before = node_xml(st.INHERITED_STYLE->text_style_def_node.get());
  LogCapture log(st);
  Built a = build(st, {"x"}, 1);
  Built b = build(st, {"y"}, 2);
  for (const Built* t : {&a, &b}) {
    const auto params = core::child_elements(t->title.get(), "param");
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(attrs_of(params[0]), "name=Position value=0 -300");
    EXPECT_EQ(attrs_of(params[2]), "name=Out value=2");
    EXPECT_EQ(core::node_name(core::first_child_element(t->title.get())), "param");
  }
  EXPECT_EQ(attrs_of(a.def()), "id=ts_sub_1 name=keep");
  EXPECT_EQ(attrs_of(a.defined_style()), "font=Arial strokeColor=1 0 0 1 strokeWidth=-3 shadowColor=0 0 0 1");
  EXPECT_EQ(core::get_attr(b.text_style(), "ref"), "ts_sub_2");
  EXPECT_EQ(core::get_attr(b.def(), "id"), "ts_sub_2");
  // Each title has copies of its own; the record is unchanged.
  EXPECT_NE(core::child_elements(a.title.get(), "param")[0], core::child_elements(b.title.get(), "param")[0]);
  EXPECT_EQ(node_xml(st.INHERITED_STYLE->text_style_def_node.get()), def_before);
  // An empty log means no template search and no fallback warning took place.
  EXPECT_EQ(log.text(), "");  // the template is not consulted
}

// An attribute-only record contributes font, fontSize and bold. shadowColor is not carried over.
// fontColor and alignment still come from the fallback, appended after the inherited ones.
TEST_F(TitleBuilder, InheritedAttributesWithoutDefinition) {
  InheritedStyle rec;
  rec.text_style_attrs = StyleMap{{"font", "Arial"}, {"shadowColor", "0 0 0 1"}, {"fontSize", "60"}, {"bold", "0"}};
  st.INHERITED_STYLE = std::move(rec);
  Built b = build(st, {"x"});
  EXPECT_EQ(attrs_of(b.defined_style()),
            "font=Arial fontSize=60 bold=0 fontColor=0.999993 0.999993 0.999993 1 alignment=center");
  // A record holding none of the used attributes falls back to Helvetica Neue at 52 entirely, and
  // unlike the plain fallback it gets no bold.
  InheritedStyle only_other;
  only_other.text_style_attrs = StyleMap{{"shadowColor", "0 0 0 1"}};
  st.INHERITED_STYLE = std::move(only_other);
  Built c = build(st, {"x"});
  // No bold is added in this case.
  EXPECT_EQ(attrs_of(c.defined_style()),
            "font=Helvetica Neue fontSize=52 fontColor=0.999993 0.999993 0.999993 1 alignment=center");
}

// The movies-spot template supplies colour, stroke and bold, with alignment taken from its
// paragraph style.
TEST_F(TitleBuilder, TemplateStyleWithNothingAdded) {
  install_template(home.path(), TemplateSpot::movies);
  Built b = build(st, {"x"});
  EXPECT_EQ(attrs_of(b.defined_style()),
            "font=Helvetica Neue fontSize=52 bold=1 fontColor=0.999996 1 1 1 strokeColor=0 0 0 1 strokeWidth=-4 "
            "alignment=center");
  // A template without a paragraph style gives no alignment.
  install_template(home.path(), TemplateSpot::container,
                   "<t><style><parameter name='Font'><font>Futura-Medium</font></parameter></style></t>");
  Built c = build(st, {"x"});
  EXPECT_EQ(attrs_of(c.defined_style()), "font=Futura fontSize=52 fontColor=1 1 1 1");
}

// End to end: ensure_effect and compute_and_set_subtitle_lane run first, since make_title reads
// the effect id and the lane from them. Two titles are appended to the clip, and the saved file
// must pass the 1.11 DTD with no errors.
TEST_F(TitleBuilder, BuiltTitlesValidateAgainstTheDtd) {
  install_template(home.path(), TemplateSpot::movies);
  LogCapture log(st);
  auto doc = parse_doc(
      "<?xml version='1.0'?><fcpxml version='1.11'><resources>"
      "<format id='r1' frameDuration='1001/30000s' width='1920' height='1080'/>"
      "<asset id='r2' name='a' start='0s' duration='100s' hasVideo='1' format='r1'>"
      "<media-rep kind='original-media' src='file:///tmp/a.mov'/></asset></resources>"
      "<library><event name='e'><project name='p'><sequence format='r1' duration='10s' tcStart='0s'><spine>"
      "<asset-clip ref='r2' offset='0s' duration='10s' name='a'><marker start='1s' duration='1001/30000s' value='m'/></asset-clip>"
      "</spine></sequence></project></event></library></fcpxml>");
  xmlNode* root = root_of(doc);
  const std::string effect = detail::ensure_effect(st, root);
  compute_and_set_subtitle_lane(st, root);
  xmlNode* clip = core::first_descendant(root, "asset-clip");
  for (long long i = 1; i <= 2; ++i)
    detail::append_to_asset_clip(clip, detail::make_title(st, doc.get(), effect, {"line " + std::to_string(i), "two"},
                                            Rational(i), Rational(59059, 30000), Rational(30000), Rational(30000), i));
  testkit::TempDir out;
  const fs::path file = out / "out.fcpxml";
  core::save_fcpxml(doc.get(), file);
  EXPECT_EQ(testkit::fcpxml_dtd_errors(file, "1.11"), "");
}

}  // namespace
}  // namespace quillomark::subtitle_injector
