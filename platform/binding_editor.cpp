// The binding editor: one section of the settings menu per device and action group.
#include "platform/binding_editor.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "platform/bindings.h"

namespace {

constexpr float kNarrowLayoutWidth = 720.0f;
constexpr float kMinSlotButtonWidth = 120.0f;
constexpr float kNameColumnShare = 0.26f;

}  // namespace

void render_binding_editor(const char* title, GBBindingCaptureDevice device, const GBBindingTable& table,
                           GBInputAction first, GBInputAction end) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::TextDisabled("%s", title ? title : "");
    ImGui::PushID(title ? title : "bindings");

    // The Clear button's width is its text, the frame padding on both sides and a 12-pixel margin.
    const float clear_width = ImGui::CalcTextSize("Clear").x + style.FramePadding.x * 2.0f + 12.0f;
    const float available = ImGui::GetContentRegionAvail().x;
    const float spacing = style.ItemSpacing.x;
    const bool narrow = available < kNarrowLayoutWidth;
    // In the narrow layout each slot sits on its own line and takes the width left beside Clear.
    // In the wide layout the names take 26 percent, and the rest is halved after two Clear buttons
    // and four spacings. For example, 1000 wide with Clear 60 and spacing 8 gives (1000 - 260 -
    // 120 - 32) * 0.5 = 294.
    const float slot_width =
        narrow ? std::max(kMinSlotButtonWidth, available - clear_width - spacing)
               : std::max(kMinSlotButtonWidth,
                          (available - kNameColumnShare * available - 2.0f * clear_width - 4.0f * spacing) * 0.5f);

    // The end is clamped to the action count, so an out-of-range end never indexes past the table
    // or the name list.
    const int last = std::min(input_action_index(end), GB_INPUT_ACTION_COUNT);
    for (int a = input_action_index(first); a < last; ++a) {
        const GBInputAction action = static_cast<GBInputAction>(a);
        ImGui::PushID(a);
        const float row_x = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(g_input_action_names[a]);
        for (int slot = 0; slot < GB_BINDING_SLOTS; ++slot) {
            // In the wide layout the first slot starts at the end of the name column and later
            // slots follow on the same line. In the narrow layout each slot goes on its own line
            // below the name.
            if (!narrow) ImGui::SameLine(slot == 0 ? row_x + kNameColumnShare * available : 0.0f);
            ImGui::PushID(slot);
            const GBBindingCapture capture = binding_capture();  // a click earlier in this frame may have moved it
            const bool capturing = capture.active && capture.device == device && capture.action == action &&
                                   capture.slot == slot;
            const std::string label =
                (capturing ? std::string("Press Input...") : binding_display_label(table[a][slot])) + "###slot";
            if (ImGui::Button(label.c_str(), ImVec2(slot_width, 0.0f))) start_binding_capture(device, action, slot);
            ImGui::SameLine();
            if (ImGui::Button("Clear", ImVec2(clear_width, 0.0f))) {
                // Clear stores an empty binding of kind None in the slot.
                assign_binding_slot(device, action, slot, GBInputBinding{GBInputBindingKind::None, 0});
            }
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}
