#pragma once
// The errors of meeting files and sealing. An operation that seals, opens or stores a meeting's
// files fails with a FilesError, which carries the original failure unchanged: the file system's
// (FileError), the sealed format's (SealError), the recordings key's (KeyError) or a sound file's
// (SoundError). Its description
// is the sentence a person reads.

#include "nalto/files/file_error.h"

#include <QString>
#include <cstdint>
#include <variant>

// A sealed file that cannot be opened.
enum class SealError {
    malformed,          // "The recording's audio file is damaged."
    unsupportedVersion, // "The recording's audio was saved by a newer version of Nalto."
    undecryptable,      // "The recording's audio can't be decrypted."
};
QString describe(SealError error);

// The recordings key could not be had.
struct KeyError {
    enum class Case { keychain, missing };
    Case kase = Case::missing;
    int32_t status = 0; // the keychain status, for Case::keychain

    static KeyError keychain(int32_t status) { return {Case::keychain, status}; }
    static KeyError missing() { return {Case::missing, 0}; }

    // "The keyring couldn't be read (-25308)." or
    // "The key that opens this recording's audio is no longer on this computer."
    QString description() const;
    bool operator==(const KeyError&) const = default;
};

// A file that is there but can't be read as sound.
struct SoundError {
    enum class Case { unreadable, damaged };
    Case kase = Case::unreadable;
    QString path;

    static SoundError unreadable(const QString& path) { return {Case::unreadable, path}; }
    static SoundError damaged(const QString& path) { return {Case::damaged, path}; }

    // "“mic.caf” isn't audio Nalto can read." or
    // "“mic.caf” is damaged, so its audio can't be read."
    QString description() const;
    bool operator==(const SoundError&) const = default;
};

class FilesError {
public:
    FilesError() = default;
    FilesError(FileError error) : m_error(std::move(error)) {}
    FilesError(SealError error) : m_error(error) {}
    FilesError(KeyError error) : m_error(error) {}
    FilesError(SoundError error) : m_error(std::move(error)) {}

    // The original failure when it is of that kind, else null.
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&m_error);
    }
    QString description() const;
    bool operator==(const FilesError&) const = default;

private:
    std::variant<FileError, SealError, KeyError, SoundError> m_error;
};
