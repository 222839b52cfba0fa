// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a long protocol into FOLDER/Protokoll.rtf over and over until it is killed, saying
// "saved N" after each. Used by tst_rtfsaving to kill a save midway.
#include "SmallRecord.h"

#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"

#include <QCoreApplication>
#include <QDir>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() < 2)
        return 64;
    const QString target = QDir(app.arguments().at(1)).filePath("Protokoll.rtf");
    testing::SmallOperation op;
    for (int i = 0; i < 20000; ++i)
        testing::addRow(op.radioLog(), QString::number(i + 1),
                        {"14:05:33", "Spruch", "2m", "Lage unverändert, Kräfte im Einsatz"});
    const auto document = protocol::buildProtocol(op);
    for (int n = 1;; ++n) {
        protocol::saveRtf(document, target);
        const QByteArray line = "saved " + QByteArray::number(n) + "\n";
        if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) < 0)
            return 1;
    }
}
