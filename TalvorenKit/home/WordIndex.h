#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvoren {

// Which of a set of texts may hold a search text, from the words they hold. Texts and search texts
// come case-folded in UTF-8, as the dashboard's search compares them; a word is a run of ASCII
// letters and digits and of bytes past ASCII (so no character is ever split), every other byte
// separates words. A search text that is one such run is held by exactly the texts with a word
// holding it. One that spans words can only be held by a text with a word ending in its first run,
// each inner run as a word and a word starting with its last run: a reading of those few texts
// decides. A search text of separators alone may be held by any text.
//
// Built once over its texts and read only after: any thread may read it.
class WordIndex {
public:
    // Collects the words of texts numbered 0, 1, 2 … in turn.
    class Builder {
    public:
        // Adds the words of `folded` to text `text`, which is the last text added to or the next.
        void add(std::uint32_t text, QByteArrayView folded);
        // The index of the texts 0 … `texts` - 1; the builder is spent.
        WordIndex finish(std::uint32_t texts);

    private:
        struct Hash {
            using is_transparent = void;
            std::size_t operator()(std::string_view word) const {
                return std::hash<std::string_view>{}(word);
            }
        };
        std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> m_ids;
        // Each word's texts, in order.
        std::vector<std::vector<std::uint32_t>> m_texts;
    };

    // The texts that may hold a search text, a bit each, and whether every one of them does.
    struct Candidates {
        std::vector<std::uint64_t> bits;
        bool exact = false;
        bool has(std::uint32_t text) const { return bits[text >> 6] >> (text & 63) & 1; }
    };
    // For `folded`, not empty. `isCancelled` is asked now and then and ends the work early
    // when it says so (the candidates are then no use).
    template <typename Cancelled> Candidates find(QByteArrayView folded, Cancelled isCancelled) const;
    Candidates find(QByteArrayView folded) const {
        return find(folded, [] { return false; });
    }

    std::uint32_t texts() const { return m_textCount; }
    std::size_t words() const { return m_wordStart.empty() ? 0 : m_wordStart.size() - 1; }
    // The memory it holds.
    std::size_t bytes() const;

    // Whether `c` (a byte of folded UTF-8) is part of a word.
    static bool inWord(unsigned char c) {
        return c >= 0x80 || static_cast<unsigned char>(c - 'a') < 26 ||
               static_cast<unsigned char>(c - '0') < 10;
    }

private:
    // Calls `word(begin, end)` for each word of `folded` in turn, as byte offsets.
    template <typename Word> static void forEachWord(QByteArrayView folded, Word word) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(folded.data());
        const std::size_t size = std::size_t(folded.size());
        for (std::size_t i = 0; i < size;) {
            if (!inWord(bytes[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < size && inWord(bytes[end]))
                ++end;
            word(i, end);
            i = end;
        }
    }
    // How a run of the search text sits in the words of a text that holds the search text.
    enum class Fit { inside, prefix, suffix, whole };
    std::string_view word(std::size_t i) const {
        return {m_words.data() + m_wordStart[i], std::size_t(m_wordStart[i + 1] - m_wordStart[i])};
    }
    // Sets in `bits` the texts with a word that `run` fits as `fit`.
    template <typename Cancelled>
    bool collect(std::string_view run, Fit fit, std::vector<std::uint64_t>& bits,
                 Cancelled& isCancelled) const;
    // Adds word i's texts to `bits`; how many were not there before.
    std::uint32_t addTexts(std::size_t i, std::vector<std::uint64_t>& bits) const;

    // The words sorted bytewise, back to back: word i is m_words[m_wordStart[i], m_wordStart[i + 1]).
    std::vector<char> m_words;
    std::vector<std::uint32_t> m_wordStart;
    // Word i's texts as the gaps between them (the first from -1), seven bits a byte, low first:
    // m_postings[m_postingStart[i], m_postingStart[i + 1]).
    std::vector<std::uint8_t> m_postings;
    std::vector<std::uint32_t> m_postingStart;
    std::uint32_t m_textCount = 0;
};

template <typename Cancelled>
WordIndex::Candidates WordIndex::find(QByteArrayView folded, Cancelled isCancelled) const {
    Candidates found;
    const std::size_t blocks = (m_textCount + 63) / 64;
    const auto all = [&] {
        found.bits.assign(blocks, ~std::uint64_t(0));
        if (m_textCount % 64) found.bits.back() = (std::uint64_t(1) << (m_textCount % 64)) - 1;
    };
    struct Run {
        std::string_view text;
        Fit fit;
    };
    std::vector<Run> runs;
    const std::size_t size = std::size_t(folded.size());
    forEachWord(folded, [&](std::size_t begin, std::size_t end) {
        const bool before = begin > 0, after = end < size;
        const Fit fit = before && after ? Fit::whole
                        : before        ? Fit::prefix
                        : after         ? Fit::suffix
                                        : Fit::inside;
        runs.push_back({std::string_view(folded.data() + begin, end - begin), fit});
    });
    found.exact = runs.size() == 1 && runs.front().fit == Fit::inside;
    all();
    // The runs found by looking a word up first, the ones that need every word read last: a search
    // text with no text left after some runs reads no more words.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        const auto rank = [](Fit f) { return f == Fit::whole ? 0 : f == Fit::prefix ? 1 : 2; };
        return rank(a.fit) < rank(b.fit);
    });
    std::vector<std::uint64_t> bits;
    for (const Run& run : runs) {
        bits.assign(blocks, 0);
        if (!collect(run.text, run.fit, bits, isCancelled)) return found;
        bool any = false;
        for (std::size_t b = 0; b < blocks; ++b)
            any |= (found.bits[b] &= bits[b]) != 0;
        if (!any) break;
    }
    return found;
}

template <typename Cancelled>
bool WordIndex::collect(std::string_view run, Fit fit, std::vector<std::uint64_t>& bits,
                        Cancelled& isCancelled) const {
    const std::size_t count = words();
    if (fit == Fit::whole || fit == Fit::prefix) {
        // The words are sorted: those starting with the run lie together from where it would go.
        std::size_t low = 0, high = count;
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            if (word(middle) < run)
                low = middle + 1;
            else
                high = middle;
        }
        for (std::size_t i = low; i < count && word(i).substr(0, run.size()) == run; ++i) {
            if (fit == Fit::whole && word(i).size() != run.size()) break;
            addTexts(i, bits);
        }
        return !isCancelled();
    }
    std::uint32_t set = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & 1023) == 1023 && isCancelled()) return false;
        const std::string_view w = word(i);
        const bool fits = fit == Fit::suffix
                              ? w.size() >= run.size() && w.substr(w.size() - run.size()) == run
                              : w.find(run) != std::string_view::npos;
        // Once every text is in, no word can add one.
        if (fits && (set += addTexts(i, bits)) == m_textCount) break;
    }
    return !isCancelled();
}

} // namespace talvoren
