#pragma once
// The builder's own encoders of the binary table file layout, written from the layout and
// independent of the library's reader and writer, so that a fault shared by both cannot hide.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tablebin {

using Octets = std::vector<uint8_t>;

// CRC of the protection field: reflected CCITT register from 0, data bits shifted in from the
// least significant, no bits appended, result byte-swapped. "abc" -> 0xED11.
uint16_t crc16(const uint8_t* octets, std::size_t n);

// Coded length: < 128 one byte; else 0x80 + k and k big-endian bytes (k = 1 up to 255,
// 2 up to 65535, 3 up to 16777215, else 4).
Octets longueur_codee(uint32_t longueur);

// The 8 packed decimal bytes of a decimal number written as text ("-12.5"): 15 characters
// (digits and the point), sign in the high half of byte 0. nullopt when the text is not a
// number, has more than 14 integer digits or more significant decimals than fit.
std::optional<Octets> double_decimal(std::string_view texte);

// PKCS #1 v1.5 signature (block type 1, DigestInfo of MD5) of `message` with a private-key
// file's contents ("1024" in decimal text, then modulus, public exponent, private exponent,
// ...). nullopt when the key is unusable. The result is as long as the modulus (128 bytes).
std::optional<Octets> signature_md5_rsa(const Octets& message, const Octets& fichier_cle);

// Readable sources of the builders: the value of a hexadecimal digit (either case), or -1.
int valeur_hexadecimale(char c);

// Readable sources of the builders: the UTF-8 character (1 to 4 bytes) at `i`, moving `i` past
// it; nullopt when it is malformed or cut (`i` is then left somewhere inside it).
std::optional<uint32_t> lire_utf8(const std::string& s, std::size_t& i);

}  // namespace tablebin
