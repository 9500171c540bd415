// Timer, driven through the platform clock seam.
#include "core/timer.h"

#include <gtest/gtest.h>

#include "fake_clock.h"

class TimerTest : public testing::Test {
protected:
    void SetUp() override {
        fake_clock::install(1000);
        t = timer_create();
    }
    void TearDown() override {
        timer_free(t);
        fake_clock::remove();
    }
    Timer* t = nullptr;
};

TEST_F(TimerTest, NewTimerIsZeroAndIdle) {
    EXPECT_EQ(t->get_ticks(t), 0u);
    EXPECT_EQ(t->is_started(t), 0);
    EXPECT_EQ(t->is_paused(t), 0);
    EXPECT_EQ(t->start_ticks, 0u);
    EXPECT_EQ(t->paused_ticks, 0u);
}

TEST_F(TimerTest, SlotOrder) {
    // The seven operations come first in the record, in the contract's order.
    void* const* slots = reinterpret_cast<void* const*>(t);
    EXPECT_EQ(slots[0], reinterpret_cast<void*>(t->get_ticks));
    EXPECT_EQ(slots[6], reinterpret_cast<void*>(t->is_paused));
    EXPECT_EQ(offsetof(Timer, start_ticks), 7 * sizeof(void*));
}

TEST_F(TimerTest, PauseFreezesUnpauseCountsOn) {
    t->start(t);
    fake_clock::now += 250;
    EXPECT_EQ(t->get_ticks(t), 250u);
    t->pause(t);
    EXPECT_EQ(t->is_paused(t), 1);
    fake_clock::now += 5000;
    EXPECT_EQ(t->get_ticks(t), 250u);
    t->unpause(t);
    EXPECT_EQ(t->is_paused(t), 0);
    EXPECT_EQ(t->paused_ticks, 0u);
    EXPECT_EQ(t->get_ticks(t), 250u);
    fake_clock::now += 10;
    EXPECT_EQ(t->get_ticks(t), 260u);
}

TEST_F(TimerTest, InertOperations) {
    t->pause(t);  // stopped: nothing
    EXPECT_EQ(t->is_paused(t), 0);
    t->start(t);
    fake_clock::now += 30;
    t->unpause(t);  // running: nothing
    EXPECT_EQ(t->get_ticks(t), 30u);
    t->pause(t);
    fake_clock::now += 30;
    t->pause(t);  // second pause: nothing
    EXPECT_EQ(t->paused_ticks, 30u);
    EXPECT_EQ(t->get_ticks(t), 30u);
}

TEST_F(TimerTest, StopAndRestart) {
    t->start(t);
    fake_clock::now += 40;
    t->pause(t);
    t->stop(t);
    EXPECT_EQ(t->is_started(t), 0);
    EXPECT_EQ(t->is_paused(t), 0);
    EXPECT_EQ(t->get_ticks(t), 0u);
    t->start(t);
    fake_clock::now += 7;
    t->start(t);  // restarts from 0
    EXPECT_EQ(t->get_ticks(t), 0u);
}

TEST_F(TimerTest, WrapOfTickCounter) {
    fake_clock::now = 0xFFFFFFF0u;
    t->start(t);
    fake_clock::now += 0x20;  // wraps to 0x10
    EXPECT_EQ(t->get_ticks(t), 0x20u);
}
