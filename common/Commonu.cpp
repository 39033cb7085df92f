#include "common/Commonu.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "common/ExchangeOrder.h"
#include "platform/AppError.h"
#include "platform/Database.h"
#include "platform/DialogService.h"
#include "platform/Gbk.h"
#include "platform/ProfileFile.h"

// ---- globals ----------------------------------------------------------------

QString AppPath;
QString CurUserId;
QString CurUserName;
QString CurUserPsd;
TBuyerInfo BuyerInfo;
QVector<softinfo> SoftInfoList;
DbQuery* qrySelect = nullptr;
DbQuery* qryExec = nullptr;
DbConnection* CommDBConn = nullptr;

namespace {
QString& programFolderOverride()
{
    static QString folder;
    return folder;
}
}  // namespace

QString ProgramFolder()
{
    const QString& folder = programFolderOverride();
    if (!folder.isEmpty())
        return folder;
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder)
{
    programFolderOverride() = folder;
}

// ---- messages ---------------------------------------------------------------

int MsgBox(QWidget* owner, const QString& text, int kind)
{
    DialogService& dialogs = DialogService::instance();
    switch (kind) {
    case 0:
        dialogs.messageBox(owner, text, QStringLiteral("提示"), DialogService::Icon::Information,
                           DialogService::Buttons::Ok);
        return 0;
    case 1:
        dialogs.messageBox(owner, text, QStringLiteral("警告"), DialogService::Icon::Warning,
                           DialogService::Buttons::Ok);
        return 0;
    case 2:
        dialogs.messageBox(owner, text, QStringLiteral("错误"), DialogService::Icon::Critical,
                           DialogService::Buttons::Ok);
        return 0;
    case 3:
        return dialogs.messageBox(owner, text, QStringLiteral("提示"), DialogService::Icon::Question,
                                  DialogService::Buttons::YesNo);
    case 4:
        return dialogs.messageBox(owner, text, QStringLiteral("提示"), DialogService::Icon::Question,
                                  DialogService::Buttons::YesNoCancel);
    default:
        return 0;
    }
}

bool RunHandler(QWidget* owner, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const AppError& e) {
        DialogService::instance().showError(owner, e.message());
    } catch (const std::exception& e) {
        DialogService::instance().showError(owner, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DialogService::instance().showError(owner, QStringLiteral("发生未知错误。"));
    }
    return false;
}

// ---- SQL on the invoice database ---------------------------------------------

QString SqlFailureText(const QString& sql, const QString& error)
{
    return QStringLiteral("执行SQL语句:") + sql + QStringLiteral(" 出现异常") + error;
}

namespace {
void loadStatement(DbQuery* query, const QString& sql, const SqlParams& params)
{
    query->close();
    query->setSql(sql);
    for (const auto& p : params)
        query->bindValue(p.first, p.second);
}

QString errorText(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}
}  // namespace

bool OpenSQL(const QString& sql, DbQuery* query, bool reconnect, const SqlParams& params)
{
    if (!query)
        throw DbError(QStringLiteral("没有可用的查询对象。"));
    if (reconnect && CommDBConn && CommDBConn->isOpen()) {
        CommDBConn->close();
        InitSharedQueries();
    }

    bool failed = false;
    try {
        loadStatement(query, sql, params);
        query->open();
    } catch (const std::exception& e) {
        failed = true;
        MsgBox(nullptr, SqlFailureText(sql, errorText(e)), 2);
    }

    if (failed) {
        // The query is closed now; moving to its first row raises the data
        // layer's closed-data-set error, which ends the calling handler.
        query->close();
        query->first();
        throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
    query->first();
    return true;
}

bool TryRunSQL(const QString& sql, DbQuery* query, const SqlParams& params, int* affected, QString* error)
{
    try {
        if (!query)
            throw DbError(QStringLiteral("没有可用的查询对象。"));
        loadStatement(query, sql, params);
        const int n = query->execSql();
        if (affected)
            *affected = n;
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = errorText(e);
        return false;
    }
}

bool RunSQL(const QString& sql, DbQuery* query, const SqlParams& params)
{
    int affected = 0;
    QString error;
    if (!TryRunSQL(sql, query, params, &affected, &error)) {
        MsgBox(nullptr, SqlFailureText(sql, error), 2);
        return false;
    }
    return affected != 0;
}

bool InitSharedQueries()
{
    if (!qrySelect)
        qrySelect = new DbQuery();
    if (!qryExec)
        qryExec = new DbQuery();
    if (CommDBConn && CommDBConn->isOpen()) {
        qrySelect->setConnection(CommDBConn);
        qryExec->setConnection(CommDBConn);
    }
    return true;
}

void FreeSharedQueries()
{
    delete qrySelect;
    qrySelect = nullptr;
    delete qryExec;
    qryExec = nullptr;
}

// ---- status, passwords, dates ---------------------------------------------------

QString StatusToText(const QString& code)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("0"), QStringLiteral("新接收")},  {QStringLiteral("1"), QStringLiteral("已对票")},
        {QStringLiteral("2"), QStringLiteral("正认证")},  {QStringLiteral("3"), QStringLiteral("认证成功")},
        {QStringLiteral("4"), QStringLiteral("认证失败")}, {QStringLiteral("7"), QStringLiteral("调控中")},
    };
    return texts.value(code);
}

QString EncodePsd(const QString& text)
{
    const QByteArray bytes = Gbk::fromUnicode(text);
    QString digits;
    digits.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const int b = static_cast<unsigned char>(c);
        digits += QChar(u'0' + b / 32);
        digits += QChar(u'0' + (b % 32) / 8);
        digits += QChar(u'0' + b % 8);
    }
    return digits;
}

QString DecodePsd(const QString& digits)
{
    // Lengths count the bytes of the stored text, as the companion program
    // writes it.
    const QByteArray in = Gbk::fromUnicode(digits);
    if (in.size() % 3 != 0)
        return QString();
    auto digit = [](char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; };
    QByteArray out;
    out.reserve(in.size() / 3);
    for (qsizetype i = 0; i < in.size(); i += 3) {
        const int value = digit(in[i]) * 32 + digit(in[i + 1]) * 8 + digit(in[i + 2]);
        out.append(static_cast<char>(value % 256));
    }
    return Gbk::toUnicode(out);
}

QDateTime StrToDateTimeStd(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        QTime time(0, 0, 0);
        if (m.capturedLength(4) > 0)
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                         m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0);
        if (date.isValid() && time.isValid())
            return QDateTime(date, time);
    }
    throw ConversionError(QStringLiteral("“%1”不是有效的日期时间").arg(text));
}

QDateTime MonthFirstDay(const QDateTime& date)
{
    const QDate d = date.date();
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0, 0));
}

QDateTime MonthLastDay(const QDateTime& date)
{
    const QDate d = date.date();
    return QDateTime(QDate(d.year(), d.month(), d.daysInMonth()), QTime(0, 0, 0));
}

// ---- e-mail, program table, ini files, paths ------------------------------------

bool CheckEmail(const QString& text)
{
    const QByteArray bytes = Gbk::fromUnicode(text);
    const qsizetype at = bytes.indexOf('@') + 1;  // 1-based, 0 when missing
    if (at < 2)
        return false;
    const QByteArray rest = bytes.mid(at);
    const qsizetype dot = rest.indexOf('.') + 1;
    return dot >= 2 && dot != rest.size();
}

QString GetSoftInfo(const QString& name, int slot)
{
    for (int row = 0; row < SoftInfoList.size(); ++row) {
        const softinfo& info = SoftInfoList[row];
        if (info.SoftName != name)
            continue;
        switch (slot) {
        case 0: return info.SoftName;
        case 1: return info.SoftExe;
        case 2: return info.SoftType;
        case 3: return info.SoftDb;
        case 4: return QString::number(row);
        default: return QString();
        }
    }
    return QString();
}

QString ReadIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue)
{
    try {
        bool found = false;
        const QString value = ProfileFile::read(file, section, key, &found);
        return found ? value : defaultValue;
    } catch (...) {
        return defaultValue;
    }
}

bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                   const QString& value, bool createFile)
{
    if (!createFile && !QFileInfo::exists(file))
        return false;
    QString error;
    if (!ProfileFile::write(file, section, key, value, &error))
        throw AppError(error.isEmpty() ? QStringLiteral("无法写入文件 %1").arg(file) : error);
    return true;
}

bool SaveIniValue(const QString& file, const QString& section, const QString& key,
                  const QString& value)
{
    try {
        return ProfileFile::write(file, section, key, value);
    } catch (...) {
        return false;
    }
}

QString AddPathDelim(const QString& path)
{
    const QChar sep = QDir::separator();
    if (!path.isEmpty() && path.back() == sep)
        return path;
    return path + sep;
}

// ---- list sorting -------------------------------------------------------------

namespace {
const QChar kUp(0x2191);    // ↑
const QChar kDown(0x2193);  // ↓

bool isWholeNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == n)
        return false;
    for (; i < n; ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

QString cellText(const ListRow& row, int column)
{
    return column < row.cells.size() ? row.cells[column] : QString();
}

// Dense ranks (0 = smallest) of keys under operator<.
template <class Key>
std::vector<int> denseRanks(const std::vector<Key>& keys)
{
    const int n = static_cast<int>(keys.size());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    std::vector<int> rank(n);
    int r = -1;
    for (int k = 0; k < n; ++k) {
        if (k == 0 || keys[order[k - 1]] < keys[order[k]])
            ++r;
        rank[order[k]] = r;
    }
    return rank;
}
}  // namespace

void SortListViewByColumn(ListViewData& view, int column)
{
    const int n = static_cast<int>(view.rows.size());
    if (n == 0)
        return;
    if (column < 0 || column >= view.captions.size())
        return;

    bool numeric = column == 1 || column == 8 || column == 9;
    if (!numeric) {
        numeric = true;
        for (const ListRow& row : view.rows) {
            if (!isWholeNumber(cellText(row, column))) {
                numeric = false;
                break;
            }
        }
    }

    const bool ascending = !view.captions[column].contains(kUp);

    for (QString& caption : view.captions) {
        if (caption.contains(kUp) || caption.contains(kDown))
            caption.remove(0, 1);  // the arrow always stands first
    }

    // A single row is never compared, so its text is never converted.
    if (n > 1) {
        std::vector<int> rank;
        if (numeric) {
            QLocale locale;
            locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
            std::vector<double> keys(n);
            for (int i = 0; i < n; ++i) {
                const QString text = cellText(view.rows[i], column);
                bool ok = false;
                const double value = locale.toDouble(text.trimmed(), &ok);
                if (!ok || !std::isfinite(value))
                    throw ConversionError(QStringLiteral("“%1”不是有效的数值").arg(text));
                keys[i] = value;
            }
            rank = denseRanks(keys);
        } else {
            std::vector<QByteArray> keys(n);
            for (int i = 0; i < n; ++i)
                keys[i] = Gbk::fromUnicode(cellText(view.rows[i], column));
            rank = denseRanks(keys);
        }
        if (!ascending) {
            const int top = *std::max_element(rank.begin(), rank.end());
            for (int& r : rank)
                r = top - r;
        }
        const std::vector<int> order = ExchangeSortOrder(rank);
        QVector<ListRow> sorted;
        sorted.reserve(n);
        for (int index : order)
            sorted.append(std::move(view.rows[index]));
        view.rows = std::move(sorted);
    }

    view.captions[column].prepend(ascending ? kUp : kDown);
    for (ListRow& row : view.rows)
        row.checked = true;
}
