// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/Seal.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace protocol
{

// This installation's Ed25519 key pair. The secret key lives in the user's configuration folder,
// readable by the user only; it is made at the first start and never replaced.
class SigningKey
{
public:
    // $XDG_CONFIG_HOME/sprechkladde (default ~/.config/sprechkladde).
    static QString defaultFolder();
    // The key of `folder`, made there when there is none yet. Throws journal::Error.
    static SigningKey loadOrCreate(const QString& folder);
    // The key of `folder`, or nothing when there is none (a check never makes one).
    static std::optional<QByteArray> publicKeyIn(const QString& folder);
    // A new key that is never stored: tests and benchmarks.
    static SigningKey generate();

    const QByteArray& publicKey() const { return m_public; }
    QString fingerprint() const { return protocol::fingerprint(m_public); }

    Seal sign(const RunningHash& hash) const;

private:
    QByteArray m_public;
    QByteArray m_secret;
};

// Keys this installation trusts besides its own: the file "vertraute-schluessel" in the
// configuration folder, one key a line (its public key in Base64, then a name), "#" begins a
// comment.
struct TrustedKey {
    QByteArray publicKey;
    QString name;
};
QString trustedKeysFile(const QString& folder);
QList<TrustedKey> readTrustedKeys(const QString& folder);
// The line that file takes for this key.
QString trustedKeyLine(const QByteArray& publicKey, const QString& name);

} // namespace protocol
