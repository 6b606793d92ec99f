#pragma once
// Encryption of outgoing B2 files: a formed B2 file is replaced by its PKCS#7 enveloped form
// (CMS, DER) for the certificate of its recipients, and the `Type` of its index section is
// marked, so that the mail carrying it announces a ciphered file.
//
//   certificates folder   key `Certificats` of "Répertoires" (default "Certificats" beside the
//                         main profile), a trailing '/' removed
//   Certificats.tab       in that folder: column 0 the key "amo" (statutory insurers: files of
//                         FSE lots, cipher mode 1 and any mode but 2) or "amc" (complementary
//                         insurers: files of DRE lots, mode 2), column 1 the certificate file
//                         (DER, a bare name of at most 63 characters)
//   insurers' authorities "ACAMC.cer" (intermediate) and "RootAMC.cer" (root) of that folder,
//                         the ones received messages are verified against
//   Type marks            "K" after a `Type` ending with "Z" (a compressed file), "/K" after
//                         any other, an empty one included; at most 31 characters kept
//
// The recipient is checked before each encryption: it must chain to the insurers' authorities
// and be within its validity dates. A certificate installed by an update that does not come
// from the insurers, or that has expired, never receives a file. The enveloped form is written
// to a temporary file beside the B2 file and renamed over it: a failure leaves the B2 file as it
// was, and a kill leaves the plain file or the ciphered one, never half of one.
//
// Failure codes, as the trace window and the messages show them: -10 the certificate has
// expired, -9 it is not yet valid, any other value another failure (-1: no certificate, not
// from the insurers' authorities, or the encryption itself failed).
#include <cstdint>
#include <string>
#include <string_view>

// Enciphers the B2 file `chemin` for the recipient of `mode` and marks the `Type` of its index
// section (characters 5 to 7 of its name, in "<name>.hib" or the global descriptor). 0 done; 1
// failed, with the trace line, the journal entry and the message "Chiffrement des fichiers
// impossible" (titled "Création d'un fichier chiffré") shown.
int32_t B2_Chiffrer(int64_t fenetre, const char* chemin, int32_t mode);

namespace thelvane::fse {

// The `Type` of a B2 index once its file is ciphered.
std::string type_chiffre(std::string_view type);
// The recipient certificate's path for a cipher mode; empty when Certificats.tab has no line
// for its key or names no bare file.
std::string certificat_destinataire(int32_t mode);
// Checks the recipient and enciphers the file `source` in place (temporary beside, renamed);
// 0 done, else the failure code (the file untouched). No message, no index change.
int32_t chiffrer_en_place(const std::string& source, const std::string& certificat);
// The failure's trace line, journal entry and message; 1.
int32_t signaler_echec_chiffrement(int64_t fenetre, int32_t code, const std::string& certificat);

}  // namespace thelvane::fse
