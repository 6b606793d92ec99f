#pragma once
// File encryption and certificate checks over OpenSSL: enciphering an outgoing file for one
// recipient certificate (CMS enveloped data, AES-128-CBC, DER), reading a received S/MIME signed
// message, checking a certificate against certification authorities and a revocation list, and
// two readers of DER certificates. Reports go to the standard error and output streams and
// through the results; callers turn them into messages.
//
// A received message is trusted only once verified: its signature, and its signer's chain
// against the insurers' roots (QelCrypt_DefinirRacines; by default "ACAMC.cer" and
// "RootAMC.cer" of the certificates folder, `Certificats` of "Répertoires", "Certificats"
// beside the profile file otherwise). The content file is written only for a verified message,
// and the carried certificates are saved under names made of their common name's letters,
// digits, blanks, ".", "-" and "_" only. A revocation list counts only when it is signed by
// the certificate's issuer.
#include <cstdint>
#include <string>
#include <vector>

// 0 on success; -9 certificate not yet valid; -10 expired; -13 bad notBefore; -14 bad notAfter;
// -1 any other failure (nothing written then).
int32_t ChiffrerPKCS7(const char* entree, const char* sortie, const char* certificat);
// 0 verified and written; 1 on any failure (unreadable, not signed, signature or chain not
// verified: the content file is then left empty).
int32_t ExtrairePKCS7(const char* message, const char* contenu, const char* prefixe_certificats);
// The insurers' roots for ExtrairePKCS7 (PEM or DER files; empty: the default pair).
void QelCrypt_DefinirRacines(const std::vector<std::string>& fichiers);
// 0 verified (and not revoked when a CRL path is given), -1 otherwise (see the last error).
int32_t ChargerMagasinCertificats(const char* certificat, const char* fichier_ac,
                                  const char* autres_ac, const char* crl);
// The same against the given authorities only, without the system's trust anchors: for a
// certificate that must come from the insurers' own authorities (a B2 file's recipient).
int32_t ChargerMagasinCertificatsRacines(const char* certificat, const char* fichier_ac,
                                         const char* autres_ac, const char* crl);
long DerniereErreurCertificat();
// 1 when the DER certificate may sign (no key usage, or digitalSignature or nonRepudiation).
int32_t Certificat_PermetSignature(const uint8_t* der, int64_t longueur);
// 0 parsed (the URL of the last distribution point's first "ldap://" or "http://" URI, when
// any, in `url` of `taille` bytes); 1 not parsable.
int32_t Certificat_LireUrlCRL(const uint8_t* der, int64_t longueur, char* url, std::size_t taille);
const char* Certificat_TexteErreur(long code);
// Seeds the generator from "/dev/urandom": 1 when bytes were read.
int32_t Crypto_InitialiserAleatoire(int32_t octets);
void Crypto_TracerErreur(const char* source, int ligne, const char* texte);

// A common name as a file name: letters, digits, blank, ".", "-", "_" kept, others "_", no
// leading ".", at most 255 characters; empty when nothing is left.
std::string QelCrypt_NomFichier(const std::string& nom_commun);
