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

#include <cstddef>
#include <string>
#include <string_view>

#include "runner/report/lossy_utf8.hpp"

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

// `to_cdata` of bytes that come in pieces, written piece by piece: the block of all pieces together
// is the same, byte for byte, however the bytes are cut. A character, a "]]>" or a "<?" cut by the
// end of a piece waits for the next one.
class CdataWriter {
public:
    // Appends the opening of the block to `out`.
    explicit CdataWriter(std::string& out);
    // Appends the block's text for `bytes` to `out`, as far as it is decided.
    void add(std::string_view bytes, std::string& out);
    // The bytes are over: appends what was held back and the closing of the block.
    void finish(std::string& out);

private:
    // `text` is well-formed UTF-8 made of whole characters.
    void add_decoded(std::string_view text, std::string& out);
    // Text that holds none of "]", ">", "<", "?" and no line end.
    void add_plain(std::string_view text, std::string& out);
    void add_line_end(char line_end, std::string& out);
    void release_held(std::string& out);

    LossyUtf8Decoder decoder_;
    std::string decoded_;
    // "]" characters that may begin a "]]>" (at most two are ever held), or a "<" that may begin a
    // "<?"; never both.
    std::size_t held_brackets_ = 0;
    bool held_less_than_ = false;
    // Whether the last character written was a line end: the section is closed.
    bool in_line_ends_ = false;
};

}  // namespace runner::report
