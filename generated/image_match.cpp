// Kept apart from the page tables: only programs with translated code (or a stand-in for it) export the spans.
#include <cstring>

#include "generated/exports.h"
#include "generated/rom_pages.h"

bool vexa_image_matches_translation(const uint8_t* image, uint64_t size) {
    if (!image || size != rom_size) return false;
    for (uint32_t i = 0; i < Orlenvale_translated_span_count; ++i) {
        const GBImageSpan& span = Orlenvale_translated_spans[i];
        if (std::memcmp(image + span.offset, rom_data + span.offset, span.length) != 0) return false;
    }
    return true;
}
