#pragma once
// libxml2 with owning handles. Documents are parsed safely (no network, no
// entity expansion, no external DTD) and keep every blank text node, so the
// parts of a timeline that no tool touches are written back as they came.
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillomark::core {

// A document that is not well-formed XML (or cannot be read, or has an
// element of more than MAX_ATTRIBUTES_PER_ELEMENT attributes): the message
// names the source and libxml2's first error ("file.fcpxml:3: ..."), its
// control characters escaped. Reading stops at that error.
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A document that refers to an entity it does not declare (one of an
// external DTD, which is never loaded) is refused: no timeline of the
// editor uses any, and a document saved under a bare <!DOCTYPE fcpxml>
// could not declare it. (A document that declares entities has an internal
// subset and is refused before it is read: XmlDeclarationsRefused.)
// what(): "<name>: entity 참조 &<entity>; 가 있음 - entity 를 쓰는 문서는
// 읽지 않음".
class XmlEntitiesRefused : public XmlParseError {
 public:
  using XmlParseError::XmlParseError;
};

// A document whose declarations would make reading it cost far more than
// its size is refused: no timeline of the editor carries them. A doctype
// with an internal subset is refused before libxml2 reads any of it
// (core/xml_attribute_limit.hpp): entity declarations, attribute defaults,
// enumerations and the library's tables of declarations each made a small
// subset cost minutes to hours. Every prefixed name is looked up through
// the namespace declarations in scope, so a quarter of a million of them,
// nested, make each one slow. libxml2's table of names grows slower with
// each entry, so a document of over MAX_DISTINCT_NAMES distinct names is
// refused too. what(): "<name>:<line>: 문서에 내부 DTD 부분집합이 있음 - 내부
// DTD 부분집합을 쓰는 문서는 읽지 않음" (the line of its '['),
// "<name>:<line>: namespace 선언이 한 번에 <MAX_NAMESPACES_IN_SCOPE>개 넘게
// 유효함 - namespace 를 이렇게 많이 쓰는 문서는 읽지 않음" or "<name>:<line>:
// 서로 다른 이름이 <MAX_DISTINCT_NAMES>개 넘게 쓰임 - 이름을 이렇게 많이 쓰는
// 문서는 읽지 않음".
class XmlDeclarationsRefused : public XmlParseError {
 public:
  using XmlParseError::XmlParseError;
};

// The most namespace declarations (xmlns and xmlns:*) one element may have
// in scope, its own and its ancestors' together. The editor writes none or
// one.
inline constexpr std::size_t MAX_NAMESPACES_IN_SCOPE = 64;
// The most distinct names a document may use (element, attribute and
// namespace prefix names, namespace URIs, instruction targets, and values
// and texts of up to three bytes, which libxml2 keeps with them). A
// timeline uses a few hundred.
inline constexpr std::size_t MAX_DISTINCT_NAMES = 100000;

struct XmlDocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
struct XmlNodeFree {
  void operator()(xmlNode* n) const noexcept { xmlFreeNode(n); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* c) const noexcept { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* o) const noexcept { xmlXPathFreeObject(o); }
};

using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;
// A node that belongs to no tree (a copy not yet inserted); freed with its subtree.
using XmlNodePtr = std::unique_ptr<xmlNode, XmlNodeFree>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, XPathContextFree>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// --- Parsing ----------------------------------------------------------
// Options: XML_PARSE_NONET, no XML_PARSE_NOENT, no DTD loading or
// validation, blank text kept. A document whose doctype has an internal
// subset, and one with an element of too many attributes, is refused
// before libxml2 reads anything (core/xml_attribute_limit.hpp), so no
// document read declares an entity, an attribute or an element. Parsing
// stops at the first element with over MAX_NAMESPACES_IN_SCOPE namespace
// declarations in scope and past MAX_DISTINCT_NAMES names
// (XmlDeclarationsRefused); libxml2 keeps no ID table (xml:id is read as a
// plain attribute, and xmlGetID finds nothing). It stops as well at the
// first error that makes the document not well-formed, so nothing after
// that error costs any time (libxml2 would read on without these checks).
// An entity reference left in the document (to an external DTD's entity)
// is refused after the parse (XmlEntitiesRefused). Files are read through
// read_file (its size limit included).
//
// libxml2 prints nothing of its own, here or in the functions below: the
// parser's reports go to the parse (its validity messages are dropped),
// and the thread that calls these has libxml2's own error handlers set to
// drop what libxml2 reports without a parser (DTD table messages, save,
// tree and XPath errors).
// Throws XmlParseError (a missing file included).
XmlDocPtr parse_xml_file(const std::filesystem::path& path);
// `name` only labels error messages.
XmlDocPtr parse_xml_memory(std::string_view data, std::string_view name = "<memory>");

// The root element, or nullptr for a document without one.
xmlNode* root_element(xmlDoc* doc);

// --- Saving -----------------------------------------------------------
// The whole document as UTF-8 text: the XML declaration (version 1.0,
// encoding UTF-8), then "<!DOCTYPE fcpxml>" in place of any doctype the
// document carried, then the content in libxml2's formatted output (which
// indents only elements holding no text node, so kept blank text stays as
// it was). Text beyond ASCII is written as it reads, never as character
// references, whatever encoding the source was in or whether it said so.
// The document itself is not changed.
std::string serialize_fcpxml(xmlDoc* doc);
// serialize_fcpxml, written atomically (temporary file beside the target,
// then rename; never over one of `inputs`), as write_file_atomic
// (core/atomic_output.hpp) does. Throws OutputRefused or std::runtime_error.
void save_fcpxml(xmlDoc* doc, const std::filesystem::path& path, const std::vector<std::filesystem::path>& inputs = {});
// The first entity reference below `n` (its siblings after it included) in
// element content or attribute values, or nullptr. The parser replaces
// character and predefined references, so any reference left names an
// entity of the document's own DTD, which a document saved under a bare
// <!DOCTYPE fcpxml> could not declare. (A parsed document never holds one:
// the parser refuses them.)
const xmlNode* first_entity_ref(const xmlNode* n);

// --- Element helpers --------------------------------------------------
bool is_element(const xmlNode* n);
// An element whose (local) name is `name`.
bool is_element(const xmlNode* n, std::string_view name);
std::string_view node_name(const xmlNode* n);

// Element children in order; with a name, only those of that name.
std::vector<xmlNode*> child_elements(const xmlNode* parent);
std::vector<xmlNode*> child_elements(const xmlNode* parent, std::string_view name);
xmlNode* first_child_element(const xmlNode* parent);
xmlNode* first_child_element(const xmlNode* parent, std::string_view name);
// The parent when it is an element, else nullptr.
xmlNode* parent_element(const xmlNode* n);
// Index of `child` among its parent's element children (nullopt when detached).
std::optional<std::size_t> element_index(const xmlNode* child);

// Every element below `root` (root excluded), depth-first in document order;
// with a name, only those of that name. ElementTree's root.iter(name) minus the root.
std::vector<xmlNode*> descendants(const xmlNode* root);
std::vector<xmlNode*> descendants(const xmlNode* root, std::string_view name);
// The first descendant of that name in document order, or nullptr.
xmlNode* first_descendant(const xmlNode* root, std::string_view name);

std::optional<std::string> get_attr(const xmlNode* n, std::string_view name);
// Sets (creating or replacing in place, keeping attribute order) the attribute.
void set_attr(xmlNode* n, std::string_view name, std::string_view value);
// Removes the attribute when present; returns whether it was.
bool remove_attr(xmlNode* n, std::string_view name);
// Attribute names in document order.
std::vector<std::string> attr_names(const xmlNode* n);

// ElementTree-like text and tail: `text` is the text directly after the
// start tag (the run of text/CDATA nodes before the first non-text child),
// `tail` the text after the element's end tag up to its next non-text
// sibling. nullopt when there is none.
std::optional<std::string> element_text(const xmlNode* n);
std::optional<std::string> element_tail(const xmlNode* n);
// Replace that run of text by one text node (nullopt removes it).
void set_element_text(xmlNode* n, const std::optional<std::string>& text);
void set_element_tail(xmlNode* n, const std::optional<std::string>& tail);

// --- Building and moving ----------------------------------------------
// A new element (not yet in any tree) owned by `doc`'s dictionary.
XmlNodePtr new_element(xmlDoc* doc, std::string_view name);
// Deep copy of an element with its attributes and subtree (not its tail),
// for insertion into `doc` (may be the element's own document).
XmlNodePtr deep_copy(const xmlNode* n, xmlDoc* doc);
// Insert a detached node; ownership passes to the tree. Returns the node.
xmlNode* append_child(xmlNode* parent, XmlNodePtr child);
xmlNode* insert_before(xmlNode* sibling, XmlNodePtr node);
xmlNode* insert_after(xmlNode* sibling, XmlNodePtr node);
// Insert among the parent's element children at element index `index`
// (ElementTree's parent.insert(index, child)); past the end appends.
xmlNode* insert_child_element(xmlNode* parent, std::size_t index, XmlNodePtr child);
// Unlinks the node from its tree and hands it back (its tail stays in place).
XmlNodePtr detach(xmlNode* n);
// Unlinks and frees the node and its subtree.
void remove_node(xmlNode* n);

// --- XPath --------------------------------------------------------------
XPathContextPtr xpath_context(xmlDoc* doc);
// Nodes of an expression evaluated at `context_node` (the document when
// nullptr). Throws std::invalid_argument on a bad expression.
std::vector<xmlNode*> xpath_nodes(xmlDoc* doc, std::string_view expr,
                                  xmlNode* context_node = nullptr);

// --- Id index -----------------------------------------------------------
// id attribute -> element, the first in document order winning, built once
// over the tree below (and including) `root`. Pointers stay valid while the
// indexed elements stay in the document.
class IdIndex {
 public:
  IdIndex() = default;
  explicit IdIndex(const xmlNode* root);
  xmlNode* find(std::string_view id) const;
  // Adds an element created after the build (an existing id keeps its element).
  void add(xmlNode* element);
  std::size_t size() const { return map_.size(); }

 private:
  std::unordered_map<std::string, xmlNode*> map_;
};

}  // namespace quillomark::core
