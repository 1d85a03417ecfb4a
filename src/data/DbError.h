#pragma once

#include <QString>
#include <stdexcept>

// A failed statement or connection. Carries the driver's text so the user sees why.
class DbError : public std::runtime_error
{
public:
    // What went wrong, where the message already says it in words a clerk can act on.
    enum class Kind {
        Failed,         // the statement itself failed
        ConnectionLost, // the server or network went away; the next action reconnects
        StorageFull,    // no room left for the database
        ReadOnly,       // the database takes no writes
        CommitUnknown,  // the connection went during COMMIT: the action may or may not be stored
    };
    explicit DbError(const QString& message, const QString& sql = {}, Kind kind = Kind::Failed)
        : std::runtime_error(message.toStdString()), m_message(message), m_sql(sql), m_kind(kind)
    {
    }
    const QString& message() const { return m_message; }
    const QString& sql() const { return m_sql; }
    Kind kind() const { return m_kind; }

private:
    QString m_message;
    QString m_sql;
    Kind m_kind;
};

// Text the user typed that cannot be used as the value it stands for (an amount, a date).
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The row an action works on is gone (deleted at another workstation, or a restore replaced the
// database). Nothing was written; the message names the record as the user knows it.
class RecordGone : public std::runtime_error
{
public:
    explicit RecordGone(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    // The refusal of an edit of `record` (客户“华丰物流”).
    static RecordGone edit(const QString& record)
    {
        return RecordGone(
            record + QStringLiteral("已不存在（可能已在另一工作站删除，或数据库已恢复），本次修改没有保存。"));
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
