// Blowfish against the published test vectors.
#include "engine/items/Blowfish.h"
#include "testing/support/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Joins four bytes from at, high byte first: 01 23 45 67 gives 0x01234567. The vector must hold at
// least at + 4 bytes.
std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

// Eric Young's ECB vectors (the first from B. Schneier's set).
TEST(Blowfish, EcbVectors)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } vectors[] = {
            {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
            {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
            {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
            {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
            {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const auto& v : vectors) {
        const auto key = qlntest::FromHex(v.key);
        const auto plain = qlntest::FromHex(v.plain);
        const auto cipher = qlntest::FromHex(v.cipher);
        Blowfish bf(key.data(), key.size());
        std::uint32_t left = Word(plain, 0);
        std::uint32_t right = Word(plain, 4);
        // Encrypts in place: the halves that held the plain text are compared with the cipher text
        // below.
        bf.EncryptBlock(&left, &right);
        EXPECT_EQ(Word(cipher, 0), left) << v.key;
        EXPECT_EQ(Word(cipher, 4), right) << v.key;
    }
}

// Eric Young's CFB64 vector, also in pieces of odd lengths, and back.
TEST(Blowfish, Cfb64Vector)
{
    const auto key = qlntest::FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    const std::string text("7654321 Now is the time for ");
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The vector includes the text's terminating zero: 28 characters and this byte make the 29
    // bytes of expected.
    data.push_back(0);
    const auto expected = qlntest::FromHex("E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
    Blowfish bf(key.data(), key.size());
    // The same stream is cut three ways: 29 bytes at once; pieces of 3, which straddle the 8-byte
    // block boundaries and leave 2 at the end; and whole blocks with 5 left over.
    for (std::size_t piece : {data.size(), std::size_t(3), std::size_t(8)}) {
        std::vector<std::uint8_t> work = data;
        auto iv = qlntest::FromHex("FEDCBA9876543210");
        // iv and position carry the cipher's state from one call to the next, so they are set once
        // per pass and not per piece.
        int position = 0;
        for (std::size_t at = 0; at < work.size(); at += piece)
            bf.EncryptCfb64(work.data() + at, std::min(piece, work.size() - at), iv.data(), &position);
        EXPECT_EQ(expected, work) << "pieces of " << piece;
        // Encrypting has moved both on; decryption must start from the same initial state to
        // produce the same key stream.
        iv = qlntest::FromHex("FEDCBA9876543210");
        position = 0;
        for (std::size_t at = 0; at < work.size(); at += piece)
            bf.DecryptCfb64(work.data() + at, std::min(piece, work.size() - at), iv.data(), &position);
        EXPECT_EQ(data, work) << "decrypted in pieces of " << piece;
    }
}

// Blowfish mixes the key into 18 words of 4 bytes, 72 in all, repeating a shorter key. Bytes 73 to
// 80 must therefore change nothing, while a key of 71 bytes must give another result.
TEST(Blowfish, OnlyTheFirst72KeyBytesCount)
{
    std::vector<std::uint8_t> key(80);
    // The pattern makes the last comparison meaningful: the byte at index 71 is 498 mod 256 = 242,
    // whereas the 71-byte key wraps there to its first byte, 1.
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Blowfish full(key.data(), key.size());
    Blowfish cut(key.data(), 72);
    std::uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2;
    full.EncryptBlock(&l1, &r1);
    cut.EncryptBlock(&l2, &r2);
    EXPECT_EQ(l2, l1);
    EXPECT_EQ(r2, r1);
    Blowfish other(key.data(), 71);
    std::uint32_t l3 = 1, r3 = 2;
    other.EncryptBlock(&l3, &r3);
    // Guards the other side of the limit: a key cut before its 72nd byte would pass the checks
    // above but fail here.
    EXPECT_NE(l2, l3);
}

}  // namespace
