#include "platform/linux/PreviewLanguageModel.h"

#include "platform/Folders.h"
#include "platform/linux/PreviewDictionary.h"
#include "platform/linux/SphinxLibrary.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <string.h>

namespace talvoren {

namespace {

// Far above any model this class makes (some 10 MB); a larger file is not ours.
constexpr qint64 largestFile = 128 * 1024 * 1024;

QByteArray keyLines(const QByteArray& key, const QByteArray& model) {
    return "talvoren preview language model " + key + "\ndigest " +
           QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex() + '\n';
}

// The full model's n-grams, read from its binary form: the library offers no walk over a model's
// n-grams (its own text writer stops at a check on this model), so the file's trie is read here.
// What it yields is only trusted once the library scores each n-gram as one it holds. The trie
// holds each n-gram from its last word back: a word's entries are the words before it, and each of
// those entries' the words before that pair.
class TrieFile {
public:
    // False when the file is not a trie of three orders laid out as expected.
    bool open(const uchar* data, qint64 size) {
        static constexpr char magic[] = "Trie Language Model";
        constexpr qint64 magicSize = sizeof magic - 1;
        if (size < magicSize + 1 || std::memcmp(data, magic, magicSize) != 0) return false;
        m_order = data[magicSize];
        if (m_order != 3 || size < magicSize + 1 + 4 * m_order + 4) return false;
        for (int i = 0; i < m_order; ++i)
            std::memcpy(&m_counts[i], data + magicSize + 1 + 4 * i, 4);
        if (m_counts[0] < 3 || m_counts[0] >= (1u << 25) || m_counts[1] >= (1u << 25) ||
            m_counts[2] >= (1u << 25))
            return false;
        // The words come last: their length in bytes, then each word and a zero.
        qint64 zeroAt = size - 1;
        if (data[zeroAt] != 0) return false;
        for (uint32 n = 1; n < m_counts[0]; ++n) {
            const void* zero = memrchr(data, 0, size_t(zeroAt));
            if (!zero) return false;
            zeroAt = static_cast<const uchar*>(zero) - data;
        }
        // That was the first word's zero: the word starts where the length before it fits.
        qint64 at = -1;
        for (qint64 q = zeroAt; q >= 4 && zeroAt - q < 4096 && at < 0; --q) {
            uint32 bytes = 0;
            std::memcpy(&bytes, data + q - 4, 4);
            if (qFromLittleEndian(bytes) == uint32(size - q)) at = q;
        }
        if (at < 0) return false;
        m_wordBits = bitsFor(m_counts[0]);
        // A pair: its word, its probability and back-off weight in 16 bits each, where its triples
        // start. A triple: its word and probability.
        m_nextBits = bitsFor(m_counts[2]);
        m_middleBits = m_wordBits + 32 + m_nextBits;
        m_longestBits = m_wordBits + 16;
        const qint64 middleBytes = area(m_counts[1], m_middleBits);
        const qint64 longestBytes = area(m_counts[2], m_longestBits);
        const qint64 unigramBytes = 12 * (qint64(m_counts[0]) + 1);
        const qint64 start = at - 4 - longestBytes - middleBytes - unigramBytes;
        if (start < magicSize + 1 + 4 * m_order) return false;
        m_unigrams = data + start;
        m_middle = m_unigrams + unigramBytes;
        m_longest = m_middle + middleBytes;
        // Each word's entries, and each pair's, follow the last's.
        if (unigramNext(0) != 0) return false;
        for (uint32 w = 0; w < m_counts[0]; ++w)
            if (unigramNext(w + 1) < unigramNext(w)) return false;
        m_pairs = unigramNext(m_counts[0]);
        if (m_pairs > m_counts[1]) return false;
        if (tripleBegin(0) != 0) return false;
        for (uint32 p = 0; p < m_pairs; ++p)
            if (tripleBegin(p + 1) < tripleBegin(p)) return false;
        return tripleBegin(m_pairs) <= m_counts[2];
    }
    // The pairs ending in `word`.
    uint32 pairBegin(uint32 word) const { return unigramNext(word); }
    uint32 pairEnd(uint32 word) const { return unigramNext(word + 1); }
    // A pair's first word.
    uint32 pairWord(uint32 pair) const { return read(m_middle, uint64(pair) * m_middleBits, m_wordBits); }
    // The triples ending in a pair: from here to the next pair's.
    uint32 tripleBegin(uint32 pair) const {
        return read(m_middle, uint64(pair) * m_middleBits + m_wordBits + 32, m_nextBits);
    }
    // A triple's first word.
    uint32 tripleWord(uint32 triple) const {
        return read(m_longest, uint64(triple) * m_longestBits, m_wordBits);
    }

private:
    static int bitsFor(uint32 max) {
        int bits = 0;
        while (bits < 32 && (uint64(1) << bits) <= max)
            ++bits;
        return bits;
    }
    // Entries of `bits` each, one more than counted, and a word of slack for reads.
    static qint64 area(uint32 entries, int bits) { return ((qint64(entries) + 1) * bits + 7) / 8 + 8; }
    static uint32 read(const uchar* base, uint64 bit, int bits) {
        uint64 word = 0;
        std::memcpy(&word, base + (bit >> 3), sizeof word);
        return uint32((qFromLittleEndian(word) >> (bit & 7)) & ((uint64(1) << bits) - 1));
    }
    uint32 unigramNext(uint32 word) const {
        uint32 next = 0;
        std::memcpy(&next, m_unigrams + 12 * size_t(word) + 8, 4);
        return next;
    }

    int m_order = 0;
    uint32 m_counts[3] = {};
    uint32 m_pairs = 0;
    int m_wordBits = 0, m_nextBits = 0, m_middleBits = 0, m_longestBits = 0;
    const uchar* m_unigrams = nullptr;
    const uchar* m_middle = nullptr;
    const uchar* m_longest = nullptr;
};

// Appends one n-gram line of the model's text form.
void arpaLine(QByteArray& text, double log10Prob, std::initializer_list<const char*> words,
              const double* log10BackOff) {
    char number[32];
    std::snprintf(number, sizeof number, "%.6f", log10Prob);
    text += number;
    for (const char* w : words) {
        text += ' ';
        text += w;
    }
    if (log10BackOff) {
        std::snprintf(number, sizeof number, " %.6f", *log10BackOff);
        text += number;
    }
    text += '\n';
}

// The cut-down model in the text form: the likeliest words, then the pairs and triples among them
// whose loss would change the model most (how likely they are, times how far their probability is
// from what backing off gives), with back-off weights worked out again for what is kept.
// `wordsLast` gets the words as the binary form ends: each followed by a zero, in the text's order.
QByteArray prunedText(const Sphinx& ps, ngram_model_t* lm, logmath_t* math, const TrieFile& trie,
                      const PreviewLanguageModel::Limits& limits, QByteArray& wordsLast) {
    const int32 count = int32(ps.ngram_model_get_counts(lm)[0]);
    const int32 start = ps.ngram_wid(lm, "<s>"), end = ps.ngram_wid(lm, "</s>");
    const auto log10 = [&](int32 score) { return ps.logmath_log_to_log10(math, score); };
    const auto unigramScore = [&](int32 id) {
        return ps.ngram_score(lm, ps.ngram_word(lm, id), static_cast<const char*>(nullptr));
    };
    std::vector<std::pair<int32, int32>> scored; // unigram score, word id
    scored.reserve(size_t(count));
    for (int32 id = 0; id < count; ++id)
        scored.emplace_back(unigramScore(id), id);
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a > b; });
    if (scored.size() < 8 || start < 0 || end < 0) return {};
    std::vector<int32> words{start, end};
    for (const auto& [score, id] : scored)
        if (int(words.size()) < limits.words + 2 && id != start && id != end) words.push_back(id);
    // In the full model's order: the decoder looks a word up among those that follow another by
    // interpolating on their numbers, which is slow when the likeliest words take the low numbers.
    std::sort(words.begin(), words.end());
    std::vector<int32> keptAs(size_t(count), -1); // word id -> index in `words`
    for (size_t i = 0; i < words.size(); ++i)
        keptAs[size_t(words[i])] = int32(i);
    const int kept = int(words.size());
    const int32 startAt = keptAs[size_t(start)], endAt = keptAs[size_t(end)];
    for (const int32 w : words)
        wordsLast += QByteArray(ps.ngram_word(lm, w)) + '\0';

    // What the full model gives a word it holds no n-gram for after a history, less that word's
    // lower-order score: the history's back-off weight. The rarest words follow almost nothing.
    const auto backOff = [&](auto&& scoreOf, auto&& lowerOrder, int order) -> int32 {
        int tries = 0;
        for (auto rare = scored.rbegin(); rare != scored.rend() && tries < 8; ++rare) {
            if (rare->second == start || rare->second == end) continue;
            ++tries;
            int32 used = 0;
            const int32 score = scoreOf(rare->second, &used);
            if (used < order) return score - lowerOrder(rare->second);
        }
        return 0;
    };
    // log10 P(w); P(w) as a history.
    std::vector<double> unigram(static_cast<size_t>(kept)), share(static_cast<size_t>(kept));
    std::vector<int32> weight(static_cast<size_t>(kept));
    for (int i = 0; i < kept; ++i) {
        const int32 w = words[size_t(i)];
        unigram[size_t(i)] = log10(unigramScore(w));
        weight[size_t(i)] = backOff([&](int32 v, int32* used) { return ps.ngram_bg_score(lm, v, w, used); },
                                    unigramScore, 2);
    }
    // A sentence starts as often as one ends.
    for (int i = 0; i < kept; ++i)
        share[size_t(i)] = std::pow(10.0, unigram[size_t(i == startAt ? endAt : i)]);

    struct Pair {
        int32 h, w; // indices in `words`
        float score, backOff; // log10 P(w | h); log10 of the full model's weight of "h w"
        float gain;
        bool kept, weighed; // weighed: backOff is set
    };
    struct Triple {
        uint32 pair; // the first two words' pair
        int32 w;
        float score, lower; // log10 P(w | pair); log10 P(w | the pair's second word)
        float gain;
        bool kept;
    };
    std::vector<Pair> pairs;
    struct Found {
        int32 h1, h, w;
        float score;
    };
    std::vector<Found> found;
    const bool withOrder3 = limits.triples > 0;
    for (int w = 0; w < kept; ++w) {
        if (w == startAt) continue; // nothing follows into a sentence's start
        const uint32 ww = uint32(words[size_t(w)]);
        for (uint32 p = trie.pairBegin(ww); p < trie.pairEnd(ww); ++p) {
            const uint32 hw = trie.pairWord(p);
            if (hw >= uint32(count) || keptAs[hw] < 0) continue;
            int32 used = 0;
            const int32 score = ps.ngram_bg_score(lm, int32(ww), int32(hw), &used);
            if (used != 2) return {}; // not the trie the library reads
            const int32 h = keptAs[hw];
            const double lp = log10(score);
            const double viaBackOff = log10(weight[size_t(h)]) + unigram[size_t(w)];
            pairs.push_back({h, w, float(lp), 0,
                             float(share[size_t(h)] * std::pow(10.0, lp) * std::abs(lp - viaBackOff)), false, false});
            if (!withOrder3) continue;
            for (uint32 t = trie.tripleBegin(p); t < trie.tripleBegin(p + 1); ++t) {
                const uint32 h1 = trie.tripleWord(t);
                if (h1 >= uint32(count) || keptAs[h1] < 0) continue;
                const int32 s3 = ps.ngram_tg_score(lm, int32(ww), int32(hw), int32(h1), &used);
                if (used != 3) return {};
                found.push_back({keptAs[h1], h, w, float(log10(s3))});
            }
        }
    }
    const auto byWords = [&](const Pair& a, const Pair& b) { return a.h != b.h ? a.h < b.h : a.w < b.w; };
    std::sort(pairs.begin(), pairs.end(), byWords);
    // Where each history's pairs start; one without pairs starts where the next one does.
    std::vector<size_t> firstPair(static_cast<size_t>(kept) + 1, pairs.size());
    for (size_t p = pairs.size(); p-- > 0;)
        firstPair[size_t(pairs[p].h)] = p;
    for (int h = kept - 1; h >= 0; --h)
        firstPair[size_t(h)] = std::min(firstPair[size_t(h)], firstPair[size_t(h) + 1]);
    const auto findPair = [&](int32 h, int32 w) -> int64_t {
        const auto from = pairs.begin() + qsizetype(firstPair[size_t(h)]);
        const auto to = pairs.begin() + qsizetype(firstPair[size_t(h) + 1]);
        const auto at = std::lower_bound(from, to, w, [](const Pair& p, int32 word) { return p.w < word; });
        return at != to && at->w == w ? at - pairs.begin() : -1;
    };

    // The full model's back-off weight of a pair.
    const auto weigh = [&](Pair& pair) {
        if (pair.weighed) return;
        const int32 h1 = words[size_t(pair.h)], h2 = words[size_t(pair.w)];
        pair.backOff = float(log10(backOff(
            [&](int32 v, int32* used) { return ps.ngram_tg_score(lm, v, h2, h1, used); },
            [&](int32 v) {
                int32 used = 0;
                return ps.ngram_bg_score(lm, v, h2, &used);
            },
            3)));
        pair.weighed = true;
    };
    std::vector<Triple> triples;
    triples.reserve(found.size());
    for (const Found& f : found)
        if (const int64_t p = findPair(f.h1, f.h); p >= 0) triples.push_back({uint32(p), f.w, f.score, 0, 0, false});
    found = std::vector<Found>();
    std::sort(triples.begin(), triples.end(),
              [](const Triple& a, const Triple& b) { return a.pair != b.pair ? a.pair < b.pair : a.w < b.w; });
    for (size_t t = 0; t < triples.size();) {
        Pair& pair = pairs[triples[t].pair];
        const int32 h2 = words[size_t(pair.w)];
        weigh(pair);
        const double history = share[size_t(pair.h)] * std::pow(10.0, double(pair.score));
        for (const uint32 p = triples[t].pair; t < triples.size() && triples[t].pair == p; ++t) {
            int32 used = 0;
            const double lp = double(triples[t].score);
            triples[t].lower = float(log10(ps.ngram_bg_score(lm, words[size_t(triples[t].w)], h2, &used)));
            const double viaBackOff = double(pair.backOff) + double(triples[t].lower);
            triples[t].gain = float(history * std::pow(10.0, lp) * std::abs(lp - viaBackOff));
        }
    }
    // The triples first, then the pairs they start and end with (the decoder's trie needs both), then
    // the pairs that matter most.
    const auto keepLargest = [](auto& items, size_t limit) {
        std::vector<uint32> order;
        for (uint32 i = 0; i < items.size(); ++i)
            if (!items[i].kept) order.push_back(i);
        const size_t more = std::min(order.size(), limit);
        std::nth_element(order.begin(), order.begin() + qsizetype(more), order.end(),
                         [&](uint32 x, uint32 y) { return items[x].gain > items[y].gain; });
        for (size_t i = 0; i < more; ++i)
            items[order[i]].kept = true;
    };
    keepLargest(triples, size_t(std::max(limits.triples, 0)));
    size_t keptPairs = 0, keptTriples = 0;
    const auto keep = [&](int64_t p) {
        if (p >= 0 && !pairs[size_t(p)].kept) {
            pairs[size_t(p)].kept = true;
            ++keptPairs;
        }
    };
    for (const Triple& t : triples)
        if (t.kept) {
            ++keptTriples;
            keep(t.pair);
            keep(findPair(pairs[t.pair].w, t.w));
        }
    if (keptPairs < size_t(std::max(limits.pairs, 0))) keepLargest(pairs, size_t(limits.pairs) - keptPairs);

    // Back-off weights for what is kept. A history's weight spreads what its n-grams leave over the
    // words it holds none for; what a dropped n-gram held goes there too:
    //   weight' = (weight * left + dropped) / (lower left + dropped's lower-order share).
    const auto reweighed = [](double log10Weight, double left, double dropped, double droppedLower) {
        return std::log10(std::max(std::pow(10.0, log10Weight) * left + dropped, 1e-12) /
                          std::max(left + droppedLower, 1e-12));
    };
    std::vector<double> pairBackOff(static_cast<size_t>(kept));
    {
        // What a history's pairs in the full model leave of the words' own probabilities, over all
        // words: those outside the vocabulary too.
        std::vector<double> anyUnigram(size_t(count), 0);
        double all = 0;
        for (const auto& [score, id] : scored)
            if (id != start) all += anyUnigram[size_t(id)] = std::pow(10.0, log10(score));
        std::vector<double> left(static_cast<size_t>(kept), all), dropped(static_cast<size_t>(kept), 0),
            droppedLower(static_cast<size_t>(kept), 0);
        for (uint32 w = 0; w < uint32(count); ++w)
            for (uint32 p = trie.pairBegin(w); p < trie.pairEnd(w); ++p)
                if (const uint32 h = trie.pairWord(p); h < uint32(count) && keptAs[h] >= 0)
                    left[size_t(keptAs[h])] -= anyUnigram[w];
        for (const Pair& p : pairs)
            if (!p.kept) {
                dropped[size_t(p.h)] += std::pow(10.0, double(p.score));
                droppedLower[size_t(p.h)] += std::pow(10.0, unigram[size_t(p.w)]);
            }
        for (int i = 0; i < kept; ++i)
            pairBackOff[size_t(i)] = dropped[size_t(i)] == 0
                                         ? log10(weight[size_t(i)])
                                         : reweighed(log10(weight[size_t(i)]), left[size_t(i)],
                                                     dropped[size_t(i)], droppedLower[size_t(i)]);
    }
    // log10 P(w | h) in the cut-down model.
    const auto bigram = [&](int32 h, int32 w) {
        const int64_t p = findPair(h, w);
        return p >= 0 && pairs[size_t(p)].kept ? double(pairs[size_t(p)].score)
                                               : pairBackOff[size_t(h)] + unigram[size_t(w)];
    };
    std::vector<double> tripleBackOff(pairs.size(), 0);
    if (keptTriples > 0)
        for (size_t p = 0; p < pairs.size(); ++p)
            if (pairs[p].kept && !pairs[p].weighed) {
                weigh(pairs[p]);
                tripleBackOff[p] = double(pairs[p].backOff);
            }
    for (size_t t = 0; t < triples.size();) {
        const uint32 p = triples[t].pair;
        // A kept triple's lower order may have changed too.
        double left = 1, dropped = 0, droppedLower = 0;
        bool changed = false;
        for (; t < triples.size() && triples[t].pair == p; ++t) {
            const double lower = std::pow(10.0, double(triples[t].lower));
            left -= lower;
            if (triples[t].kept) {
                const double now = std::pow(10.0, bigram(pairs[p].w, triples[t].w));
                droppedLower += lower - now;
                changed = changed || std::abs(lower - now) > 1e-7;
            } else {
                dropped += std::pow(10.0, double(triples[t].score));
                droppedLower += lower;
                changed = true;
            }
        }
        tripleBackOff[p] = changed ? reweighed(double(pairs[p].backOff), left, dropped, droppedLower)
                                   : double(pairs[p].backOff);
    }

    const auto name = [&](int32 i) { return ps.ngram_word(lm, words[size_t(i)]); };
    const size_t pairCount = size_t(std::count_if(pairs.begin(), pairs.end(), [](const Pair& p) { return p.kept; }));
    const bool withTriples = keptTriples > 0;
    QByteArray text;
    text.reserve(qsizetype(size_t(kept) + pairCount + keptTriples) * 40);
    text += "\\data\\\nngram 1=" + QByteArray::number(kept) +
            "\nngram 2=" + QByteArray::number(qulonglong(pairCount)) + '\n';
    if (withTriples) text += "ngram 3=" + QByteArray::number(qulonglong(keptTriples)) + '\n';
    text += "\n\\1-grams:\n";
    for (int i = 0; i < kept; ++i)
        arpaLine(text, i == startAt ? -99.0 : unigram[size_t(i)], {name(i)}, &pairBackOff[size_t(i)]);
    text += "\n\\2-grams:\n";
    for (size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].kept)
            arpaLine(text, double(pairs[p].score), {name(pairs[p].h), name(pairs[p].w)},
                     withTriples ? &tripleBackOff[p] : nullptr);
    if (withTriples) {
        text += "\n\\3-grams:\n";
        for (const Triple& t : triples) {
            if (!t.kept) continue;
            const Pair& p = pairs[t.pair];
            arpaLine(text, double(t.score), {name(p.h), name(p.w), name(t.w)}, nullptr);
        }
    }
    text += "\n\\end\\\n";
    return text;
}

} // namespace

PreviewLanguageModel::PreviewLanguageModel(QStringList sources, QByteArray recipe, QString cacheFile,
                                           Builder build, QString shipped)
    : m_sources(std::move(sources)), m_recipe(std::move(recipe)), m_cacheFile(std::move(cacheFile)),
      m_build(std::move(build)), m_shipped(std::move(shipped)) {}

bool PreviewLanguageModel::stillThere() const {
    return QFileInfo::exists(m_readyFile) && QFileInfo::exists(keyFileOf(m_readyFile));
}

QString PreviewLanguageModel::path() {
    std::lock_guard guard(m_lock);
    // A file removed since it was checked is made again.
    if (m_ready && !stillThere()) m_key.clear();
    refresh(true);
    return m_ready ? m_readyFile : QString();
}

QString PreviewLanguageModel::readyPath() {
    std::lock_guard guard(m_lock);
    if (m_ready && !stillThere()) m_key.clear();
    refresh(false);
    return m_ready ? m_readyFile : QString();
}

void PreviewLanguageModel::refresh(bool mayBuild) {
    const QByteArray key = previewSourceKey(m_sources, m_recipe);
    if (key == m_key) return;
    m_ready = false;
    const auto madeFor = [&key](const QString& file) {
        const Folders::SmallFile written = Folders::readSmallFile(keyFileOf(file), 4096);
        if (written.status != Folders::SmallFile::Status::ok) return false;
        const Folders::SmallFile model = Folders::readSmallFile(file, largestFile);
        return model.status == Folders::SmallFile::Status::ok && written.data == keyLines(key, model.data);
    };
    const auto use = [&](const QString& file) {
        m_key = key;
        m_ready = true;
        m_readyFile = file;
    };
    const QFileInfo at(m_cacheFile);
    if (!m_cacheFile.isEmpty()) {
        // What an app killed while writing the files left beside them, looked for at each launch: one
        // left in the minute before this launch is only taken by a later one.
        Folders::removeLeftoverWrites(at.path(),
                                      {at.fileName(), QFileInfo(keyFileOf(m_cacheFile)).fileName()});
        if (madeFor(m_cacheFile)) return use(m_cacheFile);
    }
    if (!m_shipped.isEmpty() && madeFor(m_shipped)) return use(m_shipped);
    if (m_cacheFile.isEmpty()) {
        m_key = key;
        return;
    }
    // Only looked at: the key stays unset, so that a later build still runs.
    if (!mayBuild) return;
    m_key = key;
    // Not retried until the sources change: an unreadable model would be read again at every load.
    if (!Folders::ensurePrivateDir(at.path())) return;
    // The library writes only to a file name: the model is built in a scratch file, then put in
    // place by the safe writer.
    const QString scratchTemplate =
        at.path() + QStringLiteral("/.") + at.fileName() + QStringLiteral(".XXXXXX");
    QTemporaryFile built(scratchTemplate);
    if (!built.open()) return;
    // Working it out holds the whole full model in this thread's heap: those pages go back once done.
    const auto trim = qScopeGuard([] { ::malloc_trim(0); });
    if (!m_build(built.fileName(), scratchTemplate)) return;
    const Folders::SmallFile model = Folders::readSmallFile(built.fileName(), largestFile);
    if (model.status != Folders::SmallFile::Status::ok || model.data.isEmpty()) return;
    m_ready = Folders::replaceFile(m_cacheFile, model.data, 0600) &&
              Folders::replaceFile(keyFileOf(m_cacheFile), keyLines(key, model.data), 0600);
    m_readyFile = m_cacheFile;
}

bool PreviewLanguageModel::build(const QString& fullModel, const Limits& limits, const QString& file,
                                 const QString& scratchTemplate) {
    const Sphinx* ps = sphinx();
    logmath_t* math = ps ? ps->logmath_init(1.0001, 0, 0) : nullptr;
    if (!math) return false;
    const auto freeMath = qScopeGuard([&] { ps->logmath_free(math); });
    QFile source(fullModel);
    const uchar* mapped = source.open(QIODevice::ReadOnly) ? source.map(0, source.size()) : nullptr;
    TrieFile trie;
    if (!mapped || !trie.open(mapped, source.size())) return false;
    QByteArray text, wordsLast;
    if (ngram_model_t* lm =
            ps->ngram_model_read(nullptr, fullModel.toLocal8Bit().constData(), NGRAM_BIN, math)) {
        text = prunedText(*ps, lm, math, trie, limits, wordsLast);
        ps->ngram_model_free(lm);
    }
    source.close();
    if (text.isEmpty()) return false;
    // The library reads the text form only from a file.
    QTemporaryFile scratch(scratchTemplate);
    if (!scratch.open() || scratch.write(text) != text.size() || !scratch.flush()) return false;
    text = QByteArray();
    ngram_model_t* pruned =
        ps->ngram_model_read(nullptr, scratch.fileName().toLocal8Bit().constData(), NGRAM_ARPA, math);
    if (!pruned) return false;
    const bool written = ps->ngram_model_write(pruned, file.toLocal8Bit().constData(), NGRAM_BIN) == 0;
    ps->ngram_model_free(pruned);
    // The library neither checks its writes nor notices a file cut short when reading it back: a full
    // disk or a file-size limit would leave a model of garbage. Its words come last, so a whole file
    // ends with them.
    const Folders::SmallFile binary = Folders::readSmallFile(file, largestFile);
    return written && binary.status == Folders::SmallFile::Status::ok && binary.data.endsWith(wordsLast);
}

} // namespace talvoren
