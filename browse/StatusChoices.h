#pragma once

#include <QList>
#include <QString>

// One radio button of a list window's query conditions: its caption and
// the status code it lists.
struct StatusChoice {
    QString caption;
    int code;
};

// The two list windows offer the same statuses in the same order; the
// maintenance window adds the held invoices and words one caption its own way.
enum class StatusChoiceSet { Certification, Maintenance };

// The radio buttons of a window, top to bottom.
QList<StatusChoice> StatusChoices(StatusChoiceSet set);
