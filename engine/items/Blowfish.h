// Blowfish (B. Schneier, 1993): the 16-round 64-bit block cipher with its
// published initial state (the hexadecimal digits of pi), and 64-bit cipher
// feedback (CFB64) over it. Used to encrypt file data on disc and to decrypt
// them when a disc is read back.
//
// The key state is private to its object and wiped when the object dies.
#pragma once

#include <cstddef>
#include <cstdint>

class Blowfish {
public:
    static constexpr std::size_t kMaxKeyBytes = 72;

    // The key schedule of key (at least one byte; bytes past the 72nd are not
    // used).
    Blowfish(const std::uint8_t* key, std::size_t length);
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Encrypts the block (left, right), each half taken big-endian.
    void EncryptBlock(std::uint32_t* left, std::uint32_t* right) const;
    // Encrypts n bytes in place in CFB64 mode: iv is the 8-byte feedback
    // register and *position the byte position in it (0 at the start).
    void EncryptCfb64(std::uint8_t* data, std::size_t n, std::uint8_t iv[8], int* position) const;
    // The inverse of EncryptCfb64, with the same register and position.
    void DecryptCfb64(std::uint8_t* data, std::size_t n, std::uint8_t iv[8], int* position) const;

private:
    std::uint32_t Round(std::uint32_t x) const;
    // Encrypts the feedback register in place.
    void Feed(std::uint8_t iv[8]) const;

    std::uint32_t p_[18];
    std::uint32_t s_[4][256];
};
