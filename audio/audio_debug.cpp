/*
 * Records the sound unit's output in two independent, process-wide forms: a raw file of
 * interleaved 16-bit stereo frames, and a text trace of register writes, per-second summaries and
 * state dumps. Each produced sample enters through audio_debug_on_sample, which runs the trace
 * bookkeeping first and the raw capture second. Register writes enter through
 * audio_debug_log_write. Both files are opened lazily on first use. audio_debug_capture_reset is
 * the one place that flushes, closes and zeroes everything, so toggling either switch restarts
 * both outputs. Frames collect in a fixed buffer and reach disk only through
 * audio_debug_capture_flush.
 */
#include "audio/audio_debug.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "audio/apu.h"
#include "audio/apu_internal.h"
#include "core/context.h"

namespace {

constexpr int32_t kDefaultCaptureFrames = 441000;  // ten seconds
// Frames held before a write; capture_sample flushes when the count reaches this, so the buffer
// index never runs past it.
constexpr int kCaptureBufferFrames = 2048;
constexpr const char* kRawFileName = "debug_audio.raw";
constexpr const char* kTraceFileName = "debug_audio_trace.log";

// The raw file holds little-endian frames written straight from the buffer.
static_assert(std::endian::native == std::endian::little);

// One stereo frame in file order, left then right; the assert below keeps it free of padding, so
// an fwrite of the array matches the file layout.
struct Frame {
    int16_t left;
    int16_t right;
};
static_assert(sizeof(Frame) == 4);

uint8_t g_audio_debug_enabled = 0;
uint8_t g_audio_debug_trace_enabled = 0;
// Stop point of the raw capture in frames; gb_audio_set_debug_capture_seconds keeps it at most
// 0x7FFFFFFF.
int32_t g_debug_capture_limit_samples = kDefaultCaptureFrames;
FILE* g_debug_audio_file = nullptr;
Frame g_debug_audio_buffer[kCaptureBufferFrames];
// Frames waiting in the buffer, unlike g_debug_sample_count, which counts every frame captured
// since the last reset and is the one compared against the limit.
int32_t g_debug_audio_buffer_count = 0;
int32_t g_debug_sample_count = 0;

FILE* g_debug_audio_trace_file = nullptr;
uint64_t g_debug_trace_total_samples = 0;
// The window fields count samples since the last per-second summary; reset_trace_window clears
// them, while the total keeps running until a capture reset.
uint32_t g_debug_trace_window_samples = 0;
uint32_t g_debug_trace_window_nonzero = 0;
uint32_t g_debug_trace_window_channel_nonzero[4] = {};
int32_t g_debug_trace_window_peak = 0;
// Set by the first sample whose filtered output is non-zero, so the FIRST-NONZERO line and its
// dump appear at most once per reset.
uint8_t g_debug_trace_first_nonzero_logged = 0;

constexpr const char* kRegisterNames[] = {
    "NR10", "NR11", "NR12", "NR13", "NR14", "WAVE", "NR21", "NR22", "NR23", "NR24", "NR30", "NR31",
    "NR32", "NR33", "NR34", "WAVE", "NR41", "NR42", "NR43", "NR44", "NR50", "NR51", "NR52",
};

// Maps an address to its label by offset from 0xFF10: 0xFF24 gives index 20, NR50. An address
// below 0xFF10 wraps the unsigned subtraction to a huge index, so it, like anything past the 23
// entries, falls back to WAVE.
const char* register_name(uint16_t addr) {
    const unsigned index = addr - 0xFF10u;
    return index < std::size(kRegisterNames) ? kRegisterNames[index] : "WAVE";
}

// Lets every log line accept a null context, printing cycle 0.
uint32_t cycles_of(const GBContext* ctx) { return ctx ? ctx->cycles : 0; }

void reset_trace_window() {
    g_debug_trace_window_samples = 0;
    g_debug_trace_window_nonzero = 0;
    std::fill(std::begin(g_debug_trace_window_channel_nonzero), std::end(g_debug_trace_window_channel_nonzero), 0u);
    g_debug_trace_window_peak = 0;
}

// Counts one sample into the current window; the non-zero tests use the filtered values before
// clamping, while the peak uses the clamped outputs.
void trace_sample(const GBContext* ctx, const GBAudio* apu, int16_t left, int16_t right, int32_t filtered_left,
                  int32_t filtered_right, const int32_t amplitudes[4]) {
    // Widened before abs so that -32768 yields 32768.
    const int32_t peak = std::max(std::abs(int32_t{left}), std::abs(int32_t{right}));
    ++g_debug_trace_total_samples;
    ++g_debug_trace_window_samples;
    const bool nonzero = filtered_left != 0 || filtered_right != 0;
    if (nonzero) ++g_debug_trace_window_nonzero;
    for (int ch = 0; ch < 4; ++ch) {
        if (amplitudes[ch] != 0) ++g_debug_trace_window_channel_nonzero[ch];
    }
    g_debug_trace_window_peak = std::max(g_debug_trace_window_peak, peak);

    if (nonzero && !g_debug_trace_first_nonzero_logged) {
        g_debug_trace_first_nonzero_logged = 1;
        audio_debug_trace_log(
            "[FIRST-NONZERO] sample=%llu time_ms=%.2f cyc=%u left=%d right=%d ch=[%d,%d,%d,%d]\n",
            static_cast<unsigned long long>(g_debug_trace_total_samples),
            g_debug_trace_total_samples * 1000.0 / apu::kSampleRate, cycles_of(ctx), left, right, amplitudes[0],
            amplitudes[1], amplitudes[2], amplitudes[3]);
        audio_debug_dump_state(ctx, apu, "first-nonzero");
    }
    // A window closes after exactly kSampleRate samples, one emulated second of output; the SECOND
    // number is the total divided by the rate, so the first summary reads SECOND 1.
    if (g_debug_trace_window_samples == apu::kSampleRate) {
        const uint32_t* ch = g_debug_trace_window_channel_nonzero;
        audio_debug_trace_log("[SECOND %llu] cyc=%u nonzero=%u/%u peak=%d ch1=%u ch2=%u ch3=%u ch4=%u\n",
                              static_cast<unsigned long long>(g_debug_trace_total_samples / apu::kSampleRate),
                              cycles_of(ctx), g_debug_trace_window_nonzero, g_debug_trace_window_samples,
                              g_debug_trace_window_peak, ch[0], ch[1], ch[2], ch[3]);
        audio_debug_dump_state(ctx, apu, "second-summary");
        // Cleared after the dump; the running total and the first-nonzero flag are kept.
        reset_trace_window();
    }
}

// Appends one frame to the raw capture. The file is opened with wb, which truncates any earlier
// capture, only while none is open; if the open fails the frame is dropped without being counted.
void capture_sample(int16_t left, int16_t right) {
    if (!g_debug_audio_file) {
        g_debug_audio_file = std::fopen(kRawFileName, "wb");
        if (!g_debug_audio_file) return;  // tried again with the next sample
    }
    g_debug_audio_buffer[g_debug_audio_buffer_count++] = Frame{left, right};
    ++g_debug_sample_count;
    // A full buffer is written at once, so a flush moves at most kCaptureBufferFrames frames.
    if (g_debug_audio_buffer_count == kCaptureBufferFrames) audio_debug_capture_flush();
    // On reaching the limit the tail is written and the file closed; audio_debug_on_sample then
    // stops calling here because the count is no longer below the limit, so the file is not
    // reopened and truncated until a reset clears the count.
    if (g_debug_sample_count >= g_debug_capture_limit_samples) {
        audio_debug_capture_flush();
        std::printf("[AUDIO] Debug capture complete. Wrote %d samples to %s\n", g_debug_sample_count, kRawFileName);
        std::fclose(g_debug_audio_file);
        g_debug_audio_file = nullptr;
    }
}

// Clears through the reference so the next lazy open sees null.
void close_file(FILE*& file) {
    if (file) std::fclose(file);
    file = nullptr;
}

}  // namespace

// Resets only when the switch changes; because the reset closes both files, turning capture on or
// off also restarts the trace log, which reopens with w on its next line. Setting the same value
// again keeps both running.
void gb_audio_set_debug(bool enabled) {
    const uint8_t value = enabled ? 1 : 0;
    if (value != g_audio_debug_enabled) audio_debug_capture_reset();
    g_audio_debug_enabled = value;
    if (enabled) std::printf("[AUDIO] Debug audio capture enabled\n");
}

// Zero restores the default; otherwise seconds become frames in 64 bits and are capped at
// 0x7FFFFFFF so the int32 limit cannot wrap negative.
void gb_audio_set_debug_capture_seconds(uint32_t seconds) {
    if (seconds == 0) {
        g_debug_capture_limit_samples = kDefaultCaptureFrames;
        return;
    }
    const uint64_t frames = uint64_t{seconds} * apu::kSampleRate;
    g_debug_capture_limit_samples = static_cast<int32_t>(std::min<uint64_t>(frames, 0x7FFFFFFF));
}

int32_t audio_debug_capture_limit(void) { return g_debug_capture_limit_samples; }

void gb_audio_set_debug_trace(bool enabled) {
    const uint8_t value = enabled ? 1 : 0;
    if (value != g_audio_debug_trace_enabled) audio_debug_capture_reset();
    g_audio_debug_trace_enabled = value;
    if (enabled) std::printf("[AUDIO] Debug audio trace enabled\n");
}

// Flushes before closing so buffered frames reach the file; afterwards the next captured sample
// opens a fresh raw file and the next trace line a fresh log.
void audio_debug_capture_reset(void) {
    audio_debug_capture_flush();
    close_file(g_debug_audio_file);
    g_debug_sample_count = 0;
    g_debug_audio_buffer_count = 0;
    g_debug_trace_total_samples = 0;
    reset_trace_window();
    g_debug_trace_first_nonzero_logged = 0;
    close_file(g_debug_audio_trace_file);
}

void audio_debug_capture_flush(void) {
    // Without an open file or with an empty buffer nothing happens, so a second call right after a
    // flush writes nothing.
    if (!g_debug_audio_file || g_debug_audio_buffer_count == 0) return;
    std::fwrite(g_debug_audio_buffer, sizeof(Frame), static_cast<size_t>(g_debug_audio_buffer_count),
                g_debug_audio_file);
    std::fflush(g_debug_audio_file);  // the file stays current if the process dies
    g_debug_audio_buffer_count = 0;
}


// Appends one printf-style line while tracing is on, opening the log with w on first use so each
// reset starts an empty file; a failed open drops the line and the next call tries again.
void audio_debug_trace_log(const char* format, ...) {
    if (g_audio_debug_trace_enabled != 1) return;
    if (!g_debug_audio_trace_file) {
        g_debug_audio_trace_file = std::fopen(kTraceFileName, "w");
        if (!g_debug_audio_trace_file) return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(g_debug_audio_trace_file, format, args);
    va_end(args);
    std::fflush(g_debug_audio_trace_file);
}

void audio_debug_dump_state(const GBContext* ctx, const GBAudio* a, const char* reason) {
    // Also needs the sound unit, since every field comes from it; duty is the top two bits of NR11
    // and NR21, and the channel 3 level is bits 5 and 6 of NR32.
    if (g_audio_debug_trace_enabled != 1 || !a) return;
    audio_debug_trace_log(
        "[STATE] cyc=%u reason=%s nr50=%02X nr51=%02X nr52=%02X | ch1 en=%d len=%d vol=%d duty=%d freq=%u pos=%d | "
        "ch2 en=%d len=%d vol=%d duty=%d freq=%u pos=%d | ch3 en=%d len=%d level=%u freq=%u pos=%d | ch4 en=%d "
        "len=%d vol=%d poly=%02X lfsr=%04X\n",
        cycles_of(ctx), reason ? reason : "-", a->nr50, a->nr51, a->nr52, a->ch1_enabled, a->ch1_length,
        a->ch1_volume, a->nr11 >> 6, unsigned{apu::frequency(a->nr13, a->nr14)}, a->ch1_duty_pos, a->ch2_enabled,
        a->ch2_length, a->ch2_volume, a->nr21 >> 6, unsigned{apu::frequency(a->nr23, a->nr24)}, a->ch2_duty_pos,
        a->ch3_enabled, a->ch3_length, unsigned{(a->nr32 >> 5) & 3u}, unsigned{apu::frequency(a->nr33, a->nr34)},
        a->ch3_position, a->ch4_enabled, a->ch4_length, a->ch4_volume, a->nr43, a->ch4_lfsr);
}

void audio_debug_on_sample(const GBContext* ctx, const GBAudio* apu, int16_t left, int16_t right,
                           int32_t filtered_left, int32_t filtered_right, const int32_t amplitudes[4]) {
    // Each switch is tested on its own, and capture additionally stops once the frame count
    // reaches the limit.
    if (g_audio_debug_trace_enabled == 1) {
        trace_sample(ctx, apu, left, right, filtered_left, filtered_right, amplitudes);
    }
    if (g_audio_debug_enabled == 1 && g_debug_sample_count < g_debug_capture_limit_samples) {
        capture_sample(left, right);
    }
}

void audio_debug_log_write(const GBContext* ctx, uint16_t addr, uint8_t value) {
    // Logged only while tracing, labelled by register_name.
    if (g_audio_debug_trace_enabled != 1) return;
    audio_debug_trace_log("[WRITE] cyc=%u addr=%04X %s <= %02X\n", cycles_of(ctx), addr, register_name(addr),
                          value);
}
