#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "platform/desktop/DialogService.h"
#include "platform/desktop/ShellServices.h"

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// A shell that starts nothing: it records what the windows asked for and
// answers the file and window look-ups from what the test set up.
class RecordingShell : public ShellServices {
public:
    QString cwd = QStringLiteral("/fprz-test-cwd");
    QSet<QString> files;          // paths that "exist"
    WindowId receiverWindow = 0;  // what findWindow finds
    QStringList opened;           // openDocument calls
    QStringList lookedFor;        // "class|caption" of findWindow calls
    QList<WindowId> raised;       // bringToFront calls
    QList<int> boxesBeforeRaise;  // boxes shown when each raise came
    const ScriptedDialogService* dialogs = nullptr;

    void addFile(const QString& path) { files.insert(QDir::cleanPath(path)); }

    bool openFails = false;  // a desktop without a program for the document

    bool openDocument(const QString& pathOrUrl, QWidget*) override
    {
        opened << pathOrUrl;
        return !openFails;
    }
    bool startDetached(const QString& program, const QStringList&, const QString&) override
    {
        opened << program;
        return true;
    }
    int runAndWait(const QString& program, const QStringList&, const QString&) override
    {
        opened << program;
        return 0;
    }
    QString currentDir() const override { return cwd; }
    bool setCurrentDir(const QString& dir) override
    {
        cwd = dir;
        return true;
    }
    bool fileExists(const QString& path) const override { return files.contains(QDir::cleanPath(path)); }
    WindowId findWindow(const QString& windowClass, const QString& caption) const override
    {
        const_cast<RecordingShell*>(this)->lookedFor << windowClass + u'|' + caption;
        return receiverWindow;
    }
    bool bringToFront(WindowId window) override
    {
        raised << window;
        boxesBeforeRaise << (dialogs ? int(dialogs->shown().size()) : -1);
        return true;
    }
};

// Acts on the modal windows as they come up: each step gets the active
// modal widget, in order. A window that comes up with no step left is
// closed with result 3 and reported, so a test never hangs.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QDialog*)>;

    ModalScript()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

    // className: the class the window must be (checked with inherits()).
    void add(const char* className, Step step) { m_steps.append({className, std::move(step)}); }
    // Ends the script: later windows are left alone.
    void stop() { m_timer.stop(); }
    int remaining() const { return int(m_steps.size()); }
    const QStringList& failures() const { return m_failures; }
    QStringList seen() const { return m_seen; }

private:
    struct Entry {
        const char* className;
        Step step;
    };

    void tick()
    {
        if (m_pending || !m_timer.isActive())
            return;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || m_running.contains(dialog))
            return;
        m_pending = true;
        // The step runs from its own timer: a step that opens a nested
        // modal window needs this tick to come again meanwhile.
        QTimer::singleShot(0, this, [this, dialog] {
            m_pending = false;
            if (!m_timer.isActive() || !dialog->isVisible())
                return;
            m_seen << QString::fromLatin1(dialog->metaObject()->className());
            if (m_steps.isEmpty()) {
                m_failures << QStringLiteral("unexpected window ") + m_seen.last();
                dialog->done(3);
                return;
            }
            Entry e = m_steps.takeFirst();
            if (!dialog->inherits(e.className)) {
                m_failures
                    << QStringLiteral("expected %1, got %2").arg(QString::fromLatin1(e.className), m_seen.last());
                dialog->done(3);
                return;
            }
            // A step that lets events run must not be overtaken by the next one.
            m_running.insert(dialog);
            e.step(dialog);
            m_running.remove(dialog);
        });
    }

    QTimer m_timer;
    QList<Entry> m_steps;
    QStringList m_failures;
    QStringList m_seen;
    bool m_pending = false;
    QSet<QDialog*> m_running;
};

template <class T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no " << name << " in " << parent->metaObject()->className();
    return w;
}

inline QString textOf(QWidget* parent, const char* name)
{
    QLineEdit* e = child<QLineEdit>(parent, name);
    return e ? e->text() : QStringLiteral("<missing>");
}

inline void setText(QWidget* parent, const char* name, const QString& text)
{
    if (QLineEdit* e = child<QLineEdit>(parent, name))
        e->setText(text);
}

inline void click(QWidget* parent, const char* name)
{
    if (QPushButton* b = child<QPushButton>(parent, name))
        b->click();
}

// Lets queued work (deferred look-ups, animated clicks) run.
inline void settle(int ms = 0)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
    QCoreApplication::processEvents();
}
