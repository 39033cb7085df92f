#pragma once

#include "platform/desktop/DialogService.h"

class QMessageBox;

// The dialog service of the running program: QMessageBox and QFileDialog.
class QtDialogService : public DialogService {
public:
    int messageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    void showError(QWidget* parent, const QString& message) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            ExistingFile existing = ExistingFile::Ask) override;
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) override;
    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;

    // The answer a box gives for the button the user ended it with; a box
    // closed without a button gives its escape answer. Public for tests.
    static int answerFor(int standardButton, Buttons buttons);
};
