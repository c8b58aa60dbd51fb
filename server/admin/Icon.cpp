/*
 * Draws a round icon in memory and writes it as a PNG without an image or compression library.
 * WriteIcon produces the pixel rows, wraps them in a zlib stream and passes that to Chunk, which
 * adds the length and checksum PNG requires. Numbers go through Be32 because PNG stores them with
 * the high byte first.
 */
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "server/admin/Cli.h"

namespace keno::admin {
namespace {

// Bitwise CRC-32. The final inversion is left to the caller, so a result can be passed back as c
// to continue over more data.
uint32_t Crc(const unsigned char* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, which applies the
        // polynomial without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
}

void Be32(std::vector<unsigned char>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<unsigned char>(x >> s));
}

void Chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    // The length counts the data alone, while the checksum covers the type and the data.
    Be32(out, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Be32(out, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

}  // namespace

bool WriteIcon(const std::string& path, unsigned rgb) {
    const int size = 128;
    std::vector<unsigned char> raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < size; ++x) {
            // Measures from pixel centres: x runs from -63.5 to 63.5, which keeps the circle
            // symmetric. The radius is 62, and the white ring covers distances from 52 to 62.
            double dx = x - size / 2 + 0.5, dy = y - size / 2 + 0.5;
            double d2 = dx * dx + dy * dy, r = size / 2 - 2;
            bool in = d2 <= r * r, ring = in && d2 >= (r - 10) * (r - 10);
            unsigned char shade = ring ? 255 : 0;
            raw.push_back(in ? static_cast<unsigned char>(ring ? shade : (rgb >> 16) & 255) : 0);
            raw.push_back(in ? static_cast<unsigned char>(ring ? shade : (rgb >> 8) & 255) : 0);
            raw.push_back(in ? static_cast<unsigned char>(ring ? shade : rgb & 255) : 0);
            raw.push_back(in ? 255 : 0);
        }
    }
    // zlib stream of stored (uncompressed) deflate blocks: simple and valid.
    std::vector<unsigned char> z = {0x78, 0x01};
    // Adler-32 over the uncompressed bytes, which zlib expects after the last block.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes. The 128 rows of 513 bytes make 65664, so there are
    // two blocks, of 65535 and 129 bytes, and the second carries the final flag.
    for (size_t off = 0; off < raw.size(); off += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - off);
        z.push_back(off + n == raw.size() ? 1 : 0);
        // The length is low byte first, followed by its complement, unlike the numbers written by
        // Be32.
        z.push_back(static_cast<unsigned char>(n & 255));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n & 255));
        z.push_back(static_cast<unsigned char>((~n >> 8) & 255));
        z.insert(z.end(), raw.begin() + static_cast<long>(off), raw.begin() + static_cast<long>(off + n));
    }
    Be32(z, (b << 16) | a);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<unsigned char> ihdr;
    Be32(ihdr, size);
    Be32(ihdr, size);
    // Eight bits per channel and colour type 6, RGBA, matching the four bytes pushed for each
    // pixel.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

}  // namespace keno::admin
