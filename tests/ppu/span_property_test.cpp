#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>

#include "ppu_machine.h"

namespace {

using Rng = std::mt19937;

uint8_t random_byte(Rng& rng) { return static_cast<uint8_t>(rng()); }

// Random tiles, maps, palettes and registers; a handful of objects, so most lines have none.
void randomize(PpuMachine& m, Rng& rng) {
    for (size_t i = 0; i < GB_VRAM_SIZE; ++i) m.ctx->vram[i] = random_byte(rng);
    std::memset(m.ctx->oam, 0, GB_OAM_SIZE);
    const int objects = static_cast<int>(rng() % 12);
    for (int i = 0; i < objects; ++i) {
        m.set_object(static_cast<int>(rng() % 40), static_cast<uint8_t>(rng() % 170), static_cast<uint8_t>(rng() % 176),
                     random_byte(rng), random_byte(rng));
    }
    for (int i = 0; i < 64; ++i) {
        m.ppu->bg_palette_ram[i] = random_byte(rng);
        m.ppu->obj_palette_ram[i] = random_byte(rng);
    }
    m.ppu->opri = rng() & 1;
    m.write(0xFF40, 0x80 | random_byte(rng));
    for (uint16_t reg : {0xFF42, 0xFF43, 0xFF47, 0xFF48, 0xFF49}) m.write(reg, random_byte(rng));
    m.write(0xFF4A, static_cast<uint8_t>(rng() % 150));
    m.write(0xFF4B, static_cast<uint8_t>(rng() % 172));
}

void random_write(std::initializer_list<PpuMachine*> machines, Rng& rng) {
    static constexpr uint16_t kRegisters[] = {0xFF40, 0xFF41, 0xFF42, 0xFF43, 0xFF45, 0xFF47, 0xFF4A, 0xFF4B};
    const uint16_t reg = kRegisters[rng() % std::size(kRegisters)];
    uint8_t value = random_byte(rng);
    if (reg == 0xFF40) value |= 0x80;
    if (reg == 0xFF4B) value %= 172;
    for (PpuMachine* m : machines) m->write(reg, value);
}

// Three machines see the same lines. The first has the picture-unit trace open, which sends every dot through
// the dot step: it is the reference. The second is fed a dot at a time, the third random chunks, so both draw
// the runs between events in one go wherever they apply. Pixels, timing and every other field must agree after
// every chunk, register writes between chunks included.
TEST(SpanPath, MatchesTheDotStepOnRandomLines) {
    const Machine machines[] = {Machine::Dmg, Machine::CgbNative, Machine::CgbCompat};
    uint32_t object_lines = 0, plain_lines = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const Machine machine = machines[seed % 3];
        PpuMachine a(machine), b(machine), c(machine);
        // No trace file name is set, so nothing is written; the open stream alone selects the dot step.
        a.ctx->ppu_trace_file = std::tmpfile();
        ASSERT_NE(a.ctx->ppu_trace_file, nullptr);
        randomize(a, rng);
        for (PpuMachine* m : {&b, &c}) {
            std::memcpy(m->ctx->vram, a.ctx->vram, GB_VRAM_SIZE);
            std::memcpy(m->ctx->oam, a.ctx->oam, GB_OAM_SIZE);
            std::memcpy(m->ctx->io, a.ctx->io, GB_IO_SIZE);
            std::memcpy(m->ppu, a.ppu, sizeof(GBPPU));
        }

        for (uint32_t left = 2 * kFrameDots; left > 0;) {
            const uint32_t chunk = std::min<uint32_t>(left, 1 + rng() % 700);
            for (uint32_t i = 0; i < chunk; ++i) {
                a.tick(1);
                b.tick(1);
            }
            c.tick(chunk);
            left -= chunk;
            for (PpuMachine* m : {&b, &c}) {
                ASSERT_EQ(std::memcmp(a.ppu, m->ppu, sizeof(GBPPU)), 0)
                    << "line " << int(a.ppu->internal_ly) << " mode " << a.ppu->mode << " dot " << a.ppu->mode_cycles
                    << (m == &b ? " (dot by dot)" : " (chunks)");
                ASSERT_EQ(std::memcmp(a.ctx->io, m->ctx->io, 0x50), 0);
                ASSERT_EQ(a.ctx->frame_done, m->ctx->frame_done);
            }
            if (rng() % 6 == 0) random_write({&a, &b, &c}, rng);
            if (c.ppu->mode == GB_PPU_MODE_HBLANK) ++(c.ppu->sprites ? object_lines : plain_lines);
        }
    }
    EXPECT_GT(plain_lines, 0u);
    EXPECT_GT(object_lines, 0u);
}

}  // namespace
