// The audio output: a single-producer single-consumer ring between the emulation thread and SDL's audio
// thread, the output device, and the statistics the ring feeds.
#include "platform/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_stats.h"
#include "platform/frontend.h"
#include "platform/platform_sdl.h"

namespace {

// Plain bool: only the main thread reads it, through audio_output_should_run.
bool g_audio_output_enabled = true;
// Atomic because the audio callback reads it on every pull.
std::atomic<bool> g_audio_muted{false};
std::atomic<int> g_audio_volume_percent{100};
uint32_t g_audio_latency_ms = GB_AUDIO_DEFAULT_LATENCY_MS;
std::string g_audio_target_device_name;
std::string g_audio_active_device_name;
std::vector<std::string> g_audio_output_devices;
// 0 means no device is open; most device calls in this file check for it first.
SDL_AudioDeviceID g_audio_device = 0;
// Holds the requested rate until a device reports its own, and is restored to that rate on close.
uint32_t g_audio_device_sample_rate = GB_AUDIO_SAMPLE_RATE;
uint32_t g_audio_device_buffer_samples = 0;
// Frames that must be queued before playback starts; 0 with no device, so the first published
// batch marks the ring started.
uint32_t g_audio_start_threshold = 0;
// Half the start threshold, but never below 1; see apply_audio_latency.
uint32_t g_audio_low_watermark = 0;

// Push refuses a frame when `next` would equal the read position, so one slot always stays empty.
// The ring therefore holds at most GB_AUDIO_RING_FRAMES - 1 frames, and equal positions always
// mean empty.
constexpr uint32_t kRingMask = GB_AUDIO_RING_FRAMES - 1;
static_assert((GB_AUDIO_RING_FRAMES & kRingMask) == 0, "the ring wraps by masking");
// The shared write position is stored only once per 32 pushed frames. Frames pushed after the last
// batch stay invisible to the consumer until publish_audio_write_batch runs.
constexpr uint32_t kPublishBatch = 32;
// Requested frames per callback; the device may grant another size, which is read back after
// opening.
constexpr uint32_t kDeviceFrames = 2048;
constexpr uint32_t kMaxStartThreshold = 8192;
// Latency trim: the fill's lowest point over a window of published frames (long enough to span the device's
// pulls) is compared with the start threshold; while it is above, one frame in every kTrimSpacing is left out.
constexpr uint32_t kTrimWindowFrames = 8192;
constexpr uint32_t kTrimSpacing = 128;

struct AudioFrame {
    int16_t left, right;
};

AudioFrame g_audio_ring[GB_AUDIO_RING_FRAMES];
// The producer's own position, ahead of g_audio_write_pos by g_audio_pending_write_frames.
uint32_t g_audio_producer_write_pos = 0;
// The published positions. The producer's release store here pairs with the consumer's acquire
// load, and the consumer's store to the read position pairs the other way.
std::atomic<uint32_t> g_audio_write_pos{0};
std::atomic<uint32_t> g_audio_read_pos{0};
uint32_t g_audio_pending_write_frames = 0;
// False until the queue first reaches the start threshold; the device stays paused until then.
bool g_audio_started = false;
std::atomic<uint64_t> g_audio_underruns{0};
// The part of g_audio_underruns already added to the statistics.
uint64_t g_audio_reported_underruns = 0;
// UINT32_MAX so that the first sample of a window becomes its minimum.
uint32_t g_audio_window_min_fill = UINT32_MAX;
uint32_t g_audio_window_frames = 0;
uint32_t g_audio_trim_countdown = 0;  // frames until the next one left out; 0 while not trimming

// When the write position has wrapped, the ring size is added back; for example write 10 and read
// 16380 give 10 + 16384 - 16380 = 14.
uint32_t queued_between(uint32_t write, uint32_t read) {
    return write >= read ? write - read : write + GB_AUDIO_RING_FRAMES - read;
}

bool stats_counting() { return g_audio_stats.enabled == 1; }

int16_t scale_sample(int16_t sample, int volume) {
    // For example -32768 at 200 percent gives -65536, which is clamped to -32768, while 1 at 50
    // percent truncates to 0.
    const int scaled = sample * volume / 100;  // truncates toward zero
    return static_cast<int16_t>(std::clamp(scaled, -32768, 32767));
}

bool audio_subsystem_running() { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }

// Zeroes the ring and its positions; the caller excludes the audio thread.
void clear_ring() {
    // Relaxed stores are enough because the caller keeps the callback out, either by locking the
    // device or because none is open.
    g_audio_write_pos.store(0, std::memory_order_relaxed);
    g_audio_read_pos.store(0, std::memory_order_relaxed);
    g_audio_producer_write_pos = 0;
    g_audio_pending_write_frames = 0;
    std::memset(g_audio_ring, 0, sizeof(g_audio_ring));
    g_audio_started = false;
    g_audio_window_min_fill = UINT32_MAX;
    g_audio_window_frames = 0;
    g_audio_trim_countdown = 0;
}

void count_dropped() {
    if (stats_counting()) {
        ++g_audio_stats.window_dropped;
        ++g_audio_stats.total_dropped;
    }
}

// A device that drains a little slower than the emulation produces would let the queue, and with it the
// delay of the sound behind the picture, grow without end.
void track_latency(uint32_t queued, uint32_t published) {
    g_audio_window_min_fill = std::min(g_audio_window_min_fill, queued);
    g_audio_window_frames += published;
    // The window lasts at least kTrimWindowFrames frames or two device buffers. With a 2048-frame
    // buffer, 2 * 2048 = 4096 is less than 8192, so 8192 frames are used.
    if (g_audio_window_frames < std::max(kTrimWindowFrames, 2 * g_audio_device_buffer_samples)) return;
    // Without a device there is no threshold and nothing to aim at.
    const bool too_late = g_audio_start_threshold != 0 && g_audio_window_min_fill > g_audio_start_threshold;
    // An ongoing trim keeps its countdown rather than restarting it, so the one-in-128 spacing
    // continues evenly.
    if (!too_late) {
        g_audio_trim_countdown = 0;
    } else if (g_audio_trim_countdown == 0) {
        g_audio_trim_countdown = kTrimSpacing;
    }
    g_audio_window_min_fill = UINT32_MAX;
    g_audio_window_frames = 0;
}

}  // namespace

bool audio_output_enabled(void) { return g_audio_output_enabled; }
void set_audio_output_enabled(bool on) { g_audio_output_enabled = on; }
bool audio_muted(void) { return g_audio_muted.load(); }
void set_audio_muted(bool muted) { g_audio_muted.store(muted); }
int audio_volume_percent(void) { return g_audio_volume_percent.load(); }
void set_audio_volume_percent(int percent) { g_audio_volume_percent.store(percent); }
uint32_t audio_latency_ms(void) { return g_audio_latency_ms; }
void set_audio_latency_ms(uint32_t ms) { g_audio_latency_ms = ms; }
const std::string& audio_target_device_name(void) { return g_audio_target_device_name; }
void set_audio_target_device_name(const std::string& name) { g_audio_target_device_name = name; }

SDL_AudioDeviceID audio_output_device(void) { return g_audio_device; }
const std::string& audio_active_device_name(void) { return g_audio_active_device_name; }
const std::vector<std::string>& audio_output_devices(void) { return g_audio_output_devices; }

GBAudioDeviceInfo audio_device_info(void) {
    return {g_audio_device_sample_rate, g_audio_device_buffer_samples, g_audio_start_threshold, g_audio_low_watermark};
}

void set_audio_device_format(uint32_t sample_rate, uint32_t buffer_samples) {
    g_audio_device_sample_rate = sample_rate;
    g_audio_device_buffer_samples = buffer_samples;
}

uint32_t audio_queued_frames(void) {
    return queued_between(g_audio_write_pos.load(std::memory_order_acquire),
                          g_audio_read_pos.load(std::memory_order_acquire));
}

uint64_t audio_underrun_frames(void) { return g_audio_underruns.load(std::memory_order_relaxed); }

// For example 80 ms at 44100 Hz gives (3528000 + 999) / 1000 = 3528 frames. 10 ms gives 441, which
// is raised to a 2048-frame buffer. 500 ms gives 22050, which is capped at 8192. The + 999 rounds
// a partial frame up.
uint32_t audio_start_threshold_for(uint32_t latency_ms, uint32_t rate, uint32_t buffer_frames) {
    if (rate == 0) rate = GB_AUDIO_SAMPLE_RATE;
    if (buffer_frames == 0) buffer_frames = 512;
    const uint64_t frames = (static_cast<uint64_t>(latency_ms) * rate + 999) / 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(frames, buffer_frames), kMaxStartThreshold));
}

void apply_audio_latency(void) {
    g_audio_start_threshold =
        audio_start_threshold_for(g_audio_latency_ms, g_audio_device_sample_rate, g_audio_device_buffer_samples);
    // For example a threshold of 3528 gives a watermark of 1764.
    g_audio_low_watermark = std::max<uint32_t>(g_audio_start_threshold / 2, 1);
}

bool audio_output_should_run(void) {
    const int speed = frontend_speed_percent();
    // A speed of zero or below counts as normal speed.
    const bool speed_is_100 = speed <= 0 || speed == 100;
    return g_audio_device != 0 && g_audio_output_enabled && !gb_platform_is_headless() && !frontend_app_suspended() &&
           speed_is_100 && !frontend_fast_forward_active() && !frontend_max_speed_mode();
}

void refresh_audio_device_pause_state(void) {
    if (g_audio_device == 0) return;
    // A device that should run stays paused until the ring has started, so playback never begins
    // on a nearly empty queue.
    SDL_PauseAudioDevice(g_audio_device, audio_output_should_run() && g_audio_started ? 0 : 1);
}

bool audio_output_needs_catch_up(void) {
    return audio_output_should_run() && g_audio_started && audio_queued_frames() < g_audio_low_watermark;
}

void publish_audio_write_batch(void) {
    if (g_audio_pending_write_frames == 0) return;
    // The release store makes the frames already written to the ring visible before the consumer
    // can see the new position.
    g_audio_write_pos.store(g_audio_producer_write_pos, std::memory_order_release);
    if (stats_counting()) {
        g_audio_stats.window_queued += g_audio_pending_write_frames;
        g_audio_stats.total_queued += g_audio_pending_write_frames;
    }
    const uint32_t published = g_audio_pending_write_frames;
    g_audio_pending_write_frames = 0;
    // Measured after publishing, so the count includes the batch just released.
    const uint32_t queued = audio_queued_frames();
    if (g_audio_started) {
        track_latency(queued, published);
    } else if (queued >= g_audio_start_threshold) {
        g_audio_started = true;
        refresh_audio_device_pause_state();
    }
}

bool audio_ring_push(int16_t left, int16_t right) {
    const uint32_t next = (g_audio_producer_write_pos + 1) & kRingMask;
    // When the ring is full, pending frames are published so the consumer can drain them, and the
    // new frame is dropped.
    if (next == g_audio_read_pos.load(std::memory_order_acquire)) {
        publish_audio_write_batch();
        count_dropped();
        return false;
    }
    // Single frames, spread out, are not heard; a late burst of drops from a full ring would be.
    if (g_audio_trim_countdown != 0 && --g_audio_trim_countdown == 0) {
        g_audio_trim_countdown = kTrimSpacing;
        count_dropped();
        return false;
    }
    g_audio_ring[g_audio_producer_write_pos] = {left, right};
    g_audio_producer_write_pos = next;
    if (++g_audio_pending_write_frames >= kPublishBatch) publish_audio_write_batch();
    return true;
}

uint32_t audio_ring_pull(int16_t* out, uint32_t frames, bool muted, int volume) {
    // Relaxed is enough because only this consumer ever stores the read position.
    const uint32_t read = g_audio_read_pos.load(std::memory_order_relaxed);
    const uint32_t available = queued_between(g_audio_write_pos.load(std::memory_order_acquire), read);
    const uint32_t n = std::min(available, frames);
    const bool silent = muted || volume <= 0;
    // At most two runs: up to the end of the ring, then from its start.
    uint32_t done = 0;
    while (done < n) {
        const uint32_t at = (read + done) & kRingMask;
        // For example read 16380 with n 10 copies 4 frames up to the ring's end, then 6 from slot
        // 0.
        const uint32_t run = std::min(n - done, GB_AUDIO_RING_FRAMES - at);
        int16_t* dst = out + static_cast<size_t>(done) * 2;
        if (silent) {
            // Muted output still advances the read position, so the queue keeps draining while
            // silent.
            std::memset(dst, 0, static_cast<size_t>(run) * sizeof(AudioFrame));
        } else if (volume == 100) {
            // At 100 percent the frames are copied unchanged, left then right, which is the
            // interleaved stereo layout the device asked for.
            std::memcpy(dst, &g_audio_ring[at], static_cast<size_t>(run) * sizeof(AudioFrame));
        } else {
            for (uint32_t i = 0; i < run; ++i) {
                dst[i * 2] = scale_sample(g_audio_ring[at + i].left, volume);
                dst[i * 2 + 1] = scale_sample(g_audio_ring[at + i].right, volume);
            }
        }
        done += run;
    }
    // Any shortfall is filled with silence and counted as underrun frames for the main thread to
    // report.
    if (n < frames) {
        std::memset(out + static_cast<size_t>(n) * 2, 0, static_cast<size_t>(frames - n) * sizeof(AudioFrame));
        g_audio_underruns.fetch_add(frames - n, std::memory_order_relaxed);
    }
    // The release store hands the consumed slots back to the producer's full-ring check.
    g_audio_read_pos.store((read + n) & kRingMask, std::memory_order_release);
    return n;
}

void sdl_audio_callback(void*, Uint8* stream, int length) {
    const bool muted = g_audio_muted.load(std::memory_order_relaxed);
    const int volume = g_audio_volume_percent.load(std::memory_order_relaxed);
    // Four bytes make one stereo frame, so for example 8192 bytes are 2048 frames.
    const uint32_t frames = length > 0 ? static_cast<uint32_t>(length) / sizeof(AudioFrame) : 0;
    audio_ring_pull(reinterpret_cast<int16_t*>(stream), frames, muted, volume);
}

void on_audio_sample(GBContext*, int16_t left, int16_t right) {
    // Samples that arrive while the output should not run are discarded, not queued.
    if (!audio_output_should_run()) return;
    audio_ring_push(left, right);
}

void update_audio_stats_from_ring(void) {
    const uint64_t underruns = g_audio_underruns.load(std::memory_order_relaxed);
    if (underruns != g_audio_reported_underruns) {
        const uint64_t fresh = underruns - g_audio_reported_underruns;
        // The new underruns since the last report are folded to 32 bits before they are added to
        // the window and total counters.
        const uint32_t folded = static_cast<uint32_t>(std::min<uint64_t>(fresh, 0xFFFFFFFFu));
        if (stats_counting()) {
            g_audio_stats.window_underruns += folded;
            g_audio_stats.total_underruns += folded;
        }
        g_audio_reported_underruns = underruns;
    }
    audio_stats_update_buffer(audio_queued_frames(), GB_AUDIO_RING_FRAMES, g_audio_device_sample_rate);
}

void reset_audio_output_buffer(bool keep_counters) {
    if (g_audio_device != 0) {
        // Holding the device lock keeps the callback out while the ring and its positions are
        // reset.
        SDL_LockAudioDevice(g_audio_device);
        clear_ring();
        update_audio_stats_from_ring();
        // Clearing left the ring unstarted, so this pauses the device until the queue refills to
        // the threshold.
        refresh_audio_device_pause_state();
        SDL_UnlockAudioDevice(g_audio_device);
    } else {
        clear_ring();
        update_audio_stats_from_ring();
    }
    if (!keep_counters) {
        // The reported count is reset along with the total, so the next difference starts from
        // zero.
        g_audio_underruns.store(0, std::memory_order_relaxed);
        g_audio_reported_underruns = 0;
    }
}

bool open_audio_output_device(const char* name, bool keep_counters) {
    SDL_AudioSpec want = {};
    want.freq = GB_AUDIO_SAMPLE_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = sdl_audio_callback;
    SDL_AudioSpec have = {};
    // SDL converts to the hardware's format, so the callback always sees what it asked for. Devices open paused.
    g_audio_device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (g_audio_device == 0) return false;

    // The device's actual rate and buffer size replace the requested ones, because the threshold
    // is computed from them next.
    g_audio_device_sample_rate = static_cast<uint32_t>(have.freq);
    g_audio_device_buffer_samples = have.samples;
    // A null or empty name means the system default device.
    g_audio_active_device_name = name && *name ? name : "System Default";
    apply_audio_latency();
    // The ring restarts empty against the new threshold, and the device stays paused until the
    // ring is refilled.
    reset_audio_output_buffer(keep_counters);
    std::fprintf(stderr,
                 "[SDL] Audio initialized: %d Hz, %d channels, device '%s', buffer %d samples, target latency %u "
                 "ms\n",
                 have.freq, have.channels, g_audio_active_device_name.c_str(), have.samples, g_audio_latency_ms);
    return true;
}

void close_audio_output_device(void) {
    if (g_audio_device != 0) SDL_CloseAudioDevice(g_audio_device);
    g_audio_device = 0;
    g_audio_started = false;
    g_audio_start_threshold = 0;
    g_audio_low_watermark = 0;
    g_audio_device_sample_rate = GB_AUDIO_SAMPLE_RATE;
    g_audio_device_buffer_samples = 0;
    g_audio_active_device_name.clear();
}

void reopen_audio_output_device(bool keep_counters) {
    if (!audio_subsystem_running()) return;
    const std::string target = g_audio_target_device_name;
    close_audio_output_device();
    // A requested device that fails to open falls back to the default; an empty target goes to the
    // default directly.
    if (!target.empty()) {
        if (open_audio_output_device(target.c_str(), keep_counters)) return;
        std::fprintf(stderr, "[SDL] Failed to open requested audio device '%s': %s. Falling back to default output.\n",
                     target.c_str(), SDL_GetError());
    }
    if (!open_audio_output_device(nullptr, keep_counters)) {
        std::fprintf(stderr, "[SDL] Failed to open audio: %s\n", SDL_GetError());
    }
}

void refresh_audio_output_devices(void) {
    // The list is cleared first, so a stopped audio subsystem leaves it empty.
    g_audio_output_devices.clear();
    if (!audio_subsystem_running()) return;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        // Unnamed entries are skipped, so positions in this list need not match SDL's device
        // indices.
        if (name && *name) g_audio_output_devices.emplace_back(name);
    }
}

void clear_audio_output_devices(void) { g_audio_output_devices.clear(); }
