#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace talvoren {

class AppSettings;

// The store edition's settings: engine and key, languages, clean-up, the fixed shortcut and the
// meeting-notes switches. Every control writes its setting at once.
class LiteSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit LiteSettingsPage(AppSettings& settings, QWidget* parent = nullptr);
};

} // namespace talvoren
