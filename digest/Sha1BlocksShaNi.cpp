// Built with -msse4.1 -mssse3 -msha (digest/CMakeLists.txt). Nothing else may live
// in this file: code here can only run once the CPU is known to have those, which
// ShaExtensionsFunction checks before handing this function out.
#include "digest/Sha1Blocks.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace mollwick::sha1 {

// Register layout: the SHA instructions keep A (or the first schedule word of a
// group of four) in the highest lane, so the chain and each 16-byte piece of the
// message are reversed on the way in and out.
void CompressShaExtensions(std::uint32_t chain[5], std::uint32_t schedule[16],
                           const std::uint8_t* data, std::size_t blocks) {
    // With no blocks the loop never sets m0-m3, and the stores at the end would copy them into the
    // schedule; returning here leaves both chain and schedule untouched.
    if (blocks == 0) {
        return;
    }
    // Reverses all sixteen bytes: big-endian words land byte-swapped, word 0 on top.
    const __m128i reverseBytes = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

    // The load needs no 16-byte alignment of chain, and shuffle 0x1B reverses the four words so A
    // lands in the top lane.
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)), 0x1B);
    // E alone in the top lane with the lower three lanes zero, so the plain add before steps 0-3
    // adds E to word 0 only, which is the form sha1rnds4 expects.
    __m128i e = _mm_set_epi32(static_cast<int>(chain[4]), 0, 0, 0);
    // Reloaded for each block; only their values after the last block outlive the loop, where they
    // become schedule words 64-79.
    __m128i m0, m1, m2, m3;

    // One group of four steps with E (plus the group's schedule words) in eIn.
    // The incoming A is kept in eOut: four steps later it is E, once sha1nexte
    // has rotated it.
#define MOLLWICK_SHA1_ROUNDS(eIn, eOut, func) \
    eOut = abcd;                              \
    abcd = _mm_sha1rnds4_epu32(abcd, eIn, func)

    // The chain stays in registers from block to block and is written back once, after the last
    // block.
    for (; blocks != 0; --blocks, data += 64) {
        // Kept for the feed-forward: after 80 steps the block's starting state is added back to
        // the result.
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e;
        // The two alternate: each group's rounds read E plus schedule words from one and leave the
        // incoming ABCD in the other, where the next group's sha1nexte picks it up.
        __m128i e0, e1;

        // Words 0-3 of the block, read from any address; m1, m2 and m3 take words 4-7, 8-11 and
        // 12-15 the same way.
        m0 =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverseBytes);
        m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)),
                              reverseBytes);
        m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)),
                              reverseBytes);
        m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)),
                              reverseBytes);

        // Steps 0-3: E enters by a plain add; every later group uses sha1nexte.
        e0 = _mm_add_epi32(e, m0);
        // The last argument picks the round function and its constant: 0 for steps 0-19, 1 for
        // 20-39, 2 for 40-59, 3 for 60-79.
        MOLLWICK_SHA1_ROUNDS(e0, e1, 0);
        // Steps 4-7.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        // From here each group's E comes from sha1nexte: the ABCD saved four steps earlier has its
        // A rotated left by 30 and added to the group's first schedule word.
        MOLLWICK_SHA1_ROUNDS(e1, e0, 0);
        // Starts words 16-19: sha1msg1 combines w[t-16] and w[t-14] taken from words 0-7.
        m0 = _mm_sha1msg1_epu32(m0, m1);
        // Steps 8-11.
        e0 = _mm_sha1nexte_epu32(e0, m2);
        MOLLWICK_SHA1_ROUNDS(e0, e1, 0);
        // Starts words 20-23 from words 4-7 and 8-11.
        m1 = _mm_sha1msg1_epu32(m1, m2);
        // Words 8-11 are w[t-8] for words 16-19, so they are folded in now, before sha1msg2
        // finishes them.
        m0 = _mm_xor_si128(m0, m2);

        // From here on each group finishes the words of the next group (sha1msg2),
        // adds w[t-8] into the group after it (xor) and starts the one after that
        // (sha1msg1); the four registers rotate through the roles.

        // Steps 12-15.
        e1 = _mm_sha1nexte_epu32(e1, m3);
        MOLLWICK_SHA1_ROUNDS(e1, e0, 0);
        // sha1msg2 folds in w[t-3] from words 12-15 and rotates each word left by one, which
        // completes the words.
        m0 = _mm_sha1msg2_epu32(m0, m3);  // words 16-19
        // m2 now starts words 24-27, so each register is begun three groups before the steps that
        // use it.
        m2 = _mm_sha1msg1_epu32(m2, m3);
        // Words 12-15 are w[t-8] for words 20-23.
        m1 = _mm_xor_si128(m1, m3);
        // Steps 16-19.
        e0 = _mm_sha1nexte_epu32(e0, m0);
        // Uses words 16-19, finished by the sha1msg2 of the group before, so each word is
        // completed one group ahead of its use.
        MOLLWICK_SHA1_ROUNDS(e0, e1, 0);
        m1 = _mm_sha1msg2_epu32(m1, m0);  // words 20-23
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Steps 20-23.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        // Steps 20-39 switch to the parity function and its constant.
        MOLLWICK_SHA1_ROUNDS(e1, e0, 1);
        m2 = _mm_sha1msg2_epu32(m2, m1);  // words 24-27
        m0 = _mm_sha1msg1_epu32(m0, m1);
        m3 = _mm_xor_si128(m3, m1);
        // Steps 24-27.
        e0 = _mm_sha1nexte_epu32(e0, m2);
        MOLLWICK_SHA1_ROUNDS(e0, e1, 1);
        m3 = _mm_sha1msg2_epu32(m3, m2);  // words 28-31
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        // Steps 28-31.
        e1 = _mm_sha1nexte_epu32(e1, m3);
        MOLLWICK_SHA1_ROUNDS(e1, e0, 1);
        m0 = _mm_sha1msg2_epu32(m0, m3);  // words 32-35
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Steps 32-35.
        e0 = _mm_sha1nexte_epu32(e0, m0);
        MOLLWICK_SHA1_ROUNDS(e0, e1, 1);
        m1 = _mm_sha1msg2_epu32(m1, m0);  // words 36-39
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Steps 36-39.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        MOLLWICK_SHA1_ROUNDS(e1, e0, 1);
        m2 = _mm_sha1msg2_epu32(m2, m1);  // words 40-43
        m0 = _mm_sha1msg1_epu32(m0, m1);
        m3 = _mm_xor_si128(m3, m1);
        // Steps 40-43.
        e0 = _mm_sha1nexte_epu32(e0, m2);
        // Steps 40-59 use the majority function.
        MOLLWICK_SHA1_ROUNDS(e0, e1, 2);
        m3 = _mm_sha1msg2_epu32(m3, m2);  // words 44-47
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        // Steps 44-47.
        e1 = _mm_sha1nexte_epu32(e1, m3);
        MOLLWICK_SHA1_ROUNDS(e1, e0, 2);
        m0 = _mm_sha1msg2_epu32(m0, m3);  // words 48-51
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Steps 48-51.
        e0 = _mm_sha1nexte_epu32(e0, m0);
        MOLLWICK_SHA1_ROUNDS(e0, e1, 2);
        m1 = _mm_sha1msg2_epu32(m1, m0);  // words 52-55
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Steps 52-55.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        MOLLWICK_SHA1_ROUNDS(e1, e0, 2);
        m2 = _mm_sha1msg2_epu32(m2, m1);  // words 56-59
        m0 = _mm_sha1msg1_epu32(m0, m1);
        m3 = _mm_xor_si128(m3, m1);
        // Steps 56-59.
        e0 = _mm_sha1nexte_epu32(e0, m2);
        MOLLWICK_SHA1_ROUNDS(e0, e1, 2);
        m3 = _mm_sha1msg2_epu32(m3, m2);  // words 60-63
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        // Steps 60-63.
        e1 = _mm_sha1nexte_epu32(e1, m3);
        // Steps 60-79 use parity again, with the last constant.
        MOLLWICK_SHA1_ROUNDS(e1, e0, 3);
        m0 = _mm_sha1msg2_epu32(m0, m3);  // words 64-67
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Steps 64-67.
        e0 = _mm_sha1nexte_epu32(e0, m0);
        MOLLWICK_SHA1_ROUNDS(e0, e1, 3);
        m1 = _mm_sha1msg2_epu32(m1, m0);  // words 68-71
        m3 = _mm_sha1msg1_epu32(m3, m0);
        m2 = _mm_xor_si128(m2, m0);
        // Steps 68-71.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        MOLLWICK_SHA1_ROUNDS(e1, e0, 3);
        m2 = _mm_sha1msg2_epu32(m2, m1);  // words 72-75
        // The last words still open are 76-79, begun at steps 64-67; no sha1msg1 follows, since it
        // would start words 80 and beyond, which SHA-1 never uses.
        m3 = _mm_xor_si128(m3, m1);
        // Steps 72-75.
        e0 = _mm_sha1nexte_epu32(e0, m2);
        MOLLWICK_SHA1_ROUNDS(e0, e1, 3);
        // After this m0, m1, m2 and m3 hold words 64-67, 68-71, 72-75 and 76-79.
        m3 = _mm_sha1msg2_epu32(m3, m2);  // words 76-79
        // Steps 76-79.
        e1 = _mm_sha1nexte_epu32(e1, m3);
        MOLLWICK_SHA1_ROUNDS(e1, e0, 3);

        // E after step 79 is A from before step 76, rotated: sha1nexte adds it in.
        e = _mm_sha1nexte_epu32(e0, eSaved);
        // ABCD after step 79 plus ABCD before step 0, lane by lane; both are in the same reversed
        // order, so no shuffle is needed until the store.
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
#undef MOLLWICK_SHA1_ROUNDS

    // Reversed back, so chain[0] gets A again; the store needs no alignment.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm_shuffle_epi32(abcd, 0x1B));
    // E sits in lane 3, the top one; extracting a lane this way is an SSE4.1 instruction.
    chain[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));

    // Leave words 64-79 of the last block in the workspace, in the slots the
    // portable function leaves them in, so both functions end in the same state.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule), _mm_shuffle_epi32(m0, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule + 4), _mm_shuffle_epi32(m1, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule + 8), _mm_shuffle_epi32(m2, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(schedule + 12), _mm_shuffle_epi32(m3, 0x1B));
}

// Two messages at once, their steps interleaved: each message's rounds wait on
// the one before, and the other message's rounds fill those waits, so two
// messages take little more time than one. The same steps as above.
void CompressShaExtensionsPair(std::uint32_t chainA[5], std::uint32_t scheduleA[16],
                               const std::uint8_t* dataA, std::uint32_t chainB[5],
                               std::uint32_t scheduleB[16], const std::uint8_t* dataB,
                               std::size_t blocks) {
    // As in the single function: without a block there are no schedule words to store.
    if (blocks == 0) {
        return;
    }
    const __m128i reverseBytes = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Both chains enter in the same reversed layout as the single-message function uses.
    __m128i abcdA =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chainA)), 0x1B);
    __m128i abcdB =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chainB)), 0x1B);
    __m128i eA = _mm_set_epi32(static_cast<int>(chainA[4]), 0, 0, 0);
    __m128i eB = _mm_set_epi32(static_cast<int>(chainB[4]), 0, 0, 0);
    __m128i m0A, m1A, m2A, m3A, m0B, m1B, m2B, m3B;

// Token pasting: ROUNDS2(e0, e1, f) works on e0A and e1A, then on e0B and e1B. The B rounds do not
// depend on the A rounds, so the CPU can run one message's four steps while the other's are still
// in flight.
#define MOLLWICK_SHA1_ROUNDS2(eIn, eOut, func)        \
    eOut##A = abcdA;                                  \
    abcdA = _mm_sha1rnds4_epu32(abcdA, eIn##A, func); \
    eOut##B = abcdB;                                  \
    abcdB = _mm_sha1rnds4_epu32(abcdB, eIn##B, func)

    // Both messages advance 64 bytes per block, so each must have blocks whole blocks readable.
    for (; blocks != 0; --blocks, dataA += 64, dataB += 64) {
        // Feed-forward values for each message, as in the single function.
        const __m128i abcdSavedA = abcdA;
        const __m128i abcdSavedB = abcdB;
        const __m128i eSavedA = eA;
        const __m128i eSavedB = eB;
        __m128i e0A, e1A;
        __m128i e0B, e1B;
        // Loads alternate A and B, as does every later step, so each instruction for A has its
        // independent twin for B beside it.
        m0A = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataA)),
                               reverseBytes);
        m0B = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataB)),
                               reverseBytes);
        m1A = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataA + 16)),
                               reverseBytes);
        m1B = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataB + 16)),
                               reverseBytes);
        m2A = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataA + 32)),
                               reverseBytes);
        m2B = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataB + 32)),
                               reverseBytes);
        m3A = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataA + 48)),
                               reverseBytes);
        m3B = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dataB + 48)),
                               reverseBytes);
        // Steps 0-3; the rest of the body follows the single-message sequence group for group,
        // each instruction written once for A and once for B.
        e0A = _mm_add_epi32(eA, m0A);
        e0B = _mm_add_epi32(eB, m0B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 0);
        e1A = _mm_sha1nexte_epu32(e1A, m1A);
        e1B = _mm_sha1nexte_epu32(e1B, m1B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 0);
        m0A = _mm_sha1msg1_epu32(m0A, m1A);
        m0B = _mm_sha1msg1_epu32(m0B, m1B);
        e0A = _mm_sha1nexte_epu32(e0A, m2A);
        e0B = _mm_sha1nexte_epu32(e0B, m2B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 0);
        m1A = _mm_sha1msg1_epu32(m1A, m2A);
        m1B = _mm_sha1msg1_epu32(m1B, m2B);
        m0A = _mm_xor_si128(m0A, m2A);
        m0B = _mm_xor_si128(m0B, m2B);
        e1A = _mm_sha1nexte_epu32(e1A, m3A);
        e1B = _mm_sha1nexte_epu32(e1B, m3B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 0);
        m0A = _mm_sha1msg2_epu32(m0A, m3A);
        m0B = _mm_sha1msg2_epu32(m0B, m3B);
        m2A = _mm_sha1msg1_epu32(m2A, m3A);
        m2B = _mm_sha1msg1_epu32(m2B, m3B);
        m1A = _mm_xor_si128(m1A, m3A);
        m1B = _mm_xor_si128(m1B, m3B);
        e0A = _mm_sha1nexte_epu32(e0A, m0A);
        e0B = _mm_sha1nexte_epu32(e0B, m0B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 0);
        m1A = _mm_sha1msg2_epu32(m1A, m0A);
        m1B = _mm_sha1msg2_epu32(m1B, m0B);
        m3A = _mm_sha1msg1_epu32(m3A, m0A);
        m3B = _mm_sha1msg1_epu32(m3B, m0B);
        m2A = _mm_xor_si128(m2A, m0A);
        m2B = _mm_xor_si128(m2B, m0B);
        e1A = _mm_sha1nexte_epu32(e1A, m1A);
        e1B = _mm_sha1nexte_epu32(e1B, m1B);
        // Steps 20-23: round function 1 from here on.
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 1);
        m2A = _mm_sha1msg2_epu32(m2A, m1A);
        m2B = _mm_sha1msg2_epu32(m2B, m1B);
        m0A = _mm_sha1msg1_epu32(m0A, m1A);
        m0B = _mm_sha1msg1_epu32(m0B, m1B);
        m3A = _mm_xor_si128(m3A, m1A);
        m3B = _mm_xor_si128(m3B, m1B);
        e0A = _mm_sha1nexte_epu32(e0A, m2A);
        e0B = _mm_sha1nexte_epu32(e0B, m2B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 1);
        m3A = _mm_sha1msg2_epu32(m3A, m2A);
        m3B = _mm_sha1msg2_epu32(m3B, m2B);
        m1A = _mm_sha1msg1_epu32(m1A, m2A);
        m1B = _mm_sha1msg1_epu32(m1B, m2B);
        m0A = _mm_xor_si128(m0A, m2A);
        m0B = _mm_xor_si128(m0B, m2B);
        e1A = _mm_sha1nexte_epu32(e1A, m3A);
        e1B = _mm_sha1nexte_epu32(e1B, m3B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 1);
        m0A = _mm_sha1msg2_epu32(m0A, m3A);
        m0B = _mm_sha1msg2_epu32(m0B, m3B);
        m2A = _mm_sha1msg1_epu32(m2A, m3A);
        m2B = _mm_sha1msg1_epu32(m2B, m3B);
        m1A = _mm_xor_si128(m1A, m3A);
        m1B = _mm_xor_si128(m1B, m3B);
        e0A = _mm_sha1nexte_epu32(e0A, m0A);
        e0B = _mm_sha1nexte_epu32(e0B, m0B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 1);
        m1A = _mm_sha1msg2_epu32(m1A, m0A);
        m1B = _mm_sha1msg2_epu32(m1B, m0B);
        m3A = _mm_sha1msg1_epu32(m3A, m0A);
        m3B = _mm_sha1msg1_epu32(m3B, m0B);
        m2A = _mm_xor_si128(m2A, m0A);
        m2B = _mm_xor_si128(m2B, m0B);
        e1A = _mm_sha1nexte_epu32(e1A, m1A);
        e1B = _mm_sha1nexte_epu32(e1B, m1B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 1);
        m2A = _mm_sha1msg2_epu32(m2A, m1A);
        m2B = _mm_sha1msg2_epu32(m2B, m1B);
        m0A = _mm_sha1msg1_epu32(m0A, m1A);
        m0B = _mm_sha1msg1_epu32(m0B, m1B);
        m3A = _mm_xor_si128(m3A, m1A);
        m3B = _mm_xor_si128(m3B, m1B);
        e0A = _mm_sha1nexte_epu32(e0A, m2A);
        e0B = _mm_sha1nexte_epu32(e0B, m2B);
        // Steps 40-43: round function 2.
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 2);
        m3A = _mm_sha1msg2_epu32(m3A, m2A);
        m3B = _mm_sha1msg2_epu32(m3B, m2B);
        m1A = _mm_sha1msg1_epu32(m1A, m2A);
        m1B = _mm_sha1msg1_epu32(m1B, m2B);
        m0A = _mm_xor_si128(m0A, m2A);
        m0B = _mm_xor_si128(m0B, m2B);
        e1A = _mm_sha1nexte_epu32(e1A, m3A);
        e1B = _mm_sha1nexte_epu32(e1B, m3B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 2);
        m0A = _mm_sha1msg2_epu32(m0A, m3A);
        m0B = _mm_sha1msg2_epu32(m0B, m3B);
        m2A = _mm_sha1msg1_epu32(m2A, m3A);
        m2B = _mm_sha1msg1_epu32(m2B, m3B);
        m1A = _mm_xor_si128(m1A, m3A);
        m1B = _mm_xor_si128(m1B, m3B);
        e0A = _mm_sha1nexte_epu32(e0A, m0A);
        e0B = _mm_sha1nexte_epu32(e0B, m0B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 2);
        m1A = _mm_sha1msg2_epu32(m1A, m0A);
        m1B = _mm_sha1msg2_epu32(m1B, m0B);
        m3A = _mm_sha1msg1_epu32(m3A, m0A);
        m3B = _mm_sha1msg1_epu32(m3B, m0B);
        m2A = _mm_xor_si128(m2A, m0A);
        m2B = _mm_xor_si128(m2B, m0B);
        e1A = _mm_sha1nexte_epu32(e1A, m1A);
        e1B = _mm_sha1nexte_epu32(e1B, m1B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 2);
        m2A = _mm_sha1msg2_epu32(m2A, m1A);
        m2B = _mm_sha1msg2_epu32(m2B, m1B);
        m0A = _mm_sha1msg1_epu32(m0A, m1A);
        m0B = _mm_sha1msg1_epu32(m0B, m1B);
        m3A = _mm_xor_si128(m3A, m1A);
        m3B = _mm_xor_si128(m3B, m1B);
        e0A = _mm_sha1nexte_epu32(e0A, m2A);
        e0B = _mm_sha1nexte_epu32(e0B, m2B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 2);
        m3A = _mm_sha1msg2_epu32(m3A, m2A);
        m3B = _mm_sha1msg2_epu32(m3B, m2B);
        m1A = _mm_sha1msg1_epu32(m1A, m2A);
        m1B = _mm_sha1msg1_epu32(m1B, m2B);
        m0A = _mm_xor_si128(m0A, m2A);
        m0B = _mm_xor_si128(m0B, m2B);
        e1A = _mm_sha1nexte_epu32(e1A, m3A);
        e1B = _mm_sha1nexte_epu32(e1B, m3B);
        // Steps 60-63: round function 3.
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 3);
        m0A = _mm_sha1msg2_epu32(m0A, m3A);
        m0B = _mm_sha1msg2_epu32(m0B, m3B);
        m2A = _mm_sha1msg1_epu32(m2A, m3A);
        m2B = _mm_sha1msg1_epu32(m2B, m3B);
        m1A = _mm_xor_si128(m1A, m3A);
        m1B = _mm_xor_si128(m1B, m3B);
        e0A = _mm_sha1nexte_epu32(e0A, m0A);
        e0B = _mm_sha1nexte_epu32(e0B, m0B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 3);
        m1A = _mm_sha1msg2_epu32(m1A, m0A);
        m1B = _mm_sha1msg2_epu32(m1B, m0B);
        m3A = _mm_sha1msg1_epu32(m3A, m0A);
        m3B = _mm_sha1msg1_epu32(m3B, m0B);
        m2A = _mm_xor_si128(m2A, m0A);
        m2B = _mm_xor_si128(m2B, m0B);
        e1A = _mm_sha1nexte_epu32(e1A, m1A);
        e1B = _mm_sha1nexte_epu32(e1B, m1B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 3);
        m2A = _mm_sha1msg2_epu32(m2A, m1A);
        m2B = _mm_sha1msg2_epu32(m2B, m1B);
        // As in the single function, no sha1msg1 after steps 68-71.
        m3A = _mm_xor_si128(m3A, m1A);
        m3B = _mm_xor_si128(m3B, m1B);
        e0A = _mm_sha1nexte_epu32(e0A, m2A);
        e0B = _mm_sha1nexte_epu32(e0B, m2B);
        MOLLWICK_SHA1_ROUNDS2(e0, e1, 3);
        m3A = _mm_sha1msg2_epu32(m3A, m2A);
        m3B = _mm_sha1msg2_epu32(m3B, m2B);
        e1A = _mm_sha1nexte_epu32(e1A, m3A);
        e1B = _mm_sha1nexte_epu32(e1B, m3B);
        MOLLWICK_SHA1_ROUNDS2(e1, e0, 3);
        // Feed-forward of E and ABCD for each message, the same two steps that end the single
        // loop.
        eA = _mm_sha1nexte_epu32(e0A, eSavedA);
        eB = _mm_sha1nexte_epu32(e0B, eSavedB);
        abcdA = _mm_add_epi32(abcdA, abcdSavedA);
        abcdB = _mm_add_epi32(abcdB, abcdSavedB);
    }
#undef MOLLWICK_SHA1_ROUNDS2

    // Each chain is stored as in the single function, E taken from lane 3.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chainA), _mm_shuffle_epi32(abcdA, 0x1B));
    chainA[4] = static_cast<std::uint32_t>(_mm_extract_epi32(eA, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chainB), _mm_shuffle_epi32(abcdB, 0x1B));
    chainB[4] = static_cast<std::uint32_t>(_mm_extract_epi32(eB, 3));
    // Collected so one loop stores words 64-79 of each message's last block into that message's
    // own schedule, four words per register.
    const __m128i words[2][4] = {{m0A, m1A, m2A, m3A}, {m0B, m1B, m2B, m3B}};
    std::uint32_t* schedules[2] = {scheduleA, scheduleB};
    for (int which = 0; which < 2; ++which) {
        for (int k = 0; k < 4; ++k) {
            // Lane reversal again, so schedule[i] holds word 64 + i, as the single function leaves
            // it.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(schedules[which] + 4 * k),
                             _mm_shuffle_epi32(words[which][k], 0x1B));
        }
    }
}

}  // namespace mollwick::sha1

#endif  // __x86_64__
