#pragma once
// The recordings key: the one 256-bit secret that everything sealed at rest is sealed with. It is
// made on this computer the first time something has to be sealed, kept as a generic-password item
// in the user's keyring (service "app.nalto.audio", account "recordings", label "Nalto recordings")
// and held in memory for the life of the process. It is never logged or shown.
//
// Readers ask with current(), which never creates a key; sealers ask with currentOrCreate(). Only a
// definite "no such item" from the keyring counts as no key: a locked or unreachable keyring, or an
// item that cannot be decoded, is an error, so a key that exists is never replaced by a new one.

#include "base/result.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/files_error.h"

#include <QString>

#include <functional>

class AudioKey {
public:
    AudioKey() = delete;

    using Key = AudioSeal::Key;
    using KeyError = ::KeyError;
    using Result = brisko::Result<Key, KeyError>;

    static const QString service; // "app.nalto.audio"
    static const QString account; // "recordings"
    static const QString label;   // "Nalto recordings"

    // The key from memory, else from the keyring; missing when the keyring definitely holds none.
    static Result current();
    // The key, made and stored when the keyring definitely holds none. Creation runs under one
    // process-wide lock; when another process stored a key first, that key is read and used.
    static Result currentOrCreate();

    static Result readFromKeychain();
    static brisko::Status<KeyError> addToKeychain(const Key& key);

    // Forgets the key held in memory, as a new process would start. For tests and self-tests.
    static void forgetCachedKey();
};

// The recordings key as those who seal or open are handed it. The app object makes one over the
// keyring and hands it down (to the coordinator, the meeting page's cards, the MCP tools); nothing
// else asks the keyring. Tests hand in keys of their own.
struct KeySource {
    using Provider = std::function<AudioKey::Result()>;
    Provider opening; // never makes a key
    Provider sealing; // makes one when the keyring definitely holds none

    // AudioKey::current and AudioKey::currentOrCreate.
    static KeySource keyring();
    // A provider that never finds a key (KeyError::missing), for a provider left empty.
    static Provider none();
    // `provider`, or none() when it is empty.
    static Provider orNone(Provider provider);
};
