#pragma once
// The check a downloaded archive passes before anything of it is unpacked: its length is the feed's,
// and its Ed25519 signature verifies with the public key built into the app. Runs on a worker thread.

#include "base/result.h"
#include "brisko/updater/update_error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brisko {

// The 32 raw bytes of an Ed25519 public key given as base64 text; none when the text is not one.
std::optional<QByteArray> ed25519PublicKey(const QString& base64);

// Reads the whole file at `path` and checks it against `length` and `signature` (64 raw bytes) with
// `publicKey` (32 raw bytes).
Status<UpdateError> checkArchive(const QString& path, qint64 length, const QByteArray& signature,
                                 const QByteArray& publicKey);

} // namespace brisko
