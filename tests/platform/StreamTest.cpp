// Global memory blocks and the stream over one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/Stream.h"

namespace {

// Reads from the current position in a single call of at most 64 bytes, which is enough for the
// short texts here. The string is then cut to the count the stream reported, so at the end of the
// data it is empty.
std::string ReadAll(IStream* p) {
    std::string s(64, '\0');
    ULONG n = 0;
    EXPECT_EQ(p->Read(s.data(), ULONG(s.size()), &n), S_OK);
    s.resize(n);
    return s;
}

// Takes one stream through its whole life over a block it allocates itself, checking the block's
// contents beside the stream's own answers.
TEST(StreamTest, WriteSeekReadOverANewBlock) {
    std::size_t nBlocks = GlobalLiveBlocks();
    LONG nObjects = ComLiveObjectCount();
    {
        ComPtr<IStream> pStream;
        // A null handle makes the stream allocate its own block, and TRUE makes it free that block
        // when the last reference goes.
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, pStream.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(GlobalLiveBlocks(), nBlocks + 1);
        ULONGLONG nSize = 99;
        ASSERT_EQ(pStream->GetSize(&nSize), S_OK);
        EXPECT_EQ(nSize, 0u);

        ULONG nWritten = 0;
        ASSERT_EQ(pStream->Write("hello world", 11, &nWritten), S_OK);
        EXPECT_EQ(nWritten, 11u);
        pStream->GetSize(&nSize);
        EXPECT_EQ(nSize, 11u);

        // The stream's size is the block's.
        HGLOBAL h = nullptr;
        // The handle is only lent. The block still belongs to the stream and must not be freed
        // here.
        ASSERT_EQ(GetHGlobalFromStream(pStream.Get(), &h), S_OK);
        EXPECT_EQ(GlobalSize(h), 11u);
        const char* p = static_cast<const char*>(GlobalLock(h));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p, 11), "hello world");
        // The pointer is not used past this unlock. Growing the block may move it, so the later
        // check locks it again.
        GlobalUnlock(h);

        // Positions are worked out on 11 bytes: -5 from the end is 6, and 4 past the end is 15,
        // which is allowed. -12 from the end would be -1 and is refused, as is 7, which is no seek
        // origin.
        struct {
            LONGLONG move;
            DWORD origin;
            HRESULT hr;
            ULONGLONG pos;
            const char* rest;
        } seeks[] = {
            {0, STREAM_SEEK_SET, S_OK, 0, "hello world"},
            {6, STREAM_SEEK_SET, S_OK, 6, "world"},
            {-5, STREAM_SEEK_END, S_OK, 6, "world"},
            {0, STREAM_SEEK_END, S_OK, 11, ""},
            {4, STREAM_SEEK_END, S_OK, 15, ""},  // beyond the end reads nothing
            {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0, nullptr},
            {-12, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0, nullptr},
            {0, 7, STG_E_INVALIDFUNCTION, 0, nullptr},
        };
        for (const auto& s : seeks) {
            // Starting from 2 makes a refused seek visible, since no row of the table ends up
            // there.
            ASSERT_EQ(pStream->Seek(2, STREAM_SEEK_SET, nullptr), S_OK);
            ULONGLONG nPos = 12345;
            ASSERT_EQ(pStream->Seek(s.move, s.origin, &nPos), s.hr) << s.move << " from " << s.origin;
            if (FAILED(s.hr)) {
                EXPECT_EQ(nPos, 12345u);
                ULONGLONG nCur = 0;
                pStream->Seek(0, STREAM_SEEK_CUR, &nCur);
                EXPECT_EQ(nCur, 2u);  // a refused seek does not move
                continue;
            }
            EXPECT_EQ(nPos, s.pos);
            EXPECT_EQ(ReadAll(pStream.Get()), s.rest);
        }
        // 11 - 3 = 8, then 8 - 2 = 6, where "world" begins.
        ASSERT_EQ(pStream->Seek(-3, STREAM_SEEK_END, nullptr), S_OK);
        ASSERT_EQ(pStream->Seek(-2, STREAM_SEEK_CUR, nullptr), S_OK);
        EXPECT_EQ(ReadAll(pStream.Get()), "world");

        // A short read answers S_OK with the count it got.
        pStream->Seek(9, STREAM_SEEK_SET, nullptr);
        char buf[8] = {};
        ULONG nRead = 0;
        // Eight bytes are asked for at position 9 of 11, so two are left to read.
        EXPECT_EQ(pStream->Read(buf, sizeof buf, &nRead), S_OK);
        EXPECT_EQ(nRead, 2u);
        EXPECT_EQ(std::string(buf, 2), "ld");

        // Writing past the end grows the block and fills the gap with zeros.
        pStream->Seek(13, STREAM_SEEK_SET, nullptr);
        // The write lands at 13, so bytes 11 and 12 become zeros and the size is 14.
        ASSERT_EQ(pStream->Write("!", 1, nullptr), S_OK);
        EXPECT_EQ(GlobalSize(h), 14u);
        p = static_cast<const char*>(GlobalLock(h));
        // The lengths are given explicitly because the text contains zero bytes, and a plain
        // literal would end at the first one.
        EXPECT_EQ(std::string(p, 14), std::string("hello world\0\0!", 14));
        GlobalUnlock(h);

        ASSERT_EQ(pStream->SetSize(5), S_OK);
        // The last write left the position at 14, beyond the new end, so a read without this seek
        // would find nothing.
        pStream->Seek(0, STREAM_SEEK_SET, nullptr);
        EXPECT_EQ(ReadAll(pStream.Get()), "hello");
    }
    EXPECT_EQ(GlobalLiveBlocks(), nBlocks);  // freed with the stream
    EXPECT_EQ(ComLiveObjectCount(), nObjects);
}

// With FALSE the caller keeps ownership: the block outlives the stream and its clone and has to be
// freed by hand.
TEST(StreamTest, GivenBlockIsReadAndKeptWithoutDeleteOnRelease) {
    std::size_t nBlocks = GlobalLiveBlocks();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(h, nullptr);
    std::memcpy(GlobalLock(h), "abcd", 4);
    EXPECT_FALSE(GlobalUnlock(h));  // no longer locked
    {
        ComPtr<IStream> pStream;
        ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, pStream.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(ReadAll(pStream.Get()), "abcd");
        ComPtr<IStream> pClone;
        ASSERT_EQ(pStream->Clone(pClone.ReleaseAndGetAddressOf()), S_OK);
        // The clone took over the position after the first read, which is the end, so it must go
        // back before it can read.
        pClone->Seek(0, STREAM_SEEK_SET, nullptr);
        EXPECT_EQ(ReadAll(pClone.Get()), "abcd");
        HGLOBAL hBack = nullptr;
        GetHGlobalFromStream(pClone.Get(), &hBack);
        EXPECT_EQ(hBack, h);
    }
    // Both streams are gone and the block is still counted.
    EXPECT_EQ(GlobalLiveBlocks(), nBlocks + 1);
    EXPECT_EQ(GlobalSize(h), 4u);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), nBlocks);
}

TEST(StreamTest, CloneKeepsTheBlockUntilTheLastStreamGoes) {
    std::size_t nBlocks = GlobalLiveBlocks();
    ComPtr<IStream> pClone;
    {
        ComPtr<IStream> pStream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, pStream.ReleaseAndGetAddressOf()), S_OK);
        pStream->Write("xy", 2, nullptr);
        ASSERT_EQ(pStream->Clone(pClone.ReleaseAndGetAddressOf()), S_OK);
    }
    // The original stream is gone, but the clone shares its block, so the block must not be freed
    // yet.
    EXPECT_EQ(GlobalLiveBlocks(), nBlocks + 1);
    ULONGLONG nPos = 0;
    pClone->Seek(0, STREAM_SEEK_CUR, &nPos);
    EXPECT_EQ(nPos, 2u);  // the clone starts where the original was
    pClone = nullptr;
    EXPECT_EQ(GlobalLiveBlocks(), nBlocks);
}

// Covers handles that GlobalAlloc never returned, missing output pointers, a block that vanishes
// under its stream and a write too far out.
TEST(StreamTest, BadHandlesAndArgumentsAreRefused) {
    std::size_t nBlocks = GlobalLiveBlocks();
    int notABlock = 0;
    EXPECT_EQ(GlobalLock(&notABlock), nullptr);
    EXPECT_EQ(GlobalSize(&notABlock), 0u);
    // GlobalFree returns the handle when it fails and null when it succeeds.
    EXPECT_EQ(GlobalFree(&notABlock), static_cast<HGLOBAL>(&notABlock));
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    // A non-null starting value shows that a failed call sets its output to null.
    IStream* p = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CreateStreamOnHGlobal(&notABlock, FALSE, &p), E_INVALIDARG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
    HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &h), E_INVALIDARG);
    EXPECT_EQ(h, nullptr);

    // A block freed under a stream makes the stream fail, not touch freed memory.
    HGLOBAL hBlock = GlobalAlloc(GHND, 8);
    ComPtr<IStream> pStream;
    ASSERT_EQ(CreateStreamOnHGlobal(hBlock, FALSE, pStream.ReleaseAndGetAddressOf()), S_OK);
    GlobalFree(hBlock);
    char buf[4];
    // Starts at 9 so that the check for 0 proves the failed read reset the count.
    ULONG n = 9;
    EXPECT_TRUE(FAILED(pStream->Read(buf, 4, &n)));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(FAILED(pStream->Write("a", 1, nullptr)));

    // A write that would pass the largest block is refused.
    ComPtr<IStream> pBig;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, pBig.ReleaseAndGetAddressOf()), S_OK);
    // Seeking 2^40 bytes out is allowed because it allocates nothing. The limit applies when the
    // write tries to grow the block.
    ASSERT_EQ(pBig->Seek(LONGLONG(1) << 40, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(pBig->Write("a", 1, nullptr), STG_E_MEDIUMFULL);
    ULONGLONG nSize = 1;
    pBig->GetSize(&nSize);
    // The refused write left the size at 0.
    EXPECT_EQ(nSize, 0u);
    // Both streams are let go by hand because they would otherwise still be alive at the block
    // count below.
    pBig = nullptr;
    pStream = nullptr;
    EXPECT_EQ(GlobalLiveBlocks(), nBlocks);
}

}  // namespace
