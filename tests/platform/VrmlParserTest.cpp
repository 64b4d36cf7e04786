// The engine's VRML97 parser: the value syntax of every field type, statements, identifiers,
// gzip input, refused input (syntax errors, nesting bombs) with the reason, and what it leaves.
#include <cstring>

#include "VrmlTestSupport.h"
#include "platform/com/Stream.h"

namespace {

using ::testing::HasSubstr;

// One row of the value table: the field type, the text written as its value and whether the parser
// takes it. In a refused row both vectors stay empty, because the test leaves the row before it
// compares them.
struct CValueCase {
    const char* szType;
    const char* szText;
    bool bOk;
    std::vector<double> vecNumbers;  // every number of the value, elements flattened
    std::vector<std::u16string> vecStrings;
};

// The numbers (or strings) of a field's value, through the engine's value interfaces.
void Flatten(IVrmlField* f, std::vector<double>& nums, std::vector<std::u16string>& strs, LONG& count) {
    // Turns one VARIANT into entries of the two lists. A node reference counts as 1 and an empty
    // variant as 0, so SFNode NULL is expected as {0} and an MFNode of two nodes as {1, 1}; which
    // node it is does not matter here.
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
            // Integers, floats and times all go through VT_R8, so one list of doubles serves every
            // scalar type.
            ComVariant d;
            VariantChangeType(&d, &v, 0, VT_R8);
            nums.push_back(d.dblVal);
        }
    };
    count = 1;
    // The multi-value interface is asked for first and read item by item, each item passing
    // through the same lambda. A field without it is read as one whole value below.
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
        // The comparison is exact: an array of VARIANTs takes this branch, while an array of plain
        // floats has another vt and goes to the lambda, which reads it as floats.
        if (v.vt == (VT_ARRAY | VT_VARIANT)) {
            // SFImage comes as whole numbers, the vectors as floats.
            for (double d : VrmlTestNumbers(v)) nums.push_back(d);
        } else {
            add(v);
        }
    }
}

TEST(VrmlParserTest, ValueSyntaxOfEveryFieldType) {
    // Some edges in the rows: hexadecimal may fill all 32 bits, so 0xFFFFFFFF reads as -1, while
    // decimal 2147483648 is one past the largest SFInt32 and is refused. An SFImage needs width
    // times height pixels after its three leading numbers, so "2 2 1 0 0 0" fails with three
    // pixels of four, and five components are refused too.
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
        {"SFNode", "Unknown {}", true, {0}, {}},  // read over: NULL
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
    // One engine parses every row, so a refused text must not disturb the rows after it.
    auto engine = CreateVrmlEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szType) + " " + c.szText);
        ComPtr<IVrmlNodeArray> nodes;
        // A Script node can declare a field of any type together with its value, so one wrapper
        // fits all rows. What the value leaves unread is then taken as the next part of the
        // Script: in "1,5" the 1 is the value and the 5 is no field declaration, so the parse
        // fails.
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
        // Elements are flattened, so two SFVec3f values must give six numbers. The assertion also
        // keeps the indexing below within the expected vector.
        ASSERT_EQ(nums.size(), c.vecNumbers.size());
        // The tolerance grows with the value because most of these types hold single precision:
        // near 0 it is about 1e-6, at 1000 about 1e-3.
        for (size_t i = 0; i < nums.size(); ++i) EXPECT_NEAR(nums[i], c.vecNumbers[i], 1e-6 * (1 + std::abs(nums[i])));
        EXPECT_EQ(strs, c.vecStrings);
    }
}

TEST(VrmlParserTest, BrokenTextsAreRefusedWithTheirReasonAndLeaveNothing) {
    // Each reason is compared in full, including its line number, so a changed message in the
    // parser has to be changed here as well. Several rows, such as those with DEF a before a bad
    // ROUTE, make and name nodes before they fail, and so test that these are taken back.
    const struct {
        const char* szText;
        const char* szWhy;
    } cases[] = {
        {"Group {", "line 1: expected a field name or '}'"},
        {"Group }", "line 1: expected '{'"},
        {"Group {} }", "line 1: expected a node, PROTO or ROUTE"},
        {"Group { children [ Group {} }", "line 1: expected a node type"},
        {"Transform { translation 1 2 }", "line 1: expected a number"},
        {"DEF {}", "line 1: expected a DEF name"},
        {"DEF 1a Group {}", "line 1: bad DEF name"},
        {"DEF a.b Group {}", "line 1: bad DEF name"},
        {"DEF TRUE Group {}", "line 1: bad DEF name"},
        {"USE x", "line 1: USE of an unknown name"},
        {"[ ]", "line 1: expected a node, PROTO or ROUTE"},
        {"5", "line 1: bad node type name"},
        {"\"text\"", "line 1: expected a node, PROTO or ROUTE"},
        {"Group { children 5 }", "line 1: bad node type name"},
        {"Group { addChildren [] }", "line 1: an event takes no value: addChildren"},
        {"Group { children IS x }", "line 1: IS outside a PROTO body"},
        {"PROTO P [ field SFFloat f ] { Group {} }", "line 1: expected a number"},
        {"PROTO P [ field SFFoo f 1 ] { }", "line 1: unknown field type SFFoo"},
        {"PROTO P [ eventIn SFBool a eventIn SFBool a ] { }", "line 1: interface field declared twice"},
        {"PROTO P [ exposedField SFVec3f t 0 0 0 ] { Transform { rotation IS t } }",
         "line 1: IS between fields of different types"},
        {"PROTO P [ eventIn SFBool a ] { TouchSensor { isActive IS a } }", "line 1: IS between incompatible kinds"},
        {"PROTO P [ ] { Group {} ", "line 1: unexpected end of text in a PROTO body"},
        {"PROTO P { Group {} }", "line 1: expected '['"},
        {"PROTO Box [ ] { Group {} }", "line 1: a PROTO may not take a standard node's name"},
        {"Script { field SFBool a TRUE field SFBool a FALSE }", "line 1: field declared twice: a"},
        {"Script { field SFBool 1a TRUE }", "line 1: bad field name"},
        {"Script { eventIn SFWhat a }", "line 1: unknown field type SFWhat"},
        {"ROUTE", "line 1: expected a ROUTE end"},
        {"ROUTE a.b c.d", "line 1: expected TO in ROUTE"},
        {"DEF a Group {} ROUTE a.children TO", "line 1: expected a ROUTE end"},
        {"DEF a Group {} ROUTE a TO a.children", "line 1: expected '.' in ROUTE"},
        {"Group { children [ EXTERNPROTO P [] \"x\" ] }", "line 1: bad node type name"},
        {"#VRML V1.0 ascii\nSeparator { }", "line 1: not VRML97 text"},
        {"DEF a Group { children [ DEF b Script { field SFNode n USE a } ] } broken", "line 1: expected '{'"},
        {"Foo { a [ 1 2", "line 1: unexpected end of text in what was skipped"},
    };
    // Counted before the engine exists and compared after the inner scope has released the engine,
    // the recorder and the nodes. Anything a failed parse still holds shows up as a difference.
    LONG nLiveBefore = ComLiveObjectCount();
    {
        CRecordingUiScope ui;
        auto engine = CreateVrmlEngine();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.szText);
            ComPtr<IVrmlNodeArray> nodes;
            // Emptied for each row, or the substring test below could be met by the message of an
            // earlier row.
            ui->vecDebug.clear();
            EXPECT_EQ(VrmlTestParse(engine, c.szText, nodes), E_FAIL);
            EXPECT_FALSE(nodes);
            EXPECT_EQ(VrmlTestLastParseError(engine), c.szWhy);
            // The same reason has to reach the debug output, where other text may stand around it,
            // hence the substring and not equality.
            EXPECT_THAT(U16ToUtf8(ui->DebugText()), HasSubstr(c.szWhy));
        }
        ComPtr<IVrmlNodeCollection> named;
        ASSERT_EQ(engine->GetNamedNodes(named.ReleaseAndGetAddressOf()), S_OK);
        // Starting at -1 keeps a Count that writes nothing from passing as zero.
        LONG n = -1;
        named->Count(&n);
        EXPECT_EQ(n, 0);  // a failed text names nothing
        // A text that parses leaves no reason behind.
        ComPtr<IVrmlNodeArray> nodes;
        ASSERT_EQ(VrmlTestParse(engine, "Group {}", nodes), S_OK);
        EXPECT_EQ(VrmlTestLastParseError(engine), "");
    }
    // The row in which Script b holds USE a inside Group a makes the group and the script refer to
    // each other. Plain reference counting would keep both alive, so the count is equal just when
    // the failed parse breaks that cycle.
    EXPECT_EQ(ComLiveObjectCount(), nLiveBefore);
}

TEST(VrmlParserTest, StatementsCommentsHeaderAndIdentifiers) {
    auto engine = CreateVrmlEngine();
    // A # opens a comment up to the end of the line except inside a string, as the title shows,
    // and delimiters in a comment are ignored. The last ROUTE names an event the TouchSensor
    // lacks; the parse still returns S_OK, so such a route is dropped, unlike the ROUTE syntax
    // errors of the test above.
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
    // Item 1 is the top-level USE and the first child is the DEF, so both paths must lead to one
    // object and not to a copy.
    EXPECT_TRUE(IsSameObject(first.Get(), VrmlTestItem(nodes, 1).Get()));  // USE is the same node
    EXPECT_EQ(VrmlTestName(second), u"a$%&*@^-1");
    EXPECT_EQ(VrmlTestName(third), u"\u7ebf\u4e00");
    ComBstr title;
    VrmlTestTyped<IVrmlSFString>(third, u"title")->Get(title.GetAddress());
    EXPECT_EQ(title.Str(), u"#not a comment");
    // Without a header, and with the ROUTE carrying events: the valid route was made.
    ComPtr<IVrmlNodeArray> plain;
    // The result goes to a second array, so the nodes of the first text stay held for the event
    // below.
    ASSERT_EQ(VrmlTestParse(engine, "Group {}", plain), S_OK);
    float hit[3] = {4, 5, 6};
    // The event's value is {1, 2, 3} and the hit point passed beside it is {4, 5, 6}. Finding {1,
    // 2, 3} in the translation shows that the route carries the value and not the hit point.
    ASSERT_EQ(VrmlTestFireEvent(VrmlTestItem(nodes, 2), u"hitPoint_changed", VrmlTestVector({1, 2, 3}), hit), S_OK);
    ComVariant v;
    VrmlTestTyped<IVrmlSFVec3f>(VrmlTestItem(nodes, 3), u"translation")->Get(&v);
    EXPECT_EQ(VrmlTestFloats(v), (std::vector<float>{1, 2, 3}));
}

HRESULT ParseStream(IVrmlEngine* engine, const std::string& bytes, ComPtr<IVrmlNodeArray>& out) {
    // CreateStreamOnHGlobal needs movable memory, which has to be locked to get an address for the
    // copy and unlocked again before the stream uses it.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    ComPtr<IStream> stream;
    // TRUE hands the memory to the stream, which frees it at its last release, so there is no
    // GlobalFree here.
    CreateStreamOnHGlobal(h, TRUE, stream.ReleaseAndGetAddressOf());
    stream->Seek(0, STREAM_SEEK_END, nullptr);  // the whole stream is read wherever it stands
    return engine->CreateVrmlFromStream(stream, out.ReleaseAndGetAddressOf());
}

TEST(VrmlParserTest, GzipAndPlainStreams) {
    auto engine = CreateVrmlEngine();
    const std::string text = "#VRML V2.0 utf8\nDEF Zipped Transform { translation 1 2 3 }\n";
    ComPtr<IVrmlNodeArray> nodes;
    // The same text goes in packed and then plain through one call, so the engine has to tell the
    // two apart by the bytes themselves.
    ASSERT_EQ(ParseStream(engine, VrmlTestGzip(text), nodes), S_OK);
    EXPECT_EQ(VrmlTestName(VrmlTestItem(nodes, 0)), u"Zipped");
    ASSERT_EQ(ParseStream(engine, text, nodes), S_OK);
    EXPECT_EQ(VrmlTestName(VrmlTestItem(nodes, 0)), u"Zipped");
    std::string damaged = VrmlTestGzip(text);
    // One byte in the middle is altered, so the gzip signature at the front still matches and the
    // failure has to come from unpacking or its check.
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_EQ(ParseStream(engine, damaged, nodes), E_FAIL);
    // A gzip header takes at least ten bytes, so twelve leave next to nothing of the packed data.
    EXPECT_EQ(ParseStream(engine, VrmlTestGzip(text).substr(0, 12), nodes), E_FAIL);
    // The bare gzip signature with nothing behind it. The length is given explicitly, so the
    // string holds exactly these two bytes.
    EXPECT_EQ(ParseStream(engine, std::string("\x1f\x8b", 2), nodes), E_FAIL);
}

TEST(VrmlParserTest, DeepAndExplosiveTextsAreRefused) {
    auto engine = CreateVrmlEngine();
    // One repeat is 19 characters, which makes 5264 open levels. The text is also never closed, so
    // what matters beside E_FAIL is that the call returns at all and does not use up the stack.
    std::string bomb;
    while (bomb.size() < 100000) bomb += "Group { children [ ";
    ComPtr<IVrmlNodeArray> nodes;
    EXPECT_EQ(VrmlTestParse(engine, bomb, nodes), E_FAIL);
    EXPECT_EQ(VrmlTestParse(engine, "Script { field MFInt32 f " + std::string(100000, '[') + " }", nodes), E_FAIL);
    // The same depth problem by way of single-node fields, which nest without brackets: 17
    // characters a level give 5883 levels.
    std::string sfnodes;
    while (sfnodes.size() < 100000) sfnodes += "Shape { geometry ";
    EXPECT_EQ(VrmlTestParse(engine, sfnodes, nodes), E_FAIL);
    // Each PROTO doubles the one before: refused before it is instanced.
    std::string chain = "PROTO P0 [] { Group { children [ Box {} Box {} ] } }\n";
    // P0 holds two boxes and each step doubles them, so P40 would hold 2 to the 41st, about 2.2
    // million million, from a text of only 41 declarations.
    for (int i = 1; i <= 40; ++i)
        chain += "PROTO P" + std::to_string(i) + " [] { Group { children [ P" + std::to_string(i - 1) + " {} P" +
                 std::to_string(i - 1) + " {} ] } }\n";
    EXPECT_EQ(VrmlTestParse(engine, chain + "P40 {}", nodes), E_FAIL);
    // A long chain of PROTOs each nesting the one before is bounded as well.
    std::string nest = "PROTO Q0 [] { Group {} }\n";
    // Here the size grows by one Group a step, so a limit on the node count alone need not catch
    // it; Q2000 would be 2001 groups deep.
    for (int i = 1; i <= 2000; ++i)
        nest += "PROTO Q" + std::to_string(i) + " [] { Group { children Q" + std::to_string(i - 1) + " {} } }\n";
    EXPECT_EQ(VrmlTestParse(engine, nest + "Q2000 {}", nodes), E_FAIL);
    // Moderate depth is fine.
    std::string ok;
    // A hundred levels, each closed properly, must still parse, so the depth limit has to lie
    // above that.
    for (int i = 0; i < 100; ++i) ok += "Group { children [ ";
    for (int i = 0; i < 100; ++i) ok += "] } ";
    EXPECT_EQ(VrmlTestParse(engine, ok, nodes), S_OK);
}

}  // namespace
