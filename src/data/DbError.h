#pragma once

#include <QString>
#include <stdexcept>

// A failed statement or connection. Carries the driver's text so the user sees why.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& message, const QString& sql = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_sql(sql)
    {
    }
    const QString& message() const { return m_message; }
    const QString& sql() const { return m_sql; }

private:
    QString m_message;
    QString m_sql;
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
