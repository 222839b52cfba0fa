// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/SigningKey.h"

#include "journal/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol
{

namespace
{

// The secret key's file in the configuration folder, and the trusted keys' file beside it.
const QString kSecretFile = QStringLiteral("siegel-schluessel");
const QString kTrustedFile = QStringLiteral("vertraute-schluessel");

// Builds the error for a key file that cannot be opened, made or written, with the system's text
// for `error`, so callers pass the errno saved at the failing call.
journal::Error keyError(const QString& path, int error)
{
    return journal::Error(
        QStringLiteral("Der Schlüssel für das Siegel (%1) kann nicht gelesen oder angelegt "
                       "werden: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

std::optional<QByteArray> readSecret(const QByteArray& path)
{
    // O_NOFOLLOW makes a symbolic link at the key's place fail to open, which throws, instead of
    // reading a key through it; only a missing file counts as "no key yet".
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw keyError(QFile::decodeName(path), errno);
    }
    // Readable by the user only, whatever an earlier copy of the folder left.
    struct stat info {
    };
    // Clears the group and other bits and keeps the user's; when fstat fails, the mode is left as
    // it is.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    // One read of at most 256 bytes: the Base64 of a 64-byte secret is 88 characters plus the
    // newline writeSecret adds, so a whole key fits.
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const QByteArray secret =
        QByteArray::fromBase64(QByteArray(buffer, n > 0 ? int(n) : 0).trimmed());
    // An empty file, a failed read or text of any other length ends here as a damaged key, never
    // as a missing one.
    if (secret.size() != crypto_sign_SECRETKEYBYTES)
        throw journal::Error(QStringLiteral("Der Schlüssel für das Siegel (%1) ist beschädigt.")
                                 .arg(QFile::decodeName(path)));
    return secret;
}

// Written beside its name and linked into place, so that two programs starting at once end
// up with one key, and a full disk leaves no half key.
void writeSecret(const QByteArray& folder, const QByteArray& path, const QByteArray& secret)
{
    // The temporary file lies in the key's own folder, so link below stays on one file system.
    QByteArray temporary = folder + "/.siegel-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw keyError(QFile::decodeName(path), errno);
    ::fchmod(fd, 0600);
    const QByteArray text = secret.toBase64() + '\n';
    const bool written =
        ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        throw keyError(QFile::decodeName(path), error);
    }
    // Unlike rename, link fails with EEXIST instead of replacing an existing key, so the first
    // writer's key stays and a later one is dropped.
    const bool linked = ::link(temporary.constData(), path.constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    // EEXIST is no error: another start won, and loadOrCreate reads that key back.
    if (!linked && linkError != EEXIST)
        throw keyError(QFile::decodeName(path), linkError);
}

} // namespace

QString SigningKey::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/sprechkladde");
}

// Reads the folder's key, or makes the folder (mode 0700) and a key there; the result is always
// the key read back from the file, never the one just generated.
SigningKey SigningKey::loadOrCreate(const QString& folder)
{
    if (sodium_init() < 0)
        throw journal::Error(QStringLiteral("Die Bibliothek für das Siegel (libsodium) kann nicht "
                                            "gestartet werden."));
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(kSecretFile));
    std::optional<QByteArray> secret = readSecret(path);
    if (!secret) {
        if (!QDir().mkpath(folder))
            throw keyError(folder, errno ? errno : EACCES);
        ::chmod(dir.constData(), 0700);
        SigningKey made = generate();
        writeSecret(dir, path, made.m_secret);
        // The one that won, if another start made one at the same moment.
        secret = readSecret(path);
        if (!secret)
            throw keyError(QFile::decodeName(path), ENOENT);
    }
    SigningKey key;
    key.m_secret = *secret;
    // A libsodium Ed25519 secret key ends with its public key, so the public half is its last 32
    // bytes.
    key.m_public = secret->right(crypto_sign_PUBLICKEYBYTES);
    return key;
}

// Any error, a damaged key included, gives nothing here; an open key file may still have its mode
// tightened by readSecret.
std::optional<QByteArray> SigningKey::publicKeyIn(const QString& folder)
{
    try {
        if (const auto secret = readSecret(QFile::encodeName(QDir(folder).filePath(kSecretFile))))
            return secret->right(crypto_sign_PUBLICKEYBYTES);
    } catch (const journal::Error&) {
    }
    return std::nullopt;
}

SigningKey SigningKey::generate()
{
    if (sodium_init() < 0)
        throw journal::Error(QStringLiteral("Die Bibliothek für das Siegel (libsodium) kann nicht "
                                            "gestartet werden."));
    SigningKey key;
    key.m_public.resize(crypto_sign_PUBLICKEYBYTES);
    key.m_secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.m_public.data()),
                        reinterpret_cast<unsigned char*>(key.m_secret.data()));
    return key;
}

// The fields are filled before message() is taken; the 64-byte signature is added only afterwards.
Seal SigningKey::sign(const RunningHash& hash) const
{
    Seal seal;
    seal.rows = hash.count();
    seal.digest = hash.digest();
    seal.publicKey = m_public;
    seal.tags = tagsOf(hash);
    const QByteArray message = seal.message();
    seal.signature.resize(crypto_sign_BYTES);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(seal.signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(m_secret.constData()));
    return seal;
}

QString trustedKeysFile(const QString& folder)
{
    return QDir(folder).filePath(kTrustedFile);
}

// A missing or unreadable file gives an empty list; a line whose first word is not strict Base64
// of 32 bytes is skipped silently, and duplicate keys are kept.
QList<TrustedKey> readTrustedKeys(const QString& folder)
{
    QList<TrustedKey> keys;
    QFile file(trustedKeysFile(folder));
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        // The key is the first word; the name is all after the first space, trimmed, and empty
        // when there is none. "KEY Leitstelle Nord # x" gives the name "Leitstelle Nord".
        const QString encoded = line.section(u' ', 0, 0);
        const auto key = QByteArray::fromBase64Encoding(encoded.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
        if (!key || (*key).size() != crypto_sign_PUBLICKEYBYTES)
            continue;
        keys.append({*key, line.section(u' ', 1).trimmed()});
    }
    return keys;
}

QString trustedKeyLine(const QByteArray& publicKey, const QString& name)
{
    return QString::fromLatin1(publicKey.toBase64()) + u' ' + name;
}

} // namespace protocol
