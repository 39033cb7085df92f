#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The shell and window-manager services the windows use: open a document
// or address with the desktop's default action, start programs, the
// current folder, file existence, and finding another program's top-level
// window by class and caption. Windows reach them only through instance(),
// so window tests install a recording double.
class ShellServices {
public:
    using WindowId = quint64;  // 0 = no window

    virtual ~ShellServices() = default;

    // Opens a file or a web address with the desktop's default action
    // (the "open" verb). Does not wait. Returns false when nothing could
    // be started.
    virtual bool openDocument(const QString& pathOrUrl, QWidget* parent = nullptr) = 0;
    // Starts program with arguments in workingDir without waiting.
    virtual bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDir) = 0;
    // Starts program and waits for it to end; returns its exit code, or -1
    // when it could not be started or crashed.
    virtual int runAndWait(const QString& program, const QStringList& arguments, const QString& workingDir) = 0;

    virtual QString currentDir() const = 0;
    virtual bool setCurrentDir(const QString& dir) = 0;
    virtual bool fileExists(const QString& path) const = 0;

    // The first top-level window whose class (WM_CLASS class part) equals
    // windowClass and whose caption equals caption exactly; 0 when none or
    // when there is no window system.
    virtual WindowId findWindow(const QString& windowClass, const QString& caption) const = 0;
    // Raises and activates the window; false when it cannot.
    virtual bool bringToFront(WindowId window) = 0;

    static ShellServices& instance();           // DesktopShell unless one is installed
    static void setInstance(ShellServices* s);  // not owned; nullptr restores the desktop
};

// The real desktop: QDesktopServices / QProcess, and X11 (xcb + EWMH) for
// the window look-up.
class DesktopShell : public ShellServices {
public:
    bool openDocument(const QString& pathOrUrl, QWidget* parent = nullptr) override;
    bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDir) override;
    int runAndWait(const QString& program, const QStringList& arguments, const QString& workingDir) override;
    QString currentDir() const override;
    bool setCurrentDir(const QString& dir) override;
    bool fileExists(const QString& path) const override;
    WindowId findWindow(const QString& windowClass, const QString& caption) const override;
    bool bringToFront(WindowId window) override;
};
