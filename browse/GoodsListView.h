#pragma once

#include <QList>
#include <QStringList>
#include <QVector>

class QTableWidget;

// The goods lists of the detail and item-list windows: report view with
// grid lines, whole-row selection, no editing; cells hold the values as
// read, unformatted.
namespace GoodsListView {

struct Column {
    const char* caption;
    int width;
};

void SetUp(QTableWidget* list, const QList<Column>& columns);
// Replaces the rows; each line's cells left to right.
void Fill(QTableWidget* list, const QVector<QStringList>& lines);
void Clear(QTableWidget* list);

}  // namespace GoodsListView
