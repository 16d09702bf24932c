/*
 * Builds the translator's view of a cartridge and models how its bank controller maps ROM.
 * load_image reads the file and keeps its base name, and make_image checks the size and derives
 * the bank count, header type byte and controller family. The other members all work from `banks`,
 * the count of whole 16 KiB banks, so a partial last bank counts for none. offset_of turns a
 * (bank, address) pair into a file offset. home_switchable, power_on_bank and rom_write_effect
 * answer, per family, which bank sits at 0x0000 and 0x4000.
 */
#include "translator/image.h"

#include <cstdio>

#include "core/cartridge_header.h"

namespace xlat {

namespace {

// Large enough for any cartridge the controllers address (MBC5: 512 banks).
constexpr size_t kMaxImageSize = size_t{8} << 20;
// The image must reach past the header so that the type byte at 0x147 can be read.
constexpr size_t kHeaderEnd = 0x150;

// Type bytes not listed give Other, for which rom_write_effect answers Unknown for every write.
MbcFamily family_of(uint8_t type) {
    switch (type) {
        case 0x00: case 0x08: case 0x09: return MbcFamily::None;
        case 0x01: case 0x02: case 0x03: return MbcFamily::Mbc1;
        case 0x05: case 0x06: return MbcFamily::Mbc2;
        case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: return MbcFamily::Mbc3;
        case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: return MbcFamily::Mbc5;
        default: return MbcFamily::Other;
    }
}

}  // namespace

bool Image::offset_of(int bank, uint16_t addr, size_t* offset) const {
    size_t off;
    if (bank == 0) {
        if (addr >= 0x4000) return false;
        off = addr;
    } else {
        if (bank < 1 || bank > last_translated_bank() || addr < 0x4000 || addr >= 0x8000) return false;
        // For example, bank 3 at 0x4A10 lies at offset 3 * 0x4000 + 0x0A10 = 0xCA10.
        off = static_cast<size_t>(bank) * 0x4000 + (addr - 0x4000);
    }
    if (off >= bytes.size()) return false;
    *offset = off;
    return true;
}

bool Image::home_switchable() const {
    if (family != MbcFamily::Mbc1 || banks == 0) return false;
    const int shift = mbc1_multicart ? 4 : 5;
    // MBC1 puts its upper bits at bank 32, 64 and 96, or 16, 32 and 48 on a multicart. Home is
    // switchable when any of these does not wrap to bank 0. With 64 banks, 32 % 64 = 32 gives
    // true; with 32 banks, every one wraps to 0.
    for (int upper = 1; upper <= 3; ++upper)
        if ((upper << shift) % banks != 0) return true;
    return false;
}

int Image::power_on_bank() const {
    if (banks == 0) return 0;
    // Without a controller, bank 1 sits at 0x4000 unless the image is a single bank. With a
    // controller, 1 % banks gives 0 for a one-bank image.
    if (family == MbcFamily::None) return banks != 1 ? 1 : 0;
    return 1 % banks;
}

BankEffect Image::rom_write_effect(uint16_t addr, bool known, uint8_t v, int* bank) const {
    if (banks == 0) return BankEffect::Unchanged;
    switch (family) {
        case MbcFamily::None:
            return BankEffect::Unchanged;  // the bank at 0x4000 is fixed
        case MbcFamily::Mbc1: {
            // Upper bits and the mode only reach banks past 31, which a small power-of-two image wraps away.
            const bool upper_irrelevant = banks <= 16 && 32 % banks == 0;
            if (addr < 0x2000) return BankEffect::Unchanged;
            if (addr >= 0x4000) return upper_irrelevant ? BankEffect::Unchanged : BankEffect::Unknown;
            if (!known || !upper_irrelevant) return BankEffect::Unknown;
            // A low field of zero selects bank 1: 0x20 gives bank 1, and 0x23 on 8 banks gives 3.
            const int low = (v & 0x1F) == 0 ? 1 : (v & 0x1F);
            *bank = low % banks;
            return BankEffect::Set;
        }
        case MbcFamily::Mbc2:
            // MBC2 selects a bank only when address bit 8 is set, using a 4-bit value in which
            // zero means 1.
            if (addr >= 0x4000 || !(addr & 0x100)) return BankEffect::Unchanged;
            if (!known) return BankEffect::Unknown;
            *bank = ((v & 0x0F) == 0 ? 1 : (v & 0x0F)) % banks;
            return BankEffect::Set;
        case MbcFamily::Mbc3:
            if (addr < 0x2000 || addr >= 0x4000) return BankEffect::Unchanged;
            if (!known) return BankEffect::Unknown;
            *bank = ((v & 0x7F) == 0 ? 1 : (v & 0x7F)) % banks;
            return BankEffect::Set;
        case MbcFamily::Mbc5: {
            // 0x3000-0x3FFF holds the ninth bank bit. That bit can be ignored when the bank count
            // divides 256, because every bank number then wraps below it.
            const bool high_irrelevant = banks <= 256 && 256 % banks == 0;
            if (addr < 0x2000 || addr >= 0x4000) return BankEffect::Unchanged;
            if (addr >= 0x3000) return high_irrelevant ? BankEffect::Unchanged : BankEffect::Unknown;
            if (!known || !high_irrelevant) return BankEffect::Unknown;
            *bank = v % banks;  // MBC5 maps bank 0 when asked to
            return BankEffect::Set;
        }
        case MbcFamily::Other:
            break;
    }
    return BankEffect::Unknown;
}

bool make_image(std::vector<uint8_t> bytes, const std::string& name, Image* out, std::string* error) {
    if (bytes.size() < kHeaderEnd) {
        *error = "image too small for a cartridge header (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    if (bytes.size() > kMaxImageSize) {
        *error = "image larger than 8 MiB (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    out->bytes = std::move(bytes);
    out->name = name;
    // The count is truncated: a 0x150-byte image has 0 banks, and each query then returns early.
    out->banks = static_cast<int>(out->bytes.size() / 0x4000);
    out->mbc_type = out->bytes[0x147];
    out->family = family_of(out->mbc_type);
    out->mbc1_multicart =
        out->family == MbcFamily::Mbc1 && gb_image_has_multicart_header(out->bytes.data(), out->bytes.size());
    return true;
}

bool load_image(const std::string& path, Image* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        // Reading stops once past the limit so that make_image reports the size without the rest
        // of the file being read.
        if (bytes.size() > kMaxImageSize) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "cannot read " + path;
        return false;
    }
    std::string name = path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return make_image(std::move(bytes), name, out, error);
}

}  // namespace xlat
