#include "protocol/Saving.h"

#include "protocol/ProtocolError.h"
#include "protocol/RtfWriter.h"

#include <QFileInfo>
#include <QSaveFile>

namespace protocol
{

namespace
{

ProtocolError cannotCreate(const QString& fileName)
{
    return ProtocolError(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName));
}

const QString kStreamFailed = QStringLiteral("Das Speichern des Streams ist mißlungen");

} // namespace

QString withRtfSuffix(const QString& name)
{
    if (name.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        return name;
    return name + QLatin1String(".rtf");
}

void saveRtf(const Document& doc, const QString& fileName)
{
    // The rename at the end would fail on a folder of that name only after all the writing.
    if (fileName.isEmpty() || QFileInfo(fileName).isDir())
        throw cannotCreate(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotCreate(fileName);
    if (!writeRtf(doc, file)) {
        file.cancelWriting();
        throw ProtocolError(kStreamFailed);
    }
    if (!file.commit())
        throw ProtocolError(kStreamFailed);
}

} // namespace protocol
