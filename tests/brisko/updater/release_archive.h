#pragma once
// Release archives and signing keys made in the test: a gzip-compressed tar of an install tree (as the
// release archive packs `cmake --install`'s tree), and an Ed25519 key pair that signs it as the
// release script does.

#include <QByteArray>
#include <QList>
#include <QString>

namespace updatertest {

struct ArchiveMember {
    QString path;
    QByteArray content;
    int mode = 0644;
    enum class Type { file, directory, symlink } type = Type::file;
    QString linkTarget; // for a symlink
};

// An install tree of `version`: "bin/nalto" (executable, printing its version) and "share/VERSION".
QList<ArchiveMember> installTree(const QString& version);
QByteArray tarGz(const QList<ArchiveMember>& members);

class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    QByteArray publicKey() const;       // 32 raw bytes
    QString publicKeyBase64() const;
    QByteArray sign(const QByteArray& message) const; // 64 raw bytes

private:
    void* m_key;
};

} // namespace updatertest
