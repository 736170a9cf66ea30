#include "core/xml.hpp"

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/paths.hpp"
#include "core/xml_attribute_limit.hpp"

namespace quillomark::core {

namespace {

const xmlChar* _x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string _s(const xmlChar* p) { return p ? std::string(reinterpret_cast<const char*>(p)) : std::string(); }

struct ParserCtxtFree {
  void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};

// Nothing may reach the network, no entity is replaced by its text, no
// external DTD or entity is loaded, and libxml2 prints nothing itself: the
// first error becomes the exception message.
constexpr int PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void _drop_message(void* /*ctx*/, const char* /*msg*/, ...) {}
void _drop_error(void* /*ctx*/, xmlError* /*error*/) {}

// libxml2 prints what it reports without a parser of its own at hand on
// standard error through the calling thread's handlers: what goes wrong in
// a save or a tree function, an XPath function it does not know. They may
// quote the document raw, and a document can make many of them, so this
// thread's handlers drop them; the parser's own reports go to the parse's
// handler (_stop_at_first_fatal_error) and what a tool says about a
// document it says in its own lines. Set once per thread and never undone:
// nothing in the tools wants libxml2's lines.
void _quiet_library() {
  thread_local const bool quiet = [] {
    xmlSetGenericErrorFunc(nullptr, _drop_message);
    xmlSetStructuredErrorFunc(nullptr, _drop_error);
    return true;
  }();
  static_cast<void>(quiet);
}

// The first error that makes a document not well-formed, as libxml2
// reported it.
struct FirstError {
  std::string message;
  int line = 0;
};

// `label` is the document's name as lines print it. libxml2's messages
// may quote the document itself (an unfinished comment's first fifty
// characters), so they are escaped too.
std::string _error_text(const FirstError& error, const std::string& label) {
  if (error.message.empty()) return label + ": not well-formed XML";
  std::string m = error.message;
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
  std::string msg = label;
  if (error.line > 0) msg += ":" + std::to_string(error.line);
  return msg + ": " + escape_controls(m);
}

std::string _error_text(xmlParserCtxt* ctxt, const std::string& label) {
  const xmlError* err = xmlCtxtGetLastError(ctxt);
  if (err != nullptr && err->message != nullptr) return _error_text(FirstError{err->message, err->line}, label);
  return label + ": not well-formed XML";
}

// Set by the parser's hooks: the first bound the document goes past. The
// parser is stopped there, before the rest of the document is read. And the
// first error that makes the document not well-formed, where the parser is
// stopped too.
struct DeclarationWatch {
  std::optional<int> namespaces_over;  // the line of the element past the bound
  // The namespace declarations of each open element, and their sum.
  std::vector<int> namespaces_declared;
  std::size_t namespaces_in_scope = 0;
  std::optional<int> names_over;  // the line where the names went past the bound
  std::optional<FirstError> first_error;
};

DeclarationWatch& _watch(void* ctx) {
  return *static_cast<DeclarationWatch*>(static_cast<xmlParserCtxt*>(ctx)->_private);
}

// Stops the parser from inside its error report. xmlStopParser would free
// the text the parser reads while the function that reported the error
// still holds pointers into it, so the text is kept and only what is not
// read yet is blanked: NUL is the end of the input to every step of the
// parser, and the parser is marked finished, so whichever step it returns
// to reads nothing more, and no later error is reported. An input that is
// an entity's own text (never the parser's copy) is left as it is; none is
// ever read, since no internal subset, where entities are declared, reaches
// the parser.
void _halt(xmlParserCtxt* ctxt) {
  ctxt->instate = XML_PARSER_EOF;
  ctxt->disableSAX = 1;
  for (int i = 0; i < ctxt->inputNr; ++i) {
    xmlParserInput* input = ctxt->inputTab[i];
    if (input == nullptr || input->buf == nullptr || input->buf->buffer == nullptr) continue;
    // No more of the source is converted into the text (one in another
    // encoding is converted as the parser goes).
    input->buf->readcallback = nullptr;
    xmlChar* const begin = xmlBufContent(input->buf->buffer);
    xmlChar* const end = xmlBufEnd(input->buf->buffer);
    if (begin == nullptr || end == nullptr || input->cur < begin || input->cur > end) continue;
    std::fill(begin + (input->cur - begin), end, xmlChar{0});
  }
}

// libxml2 reads on after the first error that makes a document not
// well-formed, without calling the hooks below, so the names and namespace
// declarations they bound would cost their minutes behind one early error:
// the parser stops at that error instead, and its message is the one the
// refusal gives.
// Other reports (namespace errors, validity messages, warnings) do not
// stop the parser and are dropped.
void _stop_at_first_fatal_error(void* ctx, xmlError* error) {
  if (error == nullptr || error->level != XML_ERR_FATAL) return;
  DeclarationWatch& watch = _watch(ctx);
  if (!watch.first_error) watch.first_error = FirstError{error->message ? error->message : "", error->line};
  _halt(static_cast<xmlParserCtxt*>(ctx));
}

// Every name the parser reads (and every value or text of up to three
// bytes) goes into one dictionary, which stops growing at 16,384 chains:
// past that each new name costs more than the one before, so 400,000
// element names of their own (4 MB) took 7 s and a 64 MiB document of them
// would take a quarter of an hour. A timeline uses a few hundred names;
// past MAX_DISTINCT_NAMES the parser stops. Checked at every element and
// processing instruction, the hooks through which new names come.
bool _count_names(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  if (ctxt->dict == nullptr || static_cast<std::size_t>(xmlDictSize(ctxt->dict)) <= MAX_DISTINCT_NAMES) return true;
  DeclarationWatch& watch = _watch(ctx);
  if (!watch.names_over) watch.names_over = xmlSAX2GetLineNumber(ctx);
  xmlStopParser(ctxt);
  return false;
}

void _count_instruction_names(void* ctx, const xmlChar* target, const xmlChar* data) {
  xmlSAX2ProcessingInstruction(ctx, target, data);
  _count_names(ctx);
}

// libxml2 would load the external subset a document names once
// XML_SKIP_IDS is set (it loads one whenever any subset option is), and
// the reader never loads one.
void _skip_external_subset(void* /*ctx*/, const xmlChar* /*name*/, const xmlChar* /*external_id*/,
                           const xmlChar* /*system_id*/) {}

// libxml2 keeps every xml:id in a table whose hash sends distinct ids of a
// few characters to a handful of chains, so a few hundred thousand of them
// take minutes; and it reports each one taken twice. No tool looks an
// element up through that table: none is kept. The option is the parser's
// to set, but the read resets it, so it is set when the document starts.
void _start_document_without_ids(void* ctx) {
  xmlSAX2StartDocument(ctx);
  static_cast<xmlParserCtxt*>(ctx)->loadsubset |= XML_SKIP_IDS;
}

// libxml2 has already read the element's own declarations (at most
// MAX_ATTRIBUTES_PER_ELEMENT) when it hands the element over, so the
// element that goes past the bound is the last one read.
void _count_namespaces(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                       int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                       const xmlChar** attributes) {
  DeclarationWatch& watch = _watch(ctx);
  watch.namespaces_declared.push_back(nb_namespaces);
  watch.namespaces_in_scope += static_cast<std::size_t>(nb_namespaces);
  if (watch.namespaces_in_scope > MAX_NAMESPACES_IN_SCOPE) {
    if (!watch.namespaces_over) watch.namespaces_over = xmlSAX2GetLineNumber(ctx);
    xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
    return;
  }
  if (!_count_names(ctx)) return;
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                        attributes);
}

void _uncount_namespaces(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  DeclarationWatch& watch = _watch(ctx);
  if (!watch.namespaces_declared.empty()) {
    watch.namespaces_in_scope -= static_cast<std::size_t>(watch.namespaces_declared.back());
    watch.namespaces_declared.pop_back();
  }
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
}

std::string _entities_refused(const std::string& label, const std::string& what) {
  return label + ": " + what + " - entity 를 쓰는 문서는 읽지 않음";
}

// The refusal of the bound the watch saw the document go past, if any.
void _refuse_declarations(const DeclarationWatch& watch, const std::string& label) {
  if (watch.namespaces_over)
    throw XmlDeclarationsRefused(label + ":" + std::to_string(*watch.namespaces_over) + ": namespace 선언이 한 번에 " +
                                 std::to_string(MAX_NAMESPACES_IN_SCOPE) +
                                 "개 넘게 유효함 - namespace 를 이렇게 많이 쓰는 문서는 읽지 않음");
  if (watch.names_over)
    throw XmlDeclarationsRefused(label + ":" + std::to_string(*watch.names_over) + ": 서로 다른 이름이 " +
                                 std::to_string(MAX_DISTINCT_NAMES) +
                                 "개 넘게 쓰임 - 이름을 이렇게 많이 쓰는 문서는 읽지 않음");
}

bool _is_text(const xmlNode* n) {
  return n != nullptr && (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE);
}

std::optional<std::string> _join_run(const xmlNode* first) {
  if (!_is_text(first)) return std::nullopt;
  std::string out;
  for (const xmlNode* t = first; _is_text(t); t = t->next) out += _s(t->content);
  return out;
}

void _remove_run(xmlNode* first) {
  while (_is_text(first)) {
    xmlNode* next = first->next;
    xmlUnlinkNode(first);
    xmlFreeNode(first);
    first = next;
  }
}

}  // namespace

XmlDocPtr parse_xml_memory(std::string_view data, std::string_view name) {
  // Every message names the document, often by a path: escaped, it cannot
  // break the line it is printed in.
  const std::string label = escape_controls(name);
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) throw XmlParseError(label + ": document too large");
  check_before_parsing(data, name);
  xmlInitParser();
  _quiet_library();
  std::unique_ptr<xmlParserCtxt, ParserCtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw XmlParseError(label + ": out of memory");
  DeclarationWatch watch;
  ctxt->_private = &watch;
  ctxt->sax->startElementNs = _count_namespaces;
  ctxt->sax->endElementNs = _uncount_namespaces;
  ctxt->sax->processingInstruction = _count_instruction_names;
  ctxt->sax->startDocument = _start_document_without_ids;
  ctxt->sax->externalSubset = _skip_external_subset;
  ctxt->sax->serror = _stop_at_first_fatal_error;
  std::string url(name);
  XmlDocPtr doc(xmlCtxtReadMemory(ctxt.get(), data.data(), static_cast<int>(data.size()),
                                  url.c_str(), nullptr, PARSE_OPTIONS));
  _refuse_declarations(watch, label);
  if (watch.first_error) throw XmlParseError(_error_text(*watch.first_error, label));
  if (!doc || !ctxt->wellFormed) throw XmlParseError(_error_text(ctxt.get(), label));
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) throw XmlParseError(label + ": no root element");
  // A reference the parser kept names an entity nothing declared (a
  // document naming an external DTD, which is never loaded): no value is
  // read through it.
  if (const xmlNode* ref = first_entity_ref(root))
    throw XmlEntitiesRefused(_entities_refused(label, "entity 참조 &" + escape_controls(_s(ref->name)) + "; 가 있음"));
  return doc;
}

XmlDocPtr parse_xml_file(const std::filesystem::path& path) {
  std::string data;
  try {
    data = read_file(path);
  } catch (const InputRefused&) {
    throw;  // the caller says what the input is
  } catch (const std::exception& e) {
    throw XmlParseError(e.what());
  }
  return parse_xml_memory(data, path.string());
}

xmlNode* root_element(xmlDoc* doc) { return doc ? xmlDocGetRootElement(doc) : nullptr; }

namespace {

// libxml2 writes attribute values beyond ASCII as character references
// when the document names no encoding (a source without an encoding
// declaration, in UTF-8 or in UTF-16 or UCS-4 known by its first bytes),
// though the tree holds UTF-8 and the output is UTF-8. For the time of a
// save the document names UTF-8; a document that names its encoding is
// written as it always was.
class Utf8WhileSaving {
 public:
  explicit Utf8WhileSaving(xmlDoc* doc) : doc_(doc->encoding == nullptr ? doc : nullptr) {
    if (doc_ != nullptr) doc_->encoding = reinterpret_cast<const xmlChar*>("UTF-8");
  }
  ~Utf8WhileSaving() {
    if (doc_ != nullptr) doc_->encoding = nullptr;
  }
  Utf8WhileSaving(const Utf8WhileSaving&) = delete;
  Utf8WhileSaving& operator=(const Utf8WhileSaving&) = delete;

 private:
  xmlDoc* doc_;
};

}  // namespace

std::string serialize_fcpxml(xmlDoc* doc) {
  _quiet_library();
  const Utf8WhileSaving utf8(doc);
  // The doctype is written by hand and the source's own doctype node is
  // skipped below (not freed: entity references in the tree point into it).
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n";
  xmlBuffer* buf = xmlBufferCreate();
  if (buf == nullptr) throw std::runtime_error("out of memory");
  xmlSaveCtxt* save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL);
  if (save == nullptr) {
    xmlBufferFree(buf);
    throw std::runtime_error("cannot serialise XML");
  }
  // Top-level comments and processing instructions stay around the root,
  // one per line, as libxml2 writes a whole document.
  for (xmlNode* n = doc->children; n != nullptr; n = n->next) {
    if (n->type == XML_DTD_NODE) continue;
    xmlBufferEmpty(buf);
    if (xmlSaveTree(save, n) < 0) {
      xmlSaveClose(save);
      xmlBufferFree(buf);
      throw std::runtime_error("cannot serialise XML");
    }
    xmlSaveFlush(save);
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)),
               static_cast<std::size_t>(xmlBufferLength(buf)));
    out += '\n';
  }
  xmlSaveClose(save);
  xmlBufferFree(buf);
  return out;
}

const xmlNode* first_entity_ref(const xmlNode* n) {
  for (const xmlNode* c = n; c != nullptr; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) return c;
    if (c->type != XML_ELEMENT_NODE) continue;
    for (const xmlAttr* a = c->properties; a != nullptr; a = a->next)
      for (const xmlNode* v = a->children; v != nullptr; v = v->next)
        if (v->type == XML_ENTITY_REF_NODE) return v;
    if (const xmlNode* r = first_entity_ref(c->children)) return r;
  }
  return nullptr;
}

void save_fcpxml(xmlDoc* doc, const std::filesystem::path& path, const std::vector<std::filesystem::path>& inputs) {
  write_file_atomic(path, serialize_fcpxml(doc), inputs);
}

bool is_element(const xmlNode* n) { return n != nullptr && n->type == XML_ELEMENT_NODE; }

bool is_element(const xmlNode* n, std::string_view name) {
  return is_element(n) && node_name(n) == name;
}

std::string_view node_name(const xmlNode* n) {
  if (n == nullptr || n->name == nullptr) return {};
  return reinterpret_cast<const char*>(n->name);
}

std::vector<xmlNode*> child_elements(const xmlNode* parent) {
  std::vector<xmlNode*> out;
  if (parent == nullptr) return out;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (is_element(c)) out.push_back(c);
  return out;
}

std::vector<xmlNode*> child_elements(const xmlNode* parent, std::string_view name) {
  std::vector<xmlNode*> out;
  if (parent == nullptr) return out;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (is_element(c, name)) out.push_back(c);
  return out;
}

xmlNode* first_child_element(const xmlNode* parent) {
  if (parent == nullptr) return nullptr;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (is_element(c)) return c;
  return nullptr;
}

xmlNode* first_child_element(const xmlNode* parent, std::string_view name) {
  if (parent == nullptr) return nullptr;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (is_element(c, name)) return c;
  return nullptr;
}

xmlNode* parent_element(const xmlNode* n) {
  if (n == nullptr || !is_element(n->parent)) return nullptr;
  return n->parent;
}

std::optional<std::size_t> element_index(const xmlNode* child) {
  if (child == nullptr || child->parent == nullptr) return std::nullopt;
  std::size_t i = 0;
  for (xmlNode* c = child->parent->children; c != nullptr; c = c->next) {
    if (c == child) return i;
    if (is_element(c)) ++i;
  }
  return std::nullopt;
}

namespace {
// Depth-first over elements only; an entity reference's children belong to
// its declaration, not to the tree, so they are never entered.
template <class Visit>
void _walk(const xmlNode* root, Visit&& visit) {
  if (root == nullptr) return;
  const xmlNode* n = root->children;
  while (n != nullptr && n != root) {
    bool entered = false;
    if (is_element(n)) {
      if (!visit(const_cast<xmlNode*>(n))) return;
      if (n->children != nullptr) {
        n = n->children;
        entered = true;
      }
    }
    if (entered) continue;
    while (n != nullptr && n != root && n->next == nullptr) n = n->parent;
    if (n == nullptr || n == root) break;
    n = n->next;
  }
}
}  // namespace

std::vector<xmlNode*> descendants(const xmlNode* root) {
  std::vector<xmlNode*> out;
  _walk(root, [&](xmlNode* n) { out.push_back(n); return true; });
  return out;
}

std::vector<xmlNode*> descendants(const xmlNode* root, std::string_view name) {
  std::vector<xmlNode*> out;
  _walk(root, [&](xmlNode* n) {
    if (node_name(n) == name) out.push_back(n);
    return true;
  });
  return out;
}

xmlNode* first_descendant(const xmlNode* root, std::string_view name) {
  xmlNode* found = nullptr;
  _walk(root, [&](xmlNode* n) {
    if (node_name(n) == name) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

std::optional<std::string> get_attr(const xmlNode* n, std::string_view name) {
  if (!is_element(n)) return std::nullopt;
  std::string key(name);
  xmlAttr* a = xmlHasNsProp(n, _x(key), nullptr);
  if (a == nullptr || a->type != XML_ATTRIBUTE_NODE) return std::nullopt;
  xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
  std::string out = _s(v);
  xmlFree(v);
  return out;
}

void set_attr(xmlNode* n, std::string_view name, std::string_view value) {
  if (!is_element(n)) throw std::invalid_argument("set_attr on a node that is not an element");
  _quiet_library();
  std::string key(name), val(value);
  if (xmlSetProp(n, _x(key), _x(val)) == nullptr)
    throw std::runtime_error("cannot set attribute " + key);
}

bool remove_attr(xmlNode* n, std::string_view name) {
  if (!is_element(n)) return false;
  std::string key(name);
  xmlAttr* a = xmlHasNsProp(n, _x(key), nullptr);
  if (a == nullptr || a->type != XML_ATTRIBUTE_NODE) return false;
  xmlRemoveProp(a);
  return true;
}

std::vector<std::string> attr_names(const xmlNode* n) {
  std::vector<std::string> out;
  if (!is_element(n)) return out;
  for (xmlAttr* a = n->properties; a != nullptr; a = a->next) out.push_back(_s(a->name));
  return out;
}

std::optional<std::string> element_text(const xmlNode* n) {
  if (n == nullptr) return std::nullopt;
  return _join_run(n->children);
}

std::optional<std::string> element_tail(const xmlNode* n) {
  if (n == nullptr) return std::nullopt;
  return _join_run(n->next);
}

void set_element_text(xmlNode* n, const std::optional<std::string>& text) {
  if (!is_element(n)) throw std::invalid_argument("set_element_text on a node that is not an element");
  _remove_run(n->children);
  if (!text) return;
  xmlNode* t = xmlNewDocTextLen(n->doc, _x(*text), static_cast<int>(text->size()));
  if (t == nullptr) throw std::runtime_error("out of memory");
  if (n->children == nullptr)
    xmlAddChild(n, t);
  else
    xmlAddPrevSibling(n->children, t);
}

void set_element_tail(xmlNode* n, const std::optional<std::string>& tail) {
  if (n == nullptr) throw std::invalid_argument("set_element_tail on no node");
  _remove_run(n->next);
  if (!tail) return;
  if (n->parent == nullptr) throw std::invalid_argument("set_element_tail on a detached node");
  xmlNode* t = xmlNewDocTextLen(n->doc, _x(*tail), static_cast<int>(tail->size()));
  if (t == nullptr) throw std::runtime_error("out of memory");
  xmlAddNextSibling(n, t);
}

XmlNodePtr new_element(xmlDoc* doc, std::string_view name) {
  std::string key(name);
  XmlNodePtr n(xmlNewDocNode(doc, nullptr, _x(key), nullptr));
  if (!n) throw std::runtime_error("out of memory");
  return n;
}

XmlNodePtr deep_copy(const xmlNode* n, xmlDoc* doc) {
  if (n == nullptr) throw std::invalid_argument("deep_copy of no node");
  _quiet_library();
  XmlNodePtr c(xmlDocCopyNode(const_cast<xmlNode*>(n), doc, 1));
  if (!c) throw std::runtime_error("cannot copy XML node");
  return c;
}

xmlNode* append_child(xmlNode* parent, XmlNodePtr child) {
  if (parent == nullptr || !child) throw std::invalid_argument("append_child needs a parent and a node");
  xmlNode* r = xmlAddChild(parent, child.release());
  if (r == nullptr) throw std::runtime_error("cannot insert XML node");
  return r;
}

xmlNode* insert_before(xmlNode* sibling, XmlNodePtr node) {
  if (sibling == nullptr || !node) throw std::invalid_argument("insert_before needs a sibling and a node");
  xmlNode* r = xmlAddPrevSibling(sibling, node.release());
  if (r == nullptr) throw std::runtime_error("cannot insert XML node");
  return r;
}

xmlNode* insert_after(xmlNode* sibling, XmlNodePtr node) {
  if (sibling == nullptr || !node) throw std::invalid_argument("insert_after needs a sibling and a node");
  xmlNode* r = xmlAddNextSibling(sibling, node.release());
  if (r == nullptr) throw std::runtime_error("cannot insert XML node");
  return r;
}

xmlNode* insert_child_element(xmlNode* parent, std::size_t index, XmlNodePtr child) {
  if (parent == nullptr || !child) throw std::invalid_argument("insert_child_element needs a parent and a node");
  std::size_t i = 0;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next) {
    if (!is_element(c)) continue;
    if (i == index) return insert_before(c, std::move(child));
    ++i;
  }
  return append_child(parent, std::move(child));
}

XmlNodePtr detach(xmlNode* n) {
  if (n == nullptr) return nullptr;
  xmlUnlinkNode(n);
  return XmlNodePtr(n);
}

void remove_node(xmlNode* n) { detach(n); }

XPathContextPtr xpath_context(xmlDoc* doc) {
  _quiet_library();
  XPathContextPtr ctx(xmlXPathNewContext(doc));
  if (!ctx) throw std::runtime_error("out of memory");
  // Silence libxml2's own printing of expression errors; failures surface
  // as exceptions from xpath_nodes. (The callback's error type differs
  // between libxml2 versions, hence the generic lambda.)
  ctx->error = [](void*, auto) {};
  return ctx;
}

std::vector<xmlNode*> xpath_nodes(xmlDoc* doc, std::string_view expr, xmlNode* context_node) {
  XPathContextPtr ctx = xpath_context(doc);
  if (context_node != nullptr) ctx->node = context_node;
  std::string e(expr);
  XPathObjectPtr obj(xmlXPathEvalExpression(_x(e), ctx.get()));
  if (!obj) throw std::invalid_argument("bad XPath expression: " + e);
  std::vector<xmlNode*> out;
  if (obj->type == XPATH_NODESET && obj->nodesetval != nullptr) {
    for (int i = 0; i < obj->nodesetval->nodeNr; ++i) out.push_back(obj->nodesetval->nodeTab[i]);
  }
  return out;
}

IdIndex::IdIndex(const xmlNode* root) {
  if (root == nullptr) return;
  if (is_element(root)) add(const_cast<xmlNode*>(root));
  _walk(root, [&](xmlNode* n) { add(n); return true; });
}

void IdIndex::add(xmlNode* element) {
  auto id = get_attr(element, "id");
  if (id) map_.emplace(std::move(*id), element);
}

xmlNode* IdIndex::find(std::string_view id) const {
  auto it = map_.find(std::string(id));
  return it == map_.end() ? nullptr : it->second;
}

}  // namespace quillomark::core
