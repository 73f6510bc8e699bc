#include "settings-window/HistoryTab.h"

#include "settings-window/SettingsForm.h"
#include "settings-window/StatsRow.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvoren {

namespace {

bool askToClear(QWidget* parent) {
    QMessageBox box(parent);
    box.setText(QStringLiteral("Delete all history?"));
    QPushButton* erase = box.addButton(QStringLiteral("Delete All"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == erase;
}

// Alternating backgrounds, as an inset list draws them.
class Stripe : public QWidget {
public:
    Stripe(QWidget* row, bool odd, QWidget* parent) : QWidget(parent) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(row);
        setAutoFillBackground(true);
        QPalette p = palette();
        const QColor base = p.color(QPalette::Base);
        p.setColor(QPalette::Window, odd ? ViewStyle::withAlpha(ViewStyle::primary(this), 0.04) : base);
        setPalette(p);
    }
};

} // namespace

HistoryTab::HistoryTab(HistoryServices services, Confirm confirm, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_confirm(confirm ? std::move(confirm) : askToClear) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    m_stats = new StatsRow(m_services.store.items(), this);
    column->addWidget(m_stats);

    auto* bar = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(false);
    bar->addWidget(m_search, 1);
    m_clear = new QPushButton(QStringLiteral("Clear All"), this);
    bar->addWidget(m_clear);
    column->addLayout(bar);
    m_error = SettingsKit::errorCaption();
    column->addWidget(m_error);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    holderColumn->addLayout(m_list);
    m_empty = SettingsKit::note(QString());
    m_empty->setAlignment(Qt::AlignCenter);
    holderColumn->addStretch(1);
    holderColumn->addWidget(m_empty);
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    connect(m_search, &QLineEdit::textChanged, this, &HistoryTab::rebuild);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_confirm(this)) clearAll();
    });
    connect(&m_services.store, &HistoryStore::itemsChanged, this, &HistoryTab::rebuild);
    rebuild();
}

QList<HistoryItem> HistoryTab::filtered(const QList<HistoryItem>& items, const QString& query) {
    if (query.isEmpty()) return items;
    QList<HistoryItem> kept;
    for (const HistoryItem& item : items)
        if (item.text.contains(query, Qt::CaseInsensitive) ||
            item.appName.contains(query, Qt::CaseInsensitive))
            kept << item;
    return kept;
}

void HistoryTab::rebuild() {
    const QList<HistoryItem> all = m_services.store.items();
    m_stats->setItems(all);
    m_clear->setEnabled(!all.isEmpty());
    SettingsForm::clear(m_list);
    const QList<HistoryItem> shown = filtered(all, m_search->text());
    for (int i = 0; i < shown.size(); ++i)
        m_list->addWidget(new Stripe(new HistoryRow(shown[i], m_services), i % 2 == 1, this));
    m_empty->setText(shown.isEmpty() ? (all.isEmpty() ? QStringLiteral("Your dictations will appear here.")
                                                      : QStringLiteral("No matches."))
                                     : QString());
    m_empty->setVisible(shown.isEmpty());
}

QList<HistoryRow*> HistoryTab::rows() const {
    QList<HistoryRow*> found;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* row = m_list->itemAt(i)->widget()->findChild<HistoryRow*>()) found << row;
    return found;
}

QString HistoryTab::emptyText() const {
    return m_empty->isHidden() ? QString() : m_empty->text();
}

QString HistoryTab::error() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

bool HistoryTab::clearAll() {
    QString why;
    if (!m_services.store.remove(std::nullopt, &why)) {
        SettingsForm::showError(m_error, QStringLiteral("Couldn't delete the history. %1").arg(why));
        return false;
    }
    SettingsForm::showError(m_error, QString());
    return true;
}

} // namespace talvoren
