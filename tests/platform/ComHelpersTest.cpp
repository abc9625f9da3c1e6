/*
 * Checks the small owners around Windows resources: strings, variants, arrays, handles and COM
 * pointers, and the exception that carries a failed HRESULT.
 */
#include <gtest/gtest.h>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "UniqueHandle.h"

TEST(ComError, FormatsLabelAndCode)
{
    try {
        gvThrowIfFailed(static_cast<HRESULT>(0x80040400), L"CheckOut()");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(static_cast<HRESULT>(0x80040400), e.GetErrorCode());
        EXPECT_EQ(L"CheckOut() failed with error code 0x80040400.", e.Message());
    }
    // S_FALSE is a success code, so it is returned and not thrown.
    EXPECT_EQ(S_FALSE, gvThrowIfFailed(S_FALSE, L"x"));
}

TEST(Bstr, OwnsAndCopies)
{
    // The explicit length of 3 keeps the embedded null; reading up to the first null would give
    // just one character.
    Bstr a(std::wstring(L"a\0b", 3));
    EXPECT_EQ(3u, a.Length());
    Bstr b = a;
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a.Str(), b.Str());
    BSTR raw = b.Detach();
    // Detach hands the string to the caller, who has to free it.
    EXPECT_EQ(nullptr, b.Get());
    ::SysFreeString(raw);
    Bstr empty;
    EXPECT_EQ(std::wstring(), empty.Str());
}

TEST(Variant, ConvertsAndClears)
{
    Variant v(std::wstring(L"42"));
    EXPECT_EQ(42, v.AsLong());
    Variant n(7L);
    EXPECT_EQ(L"7", n.AsString());
    Variant bad(std::wstring(L"x"));
    EXPECT_THROW(bad.AsLong(), ComError);
}

TEST(SafeArray, CountsAndAccesses)
{
    SafeArray sa(::SafeArrayCreateVector(VT_I4, 0, 3));
    ASSERT_TRUE(sa.Get());
    EXPECT_EQ(3, sa.Count());
    {
        // The block ends the direct data access before the element is read back through the API.
        SafeArrayData<LONG> d(sa.Get());
        d[2] = 9;
    }
    LONG idx = 2, val = 0;
    ASSERT_EQ(S_OK, ::SafeArrayGetElement(sa.Get(), &idx, &val));
    EXPECT_EQ(9, val);
}

TEST(UniqueHandle, ClosesAndDetaches)
{
    UniqueHandle ev(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(ev);
    HANDLE raw = ev.Get();
    UniqueHandle moved = std::move(ev);
    EXPECT_FALSE(ev);
    EXPECT_EQ(raw, moved.Get());
    moved.Reset();
    // The old handle value no longer works, which shows that Reset closed the event.
    EXPECT_FALSE(::SetEvent(raw));
    UniqueFileHandle f;
    EXPECT_FALSE(f);
    // An empty file handle is INVALID_HANDLE_VALUE and not null, as CreateFile reports failure
    // that way.
    EXPECT_EQ(INVALID_HANDLE_VALUE, f.Get());
}

TEST(ComPtr, QueryAndRelease)
{
    ComInit com;
    ComPtr<IUnknown> unk;
    // A standard object: the OLE free-threaded marshaler aggregates any IUnknown.
    ASSERT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(unk.Put())));
    auto stream = unk.QueryTo<IStream>();
    EXPECT_TRUE(stream);
    EXPECT_FALSE(unk.TryQuery<IDispatch>());
    // For an interface the object lacks, TryQuery gives an empty pointer while QueryTo throws.
    EXPECT_THROW(unk.QueryTo<IDispatch>(), ComError);
}
