#pragma once
// The certificate toolbox of the teleservices, their assertions and the TLS client: the subject,
// issuer and serial number of a DER certificate, the card type a practitioner-card certificate
// carries, a distinguished name on one line, and one-shot SHA digests.
//
// Every text output comes with its capacity (terminator included): a text that does not fit is
// never cut silently, the operation answers 1 and leaves its outputs as they were. DER bytes come
// from cards and peers: they are decoded within their length, and bytes that are not one
// certificate answer 1.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

// The card type carried by the GipCardType extension (1.2.250.1.71.1.2.2): a DER value of one
// content byte, 0 "CPS", 1 "CPF", 2 "CDE-CPE", 3 "CPA"; anything else, or no extension, "CPX".
inline constexpr std::size_t kTailleTypeCarte = 8;

// The subject in RFC 2253 order (last RDN first, "," between), bytes of 0x80 and above left as
// they are, leading blanks removed; and the common name. 0, or 1 (not a certificate, or a text
// that does not fit).
int32_t Certificat_LireSujet(const uint8_t* der, int64_t longueur, char* sujet,
                             std::size_t taille_sujet, char* nom_commun,
                             std::size_t taille_nom_commun);
// The issuer in the same form.
int32_t Certificat_LireEmetteur(const uint8_t* der, int64_t longueur, char* emetteur,
                                std::size_t taille);
// The serial number in decimal.
int32_t Certificat_LireNumeroSerie(const uint8_t* der, int64_t longueur, char* numero,
                                   std::size_t taille);
// The card type text (`taille` at least kTailleTypeCarte).
int32_t Certificat_TypeCarte(const uint8_t* der, int64_t longueur, char* type, std::size_t taille);

// A name on one line: its entries in stored order, "<short name>=<value>" ("," between), the
// dotted identifier for an attribute without a short name, value bytes as they are (a
// GeneralString of 4-byte characters keeps one byte per character). A null name gives
// "NO X509_NAME". With a buffer, only whole entries are written, each while the text up to it,
// its separator included, is shorter than `taille`; without one (null), the text is a new block
// the caller frees with OPENSSL_free. Null when memory runs out.
char* Certificat_NomSurUneLigne(const X509_NAME* nom, char* tampon, int taille);

// One-shot digests of 20, 32, 48 and 64 bytes into `condensat`, or, when it is null, into a
// buffer of the calling thread that the next call of the same digest overwrites.
uint8_t* SHA1_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat);
uint8_t* SHA256_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat);
uint8_t* SHA384_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat);
uint8_t* SHA512_Calculer(const uint8_t* octets, std::size_t longueur, uint8_t* condensat);
