/*
 * Builds a chapter's own timeline document from the source elements, then writes it out as text.
 * build_sub_fcpxml snaps both chapter bounds down to sequence frames with snap_to_frame and
 * creates a fresh document. It deep-copies the format or formats and the asset into its resources
 * through _append_copy, which strips blank layout text, and builds the library, event, project,
 * sequence, spine and single asset-clip by hand. sub_fcpxml_text serialises that tree with its own
 * recursive _write and _escape rather than a library writer, so quoting and the empty-element form
 * are decided here.
 */
#include "chapter_exports/sub_timeline.hpp"

#include <stdexcept>

#include "chapter_exports/single_clip.hpp"

namespace quillomark::chapter_exports {

namespace {

// Copies keep no layout text: the new document is written on one line.
void _drop_blank_text(xmlNode* el) {
  for (xmlNode* n = el->children; n != nullptr;) {
    // Taken before n may be removed, so unlinking n does not cut the walk short.
    xmlNode* next = n->next;
    // Only whitespace-only text goes; any text with a visible character stays, and nested elements
    // are cleaned the same way.
    if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) {
      core::remove_node(n);
    } else if (core::is_element(n)) {
      _drop_blank_text(n);
    }
    n = next;
  }
}

xmlNode* _append_copy(xmlNode* parent, const xmlNode* source) {
  // The copy is made in the destination document so it can be linked under parent; blanks are
  // dropped from the copy only, never from the source.
  xmlNode* copy = core::append_child(parent, core::deep_copy(source, parent->doc));
  _drop_blank_text(copy);
  return copy;
}

xmlNode* _append_element(xmlNode* parent, std::string_view name) {
  return core::append_child(parent, core::new_element(parent->doc, name));
}

// In text only &, < and > need escaping, while an attribute value, which _write always puts in
// double quotes, also needs its quotes, line breaks and tabs as references: a title a"b with a
// line feed and c becomes a&quot;b&#10;c in an attribute but stays as it is in text.
std::string _escape(std::string_view text, bool attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // Line breaks and tabs in an attribute would read back as blanks.
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += attribute ? "&#13;" : "\r"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string _content(const xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  // A null result from xmlNodeGetContent reads as empty; the library buffer is freed right after
  // the copy into s.
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

// Children are written into a separate buffer first, so an element whose children produce nothing
// (only comments, say) still comes out in the short form.
void _write(std::string& out, const xmlNode* el) {
  out += "<" + std::string(core::node_name(el));
  for (const std::string& name : core::attr_names(el))
    out += " " + name + "=\"" + _escape(core::get_attr(el, name).value_or(""), true) + "\"";
  std::string inner;
  for (const xmlNode* n = el->children; n != nullptr; n = n->next) {
    if (core::is_element(n)) {
      _write(inner, n);
    } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_ENTITY_REF_NODE) {
      // Text, CDATA and entity references are all written as their content escaped as text, so
      // CDATA markers are not kept.
      inner += _escape(_content(n), false);
    }
    // Comments and processing instructions are not carried over.
  }
  // An element whose children wrote nothing, including one whose only text was empty, is closed as
  // <name />.
  if (inner.empty()) {
    out += " />";
  } else {
    out += ">" + inner + "</" + std::string(core::node_name(el)) + ">";
  }
}

}  // namespace

// The closest fraction with a denominator of at most 720000, for example 1.5 seconds becomes 3/2.
core::Rational chapter_bound(double seconds) { return core::limit_denominator(seconds, 720000); }

core::Rational snap_to_frame(const core::Rational& x, const core::Rational& seq_fd) {
  // Checked here before dividing, because validation lets an absent, zero or negative frame
  // duration through.
  if (seq_fd.sign() <= 0) throw std::invalid_argument("frame duration must be positive");
  // With seq_fd 1/25 and x 61/50 (1.22 s) the frame count 30.5 floors to 30, giving 6/5; a
  // negative x moves away from zero, -1/50 becoming -1/25.
  return core::floor(x / seq_fd) * seq_fd;
}

core::XmlDocPtr build_sub_fcpxml(const xmlNode* fmt_el, const xmlNode* asset_fmt_el, const xmlNode* asset_el,
                                 const xmlNode* clip_el, const core::Rational& seq_fd, const core::Rational& ch_start,
                                 const core::Rational& ch_end, std::string_view title) {
  const core::Rational s = snap_to_frame(ch_start, seq_fd);
  // Each bound is snapped on its own and the duration taken between them, so chapters sharing a
  // bound meet on the same frame: with 1/25 frames, 1.22 to 3.05 s gives s 6/5, end 76/25 and d
  // 46/25; two bounds in one frame give d 0.
  const core::Rational d = snap_to_frame(ch_end, seq_fd) - s;
  // The clip's media starts at its own start (a timecode, a trimmed head):
  // the chapter plays from there.
  const core::Rational media_start = frac(core::get_attr(clip_el, "start")) + s;
  const std::string name = title.empty() ? "chapter" : std::string(title);
  // Empty when the format element has no id.
  const std::string fmt_id = core::get_attr(fmt_el, "id").value_or("");

  core::XmlDocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!doc) throw std::runtime_error("out of memory");
  core::XmlNodePtr root_ptr = core::new_element(doc.get(), "fcpxml");
  // Released only because xmlDocSetRootElement on the next line makes doc the owner of the root.
  xmlNode* root = root_ptr.release();
  xmlDocSetRootElement(doc.get(), root);
  core::set_attr(root, "version", "1.14");

  xmlNode* resources = _append_element(root, "resources");
  _append_copy(resources, fmt_el);
  // The asset's own format is copied only when its id differs from the sequence format's, so one
  // id is not declared twice; a null asset_fmt_el adds nothing.
  if (asset_fmt_el != nullptr && core::get_attr(asset_fmt_el, "id").value_or("") != fmt_id)
    _append_copy(resources, asset_fmt_el);
  xmlNode* asset = _append_copy(resources, asset_el);
  // Bookmarks are stripped from each media-rep of the copy; the source asset keeps its own.
  for (xmlNode* rep : core::child_elements(asset, "media-rep"))
    for (xmlNode* bookmark : core::child_elements(rep, "bookmark")) core::remove_node(bookmark);

  xmlNode* event = _append_element(_append_element(root, "library"), "event");
  core::set_attr(event, "name", "Quillomark Chapters");
  xmlNode* project = _append_element(event, "project");
  core::set_attr(project, "name", name);
  xmlNode* sequence = _append_element(project, "sequence");
  core::set_attr(sequence, "format", fmt_id);
  core::set_attr(sequence, "duration", tstr(d));
  core::set_attr(sequence, "tcStart", "0s");
  core::set_attr(sequence, "tcFormat", "NDF");
  core::set_attr(sequence, "audioLayout", "stereo");
  core::set_attr(sequence, "audioRate", "48k");

  xmlNode* clip = _append_element(_append_element(sequence, "spine"), "asset-clip");
  // The clip refers to the asset by the id read from the source asset element.
  core::set_attr(clip, "ref", core::get_attr(asset_el, "id").value_or(""));
  // offset 0s places the clip at the sequence start, while start picks the media point and
  // duration matches the sequence's.
  core::set_attr(clip, "offset", "0s");
  core::set_attr(clip, "name", name);
  core::set_attr(clip, "start", tstr(media_start));
  core::set_attr(clip, "duration", tstr(d));
  core::set_attr(clip, "tcFormat", "NDF");
  core::set_attr(clip, "audioRole", "dialogue");
  // A format attribute is carried over only when present and not empty.
  if (const auto format = core::get_attr(clip_el, "format"); format && !format->empty())
    core::set_attr(clip, "format", *format);
  // Only the first conform-rate child of the source clip is copied into the new clip.
  if (const xmlNode* conform = core::first_child_element(clip_el, "conform-rate")) _append_copy(clip, conform);
  return doc;
}

std::string sub_fcpxml_text(xmlDoc* doc) {
  // The declaration, in single quotes, and the doctype each take their own line ahead of the
  // one-line tree.
  std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE fcpxml>\n";
  _write(out, core::root_element(doc));
  return out;
}

}  // namespace quillomark::chapter_exports
