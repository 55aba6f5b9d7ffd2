// Text inside the JUnit document: attribute values and CDATA blocks that keep the document
// well-formed XML 1.0 on one line, whatever bytes they are given.
//
// XML 1.0 has no way at all to hold some characters, not even as references: the control
// characters other than tab, line feed and carriage return, and U+FFFE and U+FFFF. Each of them is
// written as the visible escape "\u{X}", X being its code point in lower-case hexadecimal without
// leading zeros (the escape character U+001B gives "\u{1b}", U+0000 gives "\u{0}"). In attribute
// values, a byte that is not part of a well-formed UTF-8 sequence is written as "\x{XX}" with its
// two lower-case hexadecimal digits. Every other character is kept.
#pragma once

#include <string>
#include <string_view>

namespace runner::report {

// The text of a double-quoted attribute value: character references for the double quote (&quot;),
// the ampersand (&amp;), the less-than sign (&lt;), tab (&#x9;), line feed (&#xA;) and carriage
// return (&#xD;), so that a parser reads back exactly `text`; the escapes above for what XML cannot
// hold.
std::string escape_xml_attribute(std::string_view text);

// `text` as a CDATA block: invalid UTF-8 replaced by U+FFFD and the characters XML cannot hold
// escaped as above; then "]]>" becomes "]]]]><![CDATA[>", "<?" becomes "<]]><![CDATA[?", a line
// feed becomes "]]>&#xA;<![CDATA[" with the empty sections between consecutive line feeds dropped
// (two line feeds give "]]>&#xA;&#xA;<![CDATA["), in that order, and the result is wrapped as
// "<![CDATA[...]]>". Empty sections at the very start or end stay. Carriage returns and the other
// allowed characters are kept.
std::string to_cdata(std::string_view text);

}  // namespace runner::report
