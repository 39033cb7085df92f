/*
 * Implements the shared parts of DialogService and the recording ScriptedDialogService. instance()
 * passes the function-local ScriptedDialogService from standIn() to InstalledService, and
 * setInstance hands the service on to it. ScriptedDialogService appends a Shown record for every
 * box and dialog, then answers from queued answers or file names, first in first out, with
 * defaults once a queue is empty.
 */
#include "platform/desktop/DialogService.h"

#include <QCoreApplication>

#include "platform/desktop/InstalledService.h"

namespace {

ScriptedDialogService& standIn()
{
    static ScriptedDialogService service;
    return service;
}

QString& errorCaptionText()
{
    static QString caption;
    return caption;
}

}  // namespace

DialogService& DialogService::instance()
{
    return InstalledService<DialogService>::get(standIn());
}

void DialogService::setInstance(DialogService* service)
{
    InstalledService<DialogService>::install(service);
}

void DialogService::setErrorCaption(const QString& caption)
{
    errorCaptionText() = caption;
}

QString DialogService::errorCaption()
{
    const QString& caption = errorCaptionText();
    // An empty caption, including one that was never set, falls back to the application's name.
    return caption.isEmpty() ? QCoreApplication::applicationName() : caption;
}

int DialogService::standardBox(QWidget* parent, const QString& text, Standard kind)
{
    switch (kind) {
    case Standard::Information:
        return messageBox(parent, text, QStringLiteral("提示"), Icon::Information, Buttons::Ok);
    case Standard::Warning:
        return messageBox(parent, text, QStringLiteral("警告"), Icon::Warning, Buttons::Ok);
    case Standard::Error:
        return messageBox(parent, text, QStringLiteral("错误"), Icon::Critical, Buttons::Ok);
    case Standard::YesNo:
        return messageBox(parent, text, QStringLiteral("提示"), Icon::Question, Buttons::YesNo);
    case Standard::YesNoCancel:
        return messageBox(parent, text, QStringLiteral("提示"), Icon::Question, Buttons::YesNoCancel);
    }
    // Reached only for a value outside the enum.
    return Cancel;
}

int ScriptedDialogService::messageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                                      Buttons buttons)
{
    m_shown.append(Shown{Shown::Message, caption, text, icon, buttons, parent});
    // Queued answers are used in order and are not checked against the buttons; with none left, Ok
    // buttons give Ok and both question kinds give Yes.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    // Without a scripted answer the box is taken as confirmed.
    return buttons == Buttons::Ok ? Ok : Yes;
}

void ScriptedDialogService::showError(QWidget* parent, const QString& message)
{
    // Uses errorCaption() as it stands at the time of the call.
    m_shown.append(Shown{Shown::Error, errorCaption(), message, Icon::Critical, Buttons::Ok, parent});
}

QString ScriptedDialogService::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                               const QString& filter)
{
    Q_UNUSED(filter);
    // The starting path stands in the record's text, for tests to check.
    m_shown.append(Shown{Shown::OpenFile, caption, dir, Icon::None, Buttons::Ok, parent});
    return m_fileNames.isEmpty() ? QString() : m_fileNames.takeFirst();
}

QString ScriptedDialogService::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                               const QString& filter, ExistingFile existing)
{
    Q_UNUSED(filter);
    // The starting path stands in the record's text, for tests to check.
    m_shown.append(
        Shown{Shown::SaveFile, caption, dir, Icon::None, Buttons::Ok, parent, existing == ExistingFile::Ask});
    return m_fileNames.isEmpty() ? QString() : m_fileNames.takeFirst();
}

QStringList ScriptedDialogService::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                                    const QString& filter)
{
    // One scripted name is split on '\n' into several, with empty parts dropped; the dialog is
    // recorded as an OpenFile.
    const QString names = getOpenFileName(parent, caption, dir, filter);
    return names.isEmpty() ? QStringList() : names.split(u'\n', Qt::SkipEmptyParts);
}

QString ScriptedDialogService::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    // Also recorded as an OpenFile dialog, with an empty filter.
    return getOpenFileName(parent, caption, dir, QString());
}

QStringList DialogService::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                            const QString& filter)
{
    // Without an override, this gives at most one file, taken from getOpenFileName.
    const QString name = getOpenFileName(parent, caption, dir, filter);
    return name.isEmpty() ? QStringList() : QStringList{name};
}

QString DialogService::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    Q_UNUSED(parent);
    Q_UNUSED(caption);
    Q_UNUSED(dir);
    // Without an override no folder can be chosen, so the result is always empty.
    return {};
}

QStringList ScriptedDialogService::texts() const
{
    // Only message boxes and errors count; the start paths of file dialogs are left out.
    QStringList result;
    for (const Shown& s : m_shown)
        if (s.kind == Shown::Message || s.kind == Shown::Error)
            result.append(s.text);
    return result;
}

void ScriptedDialogService::clear()
{
    // Drops unused queued answers and file names as well as the records.
    m_shown.clear();
    m_answers.clear();
    m_fileNames.clear();
}
