#include "core/xml.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "testkit.hpp"

namespace {

namespace core = quillomark::core;
namespace tk = quillomark::testkit;
using core::XmlParseError;

using quillomark::testkit::FCPXML_HEADER;

core::XmlDocPtr parse(const std::string& text) { return core::parse_xml_memory(text, "test.xml"); }

// The refusal of a document whose internal subset opens on `line`.
std::string subset_refused(int line) {
  return "test.xml:" + std::to_string(line) +
         ": 문서에 내부 DTD 부분집합이 있음 - 내부 DTD 부분집합을 쓰는 문서는 읽지 않음";
}

// UTF-8 text as UTF-16 or UCS-4 code units of either byte order.
std::string encoded(const std::string& utf8, int unit, bool big_endian) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    std::vector<char32_t> units{cp};
    if (unit == 2 && cp > 0xFFFF) units = {0xD800 + ((cp - 0x10000) >> 10), 0xDC00 + ((cp - 0x10000) & 0x3FF)};
    for (const char32_t u : units)
      for (int k = 0; k < unit; ++k) {
        const int shift = 8 * (big_endian ? unit - 1 - k : k);
        out += static_cast<char>((u >> shift) & 0xFF);
      }
  }
  return out;
}

TEST(Xml, UnchangedDocumentRoundTripsAndValidates) {
  tk::TempDir tmp;
  const auto src = tk::fixture("xml/roundtrip_v1_11.fcpxml");
  auto doc = core::parse_xml_file(src);
  const auto out = tmp / "out.fcpxml";
  core::save_fcpxml(doc.get(), out);
  // Blank text, comments, attribute order, escapes and Korean text all
  // come back as they were.
  EXPECT_EQ(tk::read_text(out), tk::read_text(src));
  EXPECT_EQ(tk::fcpxml_dtd_errors(out, "1.11"), "");
}

TEST(Xml, DeclarationAndDoctypeReplaceWhateverTheSourceHad) {
  const std::string body = "<fcpxml version=\"1.10\">\n  <resources/>\n</fcpxml>\n";
  struct Case {
    const char* name;
    std::string prolog;
  };
  const Case cases[] = {
      {"none", ""},
      {"declaration only", "<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n"},
      {"system doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml SYSTEM \"FCPXMLv1_10.dtd\">\n"},
      {"public doctype", "<!DOCTYPE fcpxml PUBLIC \"-//Apple//DTD FCPXML//EN\" \"http://127.0.0.1:9/fcpxml.dtd\">\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse(c.prolog + body);
    EXPECT_EQ(core::serialize_fcpxml(doc.get()), FCPXML_HEADER + body);
  }
}

// A doctype with an internal subset is refused before libxml2 reads any of
// it, in whatever encoding the document is read and after whatever comes
// before it; the refusal names the line of its '['. A '[' in the doctype's
// literals, in markup before it or anywhere after it opens no subset, and
// such a document reads as any other.
TEST(Xml, AnInternalSubsetIsRefusedBeforeItIsRead) {
  const std::string body = "<fcpxml version=\"1.10\">[<![CDATA[ ]]>]</fcpxml>\n";
  std::string many = "<fcpxml";
  for (int i = 0; i < 1001; ++i) many += " a" + std::to_string(i) + "='1'";
  struct Case {
    const char* what;
    std::string text;
    int line;  // of the refusal; 0: read
  };
  const Case cases[] = {
      {"declarations", "<!DOCTYPE fcpxml [\n<!ELEMENT fcpxml ANY>\n]>\n" + body, 1},
      {"an empty subset", "<!DOCTYPE fcpxml []>" + body, 1},
      {"no blank before it", "<!DOCTYPE fcpxml[]>" + body, 1},
      {"after a system literal holding ']' and '>'", "<!DOCTYPE fcpxml SYSTEM \"a]>b.dtd\" []>" + body, 1},
      {"after a public identifier, on the next line", "<!DOCTYPE fcpxml PUBLIC '-//x//EN' \"[.dtd\"\n[]>" + body, 2},
      {"after a declaration, a comment, an instruction and blanks",
       "<?xml version=\"1.0\"?>\n<!-- <!DOCTYPE x> -->\n<?p ]>?>\n\t<!DOCTYPE\nfcpxml\n[]>" + body, 6},
      // libxml2 stops at the missing name before the '['.
      {"a doctype without a name", "<!DOCTYPE []>" + body, 1},
      {"before an element of 1,001 attributes", "<!DOCTYPE fcpxml []>" + many + "/>", 1},
      {"after a UTF-8 byte order mark", "\xEF\xBB\xBF<!DOCTYPE fcpxml []>" + body, 1},
      {"in UTF-16LE", encoded("\xEF\xBB\xBF<!DOCTYPE fcpxml\n[]>" + body, 2, false), 2},
      {"in UTF-16BE by its first characters",
       encoded("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE fcpxml []>" + body, 2, true), 1},
      {"in UCS-4", encoded("<?xml version=\"1.0\"?><!DOCTYPE fcpxml []>" + body, 4, true), 1},
      {"in a declared single-byte encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- caf\xe9 --><!DOCTYPE fcpxml []>" + body, 1},
      // What opens no subset.
      {"no doctype", body, 0},
      {"a doctype without one", "<!DOCTYPE fcpxml>\n" + body, 0},
      {"'[' in a system literal", "<!DOCTYPE fcpxml SYSTEM \"a[b].dtd\">" + body, 0},
      {"'[' in the system literal of a public identifier", "<!DOCTYPE fcpxml PUBLIC \"-//x//EN\" 'y[.dtd'>" + body, 0},
      {"'[' in a comment and an instruction before the doctype",
       "<!-- <!DOCTYPE x [ --><?p [?><!DOCTYPE fcpxml>" + body, 0},
      {"'[' in a literal, in UTF-16LE", encoded("\xEF\xBB\xBF<!DOCTYPE fcpxml SYSTEM '[.dtd'>" + body, 2, false), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      auto doc = parse(c.text);
      EXPECT_EQ(c.line, 0) << "parsed";
      EXPECT_TRUE(core::serialize_fcpxml(doc.get()).ends_with(body));
    } catch (const core::XmlDeclarationsRefused& e) {
      EXPECT_EQ(e.what(), subset_refused(c.line));
    }
  }
}

TEST(Xml, OtherEncodingsAreWrittenAsUtf8) {
  auto doc = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><fcpxml name=\"caf\xe9\"/>");
  EXPECT_EQ(core::serialize_fcpxml(doc.get()), FCPXML_HEADER + "<fcpxml name=\"caf\xc3\xa9\"/>\n");
}

TEST(Xml, FormattedOutputIndentsOnlyElementsWithoutText) {
  auto doc = parse("<fcpxml><a><b/></a><c>\n<d><e/></d></c></fcpxml>");
  EXPECT_EQ(core::serialize_fcpxml(doc.get()),
            FCPXML_HEADER + "<fcpxml>\n  <a>\n    <b/>\n  </a>\n  <c>\n<d><e/></d></c>\n</fcpxml>\n");
}

TEST(Xml, CommentsAndInstructionsAroundTheRootAreKept) {
  auto doc = parse("<!-- before --><?pi data?><fcpxml/><!-- after -->");
  EXPECT_EQ(core::serialize_fcpxml(doc.get()),
            FCPXML_HEADER + "<!-- before -->\n<?pi data?>\n<fcpxml/>\n<!-- after -->\n");
}

// A listener on a free local port: anything that tries to fetch a DTD from
// it over http would show up as a pending connection.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot open a local listener";
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  bool contacted() const {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return false;
    ::close(c);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(Xml, ExternalEntitiesAndDtdsAreNeitherFetchedNorExpanded) {
  tk::TempDir tmp;
  const std::string secret = (tmp / "secret.txt").string();
  tk::write_text(secret, "TOPSECRET");
  const std::string dtd = (tmp / "evil.dtd").string();
  tk::write_text(dtd,
                 "<!ATTLIST fcpxml injected CDATA \"TOPSECRET\">\n"
                 "<!ENTITY leak \"TOPSECRET\">\n");
  const std::string pe = (tmp / "evil.ent").string();
  tk::write_text(pe, "<!ENTITY leak \"TOPSECRET\">");
  Listener net;
  const std::string url = "http://127.0.0.1:" + std::to_string(net.port());

  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"external general entity",
       "<!DOCTYPE fcpxml [<!ENTITY x SYSTEM \"" + tk::file_uri(secret) + "\">]><fcpxml><a>&x;</a></fcpxml>"},
      {"local external DTD", "<!DOCTYPE fcpxml SYSTEM \"" + tk::file_uri(dtd) + "\"><fcpxml><a>&leak;</a></fcpxml>"},
      {"external parameter entity",
       "<!DOCTYPE fcpxml [<!ENTITY % p SYSTEM \"" + tk::file_uri(pe) + "\"> %p;]><fcpxml><a>&leak;</a></fcpxml>"},
      {"network DTD", "<!DOCTYPE fcpxml SYSTEM \"" + url + "/fcpxml.dtd\"><fcpxml><a/></fcpxml>"},
      {"network entity", "<!DOCTYPE fcpxml [<!ENTITY n SYSTEM \"" + url + "/e\">]><fcpxml><a>&n;</a></fcpxml>"},
      {"xinclude", "<fcpxml xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + tk::file_uri(secret) +
                       "\" parse=\"text\"/></fcpxml>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::XmlDocPtr doc;
    try {
      doc = parse(c.text);
    } catch (const XmlParseError& e) {
      // Refusing the document is as safe as keeping the reference.
      EXPECT_EQ(std::string(e.what()).find("TOPSECRET"), std::string::npos);
      continue;
    }
    xmlNode* root = core::root_element(doc.get());
    EXPECT_EQ(core::get_attr(root, "injected"), std::nullopt);
    // Saving twice also checks that saving leaves the tree intact.
    EXPECT_EQ(core::serialize_fcpxml(doc.get()), core::serialize_fcpxml(doc.get()));
    xmlChar* content = xmlNodeGetContent(root);
    std::string all = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    EXPECT_EQ(all.find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(core::serialize_fcpxml(doc.get()).find("TOPSECRET"), std::string::npos);
  }
  EXPECT_FALSE(net.contacted());
}

// No document may declare entities: every declaration stands in an internal
// subset, which is refused before a nested one could be expanded into an
// attribute value. Character and predefined references are plain text and
// pass.
TEST(Xml, DocumentsDeclaringEntitiesAreRefused) {
  std::string laughs = "<!DOCTYPE fcpxml [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><fcpxml><event name=\"&l9;\">&l9;</event></fcpxml>";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"used in an attribute", "<!DOCTYPE fcpxml [<!ENTITY who \"Kim\">]><fcpxml><b c=\"x&who;\"/></fcpxml>"},
      {"used in text", "<!DOCTYPE fcpxml [<!ENTITY who \"Kim\">]><fcpxml><b>&who;</b></fcpxml>"},
      {"declared and never used", "<!DOCTYPE fcpxml [<!ENTITY who \"Kim\">]><fcpxml/>"},
      {"a parameter entity", "<!DOCTYPE fcpxml [<!ENTITY % p \"x\">]><fcpxml/>"},
      {"an unparsed entity",
       "<!DOCTYPE fcpxml [<!NOTATION n SYSTEM \"n\"><!ENTITY e SYSTEM \"e.bin\" NDATA n>]><fcpxml/>"},
      {"nested declarations", laughs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const core::XmlDeclarationsRefused& e) {
      EXPECT_EQ(e.what(), subset_refused(1));
    }
  }
  // A reference to an entity of an external DTD, which is never loaded, is
  // no plain text either.
  try {
    parse("<!DOCTYPE fcpxml SYSTEM \"none.dtd\"><fcpxml><b c=\"&ghost;\">&ghost;</b></fcpxml>");
    ADD_FAILURE() << "parsed";
  } catch (const core::XmlEntitiesRefused& e) {
    EXPECT_STREQ(e.what(), "test.xml: entity 참조 &ghost; 가 있음 - entity 를 쓰는 문서는 읽지 않음");
  }

  auto plain = parse("<fcpxml a=\"&amp;&#65;\"><b>&lt;x&#x41;</b></fcpxml>");
  xmlNode* root = core::root_element(plain.get());
  EXPECT_EQ(core::first_entity_ref(root), nullptr);
  EXPECT_EQ(core::get_attr(root, "a"), "&A");
  // A reference put into a tree by hand is still found.
  xmlAddChild(core::first_child_element(root, "b"), xmlNewReference(plain.get(), BAD_CAST "&who;"));
  const xmlNode* ref = core::first_entity_ref(root);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(core::node_name(ref), "who");
}

TEST(Xml, BadInputIsAParseErrorNamingTheSource) {
  tk::TempDir tmp;
  struct Case {
    const char* name;
    std::string text;
    const char* where;
  };
  const Case cases[] = {
      {"unclosed", "<fcpxml>\n<a>\n</fcpxml>", "test.xml:3"},
      {"empty", "", "test.xml"},
      {"not xml", "{\"json\": true}", "test.xml:1"},
      {"two roots", "<a/><b/>", "test.xml:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const XmlParseError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(core::parse_xml_file(tmp / "missing.fcpxml"), XmlParseError);
}

// An element of more attributes than any timeline carries is refused before
// libxml2 reads it: libxml2 checks each attribute against every one before
// it, so 40,000 of them take seconds. Quoted values and text are not
// counted, and no markup hides an element from the count.
TEST(Xml, AnElementOfOverAThousandAttributesIsRefused) {
  const auto attributes = [](int from, int to, const std::string& name = "a") {
    std::string s;
    for (int i = from; i < to; ++i) s += " " + name + std::to_string(i) + "=\"1\"";
    return s;
  };
  const auto declared = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += " a" + std::to_string(i) + " CDATA \"1\"";
    return s;
  };
  // ASCII text as UTF-16, with or without a byte order mark.
  const auto utf16 = [](const std::string& ascii, bool big_endian, bool bom) {
    std::string out = bom ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  std::string lookalike;  // 2,000 '=' that are no attributes
  for (int i = 0; i < 2000; ++i) lookalike += " x" + std::to_string(i) + "=1";
  const std::string element = "<e" + attributes(0, 1001) + "/>";
  std::string utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r>" + element + "</r>";
  for (std::size_t at = utf7.find('=', 40); at != std::string::npos; at = utf7.find('=', at))
    utf7.replace(at, 1, "+AD0-");
  // What the refusal says: the bound, or the internal subset, which is
  // refused before the count; empty: the document is read.
  const std::string bound = "1000개 넘게";
  const std::string subset = "내부 DTD 부분집합이 있음";
  const std::string lookalikes = "<r v=\"" + lookalike + ">\" w='&lt;" + lookalike + "'>" + lookalike +
                                 "<!-- a=b --><![CDATA[a=b]]><?p a=b?>" + lookalike + "</r>";
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;
  };
  const Case cases[] = {
      {"1,000 attributes", "<r" + attributes(0, 1000) + "/>", ""},
      {"1,001 attributes", "<r>\n" + element + "</r>", bound},
      {"1,001 namespace declarations", "<r" + attributes(0, 1001, "xmlns:p") + "/>", bound},
      {"1,000 declared for one element", "<!DOCTYPE r [<!ATTLIST r" + declared(0, 1000) + ">]><r/>", subset},
      {"1,001 declared for one element in two lists",
       "<!DOCTYPE r [<!ATTLIST r" + declared(0, 600) + "><!ATTLIST r" + declared(600, 1001) + ">]><r/>", subset},
      {"UTF-16, 1,000", utf16("<r" + attributes(0, 1000) + "/>", false, true), ""},
      {"UTF-16 by its byte order mark", utf16("<r>" + element + "</r>", false, true), bound},
      {"UTF-16 by its first characters",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>" + element + "</r>", true, false), bound},
      {"UTF-7 writing each '=' as +AD0-", utf7, bound},
      {"'=' in values and text, '<' in the DOCTYPE",
       "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"a=b<!--.dtd\">" + lookalikes, ""},
      {"the same with default values in an internal subset",
       "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"a=b<!--.dtd\" [<!ELEMENT r ANY><!--a--><?p?>"
       "<!ATTLIST r v CDATA \"x=y>\">]>" +
           lookalikes,
       subset},
      // Nothing is passed over: markup libxml2 passes over is counted too.
      {"in a comment", "<r><!--<x" + lookalike + ">--></r>", bound},
      {"in CDATA", "<r><![CDATA[<x" + lookalike + ">]]></r>", bound},
      {"in an instruction", "<r><?p" + lookalike + "?></r>", bound},
      // An instruction libxml2 reads whole, whose "<!--" a scan that took
      // it for a tag would pass over to the next "-->", past the element.
      {"behind an instruction of a target beyond ASCII", "<r><?가 <!-- ?>" + element + "<!-- --></r>", bound},
      {"behind an instruction of a 1,001-character target",
       "<r><?" + std::string(1001, 't') + " <!-- ?>" + element + "<!-- --></r>", bound},
      // Where libxml2 gives up on a part and reads on as markup, so does the count.
      {"after a stray quote", "<r><a \"> " + element + "</r>", bound},
      {"in an instruction without a target", "<r><? " + element + " ?></r>", bound},
      {"in a comment a control character cuts short", "<r><!-- \x01 " + element + " --></r>", bound},
      {"after an XML declaration cut short", "<?xml version=\"1.0\" x> " + element + " ?>", bound},
      {"after a DOCTYPE literal that opens a comment", "<!DOCTYPE r SYSTEM \"<!--\"><r>" + element + "<!-- --></r>",
       bound},
      {"the same with declarations in an internal subset",
       "<!DOCTYPE r SYSTEM \"<!--\" [<!ATTLIST r" + declared(0, 1001) + ">]><!-- --><r/>", subset},
      {"in a literal of a DOCTYPE libxml2 cannot read", "<!DOCTYPE r \"" + element + "\">", bound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      parse(c.text);
      EXPECT_EQ(c.refusal, "") << "parsed";
    } catch (const XmlParseError& e) {
      const std::string what = e.what();
      EXPECT_NE(c.refusal, "") << what;
      EXPECT_EQ(what.rfind("test.xml:", 0), 0u) << what;
      EXPECT_NE(what.find(c.refusal), std::string::npos) << what;
    }
  }
  try {
    parse("<r>\n" + element + "</r>");
  } catch (const XmlParseError& e) {
    EXPECT_STREQ(e.what(), "test.xml:2: 한 요소에 속성이 1000개 넘게 있음 - 읽지 않음");
  }
}

// Names and libxml2's messages keep to one line whatever they hold.
TEST(Xml, MessagesAreOneLine) {
  std::string many = "<r";
  for (int i = 0; i < 1001; ++i) many += " a" + std::to_string(i) + "='1'";
  many += "/>";
  struct Case {
    const char* what;
    std::string name, text, start, holds;
  };
  const Case cases[] = {
      {"a name with a line break", "a\n[DONE] b.fcpxml", "<r>", "a\\n[DONE] b.fcpxml:1: ", ""},
      {"a message quoting the document", "t.xml", "<r/><!--\n[DONE] x -- y-->",
       "t.xml:", "within comment: <!--\\n[DONE] x"},
      {"too many attributes", "a\n[DONE] b.fcpxml", many, "a\\n[DONE] b.fcpxml:1: 한 요소에", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      core::parse_xml_memory(c.text, c.name);
      ADD_FAILURE() << "parsed";
    } catch (const XmlParseError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(c.start, 0), 0u) << what;
      EXPECT_NE(what.find(c.holds), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// Declarations that make a small document take hours to read: attribute
// defaults, which libxml2 adds to every element they name, each checked
// against every attribute before it (they stand in an internal subset,
// refused before it is read); and namespace declarations in scope, through
// which every prefixed name is looked up. The hostile inputs are a few
// hundred kilobytes, which took the reader minutes before the refusal.
TEST(XmlHostile, DeclarationsThatMakeReadingSlowAreRefused) {
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // <!ATTLIST element p0 CDATA "1" ... >, `n` definitions ending in `tail`.
  const auto attribute_list = [](const std::string& element, int n, const std::string& tail) {
    std::string out = "<!ATTLIST " + element;
    for (int i = 0; i < n; ++i) out += " p" + std::to_string(i) + " CDATA " + tail;
    return out + ">";
  };
  // An element declaring prefixes p<from> .. p<to - 1>.
  const auto declaring = [](const std::string& name, int from, int to) {
    std::string out = "<" + name;
    for (int i = from; i < to; ++i) out += " xmlns:p" + std::to_string(i) + "=\"urn:x\"";
    return out + ">";
  };
  const std::string md_document =
      "<!DOCTYPE fcpxml [" + attribute_list("md", 1000, "\"1\"") +
      "]><fcpxml version=\"1.11\"><resources><asset id=\"r1\" name=\"a\" start=\"0s\" duration=\"1s\"><metadata>" +
      repeat("<md key=\"k\" value=\"v\"/>", 16000) + "</metadata></asset></resources></fcpxml>";
  // 20 nested elements of 1,000 declarations each, then prefixed names.
  std::string nested;
  for (int level = 0; level < 20; ++level) nested += declaring("n", level * 1000, level * 1000 + 1000);
  nested += repeat("<p0:e p0:a=\"1\"/>", 10000) + repeat("</n>", 20);
  // The bound exactly, split over nested elements, then once more below it;
  // and siblings at the bound, which never have more than it in scope.
  const int half = static_cast<int>(core::MAX_NAMESPACES_IN_SCOPE / 2);
  const int bound = static_cast<int>(core::MAX_NAMESPACES_IN_SCOPE);
  const std::string at_bound = "<r>" + declaring("a", 0, half) + declaring("b", half, bound) + "<p0:x/></b></a>";
  const std::string siblings = "<r>" + repeat(declaring("a", 0, bound) + "<p1:x/></a>", 3) + "</r>";

  struct Case {
    const char* what;
    std::string text;
    bool refused;
    std::string names;  // in the message of a refusal
  };
  const std::string subset = subset_refused(1);
  const Case cases[] = {
      {"1,000 defaults on a short name, used often",
       "<!DOCTYPE r [" + attribute_list("e", 1000, "\"1\"") + "]><r>" + repeat("<e/>", 80000) + "</r>", true, subset},
      {"1,000 defaults on the editor's md", md_document, true, subset},
      {"one default", "<!DOCTYPE fcpxml [<!ATTLIST fcpxml p CDATA \"1\">]><fcpxml/>", true, subset},
      {"a fixed value", "<!DOCTYPE fcpxml [<!ATTLIST fcpxml p CDATA #FIXED \"1\">]><fcpxml/>", true, subset},
      {"a default after definitions without one",
       "<!DOCTYPE fcpxml [<!ATTLIST fcpxml a CDATA #IMPLIED b (x|y) \"x\">]><fcpxml/>", true, subset},
      {"a defaulted namespace declaration", "<!DOCTYPE r [<!ATTLIST r xmlns:p CDATA \"urn:x\">]><r><p:x/></r>", true,
       subset},
      {"definitions without defaults",
       "<!DOCTYPE fcpxml [<!ATTLIST fcpxml a CDATA #IMPLIED b ID #REQUIRED>]><fcpxml b=\"x\"/>", true, subset},
      {"20,000 namespace declarations in scope", nested, true, "test.xml:1: namespace 선언이 한 번에 64개"},
      {"one past the bound, below it",
       "<r>" + declaring("a", 0, bound) + declaring("b", bound, bound + 1) + "</b></a></r>", true, "64개 넘게"},
      {"one past the bound, on a later line", "<r>\n" + declaring("a", 0, bound + 1) + "</a></r>", true,
       "test.xml:2: "},
      // What a document may still declare.
      {"the bound, nested", at_bound + "</r>", false, ""},
      {"siblings at the bound", siblings, false, ""},
      {"a doctype without a subset", "<!DOCTYPE fcpxml>\n<fcpxml version=\"1.11\"/>", false, ""},
      {"the editor's own form", tk::read_text(tk::fixture("xml/roundtrip_v1_11.fcpxml")), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      auto doc = parse(c.text);
      EXPECT_FALSE(c.refused) << "parsed";
      EXPECT_NE(core::root_element(doc.get()), nullptr);
    } catch (const core::XmlDeclarationsRefused& e) {
      const std::string what = e.what();
      EXPECT_TRUE(c.refused) << what;
      EXPECT_EQ(what.rfind("test.xml:", 0), 0u) << what;
      EXPECT_NE(what.find(c.names), std::string::npos) << what;
      EXPECT_NE(what.find("읽지 않음"), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  try {
    parse("<!DOCTYPE fcpxml [<!ATTLIST md p CDATA \"1\">]><fcpxml/>");
    ADD_FAILURE() << "parsed";
  } catch (const XmlParseError& e) {
    EXPECT_EQ(e.what(), subset);
  }
}

// A source without an encoding declaration, in an encoding libxml2 knows by
// the first bytes alone, is written as UTF-8 text like every other: the
// editor's own timeline, re-encoded and stripped of its declaration, saves
// to the very bytes it came from.
TEST(XmlEncoding, SourcesWithoutAnEncodingDeclarationAreWrittenAsUtf8Text) {
  const std::string original = tk::read_text(tk::fixture("xml/roundtrip_v1_11.fcpxml"));
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  ASSERT_EQ(original.rfind(declaration, 0), 0u);
  const std::string body = original.substr(declaration.size());
  const std::string version_only = "<?xml version=\"1.0\"?>\n" + body;
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-8 without a declaration", body},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + body},
      {"UTF-8, a declaration without an encoding", version_only},
      {"UTF-16LE with a byte order mark", encoded("\xEF\xBB\xBF" + body, 2, false)},
      {"UTF-16BE with a byte order mark", encoded("\xEF\xBB\xBF" + body, 2, true)},
      {"UTF-16LE by its first characters", encoded(version_only, 2, false)},
      {"UTF-16BE by its first characters", encoded(version_only, 2, true)},
      {"UTF-16LE with a mark and a declaration without an encoding", encoded("\xEF\xBB\xBF" + version_only, 2, false)},
      {"UCS-4 by its first characters", encoded(version_only, 4, true)},
      {"UCS-4 without a declaration", encoded(body, 4, true)},
  };
  tk::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = parse(c.bytes);
    const xmlChar* encoding_before = doc->encoding;
    const std::string out = core::serialize_fcpxml(doc.get());
    EXPECT_EQ(doc->encoding, encoding_before);  // the document is left as it was
    EXPECT_EQ(out.find("&#x"), std::string::npos);
    EXPECT_NE(out.find("name=\"인터뷰\""), std::string::npos);
    EXPECT_NE(out.find("안녕하세요"), std::string::npos);
    EXPECT_EQ(out, original);
    const auto file = tmp / "out.fcpxml";
    core::save_fcpxml(doc.get(), file);
    EXPECT_EQ(tk::read_text(file), original);
  }
}

// A source that says it is UTF-8 is written as it always was, and one in
// UTF-8 that does not say so is written the same: the escapes the output
// needs stay (quotes, markup characters, line breaks and tabs in values),
// everything else comes back as it was.
TEST(XmlEncoding, Utf8SourcesAreWrittenAsBefore) {
  const std::string body =
      "<fcpxml version=\"1.11\">\n"
      "  <event name=\"행사 &amp; &quot;따옴표&quot; &lt;&gt; 'x'\" note=\"두&#10;줄&#9;탭\">\n"
      "    <text-style>안녕 &lt;세계&gt; &amp; é ☃ 😀</text-style>\n"
      "  </event>\n"
      "</fcpxml>\n";
  for (const std::string& prolog : {std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"),
                                    std::string("<?xml version=\"1.0\"?>\n"), std::string()}) {
    SCOPED_TRACE(prolog);
    auto doc = parse(prolog + body);
    EXPECT_EQ(core::serialize_fcpxml(doc.get()), FCPXML_HEADER + body);
  }
}

TEST(Xml, SaveFailureLeavesNoFile) {
  tk::TempDir tmp;
  auto doc = parse("<fcpxml/>");
  EXPECT_THROW(core::save_fcpxml(doc.get(), tmp / "no-such-folder" / "out.fcpxml"), std::exception);
  EXPECT_FALSE(std::filesystem::exists(tmp / "no-such-folder"));
}

TEST(Xml, ChildrenAttributesTextAndTail) {
  auto doc = parse("<r>head<a id=\"1\" x=\"1\" y=\"2\"/>tail-a<b/><a id=\"2\">in<c/></a><!--c-->t</r>");
  xmlNode* r = core::root_element(doc.get());
  EXPECT_EQ(core::child_elements(r).size(), 3u);
  auto as = core::child_elements(r, "a");
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(core::first_child_element(r, "a"), as[0]);
  EXPECT_EQ(core::first_child_element(r, "b"), core::child_elements(r)[1]);
  EXPECT_EQ(core::first_child_element(r, "zz"), nullptr);
  EXPECT_EQ(core::element_index(as[1]), 2u);
  EXPECT_EQ(core::parent_element(as[0]), r);
  EXPECT_EQ(core::parent_element(r), nullptr);

  EXPECT_EQ(core::element_text(r), "head");
  EXPECT_EQ(core::element_tail(as[0]), "tail-a");
  EXPECT_EQ(core::element_text(as[1]), "in");
  EXPECT_EQ(core::element_text(as[0]), std::nullopt);
  EXPECT_EQ(core::element_tail(core::child_elements(r)[1]), std::nullopt);

  // Replacing a value keeps the attribute's place; new ones go last.
  core::set_attr(as[0], "x", "a & \"b\" <c>\n");
  core::set_attr(as[0], "z", "3");
  EXPECT_TRUE(core::remove_attr(as[0], "y"));
  EXPECT_FALSE(core::remove_attr(as[0], "y"));
  EXPECT_EQ(core::attr_names(as[0]), (std::vector<std::string>{"id", "x", "z"}));
  EXPECT_EQ(core::get_attr(as[0], "x"), "a & \"b\" <c>\n");
  EXPECT_EQ(core::get_attr(as[0], "missing"), std::nullopt);

  core::set_element_text(r, "new head");
  core::set_element_tail(as[0], std::nullopt);
  core::set_element_text(as[0], "inner");
  const std::string out = core::serialize_fcpxml(doc.get());
  EXPECT_NE(out.find("<r>new head<a id=\"1\" x=\"a &amp; &quot;b&quot; &lt;c&gt;&#10;\" z=\"3\">inner</a><b/>"),
            std::string::npos)
      << out;
  // And the text reads back through a fresh parse.
  auto again = parse(out);
  EXPECT_EQ(core::get_attr(core::first_child_element(core::root_element(again.get()), "a"), "x"),
            "a & \"b\" <c>\n");
}

TEST(Xml, DescendantsXPathAndIdIndex) {
  auto doc = parse(
      "<fcpxml><resources><format id=\"r1\"/><asset id=\"r2\"><media-rep/></asset></resources>"
      "<library><event><project><sequence format=\"r1\"><spine><clip id=\"r2\"/>"
      "<asset-clip ref=\"r2\"/></spine></sequence></project></event></library></fcpxml>");
  xmlNode* root = core::root_element(doc.get());
  std::vector<std::string> names;
  for (xmlNode* n : core::descendants(root)) names.emplace_back(core::node_name(n));
  EXPECT_EQ(names, (std::vector<std::string>{"resources", "format", "asset", "media-rep", "library",
                                              "event", "project", "sequence", "spine", "clip",
                                              "asset-clip"}));
  EXPECT_EQ(core::descendants(root, "asset-clip").size(), 1u);
  EXPECT_EQ(core::first_descendant(root, "sequence"), core::xpath_nodes(doc.get(), "//sequence")[0]);
  EXPECT_EQ(core::first_descendant(root, "nothing"), nullptr);
  xmlNode* spine = core::first_descendant(root, "spine");
  EXPECT_EQ(core::xpath_nodes(doc.get(), "./*", spine).size(), 2u);
  EXPECT_THROW(core::xpath_nodes(doc.get(), "//["), std::invalid_argument);

  core::IdIndex ids(root);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids.find("r1"), core::first_descendant(root, "format"));
  EXPECT_EQ(ids.find("r2"), core::first_descendant(root, "asset"));  // first in document order
  EXPECT_EQ(ids.find("r9"), nullptr);
}

TEST(Xml, DeepCopiesAreIndependentAndInsertAmongElements) {
  auto src = parse("<r>\n  <t name=\"a\"><x v=\"1\"/></t>\n  <u/>\n</r>");
  auto dst = parse("<s>\n  <k/>\n  <m/>\n</s>");
  xmlNode* t = core::first_child_element(core::root_element(src.get()), "t");
  xmlNode* s = core::root_element(dst.get());

  xmlNode* copy = core::insert_child_element(s, 1, core::deep_copy(t, dst.get()));
  core::set_attr(core::first_child_element(copy, "x"), "v", "2");
  EXPECT_EQ(core::get_attr(core::first_child_element(t, "x"), "v"), "1");
  EXPECT_EQ(copy->doc, dst.get());
  core::insert_child_element(s, 99, core::new_element(dst.get(), "end"));
  core::insert_child_element(s, 0, core::new_element(dst.get(), "first"));
  EXPECT_EQ(core::serialize_fcpxml(dst.get()),
            FCPXML_HEADER + "<s>\n  <first/><k/>\n  <t name=\"a\"><x v=\"2\"/></t><m/>\n<end/></s>\n");

  // Moving within a document and removing.
  xmlNode* m = core::first_child_element(s, "m");
  core::insert_before(core::first_child_element(s, "first"), core::detach(m));
  core::remove_node(core::first_child_element(s, "k"));
  core::append_child(copy, core::new_element(dst.get(), "y"));
  EXPECT_EQ(core::serialize_fcpxml(dst.get()),
            FCPXML_HEADER + "<s>\n  <m/><first/>\n  <t name=\"a\"><x v=\"2\"/><y/></t>\n<end/></s>\n");
  // The source is untouched by all of this.
  EXPECT_EQ(core::serialize_fcpxml(src.get()), FCPXML_HEADER + "<r>\n  <t name=\"a\"><x v=\"1\"/></t>\n  <u/>\n</r>\n");
}

}  // namespace
