#pragma once

#include <QObject>
#include <QString>

class QWidget;

// F1 in every window of ours opens the manual's page about that window.
namespace HelpPages {

// The manual's page (a file name in manual/) about window: by the window's
// class, for the settings window by its tab, for Qt's own dialogs of ours
// by their object name; "index.html" for a window the manual does not name.
QString PageFor(const QWidget* window);

// Opens manual/<page> from the shared data with the desktop's opener.
// When the desktop has no program for it, a box says where the manual is.
// False when the manual is not there or could not be opened.
bool OpenPage(QWidget* owner, const QString& page);

// The box's text when the manual could not be opened.
QString NoViewerText(const QString& path);

// Watches the application for F1 in any window but the main one, which
// opens its own help file (nullptr: every window, as during the start).
// Owned by the main window when it has one.
class HelpKey : public QObject {
public:
    explicit HelpKey(QWidget* mainWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_main;
};

}  // namespace HelpPages
