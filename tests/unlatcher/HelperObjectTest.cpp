// The server's object in-process: identity, aggregation and the module lock
// it holds for its lifetime.
#include <gtest/gtest.h>
#include <atomic>
#include "BatchUnlockHelper.h"
#include "ComPtr.h"
#include "comserver/ClassFactory.h"
#include "comserver/ServerModule.h"

namespace {

// An outer object that aggregates the helper and counts its own references.
class Outer final : public IUnknown {
public:
    // Only IUnknown is answered here, because the outer object owns the identity of the pair. Any
    // other interface is asked of the inner unknown, and without one the answer is E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // The count is only kept, never acted on: the tests put this object on the stack, so reaching
    // zero must not delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    // Starts at one for the test's own hold, so a value of one means that no client pointer is
    // left.
    std::atomic<ULONG> refs{1};
    ComPtr<IUnknown> inner;
};

TEST(HelperObject, HoldsAModuleLockForItsLifetime)
{
    // The lock count belongs to the whole process, so the test compares with a starting value
    // instead of expecting zero.
    LONG before = CComServerModule::Instance().GetLockCount();
    {
        ComPtr<IBatchUnlockHelper> helper;
        ASSERT_EQ(S_OK, CBatchUnlockHelper::Create(nullptr, IID_IBatchUnlockHelper, helper.PutVoid()));
        EXPECT_EQ(before + 1, CComServerModule::Instance().GetLockCount());
        ComPtr<IUnknown> a = helper.QueryTo<IUnknown>();
        // COM requires the same IUnknown pointer whichever interface it is asked through, so this
        // one takes the way over IDispatch.
        ComPtr<IUnknown> b = helper.QueryTo<IDispatch>().QueryTo<IUnknown>();
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_FALSE(helper.TryQuery<IClassFactory>());
    }
    EXPECT_EQ(before, CComServerModule::Instance().GetLockCount());
}

TEST(HelperObject, AnIdNeverHandledAnswersSFalseTwiceAndLeavesTheVersion)
{
    ComPtr<IBatchUnlockHelper> helper;
    ASSERT_EQ(S_OK, CBatchUnlockHelper::Create(nullptr, IID_IBatchUnlockHelper, helper.PutVoid()));
    // Seven is neither S_OK nor S_FALSE, so a field the call did not write can be told from one it
    // did.
    long unlock = 7, undo = 7, version = 7;
    EXPECT_EQ(S_OK, helper->GetFileResult(12345, &unlock, &undo, &version));
    EXPECT_EQ(S_FALSE, unlock);
    EXPECT_EQ(S_FALSE, undo);
    EXPECT_EQ(7, version) << "left as the caller set it";
}

TEST(HelperObject, AFailedCreationLeavesNothingBehind)
{
    LONG before = CComServerModule::Instance().GetLockCount();
    // A non-null start value proves that the failing Create clears the pointer itself.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, CBatchUnlockHelper::Create(nullptr, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(before, CComServerModule::Instance().GetLockCount());
}

TEST(HelperObject, AggregatedItDelegatesToTheOuterObject)
{
    Outer outer;
    ASSERT_EQ(S_OK, CBatchUnlockHelper::Create(&outer, IID_IUnknown, outer.inner.PutVoid()));
    ComPtr<IBatchUnlockHelper> helper;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IBatchUnlockHelper, helper.PutVoid()));
    // Read after helper was obtained, so it includes that reference: the count is 2 here, 3 with
    // identity, and 1 again once both are reset.
    ULONG outerRefs = outer.refs;
    ComPtr<IUnknown> identity = helper.QueryTo<IUnknown>();
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get()) << "the outer object's identity";
    EXPECT_EQ(outerRefs + 1, outer.refs) << "references go to the outer object";
    identity.Reset();
    // Has to go before the inner unknown: this release still runs through the helper object, which
    // the inner's last release destroys.
    helper.Reset();
    EXPECT_EQ(1u, outer.refs);
    outer.inner.Reset();  // the inner unknown's last reference destroys the helper
}

TEST(HelperObject, FactoryRefusesAggregationForAnythingButIUnknown)
{
    ComPtr<IClassFactory> factory;
    factory.Attach(new CClassFactory(&CBatchUnlockHelper::Create));
    Outer outer;
    void* out = nullptr;
    // An outer object may ask only for IUnknown at creation, since it needs the inner unknown to
    // control the helper's lifetime.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IBatchUnlockHelper, &out));
    LONG before = CComServerModule::Instance().GetLockCount();
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(before + 1, CComServerModule::Instance().GetLockCount());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(before, CComServerModule::Instance().GetLockCount());
}

}  // namespace
