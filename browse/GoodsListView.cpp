/*
 * Sets up and fills read-only QTableWidget goods lists. SetUp gives the table its column captions
 * and widths and fixes its look and selection rules, Fill replaces every row with the given string
 * lists, and Clear empties the rows but keeps the columns.
 */
#include "browse/GoodsListView.h"

#include <QHeaderView>
#include <QTableWidget>

namespace GoodsListView {

void SetUp(QTableWidget* list, const QList<Column>& columns)
{
    list->setColumnCount(int(columns.size()));
    QStringList captions;
    for (const Column& c : columns)
        captions << QString::fromUtf8(c.caption);
    list->setHorizontalHeaderLabels(captions);
    for (int i = 0; i < columns.size(); ++i)
        list->setColumnWidth(i, columns[i].width);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->verticalHeader()->hide();
    // Each row is the font's line height plus 6 pixels, so a 14-pixel font gives 20-pixel rows.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
}

void Fill(QTableWidget* list, const QVector<QStringList>& lines)
{
    // The old items are dropped before the new row count is set, so no cell from the previous fill
    // can remain.
    Clear(list);
    list->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList& cells = lines[r];
        // Cells past the column count are dropped, and a short line leaves its trailing cells
        // empty.
        for (int c = 0; c < cells.size() && c < list->columnCount(); ++c)
            list->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void Clear(QTableWidget* list)
{
    list->clearContents();
    list->setRowCount(0);
}

}  // namespace GoodsListView
