// The registry store, in memory and kept in a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/Registry.h"
#include "tests/platform/FifoTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

const std::u16string kClsidKey = u"HKCR\\CLSID\\{11DD74D3-9025-11D2-BA48-00A0C94C695A}";

TEST(RegistryStoreTest, KeysAndValuesIgnoreCase) {
    CRegistryStore store;
    // Setting a value creates the missing keys along its path. The empty name is the key's default
    // value.
    store.SetValue(kClsidKey + u"\\InprocServer32", u"", u"wirebay.so");
    store.SetValue(kClsidKey + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
    store.SetValue(kClsidKey, u"Flags", DWORD(5));
    EXPECT_TRUE(store.KeyExists(u"hkcr\\clsid"));  // ancestors exist
    // Neither the case of the GUID nor a trailing backslash matters.
    EXPECT_TRUE(store.KeyExists(u"HKCR\\CLSID\\{11dd74d3-9025-11d2-ba48-00a0c94c695a}\\inprocserver32\\"));
    auto v = store.GetValue(kClsidKey + u"\\INPROCSERVER32", u"threadingmodel");
    ASSERT_TRUE(v);
    EXPECT_EQ(std::get<std::u16string>(*v), u"Apartment");
    EXPECT_EQ(std::get<DWORD>(*store.GetValue(kClsidKey, u"flags")), 5u);
    EXPECT_FALSE(store.GetValue(kClsidKey, u"Missing"));
    // A missing key and a missing value look the same to the caller: no value.
    EXPECT_FALSE(store.GetValue(u"HKCR\\Nowhere", u""));

    store.CreateKey(kClsidKey + u"\\ProgID");
    auto subs = store.SubKeys(kClsidKey);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0], u"InprocServer32");  // as first written
    EXPECT_EQ(subs[1], u"ProgID");
    // Direct children are listed, not deeper keys: under HKCR that is just CLSID.
    EXPECT_EQ(store.SubKeys(u"HKCR").size(), 1u);

    EXPECT_TRUE(store.DeleteValue(kClsidKey, u"FLAGS"));
    EXPECT_FALSE(store.DeleteValue(kClsidKey, u"FLAGS"));
    // Deleting a key takes its subkeys along but leaves the parent. The result tells whether there
    // was something to delete, so the second attempt below is false.
    EXPECT_TRUE(store.DeleteKey(kClsidKey));
    EXPECT_FALSE(store.KeyExists(kClsidKey + u"\\InprocServer32"));
    EXPECT_TRUE(store.KeyExists(u"HKCR\\CLSID"));
    EXPECT_FALSE(store.DeleteKey(kClsidKey));
    EXPECT_FALSE(store.Save());  // no file
}

TEST(RegistryStoreTest, RoundTripThroughAFile) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string path = folder.Path("registry.txt");
    // Gathers what could clash with the file's layout: the tab between columns, the newline ending
    // a line, the percent sign of escapes and the brackets of key lines. The last character needs
    // two UTF-16 units.
    const std::u16string awkward = u"tab\there\nnew line 100% \\ back \u4E2D [x] \U0001F50C";
    {
        // This store is gone before the file is read again, so what the second one knows can come
        // from the file alone.
        CRegistryStore store(path);
        store.SetValue(kClsidKey, u"", u"Wirebay Control");
        // Key and value names need the same escaping as the data.
        store.SetValue(kClsidKey + u"\\Odd\tKey\u00E4", u"name=with\tstuff", awkward);
        store.SetValue(kClsidKey, u"Number", DWORD(0xFFFFFFFFu));
        // An empty string has to come back as a value that is present, not as a missing one.
        store.SetValue(kClsidKey, u"Empty", u"");
        // With no values or subkeys to imply it, this key survives only if the file records the
        // key itself.
        store.CreateKey(u"HKCU\\Software\\Empty Key");
        ASSERT_TRUE(store.Save());
    }
    CRegistryStore back(path);
    EXPECT_EQ(back.Path(), path);
    EXPECT_EQ(std::get<std::u16string>(*back.GetValue(kClsidKey, u"")), u"Wirebay Control");
    auto v = back.GetValue(kClsidKey + u"\\Odd\tKey\u00E4", u"name=with\tstuff");
    ASSERT_TRUE(v);
    EXPECT_EQ(std::get<std::u16string>(*v), awkward);
    EXPECT_EQ(std::get<DWORD>(*back.GetValue(kClsidKey, u"Number")), 0xFFFFFFFFu);
    EXPECT_EQ(std::get<std::u16string>(*back.GetValue(kClsidKey, u"Empty")), u"");
    EXPECT_TRUE(back.KeyExists(u"HKCU\\Software\\Empty Key"));
    auto subs = back.SubKeys(kClsidKey);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0], u"Odd\tKey\u00E4");
}

TEST(RegistryStoreTest, DamagedFileKeepsWhatReads) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string path = folder.Path("damaged.txt");
    {
        // Binary mode keeps the mixed line endings and odd bytes exactly as written.
        std::ofstream out(path, std::ios::binary);
        // A key line in brackets is followed by its values: a kind, a name and the data, separated
        // by tabs, with s for text and d for a decimal DWORD. The literal is split after \xFF
        // because the b that follows would otherwise be read as another hex digit.
        out << "\xEF\xBB\xBF; comment\r\n"
               "s\torphan\tbefore any key\n"
               "[HKCR\\Good]\r\n"
               "s\tName\tvalue 1\n"
               "d\tNum\t12\n"
               "d\tBadNum\t12x\n"
               "d\tHuge\t99999999999\n"
               "x\tUnknown\tkind\n"
               "s\tno value column\n"
               "s\tBadEscape\t50%zz %4\n"
               "s\tBadUtf8\ta\xFF"
               "b\n"
               "[unterminated\n"
               "s\tLost\tbelongs to no key\n"
               "[]\n"
               "[HKCR\\Second]\n"
               "s\t\tdefault\n"
               "garbage line\n"
               "\x01\x02\x03\n"
               "s\tCut\tno newline at the end";
    }
    CRegistryStore store(path);
    EXPECT_EQ(std::get<std::u16string>(*store.GetValue(u"HKCR\\Good", u"Name")), u"value 1");
    EXPECT_EQ(std::get<DWORD>(*store.GetValue(u"HKCR\\Good", u"Num")), 12u);
    EXPECT_FALSE(store.GetValue(u"HKCR\\Good", u"BadNum"));
    // 99999999999 is above the DWORD limit of 4294967295. Such a number is dropped, not cut down
    // to fit, just as 12x is not read as 12.
    EXPECT_FALSE(store.GetValue(u"HKCR\\Good", u"Huge"));
    EXPECT_FALSE(store.GetValue(u"HKCR\\Good", u"Unknown"));
    // A percent sign without two hex digits after it stands for itself, so the text is kept
    // instead of lost.
    EXPECT_EQ(std::get<std::u16string>(*store.GetValue(u"HKCR\\Good", u"BadEscape")), u"50%zz %4");
    // The byte that is not valid UTF-8 turns into one replacement character and its neighbours
    // stay.
    EXPECT_EQ(std::get<std::u16string>(*store.GetValue(u"HKCR\\Good", u"BadUtf8")), u"a\uFFFDb");
    EXPECT_FALSE(store.KeyExists(u"unterminated"));
    EXPECT_EQ(std::get<std::u16string>(*store.GetValue(u"HKCR\\Second", u"")), u"default");
    EXPECT_EQ(std::get<std::u16string>(*store.GetValue(u"HKCR\\Second", u"Cut")), u"no newline at the end");
    // Good and Second, and nothing made up from the broken lines.
    EXPECT_EQ(store.SubKeys(u"HKCR").size(), 2u);

    // Saving rewrites it cleanly; nothing that read is lost.
    ASSERT_TRUE(store.Save());
    CRegistryStore again(path);
    EXPECT_EQ(std::get<DWORD>(*again.GetValue(u"HKCR\\Good", u"Num")), 12u);
    // The stray percent signs have to be written in a form that reads back as the same text.
    EXPECT_EQ(std::get<std::u16string>(*again.GetValue(u"HKCR\\Good", u"BadEscape")), u"50%zz %4");

    // A file that does not exist yet is simply an empty store.
    CRegistryStore missing(folder.Path("absent.txt"));
    EXPECT_TRUE(missing.SubKeys(u"HKCR").empty());
    // A hopeless path goes unreported until Save, which returns false.
    CRegistryStore unwritable(folder.Path("no/such/folder/file.txt"));
    unwritable.CreateKey(u"HKCR\\X");
    EXPECT_FALSE(unwritable.Save());
}

// A registry file that is a FIFO or far too large for a registration is no registry file.
TEST(RegistryStoreTest, AFileThatIsNoRegistryFileReadsAsEmpty) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    CFifo fifo(folder.Path("registry.fifo"));
    ASSERT_TRUE(fifo.Ok());
    // The store is built inside the lambda because its constructor reads the file, and that is the
    // step the watchdog has to cover.
    bool bEmpty = fifo.Call([&] { return CRegistryStore(fifo.Path()).SubKeys(u"HKCR").empty(); });
    EXPECT_TRUE(bEmpty);
    EXPECT_FALSE(fifo.Blocked());

    const std::string strKey = "[HKCR\\Kept]\ns\tName\tvalue\n";
    WriteRaw(folder.Path("huge.txt"), strKey);
    // The key stands at the very start of these 67108864 bytes, so a reader that took just the
    // beginning would find it. The file has to be turned down as a whole.
    ASSERT_EQ(::truncate(folder.Path("huge.txt").c_str(), 64 << 20), 0);  // the key, then zero bytes
    EXPECT_FALSE(CRegistryStore(folder.Path("huge.txt")).KeyExists(u"HKCR\\Kept"));
    WriteRaw(folder.Path("small.txt"), strKey);
    // The same text in a small file is read, which shows that the size and not the content caused
    // the refusal above.
    EXPECT_TRUE(CRegistryStore(folder.Path("small.txt")).KeyExists(u"HKCR\\Kept"));
}

}  // namespace
