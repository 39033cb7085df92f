/*
 * Builds a flat vector of nodes in document order from Qt stream-reader tokens. current tracks the
 * open element, and each node links to its parent and children. Each node's end marks where its
 * subtree stops, so descendant lookups are range scans. Lookups compare local names without case
 * and return -1 or an empty result for a missing element or negative parent, so calls can be
 * chained.
 */
#include "platform/einvoice/XmlTree.h"

#include <QXmlStreamReader>

bool XmlTree::parse(const QByteArray& bytes, QString* error)
{
    m_nodes.clear();
    QXmlStreamReader reader(bytes);
    int current = -1;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Depth is incremented before the check, so element 101 levels deep, or any element
            // once 200000 are held, clears the partial tree.
            if (++depth > kMaxDepth || m_nodes.size() >= kMaxNodes) {
                m_nodes.clear();
                if (error)
                    *error = QStringLiteral("XML嵌套过深或元素过多");
                return false;
            }
            Node n;
            n.name = reader.name().toString();
            n.ns = reader.namespaceUri().toString();
            n.parent = current;
            for (const QXmlStreamAttribute& a : reader.attributes())
                n.attributes.append({a.name().toString(), a.value().toString()});
            m_nodes.append(std::move(n));
            const int index = int(m_nodes.size() - 1);
            if (current >= 0)
                m_nodes[current].children.append(index);
            current = index;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (current >= 0) {
                // Set when the element closes, when all its descendants are already appended. This
                // makes end one past its last descendant.
                m_nodes[current].end = int(m_nodes.size());
                current = m_nodes[current].parent;
            }
        } else if (token == QXmlStreamReader::Characters) {
            // Text goes only to the open element. Text around child elements is concatenated, and
            // a child's text is not included. Whitespace is kept here; trimming happens in text
            // and textOf.
            if (current >= 0)
                m_nodes[current].text += reader.text();
        }
    }
    // Also fails on input with no element at all, such as empty bytes.
    if (reader.hasError() || m_nodes.isEmpty()) {
        if (error)
            *error =
                reader.hasError()
                    ? QStringLiteral("XML格式不对（第 %1 行：%2）").arg(reader.lineNumber()).arg(reader.errorString())
                    : QStringLiteral("XML中没有元素");
        m_nodes.clear();
        return false;
    }
    return true;
}

int XmlTree::child(int parent, QStringView name) const
{
    if (parent < 0)
        return -1;
    for (int c : m_nodes[parent].children)
        if (m_nodes[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int XmlTree::at(int parent, QStringView path) const
{
    int index = parent;
    // Empty parts are skipped, so "/a//b" means "a/b", and an empty path returns parent itself.
    for (QStringView part : path.split(u'/', Qt::SkipEmptyParts)) {
        index = child(index, part);
        if (index < 0)
            return -1;
    }
    return index;
}

QVector<int> XmlTree::descendants(int parent, QStringView name) const
{
    QVector<int> out;
    if (parent < 0)
        return out;
    // Nodes are stored in document order and a subtree is contiguous.
    for (int i = parent + 1; i < m_nodes[parent].end; ++i)
        if (m_nodes[i].name.compare(name, Qt::CaseInsensitive) == 0)
            out.append(i);
    return out;
}

int XmlTree::firstDescendant(int parent, QStringView name) const
{
    if (parent < 0)
        return -1;
    for (int i = parent + 1; i < m_nodes[parent].end; ++i)
        if (m_nodes[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString XmlTree::text(int parent, QStringView path) const
{
    const int index = at(parent, path);
    return index < 0 ? QString() : m_nodes[index].text.trimmed();
}

QString XmlTree::textOf(int parent, QStringView name) const
{
    const int index = firstDescendant(parent, name);
    return index < 0 ? QString() : m_nodes[index].text.trimmed();
}

// index must be a valid node, since it is not checked. The first attribute matching without case
// is returned, or empty when none matches.
QString XmlTree::attribute(int index, QStringView name) const
{
    for (const auto& a : m_nodes[index].attributes)
        if (a.first.compare(name, Qt::CaseInsensitive) == 0)
            return a.second;
    return {};
}
