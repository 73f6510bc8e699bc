#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace talvoren {

// The live preview's pronunciation dictionary: the lines of the words it listens for. Working them out
// reads the whole language model, so they are kept in a cache file and a decoder load reads only that.
//
// The file begins with a line naming the model files it came from (path, size, time of change) and the
// recipe, and ends with a digest of its lines; the recogniser skips both as comments. A file made from
// other model files, cut short or damaged is built again. When the file cannot be written the lines
// are kept in memory for the life of the object instead. A copy made with the app from the same
// model files (`shipped`) serves, read only, when the cache has none: a new install's first takes
// then need no building.
//
// Contract: thread-safe; the builder runs at most once per change of the sources.
class PreviewDictionary {
public:
    // The dictionary's lines worked out from the sources; empty when they cannot be read.
    using Builder = std::function<QByteArray()>;

    // `recipe` names what the builder makes (the vocabulary size), so a new recipe rebuilds the file.
    PreviewDictionary(QStringList sources, QByteArray recipe, QString cacheFile, Builder build,
                      QString shipped = {});

    // The file the recogniser reads (the cache file or the shipped copy); empty when it could not be
    // written (see unwrittenLines()).
    QString path();
    // The file when one made for the sources as they are now is there, without building it; empty
    // otherwise.
    QString readyPath();
    // The lines when they could not be written to the cache file; empty otherwise.
    QByteArray unwrittenLines();

    // Where the app keeps the file: the user's cache folder.
    static QString defaultCacheFile();

private:
    void refresh(bool mayBuild); // under m_lock

    QStringList m_sources;
    QByteArray m_recipe;
    QString m_cacheFile;
    Builder m_build;
    QString m_shipped;
    QString m_readyFile;
    std::mutex m_lock;
    QByteArray m_key; // the sources' key the state below was made for
    bool m_written = false;
    QByteArray m_unwritten;
};

// A digest naming `sources` as they are now (path, size, time of change) and what is made of them.
QByteArray previewSourceKey(const QStringList& sources, const QByteArray& recipe);

} // namespace talvoren
