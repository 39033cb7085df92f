#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

// Paints the search's result cells with the parts that matched the words
// of the search marked (bold on yellow), so the clerk sees why a row was
// found. Screen readers read the cells' texts as they are.
class InvoiceSearchMarkDelegate : public QStyledItemDelegate {
public:
    explicit InvoiceSearchMarkDelegate(QObject* parent = nullptr);

    // The words of the search whose rows are shown.
    void setWords(const QStringList& words);
    const QStringList& words() const { return m_words; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QStringList m_words;
};
