/*
 * Stages a search's groups in an open-addressed hash index over a deque of entries, then moves
 * them into the ordered results map in one sorted pass. Begin must come first; Find probes
 * linearly from SlotOf's slot, checks a fingerprint before the full key and appends a new entry at
 * the first empty slot; Publish ends staging.
 */
#include "engine/GroupStage.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace mollwick {

namespace {

constexpr std::size_t kFirstSlots = 1024;  // a power of two

// Bytes 12 to 15 of the key go in the high half, which leaves the low half for the entry's
// position.
std::uint64_t Fingerprint(const Digest& key) {
    std::uint32_t word = 0;
    std::memcpy(&word, key.bytes.data() + 12, sizeof word);
    return std::uint64_t{word} << 32;
}

}  // namespace

GroupStage::GroupStage() : m_seed((std::uint64_t{std::random_device{}()} << 32) | 1) {}

void GroupStage::Begin() {
    m_entries.clear();
    m_slots.assign(kFirstSlots, 0);
    m_active = true;
}

std::size_t GroupStage::SlotOf(const Digest& key) const {
    std::uint64_t word = 0;
    std::memcpy(&word, key.bytes.data(), sizeof word);
    // The first eight bytes are mixed with the seed and multiplied; with 1024 slots the mask keeps
    // bits 20 to 29 of the product.
    return static_cast<std::size_t>(((word ^ m_seed) * 0x9E3779B97F4A7C15ull) >> 20) &
           (m_slots.size() - 1);
}

CDuplicateGroup& GroupStage::Find(const Digest& key) {
    const std::uint64_t fingerprint = Fingerprint(key);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = SlotOf(key);
    for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        if ((m_slots[slot] & 0xFFFFFFFF00000000ull) == fingerprint) {
            Entry& entry = m_entries[(m_slots[slot] & 0xFFFFFFFFull) - 1];
            if (entry.key == key) {
                return *entry.group;
            }
        }
    }
    m_entries.push_back(Entry{key, std::make_unique<CDuplicateGroup>()});
    // The position plus one, so a used slot is never 0.
    m_slots[slot] = fingerprint | m_entries.size();
    // Grows past 70% full: with 1024 slots, when the 717th entry arrives.
    if (m_entries.size() * 10 > m_slots.size() * 7) {
        Grow();
    }
    return *m_entries.back().group;
}

void GroupStage::Grow() {
    std::vector<std::uint64_t> old(m_slots.size() * 2, 0);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const std::uint64_t value : old) {
        if (value == 0) {
            continue;
        }
        // Slots keep no hash, so each key is hashed again under the doubled mask.
        std::size_t slot = SlotOf(m_entries[(value & 0xFFFFFFFFull) - 1].key);
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = value;
    }
}

void GroupStage::Publish(CResultMap& results) {
    if (!m_active) {
        return;
    }
    m_active = false;
    // Swapping with an empty vector releases the table's memory.
    std::vector<std::uint64_t>().swap(m_slots);
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // In key order, each entry goes in at the end: no search, and the staged
    // entries are freed as the map grows.
    while (!m_entries.empty()) {
        results.emplace_hint(results.end(), m_entries.front().key,
                             std::move(m_entries.front().group));
        m_entries.pop_front();
    }
    m_entries.shrink_to_fit();
}

}  // namespace mollwick
