#pragma once

// An XML file from outside as a small tree of local names, read with Qt's
// stream reader: the e-invoice formats are matched by local name, since
// their namespaces and prefixes vary between issuers. Bounded in depth and
// size, so that a crafted file cannot exhaust the stack or the memory.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>

class XmlTree {
public:
    struct Node {
        QString name;                                 // local name
        QString ns;                                   // namespace URI
        QString text;                                 // the element's own character data, untrimmed
        QVector<QPair<QString, QString>> attributes;  // local name, value
        QVector<int> children;
        int parent = -1;
        int end = 0;  // one past the last node of its subtree
    };

    static constexpr int kMaxDepth = 100;
    static constexpr int kMaxNodes = 200000;

    // False with the reader's complaint in error; the tree is empty then.
    bool parse(const QByteArray& bytes, QString* error);

    bool isEmpty() const { return m_nodes.isEmpty(); }
    int root() const { return m_nodes.isEmpty() ? -1 : 0; }
    const Node& node(int index) const { return m_nodes[index]; }

    // Names compare without case: "EInvoice" and "Einvoice" both occur.
    int child(int parent, QStringView name) const;
    // The first element at a '/'-separated path of local names below parent.
    int at(int parent, QStringView path) const;
    // Every element named so below parent, in document order.
    QVector<int> descendants(int parent, QStringView name) const;
    int firstDescendant(int parent, QStringView name) const;
    // Trimmed text of the element at path below parent ("" when none).
    QString text(int parent, QStringView path) const;
    // Trimmed text of the first descendant named so ("" when none).
    QString textOf(int parent, QStringView name) const;
    QString attribute(int index, QStringView name) const;

private:
    QVector<Node> m_nodes;
};
