#pragma once
// The invoice cipher's cryptography: CMS EnvelopedData for one recipient certificate, the reading
// of the cipher authority's certificates and revocation list, the path validation of a recipient
// (or of the intermediate authority) under the configured root, and the random generator's seed
// file.
//
// Every input is a PEM text held in memory (the callers read the files): certificates and lists
// come from the tables directory, so each reader expects anything and answers false or a refusal,
// never more. A PEM text may hold several certificates; the first one counts unless said
// otherwise.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace thelvane::cryptographie {

// The EnvelopedData (AES-128-CBC content cipher, one key-transport recipient: the first
// certificate of the PEM text) of `donnees`, DER-encoded into `der`. The content is enveloped as
// binary: its bytes, line ends included, come out of the decipherment exactly as given. False
// when the certificate does not decode or the library refuses a step.
bool envelopper_cms(std::string_view certificat_pem, std::span<const uint8_t> donnees,
                    std::vector<uint8_t>& der);

// What the cipher checks read of an X.509 certificate.
struct InfosCertificatChiffrement {
  bool signature_sha1_rsa = false;      // signature algorithm SHA-1 with RSA
  bool cle_rsa = false;                 // its public key is RSA
  bool avant_debut = false;             // the time given lies before its start date
  bool apres_fin = false;               // ... after its end date
  bool usage_present = false;           // key-usage extension
  bool usage_critique = false;
  bool usage_chiffrement_cle = false;   // key-encipherment bit
  // The subject's country, organisation and organisational unit, when present.
  std::optional<std::string> pays, organisation, unite;
  std::string numero_serie;             // hexadecimal, as i2a_ASN1_INTEGER writes it
  std::string emetteur;                 // the issuer name on one line ("/C=FR/O=...")
};
// False when the PEM text does not hold a certificate.
bool lire_certificat_chiffrement(std::string_view certificat_pem, std::time_t maintenant,
                                 InfosCertificatChiffrement& infos);

// A revocation list checked against its issuer (the first certificate of `emetteur_pem`).
struct InfosListeRevocation {
  bool signature_sha1_rsa = false;
  bool cle_emetteur_rsa = false;
  bool signature_valide = false;        // the issuer's key verifies the list
  bool a_jour = false;                  // last update <= the time given < next update
};
// False when either text does not decode.
bool lire_liste_revocation(std::string_view liste_pem, std::string_view emetteur_pem,
                           std::time_t maintenant, InfosListeRevocation& infos);

// Path validation of the first certificate of `certificat_pem` under the certificates of
// `ancres_pem` (trusted), through those of `intermediaires_pem` (untrusted, may be empty). With a
// list (`liste_pem` not empty) the certificate must not be revoked by it, and the list must be
// its issuer's, signed by it and current. With `avec_dates` every date is checked at the time
// given; without, none is.
enum class Chemin { valide, illisible, refuse };
struct RaisonChemin {
  int code = 0;                         // OpenSSL's verification error, 0 when valid
  std::string texte;
};
Chemin verifier_chemin(std::string_view certificat_pem, std::string_view intermediaires_pem,
                       std::string_view ancres_pem, std::string_view liste_pem,
                       std::time_t maintenant, bool avec_dates, RaisonChemin* raison = nullptr);

// The random generator's seed file: at most `maximum` bytes of it mixed into the generator (a
// missing file is no error: the generator seeds itself from the system); then the generator's
// state written back, the file readable and writable by its owner only. The number of bytes
// written, 0 or less on failure.
void charger_graine(const std::string& fichier, long maximum);
long ecrire_graine(const std::string& fichier);

}  // namespace thelvane::cryptographie
