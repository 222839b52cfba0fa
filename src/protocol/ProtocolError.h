#pragma once

#include <QString>
#include <stdexcept>

namespace protocol
{

// A save or print that could not be done; the message is meant for the user.
class ProtocolError : public std::runtime_error
{
public:
    explicit ProtocolError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace protocol
