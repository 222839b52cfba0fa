#pragma once

#include <QString>
#include <stdexcept>

namespace masterdata
{

// A master data file that could not be read. The message names the file and the reason; it is
// meant for the developer, the user sees one fixed text.
class ReadError : public std::runtime_error
{
public:
    explicit ReadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace masterdata
