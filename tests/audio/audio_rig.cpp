/*
 * Wraps a sound-unit context for tests. The constructor registers the rig's sample vector in a map
 * keyed by context, and the static sample callback looks that map up, so each sample lands in its
 * own rig's vector. After each span, run moves the rig's divider on, and in double speed its phase
 * as well.
 */
#include "audio_rig.h"

#include <map>

#include "core/platform_callbacks.h"

namespace {
std::map<GBContext*, std::vector<StereoFrame>*>& sinks() {
    static std::map<GBContext*, std::vector<StereoFrame>*> map;
    return map;
}
}  // namespace

AudioRig::AudioRig(const GBConfig* config) {
    ctx_ = gb_context_create(config);
    if (!ctx_) return;
    sinks()[ctx_] = &samples_;
    GBPlatformCallbacks callbacks{};
    callbacks.audio_sample = &AudioRig::on_sample;
    gb_set_platform_callbacks(ctx_, &callbacks);
}

AudioRig::~AudioRig() {
    sinks().erase(ctx_);
    gb_context_destroy(ctx_);
}

void AudioRig::on_sample(GBContext* ctx, int16_t left, int16_t right) {
    auto it = sinks().find(ctx);
    if (it != sinks().end()) it->second->push_back({left, right});
}

void AudioRig::run(uint32_t increments) {
    gb_audio_step_timed(ctx_, div_, increments, double_speed_, phase_);
    div_ = static_cast<uint16_t>(div_ + increments);
    // The phase keeps only the parity of all increments handed over while in double speed.
    if (double_speed_) phase_ = static_cast<uint8_t>((phase_ + increments) & 1);
}

void hold_channel1_high(AudioRig& rig) {
    rig.write(0xFF25, 0x11);
    rig.write(0xFF24, 0x77);
    rig.write(0xFF11, 0xC0);
    rig.write(0xFF12, 0xF0);
    rig.write(0xFF13, 0x00);
    rig.write(0xFF14, 0x80);
    rig.apu().ch1_duty_pos = 1;
}
