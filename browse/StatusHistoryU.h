#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

// "状态记录": the status changes this program made to one invoice, newest
// first (time, user, action, old → new status). Opened from the detail
// window.
class TStatusHistoryFrm : public QDialog {
    Q_OBJECT
public:
    explicit TStatusHistoryFrm(QWidget* owner);

    // Set by the opener before showing.
    QString IndexId;

    // Fills the list for IndexId; says in one line when the database keeps
    // no history. False when the read failed (its box shown).
    bool LoadHistory();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lbNote = nullptr;
    QTableWidget* lvHistory = nullptr;
};
