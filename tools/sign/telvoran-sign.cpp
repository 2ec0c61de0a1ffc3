// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the maker's update key and signs program files with it.
//
//     telvoran-sign keygen SECRET_KEY_FILE      prints the public key (hex)
//     telvoran-sign sign SECRET_KEY_FILE FILE SIGNATURE_FILE
//
// The public key goes into the build setting TELVORAN_UPDATE_PUBLIC_KEY; the
// signature is published beside the program file on the maker's site.

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
std::vector<unsigned char> readAll(const char* path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The secret key is readable by its owner only, and an existing key file is
// never replaced: installed programs accept no other key.
int writeNewSecretKey(const char* path, const unsigned char* key, size_t size)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return errno == EEXIST ? 1 : 2;
    const bool written = ::write(fd, key, size) == ssize_t(size);
    return ::close(fd) == 0 && written ? 0 : 2;
}

bool writeAll(const char* path, const unsigned char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Also the source of the manual page, which shows it as it stands.
constexpr char Usage[] = "usage: telvoran-sign keygen SECRET_KEY_FILE\n"
                         "       telvoran-sign sign SECRET_KEY_FILE FILE SIGNATURE_FILE\n";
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
                        "  -h, --help     show this help and exit\n"
                        "\n"
                        "The exit status is 0 on success, 1 when a file cannot be read or written and\n"
                        "2 for a wrong command line.\n";

int fail(const char* message)
{
    std::fprintf(stderr, "telvoran-sign: %s\n", message);
    return 1;
}
}

int main(int argc, char* argv[])
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s%s", Usage, Help);
        return 0;
    }
    if (sodium_init() < 0)
        return fail("the crypto library cannot start");
    if (argc == 3 && std::strcmp(argv[1], "keygen") == 0) {
        unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
        unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(publicKey, secretKey);
        const int written = writeNewSecretKey(argv[2], secretKey, sizeof secretKey);
        sodium_memzero(secretKey, sizeof secretKey);
        if (written == 1)
            return fail("the secret key file already exists; keygen never replaces a key");
        if (written != 0)
            return fail("cannot write the secret key file");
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
        crypto_sign_detached(signature, nullptr, content.data(), content.size(), secretKey.data());
        if (!writeAll(argv[4], signature, sizeof signature))
            return fail("cannot write the signature file");
        return 0;
    }
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
