#pragma once

#include <QWidget>

class QHBoxLayout;
class QLineEdit;

namespace talvoren {

// A search field in a rounded capsule: a magnifying glass, then the frameless field; callers may
// add widgets after the field through row().
class SearchCapsule final : public QWidget {
public:
    // large: the home page's (bigger type, more opaque); compact: the list beside a page.
    enum class Size { large, compact };

    SearchCapsule(const QString& placeholder, Size size, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QHBoxLayout* row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Size m_size;
    QHBoxLayout* m_row = nullptr;
    QLineEdit* m_field = nullptr;
};

} // namespace talvoren
