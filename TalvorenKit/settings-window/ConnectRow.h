#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace talvoren {

// The edits of an AI client's configuration file that add or remove the app's MCP server entry
// ("mcpServers"."talvoren"). `connect` and `disconnect` throw std::exception with the reason.
struct McpClientConfig {
    std::function<bool(const QString& path)> isConnected;
    std::function<void(const QString& path)> connect;
    std::function<void(const QString& path)> disconnect;
    // Why the file cannot be read; empty when it can (or is not there yet). Unset: never asked.
    std::function<QString(const QString& path)> readProblem;
};

// Connects the app's MCP server to one outside AI client through that client's config file.
class ConnectRow : public QWidget {
public:
    ConnectRow(const QString& name, const QString& path, const QString& note, McpClientConfig config,
               QWidget* parent = nullptr);

    bool connected() const { return m_connected; }
    // While a press's edit of the file is under way, off the main thread: a file of many
    // megabytes takes its time, and the window answers meanwhile. Presses then are ignored.
    bool busy() const { return m_busy; }
    // The failure of the last press or, failing that, why the file cannot be read.
    QString error() const { return m_error.isEmpty() ? m_readError : m_error; }
    QPushButton* button() const { return m_button; }
    // The failure of the last Connect or Disconnect, under the row; hidden when it worked.
    QLabel* errorLabel() const { return m_errorLabel; }
    // Re-reads the file, as when the line comes on screen.
    void refresh();
    // Connects or disconnects; the row shows the outcome once the edit is done.
    void press();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    QString m_name;
    QString m_path;
    QString m_note;
    McpClientConfig m_config;
    bool m_connected = false;
    bool m_busy = false;
    QString m_error;
    QString m_readError;
    QWidget* m_state;
    QPushButton* m_button;
    QLabel* m_errorLabel;
};

} // namespace talvoren
