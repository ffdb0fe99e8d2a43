/*
 * Drives the numbered file table and the whole-file calls against real files, from a fresh
 * per-test folder given by the ServicesTest fixture. The tests rely on number 3 being the first
 * free slot at their start, because 0 to 2 are the standard streams. They check the open modes,
 * the failure codes with the error detail text each adds, the console name, a full table, line
 * reading and chunked writes. They also check whole-file load, save and delete, the refusal of
 * FIFOs, folders and names holding a NUL, the kind extensions, and the per-user folder.
 */
#include "services/files.h"

#include <sys/stat.h>

#include <filesystem>

#include "runtime/error.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;
using testing::text;

class FilesTest : public testing::ServicesTest {};

TEST_F(FilesTest, OpenModes) {
  // kCreate opens with w+, so the file is made or emptied, and on a fresh table the lowest free
  // number is 3.
  Code n = _fileOpen("new.txt"_s, fileflag::kCreate);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(_fileWrite(n, "hello"_s, -1), 0);
  EXPECT_EQ(_fileSize(n), 5);
  EXPECT_EQ(_fileClose(n), 0);

  // Append mode is a+: writes at -1 land at the end, and the "+" still lets a read from 0 see the
  // earlier "hello".
  n = _fileOpen("new.txt"_s, fileflag::kAppend);
  EXPECT_EQ(_fileWrite(n, " world"_s, -1), 0);
  EXPECT_EQ(text(_fileRead(n, 0, 100)), "hello world");
  EXPECT_EQ(_fileClose(n), kOk);

  // Flags 0 open with r+, which keeps the 11 bytes, so a one-byte write at 0 turns "hello world"
  // into "Jello world".
  n = _fileOpen("new.txt"_s, 0);  // update: no truncation
  EXPECT_EQ(_fileWrite(n, "J"_s, 0), 0);
  EXPECT_EQ(_fileClose(n), kOk);
  EXPECT_EQ(slurp("new.txt"), "Jello world");

  // r+ fails on a missing file, and because the open is not read only the file is created first
  // and then opened; any number below 40 is a slot.
  n = _fileOpen("made.txt"_s, 0);  // a missing file is created for update
  EXPECT_LT(n, 40);
  EXPECT_EQ(_fileClose(n), kOk);
  EXPECT_TRUE(std::filesystem::exists(path("made.txt")));
}

TEST_F(FilesTest, OpenFailures) {
  _errorDetailClear();
  // A read-only open that fails gives 164 rather than 175, and the path becomes the detail text.
  EXPECT_EQ(_fileOpen("missing.txt"_s, fileflag::kReadOnly), 164);
  EXPECT_EQ(text(_errorDetailText()), "missing.txt");
  EXPECT_EQ(_fileOpen("no/dir/x.txt"_s, fileflag::kCreate), 175);
  // Detail entries pile up, joined by CRLF, until _errorDetailClear.
  EXPECT_EQ(text(_errorDetailText()), "missing.txt\r\nno/dir/x.txt");
  _errorDetailClear();
  EXPECT_EQ(_fileOpen("no/dir/x.txt"_s, fileflag::kCreate | fileflag::kNoDetail), 175);
  EXPECT_TRUE(_errorDetailText().empty());
  EXPECT_EQ(_fileOpen(""_s, 0), 163);
  EXPECT_EQ(_fileOpen(Str::of(std::string(384, 'a')), 0), 163);
  std::string longest;
  for (int i = 0; i < 190; ++i) longest += "./";
  // 190 "./" pairs make 380 characters, plus "abc" makes 383, the longest length accepted; 384 'a'
  // characters above give 163.
  EXPECT_LT(_fileOpen(Str::of(longest + "abc"), fileflag::kCreate), 40);  // 383 characters
}

TEST_F(FilesTest, ConsoleIsAStandardStream) {
  // Only flags of exactly 2 map "CON" to standard output (1); 2|4 and 0 both give standard input
  // (0), and no file called CON appears.
  EXPECT_EQ(_fileOpen("CON"_s, fileflag::kCreate), 1);
  EXPECT_EQ(_fileOpen("CON"_s, fileflag::kCreate | fileflag::kAppend), 0);
  EXPECT_EQ(_fileOpen("CON"_s, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(path("CON")));
  EXPECT_EQ(_fileSize(1), 65535);
  // Closing a number below 3 returns 0 and leaves the stream open.
  EXPECT_EQ(_fileClose(1), 0);  // standard streams stay open
  EXPECT_TRUE(_fileIsOpen(1));
}

TEST_F(FilesTest, FortyFirstOpenFails) {
  // Fills all 37 free slots, numbers 3 to 39.
  for (int i = 3; i < kFileSlots; ++i) {
    ASSERT_EQ(_fileOpen(Str::of("f" + std::to_string(i)), fileflag::kCreate), i);
  }
  // With no free slot the open fails with 168 before anything is created.
  EXPECT_EQ(_fileOpen("one.more"_s, fileflag::kCreate), 168);
  EXPECT_FALSE(std::filesystem::exists(path("one.more")));
  EXPECT_EQ(_fileClose(7), kOk);
  // Closing 7 frees it, and the next open takes 7 because it is the lowest free number.
  EXPECT_EQ(_fileOpen("one.more"_s, fileflag::kCreate), 7);  // the lowest free number
  EXPECT_EQ(_fileClose(99), 151);
}

TEST_F(FilesTest, ReadLines) {
  // Line ends CRLF and LF and the character 26 are all dropped: "two\x1a\n" reads as "two", the
  // bare "\n" as an empty line, and "last" without an ending is still a line; then 127.
  spit("lines.txt", "one\r\ntwo\x1a\n\nlast");
  Code n = _fileOpen("lines.txt"_s, fileflag::kReadOnly);
  EXPECT_EQ(text(_fileReadLine(n)), "one");
  EXPECT_EQ(text(_fileReadLine(n)), "two");
  EXPECT_EQ(text(_fileReadLine(n)), "");
  EXPECT_EQ(text(_fileReadLine(n)), "last");
  EXPECT_EQ(_fileReadLine(n).code(), 127);
}

TEST_F(FilesTest, WriteAt65535AppendsToAShortFile) {
  Code n = _fileOpen("w.txt"_s, fileflag::kCreate);
  EXPECT_EQ(_fileWrite(n, "abc"_s, -1), kOk);
  // At 3 bytes the file is shorter than 65535, so position 65535 appends and gives "abcd".
  EXPECT_EQ(_fileWrite(n, "d"_s, 65535), kOk);
  EXPECT_EQ(text(_fileRead(n, 0, 10)), "abcd");
  // 1300 bytes go out as 512 + 512 + 276, and the size becomes 4 + 1300 = 1304.
  std::string big(1300, 'x');  // written in chunks of 512
  EXPECT_EQ(_fileWrite(n, Str::of(big), -1), 0);
  EXPECT_EQ(_fileSize(n), 1304);
}

TEST_F(FilesTest, WholeFiles) {
  EXPECT_EQ(_fileSave("w.txt"_s, "0123456789"_s), 0);
  EXPECT_EQ(_fileSave("w.txt"_s, "ab"_s, kAppendEnd), 0);
  // Writing at 2 overwrites "23" in "0123456789ab", giving "01XY456789ab".
  EXPECT_EQ(_fileSave("w.txt"_s, "XY"_s, 2), 0);
  EXPECT_EQ(text(_fileLoad("w.txt"_s)), "01XY456789ab");
  EXPECT_EQ(text(_fileLoad("w.txt"_s, 10)), "ab");
  EXPECT_EQ(_fileSave("w.txt"_s, "new"_s, kReplace), 0);
  EXPECT_EQ(text(_fileLoad("w.txt"_s)), "new");
  _errorDetailClear();
  EXPECT_EQ(_fileLoad("gone.txt"_s).code(), 164);
  EXPECT_EQ(text(_errorDetailText()), "gone.txt");
  spit("big.txt", std::string(70000, 'b'));
  // 70000 bytes exceed the 65535 limit, while offset 4465 leaves exactly 65535 bytes, which is
  // accepted.
  EXPECT_EQ(_fileLoad("big.txt"_s).code(), 145);
  EXPECT_EQ(text(_fileLoad("big.txt"_s, 70000 - 65535)).size(), 65535u);
  EXPECT_EQ(_fileSave("no/dir/x"_s, "x"_s), 175);
  EXPECT_EQ(_fileDelete("w.txt"_s), 0);
  // The second delete finds no file, so 164.
  EXPECT_EQ(_fileDelete("w.txt"_s), 164);
}

TEST_F(FilesTest, NoFileInPlaceOfAFileAndNoNulInAName) {
  ASSERT_EQ(::mkfifo("fifo.txt", 0644), 0);
  std::filesystem::create_directory("folder");
  wl::testing::NeverHangs guard(path("fifo.txt"));
  for (const char* name : {"fifo.txt", "folder"}) {
    EXPECT_EQ(_fileLoad(Str::of(name)).code(), 175) << name;
    EXPECT_EQ(text(_errorDetailText()), std::string("not a regular file: ") + name);
    EXPECT_EQ(_fileSave(Str::of(name), "x"_s), 175) << name;
    // Any result above 121 counts as a failed open.
    EXPECT_GT(_fileOpen(Str::of(name), fileflag::kReadOnly), 121) << name;
    // Even the empty byte string does not match a FIFO or a folder.
    EXPECT_FALSE(_fileHolds(name, "")) << name;
  }
  spit("a", "secret");
  // A 6-byte name with a NUL at index 1; cut short at the NUL it would name "a", which the last
  // check proves untouched.
  const Str nul("a\0.txt", 6);
  EXPECT_EQ(_fileLoad(nul).code(), 163);
  EXPECT_EQ(text(_errorDetailText()), "NUL in a file name: a\\0.txt");
  EXPECT_EQ(_fileSave(nul, "x"_s), 163);
  EXPECT_EQ(_fileOpen(nul, fileflag::kCreate), 163);
  EXPECT_EQ(_fileDelete(nul), 163);
  EXPECT_EQ(slurp("a"), "secret");
}

TEST_F(FilesTest, KindNames) {
  // Kinds count from 1: 11 is TXT, 14 is CFG, the last entry, and 15 is past the list, so 163.
  EXPECT_EQ(text(_fileKindName("menu"_s, 11)), "menu.TXT");
  EXPECT_EQ(text(_fileKindName("x"_s, 14)), "x.CFG");
  EXPECT_EQ(_fileKindName("x"_s, 15).code(), 163);
}

TEST_F(FilesTest, PerUserFolder) {
  EXPECT_EQ(text(_userFolder()), dir_ + "/config/Brume");
  // Binary content with zero bytes must come back byte for byte.
  const char rect[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(_userFileWrite("placement.bin"_s, Str(rect, 16)), 0);
  EXPECT_EQ(slurp(path("config/Brume/placement.bin")), std::string(rect, 16));
  // A second write replaces the whole file rather than appending.
  EXPECT_EQ(_userFileWrite("placement.bin"_s, "x"_s), 0);  // replaced
  EXPECT_EQ(text(_userFileRead("placement.bin"_s)), "x");
  EXPECT_EQ(_userFileRead("none"_s).code(), 164);

  // An empty XDG_CONFIG_HOME counts as unset, so the folder falls back to HOME + "/.config".
  testing::ScopedEnv noXdg("XDG_CONFIG_HOME", ""), home("HOME", dir_ + "/home");
  EXPECT_EQ(text(_userFolder()), dir_ + "/home/.config/Brume");
}

}  // namespace
}  // namespace wl
