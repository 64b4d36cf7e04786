/*
 * Enciphers and deciphers model files and checks the answers through three routes: the byte
 * functions, the component and, where its path is defined, the command line tool. An enciphered
 * model is a 16-byte IV followed by ciphertext as long as the plain text, which is why buffers are
 * sized as file size less 16. The key comes from a process-wide setting holding either its text or
 * the name of a key file, so tests swap that setting for the length of a scope. Failures are also
 * checked for side effects: targets keep their content, buffers stay untouched and no temporary
 * file remains.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/com/Com.h"
#include "platform/components/ComponentInterfaces.h"
#include "platform/components/ModelCipher.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "tests/platform/ComponentsTestSupport.h"
#include "tests/platform/FifoTestSupport.h"

namespace {

// A plain model with text in two scripts and every byte value, so nothing is taken for text.
std::vector<std::uint8_t> PlainModel() {
    std::vector<std::uint8_t> bytes = TextBytes("#VRML V2.0 utf8\nDEF 开关 Transform { children [ Shape {} ] }\n");
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

// The text must be one that ParseModelKey accepts, because the result is dereferenced without a
// test.
ModelKey Key(const char* hex) { return *ParseModelKey(hex); }

// Reads two digits at a time, so "4e4d" gives 0x4E, 0x4D. The condition i + 1 < size leaves out a
// lone digit at the end.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A model enciphered once by an implementation of the cipher written apart from this code base
// (the synthetic IV and the counter mode built from the bare block cipher), with this key.
const char* const KNOWN_KEY =
    "0f1e2d3c4b5a69788796a5b4c3d2e1f0112233445566778899aabbccddeeff00"
    "a5b4c3d2e1f00f1e2d3c4b5a69788796fedcba9876543210f0e1d2c3b4a59687";
const char* const KNOWN_PLAIN = "#VRML V2.0 utf8\nDEF Lamp Transform { children [ Shape {} ] }\n";
// The plain text has 61 bytes, which is not a multiple of 16, and the ciphertext after the IV has
// 61 too: nothing is padded, and the total is 77.
const char* const KNOWN_ENCIPHERED =
    "4e4dfe29c375dc4291101d9b08b2f067"  // the IV
    "05de9d5505338b83fb75be1dd5c6ddfe82dd3d00da68f0250f686ef9885eac319b0ec4895390d8e3a2d50dd61f24232e2e7a1cf11cacc1"
    "cee85c7dc9c2";

// Gives each test a registry with the components, the test key, an empty folder and a cipher
// object. Members are destroyed in reverse order, so pCipher is released before the folder, the
// key setting and the registry go.
class ModelCipherTest : public ::testing::Test {
protected:
    ModelCipherTest() { RegisterOutsideComponents(); }

    // The checks are here and not in the constructor because the ASSERT macros return from the
    // function, which a constructor does not allow.
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        ASSERT_EQ(CoCreateInstanceAs(CLSID_ModelCipher, &pCipher), S_OK);
    }

    // An enciphered model made now from the plain text with the test key.
    std::string MakeEnciphered(const std::string& name, const std::vector<std::uint8_t>& plain) {
        // Enciphers with the key given directly, independent of the key setting. If that fails an
        // empty file is written, so the path returned still names a file and the test carries on
        // with the failure noted.
        auto enciphered = EncipherBytes(Key(TEST_MODEL_KEY), plain);
        EXPECT_TRUE(enciphered);
        std::string path = folder.Path(name);
        WriteBytes(path, enciphered ? *enciphered : std::vector<std::uint8_t>{});
        return path;
    }

    // DecryptToBuffer with a buffer of `size` bytes, each 0xAA beforehand.
    LONG DecryptToBuffer(const std::string& path, UINT size, std::vector<std::uint8_t>& out) {
        // The fill pattern lets the caller tell an untouched buffer from a written one.
        std::string fill(size, '\xAA');
        // Allocated by byte length, as a model may have an odd number of bytes and a count of
        // 16-bit characters could not express that.
        BSTR buffer = SysAllocStringByteLen(fill.data(), size);
        ComBstr source = ComBstr::FromUtf8(path);
        LONG n = pCipher->DecryptToBuffer(source, &buffer);
        const auto* p = reinterpret_cast<const std::uint8_t*>(buffer);
        // Copies by the length the BSTR reports after the call, not by the size asked for, so a
        // change of length would show in the result.
        out.assign(p, p + SysStringByteLen(buffer));
        SysFreeString(buffer);
        return n;
    }

    ComRegistryScope registry;
    CModelKeySetting key{TEST_MODEL_KEY};
    CTempFolder folder;
    ComPtr<IModelCipher> pCipher;
};

TEST_F(ModelCipherTest, EncipheredFileIsIvThenCiphertextAndRoundTrips) {
    auto plain = PlainModel();
    auto enciphered = EncipherBytes(Key(TEST_MODEL_KEY), plain);
    ASSERT_TRUE(enciphered);
    EXPECT_EQ(enciphered->size(), plain.size() + 16);
    // Skips the 16 IV bytes and compares the rest, which has the same length as the plain text, so
    // the difference lies in the content.
    EXPECT_NE(std::vector<std::uint8_t>(enciphered->begin() + 16, enciphered->end()), plain);
    std::vector<std::uint8_t> back;
    EXPECT_EQ(DecipherBytes(Key(TEST_MODEL_KEY), *enciphered, back), MODELCIPHER_OK);
    EXPECT_EQ(back, plain);
    EXPECT_FALSE(EncipherBytes(Key(TEST_MODEL_KEY), {}));  // an empty model is no model
}

TEST_F(ModelCipherTest, KnownAnswerWithAFixedKey) {
    const std::vector<std::uint8_t> plain = TextBytes(KNOWN_PLAIN);
    const std::vector<std::uint8_t> enciphered = FromHex(KNOWN_ENCIPHERED);
    ASSERT_EQ(enciphered.size(), plain.size() + 16);
    // Enciphering can be compared with a fixed answer because the synthetic IV is derived from key
    // and plain text and not drawn at random: equal input gives equal output.
    EXPECT_EQ(EncipherBytes(Key(KNOWN_KEY), plain), enciphered);
    std::vector<std::uint8_t> back;
    EXPECT_EQ(DecipherBytes(Key(KNOWN_KEY), enciphered, back), MODELCIPHER_OK);
    EXPECT_EQ(back, plain);

    // The same through the component and the key setting as the text of the key.
    WriteBytes(folder.Path("known.wrl"), enciphered);
    // Replaces the fixture's key, with which this file would be refused.
    CModelKeySetting setting(KNOWN_KEY);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(DecryptToBuffer(folder.Path("known.wrl"), UINT(plain.size()), out), MODELCIPHER_OK);
    EXPECT_EQ(out, plain);
    // Formatting gives back the exact lower-case text the key was parsed from.
    EXPECT_EQ(FormatModelKey(Key(KNOWN_KEY)), KNOWN_KEY);
}

TEST_F(ModelCipherTest, DecryptToFileTakesAnsiPaths) {
    auto plain = PlainModel();
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path("模型")));
    std::string source = MakeEnciphered("模型/库.wrl", plain);
    // The helpers work with UTF-8 paths, while DecryptToFile takes the ANSI code page, so both
    // paths are converted before the call.
    std::string ansiSource = U16ToAnsi(Utf8ToU16(source));
    std::string ansiTarget = U16ToAnsi(Utf8ToU16(folder.Path("模型/库.tmp")));
    // If both encodings gave the same bytes, the test would pass without any conversion taking
    // place.
    ASSERT_NE(ansiSource, source);  // really another encoding than the file system's

    EXPECT_EQ(pCipher->DecryptToFile(ansiSource.c_str(), ansiTarget.c_str()), MODELCIPHER_OK);
    EXPECT_EQ(ReadBytes(folder.Path("模型/库.tmp")), plain);
}

// The system joins folders and names with backslashes.
TEST_F(ModelCipherTest, BackslashesInPathsSeparateFolders) {
    auto plain = PlainModel();
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path("models")));
    MakeEnciphered("models/m.wrl", plain);
    std::string source = folder.Dir() + "\\models\\m.wrl";
    std::string target = folder.Dir() + "\\models\\m.tmp";
    EXPECT_EQ(pCipher->DecryptToFile(U16ToAnsi(Utf8ToU16(source)).c_str(), U16ToAnsi(Utf8ToU16(target)).c_str()),
              MODELCIPHER_OK);
    EXPECT_EQ(ReadBytes(folder.Path("models/m.tmp")), plain);
    std::vector<std::uint8_t> out;
    // The same path goes in as a BSTR here, so the wide-character entry is covered as well as the
    // ANSI one.
    EXPECT_EQ(DecryptToBuffer(source, UINT(plain.size()), out), MODELCIPHER_OK);
    EXPECT_EQ(out, plain);
    // On a POSIX file system a backslash is an ordinary character in a name. Were it not
    // translated, the output would land in one oddly named file beside the folder, and this
    // listing would show it.
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"models/m.tmp", "models/m.wrl"}));
}

// Neither the model nor the key file may be anything but a regular file, nor hold up the call.
TEST_F(ModelCipherTest, AFifoIsUnreadableAndDoesNotBlock) {
    // Opening a FIFO for reading normally waits until a writer appears, so a plain open would hang
    // here instead of failing.
    CFifo fifo(folder.Path("model.fifo"));
    ASSERT_TRUE(fifo.Ok());
    std::string target = folder.Path("m.tmp");
    EXPECT_EQ(fifo.Call([&] { return pCipher->DecryptToFile(fifo.Path().c_str(), target.c_str()); }),
              MODELCIPHER_UNREADABLE);
    EXPECT_FALSE(fifo.Blocked());
    std::vector<std::uint8_t> out;
    EXPECT_EQ(fifo.Call([&] { return DecryptToBuffer(fifo.Path(), 10, out); }), MODELCIPHER_UNREADABLE);
    EXPECT_FALSE(fifo.Blocked());

    // The model itself is sound, so what fails from here on is the key, whose setting names the
    // FIFO.
    std::string source = MakeEnciphered("m.wrl", PlainModel());
    CModelKeySetting setting(fifo.Path().c_str());
    std::string error;
    EXPECT_FALSE(fifo.Call([&] { return LoadModelKey(&error).has_value(); }));
    EXPECT_FALSE(fifo.Blocked());
    EXPECT_EQ(fifo.Call([&] { return pCipher->DecryptToFile(source.c_str(), target.c_str()); }), MODELCIPHER_NO_KEY);
    EXPECT_FALSE(fifo.Blocked());
    // Neither the unreadable model nor the unreadable key may have led to a target file.
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A file larger than any enciphered model is not read (nor anything its size allocated); one of
// the bound's size is read and deciphered.
TEST_F(ModelCipherTest, AFileOverTheModelBoundIsNotRead) {
    std::string strAtBound = folder.Path("at.wrl"), strOver = folder.Path("over.wrl");
    WriteBytes(strAtBound, {});
    WriteBytes(strOver, {});
    // truncate sets the length without writing the content, which makes files of this size cheap
    // to produce.
    ASSERT_EQ(::truncate(strAtBound.c_str(), static_cast<off_t>(FILE_LIMIT_ENCIPHERED_MODEL)), 0);
    ASSERT_EQ(::truncate(strOver.c_str(), static_cast<off_t>(FILE_LIMIT_ENCIPHERED_MODEL + 1)), 0);
    std::string target = folder.Path("m.tmp");
    EXPECT_EQ(pCipher->DecryptToFile(strOver.c_str(), target.c_str()), MODELCIPHER_UNREADABLE);
    // REFUSED instead of UNREADABLE is the proof that the file at the bound was read: its content
    // was tried and did not verify. One byte more and it is turned away before that.
    EXPECT_EQ(pCipher->DecryptToFile(strAtBound.c_str(), target.c_str()), MODELCIPHER_REFUSED);
    EXPECT_EQ(ReadWholeFile(strOver, FILE_LIMIT_ENCIPHERED_MODEL), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The temporary file is made, written, then cannot replace the target (a folder): it goes again.
TEST_F(ModelCipherTest, AWriteThatFailsAfterItsTemporaryLeavesNothing) {
    // A folder with something in it cannot be replaced by a file, so the failure comes at the last
    // step, after the temporary file has been written.
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path("target")));
    WriteBytes(folder.Path("target/inside"), TextBytes("kept"));
    EXPECT_FALSE(WriteFileReplacing(folder.Path("target"), TextBytes("new")));
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"target/inside"}));

    std::string source = MakeEnciphered("m.wrl", PlainModel());
    // The same failure through the component, which reports it as UNWRITABLE because source and
    // key are in order.
    EXPECT_EQ(pCipher->DecryptToFile(source.c_str(), folder.Path("target").c_str()), MODELCIPHER_UNWRITABLE);
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"m.wrl", "target/inside"}));
    EXPECT_EQ(ReadBytes(folder.Path("target/inside")), TextBytes("kept"));
}

TEST_F(ModelCipherTest, DecryptToBufferFillsFileSizeLessSixteen) {
    auto plain = PlainModel();
    std::string source = MakeEnciphered("m.wrl", plain);
    std::vector<std::uint8_t> out;
    // This is how a caller finds the buffer size without deciphering first: the file's size less
    // the IV.
    EXPECT_EQ(DecryptToBuffer(source, static_cast<UINT>(std::filesystem::file_size(source) - 16), out), MODELCIPHER_OK);
    EXPECT_EQ(out, plain);
}

TEST_F(ModelCipherTest, BufferOfAnotherSizeIsRefusedUntouched) {
    auto plain = PlainModel();
    std::string source = MakeEnciphered("m.wrl", plain);
    // One byte too few, one too many and none at all: the size has to match exactly, and a larger
    // buffer is not partly filled.
    for (UINT size : {UINT(plain.size() - 1), UINT(plain.size() + 1), UINT(0)}) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(DecryptToBuffer(source, size, out), MODELCIPHER_BAD_ARGUMENT) << size;
        EXPECT_EQ(out, std::vector<std::uint8_t>(size, 0xAA)) << size;
    }
    ComBstr path = ComBstr::FromUtf8(source);
    // Null pointers get the same answer as a wrong size, and it is given although the source file
    // is valid.
    EXPECT_EQ(pCipher->DecryptToBuffer(path, nullptr), MODELCIPHER_BAD_ARGUMENT);
    EXPECT_EQ(pCipher->DecryptToFile(nullptr, "x"), MODELCIPHER_BAD_ARGUMENT);
}

// Each damage is refused with a positive answer; no plain file is left behind, and a target
// that was there keeps its content.
TEST_F(ModelCipherTest, ChangedFilesAndWrongKeyAreRefused) {
    struct Case {
        const char* name;
        std::size_t nFlip;  // byte to change, or npos for none
        std::size_t nKeep;  // bytes kept, or npos for all
        const char* key;
        LONG nExpected;
    };
    const std::size_t all = std::string::npos;
    // Offset 3 lies in the IV (0 to 15) and offset 40 is byte 24 of the ciphertext. The last index
    // is the plain size + 15, since the file has 16 bytes more. Cut to 100 bytes, 84 of ciphertext
    // remain and verification refuses them; with 16 or fewer there is no ciphertext at all, which
    // is answered as DAMAGED.
    const Case cases[] = {
        {"byte of the IV", 3, all, TEST_MODEL_KEY, MODELCIPHER_REFUSED},
        {"byte of the ciphertext", 40, all, TEST_MODEL_KEY, MODELCIPHER_REFUSED},
        {"last byte", PlainModel().size() + 15, all, TEST_MODEL_KEY, MODELCIPHER_REFUSED},
        {"cut short", all, 100, TEST_MODEL_KEY, MODELCIPHER_REFUSED},
        {"wrong key", all, all, OTHER_MODEL_KEY, MODELCIPHER_REFUSED},
        {"sixteen bytes", all, 16, TEST_MODEL_KEY, MODELCIPHER_DAMAGED},
        {"five bytes", all, 5, TEST_MODEL_KEY, MODELCIPHER_DAMAGED},
        {"empty", all, 0, TEST_MODEL_KEY, MODELCIPHER_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = *EncipherBytes(Key(TEST_MODEL_KEY), PlainModel());
        // Flipping a single bit is enough, as the IV also serves as the check over the whole text.
        if (c.nFlip != all) bytes[c.nFlip] ^= 0x01;
        if (c.nKeep != all) bytes.resize(c.nKeep);
        WriteBytes(folder.Path("m.wrl"), bytes);
        // Hides the fixture's member of the same name for this round. The file above was
        // enciphered with the test key passed directly, so this setting affects deciphering alone.
        CModelKeySetting key(c.key);

        EXPECT_EQ(pCipher->DecryptToFile(folder.Path("m.wrl").c_str(), folder.Path("m.tmp").c_str()), c.nExpected);
        // The listing would reveal a plain file as well as a forgotten temporary.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"m.wrl"});

        WriteBytes(folder.Path("old.wrl"), TextBytes("old"));
        EXPECT_EQ(pCipher->DecryptToFile(folder.Path("m.wrl").c_str(), folder.Path("old.wrl").c_str()), c.nExpected);
        EXPECT_EQ(ReadBytes(folder.Path("old.wrl")), TextBytes("old"));
        // Removed so that the next round's listing again expects m.wrl alone.
        std::filesystem::remove(folder.Path("old.wrl"));

        // The size is made to fit the damaged file, so the refusal comes from the content and not
        // from the buffer: 100 bytes give 84. At 16 or below it stays 0, where the subtraction
        // would wrap around in unsigned arithmetic.
        UINT nBuffer = bytes.size() > 16 ? UINT(bytes.size() - 16) : 0;
        std::vector<std::uint8_t> out;
        EXPECT_EQ(DecryptToBuffer(folder.Path("m.wrl"), nBuffer, out), c.nExpected);
        EXPECT_EQ(out, std::vector<std::uint8_t>(nBuffer, 0xAA));
    }
}

TEST_F(ModelCipherTest, MissingFileKeyOrTargetFolderAnswerNegative) {
    std::string source = MakeEnciphered("m.wrl", PlainModel());
    std::string target = folder.Path("m.tmp");
    std::vector<std::uint8_t> out;

    EXPECT_EQ(pCipher->DecryptToFile(folder.Path("none.wrl").c_str(), target.c_str()), MODELCIPHER_UNREADABLE);
    EXPECT_EQ(DecryptToBuffer(folder.Path("none.wrl"), 10, out), MODELCIPHER_UNREADABLE);
    EXPECT_EQ(pCipher->DecryptToFile(folder.Dir().c_str(), target.c_str()), MODELCIPHER_UNREADABLE);  // a folder
    // The source is readable and the key right, so the missing folder of the target is what fails.
    EXPECT_EQ(pCipher->DecryptToFile(source.c_str(), folder.Path("no/such/folder.tmp").c_str()),
              MODELCIPHER_UNWRITABLE);

    // No setting, an empty one, hex that is too short, and a path without a file: these four count
    // as having no key. The cast gives the list one element type, which nullptr alone would not.
    for (const char* setting : {static_cast<const char*>(nullptr), "", "0123abcd", "/no/such/key/file"}) {
        CModelKeySetting key(setting);
        EXPECT_EQ(pCipher->DecryptToFile(source.c_str(), target.c_str()), MODELCIPHER_NO_KEY);
        EXPECT_EQ(DecryptToBuffer(source, UINT(PlainModel().size()), out), MODELCIPHER_NO_KEY);
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"m.wrl"});
}

TEST_F(ModelCipherTest, KeySettingMayNameAKeyFile) {
    std::string source = MakeEnciphered("m.wrl", PlainModel());
    // Blanks before the key and the line end after it are accepted, so a key file can be written
    // with an ordinary editor.
    WriteBytes(folder.Path("model.key"), TextBytes(std::string("  ") + TEST_MODEL_KEY + "\n"));
    // Dropping two digits leaves whole bytes but one too few, so it is the length that makes this
    // key unusable.
    WriteBytes(folder.Path("short.key"), TextBytes(std::string(TEST_MODEL_KEY).substr(2)));
    CModelKeySetting key(folder.Path("model.key").c_str());
    EXPECT_EQ(pCipher->DecryptToFile(source.c_str(), folder.Path("m.tmp").c_str()), MODELCIPHER_OK);

    std::string error;
    CModelKeySetting::Set(folder.Path("short.key").c_str());
    EXPECT_FALSE(LoadModelKey(&error));
    // The message has to name the file, so that a user can see which key was rejected.
    EXPECT_NE(error.find("short.key"), std::string::npos) << error;
}

// The three components are created by class id; a revoked one cannot be, the others still can.
TEST_F(ModelCipherTest, UnregisteredComponentRefusesCreation) {
    const CLSID* classes[] = {&CLSID_ModelCipher, &CLSID_SceneWriter, &CLSID_ControlLogic};
    for (const CLSID* revoked : classes) {
        // Opened anew in each round so that the class revoked in the last one is back and exactly
        // one is missing.
        ComRegistryScope scope;
        CoRevokeClass(*revoked);
        for (const CLSID* clsid : classes) {
            ComPtr<IUnknown> p;
            HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IUnknown::iid, p.ReleaseAndGetVoidAddressOf());
            // Compares addresses, not class ids; that suffices because both pointers come from the
            // same array.
            if (clsid == revoked) {
                EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
                EXPECT_FALSE(p);
            } else {
                EXPECT_EQ(hr, S_OK);
                EXPECT_TRUE(p);
            }
        }
    }
    ComPtr<ISceneWriter> pWriter;
    ComPtr<IControlLogic> pLogic;
    EXPECT_EQ(CoCreateInstanceAs(CLSID_SceneWriter, &pWriter), S_OK);
    EXPECT_EQ(CoCreateInstanceAs(CLSID_ControlLogic, &pLogic), S_OK);
    // Being created through the same registry does not make the components one object: the cipher
    // does not answer for the writer's interface.
    EXPECT_FALSE(pCipher.As<ISceneWriter>());
}

#ifdef WB_MODELCIPHER_PATH
// Runs the real program in its own process with the fixture's folder and key. The key setting must
// therefore be one that a child process sees too, which the cases with another key or none depend
// on.
class ModelCipherToolTest : public ModelCipherTest {
protected:
    // args is taken by value, so putting the program's path in front leaves the caller's list
    // alone. Both output files have fixed names, so their text belongs to the latest run and must
    // be read before the next.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), WB_MODELCIPHER_PATH);
        return RunProgram(args, folder.Path("stdout.txt"), folder.Path("stderr.txt"));
    }
    std::string Output(const char* name) {
        auto bytes = ReadBytes(folder.Path(name));
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(ModelCipherToolTest, EncryptThenDecryptGivesThePlainModelBack) {
    WriteBytes(folder.Path("plain.wrl"), PlainModel());
    ASSERT_EQ(Run({"encrypt", folder.Path("plain.wrl"), folder.Path("enc.wrl")}), 0) << Output("stderr.txt");
    EXPECT_EQ(std::filesystem::file_size(folder.Path("enc.wrl")), PlainModel().size() + 16);

    // What the tool enciphers the component deciphers, and back again.
    std::vector<std::uint8_t> out;
    // Tool and component take the same key setting and the same file layout, so each can read what
    // the other wrote.
    EXPECT_EQ(DecryptToBuffer(folder.Path("enc.wrl"), UINT(PlainModel().size()), out), MODELCIPHER_OK);
    EXPECT_EQ(out, PlainModel());
    ASSERT_EQ(Run({"decrypt", folder.Path("enc.wrl"), folder.Path("back.wrl")}), 0) << Output("stderr.txt");
    EXPECT_EQ(ReadBytes(folder.Path("back.wrl")), PlainModel());
}

TEST_F(ModelCipherToolTest, BackslashesInPathsSeparateFolders) {
    ASSERT_TRUE(std::filesystem::create_directory(folder.Path("m")));
    WriteBytes(folder.Path("m/plain.wrl"), PlainModel());
    // The program has to translate the separators itself, for reading and for writing, as no shell
    // or component does it on the way.
    ASSERT_EQ(Run({"encrypt", folder.Dir() + "\\m\\plain.wrl", folder.Dir() + "\\m\\enc.wrl"}), 0)
        << Output("stderr.txt");
    ASSERT_EQ(Run({"decrypt", folder.Dir() + "\\m\\enc.wrl", folder.Dir() + "\\m\\back.wrl"}), 0)
        << Output("stderr.txt");
    EXPECT_EQ(ReadBytes(folder.Path("m/back.wrl")), PlainModel());
}

TEST_F(ModelCipherToolTest, FailuresHaveTheirExitCodeAndMessage) {
    WriteBytes(folder.Path("plain.wrl"), PlainModel());
    // Enciphered under the fixture's key before the loop changes the setting, so the case with the
    // other key fails on a good file.
    ASSERT_EQ(Run({"encrypt", folder.Path("plain.wrl"), folder.Path("enc.wrl")}), 0);
    struct Case {
        std::vector<std::string> args;
        const char* key;
        int nExit;
        const char* message;
    };
    // Exit code 1 means the content was refused, 2 wrong usage, 3 no key, and 4 a file that cannot
    // be read or written. A plain model given to decrypt is long enough to be split into IV and
    // ciphertext, so it is refused by verification and not for its length.
    const Case cases[] = {
        {{}, TEST_MODEL_KEY, 2, "usage: modelcipher"},
        {{"decrypt", folder.Path("enc.wrl")}, TEST_MODEL_KEY, 2, "usage: modelcipher"},
        {{"scramble", "a", "b"}, TEST_MODEL_KEY, 2, "usage: modelcipher"},
        {{"decrypt", folder.Path("enc.wrl"), folder.Path("out.wrl")}, OTHER_MODEL_KEY, 1, "refused"},
        {{"decrypt", folder.Path("plain.wrl"), folder.Path("out.wrl")}, TEST_MODEL_KEY, 1, "refused"},
        {{"decrypt", folder.Path("enc.wrl"), folder.Path("out.wrl")}, nullptr, 3, "WIREBAY_MODEL_KEY is not set"},
        {{"encrypt", folder.Path("none.wrl"), folder.Path("out.wrl")}, TEST_MODEL_KEY, 4, "cannot read"},
        {{"encrypt", folder.Path("plain.wrl"), folder.Path("no/out.wrl")}, TEST_MODEL_KEY, 4, "cannot write"},
    };
    for (const Case& c : cases) {
        CModelKeySetting key(c.key);
        EXPECT_EQ(Run(c.args), c.nExit) << c.message;
        EXPECT_NE(Output("stderr.txt").find(c.message), std::string::npos) << Output("stderr.txt");
        // Holds for the usage errors too, which end before a file is touched.
        EXPECT_FALSE(std::filesystem::exists(folder.Path("out.wrl"))) << c.message;
    }
}

TEST_F(ModelCipherToolTest, GenkeyPrintsAFreshUsableKey) {
    ASSERT_EQ(Run({"genkey"}), 0);
    // Read out before the second run, which writes to the same stdout.txt.
    std::string first = Output("stdout.txt");
    ASSERT_EQ(Run({"genkey"}), 0);
    std::string second = Output("stdout.txt");
    // Parsed with its line end still attached, so the printed text can be used as it comes.
    ASSERT_TRUE(ParseModelKey(first)) << first;
    EXPECT_EQ(first.size(), 129u);  // 128 hex digits and a line end
    EXPECT_NE(first, second);

    // The setting takes the same untrimmed text. The tool then enciphers and the component
    // deciphers with it, which shows that a generated key works on both sides.
    CModelKeySetting key(first.c_str());
    WriteBytes(folder.Path("plain.wrl"), PlainModel());
    ASSERT_EQ(Run({"encrypt", folder.Path("plain.wrl"), folder.Path("enc.wrl")}), 0);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(DecryptToBuffer(folder.Path("enc.wrl"), UINT(PlainModel().size()), out), MODELCIPHER_OK);
}
#endif

}  // namespace
