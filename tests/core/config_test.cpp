// The nested configuration tree and its text format.
#include "engine/core/config.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "temp_folder.h"

namespace {

// Collects what is written, so a tree can be parsed back without a file.
class MemoryOutputStream : public OutputStream {
 public:
  // Writes append to bytes and tell reports its length; seek and seekEnd do nothing.
  std::string bytes;
  void write(const void* buffer, int n) override { bytes.append((const char*)buffer, (size_t)n); }
  int tell() override { return (int)bytes.size(); }
  void seek(int) override {}
  void seekEnd(int) override {}
};

// Wraps a text in angle brackets and writes each control byte, and each of < > and backslash, as a
// backslash and two hex digits, so a dump shows where every text starts and ends: a tab becomes
// \09 and a line feed \0a.
std::string quoted(const String& s) {
  std::string out = "<";
  for (int i = 0; i < s.len(); i++) {
    unsigned char c = (unsigned char)s.c_str()[i];
    if (c < 32 || c == '<' || c == '>' || c == '\\') {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\%02x", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out + ">";
}

// The tree as one line: entries as <key>=<value>, blocks as <name>{...}.
std::string dump(const ConfigNode& node) {
  std::string out;
  // All of a node's entries are dumped before its blocks, whatever order they were read in, so
  // "t{...}\nc=3" dumps c ahead of t.
  for (const ConfigEntry& e : node.entries)
    out += quoted(e.key) + "=" + quoted(e.value) + ";";
  for (const ConfigNode* child : node.children)
    out += quoted(child->name) + "{" + dump(*child) + "}";
  return out;
}

// Parses into a fresh node and ignores parse's return value; only the resulting tree is compared.
std::string parsed(const std::string& text) {
  ConfigNode node;
  node.parse(text.data(), (int)text.size());
  return dump(node);
}

// Writes at depth 0 into memory, giving the CRLF line ends and two-space indent that ExactLayout
// checks.
std::string written(const ConfigNode& node) {
  MemoryOutputStream out;
  node.write(out, 0);
  return out.bytes;
}

TEST(ConfigParse, TableOfTexts) {
  // The table shows that a key is the last word before "=" ("x y=1" keeps y), that a line with no
  // "=" is dropped, and that an unquoted _CONFIG_VERSION_ line is skipped while a quoted one is
  // kept.
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"a = 1   \r\n", "<a>=<1>;"},
      {"a=\"x y\" // note\n", "<a>=<x y>;"},
      {"a=1 }\n", "<a>=<1 }>;"},                       // a value runs to its line end
      {"a=1 // not a comment\n", "<a>=<1 // not a comment>;"},
      {"name\n{\nb=2\n}\n", "<>{<b>=<2>;}"},            // the name must stand on the brace's line
      {"x y=1\nword\n", "<y>=<1>;"},
      {"=v\n", "<>=<v>;"},
      {"_CONFIG_VERSION_=2\n\"_CONFIG_VERSION_\"=3\n", "<_CONFIG_VERSION_>=<3>;"},
      {"b { _CONFIG_VERSION_=2\n c=1 }", "<b>{<c>=<1 }>;}"},
      {"v='a\\tb'\n", "<v>=<a\\09b>;"},
      {"v=\"abc\n", "<v>=<\"abc>;"},                    // a quote at one end only stays
      {"'k 1'=\"q\\\"\\\\\"\n", "<k 1>=<q\"\\5c>;"},
      {"k=\"line\\\r\nnext\"\n", "<k>=<line\\0d\\0anext>;"},  // backslash at a line end continues
      // "b=2}" keeps its brace, so the next "}" closes u and t stays open to the end.
      {"t{a=1\nu{b=2}\n}\nc=3", "<t>{<a>=<1>;<c>=<3>;<u>{<b>=<2}>;}}"},
      {"t{\n  u{\n    b=2\n  }\n}\nc=3\n", "<c>=<3>;<t>{<u>{<b>=<2>;}}"},
      {"a=1\n}\nb=2\n", "<a>=<1>;"},                    // an unmatched brace ends the outermost parse
      {"open{\na=1\n", "<open>{<a>=<1>;}"},             // a block still open at the end closes there
      {"// only a comment\n\n\r\n", ""},
      {"\tk\t=\tv\t\n", "<k>=<v>;"},
  };
  // Each text is parsed into a node of its own, so no case sees another's entries.
  for (const Case& c : cases)
    EXPECT_EQ(parsed(c.text), c.tree) << "text: " << c.text;
}

// The strict check of a text: the first line that is no entry, block start or end,
// comment or blank, or that holds a control character.
TEST(ConfigSyntax, FirstLineNotOfTheFormat) {
  struct Case {
    std::string text;
    int line;
    const char* reason;
  } cases[] = {
      {"ox=0\noy=0\n", 0, ""},
      {"// a comment\n\n  \r\nblock {\n  a = 1\n}\n", 0, ""},
      {"'a key'=v\n\tk\t=\tv\t\na=1\r\nb=2", 0, ""},
      {"ox=0\nword\n", 2, "neither key=value, a block nor a comment"},
      {"x y=1\n", 1, "neither key=value, a block nor a comment"},
      {"ox=0\noy=0\nv=\x01\n", 3, "a control character"},
      {std::string("a=1\nb=\0\n", 8), 2, "a control character"},
  };
  for (const Case& c : cases) {
    // The size is passed with the text, so the NUL inside the last case is checked as a control
    // character instead of ending the text. A line of 0 with an empty reason means the whole text
    // passes; otherwise lines count from 1.
    ConfigSyntaxError e = find_config_syntax_error(c.text.data(), (int)c.text.size());
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_STREQ(e.reason, c.reason) << c.text;
  }
}

TEST(ConfigParse, ReturnsBytesUpToTheUnmatchedBrace) {
  ConfigNode node;
  const char text[] = "a=1\n}\nb=2";
  // parse returns the bytes it consumed: "a=1\n" is 4, and it stops in front of the unmatched "}".
  EXPECT_EQ(node.parse(text, (int)strlen(text)), 4);
  const char none[] = "a=1\n";
  EXPECT_EQ(node.parse(none, 4), 4);
  EXPECT_EQ(node.entries.size(), 2);  // parsing appends
}

TEST(ConfigWrite, ExactLayout) {
  ConfigNode root;
  root.addEntry("a", "1");
  root.addNode("tile")->addEntry("b", "2");
  EXPECT_EQ(written(root), "a=1\r\n\r\ntile {\r\n  b=2\r\n}\r\n");
  ConfigNode unnamed;
  // A null name writes an empty one, so the block's line is a bare "{" after the blank line.
  unnamed.addNode(nullptr)->addEntry("k", "");
  EXPECT_EQ(written(unnamed), "\r\n{\r\n  k=\r\n}\r\n");
}

TEST(ConfigWrite, QuotesOnlyWhatNeedsIt) {
  ConfigNode node;
  node.addEntry("plain", "back\\slash");
  node.addEntry("spaced", "x y");
  node.addEntry("eq", "a=b{c}//d");
  // Of these three values only "x y" is quoted; the backslash, "=", braces and "//" stay bare
  // because a value runs to its line end.
  EXPECT_EQ(written(node), "plain=back\\slash\r\nspaced=\"x y\"\r\neq=a=b{c}//d\r\n");
}

// Every key, name and value survives a write and a read, whatever it holds.
TEST(ConfigWrite, AwkwardTextsRoundTrip) {
  const std::vector<std::string> texts = {
      "",          "plain",          "x y",           " lead",       "trail ",    "tab\there",
      "line\nbreak", "cr\rlf\r\n",   std::string("nul\0in", 6),     "\"quoted\"", "'single'",
      "back\\slash", "\\",           "a=b",           "=",           "{",         "}",
      "}lead",     "mid}dle",        "//comment",     "/one",        "a//b",      "_CONFIG_VERSION_",
      "\\\"",      "ends\\",         "k=v\nother=1",  "name {",      "\xc3\xa9t\xc3\xa9",
  };
  // Each text becomes an entry's key and value, a block's name and a key inside that block, with
  // an entry and a block after it, so a text that ran past its own line would spoil them.
  for (const std::string& t : texts) {
    ConfigNode tree;
    ConfigEntry& e = tree.entries.push();
    // assignBytes takes a length, so the NUL in "nul\0in" is kept.
    e.key.assignBytes(t.data(), (int)t.size());
    e.value.assignBytes(t.data(), (int)t.size());
    tree.addEntry("after", "1");
    ConfigNode* child = tree.addNode(nullptr);
    child->name.assignBytes(t.data(), (int)t.size());
    ConfigEntry& inner = child->entries.push();
    inner.key.assignBytes(t.data(), (int)t.size());
    inner.value.assign("v");
    tree.addNode("next")->addEntry("z", "2");

    std::string text = written(tree);
    ConfigNode back;
    back.parse(text.data(), (int)text.size());
    // Comparing dumps checks every name, key and value byte for byte.
    EXPECT_EQ(dump(back), dump(tree)) << "text " << quoted(String(t.c_str())) << " written as:\n" << text;
  }
}

TEST(ConfigTree, Accessors) {
  ConfigNode node("root");
  node.addEntry("hex", "0x10");
  node.addEntry("oct", "010");
  node.addEntry("neg", "  -7 trailing");
  node.addEntry("word", "abc");
  node.addEntry("float", "1.5e2");
  node.addEntry("empty", "");
  node.addEntry("dup", "first");
  node.addEntry("dup", "second");
  node.addEntry("part", "abcdef", nullptr);
  const char* value = "123456";
  // The third argument ends the value: value + 3 keeps the first three bytes, "123", as
  // getStr("cut") checks below.
  node.addEntry("cut", value, value + 3);

  // getInt reads "0x" as hex and a leading 0 as octal: 0x10 is 16 and 010 is 8.
  EXPECT_EQ(node.getInt("hex", 0), 16);
  EXPECT_EQ(node.getInt("oct", 0), 8);
  // Leading spaces are skipped and trailing text ignored, so "  -7 trailing" gives -7.
  EXPECT_EQ(node.getInt("neg", 0), -7);
  // "abc" holds no number, so the default 5 comes back.
  EXPECT_EQ(node.getInt("word", 5), 5);
  EXPECT_EQ(node.getInt("missing", 9), 9);
  // Out of the int range: clamped, never wrapped.
  struct Range {
    const char* text;
    int value;
  } ranges[] = {{"4294967297", INT_MAX},        {"-4294967297", INT_MIN},     {"2147483648", INT_MAX},
                {"-2147483649", INT_MIN},       {"0x100000001", INT_MAX},     {"99999999999999999999999", INT_MAX},
                {"2147483647", INT_MAX},        {"-2147483648", INT_MIN}};
  // Each value gets a node of its own. For example, 4294967297 is 2^32 + 1 and would wrap to 1 in
  // 32 bits, but must give INT_MAX; 0x100000001 is the same number in hex.
  for (const Range& r : ranges) {
    ConfigNode big("big");
    big.addEntry("n", r.text);
    EXPECT_EQ(big.getInt("n", 5), r.value) << r.text;
  }
  EXPECT_DOUBLE_EQ(node.getFloat("float", 0), 150.0);
  EXPECT_DOUBLE_EQ(node.getFloat("word", 2.5), 2.5);
  EXPECT_STREQ(node.getStr("empty", "def"), "");
  EXPECT_STREQ(node.getStr("missing", "def"), "def");
  EXPECT_STREQ(node.getStr("cut", nullptr), "123");
  EXPECT_TRUE(node.hasValue("empty"));
  EXPECT_FALSE(node.hasValue("Hex"));  // case matters

  // The two "dup" entries sit at 6 and 7 (hex is 0). The search starts at the second argument: -3
  // still finds the first at 6, 7 finds the second, and 8 is past both, giving -1.
  EXPECT_EQ(node.findEntry("dup", -3), 6);
  EXPECT_EQ(node.findEntry("dup", 7), 7);
  EXPECT_EQ(node.findEntry("dup", 8), -1);
  // setStr changes only the first "dup" and leaves the second as it was.
  node.setStr("dup", "changed");
  EXPECT_STREQ(node.entries[6].value.c_str(), "changed");
  EXPECT_STREQ(node.entries[7].value.c_str(), "second");
  node.setInt("new", -12);
  // setInt stores its number as decimal text.
  EXPECT_STREQ(node.getStr("new", nullptr), "-12");
}

TEST(ConfigTree, ChildrenAndCopies) {
  ConfigNode root;
  ConfigNode* b = root.addNode("b");
  // Index 0 puts "a" ahead of "b", so the order is a, b, c and findNode("c") is 2.
  ConfigNode* a = root.addNode("a", 0);
  ConfigNode* c = root.getOrAddNode("c");
  // getOrAddNode returns the existing "a" instead of adding another.
  EXPECT_EQ(root.getOrAddNode("a"), a);
  EXPECT_EQ(root.findNode("c"), 2);
  EXPECT_EQ(root.getNode("b"), b);
  // Searching from index 2 passes over "b" at 1.
  EXPECT_EQ(root.getNode("b", 2), nullptr);
  EXPECT_EQ(c->parent, &root);
  b->addNode("deep")->addEntry("k", "v");

  // The copy is deep: its children are new nodes whose parent pointers lead into the copy, and the
  // copy itself has no parent.
  ConfigNode copy(root);
  EXPECT_EQ(copy.parent, nullptr);
  EXPECT_EQ(dump(copy), dump(root));
  ASSERT_EQ(copy.children.size(), 3);
  EXPECT_NE(copy.children[1], b);
  EXPECT_EQ(copy.children[1]->parent, &copy);
  EXPECT_EQ(copy.children[1]->children[0]->parent, copy.children[1]);

  // Index 1 removes b; 5 and -1 are out of range and change nothing, and the copy still holds b.
  root.removeNode(1);
  root.removeNode(5);
  root.removeNode(-1);
  EXPECT_EQ(dump(root), "<a>{}<c>{}");
  EXPECT_EQ(dump(copy), "<a>{}<b>{<deep>{<k>=<v>;}}<c>{}");
  copy.clear();
  EXPECT_TRUE(copy.name.isEmpty());
  EXPECT_EQ(copy.children.size(), 0);
}

TEST(ConfigTreeDeathTest, InsertingPastTheEndIsFatal) {
  // With no children, the only valid index is 0. Inserting at 2 fails the check and ends the
  // process with code 100, so this runs in a death test.
  EXPECT_EXIT(
      {
        ConfigNode root;
        root.addNode("x", 2);
      },
      ::testing::ExitedWithCode(100), "failed ASSERT\\(at>=0 && at<=num\\)");
}

// n blocks nested inside each other, each holding one entry.
std::string nested(int n) {
  // For n = 2 this gives "b0 {\nk=0\nb1 {\nk=1\n}\n}\n".
  std::string text;
  for (int i = 0; i < n; i++)
    text += "b" + std::to_string(i) + " {\nk=" + std::to_string(i) + "\n";
  for (int i = 0; i < n; i++)
    text += "}\n";
  return text;
}

using ConfigFileTest = VfsTest;

TEST_F(ConfigFileTest, SaveAndLoadGiveTheSameTree) {
  ConfigNode tree;
  tree.addEntry("a", "1");
  tree.addEntry("space key", "line\nbreak");
  ConfigNode* tile = tree.addNode("tile");
  tile->addEntry("dx", "3");
  tile->addNode("inner")->addEntry("x", "\"y\"");
  ASSERT_TRUE(tree.save("out.cfg"));
  // The file starts with the version line and a blank line: 18 characters and two CRLFs, 22 bytes.
  EXPECT_EQ(read_file_text(dir / "out.cfg").substr(0, 22), "_CONFIG_VERSION_=2\r\n\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "no temporary left";

  // fromFile returns a new node that the caller deletes.
  ConfigNode* back = ConfigNode::fromFile("out.cfg");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dump(*back), dump(tree));
  // A second load appends.
  ASSERT_TRUE(back->load("out.cfg"));
  // The dump lists all entries before all blocks, so both loads' entries come first and both
  // loads' blocks after them.
  EXPECT_EQ(dump(*back), "<a>=<1>;<space key>=<line\\0abreak>;<a>=<1>;<space key>=<line\\0abreak>;"
                         "<tile>{<dx>=<3>;<inner>{<x>=<\"y\">;}}<tile>{<dx>=<3>;<inner>{<x>=<\"y\">;}}");
  delete back;
  EXPECT_EQ(ConfigNode::fromFile("missing.cfg"), nullptr);
}

TEST_F(ConfigFileTest, DeepNestingIsAnErrorNamingTheFile) {
  // Exactly CONFIG_MAX_DEPTH levels still load and save.
  write_file(dir / "ok.cfg", nested(CONFIG_MAX_DEPTH));
  ConfigNode* ok = ConfigNode::fromFile("ok.cfg");
  ASSERT_NE(ok, nullptr);
  ASSERT_TRUE(ok->save("ok2.cfg"));
  delete ok;

  // At 100000 levels the load must fail as a whole and name the file in its log line.
  write_file(dir / "deep.cfg", "top=1\n" + nested(100000));
  ConfigNode node;
  node.addEntry("kept", "1");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(node.load("deep.cfg"));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("deep.cfg"), std::string::npos) << log;
  EXPECT_NE(log.find("nested deeper"), std::string::npos) << log;
  EXPECT_EQ(dump(node), "<kept>=<1>;");  // nothing of the bad file appended
  EXPECT_EQ(ConfigNode::fromFile("deep.cfg"), nullptr);

  std::string text = nested(CONFIG_MAX_DEPTH + 1);
  // One level past the limit, parse returns -1 and leaves the node as it was.
  EXPECT_EQ(node.parse(text.data(), (int)text.size()), -1);
  EXPECT_EQ(dump(node), "<kept>=<1>;");
}

TEST_F(ConfigFileTest, TooDeepTreeIsNotSaved) {
  ConfigNode root;
  ConfigNode* n = &root;
  // This adds CONFIG_MAX_DEPTH + 1 nested blocks, one more than loaded above.
  for (int i = 0; i <= CONFIG_MAX_DEPTH; i++)
    n = n->addNode("d");
  write_file(dir / "keep.cfg", "old=1\n");
  // The save is refused before the old file is replaced.
  EXPECT_FALSE(root.save("keep.cfg"));
  EXPECT_EQ(read_file_text(dir / "keep.cfg"), "old=1\n");
}

TEST_F(ConfigFileTest, FailedSaveLeavesThePreviousFile) {
  ConfigNode small;
  small.addEntry("version", "old");
  ASSERT_TRUE(small.save("keep.cfg"));
  std::string before = read_file_text(dir / "keep.cfg");

  ConfigNode big;
  // 200 entries of about 40 bytes each are far past the 256-byte limit below.
  for (int i = 0; i < 200; i++)
    big.addEntry("key", "a value long enough to pass the limit");
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path))
      found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  {
    FileSizeLimit limit(256);  // the write fails part way
    EXPECT_FALSE(big.save("keep.cfg"));
  }
  EXPECT_EQ(read_file_text(dir / "keep.cfg"), before);
  EXPECT_EQ(names(), std::vector<std::string>{"keep.cfg"}) << "no temporary left";

  // A temporary file that cannot be created fails before touching anything.
  {
    NoNewDescriptors none;
    EXPECT_FALSE(big.save("keep.cfg"));
  }
  EXPECT_EQ(read_file_text(dir / "keep.cfg"), before);
  // What someone left at a temporary's name is passed over, never written through.
  fs::create_directories(dir / "keep.cfg.tmp");
  EXPECT_TRUE(big.save("keep.cfg"));
  // Only the file and the directory remain, so the temporary that save used instead is gone.
  EXPECT_EQ(names(), (std::vector<std::string>{"keep.cfg", "keep.cfg.tmp"}));
  ConfigNode* back = ConfigNode::fromFile("keep.cfg");
  ASSERT_NE(back, nullptr);
  // All 200 entries with the same key come back: entries are kept in order, not merged.
  EXPECT_EQ(back->entries.size(), 200);
  delete back;
}

}  // namespace
