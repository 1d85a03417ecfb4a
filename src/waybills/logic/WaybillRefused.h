#pragma once

#include <QString>
#include <stdexcept>

// An action the current state of the waybill does not allow (paid, already cancelled). Nothing
// was written; the window shows the message as a notice.
class WaybillRefused : public std::runtime_error
{
public:
    explicit WaybillRefused(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
