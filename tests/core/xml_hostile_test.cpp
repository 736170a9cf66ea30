// The reader under documents made to be slow or loud: whatever error comes
// first, reading stops there, and libxml2 never prints a line of its own.
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/xml.hpp"
#include "testkit.hpp"

namespace {

namespace core = quillomark::core;
namespace tk = quillomark::testkit;
namespace fs = std::filesystem;

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// <!ATTLIST element a0 <type> ... a<n - 1> <type>>
std::string attribute_list(const std::string& element, int n, const std::string& type) {
  std::string out = "<!ATTLIST " + element;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + " " + type;
  return out + ">";
}

// The refusal of every internal subset below, all of which open on line 1.
const std::string SUBSET_REFUSED =
    "test.xml:1: 문서에 내부 DTD 부분집합이 있음 - 내부 DTD 부분집합을 쓰는 문서는 읽지 않음";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Standard error sent to /dev/null for the life of the object: a test whose
// fault would make libxml2 print hundreds of megabytes prints them nowhere.
class StderrDropped {
 public:
  StderrDropped() : saved_(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 2);
    ::close(null);
  }
  ~StderrDropped() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  StderrDropped(const StderrDropped&) = delete;
  StderrDropped& operator=(const StderrDropped&) = delete;

 private:
  int saved_;
};

// libxml2 reads on after the first error that makes a document not
// well-formed, without the hooks that refused attribute defaults and still
// refuse piles of namespace declarations, so one early error brought their
// cost back: each of these took from half a minute to minutes. Reading
// stops at that first error, whatever it is and wherever the parser is in
// the document; an internal subset, wherever its error, is refused before
// any of it is read.
TEST(XmlStops, SlowDeclarationsBehindAnEarlyErrorAreAnsweredInSeconds) {
  // 1,000 defaults for <e>, then 50,000 of them (200 KB).
  const std::string defaults = attribute_list("e", 1000, "CDATA \"1\"") + "]>";
  const std::string elements = "<fcpxml>" + repeat("<e/>", 50000) + "</fcpxml>";
  // 160 nested elements of 1,000 namespace declarations each (2.4 MB), then
  // 330,000 prefixed names (2.7 MB), each looked up through all of them.
  const auto short_name = [](int n) {
    std::string name;
    do name.insert(name.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    while ((n /= 36) > 0);
    return name;
  };
  std::string namespaces;
  for (int level = 0; level < 160; ++level) {
    namespaces += "<n";
    for (int i = 0; i < 1000; ++i) namespaces += " xmlns:p" + short_name(level * 1000 + i) + "='u'";
    namespaces += ">";
  }
  std::string prefixed = "<p0:e";
  for (const char attribute : std::string("abcdfghijk")) prefixed += std::string(" p0:") + attribute + "=''";
  namespaces += repeat(prefixed + "/>", 30000) + repeat("</n>", 160);
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // the refusal, whole
  };
  const Case cases[] = {
      {"a double hyphen in a comment of the internal subset", "<!DOCTYPE fcpxml [<!-- x -- y -->" + defaults + elements,
       SUBSET_REFUSED},
      {"the same in a comment beyond ASCII", "<!DOCTYPE fcpxml [<!-- 가 -- y -->" + defaults + elements,
       SUBSET_REFUSED},
      {"an XML declaration libxml2 cannot read",
       "<?xml version=\"1.0\" standalone=\"maybe\"?><!DOCTYPE fcpxml [" + defaults + elements, SUBSET_REFUSED},
      {"the same in another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"maybe\"?><!DOCTYPE fcpxml [" + defaults + elements,
       SUBSET_REFUSED},
      // The same errors before slow elements, where libxml2 still reads them.
      {"a double hyphen in a comment", "<fcpxml><!-- x -- y -->" + namespaces + "</fcpxml>",
       "test.xml:1: Double hyphen within comment: <!-- x "},
      // libxml2 reads such a comment another way, and puts its state back after it.
      {"the same in a comment beyond ASCII", "<fcpxml><!-- 가 -- y -->" + namespaces + "</fcpxml>",
       "test.xml:1: Comment must not contain '--' (double-hyphen)"},
      // The rest of a document in another encoding is converted as the parser goes.
      {"an XML declaration libxml2 cannot read, in another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"maybe\"?><fcpxml>" + namespaces + "</fcpxml>",
       "test.xml:1: standalone accepts only 'yes' or 'no'"},
      {"a duplicate attribute", "<fcpxml a=\"1\" a=\"2\">" + namespaces + "</fcpxml>",
       "test.xml:1: Attribute a redefined"},
      {"an end tag that closes nothing open", "<fcpxml>\n<a></b>" + namespaces + "</a></fcpxml>",
       "test.xml:2: Opening and ending tag mismatch: a line 2 and b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    try {
      core::parse_xml_memory(c.text, "test.xml");
      ADD_FAILURE() << "parsed";
    } catch (const core::XmlParseError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_LT(seconds_since(start), 15.0);
  }
}

// libxml2 compares each value of an attribute's enumeration, or of a
// NOTATION list, with every value before it, inside the one declaration:
// 200,000 values (1.5 MB) took a minute or more, and the document was
// refused only at the end, whether an error came before the list or after
// it. An internal subset is refused before libxml2 reads any of it, so
// each is answered at once, in the sanitizer build too.
TEST(XmlStops, EnumerationsOfAnInternalSubsetAreRefusedAtOnce) {
  // <!ATTLIST e a <kind>(<prefix>0|<prefix>1|...) #IMPLIED>, 200,000 values.
  const auto list = [](const std::string& kind, const std::string& prefix) {
    std::string out = "<!ATTLIST e a " + kind + "(";
    for (int i = 0; i < 200000; ++i) out += (i == 0 ? "" : "|") + prefix + std::to_string(i);
    return out + ") #IMPLIED>";
  };
  const std::string enumeration = list("", "t");
  const std::string notations = list("NOTATION ", "n");
  ASSERT_GT(enumeration.size(), 1400000u);
  const std::string body = "]>\n<fcpxml><e/></fcpxml>";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"an enumeration", "<!DOCTYPE fcpxml [" + enumeration + body},
      {"a NOTATION list", "<!DOCTYPE fcpxml [" + notations + body},
      {"an enumeration behind an error", "<!DOCTYPE fcpxml [<!-- x -- y -->" + enumeration + body},
      {"a NOTATION list behind an error", "<!DOCTYPE fcpxml [<!ELEMENT>" + notations + body},
      {"an enumeration before an error", "<!DOCTYPE fcpxml [" + enumeration + "]>\n<fcpxml><a></b></fcpxml>"},
      {"a NOTATION list before an error", "<!DOCTYPE fcpxml [" + notations + "<!ATTLIST e b CDATA>" + body},
      {"an enumeration behind an XML declaration libxml2 cannot read",
       "<?xml version=\"1.0\" standalone=\"maybe\"?><!DOCTYPE fcpxml [" + enumeration + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    try {
      core::parse_xml_memory(c.text, "test.xml");
      ADD_FAILURE() << "parsed";
    } catch (const core::XmlDeclarationsRefused& e) {
      EXPECT_EQ(e.what(), SUBSET_REFUSED);
    }
    EXPECT_LT(seconds_since(start), 2.0);
  }
}

// The refusal names the error where the document goes wrong, not the last
// one libxml2 would report reading on (the end of the document, where what
// the first error left open is still open).
TEST(XmlStops, TheRefusalNamesTheFirstError) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"a stray quote in a tag", "<fcpxml>\n<a b=\"1\" \"c\"/>\n<d/>\n</fcpxml>\n<x/>",
       "test.xml:2: error parsing attribute name"},
      {"an unescaped '<' in a value", "<fcpxml>\n<a b=\"<\"/>\n</fcpxml>",
       "test.xml:2: Unescaped '<' not allowed in attributes values"},
      {"a comment left open", "<fcpxml>\n<!-- note -\n</fcpxml>", "test.xml:3: Comment not terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      core::parse_xml_memory(c.text, "test.xml");
      ADD_FAILURE() << "parsed";
    } catch (const core::XmlParseError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// The validity messages of libxml2's ID and attribute tables went to
// standard error whatever the parse options said, each with a raw line of
// the document, and so did some of what libxml2 reports about a tree, a
// save or an XPath expression. None of it reaches standard error now.
TEST(XmlQuiet, TheLibraryPrintsNothingOfItsOwn) {
  const std::string forged = "x&#10;[DONE] FORGED&#10;";
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"ID attributes declared three to an element",
       "<!DOCTYPE fcpxml [" + attribute_list("e", 3, "ID #IMPLIED") + "]><fcpxml><e a0='x' a1='x' a2='y'/></fcpxml>",
       false},
      {"a taken xml:id, a forged line in it",
       "<fcpxml><a xml:id='" + forged + "'/><b xml:id='" + forged + "'/></fcpxml>", true},
      {"a thousand taken xml:id", "<fcpxml>" + repeat("<a xml:id='x'/>", 1000) + "</fcpxml>", true},
      {"a taken declared ID", "<!DOCTYPE fcpxml [<!ATTLIST a i ID #IMPLIED>]><fcpxml><a i='x'/><a i='x'/></fcpxml>",
       false},
      {"IDs and a taken xml:id before an error",
       "<!DOCTYPE fcpxml [" + attribute_list("e", 3, "ID #IMPLIED") + "]><fcpxml><a xml:id='" + forged +
           "'/><b xml:id='" + forged + "'/><c></fcpxml>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    try {
      core::XmlDocPtr doc = core::parse_xml_memory(c.text, "test.xml");
      EXPECT_TRUE(c.parses);
      // What the tools do with a document read: copies (which register
      // copied IDs again), saves and XPath, whose unknown function libxml2
      // reported on standard error.
      xmlNode* root = core::root_element(doc.get());
      for (xmlNode* n : core::child_elements(root)) core::append_child(root, core::deep_copy(n, doc.get()));
      core::serialize_fcpxml(doc.get());
      EXPECT_THROW(core::xpath_nodes(doc.get(), "//a[@"), std::invalid_argument);
      EXPECT_THROW(core::xpath_nodes(doc.get(), "count(//*) + unknown()"), std::invalid_argument);
    } catch (const core::XmlParseError& e) {
      EXPECT_FALSE(c.parses) << e.what();
    }
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// libxml2 keeps declarations, names and IDs in tables that hash short names
// to a handful of chains, so each entry costs more than the one before: at
// the size cap such a document took many minutes (3,000 lists of 1,000 ID
// attributes, 50 MB: 8 minutes). An internal subset, of however many
// declarations, is refused before it is read; a document of more distinct
// names than MAX_DISTINCT_NAMES is refused, and no ID is kept at all.
TEST(XmlBounds, DeclarationsNamesAndIdsAreBounded) {
  const int declarations = 10000;
  const int names = static_cast<int>(core::MAX_DISTINCT_NAMES);
  // `n` of `make(i)` in a row.
  const auto many = [](int n, const auto& make) {
    std::string out;
    for (int i = 0; i < n; ++i) out += make(std::to_string(i));
    return out;
  };
  const auto lists = [&](int n) {
    return many(n / 1000, [](const std::string& i) { return attribute_list("e" + i, 1000, "ID #IMPLIED"); });
  };
  const auto elements = [&](int n) {
    return many(n, [](const std::string& i) { return "<!ELEMENT e" + i + " EMPTY>"; });
  };
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;  // none: read
  };
  const Case cases[] = {
      {"10,000 declarations, as lists of 1,000 IDs",
       "<!DOCTYPE fcpxml [" + lists(declarations - 1000) + "<!ATTLIST fcpxml i ID #IMPLIED" +
           many(999, [](const std::string& i) { return " j" + i + " CDATA #IMPLIED"; }) +
           ">]><fcpxml i='  a  b '><e0 a0='x'/></fcpxml>",
       SUBSET_REFUSED},
      {"one more", "<!DOCTYPE fcpxml [" + lists(declarations) + "\n<!ATTLIST fcpxml i CDATA #IMPLIED>]><fcpxml/>",
       SUBSET_REFUSED},
      {"element declarations", "<!DOCTYPE fcpxml [" + elements(declarations + 1) + "]><fcpxml/>", SUBSET_REFUSED},
      {"notations and element declarations",
       "<!DOCTYPE fcpxml [" + elements(declarations / 2) +
           many(declarations / 2 + 1, [](const std::string& i) { return "<!NOTATION n" + i + " SYSTEM 'x'>"; }) +
           "]><fcpxml/>",
       SUBSET_REFUSED},
      {"element names", "<fcpxml>\n" + many(names, [](const std::string& i) { return "<e" + i + "/>"; }) + "</fcpxml>",
       "test.xml:2: 서로 다른 이름이 100000개 넘게 쓰임 - 이름을 이렇게 많이 쓰는 문서는 읽지 않음"},
      {"attribute names",
       "<fcpxml>" + many(names, [](const std::string& i) { return "<e a" + i + "=''/>"; }) + "</fcpxml>",
       "test.xml:1: 서로 다른 이름이 100000개 넘게 쓰임 - 이름을 이렇게 많이 쓰는 문서는 읽지 않음"},
      {"instruction targets",
       "<fcpxml>" + many(names, [](const std::string& i) { return "<?p" + i + "?>"; }) + "</fcpxml>",
       "test.xml:1: 서로 다른 이름이 100000개 넘게 쓰임 - 이름을 이렇게 많이 쓰는 문서는 읽지 않음"},
      {"names below the bound",
       "<fcpxml>" + many(names - 100, [](const std::string& i) { return "<e" + i + "/>"; }) + "</fcpxml>", ""},
      {"200,000 xml:id of their own",
       "<fcpxml>" + many(200000, [](const std::string& i) { return "<e xml:id='i" + i + "'/>"; }) + "</fcpxml>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    try {
      core::XmlDocPtr doc;
      {
        const StderrDropped dropped;
        doc = core::parse_xml_memory(c.text, "test.xml");
      }
      EXPECT_EQ(c.refusal, "") << "parsed";
      EXPECT_EQ(xmlGetID(doc.get(), BAD_CAST "i0"), nullptr);
    } catch (const core::XmlDeclarationsRefused& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
    EXPECT_LT(seconds_since(start), 10.0);
  }
}

// The same through a tool: its standard error for a document holding
// forged xml:id values is exactly what it is for the same document without
// them, and one that also holds ID lists in an internal subset is refused
// in the tool's one line.
TEST(XmlQuietTool, StandardErrorHoldsOnlyTheToolsOwnLines) {
  const std::string markers =
      "<chapter-marker start='0s' duration='1001/30000s' value='one'%1/>"
      "<chapter-marker start='30s' duration='1001/30000s' value='two'%1/>";
  const auto timeline = [&](const std::string& subset, const std::string& id) {
    std::string m = markers;
    for (std::size_t at = m.find("%1"); at != std::string::npos; at = m.find("%1")) m.replace(at, 2, id);
    return "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE fcpxml" + subset +
           ">\n<fcpxml version='1.11'><resources><format id='r1' frameDuration='1001/30000s'/>"
           "<asset id='r2' start='0s' duration='60s'/></resources><library><event name='e'><project name='p'>"
           "<sequence format='r1' duration='60s'><spine><asset-clip ref='r2' offset='0s' start='0s' duration='60s'>" +
           m + "</asset-clip></spine></sequence></project></event></library></fcpxml>\n";
  };
  const std::string ids = " [" + attribute_list("chapter-marker", 1000, "ID #IMPLIED") + "]";
  const std::string forged = " xml:id='x&#10;[DONE] FORGED&#10;'";
  // The tool's one line for a timeline whose subset opens on line 2.
  const std::string subset_refused =
      ":2: 문서에 내부 DTD 부분집합이 있음 - 내부 DTD 부분집합을 쓰는 문서는 읽지 않음\n";
  struct Case {
    const char* what;
    std::string hostile, plain;
    int exit_code;
    bool refused_for_its_subset;  // then its one line, instead of the plain document's
  };
  const Case cases[] = {
      {"forged ids", timeline("", forged), timeline("", ""), 0, false},
      {"the same before an error", timeline("", forged) + "<x/>", timeline("", "") + "<x/>", 2, false},
      {"ID lists and forged ids", timeline(ids, forged), "", 2, true},
      {"the same before an error", timeline(ids, forged) + "<x/>", "", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tk::TempDir dir;
    const fs::path timeline_file = dir / "timeline.fcpxml";
    const auto run = [&](const std::string& text) {
      tk::write_text(timeline_file, text);
      tk::write_text(dir / "chapters.json", R"({"chapters": []})");
      return tk::run_tool("extract_chapter_markers",
                          {"--fcpxml", timeline_file.string(), "--chapters-json", (dir / "chapters.json").string()});
    };
    const core::ProcessResult hostile = run(c.hostile);
    EXPECT_EQ(hostile.exit_code, c.exit_code) << hostile.err.substr(0, 2000);
    EXPECT_EQ(hostile.err.find("FORGED"), std::string::npos);
    if (c.refused_for_its_subset) {
      EXPECT_EQ(hostile.err, "[error] fcpxml 파싱 실패: " + timeline_file.string() + subset_refused);
      EXPECT_EQ(hostile.out, "");
      continue;
    }
    const core::ProcessResult plain = run(c.plain);
    EXPECT_EQ(plain.exit_code, c.exit_code) << plain.err;
    EXPECT_EQ(hostile.err.substr(0, 20000), plain.err);
    EXPECT_EQ(hostile.out, plain.out);
  }
}

}  // namespace
