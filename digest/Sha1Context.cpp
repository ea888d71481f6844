/*
 * Computes SHA-1 over bytes added in pieces. AddBytes keeps a partial block in m_pending, keeps
 * the length as a 64-bit bit count split over two words, and hands whole blocks to the function
 * ActiveFunction returns. Finish pads, writes the big-endian digest to m_result and wipes chain
 * and count, so Begin must run before another message. AddBytesPair drives two contexts through
 * the paired SHA-extension function when both sit on a block boundary.
 */
#include "digest/Sha1Context.h"
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "digest/Sha1Blocks.h"
#include "platform/FileReader.h"
#include "platform/Text.h"

namespace {

constexpr std::uint32_t kInitialChain[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                            0xC3D2E1F0u};

}  // namespace

CSha1Context::CSha1Context() : m_pending{}, m_result{}, m_schedule{} {
    Begin();
}

CSha1Context::~CSha1Context() {
    Begin();
}

void CSha1Context::Begin() {
    std::memcpy(m_chain, kInitialChain, sizeof m_chain);
    m_bitCount[0] = 0;
    m_bitCount[1] = 0;
}

CSha1Context::Midstate CSha1Context::Save() const {
    Midstate state{};
    std::memcpy(state.chain, m_chain, sizeof m_chain);
    std::memcpy(state.bitCount, m_bitCount, sizeof m_bitCount);
    return state;
}

void CSha1Context::Resume(const Midstate& state) {
    std::memcpy(m_chain, state.chain, sizeof m_chain);
    std::memcpy(m_bitCount, state.bitCount, sizeof m_bitCount);
}

void CSha1Context::TransformBlock(const std::uint8_t* block) {
    TransformBlocks(block, 1);
}

void CSha1Context::TransformBlocks(const std::uint8_t* data, std::size_t blocks) {
    // Every block goes through whichever function ActiveFunction returns at that moment, so a
    // ScopedFunctionForTesting switches contexts already in use.
    mollwick::sha1::ActiveFunction()(m_chain, m_schedule, data, blocks);
}

void CSha1Context::CountBytes(std::uint32_t length) {
    // The low word takes length * 8 mod 2^32 with a carry on wrap; the high word takes the three
    // bits shifted out. Example: length 2^29 gives bits 0, no carry, and adds 1 to the high word,
    // which is 2^32 bits.
    const std::uint32_t bits = length << 3;
    m_bitCount[0] += bits;
    if (m_bitCount[0] < bits) {
        ++m_bitCount[1];
    }
    m_bitCount[1] += length >> 29;
}

void CSha1Context::AddBytesPair(CSha1Context& a, const std::uint8_t* data, CSha1Context& b,
                                const std::uint8_t* otherData, std::uint32_t length) {
    // Whole blocks go together when neither message has bytes waiting.
    const std::uint32_t whole = length / 64;
#if defined(__x86_64__)
    // Bits 3-8 of the bit count are the byte count mod 64, so the mask is zero only when neither
    // context has bytes pending.
    if (whole != 0 && ((a.m_bitCount[0] | b.m_bitCount[0]) & 0x1F8) == 0 &&
        mollwick::sha1::ActiveFunction() == &mollwick::sha1::CompressShaExtensions) {
        mollwick::sha1::CompressShaExtensionsPair(a.m_chain, a.m_schedule, data, b.m_chain,
                                                  b.m_schedule, otherData, whole);
        a.CountBytes(whole * 64);
        b.CountBytes(whole * 64);
        data += whole * 64;
        otherData += whole * 64;
        length -= whole * 64;
    }
#endif
    // The tail under 64 bytes, or the whole input when the pair path was not taken.
    a.AddBytes(data, length);
    b.AddBytes(otherData, length);
}

void CSha1Context::AddBytes(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t index = (m_bitCount[0] >> 3) & 63;
    CountBytes(length);

    std::uint32_t i = 0;
    // Example: 60 bytes waiting and 10 added: 4 complete the block, it is compressed, and the
    // other 6 start the next block at index 0.
    if (index + length > 63) {
        i = 64 - index;
        std::memcpy(m_pending + index, data, i);
        TransformBlock(m_pending);
        // Whole blocks go straight from the caller's memory; only the tail is copied.
        const std::uint32_t whole = (length - i) / 64;
        if (whole != 0) {
            TransformBlocks(data + i, whole);
            i += whole * 64;
        }
        index = 0;
    }
    if (length != i) {
        std::memcpy(m_pending + index, data + i, length - i);
    }
}

void CSha1Context::Finish() {
    std::uint8_t lengthBytes[8];
    // The message length in bits, big-endian, high word first; taken before padding changes the
    // count.
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = m_bitCount[i < 4 ? 1 : 0];
        lengthBytes[i] = static_cast<std::uint8_t>(word >> ((3 - (i & 3)) * 8));
    }
    const std::uint8_t marker = 0x80;
    AddBytes(&marker, 1);
    const std::uint8_t zero = 0x00;
    // Zeros until the byte count is 56 mod 64 (0x1C0 bits), leaving room for the 8 length bytes.
    // Example: a 3-byte message gets the marker and 52 zeros, 64 bytes in all.
    while ((m_bitCount[0] & 0x1F8) != 0x1C0) {
        AddBytes(&zero, 1);
    }
    AddBytes(lengthBytes, 8);
    for (int i = 0; i < 20; ++i) {
        // Each chain word becomes four bytes, most significant first.
        m_result[i] = static_cast<std::uint8_t>(m_chain[i >> 2] >> ((3 - (i & 3)) * 8));
    }
    std::memset(lengthBytes, 0, sizeof lengthBytes);
    Wipe();
}

// Leaves nothing derived from the message behind but the digest itself.
void CSha1Context::Wipe() {
    std::memset(m_pending, 0, sizeof m_pending);
    std::memset(m_chain, 0, sizeof m_chain);
    m_bitCount[0] = 0;
    m_bitCount[1] = 0;
    // Compressing a zero block from a zero chain overwrites the schedule workspace, which held
    // words of the last message block.
    TransformBlock(m_pending);
}

bool CSha1Context::FormatHexText(char* out) const {
    if (out == nullptr) {
        return false;
    }
    FormatDigestText(m_result, out);
    return true;
}

void FormatDigestText(const std::uint8_t* digest, char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    out[40] = '\0';
}

bool CSha1Context::HashFileContent(const std::string& path, std::uint64_t expectedSize,
                                   const std::atomic<bool>* stop) {
    // The reader refuses FIFOs and devices without blocking on them.
    mollwick::FileReader file(path, expectedSize == kAnySize
                                        ? mollwick::FileReader::Kind::MustBeRegular
                                        : mollwick::FileReader::Kind::LengthKnown);
    if (!file.IsOpen()) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kReadPieceSize]);
    if (!buffer) {
        return false;
    }
    std::uint64_t total = 0;
    for (;;) {
        // Checked before every read, so a raised stop ends the hash within one piece.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return false;
        }
        const ssize_t n = file.Read(buffer.get(), kReadPieceSize);
        if (n < 0) {
            return false;  // a read error: never a digest of part of the file
        }
        total += static_cast<std::uint64_t>(n);
        if (expectedSize != kAnySize && total > expectedSize) {
            return false;  // it grew while read
        }
        if (n > 0) {
            AddBytes(buffer.get(), static_cast<std::uint32_t>(n));
        }
        // A read shorter than a piece is taken as the end of the file, and a file that shrank
        // fails the size comparison. A piece is 8200 whole blocks, so a full piece read from a
        // block boundary leaves nothing pending.
        if (static_cast<std::size_t>(n) < kReadPieceSize) {
            return expectedSize == kAnySize || total == expectedSize;
        }
    }
}

bool CSha1Context::HashNameBytes(const std::string& name) {
    std::string bytes;
    if (!mollwick::ToLatin1Exact(name, bytes)) {
        // A file name never holds a NUL, so this key cannot equal a converted one.
        bytes.assign(1, '\0');
        bytes += name;
    }
    AddBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
             static_cast<std::uint32_t>(bytes.size()));
    return true;
}
