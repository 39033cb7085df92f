#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What the sort sees of a list view: the column captions and, per row, one
// text per column (column 0 is the row's caption, column j its sub-item
// j - 1), its image index and its check box.
struct ListRow {
    QStringList cells;
    int imageIndex = -1;
    bool checked = false;
};

struct ListViewData {
    QStringList captions;
    QVector<ListRow> rows;
};

// Sorts the rows by column: numeric for the invoice list's number columns
// or when every text of the column is a whole number, else by GBK bytes;
// descending when the column's caption carries "↑"; arrows moved to the
// clicked column; every row ticked. Throws ConversionError (arrows already
// removed, rows untouched) for a text that is not a number in a numeric
// column.
void SortListViewByColumn(ListViewData& view, int column);
