// ComRef: each way of taking a pointer counts exactly once, comparisons compare the
// pointers held, and a query fills another ComRef.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/com_ref.h"
#include "com_probe.h"
#include "support/reference_count.h"

// GCC cannot see that a case's object outlives a release (the test still holds it) and
// warns of a use after a possible delete.
#pragma GCC diagnostic ignored "-Wuse-after-free"
#pragma GCC diagnostic ignored "-Wstringop-overflow"

namespace zel::test {
namespace {

using Probe = UncountedProbe;
using ProbeRef = ComRef<Probe>;

// Every case runs against the same probe, whose count is 1 between cases. A case that leaks or
// over-releases therefore fails the second expectation under its own name.
TEST(ComRef, EachWayOfTakingAPointerCountsOnce) {
    // Each case starts with the test's one reference to p, and leaves it so; `during`
    // is p's count at the moment that matters.
    struct Case {
        const char* what;
        LONG during;
        // The callee gets the raw pointer and writes the count it observed into `during`. Its
        // locals are destroyed when it returns, before the count is checked afterwards.
        void (*run)(Probe* p, LONG& during);
    } cases[] = {
        {"the constructor takes over a held reference", 2,
         [](Probe* p, LONG& during) {
             // The explicit AddRef is the reference the constructor adopts: 1 + 1 = 2 while
             // `taken` lives, and back to 1 when it releases.
             p->AddRef();
             ProbeRef taken(p);
             during = ReferencesOf(p);
         }},
        {"Share adds a reference", 2,
         [](Probe* p, LONG& during) {
             ProbeRef shared = ProbeRef::Share(p);
             during = ReferencesOf(p);
         }},
        {"a copy adds a reference", 3,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             // keep, a and b each hold one reference: 1 + 1 + 1 = 3.
             ProbeRef b(a);
             during = ReferencesOf(p);
         }},
        {"a copy as a base interface adds a reference", 3,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             ComRef<IProbeFirst> view(a);
             during = ReferencesOf(p);
         }},
        {"a move hands the reference on", 2,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             ProbeRef b(std::move(a));
             // A moved-from ComRef must read as empty. -1 marks that it did not, since no count
             // can be -1.
             during = a ? -1 : ReferencesOf(p);
         }},
        {"a move as a base interface hands the reference on", 2,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             ComRef<IProbeSecond> view(std::move(a));
             during = a ? -1 : ReferencesOf(p);
         }},
        {"copying over a reference releases the one held (the other object's count)", 1,
         [](Probe* p, LONG& during) {
             // other is a second probe, and the count checked is other's. It holds 1 from other
             // and 1 from b, and the assignment releases b's, leaving 1.
             const ProbeRef other = Probe::Make();
             ProbeRef b = other;
             b = ProbeRef::Share(p);
             during = ReferencesOf(other);
         }},
        {"copying a reference onto itself keeps its count", 2,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             ProbeRef& same = a;
             // Self-assignment through a reference must neither release nor add, so p stays at 1
             // (the test) + 1 (a) = 2.
             a = same;
             during = ReferencesOf(p);
         }},
        {"put releases what is held", 1,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             // put releases the held reference and returns an emptied slot for an out-parameter.
             // -1 marks a slot that was not nulled.
             Probe** slot = a.put();
             during = *slot == nullptr ? ReferencesOf(p) : -1;
         }},
        {"release gives the reference up without releasing it", 2,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             Probe* raw = a.release();
             during = a ? -1 : ReferencesOf(p);
             // release handed the reference to raw, so it is released by hand here. Without this
             // the afterwards check finds 2.
             raw->Release();
         }},
        {"reset takes over the new reference and releases the old one", 2,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             p->AddRef();
             // reset adopts the extra AddRef and releases a's old reference to the same object, so
             // the count stays at 2.
             a.reset(p);
             during = ReferencesOf(p);
         }},
        {"assigning null releases", 1,
         [](Probe* p, LONG& during) {
             ProbeRef a = ProbeRef::Share(p);
             a = nullptr;
             during = a ? -1 : ReferencesOf(p);
         }},
    };
    // keep holds the one reference that every case starts and ends with.
    const ProbeRef keep = Probe::Make();
    for (const Case& c : cases) {
        LONG during = 0;
        c.run(keep.get(), during);
        EXPECT_EQ(during, c.during) << c.what;
        EXPECT_EQ(ReferencesOf(keep), 1) << c.what << ": the count afterwards";
    }
}

// Equality compares the raw pointers. It works across a derived and a base interface type, against
// raw pointers and against nullptr, and two empty references compare equal.
TEST(ComRef, ComparesThePointersHeldNotWhetherTheyAreSet) {
    const ProbeRef a = Probe::Make();
    const ProbeRef sameAsA = a;
    const ProbeRef b = Probe::Make();
    const ComRef<IProbeFirst> viewOfA(a);
    const ProbeRef none;

    EXPECT_TRUE(a == sameAsA);
    EXPECT_FALSE(a == b) << "two set references to different objects";
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(viewOfA == a);
    EXPECT_TRUE(a == a.get());
    EXPECT_TRUE(b.get() != a);
    EXPECT_TRUE(none == nullptr);
    EXPECT_TRUE(a != nullptr);
    EXPECT_TRUE(none == ProbeRef());
    EXPECT_FALSE(none == a);

    // A search among queued references finds the one object asked for.
    const std::vector<ProbeRef> queued = {a, b};
    EXPECT_EQ(std::find(queued.begin(), queued.end(), b) - queued.begin(), 1);
    // Share makes a distinct ComRef to b's object. find still gives index 1 because == compares
    // pointers, not ComRef objects.
    EXPECT_EQ(std::find(queued.begin(), queued.end(), ProbeRef::Share(b.get())) - queued.begin(), 1);
}

// query releases whatever out held before filling it. Object starts at 1 and out's Share brings it
// to 2. The query releases that, back to 1, and then adds 1 on success (2) or nothing on failure
// (1).
TEST(ComRef, QueryFillsAnotherReference) {
    struct Case {
        const char* what;
        const IID& iid;
        HRESULT code;
        bool filled;
    } cases[] = {
        {"IUnknown", IID_IUnknown, S_OK, true},
        {"an interface the object has", kIID_IProbeSecond, S_OK, true},
        {"an interface it lacks", kIID_IProbeAbsent, E_NOINTERFACE, false},
    };
    const ProbeRef object = Probe::Make();
    for (const Case& c : cases) {
        ComRef<IUnknown> out = ComRef<IUnknown>::Share(static_cast<IProbeFirst*>(object.get()));
        EXPECT_EQ(object.query(c.iid, out), c.code) << c.what;
        EXPECT_EQ(static_cast<bool>(out), c.filled) << c.what;
        EXPECT_EQ(ReferencesOf(object), c.filled ? 2 : 1) << c.what << ": what out held was released";
    }

    ComRef<IProbeSecond> second;
    ASSERT_EQ(object.query(kIID_IProbeSecond, second), S_OK);
    EXPECT_EQ(second->Second(), 2);
    // The filled pointer is the address of the IProbeSecond subobject, the same as a static_cast
    // of the object.
    EXPECT_EQ(static_cast<IProbeSecond*>(object.get()), second.get());
}

// A query through an empty ComRef answers E_POINTER and still releases out's earlier reference, so
// held returns to 1.
TEST(ComRef, QueryOnNothingAnswersPointerAndEmptiesTheOut) {
    const ProbeRef held = Probe::Make();
    ComRef<IProbeFirst> out(held);
    EXPECT_EQ(ProbeRef().query(kIID_IProbeFirst, out), E_POINTER);
    EXPECT_FALSE(out);
    EXPECT_EQ(ReferencesOf(held), 1);
}

TEST(ComRef, PutVoidIsTheSlotOfAQueryInterfaceOut) {
    const ProbeRef object = Probe::Make();
    ComRef<IProbeSecond> second;
    // put_void gives QueryInterface its void** out. The reference it adds is now held by second,
    // so the count is 2.
    ASSERT_EQ(object->QueryInterface(kIID_IProbeSecond, second.put_void()), S_OK);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(ReferencesOf(object), 2);
}

}  // namespace
}  // namespace zel::test
