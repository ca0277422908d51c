/*
 * Checks UniqueHandle with a policy that records each close in a shared list, so a test can
 * compare exactly which values were closed and when. Each way of giving a handle up starts from a
 * fresh owner of 7 and is checked twice: while the owner lives, and after its destructor has run.
 * UniqueInPlace is checked with a set-up whose result each round chooses. One test per system
 * closes a real handle and then asks the system whether it is gone.
 */
#include "foundation/unique_handle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "foundation/unique_system_handle.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace lunvexa {
namespace {

// Records what it is asked to close; 0 means none, and closing 13 fails.
struct RecordedPolicy {
    // Every test shares this list through the static policy, so the fixture empties it before each
    // test and the table loop empties it before each case.
    static inline std::vector<int> closed;
    static int Invalid() { return 0; }
    static bool Close(int value) {
        closed.push_back(value);
        return value != 13;
    }
};
using Recorded = UniqueHandle<int, RecordedPolicy>;

class UniqueHandleTest : public ::testing::Test {
  protected:
    void SetUp() override { RecordedPolicy::closed.clear(); }
    static const std::vector<int>& Closed() { return RecordedPolicy::closed; }
};

TEST_F(UniqueHandleTest, EachWayOfLettingGoClosesOnceOrHandsOver) {
    struct Case {
        const char* what;
        void (*act)(Recorded& held);
        std::vector<int> closed;  // while acting
        int heldAfter;
    };
    const Case cases[] = {
        {"reset", [](Recorded& h) { h.reset(); }, {7}, 0},
        {"reset to another", [](Recorded& h) { h.reset(8); }, {7}, 8},
        {"reset to itself is no close", [](Recorded& h) { h.reset(h.get()); }, {}, 7},
        {"release hands it over", [](Recorded& h) { EXPECT_EQ(h.release(), 7); }, {}, 0},
        {"close", [](Recorded& h) { EXPECT_TRUE(h.close()); }, {7}, 0},
        {"put closes first", [](Recorded& h) { *h.put() = 9; }, {7}, 9},
        {"move assignment closes the old", [](Recorded& h) { h = Recorded(5); }, {7}, 5},
        {"move from", [](Recorded& h) { const Recorded taken(std::move(h)); }, {7}, 0},
        {"move assignment from",
         [](Recorded& h) {
             Recorded taker;
             taker = std::move(h);
         },
         {7},
         0},
        {"self move",
         [](Recorded& h) {
             // Moving through an alias makes the source and the target one object, so the this !=
             // &other test in move assignment keeps 7 held and closes nothing.
             Recorded& same = h;
             h = std::move(same);
         },
         {},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedPolicy::closed.clear();
        {
            Recorded held(7);
            c.act(held);
            EXPECT_EQ(Closed(), c.closed);
            EXPECT_EQ(held.get(), c.heldAfter);
            EXPECT_EQ(static_cast<bool>(held), c.heldAfter != 0);
            // Emptied here so that the check after the block sees only what the destructor closed:
            // 8 after "reset to another", nothing after "release hands it over".
            RecordedPolicy::closed.clear();
        }
        EXPECT_EQ(Closed(), c.heldAfter != 0 ? std::vector<int>{c.heldAfter} : std::vector<int>{})
            << "the owner closes what it still holds at its end";
    }
}

TEST_F(UniqueHandleTest, NothingHeldIsNeverClosed) {
    {
        Recorded none;
        EXPECT_FALSE(none);
        EXPECT_TRUE(none.close()) << "holding nothing is no failure";
        none.reset();
    }
    EXPECT_TRUE(Closed().empty());
}

TEST_F(UniqueHandleTest, AFailedCloseIsReportedAndTheHandleIsGoneAnyway) {
    // The policy fails to close 13. close releases before it calls the policy, so the owner is
    // empty afterwards and its destructor does not close again, which leaves one entry.
    Recorded failing(13);
    EXPECT_FALSE(failing.close());
    EXPECT_FALSE(failing);
    EXPECT_EQ(Closed(), std::vector<int>{13});
}

// A structure set up in place: torn down once when its set-up succeeded,
// never when it failed, and then it offers no address to use.
struct InPlaceRecord {
    static inline std::vector<int> destroyed;
    static inline int nextResult = 0;
    // Writes 42 whether or not the set-up succeeds, so only the returned result, not the value,
    // tells success apart.
    static int Init(int* value) {
        *value = 42;
        return nextResult;
    }
    static void Destroy(int* value) { destroyed.push_back(*value); }
};
using InPlace = UniqueInPlace<int, InPlaceRecord::Init, InPlaceRecord::Destroy>;

TEST(UniqueInPlaceTest, TornDownOnlyAfterASetUpThatWorked) {
    for (const int result : {0, 22}) {
        SCOPED_TRACE(result);
        InPlaceRecord::destroyed.clear();
        InPlaceRecord::nextResult = result;
        {
            InPlace held;
            EXPECT_EQ(static_cast<bool>(held), result == 0);
            EXPECT_EQ(held.get() != nullptr, result == 0);
            if (held) {
                EXPECT_EQ(*held.get(), 42);
            }
            EXPECT_TRUE(InPlaceRecord::destroyed.empty());
        }
        EXPECT_EQ(InPlaceRecord::destroyed,
                  result == 0 ? std::vector<int>{42} : std::vector<int>{});
    }
}

#ifdef _WIN32
TEST(UniqueHandleSystem, AnEventIsClosed) {
    // An auto-reset event created signalled, so a zero wait on it succeeds while it is open and
    // fails once reset has closed the handle.
    UniqueKernelHandle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE value = event.get();
    ASSERT_EQ(WaitForSingleObject(value, 0), WAIT_OBJECT_0);
    event.reset();
    EXPECT_EQ(WaitForSingleObject(value, 0), WAIT_FAILED);
    EXPECT_FALSE(UniqueFileHandle(INVALID_HANDLE_VALUE)) << "files report none otherwise";
}
#else
TEST(UniqueHandleSystem, ADescriptorIsClosed) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd read(ends[0]);
    { const UniqueFd write(ends[1]); }
    // The write end was closed when its owner left the inner block, so fcntl on that number now
    // fails with EBADF.
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    char byte;
    // A read of 0 bytes is end of file: no write end of the pipe is still open.
    EXPECT_EQ(::read(read.get(), &byte, 1), 0) << "the other end has seen the close";
    EXPECT_TRUE(read.close());
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
}
#endif

}  // namespace
}  // namespace lunvexa
