#include "release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace updatertest {

QList<ArchiveMember> installTree(const QString& version)
{
    return {
        {QStringLiteral("bin"), {}, 0755, ArchiveMember::Type::directory, {}},
        {QStringLiteral("bin/nalto"), QByteArray("#!/bin/sh\necho ") + version.toUtf8() + '\n', 0755,
         ArchiveMember::Type::file, {}},
        {QStringLiteral("share/VERSION"), version.toUtf8(), 0644, ArchiveMember::Type::file, {}},
        {QStringLiteral("lib/libnalto.so"), {}, 0777, ArchiveMember::Type::symlink, QStringLiteral("libnalto.so.1")},
        {QStringLiteral("lib/libnalto.so.1"), QByteArray(4096, 'x'), 0644, ArchiveMember::Type::file, {}},
    };
}

QByteArray tarGz(const QList<ArchiveMember>& members)
{
    QByteArray out(1 << 20, '\0');
    size_t used = 0;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_memory(writer.get(), out.data(), static_cast<size_t>(out.size()), &used) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open_memory");
    for (const ArchiveMember& member : members) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), member.path.toUtf8().constData());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(member.mode));
        switch (member.type) {
        case ArchiveMember::Type::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), member.content.size());
            break;
        case ArchiveMember::Type::directory:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ArchiveMember::Type::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), member.linkTarget.toUtf8().constData());
            break;
        }
        archive_write_header(writer.get(), entry.get());
        if (member.type == ArchiveMember::Type::file && !member.content.isEmpty())
            archive_write_data(writer.get(), member.content.constData(), static_cast<size_t>(member.content.size()));
    }
    archive_write_close(writer.get());
    out.truncate(static_cast<qsizetype>(used));
    return out;
}

SigningKey::SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    if (!m_key)
        throw std::runtime_error("Ed25519 key generation failed");
}

SigningKey::~SigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

QByteArray SigningKey::publicKey() const
{
    QByteArray raw(32, '\0');
    size_t size = 32;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(m_key), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return raw;
}

QString SigningKey::publicKeyBase64() const
{
    return QString::fromLatin1(publicKey().toBase64());
}

QByteArray SigningKey::sign(const QByteArray& message) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t size = 64;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key)) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<size_t>(message.size()))
               != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return signature;
}

} // namespace updatertest
