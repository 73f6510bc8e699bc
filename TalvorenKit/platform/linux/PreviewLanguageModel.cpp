#include "platform/linux/PreviewLanguageModel.h"

#include "platform/Folders.h"
#include "platform/linux/PreviewDictionary.h"
#include "platform/linux/SphinxLibrary.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <malloc.h>

namespace talvoren {

namespace {

// Far above any model this class makes (some 10 MB); a larger file is not ours.
constexpr qint64 largestFile = 128 * 1024 * 1024;

QByteArray keyLines(const QByteArray& key, const QByteArray& model) {
    return "talvoren preview language model " + key + "\ndigest " +
           QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex() + '\n';
}

// Appends one n-gram line of the model's text form; log probabilities in the library's base.
struct ArpaWriter {
    const Sphinx& ps;
    ngram_model_t* lm;
    logmath_t* math;
    QByteArray text;

    void line(double log10Prob, std::initializer_list<int32> words, const int32* backOff) {
        char number[32];
        std::snprintf(number, sizeof number, "%.6f", log10Prob);
        text += number;
        for (const int32 w : words)
            text += ' ' + QByteArray(ps.ngram_word(lm, w));
        if (backOff) {
            std::snprintf(number, sizeof number, " %.6f", ps.logmath_log_to_log10(math, *backOff));
            text += number;
        }
        text += '\n';
    }
    double log10(int32 score) const { return ps.logmath_log_to_log10(math, score); }
};

// The cut-down model in the text form. The library offers no walk over a model's n-grams, so they
// are found by asking for each pair and triple kept; one that exists comes back as such (n_used).
// `wordsLast` gets the words as the binary form ends: each followed by a zero, in the text's order.
QByteArray prunedText(const Sphinx& ps, ngram_model_t* lm, logmath_t* math,
                      const PreviewLanguageModel::Limits& limits, QByteArray& wordsLast) {
    const int32 count = int32(ps.ngram_model_get_counts(lm)[0]);
    const int32 start = ps.ngram_wid(lm, "<s>"), end = ps.ngram_wid(lm, "</s>");
    std::vector<std::pair<int32, int32>> scored; // unigram score, word id
    scored.reserve(size_t(count));
    for (int32 id = 0; id < count; ++id)
        scored.emplace_back(ps.ngram_score(lm, ps.ngram_word(lm, id), static_cast<const char*>(nullptr)), id);
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a > b; });
    // The sentence's start and end first: the pairs and triples with them matter most.
    std::vector<int32> words{start, end};
    for (const auto& [score, id] : scored)
        if (int(words.size()) < limits.words + 2 && id != start && id != end) words.push_back(id);
    if (scored.size() < 8 || words.size() < 3) return {};
    const int kept = int(words.size());
    for (const int32 w : words)
        wordsLast += QByteArray(ps.ngram_word(lm, w)) + '\0';
    // A pair ending in one of the rarest words hardly ever exists, so asking for it gives the
    // history's back-off weight times the word's own probability.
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
    ArpaWriter out{ps, lm, math, {}};
    std::vector<int32> unigram(static_cast<size_t>(kept)), weight(static_cast<size_t>(kept));
    for (int i = 0; i < kept; ++i) {
        unigram[size_t(i)] =
            ps.ngram_score(lm, ps.ngram_word(lm, words[size_t(i)]), static_cast<const char*>(nullptr));
        weight[size_t(i)] =
            backOff([&](int32 w, int32* used) { return ps.ngram_bg_score(lm, w, words[size_t(i)], used); },
                    [&](int32 w) {
                        return ps.ngram_score(lm, ps.ngram_word(lm, w), static_cast<const char*>(nullptr));
                    },
                    2);
    }
    struct Pair {
        int h, w;
        int32 score, weight = 0;
    };
    std::vector<Pair> pairs;
    std::vector<size_t> firstPair(size_t(kept) + 1, 0); // pairs are in history order
    const int pairWords = std::min(kept, limits.pairWords);
    for (int h = 0; h < pairWords; ++h) {
        firstPair[size_t(h)] = pairs.size();
        for (int w = 1; w < pairWords; ++w) { // nothing follows into a sentence's start
            int32 used = 0;
            const int32 score = ps.ngram_bg_score(lm, words[size_t(w)], words[size_t(h)], &used);
            if (used == 2) pairs.push_back({h, w, score});
        }
    }
    for (int h = pairWords; h <= kept; ++h)
        firstPair[size_t(h)] = pairs.size();
    // A triple's last two words are a pair too, so only the pairs' followers are asked for.
    struct Triple {
        size_t pair;
        int w;
        int32 score;
    };
    std::vector<Triple> triples;
    for (size_t p = 0; p < pairs.size(); ++p) {
        const Pair pair = pairs[p];
        if (pair.h >= limits.tripleWords || pair.w >= limits.tripleWords) continue;
        for (size_t f = firstPair[size_t(pair.w)]; f < firstPair[size_t(pair.w) + 1]; ++f) {
            if (pairs[f].w >= limits.thirdWords) break;
            int32 used = 0;
            const int32 score = ps.ngram_tg_score(lm, words[size_t(pairs[f].w)], words[size_t(pair.w)],
                                                  words[size_t(pair.h)], &used);
            if (used == 3) triples.push_back({p, pairs[f].w, score});
        }
        pairs[p].weight = backOff(
            [&](int32 w, int32* used) {
                return ps.ngram_tg_score(lm, w, words[size_t(pair.w)], words[size_t(pair.h)], used);
            },
            [&](int32 w) {
                int32 used = 0;
                return ps.ngram_bg_score(lm, w, words[size_t(pair.w)], &used);
            },
            3);
    }
    const bool withTriples = !triples.empty();
    out.text.reserve(qsizetype(kept + pairs.size() + triples.size()) * 40);
    out.text += "\\data\\\nngram 1=" + QByteArray::number(kept) +
                "\nngram 2=" + QByteArray::number(qsizetype(pairs.size())) + '\n';
    if (withTriples) out.text += "ngram 3=" + QByteArray::number(qsizetype(triples.size())) + '\n';
    out.text += "\n\\1-grams:\n";
    for (int i = 0; i < kept; ++i)
        out.line(words[size_t(i)] == start ? -99.0 : out.log10(unigram[size_t(i)]), {words[size_t(i)]},
                 &weight[size_t(i)]);
    out.text += "\n\\2-grams:\n";
    for (const Pair& p : pairs)
        out.line(out.log10(p.score), {words[size_t(p.h)], words[size_t(p.w)]},
                 withTriples ? &p.weight : nullptr);
    if (withTriples) {
        out.text += "\n\\3-grams:\n";
        for (const Triple& t : triples) {
            const Pair& p = pairs[t.pair];
            out.line(out.log10(t.score), {words[size_t(p.h)], words[size_t(p.w)], words[size_t(t.w)]},
                     nullptr);
        }
    }
    out.text += "\n\\end\\\n";
    return std::move(out.text);
}

} // namespace

PreviewLanguageModel::PreviewLanguageModel(QStringList sources, QByteArray recipe, QString cacheFile,
                                           Builder build)
    : m_sources(std::move(sources)), m_recipe(std::move(recipe)), m_cacheFile(std::move(cacheFile)),
      m_build(std::move(build)) {}

QString PreviewLanguageModel::path() {
    std::lock_guard guard(m_lock);
    // A file removed since it was checked is made again.
    if (m_ready && !(QFileInfo::exists(m_cacheFile) && QFileInfo::exists(keyFile()))) m_key.clear();
    refresh(true);
    return m_ready ? m_cacheFile : QString();
}

QString PreviewLanguageModel::readyPath() {
    std::lock_guard guard(m_lock);
    if (m_ready && !(QFileInfo::exists(m_cacheFile) && QFileInfo::exists(keyFile()))) m_key.clear();
    refresh(false);
    return m_ready ? m_cacheFile : QString();
}

void PreviewLanguageModel::refresh(bool mayBuild) {
    const QByteArray key = previewSourceKey(m_sources, m_recipe);
    if (key == m_key) return;
    m_ready = false;
    if (m_cacheFile.isEmpty()) {
        m_key = key;
        return;
    }
    const Folders::SmallFile written = Folders::readSmallFile(keyFile(), 4096);
    if (written.status == Folders::SmallFile::Status::ok) {
        const Folders::SmallFile model = Folders::readSmallFile(m_cacheFile, largestFile);
        if (model.status == Folders::SmallFile::Status::ok && written.data == keyLines(key, model.data)) {
            m_key = key;
            m_ready = true;
            return;
        }
    }
    // Only looked at: the key stays unset, so that a later build still runs.
    if (!mayBuild) return;
    m_key = key;
    // Not retried until the sources change: an unreadable model would be read again at every load.
    const QFileInfo at(m_cacheFile);
    if (!Folders::ensurePrivateDir(at.path())) return;
    // What an app killed while writing the files left beside them.
    Folders::removeLeftoverWrites(at.path(), {at.fileName(), QFileInfo(keyFile()).fileName()});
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
              Folders::replaceFile(keyFile(), keyLines(key, model.data), 0600);
}

bool PreviewLanguageModel::build(const QString& fullModel, const Limits& limits, const QString& file,
                                 const QString& scratchTemplate) {
    const Sphinx* ps = sphinx();
    logmath_t* math = ps ? ps->logmath_init(1.0001, 0, 0) : nullptr;
    if (!math) return false;
    const auto freeMath = qScopeGuard([&] { ps->logmath_free(math); });
    QByteArray text, wordsLast;
    if (ngram_model_t* lm =
            ps->ngram_model_read(nullptr, fullModel.toLocal8Bit().constData(), NGRAM_AUTO, math)) {
        text = prunedText(*ps, lm, math, limits, wordsLast);
        ps->ngram_model_free(lm);
    }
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
