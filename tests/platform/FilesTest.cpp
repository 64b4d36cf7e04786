/*
 * Checks the file helpers against real files in a temp folder: existence and size, bounded reads,
 * writes, the hidden mark and the creation of unused names. Files are mostly prepared through
 * narrow UTF-8 paths and then handed to the helpers as UTF-16 paths, so the path conversion is
 * tested along the way. Reads that could hang on a FIFO run inside CFifo::Call, whose Blocked
 * answer has to be checked after the call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/RegularFile.h"
#include "platform/win/Files.h"
#include "tests/platform/FifoTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

class Files : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
    CTempFolder m_dir;
};

TEST_F(Files, ExistsSizeAndDelete) {
    WriteRaw(m_dir.Path("a.bin"), "12345");
    EXPECT_TRUE(FileExists(m_dir.Path(u"a.bin")));
    EXPECT_EQ(FileSize(m_dir.Path(u"a.bin")), 5u);
    EXPECT_TRUE(DeleteFile(m_dir.Path(u"a.bin")));
    EXPECT_FALSE(FileExists(m_dir.Path(u"a.bin")));
    // A missing file has no size at all, which keeps it apart from an empty file of size 0.
    EXPECT_FALSE(FileSize(m_dir.Path(u"a.bin")).has_value());
    EXPECT_FALSE(DeleteFile(m_dir.Path(u"a.bin")));
    EXPECT_FALSE(FileExists(u""));
}

TEST_F(Files, NamesAreUtf8OnDiskAndBackslashesSeparateFolders) {
    WriteRaw(m_dir.Path("电路图.txt"), "x");
    EXPECT_TRUE(FileExists(m_dir.Path(u"电路图.txt")));
    std::u16string viaBackslash = m_dir.Path(u"电路图.txt");
    // Swaps just the last separator, the one before the file name. Finding the size 1 shows that
    // the same file was reached.
    viaBackslash[viaBackslash.rfind(u'/')] = u'\\';
    EXPECT_EQ(FileSize(viaBackslash), 1u);
}

TEST_F(Files, ReadAndWriteBytes) {
    // The zero byte, the CR LF pair and the bytes above 0x7F would reveal string handling or
    // newline translation on the way.
    std::vector<std::uint8_t> bytes = {0, 1, 0xFF, '\r', '\n', 0x80};
    ASSERT_TRUE(WriteFileBytes(m_dir.Path(u"b.bin"), bytes));
    EXPECT_EQ(ReadFileBytes(m_dir.Path(u"b.bin")), bytes);
    ASSERT_TRUE(WriteFileBytes(m_dir.Path(u"b.bin"), {}));  // replaces what was there
    // An empty file reads as an empty vector, a missing one as no value; callers can tell them
    // apart.
    EXPECT_EQ(ReadFileBytes(m_dir.Path(u"b.bin")), std::vector<std::uint8_t>{});
    EXPECT_FALSE(ReadFileBytes(m_dir.Path(u"missing.bin")).has_value());
    // Missing parent folders are not created.
    EXPECT_FALSE(WriteFileBytes(m_dir.Path(u"no/folder/b.bin"), bytes));
}

// A file of the bound's size is read; one byte more and nothing is read at all.
TEST_F(Files, ReadStopsAtTheBoundBeforeReading) {
    WriteRaw(m_dir.Path("five.bin"), "12345");
    EXPECT_EQ(ReadFileBytes(m_dir.Path(u"five.bin"), 5), TextBytes("12345"));
    EXPECT_FALSE(ReadFileBytes(m_dir.Path(u"five.bin"), 4).has_value());
    EXPECT_EQ(ReadRegularFile(m_dir.Path("five.bin"), 5), TextBytes("12345"));
    EXPECT_FALSE(ReadRegularFile(m_dir.Path("five.bin"), 4).has_value());

    // A sparse file one byte over the model bound costs no disk, and is refused unread.
    WriteRaw(m_dir.Path("huge.wrl"), "");
    ASSERT_EQ(::truncate(m_dir.Path("huge.wrl").c_str(), static_cast<off_t>(FILE_LIMIT_MODEL + 1)), 0);
    // No bound is passed, so it is the default one that has to refuse this size. FileSize below
    // has no such limit.
    EXPECT_FALSE(ReadFileBytes(m_dir.Path(u"huge.wrl")).has_value());
    EXPECT_EQ(FileSize(m_dir.Path(u"huge.wrl")), FILE_LIMIT_MODEL + 1);
}

TEST_F(Files, OnlyRegularFilesAreReadAndAFifoDoesNotBlock) {
    CFifo fifo(m_dir.Path("pipe"));
    ASSERT_TRUE(fifo.Ok());
    EXPECT_FALSE(fifo.Call([&] { return ReadFileBytes(m_dir.Path(u"pipe")); }).has_value());
    // The empty result alone proves little, since a reader that hung and was freed by the watchdog
    // could also return nothing. Blocked tells the two apart.
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_FALSE(fifo.Call([&] { return ReadRegularFile(fifo.Path(), 100); }).has_value());
    EXPECT_FALSE(fifo.Blocked());
    // This device never reaches an end, so its kind has to be noticed instead of waiting for the
    // data to stop.
    EXPECT_FALSE(ReadFileBytes(u"/dev/zero").has_value());     // a device
    EXPECT_FALSE(ReadFileBytes(m_dir.Path(u"")).has_value());  // a folder
    EXPECT_FALSE(ReadRegularFile("", 100).has_value());
}

TEST_F(Files, HiddenAttributeStaysWithTheFile) {
    WriteRaw(m_dir.Path("lib.tmp"), "data");
    std::u16string path = m_dir.Path(u"lib.tmp");
    EXPECT_FALSE(IsFileHidden(path));
    ASSERT_TRUE(SetFileHidden(path, true));
    EXPECT_TRUE(IsFileHidden(path));
    EXPECT_EQ(ReadRaw(m_dir.Path("lib.tmp")), "data");  // the contents are untouched
    ASSERT_TRUE(SetFileHidden(path, false));
    EXPECT_FALSE(IsFileHidden(path));
    ASSERT_TRUE(SetFileHidden(path, false));  // clearing twice is fine
    ASSERT_TRUE(SetFileHidden(path, true));
    EXPECT_TRUE(DeleteFile(path));
    WriteRaw(m_dir.Path("lib.tmp"), "new");
    // A mark remembered by path would survive the delete and hide this new file as well.
    EXPECT_FALSE(IsFileHidden(path));  // a new file of the same name is not hidden
    EXPECT_FALSE(SetFileHidden(m_dir.Path(u"absent.tmp"), true));
    EXPECT_FALSE(IsFileHidden(m_dir.Path(u"absent.tmp")));
}

TEST_F(Files, CreateUniqueFileBesideTakesTheWantedNameWhenFree) {
    auto made = CreateUniqueFileBeside(m_dir.Path(u"lib.tmp"));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, m_dir.Path(u"lib.tmp"));
    // The file already exists when the call returns, so the name is taken and not merely proposed.
    EXPECT_EQ(FileSize(*made), 0u);
    struct stat st;
    ASSERT_EQ(stat(m_dir.Path("lib.tmp").c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets the owner read and write and gives others
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Files, CreateUniqueFileBesideNeverOverwrites) {
    WriteRaw(m_dir.Path("lib.tmp"), "keep me");
    WriteRaw(m_dir.Path("lib_1.tmp"), "me too");
    auto made = CreateUniqueFileBeside(m_dir.Path(u"lib.tmp"));
    ASSERT_TRUE(made.has_value());
    // lib.tmp and lib_1.tmp are taken, so the number moves on to 2. It goes before the extension.
    EXPECT_EQ(*made, m_dir.Path(u"lib_2.tmp"));
    EXPECT_EQ(ReadRaw(m_dir.Path("lib.tmp")), "keep me");
    EXPECT_EQ(ReadRaw(m_dir.Path("lib_1.tmp")), "me too");
    struct stat st;
    ASSERT_EQ(stat(m_dir.Path("lib_2.tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Files, CreateUniqueFileBesideNumbersNamesWithoutExtension) {
    ASSERT_EQ(mkdir(m_dir.Path("a.dir").c_str(), 0700), 0);
    WriteRaw(m_dir.Path("a.dir/model"), "x");
    auto made = CreateUniqueFileBeside(m_dir.Path(u"a.dir/model"));
    ASSERT_TRUE(made.has_value());
    // The dot in the folder's name is no extension: the number goes at the end of model, not into
    // a.dir.
    EXPECT_EQ(*made, m_dir.Path(u"a.dir/model_1"));
    // A missing folder ends the search with no value, as no other number could help there.
    EXPECT_FALSE(CreateUniqueFileBeside(m_dir.Path(u"no/folder/x.tmp")).has_value());
}

}  // namespace
