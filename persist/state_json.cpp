/*
 * Writes a fixed-layout JSON snapshot of a GBContext to a file. gb_context_write_state_json opens
 * the path, and write_document emits the whole document through one Writer. Registers, PPU line
 * and mode, clock, memory slices, host configuration and the transaction summary are printed in
 * that order. Byte arrays become comma-separated decimal lists, and strings taken from the context
 * pass through json_string. Success also requires a clean flush and close; otherwise a partial
 * regular file is deleted.
 */
#include "persist/state_json.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "core/context.h"
#include "ppu/ppu.h"

namespace {

// Stops at the first write that produces nothing, so a full disk ends the document instead of garbling it.
struct Writer {
    std::FILE* file;
    bool ok = true;

    // Once `ok` is false, every later call returns at once, so nothing after the failed write is
    // printed. The output is buffered, so a disk error may first appear at the caller's fflush and
    // ferror checks rather than here.
    __attribute__((format(printf, 2, 3))) void put(const char* format, ...) {
        if (!ok) return;
        va_list args;
        va_start(args, format);
        const int n = std::vfprintf(file, format, args);
        va_end(args);
        if (n <= 0) ok = false;
    }

    void bytes(const uint8_t* data, size_t count) {
        // The first element gets no separator; for example the bytes 1, 2, 3 print as "1, 2, 3". A
        // count of zero prints nothing, which leaves an empty array.
        for (size_t i = 0; i < count; ++i) put("%s%u", i == 0 ? "" : ", ", unsigned{data[i]});
    }
};

const char* boolean(bool v) { return v ? "true" : "false"; }

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Any value not listed, including 0, prints as "none", so an unknown code still gives a valid
// string.
const char* outcome_name(uint32_t outcome) {
    switch (outcome) {
        case 1: return "committed";
        case 2: return "aborted";
        case 3: return "validation_failed";
        case 4: return "commit_failed";
        default: return "none";
    }
}

// These strings come from a savestate, that is from outside: bounded by their field and escaped, so that the
// document stays valid JSON whatever the file held. Bytes above 0x7F are escaped too, as they need not be UTF-8.
template <size_t N>
std::string json_string(const char (&field)[N]) {
    std::string out;
    // strnlen stops at N, so a field that fills its array without a terminator is read only up to
    // its end.
    const size_t length = strnlen(field, N);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void write_document(Writer& w, const GBContext* ctx) {
    // The F register is rebuilt from the four flag booleans; for example Z and C set give 0x80 |
    // 0x10 = 144.
    const unsigned f = (ctx->f_z ? 0x80u : 0u) | (ctx->f_n ? 0x40u : 0u) | (ctx->f_h ? 0x20u : 0u) |
                       (ctx->f_c ? 0x10u : 0u);
    // Without a PPU, both ly and ppu_mode print as 0.
    const unsigned ly = ctx->ppu ? ctx->ppu->ly : 0;
    const unsigned mode = ctx->ppu ? ctx->ppu->mode : 0;
    const GBRealTimeClockState& rtc = ctx->rtc;
    w.put("{\n  \"a\": %u,\n  \"f\": %u,\n  \"b\": %u,\n  \"c\": %u,\n  \"d\": %u,\n  \"e\": %u,\n  \"h\": %u,\n  "
          "\"l\": %u,\n  \"sp\": %u,\n  \"pc\": %u,\n  \"cycles\": %u,\n  \"total_cycles\": %llu,\n  "
          "\"completed_frames\": %llu,\n  \"ly\": %u,\n  \"ppu_mode\": %u,\n  \"rtc\": {\"seconds\": %u, \"minutes\": "
          "%u, \"hours\": %u, \"day_low\": %u, \"day_high\": %u, \"cycle_remainder\": %llu, \"active\": %s},\n  "
          "\"hram_ff80_ff90\": [",
          unsigned{ctx->a}, f, unsigned{ctx->b}, unsigned{ctx->c}, unsigned{ctx->d}, unsigned{ctx->e},
          unsigned{ctx->h}, unsigned{ctx->l}, unsigned{ctx->sp}, unsigned{ctx->pc}, ctx->cycles, ull(ctx->total_cycles),
          ull(ctx->completed_frames), ly, mode, unsigned{rtc.s}, unsigned{rtc.m}, unsigned{rtc.h}, unsigned{rtc.dl},
          unsigned{rtc.dh}, ull(rtc.cycle_remainder), boolean(rtc.active != 0));
    // These 17 bytes cover FF80 through FF90 inclusive, so the array repeats the start of the full
    // HRAM array printed next.
    w.bytes(ctx->hram, 17);
    w.put("],\n  \"hram_ff80_fffe\": [");
    w.bytes(ctx->hram, GB_HRAM_SIZE);
    w.put("],\n  \"wram_bank_0_c000_cfff\": [");
    w.bytes(ctx->wram, 0x1000);
    // Always bank 1, whichever bank is mapped at D000 now.
    w.put("],\n  \"wram_bank_1_d000_dfff\": [");
    w.bytes(ctx->wram + 0x1000, 0x1000);
    w.put("],\n  \"eram_a000_a0ff\": [");
    // At most 256 bytes are printed; for example eram_size 8192 prints 256. With no external RAM
    // the array stays empty.
    if (ctx->eram) w.bytes(ctx->eram, static_cast<size_t>(std::min<uint64_t>(ctx->eram_size, 256)));

    const GBHostConfiguration& host = ctx->config.host_configuration;
    const bool present = host.present != 0;
    // When no host configuration is present, both strings print as empty.
    const std::string policy = present ? json_string(host.policy_id) : std::string();
    const std::string sha = present ? json_string(host.sha256) : std::string();
    const GBSemanticTransaction& tx = ctx->semantic_transaction;
    w.put("],\n  \"host_configuration\": {\"present\": %s, \"applied\": %s, \"enabled\": %s, \"policy_id\": \"%s\", "
          "\"sha256\": \"%s\"},\n  \"semantic_transaction\": {\"sequence\": %llu, \"outcome\": \"%s\", "
          "\"dirty_ranges\": [",
          boolean(present), boolean(host.applied != 0), boolean(host.enabled != 0), policy.c_str(), sha.c_str(),
          ull(tx.sequence), outcome_name(tx.outcome));
    // The stored count is capped at the array's capacity, so a count larger than the array never
    // reads past it.
    const size_t ranges = std::min<size_t>(tx.dirty_range_count, std::size(tx.dirty_ranges));
    for (size_t i = 0; i < ranges; ++i) {
        const GBDirtyRange& r = tx.dirty_ranges[i];
        w.put("%s{\"space\": %u, \"bank\": %u, \"address\": %u, \"width\": %u}", i == 0 ? "" : ", ",
              unsigned{r.space}, unsigned{r.bank}, unsigned{r.address}, r.width);
    }
    w.put("]},\n  \"dispatch_fallbacks\": %llu\n}\n", ull(ctx->dispatch_fallbacks));
}

}  // namespace

bool gb_context_write_state_json(const GBContext* ctx, const char* path) {
    // A null context, a null path or an empty path fails before any file is opened or truncated.
    if (!ctx || !path || !*path) return false;
    // "wb" truncates an existing file at once, so earlier contents are gone even when the document
    // then fails.
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    Writer w{file};
    write_document(w, ctx);
    const bool written = w.ok && std::fflush(file) == 0 && !std::ferror(file);
    // Only a regular file is removed after a failed document; a path such as /dev/full must survive.
    struct stat st;
    const bool regular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    // When fclose fails the file is kept and false is returned, whether or not the document was
    // complete.
    if (std::fclose(file) != 0) return false;  // the file stays: it cannot be trusted either way
    if (!written && regular) std::remove(path);
    return written;
}
