#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

namespace talvoren {

// A symbol and a text side by side, in one colour (the secondary text colour when none).
class SymbolLabel : public QWidget {
public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent);
    void setText(const QString& text);
    void setSymbol(const QString& symbol);
    // A fixed colour for both; none follows the palette's secondary text.
    void setColor(std::optional<QColor> color);
    void setPrimary(bool primary);
    QString text() const;
    QLabel* label() const { return m_label; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QLabel* m_icon;
    QLabel* m_label;
    QString m_symbol;
    std::optional<QColor> m_color;
    bool m_primary = false;
};

// The small badge that credits a model, with an optional trailing detail.
class ModelBadge : public QWidget {
public:
    ModelBadge(const QString& credit, const std::optional<QString>& extra, QWidget* parent);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};

// A small indeterminate spinner.
QWidget* spinner(QWidget* parent);

} // namespace talvoren
