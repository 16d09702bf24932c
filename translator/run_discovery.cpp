// Runs a cartridge image on the runtime with no translated code, every instruction in the interpreter, and lists
// where control transfers entered its code: the translator takes those of them that no static analysis reached as
// further entry points (--found).
//
//   orlenvale_discover --rom IMAGE --out FILE [--frames N]
//
// Each model the cartridge runs on (DMG unless it needs the CGB, CGB always) runs N benchmark frames from its
// power-on state, without input, sound, saved files or a running host clock, so that the list depends only on the
// image. FILE gets one "bank:address" line per address, sorted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cartridge.h"
#include "core/context.h"
#include "core/scheduler.h"
#include "core/switches.h"
#include "fallback/dispatch_fallback.h"
#include "generated/dispatch.h"

namespace {

// (bank, address) of every ROM address the dispatcher was sent to.
std::set<std::pair<uint16_t, uint16_t>> g_entered;

constexpr uint64_t kFixedClock = 946684800;  // 2000-01-01, any fixed time

void enter(GBContext* ctx, uint16_t addr, uint16_t bank) {
    g_entered.emplace(addr < 0x4000 ? 0 : bank, addr);
    vexa_execute_dispatch_fallback(ctx, bank, addr, GB_FALLBACK_ADDRESS_NOT_COMPILED, 0);
}

bool run_model(const std::vector<uint8_t>& image, bool cgb, uint64_t frames) {
    const uint8_t flag = image.size() > 0x143 ? image[0x143] : 0;
    GBConfig config;
    gb_default_config(&config);
    config.cgb_supported = (flag & 0x80) ? 1 : 0;
    config.cgb_required = flag == 0xC0 ? 1 : 0;
    config.model = cgb ? GB_MODEL_CGB : GB_MODEL_DMG;
    config.cgb_compatibility_mode = cgb && !config.cgb_supported ? 1 : 0;
    config.audio_enabled = 0;
    config.rtc_override_enabled = 1;
    config.rtc_override_time = kFixedClock;
    config.ignore_rtc_persistence = 1;

    GBContext* ctx = gb_context_create(&config);
    if (!ctx || !gb_context_load_rom(ctx, image.data(), image.size())) {
        gb_context_destroy(ctx);
        return false;
    }
    ctx->mbc_type = image.size() > 0x147 ? image[0x147] : 0;
    gb_context_reset(ctx, true);
    for (uint64_t f = 0; f < frames; ++f) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done) gb_run_cycles(ctx, 0xFFFFFFFFu);
    }
    gb_context_destroy(ctx);
    return true;
}

bool parse_frames(const char* s, uint64_t* out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (!end || *end || v == 0 || v > 1000000) return false;
    *out = v;
    return true;
}

}  // namespace

// Every ROM page sends its addresses to the interpreter, noting them on the way.
#define VX_NOTED_PAGE(p) \
    void Orlenvale_dispatch_##p(GBContext* ctx, uint16_t addr, uint16_t bank) { enter(ctx, addr, bank); }
#define VX_NOTED_PAGES16(h)                                                                                   \
    VX_NOTED_PAGE(h##0) VX_NOTED_PAGE(h##1) VX_NOTED_PAGE(h##2) VX_NOTED_PAGE(h##3) VX_NOTED_PAGE(h##4)       \
    VX_NOTED_PAGE(h##5) VX_NOTED_PAGE(h##6) VX_NOTED_PAGE(h##7) VX_NOTED_PAGE(h##8) VX_NOTED_PAGE(h##9)       \
    VX_NOTED_PAGE(h##a) VX_NOTED_PAGE(h##b) VX_NOTED_PAGE(h##c) VX_NOTED_PAGE(h##d) VX_NOTED_PAGE(h##e)       \
    VX_NOTED_PAGE(h##f)
VX_NOTED_PAGES16(0)
VX_NOTED_PAGES16(1)
VX_NOTED_PAGES16(2)
VX_NOTED_PAGES16(3)
VX_NOTED_PAGES16(4)
VX_NOTED_PAGES16(5)
VX_NOTED_PAGES16(6)
VX_NOTED_PAGES16(7)
#undef VX_NOTED_PAGES16
#undef VX_NOTED_PAGE

int main(int argc, char** argv) {
    std::string rom, out;
    uint64_t frames = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rom" && has_value) {
            rom = argv[++i];
        } else if (a == "--out" && has_value) {
            out = argv[++i];
        } else if (a == "--frames" && has_value && parse_frames(argv[i + 1], &frames)) {
            ++i;
        } else {
            rom.clear();
            break;
        }
    }
    if (rom.empty() || out.empty()) {
        std::fprintf(stderr, "usage: orlenvale_discover --rom IMAGE --out FILE [--frames 1..1000000]\n");
        return 2;
    }
    std::ifstream in(rom, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || image.size() < 0x150) {
        std::fprintf(stderr, "orlenvale_discover: cannot read a cartridge image from %s\n", rom.c_str());
        return 1;
    }

    vexa_benchmark_fast_tick_enabled = 1;
    vexa_rgb_framebuffer_enabled = 0;
    const bool needs_cgb = image[0x143] == 0xC0;
    if ((!needs_cgb && !run_model(image, false, frames)) || !run_model(image, true, frames)) {
        std::fprintf(stderr, "orlenvale_discover: the runtime refused %s\n", rom.c_str());
        return 1;
    }

    std::string text = "# entered in runs of " + std::to_string(frames) + " frames\n";
    for (const auto& [bank, addr] : g_entered) {
        char line[16];
        std::snprintf(line, sizeof line, "%02X:%04X\n", bank, addr);
        text += line;
    }
    const std::string tmp = out + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!f || std::fclose(f) != 0 || !written || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "orlenvale_discover: cannot write %s\n", out.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
