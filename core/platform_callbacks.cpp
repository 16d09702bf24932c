/*
 * Installs the host's callback table into the context and forwards audio samples to it.
 */
#include "core/platform_callbacks.h"

#include "core/context.h"
#include "persist/battery.h"

// Saves load only when the new table brings a loader the context lacked, so reinstalling a table
// does not reload them.
void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks) {
    if (!ctx || !callbacks) return;
    const bool had_loader = ctx->callbacks.load_battery_ram != nullptr;
    ctx->callbacks = *callbacks;
    if (!had_loader && ctx->callbacks.load_battery_ram) {
        gb_context_try_load_battery_ram(ctx);
        gb_context_try_load_rtc(ctx);
    }
}

void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right) {
    if (ctx && ctx->callbacks.audio_sample) ctx->callbacks.audio_sample(ctx, left, right);
}
