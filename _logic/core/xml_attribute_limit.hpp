#pragma once
// A bound on the attributes of one element, checked before libxml2 sees a
// document. libxml2 compares each attribute of an element with every one
// before it, so an element of 40,000 attributes (430 KB) takes seconds and
// one of millions never ends; no timeline carries anything near the bound.
#include <cstddef>
#include <string_view>

namespace quillomark::core {

// The most attributes one element may carry, written in its start tag or
// declared for it in the document's internal subset.
inline constexpr std::size_t MAX_ATTRIBUTES_PER_ELEMENT = 1000;

// Throws XmlParseError naming `name` (and the line) when an element of the
// document carries more than MAX_ATTRIBUTES_PER_ELEMENT attributes.
//
// The document is read in the encoding libxml2 reads it in (UTF-8; UTF-16
// or UCS-4 by its first bytes; an encoding its XML declaration names,
// converted as libxml2 converts it), and one whose encoding the check
// cannot follow exactly is refused the same way: an encoding iconv does not
// know, bytes that are no text in it, EBCDIC, or a declaration that names
// another encoding than the first bytes are in.
//
// One linear pass that passes over nothing: every '<' begins a run that
// ends at the next '>' outside quoted values or at the next '<' (which no
// start tag holds). The run's '=' outside quoted values are its attributes,
// or, where it is an <!ATTLIST>, its definitions are added to its
// element's. Comments, CDATA sections, processing instructions and DOCTYPE
// literals are counted as markup too, so no markup can hide an element
// from the count: it can only come out higher than libxml2's, and a
// comment or instruction holding over MAX_ATTRIBUTES_PER_ELEMENT '=' with
// no '<' or '>' between them is refused like such an element.
void check_attribute_counts(std::string_view document, std::string_view name);

}  // namespace quillomark::core
