// The shared medical record's submission signature (see signature_dmp.h for what is digested
// and signed). Inputs from outside are the document, read whole within 64 MB and parsed by
// libxml2 without network, DTD or entity substitution; the card's certificate and the
// authority's certificate file, decoded within their length by the certificate toolbox; and the
// authority's common name taken from the card's certificate, which names a file only when it is
// a bare file name.
#include "signature_dmp.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <memory>
#include <exception>
#include <vector>

#include "cellules_table.h"
#include "certificats.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "dates_nombres.h"
#include "ecriture_xml.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "profils.h"
#include "xml.h"

using namespace thelvane::cp1252;
using thelvane::teleservices::ajouter_attribut_xml;
using thelvane::teleservices::ajouter_texte_xml;
using thelvane::teleservices::Codage;

namespace {

constexpr CodeCommande kCommandeSignature = 510;
constexpr int32_t kDrapeauErreur = 0x08;
// 64 MB is 67,108,864 bytes, which also fits the int length that xmlReadMemory takes.
constexpr std::size_t kTailleDocumentMax = 64u * 1024 * 1024;
constexpr std::size_t kTailleNomCommunMax = 255;
// The card gives RSA signatures of at most 4096 bits.
constexpr unsigned long kTailleSignatureMax = 512;
constexpr mode_t kModeFichiers = 0600;

constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kXades = "http://uri.etsi.org/01903/v1.1.1#";
constexpr const char* kC14nCommentaires =
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr const char* kTypeManifeste = "http://www.w3.org/2000/09/xmldsig#Manifest";
constexpr const char* kTypeProprietes = "http://uri.etsi.org/01903/v1.1.1#SignedProperties";
// The in-scope declarations a canonical piece carries on its own element.
constexpr const char* kDeclarationDsig = " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";
constexpr const char* kDeclarationXades = " xmlns=\"http://uri.etsi.org/01903/v1.1.1#\"";

constexpr const char* kSectionDmp = "DMP";
constexpr const char* kOidLotDefaut = "1.2.250.1.999.1.1.7898.3.88466066";
constexpr const char* kOidDocumentDefaut = "1.2.250.1.999.1.1.7898.1.995657218";
constexpr const char* kOidSignatureDefaut = "1.2.250.1.999.1.1.7898.4.1103987654977";
constexpr uint32_t kTailleReglage = 80;
// Length of "2024-01-15T10:30:00": date and time, without fraction or zone.
constexpr std::size_t kTailleHeure = 19;

std::string base64_sha1(const void* octets, std::size_t longueur) {
  uint8_t condensat[20];
  SHA1_Calculer(static_cast<const uint8_t*>(octets), longueur, condensat);
  // 20 digest bytes give 28 base64 characters, so 32 leaves room for the terminator.
  char texte[32] = {};
  Base64_Encoder(texte, condensat, sizeof condensat);
  return texte;
}

std::string base64(const void* octets, std::size_t longueur) {
  // Four characters for each started group of three bytes, plus one for the terminator: 256 bytes
  // give 258 / 3 * 4 + 1 = 345. The resize then cuts the string at the terminator, leaving 344.
  std::string t((longueur + 2) / 3 * 4 + 1, '\0');
  Base64_Encoder(t.data(), octets, longueur);
  t.resize(std::char_traits<char>::length(t.c_str()));
  return t;
}

// The element's Algorithm attribute and its end: self-closing " />" as SignedInfo is written,
// a start-end pair in the canonical form and in the manifest and properties as written.
void algorithme(std::string& s, const char* nom, const char* valeur, bool auto_fermant) {
  s += '<';
  s += nom;
  s += " Algorithm=\"";
  s += valeur;
  if (auto_fermant) {
    s += "\" />";
  } else {
    s += "\"></";
    s += nom;
    s += '>';
  }
}

// The rest of a Reference after its start tag: the canonical transform with comments when
// asked, the SHA-1 method, the digest, the end tag.
void fin_reference(std::string& s, bool transforme, std::string_view condensat, bool auto_fermant) {
  // XML Signature fixes this order of children: Transforms, DigestMethod, DigestValue. The digest
  // is appended without escaping, since base64 has no markup characters.
  if (transforme) {
    s += "<ds:Transforms>";
    algorithme(s, "ds:Transform", kC14nCommentaires, auto_fermant);
    s += "</ds:Transforms>";
  }
  algorithme(s, "ds:DigestMethod", kSha1, auto_fermant);
  s += "<ds:DigestValue>";
  s += condensat;
  s += "</ds:DigestValue></ds:Reference>";
}

// Both forms come from this one body so that they stay in step. A verifier canonicalises the
// written form and must find the exact bytes the card signed, so a change to one form has to be
// matched in the other. They differ in the namespace declaration, the empty elements and the
// attribute order.
void signed_info(std::string& s, std::string_view manifeste, std::string_view proprietes,
                 bool canonique) {
  const bool ecrit = !canonique;
  s += "<ds:SignedInfo";
  // In the file, ds is declared on the enclosing ds:Signature. Canonicalising SignedInfo alone
  // brings that declaration onto its own start tag.
  if (canonique) s += kDeclarationDsig;
  s += '>';
  algorithme(s, "ds:CanonicalizationMethod", kC14nCommentaires, ecrit);
  algorithme(s, "ds:SignatureMethod", kRsaSha1, ecrit);
  // The canonical form puts the attributes in name order: Type before URI.
  s += canonique ? "<ds:Reference Type=\"" + std::string(kTypeManifeste) + "\" URI=\"#IHEManifest\">"
                 : "<ds:Reference URI=\"#IHEManifest\" Type=\"" + std::string(kTypeManifeste) + "\">";
  fin_reference(s, true, manifeste, ecrit);
  s += canonique
           ? "<ds:Reference Type=\"" + std::string(kTypeProprietes) + "\" URI=\"#SignedPropertiesId\">"
           : "<ds:Reference URI=\"#SignedPropertiesId\" Type=\"" + std::string(kTypeProprietes) + "\">";
  // This reference has no Transforms, so a verifier applies plain Canonical XML, which drops
  // comments. SignedProperties is written without comments, so the bytes are the same.
  fin_reference(s, false, proprietes, ecrit);
  s += "</ds:SignedInfo>";
}

// Appends one Cert entry. Its own elements are in the default XAdES namespace, while the issuer
// and serial elements use ds, which is why the canonical properties declare both. The issuer is
// escaped because a name may hold characters such as '&'.
void cert(std::string& s, const CertificatDMP& c) {
  s += "<Cert><CertDigest>";
  algorithme(s, "DigestMethod", kSha1, false);
  s += "<DigestValue>";
  s += c.condensat;
  s += "</DigestValue></CertDigest><IssuerSerial><ds:X509IssuerName>";
  ajouter_texte_xml(s, c.emetteur, Codage::utf8);
  s += "</ds:X509IssuerName><ds:X509SerialNumber>";
  s += c.numero_serie;
  s += "</ds:X509SerialNumber></IssuerSerial></Cert>";
}

// Lengths are passed explicitly because a string_view need not end with a terminator. The labels
// bring their own leading line break.
void tracer(std::string_view libelle, std::string_view valeur) {
  Fen_AjouterTexte(Fen_Trace(), libelle.data(), static_cast<int64_t>(libelle.size()));
  Fen_AjouterTexte(Fen_Trace(), valeur.data(), static_cast<int64_t>(valeur.size()));
}

std::string reglage(const char* cle, const char* defaut) {
  return Ini_LireCle(kSectionDmp, cle, defaut, Chemin_ProfilPrincipal(), kTailleReglage);
}

// The card's signature certificate when the current session is usable; empty otherwise.
std::vector<uint8_t> certificat_carte(SessionCps* s) {
  if (s == nullptr || Cps_EtatSession(s) != 0) return {};
  uint16_t longueur = 0;
  const uint8_t* octets = nullptr;
  if (Cps_LireCertificat(s, kCpsCertificatSignature, &longueur, &octets) != 0 ||
      octets == nullptr || longueur == 0)
    return {};
  // The returned vector owns its bytes, so the later digest, KeyInfo and CPS.cer don't depend on
  // the buffer behind `octets`.
  return std::vector<uint8_t>(octets, octets + longueur);
}

// Serves the trace alone: an unreadable subject just leaves these two lines out and the signature
// goes on.
void tracer_sujet(const std::vector<uint8_t>& der) {
  char sujet[1024] = {};
  char nom_commun[256] = {};
  if (Certificat_LireSujet(der.data(), static_cast<int64_t>(der.size()), sujet, sizeof sujet,
                           nom_commun, sizeof nom_commun) != 0)
    return;
  tracer("\nDN=", sujet);
  tracer("\nvaleurNameId=", nom_commun);
}

void tracer_certificat(const CertificatDMP& c) {
  tracer("\nDigest cert = ", c.condensat);
  tracer("\nCertificat Issuer : ", c.emetteur);
  tracer("\nCertificat Serial number : ", c.numero_serie);
}

// The issuing authority's certificate file: its common name, blanks as '_', ".cer", in the
// certificates folder. Empty when the name could leave that folder.
std::string fichier_autorite(const std::string& nom_commun) {
  // For example "AC EXEMPLE" becomes "AC_EXEMPLE.cer".
  std::string nom = nom_commun;
  for (char& c : nom)
    if (c == ' ') c = '_';
  nom += ".cer";
  // The emptiness test looks at the original name, since `nom` already holds ".cer". The zero byte
  // is looked for separately because Chemin_NomSimple gets a C string and would see just the part
  // before it.
  if (nom_commun.empty() || nom.find('\0') != std::string::npos ||
      Chemin_NomSimple(nom.c_str()) == 0)
    return {};
  return Cellule_DossierTables("Certificats") + "/" + nom;
}

// Builds everything in memory before writing a file. The document digest goes into the manifest,
// the manifest and properties digests go into SignedInfo, and the card signs SignedInfo. Each step
// needs the result of the one before, and the first failure returns its own code.
int32_t signer(SessionCps* session, const std::string& chemin_document) {
  using thelvane::plateforme::remplacer_fichier;
  using thelvane::plateforme::EchecRemplacement;
  using thelvane::plateforme::mode_sous_masque;
  const std::string chemin_signature = Chemin_FichierInterfaceTexte("Signature.xml");
  // Has to stay ahead of every return below: placed lower, a card error would leave the previous
  // document's signature in the directory.
  std::remove(chemin_signature.c_str());

  const std::string oid_lot = reglage("Manifest_SubmissionSet_oid", kOidLotDefaut);
  const std::string oid_document = reglage("Manifest_Document_oid", kOidDocumentDefaut);
  const std::string oid_signature = reglage("Signature_oid", kOidSignatureDefaut);

  const std::vector<uint8_t> der = certificat_carte(session);
  CertificatDMP carte;
  if (der.empty() ||
      !DMP_LireCertificat(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()),
                          carte))
    return kSignatureDmpCarte;
  tracer_sujet(der);

  // The profile's time wins over the clock. It is taken once and used for both forms of the
  // properties, because a second reading could differ and break their digest. Cutting at 19
  // characters turns "2024-01-15T10:30:00+01:00" into "2024-01-15T10:30:00".
  std::string heure = reglage("SignedSignatureProperties_SigningTime", "");
  if (heure.empty()) heure = Date_Iso8601Locale();
  if (heure.size() > kTailleHeure) heure.resize(kTailleHeure);

  std::string document;
  std::string condensat_document;
  if (!thelvane::xml::lire_fichier_entier(chemin_document.c_str(), document) ||
      !DMP_CondensatDocument(document, condensat_document))
    return kSignatureDmpDocument;
  tracer("\nDigest document = ", condensat_document);

  // The digest is taken over the canonical form; the written form further down must get the same
  // three values.
  const std::string manifeste_canonique =
      DMP_Manifeste(oid_lot, oid_document, condensat_document, true);
  const std::string condensat_manifeste =
      base64_sha1(manifeste_canonique.data(), manifeste_canonique.size());
  tracer("\nDigest manifest = ", condensat_manifeste);

  tracer_certificat(carte);
  const std::string nom_commun = DMP_NomCommunEmetteur(carte.emetteur);
  tracer("\nCertificat Issuer Common Name : ", nom_commun);
  const std::string chemin_autorite = fichier_autorite(nom_commun);
  std::string octets_autorite;
  CertificatDMP autorite;
  // The tests stop at the first failure, so no file is opened for a refused name, and the three
  // cases share one result.
  if (chemin_autorite.empty() ||
      !thelvane::xml::lire_fichier_entier(chemin_autorite.c_str(), octets_autorite) ||
      !DMP_LireCertificat(octets_autorite, autorite))
    return kSignatureDmpAutorite;
  tracer_certificat(autorite);
  const std::string proprietes_canoniques = DMP_ProprietesSignees(heure, carte, autorite, true);
  const std::string condensat_proprietes =
      base64_sha1(proprietes_canoniques.data(), proprietes_canoniques.size());
  tracer("\nDigest SignedProperties = ", condensat_proprietes);

  const std::string signe = DMP_SignedInfoCanonique(condensat_manifeste, condensat_proprietes);
  uint8_t signature[kTailleSignatureMax];
  // Holds the buffer's capacity going in and the signature's size coming out; a 2048-bit key gives
  // 256 bytes. The size is checked before base64 reads that many bytes.
  unsigned long longueur = sizeof signature;
  // The whole canonical SignedInfo is passed, not its digest, since CKM_SHA1_RSA_PKCS does the
  // hashing itself.
  if (Cps_SignerSignature(session, 0, signe.size(), reinterpret_cast<const uint8_t*>(signe.data()),
                          &longueur, signature, 1) != 0 ||
      longueur == 0 || longueur > sizeof signature)
    return kSignatureDmpCarte;
  const std::string valeur = base64(signature, longueur);
  tracer("\nSignature base64 : ", valeur);
  const std::string certificat = base64(der.data(), der.size());
  tracer("\nCertificat base64 : ", certificat);

  // This line break stands before the root element, outside everything digested or signed. Adding
  // line breaks or indentation inside SignedInfo, the manifest or the signed properties would
  // change their canonical bytes and invalidate the signature.
  std::string sortie = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ds:Signature Id=\"";
  // The same setting is the Id here and the target of the two "#" references below, so the three
  // must be escaped alike.
  ajouter_attribut_xml(sortie, oid_signature);
  sortie += "\" xmlns:ds=\"";
  sortie += kDsig;
  sortie += "\">";
  sortie += DMP_SignedInfo(condensat_manifeste, condensat_proprietes);
  sortie += "<ds:SignatureValue>" + valeur + "</ds:SignatureValue>";
  sortie += "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>" + certificat +
            "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>";
  // The "#IHEManifest" reference of SignedInfo resolves to this element through its Id.
  sortie += "<ds:Object>" + DMP_Manifeste(oid_lot, oid_document, condensat_document, false) +
            "</ds:Object>";
  sortie += "<ds:Object><ds:SignatureProperties><ds:SignatureProperty Id=\"purposeOfSignature\" "
            "Target=\"#";
  ajouter_attribut_xml(sortie, oid_signature);
  sortie += "\">1.2.840.10065.1.12.1.14</ds:SignatureProperty></ds:SignatureProperties></ds:Object>";
  sortie += "<ds:Object><QualifyingProperties Target=\"#";
  ajouter_attribut_xml(sortie, oid_signature);
  // Declaring XAdES as the default namespace here lets SignedProperties inherit it, which matches
  // the declaration its canonical form carries.
  sortie += "\" xmlns=\"";
  sortie += kXades;
  sortie += "\">" + DMP_ProprietesSignees(heure, carte, autorite, false) +
            "</QualifyingProperties></ds:Object></ds:Signature>";

  const mode_t mode = mode_sous_masque(kModeFichiers);
  const std::string_view cer(reinterpret_cast<const char*>(der.data()), der.size());
  // Signature.xml is written last, and just when CPS.cer has been replaced, so its presence marks
  // a completed run.
  if (remplacer_fichier(Chemin_FichierInterfaceTexte("CPS.cer"), cer, mode) !=
          EchecRemplacement::aucun ||
      remplacer_fichier(chemin_signature, sortie, mode) != EchecRemplacement::aucun)
    return kSignatureDmpEcriture;
  return kSignatureDmpFaite;
}

// The default branch stands for kSignatureDmpEcriture; the caller doesn't ask for a message on
// success.
const char* message(int32_t resultat) {
  switch (resultat) {
    case kSignatureDmpCarte:
      return "Signature du document impossible : carte CPS absente ou inutilisable";
    case kSignatureDmpDocument:
      return "Signature du document impossible : Document.xml absent ou invalide";
    case kSignatureDmpAutorite:
      return "Signature du document impossible : certificat de l'autorité émettrice de la carte "
             "CPS absent du répertoire Certificats"_w1252.c_str();
    default:
      return "Signature du document impossible : écriture de Signature.xml impossible"_w1252.c_str();
  }
}

void commande_signature(int64_t fenetre, CodeCommande) {
  const char* titre = "Accès au DMP"_w1252.c_str();
  // A refused card check ends the command here, before Signature.xml is touched.
  if (Garde_CartePS(fenetre, titre) == 0) return;
  const std::string document = Chemin_FichierInterfaceTexte("Document.xml");
  const int32_t r = DMP_SignerDocument(fenetre, document.c_str());
  if (r != kSignatureDmpFaite) KOB_Err_Message(fenetre, message(r), titre, kDrapeauErreur);
}

}  // namespace

bool DMP_LireCertificat(std::string_view der, CertificatDMP& certificat) {
  const auto* octets = reinterpret_cast<const uint8_t*>(der.data());
  const auto longueur = static_cast<int64_t>(der.size());
  char emetteur[1024] = {};
  char numero[128] = {};
  if (der.empty() || Certificat_LireEmetteur(octets, longueur, emetteur, sizeof emetteur) != 0 ||
      Certificat_LireNumeroSerie(octets, longueur, numero, sizeof numero) != 0)
    return false;
  // The output is filled once both reads have succeeded, so on false the caller's structure is
  // unchanged. The digest covers all the bytes given.
  certificat.condensat = base64_sha1(der.data(), der.size());
  certificat.emetteur = emetteur;
  certificat.numero_serie = numero;
  return true;
}

// Walks the names from left to right: "O=Org, CN = AC EXEMPLE,C=FR" gives "AC EXEMPLE". The type
// is compared exactly, so "cn" doesn't match, and a first CN with no value ends the search with an
// empty result.
std::string DMP_NomCommunEmetteur(std::string_view emetteur) {
  auto rogner = [](std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
  };
  while (!emetteur.empty()) {
    const std::size_t virgule = emetteur.find(',');
    const std::string_view nom = emetteur.substr(0, virgule);
    const std::size_t egal = nom.find('=');
    if (egal != std::string_view::npos && rogner(nom.substr(0, egal)) == "CN") {
      std::string_view valeur = rogner(nom.substr(egal + 1));
      return std::string(valeur.substr(0, kTailleNomCommunMax));
    }
    // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and the
    // last name would be read forever.
    if (virgule == std::string_view::npos) break;
    emetteur.remove_prefix(virgule + 1);
  }
  return {};
}

bool DMP_CondensatDocument(std::string_view octets, std::string& condensat) {
  // A DTD could pull files or expand entities: the document is refused before it is parsed.
  if (octets.empty() || octets.size() > kTailleDocumentMax ||
      octets.find("<!DOCTYPE") != std::string_view::npos)
    return false;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(octets.data(), static_cast<int>(octets.size()), "Document.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  // The byte search above can't see a DOCTYPE written in UTF-16; the parsed document shows it as a
  // subset.
  if (!doc || doc->intSubset != nullptr || doc->extSubset != nullptr) return false;
  xmlChar* canonique = nullptr;
  // The null node set means the whole document, and the 1 keeps comments. The result is the byte
  // count, negative on failure.
  const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 1, &canonique);
  const bool fait = n >= 0 && canonique != nullptr;
  if (fait) condensat = base64_sha1(canonique, static_cast<std::size_t>(n));
  // libxml2 allocated this buffer, so it goes back through xmlFree.
  xmlFree(canonique);
  return fait;
}

// Empty elements are written as start-end pairs in both forms, so the namespace declaration is the
// one difference between them.
std::string DMP_Manifeste(std::string_view oid_lot, std::string_view oid_document,
                          std::string_view condensat_document, bool canonique) {
  std::string s = "<ds:Manifest";
  if (canonique) s += kDeclarationDsig;
  s += " Id=\"IHEManifest\"><ds:Reference URI=\"urn:oid:";
  ajouter_attribut_xml(s, oid_lot);
  s += "\">";
  // The submission set gets a constant and no transform. Core validation of the signature covers
  // the manifest's own digest and leaves the references inside it to the application.
  fin_reference(s, false, "AA==", false);
  s += "<ds:Reference URI=\"urn:oid:";
  ajouter_attribut_xml(s, oid_document);
  s += "\">";
  fin_reference(s, true, condensat_document, false);
  s += "</ds:Manifest>";
  return s;
}

std::string DMP_ProprietesSignees(std::string_view heure_signature, const CertificatDMP& carte,
                                  const CertificatDMP& autorite, bool canonique) {
  std::string s = "<SignedProperties";
  // Canonical XML puts the default namespace before prefixed ones, and both before the attributes,
  // so XAdES, ds, then Id.
  if (canonique) {
    s += kDeclarationXades;
    s += kDeclarationDsig;
  }
  s += " Id=\"SignedPropertiesId\"><SignedSignatureProperties><SigningTime>";
  ajouter_texte_xml(s, heure_signature);
  s += "</SigningTime><SigningCertificate>";
  // The card's certificate comes first, then the authority's, in both forms; swapping them changes
  // the digest.
  cert(s, carte);
  cert(s, autorite);
  s += "</SigningCertificate><SignaturePolicyIdentifier><SignaturePolicyImplied>"
       "</SignaturePolicyImplied></SignaturePolicyIdentifier></SignedSignatureProperties>"
       "</SignedProperties>";
  return s;
}

// Gives the text placed in Signature.xml. It must get the same two digests as
// DMP_SignedInfoCanonique, whose result the card signs.
std::string DMP_SignedInfo(std::string_view condensat_manifeste,
                           std::string_view condensat_proprietes) {
  std::string s;
  signed_info(s, condensat_manifeste, condensat_proprietes, false);
  return s;
}

std::string DMP_SignedInfoCanonique(std::string_view condensat_manifeste,
                                    std::string_view condensat_proprietes) {
  std::string s;
  signed_info(s, condensat_manifeste, condensat_proprietes, true);
  return s;
}

int32_t DMP_SignerDocument(int64_t, const char* chemin_document) {
  try {
    // A null path becomes an empty one, since a std::string can't be built from a null pointer.
    return signer(Cps_SessionCourante(), chemin_document != nullptr ? chemin_document : "");
  } catch (const std::exception&) {
    // Memory short while building the texts: nothing was written.
    return kSignatureDmpEcriture;
  }
}

// Command 510 reaches this code only after this call.
void SignatureDMP_Installer() { Commande_DefinirGestionnaire(kCommandeSignature, commande_signature); }
