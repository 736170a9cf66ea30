#pragma once
// What a document's text must pass before libxml2 sees any of it.
//
// Its doctype may have no internal subset. libxml2 spends quadratic time in
// parts of one that no bound of ours could reach without reading the
// subset: each value of an attribute's enumeration (`<!ATTLIST e a
// (t0|t1|…)>`, or a NOTATION list) is compared with every value before it
// inside the one declaration, so 200,000 values (1.5 MB) take over a
// minute. No timeline of the editor has an internal subset.
//
// And no element may carry more than a bound of attributes. libxml2
// compares each attribute of an element with every one before it, so an
// element of 40,000 attributes (430 KB) takes seconds and one of millions
// never ends; no timeline carries anything near the bound.
#include <cstddef>
#include <string_view>

namespace quillomark::core {

// The most attributes one element may carry in its start tag.
inline constexpr std::size_t MAX_ATTRIBUTES_PER_ELEMENT = 1000;

// Throws XmlDeclarationsRefused naming `name` and the line of the subset's
// '[' when the document's doctype has an internal subset, and XmlParseError
// naming `name` (and the line) when an element of the document carries more
// than MAX_ATTRIBUTES_PER_ELEMENT attributes.
//
// The document is read in the encoding libxml2 reads it in (UTF-8; UTF-16
// or UCS-4 by its first bytes; an encoding its XML declaration names,
// converted as libxml2 converts it), and one whose encoding the check
// cannot follow exactly is refused the same way: an encoding iconv does not
// know, bytes that are no text in it, EBCDIC, or a declaration that names
// another encoding than the first bytes are in.
//
// The subset is found as libxml2 finds it: after a byte order mark, the
// XML declaration and any comments, processing instructions and blanks, a
// <!DOCTYPE whose name and quoted literals are followed by '[' ('[' inside
// a literal opens nothing). Where libxml2 would stop at an error in that
// prolog before the '[', the document is refused for its subset instead.
//
// The attribute count is one linear pass that passes over nothing: every
// '<' begins a run that ends at the next '>' outside quoted values or at
// the next '<' (which no start tag holds), and the run's '=' outside quoted
// values are its attributes. Comments, CDATA sections, processing
// instructions and DOCTYPE literals are counted as markup too, so no markup
// can hide an element from the count: it can only come out higher than
// libxml2's, and a comment or instruction holding over
// MAX_ATTRIBUTES_PER_ELEMENT '=' with no '<' or '>' between them is refused
// like such an element.
void check_before_parsing(std::string_view document, std::string_view name);

}  // namespace quillomark::core
