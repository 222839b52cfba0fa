#pragma once

#include <QString>
#include <stdexcept>

namespace store
{

// A record that cannot be written or read. The message is a German sentence for the operator.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString& message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace store
