// GUID text, COM identity, reference counting and the live-object and lock counters.
#include <gtest/gtest.h>

#include "platform/com/ComBase.h"

namespace {

// The iid answers QueryInterface, and Base names the interface to try next, so an object that
// lists a derived interface also answers for the ones beneath it.
struct IComTestAnimal : IUnknown {
    static constexpr IID iid = MakeGuid("6A0F7C10-1111-4E2B-9C01-0000000000A1");
    using Base = IUnknown;
    virtual int Legs() = 0;
};
// Base must name IComTestAnimal here, as the query for that interface on CComTestPet succeeds by
// way of this link.
struct IComTestDog : IComTestAnimal {
    static constexpr IID iid = MakeGuid("6A0F7C10-1111-4E2B-9C01-0000000000A2");
    using Base = IComTestAnimal;
    virtual int Barks() = 0;
};
struct IComTestCat : IUnknown {
    static constexpr IID iid = MakeGuid("6A0F7C10-1111-4E2B-9C01-0000000000A3");
    using Base = IUnknown;
    virtual int Lives() = 0;
};
// CComTestPet does not list this interface, which makes it the one to ask for when a query has to
// fail.
struct IComTestFish : IUnknown {
    static constexpr IID iid = MakeGuid("6A0F7C10-1111-4E2B-9C01-0000000000A4");
    using Base = IUnknown;
};

// Listing two interfaces gives the object two separate IUnknown bases, which the identity checks
// need. The three methods return different numbers, so a call that landed in the wrong interface
// would show.
class CComTestPet : public ComObject<IComTestDog, IComTestCat> {
public:
    int Legs() override { return 4; }
    int Barks() override { return 2; }
    int Lives() override { return 9; }
};

TEST(ComGuidTest, TextRoundTrip) {
    // The input is lower case and bare, while the text that comes back is upper case and in
    // braces. Data4[7] is the last byte, so the closing "5a" becomes 0x5A.
    constexpr GUID g = MakeGuid("11dd74d3-9025-11d2-ba48-00a0c94c695a");
    EXPECT_EQ(GuidToString(g), "{11DD74D3-9025-11D2-BA48-00A0C94C695A}");
    EXPECT_EQ(GuidToU16String(g), u"{11DD74D3-9025-11D2-BA48-00A0C94C695A}");
    EXPECT_EQ(g.Data1, 0x11DD74D3u);
    EXPECT_EQ(g.Data4[7], 0x5A);
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");

    GUID back;
    ASSERT_TRUE(GuidFromString(GuidToString(g), back));
    EXPECT_EQ(back, g);
    // Braces are optional as a pair: both or neither are accepted, and one alone is refused in the
    // next test.
    ASSERT_TRUE(GuidFromString(std::u16string(u"11DD74D3-9025-11D2-BA48-00A0C94C695A"), back));
    EXPECT_EQ(back, g);
}

TEST(ComGuidTest, MalformedTextIsRefusedAndLeavesTheOutputAlone) {
    const char* cases[] = {
        "",
        "{11DD74D3-9025-11D2-BA48-00A0C94C695A",    // no closing brace
        "11DD74D3-9025-11D2-BA48-00A0C94C695A}",    // no opening brace
        "{11DD74D3-9025-11D2-BA48-00A0C94C695}",    // one digit short
        "{11DD74D3-9025-11D2-BA48-00A0C94C695AB}",  // one digit over
        "{11DD74D3+9025-11D2-BA48-00A0C94C695A}",   // wrong separator
        "{11DD74D3-9025-11D2-BA48-00A0C94C695G}",   // not hex
        " 11DD74D3-9025-11D2-BA48-00A0C94C695A",    // space
    };
    // A value that is neither null nor equal to the parsed text, so a half-written result and a
    // cleared one would both be noticed.
    constexpr GUID sentinel = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
    for (const char* text : cases) {
        GUID g = sentinel;
        EXPECT_FALSE(GuidFromString(std::string(text), g)) << text;
        EXPECT_EQ(g, sentinel) << text;
    }
    GUID g = sentinel;
    // The text still has the full 38 characters, so its length cannot be the ground for refusal;
    // the non-ASCII character in the last digit's place is.
    EXPECT_FALSE(GuidFromString(std::u16string(u"{11DD74D3-9025-11D2-BA48-00A0C94C695\u00C4}"), g));
}

TEST(ComObjectTest, QueryInterfaceFollowsEachInterfaceBaseChain) {
    // The counter covers the whole process, so the test measures differences from its value here.
    // The inner block ends before the last check so that its pointers have released both objects.
    LONG nStart = ComLiveObjectCount();
    {
        ComPtr<CComTestPet> pPet = MakeCom<CComTestPet>();
        EXPECT_EQ(ComLiveObjectCount(), nStart + 1);
        EXPECT_EQ(pPet->RefCount(), 1u);

        ComPtr<IComTestAnimal> pAnimal = pPet.As<IComTestAnimal>();  // through IComTestDog's Base
        ASSERT_TRUE(pAnimal);
        EXPECT_EQ(pAnimal->Legs(), 4);
        ComPtr<IComTestCat> pCat;
        ASSERT_EQ(pAnimal.As(&pCat), S_OK);
        EXPECT_EQ(pCat->Lives(), 9);
        // One reference each for pPet, pAnimal and pCat: a successful query adds one to the count
        // shared by the whole object.
        EXPECT_EQ(pPet->RefCount(), 3u);

        ComPtr<IComTestFish> pFish;
        EXPECT_EQ(pPet.As(&pFish), E_NOINTERFACE);
        EXPECT_FALSE(pFish);
        EXPECT_EQ(pPet->RefCount(), 3u);  // a refused query adds no reference

        // A non-null start value shows that a refused query clears the output. It is never
        // dereferenced.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(pPet->QueryInterface(IComTestFish::iid, &pv), E_NOINTERFACE);
        EXPECT_EQ(pv, nullptr);
        EXPECT_EQ(pPet->QueryInterface(IUnknown::iid, nullptr), E_POINTER);

        // IUnknown is the first interface's, whichever interface it is asked from.
        EXPECT_TRUE(IsSameObject(pCat.Get(), pAnimal.Get()));
        // The two IUnknown addresses differ although the object is the same, so comparing pointers
        // is not enough; identity has to be settled by querying both sides for IUnknown.
        EXPECT_NE(static_cast<void*>(static_cast<IUnknown*>(pCat.Get())),
                  static_cast<void*>(static_cast<IUnknown*>(pAnimal.Get())));

        ComPtr<CComTestPet> pOther = MakeCom<CComTestPet>();
        // The cast picks one of the two IUnknown bases, since a direct conversion from the class
        // would be ambiguous.
        EXPECT_FALSE(IsSameObject(static_cast<IComTestDog*>(pOther.Get()), pCat.Get()));
        EXPECT_FALSE(IsSameObject(nullptr, pCat.Get()));
        EXPECT_TRUE(IsSameObject(nullptr, nullptr));
        EXPECT_EQ(ComLiveObjectCount(), nStart + 2);
    }
    EXPECT_EQ(ComLiveObjectCount(), nStart);
}

TEST(ComObjectTest, ComPtrCountsReferences) {
    LONG nStart = ComLiveObjectCount();
    // A new object starts with a count of one, owned by whoever created it. Attach takes that over
    // without adding, so a and its copy b make 2, not 3.
    auto* pRaw = new CComTestPet();
    {
        ComPtr<CComTestPet> a;
        a.Attach(pRaw);  // takes the creator's reference
        ComPtr<CComTestPet> b = a;
        EXPECT_EQ(pRaw->RefCount(), 2u);
        ComPtr<CComTestPet> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(pRaw->RefCount(), 2u);
        ComPtr<CComTestPet>& rSame = c;
        c = rSame;  // self-assignment keeps the reference
        EXPECT_EQ(pRaw->RefCount(), 2u);
        IComTestDog* pOut = nullptr;
        ComPtr<IComTestDog> d = a;
        // CopyTo hands out a reference of its own: a, c, d and pOut make 4. The raw pointer has to
        // be released by hand, and after c is cleared as well, a and d leave 2.
        EXPECT_EQ(d.CopyTo(&pOut), S_OK);
        EXPECT_EQ(pRaw->RefCount(), 4u);
        pOut->Release();
        c = nullptr;
        EXPECT_EQ(pRaw->RefCount(), 2u);
    }
    EXPECT_EQ(ComLiveObjectCount(), nStart);
}

TEST(ComObjectTest, LockCountNeverGoesBelowZero) {
    LONG nStart = ComLockCount();
    ComLockModule(true);
    ComLockModule(true);
    EXPECT_EQ(ComLockCount(), nStart + 2);
    ComLockModule(false);
    ComLockModule(false);
    EXPECT_EQ(ComLockCount(), nStart);
    // The floor can be tried only from zero. With locks already held, one more unlock would take
    // away somebody else's.
    if (nStart == 0) {
        ComLockModule(false);
        EXPECT_EQ(ComLockCount(), 0);
    }
}

}  // namespace
