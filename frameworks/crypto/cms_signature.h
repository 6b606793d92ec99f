#pragma once
// CMS SignedData whose signature is made elsewhere (by the CPS card), and the certificate reading
// that the signing operations rely on.
//
// A signature of the CPS card is carried as a DER ContentInfo of type signedData: content
// detached, one digest algorithm SHA-256, one SignerInfo whose signer identifier is the issuer
// and serial number of the card's certificate, signed attributes content type "data", signing
// time and message digest (SHA-256 of the signed bytes), signature algorithm rsaEncryption, and a
// signature value that the card computed over the DER (SET OF) of the signed attributes.
//
// The CMS library only builds a SignerInfo for a signer whose private key it holds: it is given a
// placeholder, an RSA key pair drawn once per process and an unsigned certificate of that key that
// carries the card certificate's issuer and serial number. Nothing is signed with the placeholder
// and nothing of it stays in the output: the signed attributes are laid out as completing the
// SignedData would lay them out, and the card's signature is the only signature value. No key is
// ever written in the program.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace thelvane::cryptographie {

// A SignedData prepared over the data for the signer that a DER certificate designates.
class CmsASigner {
 public:
  // Null when the data cannot be wrapped, the certificate cannot be decoded or the CMS library
  // refuses a step.
  static std::unique_ptr<CmsASigner> preparer(std::span<const uint8_t> donnees,
                                              std::span<const uint8_t> certificat_der);
  ~CmsASigner();
  CmsASigner(const CmsASigner&) = delete;
  CmsASigner& operator=(const CmsASigner&) = delete;

  // The bytes that the signer signs: the DER SET OF of the signed attributes.
  std::span<const uint8_t> attributs_signes() const;
  // Puts the signature value in place; with `joindre_certificat` the signer's certificate joins
  // the CMS. True with the DER of the ContentInfo in `cms`.
  bool terminer(std::span<const uint8_t> signature, bool joindre_certificat,
                std::vector<uint8_t>& cms);

  struct Etat;

 private:
  explicit CmsASigner(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

// True when the DER CMS holds a signature of the detached `donnees` that the DER certificate's
// key verifies (signature and message digest only: no chain, no trust store).
bool verifier_cms(std::span<const uint8_t> cms, std::span<const uint8_t> donnees,
                  std::span<const uint8_t> certificat_der);

// Adds the DER certificate to the DER CMS in `cms` (an empty vector: a new empty SignedData,
// detached, without signer); a certificate already there counts as added and stays once.
enum class AjoutCertificat { ajoute, certificat_illisible, cms_illisible, refuse };
AjoutCertificat ajouter_certificat_cms(std::vector<uint8_t>& cms,
                                       std::span<const uint8_t> certificat_der);

// The signer of a CMS signed elsewhere: a SignedData with exactly one SignerInfo whose digest
// algorithm is SHA-256 and whose certificate the CMS carries. `trouve` with that certificate's
// DER in `certificat_der`; nothing else is trusted here (the signature and the chain are the
// caller's checks).
enum class SignataireCms { trouve, cms_illisible, signataires, condensat, certificat_absent };
SignataireCms certificat_signataire_cms(std::span<const uint8_t> cms,
                                        std::vector<uint8_t>& certificat_der);

// What the signing operations read of an X.509 certificate.
struct CertificatLu {
  bool usage_non_repudiation = false;  // key usage present with its non-repudiation bit
  bool dans_validite = false;          // not before <= the time given <= not after
  bool nom_emetteur_lu = false;
  std::string nom_emetteur;            // the issuer's common name (at most 255 characters)
  bool extension_trouvee = false;
  std::string extension;               // the content, as text, of the extension asked for
};
// False when the DER does not decode as a certificate. `oid_extension` may be null.
bool lire_certificat(std::span<const uint8_t> certificat_der, const char* oid_extension,
                     std::time_t maintenant, CertificatLu& lu);

// True when the DER certificate chains, through the certificates of the PEM file, to one of them
// that is self-signed (X.509 path validation). `sans_dates` leaves the validity dates out; such a
// verdict is kept for the certificate's bytes while the roots file stays the same regular file
// (device, inode, size, modification and change times), so that a card's certificate is verified
// once for as long as the card and the file stay.
bool verifier_chaine(std::span<const uint8_t> certificat_der, const std::string& fichier_racines_pem,
                     bool sans_dates);

}  // namespace thelvane::cryptographie
