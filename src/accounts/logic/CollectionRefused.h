#pragma once

#include <QString>
#include <stdexcept>

// A collection or payment the waybill's current state no longer allows (another workstation got
// there first). Nothing was written; the window shows the message as a notice.
class CollectionRefused : public std::runtime_error
{
public:
    explicit CollectionRefused(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
