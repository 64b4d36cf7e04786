// The engine's VRML97 parser: the value syntax of every field type, statements, identifiers,
// gzip input, refused input (EXTERNPROTO, syntax errors, nesting bombs) and what it leaves.
#include <zlib.h>

#include <cstring>

#include "VrmlTestSupport.h"
#include "platform/com/Stream.h"

namespace {

struct CValueCase {
    const char* szType;
    const char* szText;
    bool bOk;
    std::vector<double> vecNumbers;  // every number of the value, elements flattened
    std::vector<std::u16string> vecStrings;
};

// The numbers (or strings) of a field's value, through the engine's value interfaces.
void Flatten(IVrmlField* f, std::vector<double>& nums, std::vector<std::u16string>& strs, LONG& count) {
    auto add = [&](const VARIANT& v) {
        if (v.vt == VT_BSTR) {
            strs.push_back(BstrToU16(v.bstrVal));
        } else if (v.vt & VT_ARRAY) {
            for (float x : VrmlTestFloats(v)) nums.push_back(x);
        } else if (v.vt == VT_BOOL) {
            nums.push_back(v.boolVal ? 1 : 0);
        } else if (v.vt == VT_UNKNOWN || v.vt == VT_EMPTY) {
            nums.push_back(v.vt == VT_UNKNOWN ? 1 : 0);
        } else {
            ComVariant d;
            VariantChangeType(&d, &v, 0, VT_R8);
            nums.push_back(d.dblVal);
        }
    };
    count = 1;
    if (auto m = ComPtr<IVrmlField>(f).As<IVrmlMultiValue>()) {
        m->Count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComVariant v;
            m->Item(i, &v);
            add(v);
        }
    } else if (auto s = ComPtr<IVrmlField>(f).As<IVrmlSingleValue>()) {
        ComVariant v;
        s->GetValue(&v);
        if (v.vt == (VT_ARRAY | VT_VARIANT)) {
            // SFImage comes as whole numbers, the vectors as floats.
            for (double d : VrmlTestNumbers(v)) nums.push_back(d);
        } else {
            add(v);
        }
    }
}

TEST(VrmlParserTest, ValueSyntaxOfEveryFieldType) {
    const CValueCase cases[] = {
        {"SFBool", "TRUE", true, {1}, {}},
        {"SFBool", "FALSE", true, {0}, {}},
        {"SFBool", "true", false, {}, {}},
        {"SFBool", "1", false, {}, {}},
        {"SFInt32", "42", true, {42}, {}},
        {"SFInt32", "-7", true, {-7}, {}},
        {"SFInt32", "+3", true, {3}, {}},
        {"SFInt32", "0x1F", true, {31}, {}},
        {"SFInt32", "0XfF", true, {255}, {}},
        {"SFInt32", "0xFFFFFFFF", true, {-1}, {}},
        {"SFInt32", "1.5", false, {}, {}},
        {"SFInt32", "2147483648", false, {}, {}},
        {"SFInt32", "0x100000000", false, {}, {}},
        {"SFInt32", "abc", false, {}, {}},
        {"SFFloat", "1.5", true, {1.5}, {}},
        {"SFFloat", "-.5", true, {-0.5}, {}},
        {"SFFloat", "+2.", true, {2}, {}},
        {"SFFloat", "1e3", true, {1000}, {}},
        {"SFFloat", "2.5E-1", true, {0.25}, {}},
        {"SFFloat", "7", true, {7}, {}},
        {"SFFloat", "1e40", false, {}, {}},
        {"SFFloat", "0x10", false, {}, {}},
        {"SFFloat", "1.2.3", false, {}, {}},
        {"SFFloat", "nan", false, {}, {}},
        {"SFFloat", "1,5", false, {}, {}},  // a comma separates: "5" is left over
        {"SFTime", "12.25", true, {12.25}, {}},
        {"SFTime", "-1", true, {-1}, {}},
        {"SFTime", "1e400", false, {}, {}},
        {"SFString", R"("a\"b\\c")", true, {}, {u"a\"b\\c"}},
        {"SFString", "\"\xe7\xba\xbf 1\"", true, {}, {u"\u7ebf 1"}},
        {"SFString", "\"two\nlines\"", true, {}, {u"two\nlines"}},
        {"SFString", "bare", false, {}, {}},
        {"SFString", "\"open", false, {}, {}},
        {"SFVec2f", "1 2", true, {1, 2}, {}},
        {"SFVec2f", "1", false, {}, {}},
        {"SFVec3f", "1,2,3", true, {1, 2, 3}, {}},
        {"SFVec3f", "1 2", false, {}, {}},
        {"SFColor", "0 0.5 1", true, {0, 0.5, 1}, {}},
        {"SFRotation", "0 1 0 1.5", true, {0, 1, 0, 1.5}, {}},
        {"SFRotation", "0 1 0", false, {}, {}},
        {"SFImage", "2 1 3 0xFF0000 0x00FF00", true, {2, 1, 3, 16711680, 65280}, {}},
        {"SFImage", "0 0 0", true, {0, 0, 0}, {}},
        {"SFImage", "1 1 5 0", false, {}, {}},
        {"SFImage", "2 2 1 0 0 0", false, {}, {}},
        {"SFImage", "-1 1 1 0", false, {}, {}},
        {"SFNode", "NULL", true, {0}, {}},
        {"SFNode", "Group {}", true, {1}, {}},
        {"SFNode", "USE nothing", false, {}, {}},
        {"SFNode", "Unknown {}", false, {}, {}},
        {"MFInt32", "[1, 2, 0x3]", true, {1, 2, 3}, {}},
        {"MFInt32", "5", true, {5}, {}},
        {"MFInt32", "[]", true, {}, {}},
        {"MFInt32", "[1 2", false, {}, {}},
        {"MFInt32", "[1 x]", false, {}, {}},
        {"MFFloat", "[0.5 -1e2]", true, {0.5, -100}, {}},
        {"MFString", R"(["a" "b"])", true, {}, {u"a", u"b"}},
        {"MFString", R"("x")", true, {}, {u"x"}},
        {"MFString", "[a]", false, {}, {}},
        {"MFVec3f", "[0 0 0, 1 2 3]", true, {0, 0, 0, 1, 2, 3}, {}},
        {"MFVec3f", "[1 2]", false, {}, {}},
        {"MFVec2f", "[1 1 2 2]", true, {1, 1, 2, 2}, {}},
        {"MFRotation", "0 0 1 0", true, {0, 0, 1, 0}, {}},
        {"MFColor", "[1 0 0]", true, {1, 0, 0}, {}},
        {"MFTime", "[1 2.5]", true, {1, 2.5}, {}},
        {"MFNode", "[Group {} Transform {}]", true, {1, 1}, {}},
        {"MFNode", "Group {}", true, {1}, {}},
        {"MFNode", "[NULL]", false, {}, {}},
        {"MFNode", "NULL", false, {}, {}},
    };
    auto engine = CreateVrmlEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szType) + " " + c.szText);
        ComPtr<IVrmlNodeArray> nodes;
        HRESULT hr = VrmlTestParse(engine, std::string("Script { field ") + c.szType + " f " + c.szText + " }", nodes);
        ASSERT_EQ(SUCCEEDED(hr), c.bOk);
        if (!c.bOk) {
            EXPECT_EQ(hr, E_FAIL);
            continue;
        }
        ComPtr<IVrmlField> f = VrmlTestField(VrmlTestItem(nodes, 0), u"f");
        ASSERT_TRUE(f);
        std::vector<double> nums;
        std::vector<std::u16string> strs;
        LONG count = 0;
        Flatten(f, nums, strs, count);
        ASSERT_EQ(nums.size(), c.vecNumbers.size());
        for (size_t i = 0; i < nums.size(); ++i) EXPECT_NEAR(nums[i], c.vecNumbers[i], 1e-6 * (1 + std::abs(nums[i])));
        EXPECT_EQ(strs, c.vecStrings);
    }
}

TEST(VrmlParserTest, BrokenTextsAreRefusedAndLeaveNothing) {
    const char* const texts[] = {
        "Group {",
        "Group }",
        "Group {} }",
        "Group { children [ Group {} }",
        "Transform { translation 1 2 }",
        "Foo {}",
        "Group { foo 1 }",
        "DEF {}",
        "DEF 1a Group {}",
        "DEF a.b Group {}",
        "DEF TRUE Group {}",
        "USE x",
        "[ ]",
        "5",
        "\"text\"",
        "Group { children 5 }",
        "Group { addChildren [] }",
        "Group { children IS x }",
        "PROTO P [ field SFFloat f ] { Group {} }",
        "PROTO P [ field SFFoo f 1 ] { }",
        "PROTO P [ eventIn SFBool a eventIn SFBool a ] { }",
        "PROTO P [ exposedField SFVec3f t 0 0 0 ] { Transform { rotation IS t } }",
        "PROTO P [ eventIn SFBool a ] { TouchSensor { isActive IS a } }",
        "PROTO P [ ] { Group {} ",
        "PROTO P { Group {} }",
        "Script { field SFBool a TRUE field SFBool a FALSE }",
        "Script { field SFBool 1a TRUE }",
        "Script { eventIn SFWhat a }",
        "ROUTE",
        "ROUTE a.b c.d",
        "DEF a Group {} ROUTE a.children TO",
        "DEF a Group {} ROUTE a TO a.children",
        "EXTERNPROTO P [ field SFFloat f ] \"p.wrl#P\"",
        "Group { children [ EXTERNPROTO P [] \"x\" ] }",
        "#VRML V1.0 ascii\nSeparator { }",
        "DEF a Group { children [ DEF b Script { field SFNode n USE a } ] } broken",
    };
    LONG nLiveBefore = ComLiveObjectCount();
    {
        auto engine = CreateVrmlEngine();
        for (const char* t : texts) {
            SCOPED_TRACE(t);
            ComPtr<IVrmlNodeArray> nodes;
            EXPECT_EQ(VrmlTestParse(engine, t, nodes), E_FAIL);
            EXPECT_FALSE(nodes);
        }
        ComPtr<IVrmlNodeCollection> named;
        ASSERT_EQ(engine->GetNamedNodes(named.ReleaseAndGetAddressOf()), S_OK);
        LONG n = -1;
        named->Count(&n);
        EXPECT_EQ(n, 0);  // a failed text names nothing
    }
    EXPECT_EQ(ComLiveObjectCount(), nLiveBefore);
}

TEST(VrmlParserTest, StatementsCommentsHeaderAndIdentifiers) {
    auto engine = CreateVrmlEngine();
    const std::string text =
        "#VRML V2.0 utf8\n"
        "# a comment { [ \" with delimiters\n"
        "DEF $sceneProp Group { children [ # comment inside\n"
        "  DEF Node%1 Transform { translation 1 2 3 } # trailing\n"
        "  DEF a$%&*@^-1 Shape {} DEF \xe7\xba\xbf\xe4\xb8\x80 WorldInfo { title \"#not a comment\" }\n"
        "] }\n"
        "USE Node%1\n"
        "DEF t TouchSensor {} DEF tr Transform {}\n"
        "ROUTE t.hitPoint_changed TO tr.set_translation\n"
        "ROUTE t.nothing TO tr.set_translation\n";
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(VrmlTestParse(engine, text, nodes), S_OK);
    LONG n = 0;
    nodes->Count(&n);
    ASSERT_EQ(n, 4);  // the Group, the USE of the Transform, the sensor and the second Transform
    EXPECT_EQ(VrmlTestName(VrmlTestItem(nodes, 0)), u"$sceneProp");
    EXPECT_EQ(VrmlTestName(VrmlTestItem(nodes, 1)), u"Node%1");
    ComPtr<IVrmlMFNode> children = VrmlTestTyped<IVrmlMFNode>(VrmlTestItem(nodes, 0), u"children");
    ComPtr<IVrmlNode> first, second, third;
    children->Item(0, first.ReleaseAndGetAddressOf());
    children->Item(1, second.ReleaseAndGetAddressOf());
    children->Item(2, third.ReleaseAndGetAddressOf());
    EXPECT_TRUE(IsSameObject(first.Get(), VrmlTestItem(nodes, 1).Get()));  // USE is the same node
    EXPECT_EQ(VrmlTestName(second), u"a$%&*@^-1");
    EXPECT_EQ(VrmlTestName(third), u"\u7ebf\u4e00");
    ComBstr title;
    VrmlTestTyped<IVrmlSFString>(third, u"title")->Get(title.GetAddress());
    EXPECT_EQ(title.Str(), u"#not a comment");
    // Without a header, and with the ROUTE carrying events: the valid route was made.
    ComPtr<IVrmlNodeArray> plain;
    ASSERT_EQ(VrmlTestParse(engine, "Group {}", plain), S_OK);
    float hit[3] = {4, 5, 6};
    ASSERT_EQ(VrmlTestFireEvent(VrmlTestItem(nodes, 2), u"hitPoint_changed", VrmlTestVector({1, 2, 3}), hit), S_OK);
    ComVariant v;
    VrmlTestTyped<IVrmlSFVec3f>(VrmlTestItem(nodes, 3), u"translation")->Get(&v);
    EXPECT_EQ(VrmlTestFloats(v), (std::vector<float>{1, 2, 3}));
}

std::string Gzip(const std::string& s) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, static_cast<uLong>(s.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    zs.avail_in = static_cast<uInt>(s.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

HRESULT ParseStream(IVrmlEngine* engine, const std::string& bytes, ComPtr<IVrmlNodeArray>& out) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(h, TRUE, stream.ReleaseAndGetAddressOf());
    stream->Seek(0, STREAM_SEEK_END, nullptr);  // the whole stream is read wherever it stands
    return engine->CreateVrmlFromStream(stream, out.ReleaseAndGetAddressOf());
}

TEST(VrmlParserTest, GzipAndPlainStreams) {
    auto engine = CreateVrmlEngine();
    const std::string text = "#VRML V2.0 utf8\nDEF Zipped Transform { translation 1 2 3 }\n";
    ComPtr<IVrmlNodeArray> nodes;
    ASSERT_EQ(ParseStream(engine, Gzip(text), nodes), S_OK);
    EXPECT_EQ(VrmlTestName(VrmlTestItem(nodes, 0)), u"Zipped");
    ASSERT_EQ(ParseStream(engine, text, nodes), S_OK);
    EXPECT_EQ(VrmlTestName(VrmlTestItem(nodes, 0)), u"Zipped");
    std::string damaged = Gzip(text);
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_EQ(ParseStream(engine, damaged, nodes), E_FAIL);
    EXPECT_EQ(ParseStream(engine, Gzip(text).substr(0, 12), nodes), E_FAIL);
    EXPECT_EQ(ParseStream(engine, std::string("\x1f\x8b", 2), nodes), E_FAIL);
}

TEST(VrmlParserTest, DeepAndExplosiveTextsAreRefused) {
    auto engine = CreateVrmlEngine();
    std::string bomb;
    while (bomb.size() < 100000) bomb += "Group { children [ ";
    ComPtr<IVrmlNodeArray> nodes;
    EXPECT_EQ(VrmlTestParse(engine, bomb, nodes), E_FAIL);
    EXPECT_EQ(VrmlTestParse(engine, "Script { field MFInt32 f " + std::string(100000, '[') + " }", nodes), E_FAIL);
    std::string sfnodes;
    while (sfnodes.size() < 100000) sfnodes += "Shape { geometry ";
    EXPECT_EQ(VrmlTestParse(engine, sfnodes, nodes), E_FAIL);
    // Each PROTO doubles the one before: refused before it is instanced.
    std::string chain = "PROTO P0 [] { Group { children [ Box {} Box {} ] } }\n";
    for (int i = 1; i <= 40; ++i)
        chain += "PROTO P" + std::to_string(i) + " [] { Group { children [ P" + std::to_string(i - 1) + " {} P" +
                 std::to_string(i - 1) + " {} ] } }\n";
    EXPECT_EQ(VrmlTestParse(engine, chain + "P40 {}", nodes), E_FAIL);
    // A long chain of PROTOs each nesting the one before is bounded as well.
    std::string nest = "PROTO Q0 [] { Group {} }\n";
    for (int i = 1; i <= 2000; ++i)
        nest += "PROTO Q" + std::to_string(i) + " [] { Group { children Q" + std::to_string(i - 1) + " {} } }\n";
    EXPECT_EQ(VrmlTestParse(engine, nest + "Q2000 {}", nodes), E_FAIL);
    // Moderate depth is fine.
    std::string ok;
    for (int i = 0; i < 100; ++i) ok += "Group { children [ ";
    for (int i = 0; i < 100; ++i) ok += "] } ";
    EXPECT_EQ(VrmlTestParse(engine, ok, nodes), S_OK);
}

}  // namespace
