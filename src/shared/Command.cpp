// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Command.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace shared
{

QString commandId(const QString& seat, qint64 localId)
{
    return seat + QLatin1Char(':') + QString::number(localId);
}

QString encodeValues(const QStringList& values)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

bool decodeValues(const QString& encoded, QStringList& values)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(encoded.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    values.clear();
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return false;
        values.append(value.toString());
    }
    return true;
}

} // namespace shared
