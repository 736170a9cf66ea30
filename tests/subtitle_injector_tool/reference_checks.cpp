/*
 * Reads a written timeline back with libxml2 and reports what would break its references or its
 * look. Each check first maps every id attribute to all of its holders, so an id held twice stays
 * visible; `reference_faults` then reports doubled ids and text-style or tracking references that
 * name nothing or an element of the wrong kind. `compare_styles` turns each styled text of a title
 * or caption into a key (item name, tab, text) and a look string, and compares source and output
 * key by key. `dtd_faults_beyond` runs the validator on both files and keeps only the messages the
 * output adds.
 */
#include "reference_checks.hpp"

#include <cctype>
#include <map>
#include <optional>
#include <regex>

#include "core/xml.hpp"
#include "testkit.hpp"

namespace quillomark::reftest {

namespace {

using Ids = std::map<std::string, std::vector<xmlNode*>>;

// Collects every holder of each id, so a doubled id gives a vector of two instead of being
// overwritten.
Ids ids_of(xmlNode* root) {
  Ids ids;
  for (xmlNode* n : core::descendants(root))
    if (const auto id = core::get_attr(n, "id")) ids[*id].push_back(n);
  return ids;
}

std::string content_of(const xmlNode* n) {
  // xmlNodeGetContent returns a copy that must be freed with xmlFree; a null result becomes an
  // empty string.
  xmlChar* c = xmlNodeGetContent(n);
  std::string out = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return out;
}

// The look a text style's reference gives it: the attributes of the named
// definition and of its text style, then the look that one names, ids aside.
std::string look_of(const Ids& ids, const std::optional<std::string>& ref, int depth = 0) {
  if (!ref) return "(none)";
  const auto it = ids.find(*ref);
  // A reference to a missing id, or to an id held twice, is reported as unresolved rather than
  // picking one holder.
  if (it == ids.end() || it->second.size() != 1) return "(unresolved)";
  const xmlNode* def = it->second.front();
  // The depth cap stops a chain of styles that name each other in a loop after nine levels instead
  // of recursing without end.
  if (!core::is_element(def, "text-style-def") || depth > 8) return "(not a style)";
  std::string look = "{";
  for (const std::string& name : core::attr_names(def))
    if (name != "id") look += name + "=" + core::get_attr(def, name).value_or("") + " ";
  for (const xmlNode* style : core::child_elements(def, "text-style")) {
    look += "[";
    for (const std::string& name : core::attr_names(style))
      if (name != "ref") look += name + "=" + core::get_attr(style, name).value_or("") + " ";
    // The nested style's ref is replaced by the look it names, so two refs to equal definitions
    // compare equal.
    if (const auto inner = core::get_attr(style, "ref")) look += look_of(ids, inner, depth + 1);
    look += "]";
  }
  return look + "}";
}

// ("<item>\t<text>", look) for every styled text of a title or caption, in
// document order.
std::vector<std::pair<std::string, std::string>> looks_of(xmlNode* root) {
  const Ids ids = ids_of(root);
  std::vector<std::pair<std::string, std::string>> looks;
  for (xmlNode* text : core::descendants(root, "text")) {
    xmlNode* item = core::parent_element(text);
    // Only texts directly under a title or caption count; the key is the item name, a tab and the
    // style's text.
    if (!core::is_element(item, "title") && !core::is_element(item, "caption")) continue;
    const std::string name = core::get_attr(item, "name").value_or("");
    for (xmlNode* style : core::child_elements(text, "text-style"))
      looks.emplace_back(name + "\t" + content_of(style), look_of(ids, core::get_attr(style, "ref")));
  }
  return looks;
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" counts only when two hex digits follow it, so "a%20b" becomes "a b" while a stray or
    // trailing "%" stays; a multibyte letter decodes byte by byte into its UTF-8 bytes.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// What a validator's line says about `file`, without its "<file>:<line>: ".
// xmllint names the file as libxml2 prints a path: as it is, or
// percent-encoded where it holds a space or a letter outside ASCII.
std::optional<std::string> fault_about(const std::string& line, const std::filesystem::path& file) {
  static const std::regex located(R"(^:[0-9]+: (.*)$)");
  // Tries each colon as the end of the file name, because the path may itself hold colons; the
  // rest must then read ":<digits>: <message>".
  for (std::size_t end = line.find(':'); end != std::string::npos; end = line.find(':', end + 1)) {
    const std::string name = line.substr(0, end);
    if (name != file.string() && percent_decoded(name) != file.string()) continue;
    std::smatch m;
    const std::string rest = line.substr(end);
    if (std::regex_match(rest, m, located)) return m[1];
  }
  return std::nullopt;
}

// The validator's messages about `file`, without their "<file>:<line>: ".
std::set<std::string> _dtd_faults(const std::filesystem::path& file, const std::string& version) {
  std::set<std::string> faults;
  for (const std::string& line : testkit::lines_of(testkit::fcpxml_dtd_errors(file, version))) {
    if (const auto fault = fault_about(line, file)) faults.insert(*fault);
    else if (line.rfind("Document ", 0) != 0) faults.insert(line);  // no DTD, or a message of another form
  }
  return faults;
}

}  // namespace

std::vector<std::string> reference_faults(const std::filesystem::path& written) {
  const core::XmlDocPtr doc = core::parse_xml_file(written);
  xmlNode* root = core::root_element(doc.get());
  const Ids ids = ids_of(root);
  std::vector<std::string> faults;
  for (const auto& [id, holders] : ids)
    if (holders.size() != 1) faults.push_back("id " + id + " held " + std::to_string(holders.size()) + " times");
  auto check = [&](const char* tag, const char* attr, const char* kind) {
    for (xmlNode* n : core::descendants(root, tag)) {
      const auto ref = core::get_attr(n, attr);
      if (!ref) continue;
      const auto it = ids.find(*ref);
      // Only the first holder's kind is checked; a doubled id is already reported above.
      if (it == ids.end() || !core::is_element(it->second.front(), kind))
        faults.push_back(std::string(tag) + " " + attr + "=" + *ref + " names no " + kind);
    }
  };
  check("text-style", "ref", "text-style-def");
  check("adjust-transform", "tracking", "tracking-shape");
  check("mask-shape", "tracking", "tracking-shape");
  return faults;
}

StyleComparison compare_styles(const std::filesystem::path& source, const std::filesystem::path& written) {
  const core::XmlDocPtr before_doc = core::parse_xml_file(source);
  const core::XmlDocPtr after_doc = core::parse_xml_file(written);
  std::map<std::string, std::string> before;
  // `emplace` keeps the first look when two source texts share an item name and text.
  for (auto& [key, look] : looks_of(core::root_element(before_doc.get()))) before.emplace(key, look);
  const auto after = looks_of(core::root_element(after_doc.get()));
  StyleComparison out;
  for (const auto& [key, look] : after) {
    const auto was = before.find(key);
    // Texts with no match in the source, such as added subtitles, are skipped and so never counted
    // as compared.
    if (was == before.end()) continue;
    out.compared.insert(key.substr(0, key.find('\t')));
    if (was->second != look) out.changed.push_back(key + ": " + was->second + " -> " + look);
  }
  return out;
}

std::vector<std::string> dtd_faults_beyond(const std::filesystem::path& source, const std::filesystem::path& written,
                                           const std::string& version) {
  // As sets, repeated messages collapse, and any fault the source already has is not charged to
  // the output.
  const std::set<std::string> known = _dtd_faults(source, version);
  std::vector<std::string> added;
  for (const std::string& fault : _dtd_faults(written, version))
    if (!known.count(fault)) added.push_back(fault);
  return added;
}

}  // namespace quillomark::reftest
