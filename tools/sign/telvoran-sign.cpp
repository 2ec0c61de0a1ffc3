// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the maker's update key and signs program files with it.
//
//     telvoran-sign keygen SECRET_KEY_FILE      prints the public key (hex)
//     telvoran-sign sign SECRET_KEY_FILE FILE SIGNATURE_FILE
//     telvoran-sign release SECRET_KEY_FILE VERSION FILE STATEMENT_FILE [DATE]
//
// The public key goes into the build setting TELVORAN_UPDATE_PUBLIC_KEY; the
// signature is published beside the program file on the maker's site, the
// signed statement of the release (its version, date, size and SHA-256;
// DATE as YYYY-MM-DD, today by default) as version.sig beside version.txt.

#include "update/ReleaseStatement.h"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// Returns the whole file as raw bytes and reports through ok whether it could be opened. An empty
// file that opens gives an empty vector with ok true, so callers that need a certain length, as
// for the secret key, compare the size themselves.
std::vector<unsigned char> readAll(const char* path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    // The stream buffer iterators take every byte as it is, where formatted reading would skip
    // white space; the {} is the end-of-stream iterator.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The secret key is readable by its owner only, and an existing key file is
// never replaced: installed programs accept no other key.
int writeNewSecretKey(const char* path, const unsigned char* key, size_t size)
{
    // O_EXCL makes the check for an existing file and its creation one step, so no other process
    // can slip a file in between. The mode is given at creation, so the key is at no moment
    // readable by others; the umask can only narrow it further.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    // Result 1 means that the path is already taken, 2 any other failure, 0 success; keygen words
    // its message by this.
    if (fd < 0)
        return errno == EEXIST ? 1 : 2;
    // A short write counts as a failure, since part of a key is of no use.
    const bool written = ::write(fd, key, size) == ssize_t(size);
    // close() stands first in the condition so that the descriptor is closed even when the write
    // failed; its own error counts too.
    return ::close(fd) == 0 && written ? 0 : 2;
}

// Unlike the secret key, an output file that already exists is overwritten, so a file can be
// signed again to the same path.
bool writeAll(const char* path, const unsigned char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Also the source of the manual page, which shows it as it stands.
constexpr char Usage[] = "usage: telvoran-sign keygen SECRET_KEY_FILE\n"
                         "       telvoran-sign sign SECRET_KEY_FILE FILE SIGNATURE_FILE\n"
                         "       telvoran-sign release SECRET_KEY_FILE VERSION FILE STATEMENT_FILE [DATE]\n";
// Printed straight after Usage, hence the line break at its start.
constexpr char Help[] = "\n"
                        "Makes the key that signs the program updates of Telvoran, and signs update files\n"
                        "with it.\n"
                        "\n"
                        "  keygen SECRET_KEY_FILE\n"
                        "                 make a new key pair: write the secret key to SECRET_KEY_FILE,\n"
                        "                 readable by its owner only (an existing file is never\n"
                        "                 replaced), and print the public key in hex, for the build\n"
                        "                 setting TELVORAN_UPDATE_PUBLIC_KEY\n"
                        "  sign SECRET_KEY_FILE FILE SIGNATURE_FILE\n"
                        "                 sign FILE with the secret key and write the signature to\n"
                        "                 SIGNATURE_FILE, which the maker's site publishes beside FILE\n"
                        "  release SECRET_KEY_FILE VERSION FILE STATEMENT_FILE [DATE]\n"
                        "                 write the signed statement of the release of FILE as VERSION\n"
                        "                 (its date, today unless DATE, YYYY-MM-DD, says otherwise; its\n"
                        "                 size and SHA-256) to STATEMENT_FILE, which the maker's site\n"
                        "                 publishes as version.sig beside version.txt: the program\n"
                        "                 installs only a release whose statement names a newer version\n"
                        "  -h, --help     show this help and exit\n"
                        "\n"
                        "The exit status is 0 on success, 1 when a file cannot be read or written and\n"
                        "2 for a wrong command line.\n";

// Returns the exit status 1, so that callers can report and leave with one return statement.
int fail(const char* message)
{
    std::fprintf(stderr, "telvoran-sign: %s\n", message);
    return 1;
}

// Gives two lower-case digits a byte, the high half first: 0xa7 becomes digits[10] and digits[7],
// "a7".
std::string hex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// The date is taken in UTC, so the time zone of the signing machine doesn't change it.
std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    // Ten characters, as in 2024-03-09, and the closing zero.
    char date[11];
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    return date;
}

// Builds the statement in memory, signs its text, checks the result as a reader would and only
// then writes it. Each earlier failure leaves an existing file at outPath untouched.
int signRelease(const char* keyPath, const char* version, const char* programPath, const char* outPath,
    const std::string& date)
{
    bool ok = false;
    const std::vector<unsigned char> secretKey = readAll(keyPath, &ok);
    if (!ok || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return fail("cannot read the secret key file");
    const std::vector<unsigned char> program = readAll(programPath, &ok);
    if (!ok)
        return fail("cannot read the program file");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, program.data(), program.size());
    ReleaseStatement statement;
    statement.version = QByteArray(version);
    statement.date = QByteArray::fromStdString(date);
    // Size and digest come from the same bytes in memory, so they agree even if the file changes
    // on disk meanwhile.
    statement.size = qint64(program.size());
    statement.sha256 = QByteArray::fromStdString(hex(digest, sizeof digest));
    // The signature covers exactly these bytes. They are signed and then written unchanged, with
    // the signature line, which is itself not covered, added after them.
    const QByteArray text = statement.signedText();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.constData()),
        size_t(text.size()), secretKey.data());
    const QByteArray signedFile
        = text + "signature: " + QByteArray::fromStdString(hex(signature, sizeof signature)) + '\n';
    // What the program would not read is not written: a version with a
    // space or a line end, a date that is no date.
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    // An Ed25519 secret key in libsodium's form contains its public key, so the check needs no
    // second key file.
    crypto_sign_ed25519_sk_to_pk(publicKey, secretKey.data());
    // As the public key is derived from the signing key, this shows that the statement is well
    // formed and matches its signature, not that installed programs hold this key.
    if (!ReleaseStatement::verified(
            signedFile, QByteArrayView(reinterpret_cast<const char*>(publicKey), sizeof publicKey)))
        return fail("the version must be a version such as 1.2.0 and the date YYYY-MM-DD");
    if (!writeAll(outPath, reinterpret_cast<const unsigned char*>(signedFile.constData()),
            size_t(signedFile.size())))
        return fail("cannot write the statement file");
    return 0;
}
}

int main(int argc, char* argv[])
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s%s", Usage, Help);
        return 0;
    }
    // Comes before every use of libsodium; a result of 1 only means that it was already
    // initialised. Help is answered earlier and doesn't need it.
    if (sodium_init() < 0)
        return fail("the crypto library cannot start");
    if (argc == 3 && std::strcmp(argv[1], "keygen") == 0) {
        unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
        unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(publicKey, secretKey);
        const int written = writeNewSecretKey(argv[2], secretKey, sizeof secretKey);
        // Wiped before the result is looked at, so that every way out below is covered.
        // sodium_memzero is used because a plain memset of a buffer no longer read may be
        // optimised away.
        sodium_memzero(secretKey, sizeof secretKey);
        if (written == 1)
            return fail("the secret key file already exists; keygen never replaces a key");
        if (written != 0)
            return fail("cannot write the secret key file");
        // Printed only once the secret key is stored, so no public key is given out whose secret
        // half was lost.
        for (unsigned char byte : publicKey)
            std::printf("%02x", byte);
        std::printf("\n");
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "sign") == 0) {
        bool ok = false;
        const std::vector<unsigned char> secretKey = readAll(argv[2], &ok);
        if (!ok || secretKey.size() != crypto_sign_SECRETKEYBYTES)
            return fail("cannot read the secret key file");
        const std::vector<unsigned char> content = readAll(argv[3], &ok);
        if (!ok)
            return fail("cannot read the file to sign");
        unsigned char signature[crypto_sign_BYTES];
        // Signs the file's bytes directly and stores the signature as raw bytes, while a release
        // statement carries it in hex. The length pointer may be null because the length is fixed.
        crypto_sign_detached(signature, nullptr, content.data(), content.size(), secretKey.data());
        if (!writeAll(argv[4], signature, sizeof signature))
            return fail("cannot write the signature file");
        return 0;
    }
    // argc counts the program name too: 6 without DATE, 7 with it.
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "release") == 0)
        return signRelease(argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : today());
    // Reached by an unknown command as well as by a known one with the wrong number of arguments.
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
