/*
 * Tests `weakCall`, which binds a `weak_ptr` to a member function or to a lambda taking the owner.
 * The resulting callable runs only while the owner lives and otherwise returns a value-initialised
 * result. Also tests `callIfAlive`, which calls at once and reports the outcome as an optional, or
 * as a bool for void calls.
 */
#include "WeakCall.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// `doubled` adds `total`, so its answer shows whether the call saw the owner's current state.
struct Owner {
    std::vector<std::string> calls;
    int total = 0;

    void record(const std::string& what, int amount)
    {
        calls.push_back(what);
        total += amount;
    }
    int doubled(int value) const { return 2 * value + total; }
    void take(std::unique_ptr<int> value) { total += *value; }
    const std::string& lastCall() const { return calls.back(); }
};

} // namespace

TEST(WeakCall, RunsMethodsWithTheirArgumentsWhileTheOwnerLivesAndNothingAfter)
{
    auto owner = std::make_shared<Owner>();
    std::function<void(std::string, int)> record = weakCall(std::weak_ptr(owner), &Owner::record);
    std::function<int(int)> doubled = weakCall(std::weak_ptr(owner), &Owner::doubled); // a const method
    auto take = weakCall(std::weak_ptr(owner), &Owner::take);

    record("first", 3);
    take(std::make_unique<int>(4)); // a move-only argument travels on
    EXPECT_EQ(owner->calls, std::vector<std::string>{"first"});
    EXPECT_EQ(owner->total, 7);
    // 2 × 5 plus a total of 3 + 4 = 7 gives 17.
    EXPECT_EQ(doubled(5), 17);

    owner.reset();
    record("second", 1); // nothing to call: no crash, nothing runs
    take(std::make_unique<int>(1));
    // After the owner is gone, `int{}` is returned.
    EXPECT_EQ(doubled(5), 0) << "a gone owner answers with a value-initialised result";
}

TEST(WeakCall, ALambdaBodyGetsTheOwnerAndMayMoveWhatItHolds)
{
    auto owner = std::make_shared<Owner>();
    std::vector<std::string> completions;
    auto completion = [&completions](std::string text) { completions.push_back(std::move(text)); };
    auto call =
        weakCall(std::weak_ptr(owner), [completion, suffix = std::string("!")](Owner& self, std::string text) mutable {
            self.record(text, 1);
            completion(std::move(text) + suffix);
        });
    call(std::string("ok"));
    EXPECT_EQ(owner->calls, std::vector<std::string>{"ok"});
    EXPECT_EQ(completions, std::vector<std::string>{"ok!"});

    // A method returning a reference answers with a copy, since the owner may go right after the call.
    auto lastCall = weakCall(std::weak_ptr(owner), &Owner::lastCall);
    // `lastCall` returns a reference into `calls`; here the result is kept in a string of its own.
    const std::string last = lastCall();
    EXPECT_EQ(last, "ok");

    owner.reset();
    call(std::string("late"));
    EXPECT_EQ(completions, std::vector<std::string>{"ok!"});
    // With no owner, the call gives an empty string.
    EXPECT_EQ(lastCall(), "");
}

TEST(WeakCall, KeepsTheOwnerAliveForTheWholeCall)
{
    auto owner = std::make_shared<Owner>();
    // The body drops the last outside reference; the owner must still be there until the body returns
    // (the address sanitizer reports a use after free otherwise).
    auto call = weakCall(std::weak_ptr(owner), [&owner](Owner& self) {
        owner.reset();
        self.record("still here", 1);
        EXPECT_EQ(self.calls.size(), 1u);
    });
    call();
    // The body cleared the last `shared_ptr` from outside, yet `self` stayed valid until the body
    // returned.
    EXPECT_FALSE(owner);
}

TEST(WeakCall, CallIfAliveRunsNowAndSaysWhetherTheOwnerWasThere)
{
    auto owner = std::make_shared<Owner>();
    const std::weak_ptr<Owner> weak = owner;
    // Doubling 4 with a total still 0 gives 8. Below, the void method `record` gives just `true`.
    EXPECT_EQ(callIfAlive(weak, &Owner::doubled, 4), std::optional<int>(8));
    EXPECT_TRUE(callIfAlive(weak, &Owner::record, std::string("now"), 2));
    EXPECT_EQ(callIfAlive(weak, &Owner::lastCall), std::optional<std::string>("now"));
    EXPECT_EQ(owner->total, 2);

    owner.reset();
    // Once the owner is gone, a value-returning call gives `nullopt` and a void one gives `false`,
    // and the lambda never runs.
    EXPECT_EQ(callIfAlive(weak, &Owner::doubled, 4), std::nullopt);
    EXPECT_FALSE(callIfAlive(weak, [](Owner& self) { self.record("never", 1); }));
}
