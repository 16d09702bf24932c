/*
 * Gives each input test a clean front end: a global gtest environment points XDG_DATA_HOME at a
 * fresh temporary folder for the whole test binary, SetUp makes a context and resets bindings,
 * binding capture, script, presentation, save-state, menu and audio state, and TearDown stops
 * recording and the script and restores default bindings before destroying the context. The SDL
 * helpers build bare key, controller button and axis events.
 */
#include "input_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "core/switches.h"
#include "platform/audio_output.h"
#include "platform/bindings.h"
#include "platform/frontend.h"
#include "platform/input.h"
#include "platform/persistence.h"
#include "platform/platform_sdl.h"
#include "platform/preferences.h"
#include "platform/presentation.h"

namespace {

// Every test of the front end keeps its preferences file in a scratch folder, never in the user's own.
class ScratchPreferences : public ::testing::Environment {
public:
    void SetUp() override {
        char templ[] = "/tmp/orlenvale-prefs-XXXXXX";
        // mkdtemp fills in the X's and creates the folder; a null result fails the assertion and
        // leaves dir_ empty, so TearDown removes nothing.
        const char* made = mkdtemp(templ);
        ASSERT_NE(made, nullptr);
        dir_ = made;
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const g_scratch_preferences =
    ::testing::AddGlobalTestEnvironment(new ScratchPreferences);

}  // namespace

void InputTest::SetUp() {
    gb_platform_set_benchmark_mode(true);  // the pump then reads no SDL queue
    ctx = gb_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    // With both select bits of this byte high, neither joypad group is selected; the interrupt
    // tests write their own value here.
    ctx->io[0x00] = 0x30;
    set_default_input_bindings();
    clear_binding_capture();
    ASSERT_TRUE(gb_platform_set_input_script(nullptr));
    presentation_reset_run_state();
    set_savestate_slot(0);
    clear_savestate_status();
    frontend_set_show_menu(false);
    frontend_set_show_overlay(false);
    frontend_set_max_speed_mode(false);
    set_audio_muted(false);
    input_reset_run_state();
}

void InputTest::TearDown() {
    gb_platform_set_input_record_file(nullptr);
    gb_platform_set_input_script(nullptr);
    set_default_input_bindings();
    // Recomputed after the script and bindings are reset so that no held input carries into the
    // next test.
    update_effective_joypad_state();
    gb_context_destroy(ctx);
    gb_platform_set_benchmark_mode(false);
}

// Example: with only A held, buttons read 0x0E and the d-pad 0x0F, which gives 0xEF, and its
// complement 0x10 is kA.
int InputTest::joypad_pressed() { return ~((g_joypad_dpad & 0x0F) | ((g_joypad_buttons & 0x0F) << 4)) & 0xFF; }

std::string InputTest::slot_value(GBBindingCaptureDevice device, GBInputAction action, int slot) {
    return binding_config_value(binding_table(device)[input_action_index(action)][slot]);
}

SDL_Event key_event(SDL_Scancode scancode, bool down, bool repeat, Uint16 mod) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event button_event(int button, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.type = e.type;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event axis_event(int axis, int value) {
    SDL_Event e = {};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.type = e.type;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}
