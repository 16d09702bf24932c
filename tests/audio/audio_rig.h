// A context with a sound unit, driven directly through timed spans, collecting every produced sample.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/apu.h"
#include "core/context.h"

struct StereoFrame {
    int16_t left;
    int16_t right;
    bool operator==(const StereoFrame&) const = default;
};

class AudioRig {
public:
    explicit AudioRig(const GBConfig* config = nullptr);
    ~AudioRig();
    AudioRig(const AudioRig&) = delete;
    AudioRig& operator=(const AudioRig&) = delete;

    GBContext* ctx() const { return ctx_; }
    GBAudio& apu() const { return *ctx_->apu; }
    const std::vector<StereoFrame>& samples() const { return samples_; }
    void clear_samples() { samples_.clear(); }

    void write(uint16_t addr, uint8_t value) { gb_audio_write(ctx_, addr, value); }
    uint8_t read(uint16_t addr) { return gb_audio_read(ctx_, addr); }

    // Hands the unit `increments` divider increments as one span and moves the divider on.
    void run(uint32_t increments);
    // Runs whole frame-sequencer periods; the divider starts aligned, so each ends with one step.
    void run_steps(uint32_t steps) { run(steps * (double_speed_ ? 0x4000u : 0x2000u)); }
    void set_double_speed(bool on) { double_speed_ = on; }
    uint16_t div() const { return div_; }
    void set_div(uint16_t div) { div_ = div; }

private:
    static void on_sample(GBContext* ctx, int16_t left, int16_t right);

    GBContext* ctx_ = nullptr;
    std::vector<StereoFrame> samples_;
    uint16_t div_ = 0;
    uint8_t phase_ = 0;
    bool double_speed_ = false;
};

// Channel 1 on a constant high duty step for a long while: frequency 0 (8192-cycle period), duty 3 at
// position 1, volume 15, routed to both sides at full volume.
void hold_channel1_high(AudioRig& rig);
