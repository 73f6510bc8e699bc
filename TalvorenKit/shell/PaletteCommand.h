#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace talvoren {

// One entry of the command palette.
struct PaletteCommand {
    QString id;       // unique within one list
    QString title;    // shown, and the main target of the search
    QString subtitle; // second line; empty for none
    QString keywords; // words that find the command but are never shown
    QString symbol;   // icon name
    std::function<void()> run;

    // How well the command matches what the user typed: 100 title prefix, 80 prefix of a title
    // word, 50 anywhere in title, subtitle or keywords, 30 every typed word somewhere there,
    // 1 for an empty query, 0 for no match. Case never matters.
    int score(const QString& query) const;
    // The matching commands, best first; equal scores keep the order given.
    static QList<PaletteCommand> search(const QString& query, const QList<PaletteCommand>& commands);
};

} // namespace talvoren
