/*
 * Checks the blob the processor saves and loads as its state: its layout, a round trip into a
 * fresh instance, which hand-built states are accepted and what they restore, and which blobs are
 * refused without changing anything. `envelope` and `stateXml` build blobs by hand, so one field
 * at a time can be varied beyond what the writer would produce. The fixture's `setAll`, `save` and
 * `restore` drive the processor through the same get/set state calls a host uses. Before each
 * restore, the parameters are set to values that differ from the expected result, so a restore
 * that silently does nothing fails the check.
 */
#include "tests/processor/ProcessorFixture.h"

#include "processor/ParameterIds.h"
#include "processor/StatePersistence.h"

#include <map>
#include <string>
#include <vector>

namespace karvelon::test
{
namespace
{
using Values = std::map<std::string, float>;

// The values the tests expect whenever a state falls back to defaults, as a whole (old or
// unversioned schema) or per entry (missing or unreadable value).
const Values defaults = { { "mode", 0.0f }, { "drive", 0.0f }, { "follow", 0.0f }, { "mix", 100.0f },
                          { "output", 0.0f }, { "bypass", 0.0f }, { "aType", 0.0f }, { "cSens", 1.0f } };

// Every entry differs from its counterpart in `defaults`, so a check can tell a restored value
// from a default one.
const Values custom = { { "mode", 2.0f }, { "drive", 61.25f }, { "follow", 40.0f }, { "mix", 75.5f },
                        { "output", -6.5f }, { "bypass", 1.0f }, { "aType", 1.0f }, { "cSens", 2.0f } };

// Lays out a blob as the loader reads it: a four-byte magic, a 32-bit length written
// little-endian, the text as UTF-8, then one zero byte. That makes 9 bytes plus the text, a count
// `filledTo` relies on. The length counts UTF-8 bytes, not characters.
juce::MemoryBlock envelope (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xmlText.getNumBytesAsUTF8()));
    out << xmlText;
    out.writeByte (0);
    // Flushing trims the external block to the bytes written, so the returned block holds the
    // envelope and nothing more.
    out.flush();
    return block;
}

// Builds the XML as a plain string rather than through XmlElement, so attribute and value texts
// reach the loader exactly as given. Entries come in the map's id order, and `extraChildren`
// follows them. An empty `rootAttributes` gives a root tag with no attributes at all.
juce::String stateXml (const juce::String& rootAttributes, const Values& values, const juce::String& extraChildren = {})
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMETERS " + rootAttributes + ">";
    for (const auto& [id, value] : values)
        xml << "<PARAM id=\"" << id << "\" value=\"" << juce::String (value) << "\"/>";
    return xml + extraChildren + "</PARAMETERS>";
}
} // namespace

class StatePersistenceTest : public ProcessorTest
{
protected:
    void setAll (const Values& values)
    {
        for (const auto& [id, value] : values)
            set (id.c_str(), value);
    }

    // The tolerance allows for values passing through the 0..1 normalised form that `set` converts
    // to.
    void expectValues (const Values& values, const std::string& context)
    {
        for (const auto& [id, value] : values)
            EXPECT_NEAR (get (id.c_str()), value, 1e-4f) << context << ": " << id;
    }

    // Both helpers go through the processor's host-facing state calls, so they exercise the same
    // path a host does.
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
};

TEST_F (StatePersistenceTest, BlobIsTheBinaryXmlEnvelopeWithSchemaVersionTwo)
{
    setAll (custom);
    const auto block = save();
    const auto* bytes = static_cast<const char*> (block.getData());

    // More than 9 bytes means the 8-byte header, the terminator and at least one byte of text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The length is read from bytes 4 to 7 in little-endian order, matching how `envelope` writes
    // it.
    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    // The blob must end exactly at the terminator, with nothing after it.
    ASSERT_EQ (block.getSize(), 8 + length + 1);
    EXPECT_EQ (bytes[8 + length], 0);

    const std::string text (bytes + 8, length);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << "single-line XML";
    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, static_cast<int> (length)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getIntAttribute ("schemaVersion"), 2);
    // One child for each of the eight parameters that `custom` sets.
    EXPECT_EQ (xml->getNumChildElements(), 8);

    // Saving leaves the live tree without the version: it goes into the copy only.
    EXPECT_FALSE (processor.valueTreeState.state.hasProperty ("schemaVersion"));
}

TEST_F (StatePersistenceTest, RoundTripIntoAFreshInstanceRestoresEveryValue)
{
    setAll (custom);
    const auto block = save();

    KarvelonAudioProcessor fresh;
    fresh.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    for (const auto& [id, value] : custom)
        EXPECT_NEAR (fresh.valueTreeState.getRawParameterValue (id)->load(), value, 1e-4f) << id;

    juce::MemoryBlock again;
    fresh.getStateInformation (again);
    // A byte-for-byte match shows that the restored instance writes the version again and keeps
    // the same entry order and value text.
    EXPECT_EQ (again, block) << "the restored instance saves the same blob, version 2 again";
}

// Each case wraps its XML in a valid envelope, so only the XML content decides what is restored.
TEST_F (StatePersistenceTest, AcceptedBlobsAndWhatTheyRestore)
{
    Values withoutCSens = custom;
    withoutCSens.erase ("cSens");
    Values expectedWithoutCSens = custom;
    expectedWithoutCSens["cSens"] = 1.0f;

    Values driveTooHigh = custom;
    driveTooHigh["drive"] = 250.0f;
    Values expectedDriveLimited = custom;
    expectedDriveLimited["drive"] = 100.0f;

    // `mix` is erased here so that the only mix entry is the one a case appends with the text
    // under test. `withoutDrive` below does the same for drive.
    Values mixNotANumber = custom;
    mixNotANumber.erase ("mix");
    Values expectedMixDefault = custom;
    expectedMixDefault["mix"] = 100.0f;

    Values withoutDrive = custom;
    withoutDrive.erase ("drive");

    struct Case { std::string what; juce::String xml; Values expected; };
    // Schema versions 2 and 3 are read. Version 1 and an absent version both give all defaults,
    // although the XML holds a value for every parameter.
    std::vector<Case> cases = {
        { "current schema", stateXml ("schemaVersion=\"2\"", custom), custom },
        { "newer schema read like the current one", stateXml ("schemaVersion=\"3\"", custom), custom },
        { "older schema restores defaults", stateXml ("schemaVersion=\"1\"", custom), defaults },
        { "no schema restores defaults", stateXml ("", custom), defaults },
        { "missing parameter takes its default", stateXml ("schemaVersion=\"2\"", withoutCSens), expectedWithoutCSens },
        { "out-of-range value is limited", stateXml ("schemaVersion=\"2\"", driveTooHigh), expectedDriveLimited },
        { "unknown id is ignored", stateXml ("schemaVersion=\"2\"", custom, "<PARAM id=\"warp\" value=\"3\"/>"), custom },
        { "value that is not a number takes its default",
          stateXml ("schemaVersion=\"2\"", mixNotANumber, "<PARAM id=\"mix\" value=\"nan\"/>"), expectedMixDefault },
    };
    // Texts that the framework's own conversion read past an int's range (one from the fuzzer),
    // or took for numbers although they are not.
    for (const char* text : { "40E77777777777777777777777777777777777777777777.0", "1e400", "1e99999999999999999999",
                              "75.5abc", "abc", "", "0x10", "inf", "1e", ".", "--2" })
        cases.push_back ({ "value " + std::string (text) + " takes its default",
                           stateXml ("schemaVersion=\"2\"", mixNotANumber, "<PARAM id=\"mix\" value=\"" + juce::String (text) + "\"/>"),
                           expectedMixDefault });
    // 100 is the upper limit of drive, as the 250 case above shows.
    Values driveFromText = custom;
    driveFromText["drive"] = 100.0f;
    // These texts are numbers that fit a double, so they are limited to 100. Texts whose value
    // overflows a double, such as "1e400", instead fall into the default group above.
    for (const char* text : { "77777777777777777777777777777777777", "1e300", "+250" })
        cases.push_back ({ "value " + std::string (text) + " is limited",
                           stateXml ("schemaVersion=\"2\"", withoutDrive, "<PARAM id=\"drive\" value=\"" + juce::String (text) + "\"/>"),
                           driveFromText });
    // Each is a spelling of 61.25, the value in `custom`, so the whole expectation is `custom`:
    // surrounding spaces, a plus sign, exponent forms and a leading dot are all accepted.
    for (const char* text : { " 61.25 ", "+61.25", "6.125e1", "6125E-2", ".6125e2" })
        cases.push_back ({ "value \"" + std::string (text) + "\" is read",
                           stateXml ("schemaVersion=\"2\"", withoutDrive, "<PARAM id=\"drive\" value=\"" + juce::String (text) + "\"/>"),
                           custom });
    // A version too large for an int counts as newer and is read, rather than being refused or
    // wrapping to a small number.
    cases.push_back ({ "a schema version beyond an int's range is newer", stateXml ("schemaVersion=\"99999999999999999999\"", custom), custom });
    // A version with trailing characters is not a number, and gives all defaults, unlike a bad
    // parameter value, which only defaults that one entry.
    cases.push_back ({ "a schema version that is no number restores defaults", stateXml ("schemaVersion=\"2x\"", custom), defaults });

    for (const auto& c : cases)
    {
        // Starting from `custom` each time undoes whatever defaults the previous case restored.
        setAll (custom);
        setAll ({ { "drive", 12.0f }, { "mode", 1.0f } }); // something that differs from every expectation
        restore (envelope (c.xml));
        expectValues (c.expected, c.what);
    }
}

TEST_F (StatePersistenceTest, MalformedBlobsChangeNothing)
{
    const auto good = envelope (stateXml ("schemaVersion=\"2\"", defaults));
    // Copies the good blob and overwrites its length field, byte by byte, in little-endian order.
    auto withLength = [&] (uint32_t length) {
        auto block = good;
        auto* bytes = static_cast<uint8_t*> (block.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<uint8_t> (length >> (8 * i));
        return block;
    };
    // Keeps only the first `size` bytes of the good blob, dropping the terminator and everything
    // after that point.
    auto truncated = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // A fixed seed makes the noise the same on every run.
    juce::Random random (42);
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<uint8_t*> (noise.getData())[i] = static_cast<uint8_t> (random.nextInt (256));
    auto noiseWithMagic = noise;
    // With the magic in place, the loader gets past its first check and must refuse the blob on
    // the length or the text.
    std::memcpy (noiseWithMagic.getData(), "VC2!", 4);

    // A well-formed state followed by bytes that are not UTF-8: the parser read past the end of
    // such text, and the whole blob is refused instead.
    auto notUtf8 = envelope (stateXml ("schemaVersion=\"2\"", { { "drive", 5.0f } }));
    // The byte at size minus 2 is the last byte of text before the terminator. 0xe2 starts a
    // three-byte UTF-8 sequence that never completes.
    static_cast<uint8_t*> (notUtf8.getData())[notUtf8.getSize() - 2] = 0xe2;

    struct Case { const char* what; juce::MemoryBlock blob; };
    // `truncated (8)` is the header with no text or terminator; `truncated (9)` adds the first
    // character of text. Read as a signed 32-bit int, the top-bit length is negative.
    const Case cases[] = {
        { "empty", {} },
        { "text that is not UTF-8", notUtf8 },
        { "eight bytes", truncated (8) },
        { "header only plus one byte", truncated (9) },
        { "wrong magic", wrongMagic },
        { "length zero", withLength (0) },
        { "length with the top bit set", withLength (0x80000010u) },
        { "length of minus one", withLength (0xffffffffu) },
        { "random bytes", noise },
        { "random bytes after the magic", noiseWithMagic },
        { "text that is not XML", envelope ("this is not xml <<<") },
        { "wrong root tag", envelope ("<STATE schemaVersion=\"2\"><PARAM id=\"drive\" value=\"0\"/></STATE>") },
        { "XML cut short", truncated (good.getSize() / 2) },
    };

    setAll (custom);
    // One snapshot serves all the cases. The blob check after each case shows that a refused blob
    // leaves no partial change, not even in parameters the values check skips.
    const auto before = save();
    for (const auto& c : cases)
    {
        processor.setStateInformation (c.blob.getData(), static_cast<int> (c.blob.getSize()));
        expectValues (custom, c.what);
        EXPECT_EQ (save(), before) << c.what;
    }

    // A null pointer with a size is what a careless host might hand over.
    processor.setStateInformation (nullptr, 100);
    expectValues (custom, "null data");
}

// Inputs the fuzzer found that once crashed or hung the state loader (the framework's XML parser
// never returned on a processing instruction followed by text inside an element).
TEST_F (StatePersistenceTest, SavedFuzzerFindingsAreRefused)
{
    setAll (custom);
    const auto before = save();
    // Reads only the files directly inside the `hangs` subdirectory of the fuzzing directory.
    const auto findings = juce::File (KARVELON_FUZZ_DIR).getChildFile ("hangs").findChildFiles (juce::File::findFiles, false);
    // An empty or missing directory fails here, rather than letting the loop pass without checking
    // anything.
    ASSERT_FALSE (findings.isEmpty());
    for (const auto& file : findings)
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE (file.loadFileAsData (blob)) << file.getFullPathName();
        restore (blob);
        expectValues (custom, file.getFileName().toStdString());
        EXPECT_EQ (save(), before) << file.getFileName();
    }
}

// A state is read up to the size limit and ignored beyond it. The states are filled with empty
// children, as a crafted state that once held up the restoring thread for minutes was.
TEST_F (StatePersistenceTest, StateUpToTheSizeLimitIsReadAndLargerOnesAreIgnored)
{
    // Envelope and XML of `blobBytes` bytes in all: `custom`, then children and a few spaces.
    auto filledTo = [] (int blobBytes)
    {
        // The state without fill fixes the byte count: fill = total − 9 − XML bytes. For example,
        // a fill of 10 gives two `<A/>` children and two spaces.
        const auto emptyState = stateXml ("schemaVersion=\"2\"", custom);
        const int fill = blobBytes - 9 - static_cast<int> (emptyState.getNumBytesAsUTF8());
        const juce::String child ("<A/>");
        const auto children = juce::String::repeatedString (child, fill / child.length())
                            + juce::String::repeatedString (" ", fill % child.length());
        auto block = envelope (stateXml ("schemaVersion=\"2\"", custom, children));
        // Checks that the arithmetic hit the target size exactly, so the boundary cases really sit
        // at and just past the limit.
        EXPECT_EQ (block.getSize(), static_cast<size_t> (blobBytes));
        return block;
    };

    struct Case { const char* what; int blobBytes; bool read; };
    // `maximumStateBytes` counts the whole blob, envelope included, since `filledTo` sizes the
    // blob as a whole.
    const Case cases[] = {
        { "a state as large as the limit", maximumStateBytes, true },
        { "one byte more", maximumStateBytes + 1, false },
        { "a megabyte", 1024 * 1024, false },
    };
    for (const auto& c : cases)
    {
        // Starting from defaults makes a read state, with its `custom` values, show as a change.
        setAll (defaults);
        const auto before = save();
        restore (filledTo (c.blobBytes));
        if (c.read)
            expectValues (custom, c.what);
        else
        {
            expectValues (defaults, c.what);
            EXPECT_EQ (save(), before) << c.what;
        }
    }
}

// 0x7ffffff0 stays positive when read as a signed 32-bit int, unlike the top-bit length that is
// refused. Here the values still restore from the bytes that are actually there.
TEST_F (StatePersistenceTest, LengthBeyondTheDataIsCutToWhatIsThere)
{
    const auto xml = stateXml ("schemaVersion=\"2\"", custom);
    auto block = envelope (xml);
    auto* bytes = static_cast<uint8_t*> (block.getData());
    const uint32_t huge = 0x7ffffff0u;
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<uint8_t> (huge >> (8 * i));

    restore (block);
    expectValues (custom, "huge length");
}

} // namespace karvelon::test
