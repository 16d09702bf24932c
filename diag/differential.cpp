/*
 * Steps the generated-code context and the interpreter context side by side, one gb_debug_step
 * each per loop turn, and compares them after every step. The run stops at a limit, at a mismatch,
 * or at a fallback when that is made fatal. Before the loop it parses the input script and saves,
 * then clears, the instruction count, the instruction limit and the fast-tick switch. With a
 * script, both joypad_override pointers aim at local words refreshed by gb_diff_apply_input_state.
 * Each turn records the generated side's PC, bank and three opcode bytes before stepping, so a
 * mismatch report names the instruction that caused it. Every break out of the loop restores the
 * overrides and globals; a script parse failure returns before any of them is touched.
 */
#include "diag/differential.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/cartridge.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "core/switches.h"

// joypad_override reads the d-pad from byte 0 and the buttons from byte 1 of the runner's 16-bit word.
static_assert(std::endian::native == std::endian::little);

namespace {

// Used when options are null or when both step and frame limits are zero.
constexpr uint64_t kDefaultStepLimit = 10000;
constexpr uint64_t kDefaultProgressInterval = 1000;
// Starting value for the last logged fallback bank and PC, so the first fallback is logged unless
// both are 0xFFFF.
constexpr uint16_t kNoFallbackLogged = 0xFFFF;

// The mode argument each side passes to gb_debug_step.
enum class GuestStepMode : int { Generated = 0, Interpreter = 1 };

void fill_result(GBDiffResult* result, bool matched, uint64_t steps, uint64_t frames, uint64_t failing_step,
                 uint16_t pc, uint16_t bank, const char* message) {
    // A null result is allowed; the message goes through "%s" so percent signs in it print
    // literally, cut to the buffer size.
    if (!result) return;
    result->matched = matched ? 1 : 0;
    result->steps = steps;
    result->frames = frames;
    result->failing_step = failing_step;
    result->pc = pc;
    result->bank = bank;
    std::snprintf(result->message, sizeof(result->message), "%s", message);
}

void fill_matched(GBDiffResult* result, GBContext* generated, uint64_t steps, uint64_t frames) {
    // A matched result reports the generated side's PC and bank after the last step, with
    // failing_step 0.
    fill_result(result, true, steps, frames, 0, generated->pc, gb_resolve_rom_bank(generated, generated->pc),
                "matched");
}

void log_matched(uint64_t steps, uint64_t frames) {
    std::fprintf(stderr, "[DIFF] Matched generated and interpreter execution for %llu steps / %llu frames\n",
                 static_cast<unsigned long long>(steps), static_cast<unsigned long long>(frames));
}

}  // namespace

bool gb_run_differential(GBContext* generated, GBContext* interpreted, const GBDiffOptions* options,
                         GBDiffResult* result) {
    // Defaults: 10000 steps, no frame limit, progress every 1000 steps, memory compared, fallbacks
    // neither logged nor fatal, no injection and no script. Given options replace all of these, so
    // callers must set every field.
    GBDiffOptions opt = {kDefaultStepLimit, 0, kDefaultProgressInterval, 1, 0, 0, 0, nullptr};
    if (options) opt = *options;
    // Zeroed up front; each exit below then fills it through fill_result.
    if (result) std::memset(result, 0, sizeof(*result));
    char message[GB_DIFF_MESSAGE_SIZE] = {};
    GBDiffInputScript script;
    const bool has_script = opt.input_script && opt.input_script[0] != '\0';
    // An empty script is passed as null, which yields an empty script and success.
    if (!gb_diff_parse_input_script(has_script ? opt.input_script : nullptr, &script, message)) {
        fill_result(result, false, 0, 0, 0, 0, 0, message);
        std::fprintf(stderr, "[DIFF] %s\n", message);
        return false;
    }

    // For example, step_limit 0 with frame_limit 5 runs until five frames or a failure, while 0
    // and 0 run 10000 steps.
    const uint64_t step_limit = (opt.step_limit != 0 || opt.frame_limit != 0) ? opt.step_limit : kDefaultStepLimit;
    // No instruction-limit exit may cut the run short, and the count must not move.
    const uint64_t saved_count = vexa_instruction_count;
    const uint64_t saved_limit = vexa_instruction_limit;
    // The fast clock paths let the picture unit trail by up to 1024 cycles, and the two sides would observe it
    // at different moments; lock step compares like with like on the exact paths only.
    const uint8_t saved_fast_tick = vexa_benchmark_fast_tick_enabled;
    const uint8_t* saved_generated_override = generated->joypad_override;
    const uint8_t* saved_interpreted_override = interpreted->joypad_override;
    vexa_instruction_count = 0;
    vexa_instruction_limit = 0;
    vexa_benchmark_fast_tick_enabled = 0;
    // Both words start fully released. The first apply therefore raises the interrupt for any
    // button held from frame 0 whose group is selected.
    uint16_t generated_word = 0xFFFF;
    uint16_t interpreted_word = 0xFFFF;
    const auto apply_script = [&] {
        gb_diff_apply_input_state(&script, generated, &generated_word);
        gb_diff_apply_input_state(&script, interpreted, &interpreted_word);
    };
    // Without a script, the overrides are left as they were.
    if (has_script) {
        generated->joypad_override = reinterpret_cast<const uint8_t*>(&generated_word);
        interpreted->joypad_override = reinterpret_cast<const uint8_t*>(&interpreted_word);
        // Applied once before the loop. The repeat at the top of step 1 sees an unchanged word, so
        // the interrupt is not raised twice.
        apply_script();
    }

    bool matched = false;
    uint64_t frames = 0;
    uint16_t logged_bank = kNoFallbackLogged;
    uint16_t logged_pc = kNoFallbackLogged;
    for (uint64_t n = 1;; ++n) {
        // Reapplied before each step so cycle entries follow total_cycles, which each context
        // reads from itself.
        if (has_script) apply_script();
        const uint16_t pc = generated->pc;
        const uint16_t bank = gb_resolve_rom_bank(generated, pc);
        const uint8_t opcode[3] = {gb_read8(generated, pc), gb_read8(generated, static_cast<uint16_t>(pc + 1)),
                                   gb_read8(generated, static_cast<uint16_t>(pc + 2))};

        // The generated side steps first, from the PC and bytes captured above; the interpreter
        // then steps from its own state.
        gb_debug_step(generated, static_cast<int>(GuestStepMode::Generated));
        gb_debug_step(interpreted, static_cast<int>(GuestStepMode::Interpreter));

        if (n == opt.inject_mismatch_step) {
            // Flipping bit 0 of the interpreter's A after step n makes that step's comparison
            // fail, which exercises the mismatch report. Since n starts at 1, a value of 0 never
            // matches.
            interpreted->a ^= 0x01;
            std::fprintf(stderr, "[DIFF] Injected mismatch at step %llu\n", static_cast<unsigned long long>(n));
        }

        // gb_debug_step clears fallback_taken first, so it tells about this step only.
        if (generated->fallback_taken) {
            const uint16_t fallback_bank = generated->last_fallback_bank;
            const uint16_t fallback_pc = generated->last_fallback_pc;
            // A site is logged only when it differs from the last logged one. Repeats of one site
            // log once, while alternating sites log every time.
            if (opt.log_fallbacks && (fallback_bank != logged_bank || fallback_pc != logged_pc)) {
                std::fprintf(stderr, "[DIFF] Generated fallback to interpreter at %03X:%04X\n", fallback_bank,
                             fallback_pc);
                // Code bytes are dumped only for fallback PCs at 0x8000 and above.
                if (fallback_pc >= 0x8000) {
                    gb_diff_print_code_bytes(stderr, "Generated fallback", generated, fallback_pc);
                }
                logged_bank = fallback_bank;
                logged_pc = fallback_pc;
            }
            if (opt.fail_on_fallback) {
                std::snprintf(message, sizeof(message), "generated fallback to interpreter at %03X:%04X",
                              fallback_bank, fallback_pc);
                // Step n failed, so only n - 1 steps count as done.
                fill_result(result, false, n - 1, frames, n, fallback_pc, fallback_bank, message);
                std::fprintf(stderr, "[DIFF] %s\n", message);
                break;
            }
        }

        // This runs after the fallback check, so a fatal fallback is reported even when both
        // states agree.
        if (!gb_diff_compare_contexts(generated, interpreted, opt.compare_memory != 0, message)) {
            gb_diff_print_mismatch(stderr, n, bank, pc, opcode, message, generated, interpreted);
            fill_result(result, false, n - 1, frames, n, pc, bank, message);
            break;
        }

        // The comparison has made sure both frame_done bytes agree.
        if (generated->frame_done && interpreted->frame_done) {
            // Both frames are reset; the frame clock is then advanced and the script reapplied, so
            // entries starting in the new frame apply before the next step.
            gb_reset_frame(generated);
            gb_reset_frame(interpreted);
            if (has_script) {
                ++script.current_frame;
                apply_script();
            }
            ++frames;
            // Checked before the step limit; when both are reached on the same step, the frame
            // path reports it.
            if (opt.frame_limit != 0 && frames >= opt.frame_limit) {
                fill_matched(result, generated, n, frames);
                log_matched(n, frames);
                matched = true;
                break;
            }
        }

        // Progress lines every progress_interval steps; 0 turns them off.
        if (opt.progress_interval != 0 && n % opt.progress_interval == 0) {
            const uint16_t now_bank = gb_resolve_rom_bank(generated, generated->pc);
            if (step_limit != 0) {
                std::fprintf(stderr, "[DIFF] Matched %llu/%llu steps at %03X:%04X (frames=%llu)\n",
                             static_cast<unsigned long long>(n), static_cast<unsigned long long>(step_limit), now_bank,
                             generated->pc, static_cast<unsigned long long>(frames));
            } else {
                std::fprintf(stderr, "[DIFF] Matched %llu steps at %03X:%04X (frames=%llu)\n",
                             static_cast<unsigned long long>(n), now_bank, generated->pc,
                             static_cast<unsigned long long>(frames));
            }
        }

        // Checked last, after step n's frame bookkeeping.
        if (step_limit != 0 && n >= step_limit) {
            log_matched(n, frames);
            fill_matched(result, generated, n, frames);
            matched = true;
            break;
        }
    }

    // Restores what was saved before the loop, on every break from it.
    generated->joypad_override = saved_generated_override;
    interpreted->joypad_override = saved_interpreted_override;
    vexa_instruction_count = saved_count;
    vexa_instruction_limit = saved_limit;
    vexa_benchmark_fast_tick_enabled = saved_fast_tick;
    return matched;
}
