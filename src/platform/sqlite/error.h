#pragma once
// What SQLite reports when a call fails: its result code and its message. Callers turn it into
// their own area's error; the codes they tell apart are named here (the values are SQLite's own).

#include <QString>

namespace platform::sqlite {

struct Error {
    // SQLite's result code, extended where SQLite gives one (a corrupt virtual table is 267, not
    // 11); 0 when SQLite reported success but the caller's request could not be met.
    int code = 0;
    // SQLite's message for the failure; empty when not even a connection could be made.
    QString message;
};

// Primary result codes, as SQLite numbers them (the layer's source checks them against SQLite's own).
namespace code {
inline constexpr int ok = 0;
inline constexpr int error = 1;
inline constexpr int permission = 3;
inline constexpr int busy = 5;
inline constexpr int locked = 6;
inline constexpr int readOnly = 8;
inline constexpr int ioError = 10;
inline constexpr int corrupt = 11;
inline constexpr int full = 13;
inline constexpr int cantOpen = 14;
inline constexpr int constraint = 19;
inline constexpr int authorization = 23;
inline constexpr int range = 25;
inline constexpr int notADatabase = 26;
} // namespace code

// The low 8 bits of a result code: the extended 267 (a corrupt virtual table) reads as 11.
constexpr int primaryCode(int code)
{
    return code & 0xff;
}

// SQLite's English text for a result code ("file is not a database" for 26).
QString codeText(int code);

} // namespace platform::sqlite
