// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/SigningKey.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

namespace protocol
{

// The exit statuses of the check.
enum class CheckStatus { Unchanged = 0, Changed = 1, NoSeal = 2, UnknownKey = 3 };

struct Verdict {
    CheckStatus status;
    QString message; // German, one line
};

// The keys a check accepts: this installation's and the trusted ones.
struct KnownKeys {
    std::optional<QByteArray> own;
    QList<TrustedKey> trusted;
    QString trustedFile;
};
KnownKeys knownKeys(const QString& configFolder);

// A sheet of paper's footer: the rows it names and the code printed beside them.
struct SheetFooter {
    int rows;
    quint64 code;
};

// Reads the rows of a PDF, RTF or CSV file of the protocol back and checks them against its
// seal; with a sheet, checks the sheet's code against the copy.
Verdict checkFile(const QString& fileName, const KnownKeys& keys,
                  const std::optional<SheetFooter>& sheet = std::nullopt);

// The check as the command line gives it: the arguments after "--pruefen". Writes the verdict
// (or what is wrong with the arguments) to `out` and returns the exit status.
int runCheck(const QStringList& arguments, const KnownKeys& keys, QString& out);

} // namespace protocol
