// Input dispatch without a window: messages are injected into the queue and pumped.
#include <gtest/gtest.h>

#include <vector>

#include "core/app.h"
#include "core/input.h"
#include "core/window.h"
#include "platform/window.h"

namespace {

struct Event {
    int kind;  // 0 key down, 1 key up, 2 button, 3 motion, 4 analog
    int a, b, c;
};

std::vector<Event> events;

int on_key_down(int32_t key) { events.push_back({0, key, 0, 0}); return 0; }
int on_key_up(int32_t key) { events.push_back({1, key, 0, 0}); return 0; }
int on_button(int32_t code, int32_t x, int32_t y) { events.push_back({2, code, x, y}); return 0; }
int on_motion(int32_t x, int32_t y) { events.push_back({3, x, y, 0}); return 0; }
int on_analog(int32_t x, int32_t y) { events.push_back({4, x, y, 0}); return 0; }

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        input_reset();
        platform_clear_messages();
        platform_set_window_proc(window_proc);
        screen_set_logical_size(480, 320);
    }
    void TearDown() override {
        screen_set_logical_size(480, 320);
        platform_clear_messages();
    }
    // Posts one message and runs one frame's pump.
    static void send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        platform_post_message(message, wParam, lParam);
        input_pump();
    }
};

TEST_F(InputTest, MouseScalingFollowsTheLogicalSize) {
    input_set_mouse_callbacks(on_button, nullptr);
    struct Case {
        int logical_w, logical_h, x, y, want_x, want_y;
    } cases[] = {
        {480, 320, 100, 50, 100, 50},
        {240, 160, 100, 50, 50, 25},
        {240, 160, 101, 51, 50, 25},   // truncated, not rounded
        {480, 320, -5, -3, -5, -3},    // positions left of or above the client area stay signed
        {240, 160, -3, -3, -1, -1},    // truncated toward zero
    };
    for (const Case& c : cases) {
        screen_set_logical_size(c.logical_w, c.logical_h);
        events.clear();
        send(WM_LBUTTONDOWN, 0, platform_pack_point(c.x, c.y));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].a, MOUSE_LEFT_DOWN);
        EXPECT_EQ(events[0].b, c.want_x) << c.x << "," << c.y << " at " << c.logical_w;
        EXPECT_EQ(events[0].c, c.want_y) << c.x << "," << c.y << " at " << c.logical_w;
    }
}

TEST_F(InputTest, ButtonMessagesMapToEventCodes) {
    input_set_mouse_callbacks(on_button, nullptr);
    const struct {
        uint32_t message;
        int code;
    } cases[] = {
        {WM_LBUTTONDOWN, MOUSE_LEFT_DOWN},     {WM_LBUTTONUP, MOUSE_LEFT_UP},
        {WM_RBUTTONDOWN, MOUSE_RIGHT_DOWN},    {WM_RBUTTONUP, MOUSE_RIGHT_UP},
        {WM_MBUTTONDOWN, MOUSE_MIDDLE_DOWN},   {WM_MBUTTONUP, MOUSE_MIDDLE_UP},
    };
    for (const auto& c : cases) {
        events.clear();
        send(c.message, 0, platform_pack_point(7, 9));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].a, c.code);
        EXPECT_EQ(events[0].b, 7);
        EXPECT_EQ(events[0].c, 9);
    }
    EXPECT_EQ(MOUSE_LEFT_DOWN, 1);
    EXPECT_EQ(MOUSE_MIDDLE_UP, 6);
}

TEST_F(InputTest, PumpTakesOneMessagePerCall) {
    input_set_mouse_callbacks(on_button, nullptr);
    // Two quick clicks arrive as two plain press and release pairs, one per frame.
    platform_post_message(WM_LBUTTONDOWN, 0, platform_pack_point(1, 1));
    platform_post_message(WM_LBUTTONUP, 0, platform_pack_point(1, 1));
    platform_post_message(WM_LBUTTONDOWN, 0, platform_pack_point(1, 1));
    platform_post_message(WM_LBUTTONUP, 0, platform_pack_point(1, 1));
    const int want[] = {MOUSE_LEFT_DOWN, MOUSE_LEFT_UP, MOUSE_LEFT_DOWN, MOUSE_LEFT_UP};
    for (int i = 0; i < 4; ++i) {
        input_pump();
        ASSERT_EQ(events.size(), (size_t)i + 1);
        EXPECT_EQ(events[i].a, want[i]);
    }
    input_pump();
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(InputTest, MouseEventsBeforeRegistrationAreDropped) {
    send(WM_LBUTTONDOWN, 0, platform_pack_point(3, 3));
    send(WM_MOUSEMOVE, 0, platform_pack_point(3, 3));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(left_button_down, 1);  // the button state is kept all the same
}

TEST_F(InputTest, DragOnlyReportsMotionWhileTheLeftButtonIsDown) {
    input_set_mouse_callbacks(nullptr, on_motion);
    send(WM_MOUSEMOVE, 0, platform_pack_point(10, 20));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 3);
    EXPECT_EQ(events[0].a, 10);
    EXPECT_EQ(events[0].b, 20);

    input_set_drag_only(1);
    events.clear();
    send(WM_MOUSEMOVE, 0, platform_pack_point(11, 21));
    EXPECT_TRUE(events.empty());
    send(WM_LBUTTONDOWN, 0, platform_pack_point(11, 21));
    send(WM_MOUSEMOVE, 0, platform_pack_point(12, 22));
    ASSERT_EQ(events.size(), 1u);
    send(WM_LBUTTONUP, 0, platform_pack_point(12, 22));
    send(WM_MOUSEMOVE, 0, platform_pack_point(13, 23));
    EXPECT_EQ(events.size(), 1u);

    // Only exactly 1 turns drag-only on.
    input_set_drag_only(2);
    EXPECT_EQ(drag_only, 0);
    send(WM_MOUSEMOVE, 0, platform_pack_point(14, 24));
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(InputTest, KeysReachTheCallbacksAndCharactersTakeAFrame) {
    // The defaults do nothing and must not crash.
    send(WM_KEYDOWN, 'B', 1);
    send(WM_KEYUP, 'B', 1);
    platform_clear_messages();

    input_set_key_callbacks(on_key_down, on_key_up, nullptr);
    send(WM_KEYDOWN, 66, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 0);
    EXPECT_EQ(events[0].a, 66);
    // The translated WM_CHAR is the next message, and it reaches no key callback.
    PlatformMessage m;
    ASSERT_EQ(platform_peek_message(&m), 1);
    EXPECT_EQ(m.message, (uint32_t)WM_CHAR);
    EXPECT_EQ(m.wParam, (uintptr_t)'b');
    send(WM_KEYUP, 66, 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, 1);
    EXPECT_EQ(events[1].a, 66);
}

TEST_F(InputTest, NullRegistrationKeepsTheCurrentCallbacks) {
    input_set_key_callbacks(on_key_down, on_key_up, nullptr);
    input_set_key_callbacks(nullptr, nullptr, nullptr);
    input_set_mouse_callbacks(on_button, on_motion);
    input_set_mouse_callbacks(nullptr, nullptr);
    input_set_analog_callback(on_analog);
    input_set_analog_callback(nullptr);
    send(WM_KEYDOWN, VK_LEFT, 1);
    platform_clear_messages();
    send(WM_KEYUP, VK_LEFT, 1);
    send(WM_RBUTTONDOWN, 0, 0);
    send(WM_MOUSEMOVE, 0, 0);
    int kinds[5] = {0, 0, 0, 0, 0};
    for (const Event& e : events) kinds[e.kind]++;
    EXPECT_EQ(kinds[0], 1);
    EXPECT_EQ(kinds[1], 1);
    EXPECT_EQ(kinds[2], 1);
    EXPECT_EQ(kinds[3], 1);
    EXPECT_EQ(kinds[4], 2);
}

TEST_F(InputTest, ArrowKeysDriveTheAnalogCallback) {
    input_set_analog_callback(on_analog);
    struct Step {
        uint32_t message;
        int key;
        int calls;  // analog calls expected from this step
        int x, y;
    } steps[] = {
        {WM_KEYDOWN, VK_LEFT, 1, 0, 128},
        {WM_KEYDOWN, VK_RIGHT, 1, 0, 128},   // left wins while both are held
        {WM_KEYUP, VK_LEFT, 1, 255, 128},
        {WM_KEYDOWN, VK_DOWN, 1, 255, 255},
        {WM_KEYDOWN, VK_UP, 1, 255, 0},
        {WM_KEYDOWN, 'A', 0, 0, 0},          // not an arrow: no call
        {WM_KEYUP, VK_RIGHT, 1, 128, 0},
        {WM_KEYUP, VK_UP, 1, 128, 255},
        {WM_KEYUP, VK_DOWN, 1, 128, 128},
    };
    for (const Step& s : steps) {
        events.clear();
        platform_clear_messages();  // drop WM_CHARs so every pump takes the step's message
        send(s.message, (uintptr_t)s.key, 1);
        ASSERT_EQ((int)events.size(), s.calls) << std::hex << s.key;
        if (s.calls) {
            EXPECT_EQ(events[0].a, s.x) << std::hex << s.key;
            EXPECT_EQ(events[0].b, s.y) << std::hex << s.key;
        }
    }
    // A frame without a message reports nothing either.
    events.clear();
    input_pump();
    EXPECT_EQ(arrow_changed, 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(InputTest, ArrowUpdateTouchesOnlyArrowKeys) {
    EXPECT_EQ(arrow_update(VK_LEFT, 1), 1);
    EXPECT_EQ(arrow_left, 1);
    EXPECT_EQ(arrow_update(VK_UP, 1), 1);
    EXPECT_EQ(arrow_update(VK_RIGHT, 1), 1);
    EXPECT_EQ(arrow_update(VK_DOWN, 1), 1);
    EXPECT_EQ(arrow_up + arrow_right + arrow_down, 3);
    EXPECT_EQ(arrow_update(0x24, 0), 0);
    EXPECT_EQ(arrow_update(0x29, 0), 0);
    EXPECT_EQ(arrow_left + arrow_up + arrow_right + arrow_down, 4);
}

TEST(RectContains, EdgesAreOutside) {
    Rect r = {0, 272, 48, 48};
    struct {
        int x, y;
        uint8_t want;
    } cases[] = {
        {0, 300, 0}, {48, 300, 0}, {1, 273, 1}, {47, 319, 1},
        {1, 272, 0}, {1, 320, 0},  {24, 296, 1}, {-1, 300, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rect_contains(&r, c.x, c.y), c.want) << c.x << "," << c.y;
    Rect empty = {5, 5, 0, 0};
    EXPECT_EQ(rect_contains(&empty, 5, 5), 0);
    Rect huge = {INT32_MAX - 10, 0, 100, 100};
    EXPECT_EQ(rect_contains(&huge, INT32_MAX, 50), 1);
}

// A record that begins with a Rect, as the application's buttons do.
struct Button {
    int32_t x, y, w, h;
    int id;
};

TEST(RectContains, AcceptsRecordsThatBeginWithARect) {
    Button b = {10, 10, 20, 20, 7};
    EXPECT_EQ(rect_contains(reinterpret_cast<const Rect*>(&b), 15, 15), 1);
}

TEST_F(InputTest, ClosingPostsAQuitThatEndsTheProcess) {
    EXPECT_EXIT(
        {
            send(WM_CLOSE, 0, 0);  // posts WM_QUIT, does not exit yet
            input_pump();          // takes WM_QUIT
            _exit(3);              // not reached
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            send(WM_DESTROY, 0, 0);
            input_pump();
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(InputTest, ClosingDoesNotExitBeforeTheQuitIsTaken) {
    send(WM_CLOSE, 0, 0);
    PlatformMessage m;
    ASSERT_EQ(platform_peek_message(&m), 1);
    EXPECT_EQ(m.message, (uint32_t)WM_QUIT);
    EXPECT_EQ(m.wParam, 0u);
}

TEST_F(InputTest, UnhandledMessagesGoToTheDefaultProcedure) {
    EXPECT_EQ(window_proc(WM_CREATE, 0, 0), 0);
    EXPECT_EQ(window_proc(WM_CHAR, 'x', 0), 0);
    PlatformMessage m;
    EXPECT_EQ(platform_peek_message(&m), 0);  // none of them posted anything
}

TEST(ClearColor, ReturnsThePreviousColourPacked) {
    EXPECT_EQ(set_clear_color(255, 128, 0, 255), 0u);
    EXPECT_FLOAT_EQ(clear_color[0], 1.0f);
    EXPECT_NEAR(clear_color[1], 0.502f, 0.0005f);
    EXPECT_FLOAT_EQ(clear_color[2], 0.0f);
    EXPECT_FLOAT_EQ(clear_color[3], 1.0f);
    EXPECT_EQ(set_clear_color(255, 128, 0, 255), 0xFF0080FFu);
    // Every channel value survives the trip through the float.
    for (int v = 0; v < 256; ++v) {
        set_clear_color((uint8_t)v, (uint8_t)v, (uint8_t)v, (uint8_t)v);
        uint32_t back = set_clear_color(0, 0, 0, 0);
        ASSERT_EQ(back, (uint32_t)v * 0x01010101u) << v;
    }
}

TEST(Engine, QuitWithoutStartAndStartWithoutVideo) {
    engine_quit();
    EXPECT_EQ(engine_flags, 0);
    engine_init(2);  // not video: stored, nothing opened
    EXPECT_EQ(engine_flags, 2);
    EXPECT_EQ(main_window, nullptr);
    engine_init(ENGINE_INIT_VIDEO);  // already started: ignored
    EXPECT_EQ(engine_flags, 2);
    EXPECT_EQ(main_window, nullptr);
    engine_quit();
    EXPECT_EQ(engine_flags, 0);
}

}  // namespace
