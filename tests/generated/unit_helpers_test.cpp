// The translated code's own access helpers against the bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/context.h"
#include "generated/unit_helpers.h"
#include "support/rom_builder.h"

namespace {

// D000-DFFF through the helpers sees what the bus sees, whatever the bank byte holds (a savestate or a test
// may leave any value there; the bus masks it and treats 0 as 1).
TEST(UnitHelpers, BankedWorkRamFollowsTheBusForEveryBankByte) {
    GBConfig cfg;
    gb_default_config(&cfg);
    cfg.model = GB_MODEL_CGB;
    GBContext* ctx = make_context_with_rom(make_test_rom(0x00, 2), &cfg);
    ASSERT_NE(ctx, nullptr);
    for (size_t i = 0; i < GB_WRAM_SIZE; ++i) ctx->wram[i] = static_cast<uint8_t>(i >> 12);  // the bank number

    for (const int bank : {0, 1, 3, 7, 8, 0x0F, 0xFF}) {
        SCOPED_TRACE(bank);
        ctx->wram_bank = static_cast<uint8_t>(bank);
        for (const uint16_t a : {0xD000, 0xD7FF, 0xDFFF}) {
            const uint8_t bus = gb_read8(ctx, a);
            EXPECT_EQ(Orlenvale_fast_read8(ctx, a), bus);
            EXPECT_EQ(vx_read_wramx(ctx, a), bus);

            Orlenvale_fast_write8(ctx, a, 0xA5);
            EXPECT_EQ(gb_read8(ctx, a), 0xA5);
            vx_write_wramx(ctx, a, bus);
            EXPECT_EQ(gb_read8(ctx, a), bus);
        }
    }
    gb_context_destroy(ctx);
}

}  // namespace
