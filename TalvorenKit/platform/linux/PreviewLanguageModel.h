#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace talvoren {

// The live preview's language model: the full model cut down to the preview's words and the pairs
// and triples among them that tell most, so a preview decoder holds about half the memory. Working it
// out takes seconds, so it is kept in a cache file, made while the app is idle after the first take
// that wanted it.
//
// The model file is in the recogniser's binary form. A small file beside it ("<name>.key") names the
// model files it came from (path, size, time of change) and the recipe, and holds a digest of the
// model file. A model from other sources, cut short or damaged is built again. When it cannot be
// built or written, path() is empty and the preview uses the full model. A copy made with the app from
// the same sources (`shipped`, with its key file beside it) serves, read only, when the cache has
// none: a new install's first takes then use the cut-down model without building it.
//
// Contract: thread-safe; the builder runs at most once per change of the sources.
class PreviewLanguageModel {
public:
    // Writes the model to `file`; a scratch file it needs is made from `scratchTemplate` (a
    // QTemporaryFile template in the same private folder). False when the sources cannot be read.
    using Builder = std::function<bool(const QString& file, const QString& scratchTemplate)>;

    // `recipe` names what the builder makes, so a new recipe rebuilds the file.
    PreviewLanguageModel(QStringList sources, QByteArray recipe, QString cacheFile, Builder build,
                         QString shipped = {});

    // The model file, ready for the recogniser (the cache file, built first when it is missing or
    // stale, or the shipped copy); empty when there is none.
    QString path();
    // The model file when it is ready, without building it; empty otherwise.
    QString readyPath();

    struct Limits {
        int words = 20000;     // the vocabulary: the likeliest words of the full model
        int pairs = 600000;    // at most this many pairs, more only for the triples kept...
        int triples = 400000;  // ...and this many triples
    };
    // The builder for a PocketSphinx model: reads the full model's binary file at `fullModel` for
    // its n-grams among the words kept, keeps those the model would miss most (how likely they are,
    // times how far from what backing off gives), with the full model's probabilities and back-off
    // weights worked out again for what is left.
    static bool build(const QString& fullModel, const Limits& limits, const QString& file,
                      const QString& scratchTemplate);

private:
    void refresh(bool mayBuild); // under m_lock
    bool stillThere() const;     // under m_lock
    static QString keyFileOf(const QString& model) { return model + QStringLiteral(".key"); }

    QStringList m_sources;
    QByteArray m_recipe;
    QString m_cacheFile;
    Builder m_build;
    QString m_shipped;
    QString m_readyFile;
    std::mutex m_lock;
    QByteArray m_key; // the sources' key the state below was made for
    bool m_ready = false;
};

} // namespace talvoren
