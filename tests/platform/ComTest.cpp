/*
 * Checks the COM layer: GUIDs parsed from and formatted as text, name-based and random GUIDs, an
 * object built on TComObject and reached through TComPtr, and creation of an unregistered class.
 * TThing counts its live instances in g_alive, so the QueryInterface test can prove that every
 * reference taken through As was released once its smart pointers leave scope.
 */
#include <gtest/gtest.h>

#include "platform/com/ComCreate.h"
#include "platform/com/ComObject.h"

using namespace tornel::com;

namespace {

struct IAlpha : IUnknown
{
    TORNEL_INTERFACE_ID("{11111111-2222-3333-4444-555555555555}");
    virtual int Alpha() noexcept = 0;
};
// TThing lists only IBeta and IGamma; the QueryInterface test expects IAlpha to be found too,
// through IBeta, which derives from it and names it as Base.
struct IBeta : IAlpha
{
    TORNEL_INTERFACE_ID("{11111111-2222-3333-4444-666666666666}");
    using Base = IAlpha;
    virtual int Beta() noexcept = 0;
};
struct IGamma : IUnknown
{
    TORNEL_INTERFACE_ID("{11111111-2222-3333-4444-777777777777}");
    virtual int Gamma() noexcept = 0;
};

// Raised by each TThing constructor and lowered by its destructor, so zero after a scope means
// every object made in it was destroyed.
int g_alive = 0;

class TThing final : public TComObject<IBeta, IGamma>
{
public:
    TThing() { ++g_alive; }
    ~TThing() override { --g_alive; }
    int Alpha() noexcept override { return 1; }
    int Beta() noexcept override { return 2; }
    int Gamma() noexcept override { return 3; }
};

} // namespace

TEST(Guid, TextFormRoundTripsAndRejectsMalformedText)
{
    constexpr GUID id = MakeGuid("{1D41D3A2-8BAE-11D3-B638-00400566F3E8}");
    EXPECT_EQ(GuidToString(id), "{1D41D3A2-8BAE-11D3-B638-00400566F3E8}");
    EXPECT_EQ(StringToGuid("{1d41d3a2-8bae-11d3-b638-00400566f3e8}"), id);
    EXPECT_EQ(StringToGuid("1D41D3A2-8BAE-11D3-B638-00400566F3E8"), id);
    // Each string is malformed in one way: empty, empty braces, one hex digit short, a letter in
    // place of a hyphen, and a non-hex digit.
    for (const char* bad : {"", "{}", "{1D41D3A2-8BAE-11D3-B638-00400566F3E}", "{1D41D3A2-8BAE-11D3-B638X00400566F3E8}",
                            "{1D41D3A2-8BAE-11D3-B638-00400566F3EG}"})
        EXPECT_FALSE(StringToGuid(bad).has_value()) << bad;
}

TEST(Guid, NameBasedGuidsAreStableAndDistinct)
{
    // The DNS namespace example of the name-based UUID standard.
    constexpr GUID dns = MakeGuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}");
    EXPECT_EQ(GuidToString(NameBasedGuid(dns, "www.example.com")), "{2ED6657D-E927-568B-95E1-2665A8AEA6A2}");
    EXPECT_NE(NameBasedGuid(dns, "a"), NameBasedGuid(dns, "b"));
    EXPECT_NE(NewGuid(), NewGuid());
}

TEST(ComObject, QueryInterfaceFindsListedAndBaseInterfacesAndCounts)
{
    {
        TComPtr<IBeta> beta = MakeComObject<TThing>();
        EXPECT_EQ(g_alive, 1);
        TComPtr<IAlpha> alpha = beta.As<IAlpha>();
        ASSERT_TRUE(alpha);
        EXPECT_EQ(alpha->Alpha(), 1);
        TComPtr<IGamma> gamma = alpha.As<IGamma>();
        ASSERT_TRUE(gamma);
        EXPECT_EQ(gamma->Gamma(), 3);
        TComPtr<IUnknown> one = beta.As<IUnknown>(), two = gamma.As<IUnknown>();
        EXPECT_EQ(one.Get(), two.Get()); // one identity whatever interface asked
        // Starts non-null so the next check proves that a failed QueryInterface clears the out
        // pointer instead of leaving it as it was.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(beta->QueryInterface(MakeGuid("{00000000-0000-0000-0000-000000000001}"), &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(g_moduleLocks.load(), 0);
}

TEST(ComCreate, AnUnregisteredClassFailsWithItsCode)
{
    TComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(MakeGuid("{DEADBEEF-0000-0000-0000-000000000000}"), nullptr, IUnknown::IID,
                               object.PutVoid()),
              REGDB_E_CLASSNOTREG);
    try {
        CreateInstance<IUnknown>(MakeGuid("{DEADBEEF-0000-0000-0000-000000000000}"));
        FAIL() << "no exception";
    } catch (const EComError& error) {
        EXPECT_EQ(error.Result(), REGDB_E_CLASSNOTREG);
        EXPECT_STREQ(error.what(), "Class not registered.");
    }
}
