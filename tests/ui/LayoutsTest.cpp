/*
 * Checks that clearing a layout from a click inside it empties nested rows at once but deletes the
 * old widgets, the clicked button included, only when deferred deletes are delivered.
 */
#include "ui/Layouts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(Layouts, ClearingEmptiesNestedRowsAndSparesTheSenderUntilItReturns) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    QPointer<QLabel> top = new QLabel(QStringLiteral("top"));
    column->addWidget(top);
    auto* row = new QHBoxLayout;
    QPointer<QLabel> nested = new QLabel(QStringLiteral("nested"));
    QPointer<QPushButton> rebuild = new QPushButton(QStringLiteral("Rebuild"));
    row->addWidget(nested);
    row->addWidget(rebuild);
    column->addLayout(row);
    // Child widgets count as hidden until their parent is shown, so without this the isHidden()
    // checks below would pass even if clearing hid nothing.
    host.show();

    bool senderAliveAfterClear = false;
    QObject::connect(rebuild, &QPushButton::clicked, &host, [&] {
        clearLayout(column);
        // The button whose click asked for this is still in the middle of emitting.
        senderAliveAfterClear = !rebuild.isNull();
        column->addWidget(new QLabel(QStringLiteral("fresh")));
    });
    // click() emits synchronously, so the rebuild has finished when it returns.
    rebuild->click();

    EXPECT_TRUE(senderAliveAfterClear);
    // Two items, the label and the nested row, went out and "fresh" came in.
    EXPECT_EQ(column->count(), 1);
    for (QWidget* old :
         {static_cast<QWidget*>(top), static_cast<QWidget*>(nested), static_cast<QWidget*>(rebuild)})
        EXPECT_TRUE(old->isHidden()) << old->metaObject()->className();
    // No event loop runs here, so pending deleteLater() calls must be delivered by naming their
    // event type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(top.isNull());
    EXPECT_TRUE(nested.isNull());
    EXPECT_TRUE(rebuild.isNull());
    EXPECT_EQ(host.findChildren<QLabel*>().size(), 1);
}

} // namespace
} // namespace talvoren
