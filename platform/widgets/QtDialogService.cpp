/*
 * Implements DialogService with QMessageBox and QFileDialog. messageBox builds a plain-text box
 * with the requested buttons, default and escape, runs it modally, and turns the clicked Qt button
 * into the service's answer through answerFor. Both box methods hold an ArrowWhileShown while the
 * box runs, so an override cursor set around them gives way to the arrow. The file methods pass
 * straight through to QFileDialog's static functions.
 */
#include "platform/widgets/QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {
// A box raised in the middle of a long operation (the wait cursor is on)
// still wants the ordinary pointer while it waits for the user.
class ArrowWhileShown {
public:
    // Acts only when an override cursor is already on. It pushes the arrow onto Qt's override
    // stack, and the destructor pops it, bringing back whichever cursor was there before.
    ArrowWhileShown() : m_active(QApplication::overrideCursor() != nullptr)
    {
        if (m_active)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileShown()
    {
        if (m_active)
            QApplication::restoreOverrideCursor();
    }
    // A copy would pop the override stack twice.
    ArrowWhileShown(const ArrowWhileShown&) = delete;
    ArrowWhileShown& operator=(const ArrowWhileShown&) = delete;

private:
    bool m_active;
};
}  // namespace

namespace {

// None, and any value not listed, give NoIcon.
QMessageBox::Icon toQt(DialogService::Icon icon)
{
    switch (icon) {
    case DialogService::Icon::Information:
        return QMessageBox::Information;
    case DialogService::Icon::Warning:
        return QMessageBox::Warning;
    case DialogService::Icon::Critical:
        return QMessageBox::Critical;
    case DialogService::Icon::Question:
        return QMessageBox::Question;
    case DialogService::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// First, a known standard button maps one to one. Any other button, or none (clickedButton null
// gives NoButton), falls back to the box's escape answer. A YesNo box closed without a button
// gives No, and a YesNoCancel box gives Cancel.
int QtDialogService::answerFor(int standardButton, Buttons buttons)
{
    switch (standardButton) {
    case QMessageBox::Ok:
        return Ok;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Cancel:
        return Cancel;
    default:
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        return Ok;
    case Buttons::YesNo:
        return No;
    case Buttons::YesNoCancel:
        return Cancel;
    }
    // Reached only by a Buttons value outside the three handled above.
    return Cancel;
}

int QtDialogService::messageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                                Buttons buttons)
{
    QMessageBox box(toQt(icon), caption, text, QMessageBox::NoButton, parent);
    // Statements and user data such as "a<b and c>d" must show as typed,
    // never be taken for markup.
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter gives Yes. Escape gives No here and Cancel for YesNoCancel, the same answers
        // answerFor falls back to.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    // Declared just before exec, so the arrow shows exactly while the box waits and the previous
    // cursor returns as soon as it closes.
    ArrowWhileShown arrow;
    box.exec();
    return answerFor(box.standardButton(box.clickedButton()), buttons);
}

void QtDialogService::showError(QWidget* parent, const QString& message)
{
    // The same plain text as messageBox, with an Ok button only and the service's error caption.
    QMessageBox box(QMessageBox::Critical, DialogService::errorCaption(), message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    ArrowWhileShown arrow;
    box.exec();
}

QString QtDialogService::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList QtDialogService::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                              const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString QtDialogService::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString QtDialogService::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter, ExistingFile existing)
{
    // CallerAsks turns off the dialog's own overwrite question so the caller can ask instead.
    // Every other value keeps Qt's default confirmation. No selected-filter output is requested.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                        existing == ExistingFile::CallerAsks ? QFileDialog::DontConfirmOverwrite
                                                                             : QFileDialog::Options());
}
