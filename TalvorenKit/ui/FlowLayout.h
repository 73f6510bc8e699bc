#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace talvoren {

// Places its children at their ideal sizes left to right and wraps them onto new lines, like
// words in a paragraph. `spacing` is both the gap between neighbours and between lines. Nothing
// is cached: every measurement breaks the lines anew, which suits tens of chips.
class FlowLayout : public QLayout {
public:
    // One line of children.
    struct Row {
        QList<int> indices;
        qreal y = 0;
        qreal width = 0;
        qreal height = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit FlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The lines for children of these ideal sizes in `width`. A child that exactly fills the rest
    // of a line stays on it; one wider than `width` sits alone on its own line and overflows.
    static QList<Row> arrange(qreal width, const QList<QSizeF>& sizes, qreal spacing);
    // The size needed for a proposed width (none: unbounded); the proposed width is kept as is.
    static QSizeF sizeThatFits(std::optional<qreal> width, const QList<QSizeF>& sizes, qreal spacing);
    // The top-left corner of every child placed in `bounds`, in children order.
    static QList<QPointF> place(const QRectF& bounds, const QList<QSizeF>& sizes, qreal spacing);

    qreal flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> idealSizes() const;

    qreal m_spacing;
    QList<QLayoutItem*> m_items;
};

} // namespace talvoren
