/*
 * Tests `readStateXml`, the project's own XML reader for saved states, against JUCE's parser. Text
 * the state writer produces, single-line or indented, must read back as an equivalent element, and
 * each accepted sample must read as `juce::parseXML` reads it. Anything outside that subset must
 * give null: document types, text, CDATA or processing instructions inside elements, malformed
 * attributes, bad entities and character references, nesting past 8 levels and more than 16
 * attributes on one element.
 */
#include "processor/StateXmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace karvelon::test
{
namespace
{
// Passes the size explicitly, so the reader may stop before it, as at an embedded null byte.
std::unique_ptr<juce::XmlElement> read (const std::string& text)
{
    return readStateXml (text.data(), static_cast<int> (text.size()));
}

// What the framework's own parser makes of text it handles well, for comparison.
bool sameAsFrameworkParser (const std::string& text, const juce::XmlElement& ours)
{
    const auto theirs = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    // With attribute order not ignored, attributes must also come in the same order as the
    // framework parser gives them.
    return theirs != nullptr && theirs->isEquivalentTo (&ours, false);
}
} // namespace

TEST (StateXmlReader, ReadsWhatTheStateWriterWritesInEitherLayout)
{
    juce::XmlElement root ("PARAMETERS");
    root.setAttribute ("schemaVersion", 2);
    auto* first = root.createNewChildElement ("PARAM");
    first->setAttribute ("id", "drive");
    first->setAttribute ("value", 61.25);
    // Every character the writer escapes, a control character and text beyond ASCII.
    auto* odd = root.createNewChildElement ("PARAM");
    // The id holds quote, angle-bracket, ampersand and apostrophe characters, a tab, a control
    // character, and two-, three- and four-byte UTF-8 sequences.
    odd->setAttribute ("id", juce::String::fromUTF8 ("a\"b<c>&d'e\tf\x01g \xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9b"));
    odd->setAttribute ("value", "-3.5");
    root.createNewChildElement ("EMPTY");

    // The default format adds the XML declaration, line breaks and indentation, so both layouts
    // the writer can produce are covered.
    for (const auto& format : { juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat() })
    {
        const auto text = root.toString (format).toStdString();
        const auto xml = read (text);
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_TRUE (xml->isEquivalentTo (&root, false)) << text;
    }
}

TEST (StateXmlReader, AcceptedTextReadsAsTheFrameworkParserReadsIt)
{
    // The deepest sample nests 8 levels and the widest carries 16 attributes; one more of either
    // is refused below.
    const char* accepted[] = {
        "<PARAMETERS/>",
        "  <?xml version=\"1.0\"?>\n<!-- c --> <PARAMETERS a='1' b = \"x&#65;&#x42;&amp;\" />",
        "<PARAMETERS><PARAM id=\"x\"></PARAM>\n\t<!-- between --><PARAM id='y'/></PARAMETERS>",
        "<PARAMETERS schemaVersion=\"2\"></PARAMETERS >trailing text is not read",
        "<A><B><C><D><E><F><G><H/></G></F></E></D></C></B></A>",
        // A character reference of each UTF-8 length, between runs of plain and multi-byte text.
        "<PARAMETERS a=\"x&#65;\xc3\xa9&#xE9;&#x20AC;\xe2\x82\xac&#x1F39B;&lt;y\"/>",
        // Children in order at more than one level, each list closed in turn.
        "<A><B i='1'><C i='1'/><C i='2'/></B><B i='2'/><B i='3'><C i='3'/><C i='4'/><C i='5'/></B><B i='4'/></A>",
        // As many attributes as one element may carry.
        "<PARAMETERS a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' l='12' m='13' n='14' o='15' p='16'/>",
    };
    for (const std::string text : accepted)
    {
        const auto xml = read (text);
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_TRUE (sameAsFrameworkParser (text, *xml)) << text;
    }

    // A null byte ends the text, as the envelope's terminator does.
    const std::string withNul ("<PARAMETERS a=\"1\"/>\0<junk", 25);
    ASSERT_NE (read (withNul), nullptr);
}

TEST (StateXmlReader, RefusesEverythingElse)
{
    struct Case { const char* what; std::string text; };
    // Each case is refused as a whole: a null result, never a partial element.
    const Case cases[] = {
        { "nothing", "" },
        { "whitespace only", "  \n" },
        { "text only", "PARAMETERS" },
        { "declaration only", "<?xml version=\"1.0\"?>" },
        { "unterminated declaration", "<?xml version=\"1.0\" <PARAMETERS/>" },
        { "document type", "<!DOCTYPE x><PARAMETERS/>" },
        { "unterminated comment", "<!-- <PARAMETERS/>" },
        { "no tag name", "< PARAMETERS/>" },
        { "tag name starting with a digit", "<1P/>" },
        { "unclosed root", "<PARAMETERS>" },
        { "unclosed child", "<PARAMETERS><PARAM></PARAMETERS>" },
        { "mismatched closing tag", "<PARAMETERS><PARAM></PARAMX></PARAMETERS>" },
        { "closing tag cut short", "<PARAMETERS></PARAMETERS" },
        { "text inside an element", "<PARAMETERS>1.0</PARAMETERS>" },
        { "CDATA inside an element", "<PARAMETERS><![CDATA[x]]></PARAMETERS>" },
        { "processing instruction inside an element, then text",
          "<PARAMETERS><PARAM value=\"1\"/><?xml x?>1.0\"/></PARAMETERS>" },
        { "processing instruction inside an element", "<PARAMETERS><?pi?></PARAMETERS>" },
        { "attribute without a value", "<PARAMETERS a/>" },
        { "attribute without quotes", "<PARAMETERS a=1/>" },
        { "attribute not set apart", "<PARAMETERS a=\"1\"b=\"2\"/>" },
        { "duplicate attribute", "<PARAMETERS a=\"1\" a=\"2\"/>" },
        { "unterminated attribute value", "<PARAMETERS a=\"1/>" },
        { "'<' in an attribute value", "<PARAMETERS a=\"<\"/>" },
        { "unknown entity", "<PARAMETERS a=\"&nbsp;\"/>" },
        { "entity without ';'", "<PARAMETERS a=\"&amp\"/>" },
        { "character reference to zero", "<PARAMETERS a=\"&#0;\"/>" },
        { "character reference beyond Unicode", "<PARAMETERS a=\"&#x110000;\"/>" },
        { "character reference to a surrogate", "<PARAMETERS a=\"&#xD800;\"/>" },
        { "character reference with too many digits", "<PARAMETERS a=\"&#0000000065;\"/>" },
        { "character reference without digits", "<PARAMETERS a=\"&#x;\"/>" },
        { "nesting deeper than a state has", "<A><B><C><D><E><F><G><H><I/></H></G></F></E></D></C></B></A>" },
        { "more attributes than an element may carry",
          "<PARAMETERS a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' l='12' m='13' n='14' o='15' p='16' "
          "q='17'/>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read (c.text), nullptr) << c.what;

    // Nesting that would exhaust the stack of a parser that recurses without bound.
    std::string deep;
    // 200000 opening tags: the reader must refuse this and return, which the nesting limit of 8
    // allows long before the end.
    for (int i = 0; i < 200000; ++i)
        deep += "<A>";
    EXPECT_EQ (read (deep), nullptr);

    // A null pointer with a non-zero size must give null, not a read.
    EXPECT_EQ (readStateXml (nullptr, 10), nullptr);
}

} // namespace karvelon::test
