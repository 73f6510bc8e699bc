#pragma once

#include "meetings/Meeting.h"
#include "ui/HomeKit.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <optional>

namespace talvoren {

// A small coloured label: the text in `color` on a faint capsule of it.
class Chip : public QWidget {
public:
    Chip(const QString& text, QColor color, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_color;
};

// A speaker's initials on a circle of the speaker's colour; the name is the tooltip.
class Avatar : public QWidget {
public:
    explicit Avatar(const QString& name, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
};

// A pill-shaped link with a leading symbol.
class QuickLink : public QPushButton {
public:
    QuickLink(const QString& title, const QString& icon, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
};

// One meeting as a clickable card: status chip, date, title, preview line and speakers.
class MeetingCard : public TalvCard {
    Q_OBJECT
public:
    // `chosen`: for a card of the list beside the meeting it shows, whether its meeting is the one
    // showing; none for a card that opens its meeting elsewhere.
    MeetingCard(const Meeting& meeting, std::optional<bool> chosen, QWidget* parent = nullptr);
    const QString& meetingId() const { return m_id; }
    // The chip's text, for tests.
    QString badgeText() const;

private:
    QString m_id;
    Chip* m_chip = nullptr;
};

// `text` with its runs of white space as one space, in at most `maxLines` lines of `width` in
// `font`, broken between words (a word wider than a line between letters), the last one ended
// with "…" when the text is longer.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines);

// A label in a palette colour that follows light and dark.
class TalvLabel : public QLabel {
public:
    TalvLabel(const QString& text, TalvColor color, const QFont& font, QWidget* parent = nullptr);
    void setTalvColor(TalvColor color);
    // Wraps at most `lines` lines, the last one ended with "…" when the text is longer.
    void setMaxLines(int lines);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void recolour();
    // The lines shown in `width`, the last one elided.
    QStringList lines(int width) const;
    TalvColor m_color;
    int m_maxLines = 0;
    // The last wraps worked out, for the text and font they were worked out for: layouts ask
    // for the same few widths (the size hint's and the column's) many times over.
    struct Wrap {
        int width;
        QStringList lines;
    };
    mutable QString m_wrappedText;
    mutable QFont m_wrappedFont;
    mutable QList<Wrap> m_wraps;
    HomeKit::KeptLabelText m_drawn;
};

// Avatars of a meeting's speakers, each overlapping the one before by 6 points.
class SpeakerRow : public QWidget {
public:
    SpeakerRow(const QStringList& speakers, QWidget* parent = nullptr);
};

// "Dec 15, 2026, 16:00": an abbreviated date with a short time.
QString shortDateTime(const QDateTime& date);

} // namespace talvoren
