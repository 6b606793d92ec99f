#pragma once
// The invoice cipher's cryptography: CMS EnvelopedData for one recipient certificate, the reading
// of the cipher authority's certificates and revocation list, the path validation of a recipient
// (or of the intermediate authority) under the configured root, and the random generator's seed
// file.
//
// Every input is a PEM text held in memory (the callers read the files): certificates and lists
// come from the tables directory, so each reader expects anything and answers false or a refusal,
// never more. A PEM text may hold several certificates; the first one counts unless said
// otherwise. A text checked again and again (an invoice after another) is decoded once into a
// `PemDecode`, and the verdict of a path once into a `JugementChemin`: only the dates are then
// compared again at each time given.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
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

// ---- Files kept decoded -------------------------------------------------------------------
// What tells that a file is still the one decoded: its device, inode, size, modification and
// change times (a file replaced, or rewritten in place, changes at least one of them).
struct IdentiteFichier {
  uint64_t peripherique = 0, inode = 0;
  int64_t taille = 0;
  int64_t modification_s = 0, modification_ns = 0, changement_s = 0, changement_ns = 0;
  bool operator==(const IdentiteFichier&) const = default;
};
// The identity of a regular file by its path, or of an open descriptor; false otherwise.
bool identite_fichier(const std::string& chemin, IdentiteFichier& identite);
bool identite_descripteur(int fd, IdentiteFichier& identite);

// ---- Decoded once, checked at each time ----------------------------------------------------
// A PEM text decoded once: its certificates in order and its first revocation list. It does not
// change once built, and the functions below give of it exactly what their text forms above give
// of the same text.
class PemDecode {
 public:
  explicit PemDecode(std::string_view texte);
  ~PemDecode();
  PemDecode(const PemDecode&) = delete;
  PemDecode& operator=(const PemDecode&) = delete;
  bool vide() const;          // the text was empty
  bool certificat() const;    // at least one certificate decodes
  bool liste() const;         // a revocation list decodes
  struct Objets;
  const Objets& objets() const { return *objets_; }

 private:
  std::unique_ptr<Objets> objets_;
};

// Starts the library before a caller keeps decoded objects in a static store: the library's own
// exit handler is then registered first and runs after that store is released.
void preparer_bibliotheque();

bool envelopper_cms(const PemDecode& certificat, std::span<const uint8_t> donnees, std::vector<uint8_t>& der);
bool lire_certificat_chiffrement(const PemDecode& certificat, std::time_t maintenant,
                                 InfosCertificatChiffrement& infos);
// Only the two dates of `infos` (avant_debut, apres_fin) compared again at the time given.
bool dater_certificat(const PemDecode& certificat, std::time_t maintenant, InfosCertificatChiffrement& infos);
bool lire_liste_revocation(const PemDecode& liste, const PemDecode& emetteur, std::time_t maintenant,
                           InfosListeRevocation& infos);
// last update <= the time given < next update (InfosListeRevocation::a_jour).
bool liste_a_jour(const PemDecode& liste, std::time_t maintenant);

// The path of a certificate judged once (as verifier_chemin, an empty text of intermediates or
// list being none): the chain is built and every signature and the revocation checked once,
// without dates; at each time asked, the dates of the chain found and of the list are compared
// to it. When one of them is not strictly within its period at that time, or the path was
// refused, the whole validation is run again at that time, so that the verdict and its reason
// are always those verifier_chemin gives at that time.
class JugementChemin {
 public:
  JugementChemin(const PemDecode& certificat, const PemDecode& intermediaires, const PemDecode& ancres,
                 const PemDecode& liste);
  ~JugementChemin();
  JugementChemin(const JugementChemin&) = delete;
  JugementChemin& operator=(const JugementChemin&) = delete;
  Chemin a_l_instant(std::time_t maintenant, bool avec_dates, RaisonChemin* raison = nullptr) const;
  struct Etat;

 private:
  std::unique_ptr<Etat> etat_;
};

// The random generator's seed file: at most `maximum` bytes of it mixed into the generator (a
// missing file is no error: the generator seeds itself from the system); then the generator's
// state written back, the file readable and writable by its owner only. The number of bytes
// written, 0 or less on failure.
void charger_graine(const std::string& fichier, long maximum);
long ecrire_graine(const std::string& fichier);

}  // namespace thelvane::cryptographie
