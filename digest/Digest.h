#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mollwick {

// A SHA-1 digest, kept as its 20 bytes: the key of a group, a first block's
// digest, what the cache remembers. Keys order as
// their hex texts do character by character, which is ascending digest value.
struct Digest {
    std::array<std::uint8_t, 20> bytes{};

    // The 40 upper-case hexadecimal digits.
    std::string Text() const;
    static Digest FromBytes(const std::uint8_t* digest);
    // From 40 hex digits (either case); a text that is not one gives zeros.
    static Digest FromText(std::string_view text);

    // Byte by byte, as the hex texts compare; done on three big-endian words,
    // since the map compares keys at every level of every insertion.
    std::strong_ordering operator<=>(const Digest& other) const {
        for (std::size_t offset : {std::size_t{0}, std::size_t{8}}) {
            const std::uint64_t a = Word64(offset);
            const std::uint64_t b = other.Word64(offset);
            if (a != b) {
                return a <=> b;
            }
        }
        return Word32(16) <=> other.Word32(16);
    }
    bool operator==(const Digest& other) const = default;

private:
    // The bytes at offset read as one big-endian number.
    std::uint64_t Word64(std::size_t offset) const {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + offset, sizeof word);
        return BigEndian(word);
    }
    std::uint32_t Word32(std::size_t offset) const {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data() + offset, sizeof word);
        return BigEndian(word);
    }
    template <typename Word>
    static Word BigEndian(Word word) {
        if constexpr (std::endian::native == std::endian::little) {
            if constexpr (sizeof(Word) == 8) {
                return __builtin_bswap64(word);
            } else {
                return __builtin_bswap32(word);
            }
        }
        return word;
    }
};

}  // namespace mollwick
