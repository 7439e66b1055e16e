/*
 * Tests the in-memory registry tree. Values set under backslash-separated key paths must survive a
 * Serialize then Parse round trip unchanged. Keys and value names match without regard to case and
 * keep their first spelling. Parse reports each bad line in its problems list but still reads the
 * good lines after it.
 */
#include <gtest/gtest.h>

#include "platform/registry/RegistryTree.h"

using namespace tornel::platform;

TEST(RegistryTree, RoundTripsEveryValueType)
{
    TRegTree tree;
    tree.Set("Software\\Quellan\\Tornel\\1.0\\System", "BufferMs", TRegValue::Dword(200));
    // The text has non-ASCII bytes, quotes, a backslash and a newline, and the text form must
    // carry all of them through unchanged.
    tree.Set("Software\\Quellan\\Tornel\\1.0", "Language", TRegValue::String("Fran\xc3\xa7" "ais \"q\" \\ \n end"));
    std::vector<std::uint8_t> bytes(100);
    // The cast wraps each byte, so i = 40 gives 280, which is stored as 24.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    tree.Set("Software\\Quellan\\Tornel\\1.0\\Effects\\Player1\\Echo", "Long", TRegValue::Binary(bytes));
    tree.Set("Software\\Classes\\CLSID\\{X}", "", TRegValue::String("")); // default value
    // An empty binary value must round-trip too.
    tree.Set("Empty", "Bin", TRegValue::Binary({}));

    std::vector<std::string> problems;
    const TRegTree reread = TRegTree::Parse(tree.Serialize(), &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(reread, tree);
    // The key path and the value name are spelled in other case here, and the lookup must still
    // find the value.
    EXPECT_EQ(reread.Find("software\\quellan\\TORNEL\\1.0\\system", "buffermS")->dword, 200u);
}

TEST(RegistryTree, KeysAndNamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    TRegTree tree;
    tree.Set("A\\Input\\.WAV", "CLSID", TRegValue::String("x"));
    // This matches the first Set's key and name, so it replaces "x" rather than adding a second
    // value.
    tree.Set("a\\input\\.wav", "clsid", TRegValue::String("y"));
    EXPECT_EQ(tree.Find("A\\INPUT\\.Wav", "Clsid")->text, "y");
    EXPECT_EQ(tree.SubkeyNames("a\\input"), std::vector<std::string>{".WAV"});
    EXPECT_EQ(*tree.ValueNames("A\\Input\\.WAV"), std::vector<std::string>{"CLSID"});
    // A missing key gives no list at all, not an empty list.
    EXPECT_FALSE(tree.ValueNames("A\\Missing").has_value());
    EXPECT_TRUE(tree.KeyExists("A")); // keys above are created on the way
    // Deleting a key takes its subkeys with it but leaves its parent.
    EXPECT_TRUE(tree.DeleteKey("a\\INPUT"));
    EXPECT_FALSE(tree.KeyExists("A\\Input\\.WAV"));
    EXPECT_TRUE(tree.KeyExists("A"));
}

TEST(RegistryTree, MalformedLinesAreReportedAndTheRestIsRead)
{
    const char* text = "REGEDIT4\n"
                       "\"Orphan\"=dword:1\n"
                       "[Good]\n"
                       "\"A\"=dword:0000000a\n"
                       "\"Broken\"=dword:zz\n"
                       "\"Unterminated=\"x\"\n"
                       "[Bad\n"
                       "\"B\"=\"still read into Good? no: the key line was bad\"\n"
                       "[Other]\r\n"
                       "\"C\"=hex:01,0g\n"
                       "\"D\"=\"ok\"\r\n";
    std::vector<std::string> problems;
    const TRegTree tree = TRegTree::Parse(text, &problems);
    EXPECT_EQ(tree.Find("Good", "A")->dword, 10u);
    EXPECT_EQ(tree.Find("Other", "D")->text, "ok");
    EXPECT_EQ(tree.Find("Good", "B"), nullptr);
    EXPECT_EQ(tree.Find("Other", "C"), nullptr);
    // Six lines are bad or have no valid key above them: Orphan, Broken, Unterminated, [Bad, the B
    // line under it, and C. The CRLF endings do not count as faults, since D is read.
    EXPECT_EQ(problems.size(), 6u);
}
