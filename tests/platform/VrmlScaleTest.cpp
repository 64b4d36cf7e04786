// Large and shared scenes: no fixed caps on nodes or text, the bound on gzip texts (a small
// file that unpacks without end is refused with little memory), the named-node table, and
// walks over a subtree shared along millions of paths.
#include <zlib.h>

#include <fstream>

#include "VrmlTestSupport.h"
#include "platform/vrml/VrmlInternal.h"

namespace {

using ::testing::HasSubstr;

ComVariant Append() {
    ComVariant v = ComVariant::Error(0);
    v.scode = 0;
    return v;
}

TEST(VrmlScaleTest, TextsPastTheOldBoundsOfNodesAndSizeLoad) {
    // 51000 nodes (the old bound was 50000), a tenth of them named and a tenth USEd again;
    // the benchmarks load 100000 and an 86 MB mesh.
    std::string text = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 10200; ++i) {
        text +=
            "DEF T" + std::to_string(i) + " Transform { children Group { children [ Group {} Group {} Group {} ] } }\n";
        if (i % 2) text += "USE T" + std::to_string(i) + "\n";
    }
    auto engine = CreateVrmlEngine();
    ASSERT_EQ(VrmlTestLoadScene(engine, text), S_OK);
    ComPtr<IVrmlNodeCollection> named, root;
    engine->GetNamedNodes(named.ReleaseAndGetAddressOf());
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    LONG nNamed = 0, nRoot = 0;
    named->Count(&nNamed);
    root->Count(&nRoot);
    EXPECT_EQ(nNamed, 10200);
    EXPECT_EQ(nRoot, 15300);
    EXPECT_EQ(VrmlTestTypeName(VrmlTestNamed(engine, u"T10199")), u"Transform");
    // Past the 64 MiB that once bounded a text.
    ASSERT_EQ(VrmlTestLoadScene(engine, "Group {}\n" + std::string(64u << 20, ' ') + "\nDEF last Group {}\n"), S_OK);
    EXPECT_EQ(VrmlTestTypeName(VrmlTestNamed(engine, u"last")), u"Group");
}

TEST(VrmlScaleTest, GzipTextsAreUnpackedUpToTheLimitAndNoFurther) {
    const std::string small = "DEF a Group {}\n", large(20u << 20, ' ');  // large: past the direct unpacking
    const std::string smallGz = VrmlTestGzip(small), largeGz = VrmlTestGzip(large);
    const struct {
        const char* szWhat;
        std::string bytes;
        size_t nLimit;
        EVrmlGunzip result;
        size_t nSize;
    } cases[] = {
        {"at the limit", smallGz, small.size(), EVrmlGunzip::Ok, small.size()},
        {"one past the limit", smallGz, small.size() - 1, EVrmlGunzip::TooLarge, 0},
        {"two members", smallGz + smallGz, 2 * small.size(), EVrmlGunzip::Ok, 2 * small.size()},
        {"truncated", smallGz.substr(0, 15), 1000, EVrmlGunzip::Damaged, 0},
        {"large, at the limit", largeGz, large.size(), EVrmlGunzip::Ok, large.size()},
        {"large, one past", largeGz, large.size() - 1, EVrmlGunzip::TooLarge, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::string out = "old";
        EXPECT_EQ(VrmlGunzip(c.bytes, out, c.nLimit), c.result);
        EXPECT_EQ(out.size(), c.nSize);
    }
}

// Gzip data that unpacks to nMiB MiB of text without being made from it: one block of a MiB,
// flushed so that it stands alone, repeated. The trailer gives nSizeClaimed.
std::string GzipBomb(size_t nMiB, std::uint32_t nSizeClaimed) {
    std::string mib, pattern;
    for (unsigned x = 1; pattern.size() < 4096;) {
        x = x * 1103515245u + 12345u;
        pattern += static_cast<char>('a' + (x >> 16) % 26);
    }
    while (mib.size() < (1u << 20)) mib += pattern;
    mib.resize(1u << 20);
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string block(1u << 16, '\0'), end(64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(mib.data());
    zs.avail_in = static_cast<uInt>(mib.size());
    zs.next_out = reinterpret_cast<Bytef*>(block.data());
    zs.avail_out = static_cast<uInt>(block.size());
    deflate(&zs, Z_FULL_FLUSH);
    block.resize(block.size() - zs.avail_out);
    zs.next_out = reinterpret_cast<Bytef*>(end.data());
    zs.avail_out = static_cast<uInt>(end.size());
    deflate(&zs, Z_FINISH);
    end.resize(end.size() - zs.avail_out);
    deflateEnd(&zs);
    uLong crc = crc32(0, nullptr, 0), crcMib = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), 1u << 20);
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    for (size_t i = 0; i < nMiB; ++i) {
        out += block;
        crc = crc32_combine(crc, crcMib, 1u << 20);
    }
    out += end;
    for (std::uint32_t v : {static_cast<std::uint32_t>(crc), nSizeClaimed})
        for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    return out;
}

// The peak memory of the process since the last call, in KiB (-1 where it cannot be read).
long PeakSinceLast() {
    long nKib = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) nKib = std::stol(line.substr(6));
    std::ofstream("/proc/self/clear_refs") << "5";
    return nKib;
}

TEST(VrmlScaleTest, AGzipTextThatUnpacksPastAGibibyteIsRefusedWithLittleMemory) {
    // The trailer tells at once; one that lies is counted through without being kept.
    for (std::uint32_t nClaimed : {std::uint32_t(1025u << 20), std::uint32_t(100)}) {
        SCOPED_TRACE(nClaimed);
        const std::string bomb = GzipBomb(1025, nClaimed);
        ASSERT_LT(bomb.size(), 10u << 20);
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        PeakSinceLast();
        EXPECT_EQ(VrmlTestLoadScene(engine, bomb), E_FAIL);
        const long nPeak = PeakSinceLast();
        EXPECT_EQ(VrmlTestLastParseError(engine), "the gzip text unpacks to more than 1024 MiB");
        EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("the gzip text unpacks to more than 1024 MiB"));
        if (nPeak > 0) {
            std::ifstream status("/proc/self/status");
            long nNow = 0;
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmRSS:")) nNow = std::stol(line.substr(6));
            EXPECT_LT(nPeak - nNow, 256 * 1024);  // KiB: far below the gibibyte it stands for
        }
    }
    // The same, smaller than the bound, unpacks (a word of 3 MiB: no VRML).
    std::string out;
    EXPECT_EQ(VrmlGunzip(GzipBomb(3, 3u << 20), out), EVrmlGunzip::Ok);
    EXPECT_EQ(out.size(), 3u << 20);
}

TEST(VrmlScaleTest, TheLatestRegistrationOfANameWinsThroughRenamesAndRemovals) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> a, b, c;
    ASSERT_EQ(VrmlTestParse(engine, "DEF x Group {}", a), S_OK);
    ASSERT_EQ(VrmlTestParse(engine, "DEF x Transform {}", b), S_OK);
    ASSERT_EQ(VrmlTestParse(engine, "DEF y Switch {}", c), S_OK);
    ComPtr<IVrmlNodeCollection> named;
    engine->GetNamedNodes(named.ReleaseAndGetAddressOf());
    auto typeOf = [&](const char16_t* name) {
        ComPtr<IVrmlNode> node;
        ComVariant key(name);
        return SUCCEEDED(named->Item(key, node.ReleaseAndGetAddressOf())) ? VrmlTestTypeName(node) : u"-";
    };
    EXPECT_EQ(typeOf(u"x"), u"Transform");
    // The oldest renamed into a name a later one holds: the later one still wins.
    ASSERT_EQ(VrmlTestItem(a, 0)->SetName(ComBstr(u"y")), S_OK);
    EXPECT_EQ(typeOf(u"y"), u"Switch");
    ASSERT_EQ(named->Remove(ComVariant(u"y")), S_OK);  // the Switch
    EXPECT_EQ(typeOf(u"y"), u"Group");
    ASSERT_EQ(named->Remove(ComVariant(u"x")), S_OK);
    EXPECT_EQ(typeOf(u"x"), u"-");
    EXPECT_EQ(named->Remove(ComVariant(u"x")), E_FAIL);
    LONG n = 0;
    named->Count(&n);
    EXPECT_EQ(n, 1);
    // Registered again, a node counts as the latest.
    ASSERT_EQ(engine->RegisterNode(VrmlTestItem(b, 0)), S_OK);
    ASSERT_EQ(VrmlTestItem(b, 0)->SetName(ComBstr(u"y")), S_OK);
    EXPECT_EQ(typeOf(u"y"), u"Transform");
}

// nLevels DEF'd Groups, each holding two USE of the one before, over one box: 2^(nLevels-1)
// paths lead to the box. The first Group also holds a TransformSensor; the last stands in a
// Transform in the Group "top", the node that goes into the scene.
std::string NestedUse(int nLevels) {
    std::string s = "DEF G0 Group { children [ Shape { geometry Box { } } DEF sensor TransformSensor { } ] }\n";
    for (int i = 1; i < nLevels; ++i)
        s += "DEF G" + std::to_string(i) + " Group { children [ USE G" + std::to_string(i - 1) + " USE G" +
             std::to_string(i - 1) + " ] }\n";
    return s + "DEF top Group { children Transform { translation 0 0 -5 children USE G" + std::to_string(nLevels - 1) +
           " } }\n";
}

TEST(VrmlScaleTest, ASubtreeSharedAlongMillionsOfPathsIsWalkedOncePerNode) {
    auto engine = CreateVrmlEngine();
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, NestedUse(25), nodes), S_OK);
    ComPtr<IVrmlNodeCollection> root;
    engine->GetRootNodes(root.ReleaseAndGetAddressOf());
    ComPtr<IVrmlNode> top = VrmlTestNamed(engine, u"top");
    ASSERT_EQ(root->Add(top, Append()), S_OK);  // the sensor update walks the scene
    ComVariant position;
    ASSERT_EQ(VrmlTestTyped<IVrmlSFVec3f>(VrmlTestNamed(engine, u"sensor"), u"translation_changed")->Get(&position),
              S_OK);
    EXPECT_EQ(VrmlTestFloats(position), (std::vector<float>{0, 0, -5}));
    EXPECT_EQ(VrmlTestBounds(VrmlTestNamed(engine, u"G24")), (std::vector<float>{0, 0, 0, 2, 2, 2}));
    EXPECT_EQ(VrmlTestBounds(top), (std::vector<float>{0, 0, -5, 2, 2, 2}));
}

TEST(VrmlScaleTest, APickThatWouldListMoreThanItsBudgetOfHitsFails) {
    // 2^12 paths (the budget) are listed; 2^13 are refused (at a pixel too), as are 2^24.
    for (int nLevels : {13, 14, 25}) {
        SCOPED_TRACE(nLevels);
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        ComPtr<IVrmlNodeArray> nodes;
        ASSERT_EQ(VrmlTestParse(engine, NestedUse(nLevels), nodes), S_OK);
        ComPtr<IVrmlNodeCollection> root;
        engine->GetRootNodes(root.ReleaseAndGetAddressOf());
        ASSERT_EQ(root->Add(VrmlTestNamed(engine, u"top"), Append()), S_OK);
        if (nLevels == 14) {
            ComPtr<IVrmlNodeArray> pixelHits;
            VrmlTestSetViewport(engine, 100, 100);
            EXPECT_EQ(engine->Pick(50, 50, pixelHits.ReleaseAndGetAddressOf()), E_FAIL);
            EXPECT_FALSE(pixelHits);
            continue;
        }
        ComVariant hit;
        HRESULT hr = engine->RayPick(VrmlTestVector({0, 0, 0}), VrmlTestVector({0, 0, -1}), &hit);
        ComPtr<IVrmlNodeArray> hits;
        ASSERT_EQ(engine->GetRayPickNodes(hits.ReleaseAndGetAddressOf()), S_OK);
        if (nLevels == 13) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(VrmlTestFloats(hit), (std::vector<float>{0, 0, -4}));
            std::vector<std::string> expected{"top", "(Transform)"};
            for (int i = nLevels - 1; i >= 0; --i) expected.push_back("G" + std::to_string(i));
            expected.push_back("(Shape)");
            EXPECT_EQ(VrmlTestHitNames(hits), expected);
            continue;
        }
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(VrmlTestHitNames(hits), std::vector<std::string>{});
        EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr("the pick meets more than 4096 shapes or paths"));
    }
}

}  // namespace
