// The binding editor drawn in a GUI frame of its own, clicked with a simulated mouse.
#include <gtest/gtest.h>

#include <imgui.h>

#include "input_fixture.h"
#include "platform/binding_editor.h"
#include "platform/bindings.h"
#include "platform/events.h"

namespace {

// Fixture that puts a fresh ImGui context on top of InputTest's bindings state. Its display width
// starts at 1280 and a test may narrow it before drawing the first frame.
class BindingEditor : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width_, 720.0f);
        // With no ini file, ImGui neither loads nor saves window settings, so no layout carries
        // over from one test to the next.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Building the font atlas pixels before the first NewFrame lets frames run without a
        // renderer backend, because ImGui asserts that the atlas is built.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        InputTest::TearDown();
    }

    // One GUI frame with the editor for the keyboard's shortcuts; returns the rectangle of its last item.
    ImVec4 frame(ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("Editor", nullptr, ImGuiWindowFlags_NoDecoration);
        render_binding_editor("Keyboard Shortcuts", GBBindingCaptureDevice::Keyboard,
                              binding_table(GBBindingCaptureDevice::Keyboard),
                              GBInputAction::FastForward, static_cast<GBInputAction>(GB_INPUT_ACTION_COUNT));
        // The item rectangle belongs to the last widget the editor drew. The tests treat it as the
        // Clear button of the last row's second slot, which is TogglePortUi, the final action of
        // the FastForward-to-count range.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::End();
        ImGui::Render();
        return ImVec4(min.x, min.y, max.x, max.y);
    }

    // Three frames with the pointer held still: hover with the button up, press, then release. An
    // ImGui button fires on the release over an item it saw pressed, so one frame with the button
    // down would do nothing.
    void click(ImVec4 rect) {
        const ImVec2 centre((rect.x + rect.z) * 0.5f, (rect.y + rect.w) * 0.5f);
        frame(centre, false);
        frame(centre, true);
        frame(centre, false);
    }

    float width_ = 1280.0f;
};

TEST_F(BindingEditor, ClearButtonUnbindsItsSlot) {
    assign_binding_slot(GBBindingCaptureDevice::Keyboard, GBInputAction::TogglePortUi, 1, {GBInputBindingKind::Key, 4});
    // A pointer at (-1,-1) is off screen, so this frame only lays out the editor and reports the
    // rectangle without clicking anything.
    const ImVec4 last_clear = frame(ImVec2(-1, -1), false);
    click(last_clear);
    // Only the clicked slot is cleared. Slot 0 keeps its default "key:59", and the click starts no
    // capture.
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Keyboard, GBInputAction::TogglePortUi, 1), "none");
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Keyboard, GBInputAction::TogglePortUi, 0), "key:59");
    EXPECT_FALSE(binding_capture().active);
}

TEST_F(BindingEditor, SlotButtonStartsItsCaptureOnNarrowScreensToo) {
    width_ = 500.0f;
    // SetUp already copied the old width into DisplaySize, so the narrow width has to be written
    // there as well.
    ImGui::GetIO().DisplaySize.x = width_;
    const ImVec4 last_clear = frame(ImVec2(-1, -1), false);
    // The slot button sits left of its Clear button on the same line.
    click(ImVec4(last_clear.x - 40, last_clear.y, last_clear.x - 20, last_clear.w));
    const GBBindingCapture capture = binding_capture();
    ASSERT_TRUE(capture.active);
    EXPECT_EQ(capture.device, GBBindingCaptureDevice::Keyboard);
    EXPECT_EQ(capture.action, GBInputAction::TogglePortUi);
    EXPECT_EQ(capture.slot, 1);
    frame(ImVec2(-1, -1), false);  // drawn with "Press Input..." while it waits
    // The waiting capture takes the P key press and stores its SDL scancode in the slot instead of
    // passing it to the game.
    handle_runtime_event(key_event(SDL_SCANCODE_P, true), ctx);
    EXPECT_EQ(slot_value(GBBindingCaptureDevice::Keyboard, GBInputAction::TogglePortUi, 1), "key:19");
}

}  // namespace
