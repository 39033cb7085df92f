#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box, file dialog and the application's default error
// display go through one DialogService, so tests can script the answers
// and read what was shown. The real implementation (QtDialogService in
// platform/widgets) shows QMessageBox / QFileDialog.
class DialogService {
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, YesNo, YesNoCancel };
    // Button results, numbered as the message box results the windows test.
    enum Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

    virtual ~DialogService() = default;

    // A modal message box owned by parent (nullptr: the application).
    // Returns the Answer of the button pressed; closing the box without a
    // button gives Cancel for YesNoCancel, No for YesNo and Ok for Ok.
    virtual int messageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                           Buttons buttons) = 0;

    // The system's own boxes: information, warning and error with an OK
    // button, captioned "提示", "警告", "错误"; the questions "提示" with
    // yes/no or yes/no/cancel. Returns the Answer of the button pressed.
    enum class Standard { Information, Warning, Error, YesNo, YesNoCancel };
    int standardBox(QWidget* parent, const QString& text, Standard kind);

    // The application's default error display: what an error that ends a
    // handler shows (one OK box with the error's message).
    virtual void showError(QWidget* parent, const QString& message) = 0;

    // File dialogs; an empty result means the user cancelled. The save
    // dialog asks with the system's question before an existing file is
    // chosen, unless its caller asks in steps of its own.
    enum class ExistingFile { Ask, CallerAsks };
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) = 0;
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                    ExistingFile existing = ExistingFile::Ask) = 0;
    // Several files to open, or one folder; empty when the user cancelled.
    // (Until a service shows them: one file through getOpenFileName, no folder.)
    virtual QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter);
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);

    // The service in use. Until one is installed, a ScriptedDialogService
    // that answers with defaults stands in, so code without a GUI never
    // blocks on a box.
    static DialogService& instance();
    // Installs service (not owned); nullptr restores the stand-in.
    static void setInstance(DialogService* service);

    // The caption of the default error display: the program's caption once
    // set, the application's name until then. (Not the application's
    // display name: the window system would append that to every title.)
    static void setErrorCaption(const QString& caption);
    static QString errorCaption();
};

// Records every box and dialog and answers them from a script: queued
// answers first (setNextAnswer / setNextFileName), then the defaults.
class ScriptedDialogService : public DialogService {
public:
    struct Shown {
        enum Kind { Message, Error, OpenFile, SaveFile } kind;
        QString caption;
        QString text;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        QWidget* parent = nullptr;
        // A save dialog: whether it asks before an existing file is chosen.
        bool asksBeforeReplacing = false;
    };

    int messageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    void showError(QWidget* parent, const QString& message) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            ExistingFile existing = ExistingFile::Ask) override;
    // Both take the next scripted file name; several names stand in it
    // separated by '\n'.
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) override;
    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;

    // The answer to the next message box (an Answer value).
    void setNextAnswer(int answer) { m_answers.append(answer); }
    // The result of the next file dialog ("" = cancelled).
    void setNextFileName(const QString& name) { m_fileNames.append(name); }

    const QList<Shown>& shown() const { return m_shown; }
    // Texts of everything shown, in order (boxes and errors).
    QStringList texts() const;
    void clear();

private:
    QList<Shown> m_shown;
    QList<int> m_answers;
    QStringList m_fileNames;
};
