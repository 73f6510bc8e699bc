#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>

namespace talvoren::testing {

// What a user would see cut or stacked in a laid-out view, one line per fault, naming the widget
// by its class, object name and text: a label whose text needs more room than its rectangle (at
// its width when it wraps), a button narrower than its text, a fixed-size drawing squeezed below
// its size, two widgets of one layout that overlap, and a scroll area that scrolls sideways or
// cuts its content at the right. Only widgets visible within `root` count.
inline QStringList fitFaults(QWidget& root) {
    QStringList faults;
    const auto name = [](const QWidget* w) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        return QStringLiteral("%1 '%2' \"%3\" %4x%5")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(60))
            .arg(w->width())
            .arg(w->height());
    };
    const auto inLayout = [](const QLayout* layout, const QWidget* w) {
        const auto find = [](const auto& self, const QLayout* l, const QWidget* target) -> bool {
            for (int i = 0; l && i < l->count(); ++i) {
                QLayoutItem* item = l->itemAt(i);
                if (item->widget() == target) return true;
                if (item->layout() && self(self, item->layout(), target)) return true;
            }
            return false;
        };
        return find(find, layout, w);
    };

    const QList<QWidget*> all = root.findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(&root) || w->width() <= 0 || w->height() <= 0) continue;
        // A part scrolled out of its area or faded out is not what this looks for.
        if (qobject_cast<QScrollBar*>(w)) continue;

        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const QRect area = label->contentsRect();
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 1)
                    faults << QStringLiteral("label cut (needs %1 high): %2").arg(needed).arg(name(label));
            } else {
                const QSize needed = label->sizeHint();
                if (needed.width() > label->width() + 1 || label->fontMetrics().height() > area.height() + 1)
                    faults << QStringLiteral("label cut (needs %1x%2): %3")
                                  .arg(needed.width())
                                  .arg(needed.height())
                                  .arg(name(label));
            }
        }

        if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->hasHeightForWidth()) {
            // A button that wraps its text is held to its lines, as a wrapped label.
            const int needed = button->heightForWidth(button->width());
            if (needed > button->height() + 1)
                faults << QStringLiteral("button text cut (needs %1 high): %2").arg(needed).arg(name(button));
        } else if (const auto* tool = qobject_cast<QToolButton*>(button);
                   tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) {
            // Its text is only what assistive technologies read.
        } else if (button && !button->text().isEmpty()) {
            QString text = button->text();
            text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
            text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
            int needed = button->fontMetrics().horizontalAdvance(text);
            if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
                needed += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                          button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
            if (needed > button->width())
                faults << QStringLiteral("button text cut (needs %1): %2").arg(needed).arg(name(button));
        }

        // A widget that draws at one size (a key cap, a badge) is cut when a layout squeezes it.
        if (const QSizePolicy policy = w->sizePolicy();
            !w->layout() && (policy.horizontalPolicy() == QSizePolicy::Fixed ||
                             policy.verticalPolicy() == QSizePolicy::Fixed)) {
            const QSize needed = w->sizeHint();
            const bool narrow = policy.horizontalPolicy() == QSizePolicy::Fixed && needed.isValid() &&
                                w->width() + 1 < needed.width();
            const bool low = policy.verticalPolicy() == QSizePolicy::Fixed && needed.isValid() &&
                             w->height() + 1 < needed.height();
            if (narrow || low)
                faults << QStringLiteral("squeezed (needs %1x%2): %3")
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(name(w));
        }

        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            if (area->horizontalScrollBar()->maximum() > 0 &&
                area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                faults << QStringLiteral("scrolls sideways by %1: %2")
                              .arg(area->horizontalScrollBar()->maximum())
                              .arg(name(area));
            // With sideways scrolling off, content wider than the area is cut at its right edge.
            const auto* scroll = qobject_cast<QScrollArea*>(area);
            if (scroll && scroll->widget() && scroll->widget()->isVisibleTo(&root) &&
                area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                scroll->widget()->width() > area->viewport()->width() + 1)
                faults << QStringLiteral("cut at the right by %1: %2")
                              .arg(scroll->widget()->width() - area->viewport()->width())
                              .arg(name(area));
        }

        // Siblings that one layout places must not overlap.
        QLayout* layout = w->layout();
        if (!layout) continue;
        QList<QWidget*> placed;
        for (QObject* child : w->children()) {
            auto* c = qobject_cast<QWidget*>(child);
            if (c && !c->isWindow() && c->isVisibleTo(&root) && c->width() > 0 && c->height() > 0 &&
                inLayout(layout, c))
                placed << c;
        }
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j) {
                const QRect overlap = placed[i]->geometry() & placed[j]->geometry();
                if (overlap.width() > 1 && overlap.height() > 1)
                    faults << QStringLiteral("overlap %1x%2: %3 and %4")
                                  .arg(overlap.width())
                                  .arg(overlap.height())
                                  .arg(name(placed[i]), name(placed[j]));
            }
    }
    return faults;
}

} // namespace talvoren::testing
