// Runs when the program loads, before any code of ours or Qt's reaches OpenSSL: the first call that
// initialises OpenSSL decides whether it registers its exit handler, and this one says no. What
// OpenSSL holds for the process is then left to the process's end, so a thread that ends during the
// exit (and runs OpenSSL's per-thread cleanup then) always finds it whole. Should the call fail, the
// first real use of OpenSSL fails too and reports why.
#include <openssl/crypto.h>

namespace {

[[maybe_unused]] const bool openSslKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

} // namespace
