/*
 * Packs the words of many texts into a sorted list with compressed text numbers, and unpacks those
 * numbers into bit sets for the search. The builder gathers words in a hash map, and finish()
 * sorts and encodes them. Texts must arrive in ascending order, as both the duplicate check and
 * the gap encoding rely on it.
 */
#include "home/WordIndex.h"

#include <algorithm>

namespace talvoren {

void WordIndex::Builder::add(std::uint32_t text, QByteArrayView folded) {
    forEachWord(folded, [&](std::size_t begin, std::size_t end) {
        const std::string_view w(folded.data() + begin, end - begin);
        auto known = m_ids.find(w);
        if (known == m_ids.end()) {
            // The id is the slot that the next line appends to m_texts, so the two must stay
            // together.
            known = m_ids.emplace(std::string(w), std::uint32_t(m_texts.size())).first;
            m_texts.emplace_back();
        }
        std::vector<std::uint32_t>& texts = m_texts[known->second];
        // A word repeated within one text finds that text last in its list, so no search is
        // needed.
        if (texts.empty() || texts.back() != text) texts.push_back(text);
    });
}

WordIndex WordIndex::Builder::finish(std::uint32_t texts) {
    WordIndex index;
    index.m_textCount = texts;
    std::vector<const std::pair<const std::string, std::uint32_t>*> sorted;
    sorted.reserve(m_ids.size());
    std::size_t letters = 0;
    for (const auto& entry : m_ids) {
        // Pointers to the map's entries avoid copying the words; they hold because the map isn't
        // touched until the clear below.
        sorted.push_back(&entry);
        letters += entry.first.size();
    }
    // collect() searches by halves with the same bytewise order.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    index.m_words.reserve(letters);
    index.m_wordStart.reserve(sorted.size() + 1);
    index.m_postingStart.reserve(sorted.size() + 1);
    for (const auto* entry : sorted) {
        index.m_wordStart.push_back(std::uint32_t(index.m_words.size()));
        index.m_words.insert(index.m_words.end(), entry->first.begin(), entry->first.end());
        index.m_postingStart.push_back(std::uint32_t(index.m_postings.size()));
        // Starting at -1 makes text 0 a gap of 1. Texts 0, 3 and 300 give gaps 1, 3 and 297, and
        // 297 is stored as 0xA9, 0x02: the low seven bits with the continuation bit, then the
        // rest.
        std::int64_t previous = -1;
        for (const std::uint32_t text : m_texts[entry->second]) {
            std::uint32_t gap = std::uint32_t(std::int64_t(text) - previous);
            previous = text;
            while (gap >= 0x80) {
                index.m_postings.push_back(std::uint8_t(gap | 0x80));
                gap >>= 7;
            }
            index.m_postings.push_back(std::uint8_t(gap));
        }
    }
    // One closing offset in each table lets the last word find its end as i + 1, like the others.
    index.m_wordStart.push_back(std::uint32_t(index.m_words.size()));
    index.m_postingStart.push_back(std::uint32_t(index.m_postings.size()));
    index.m_words.shrink_to_fit();
    index.m_postings.shrink_to_fit();
    m_ids.clear();
    m_texts.clear();
    return index;
}

std::uint32_t WordIndex::addTexts(std::size_t i, std::vector<std::uint64_t>& bits) const {
    const std::uint8_t* at = m_postings.data() + m_postingStart[i];
    const std::uint8_t* const end = m_postings.data() + m_postingStart[i + 1];
    std::int64_t text = -1;
    std::uint32_t added = 0;
    while (at < end) {
        std::uint32_t gap = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t b = *at++;
            gap |= std::uint32_t(b & 0x7F) << shift;
            // A clear top bit ends the number: 0xA9, 0x02 reads as 41 + (2 << 7) = 297.
            if (!(b & 0x80)) break;
        }
        text += gap;
        // Text 300 is bit 44 of block 4. `bits` must already have a block for every 64 texts.
        std::uint64_t& block = bits[std::size_t(text) >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (text & 63);
        // Only bits not yet set are counted, so collect() can sum the results over words and stop
        // once all texts are in.
        added += (block & bit) == 0;
        block |= bit;
    }
    return added;
}

std::size_t WordIndex::bytes() const {
    // Capacity rather than size, since reserved space takes memory too.
    return m_words.capacity() + m_postings.capacity() +
           (m_wordStart.capacity() + m_postingStart.capacity()) * sizeof(std::uint32_t);
}

} // namespace talvoren
