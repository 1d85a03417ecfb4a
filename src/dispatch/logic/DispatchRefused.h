#pragma once

#include <QString>
#include <stdexcept>

// An action on a consignment that the waybill's current state no longer allows (another
// workstation got there first). Nothing was written; the window shows the message as a notice.
class DispatchRefused : public std::runtime_error
{
public:
    explicit DispatchRefused(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
