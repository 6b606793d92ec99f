/*
 * Builds SAML 2.0 assertions as text, for a practitioner from a card certificate and for a patient
 * card from its serial number. The generating functions take a timestamp and a random identifier,
 * then a building function writes the elements in order, passing outside values through the XML
 * writers so that they cannot add markup. The practitioner's text is signed as a last step; the
 * patient card's is not signed here. Results stay in two static buffers and callers receive
 * pointers into them, so a text must be used or copied before the next assertion of its kind is
 * built.
 */
#include "assertions_saml.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "certificats.h"
#include "ecriture_xml.h"
#include "encodages.h"
#include "fenetres_texte.h"
#include "horodatage.h"
#include "identifiants.h"
#include "lecteurs_pcsc.h"
#include "signature_xml.h"

using thelvane::teleservices::ajouter_attribut_xml;
using thelvane::teleservices::ajouter_texte_xml;
using thelvane::teleservices::Codage;

namespace {

constexpr const char* kEspaceSaml = "urn:oasis:names:tc:SAML:2.0:assertion";
constexpr const char* kFormatSujetX509 = "urn:oasis:names:tc:SAML:1.1:nameid-format:X509SubjectName";
// Both a length to cut to and a length to pad to: see identifiant_carte.
constexpr std::size_t kLongueurIdentifiantCarte = 12;
constexpr std::size_t kTailleSujet = 4096;
constexpr std::size_t kTailleNomCommun = 1024;

// The last assertion of each kind.
struct TamponsAssertions {
  std::string praticien;
  // Shared by the assertion read from the card and the one built from an application token, so
  // each replaces the other.
  std::string carte_patient;
};
TamponsAssertions& tampons() {
  static TamponsAssertions t;
  return t;
}

// Turns a null pointer into an empty text, because building a string_view straight from null is
// undefined.
std::string_view texte(const char* t) { return t != nullptr ? std::string_view(t) : std::string_view(); }

// The opening tag of every assertion, its attributes in canonical order.
void ouvrir(std::string& s, const char* identifiant, const char* horodatage) {
  s += "<Assertion xmlns=\"";
  s += kEspaceSaml;
  s += "\" ID=\"";
  ajouter_attribut_xml(s, texte(identifiant));
  s += "\" IssueInstant=\"";
  ajouter_attribut_xml(s, texte(horodatage));
  s += "\" Version=\"2.0\">";
}

// With no attribute nothing is written, not even the enclosing element, since SAML wants at least
// one attribute in a statement.
void declarations(std::string& s, int32_t nombre, const AttributAssertion* attributs) {
  if (nombre <= 0 || attributs == nullptr) return;
  s += "<AttributeStatement>";
  for (int32_t i = 0; i < nombre; ++i) {
    s += "<Attribute Name=\"";
    ajouter_attribut_xml(s, attributs[i].nom);
    s += "\"><AttributeValue>";
    ajouter_texte_xml(s, attributs[i].valeur);
    s += "</AttributeValue></Attribute>";
  }
  s += "</AttributeStatement>";
}

// Only the identifier and the size: the text is a bearer credential.
void tracer(const char* sorte, const char* identifiant, std::size_t taille) {
  char ligne[160];
  std::snprintf(ligne, sizeof ligne, "%s %s : %zu octets\n", sorte, identifiant, taille);
  Fen_AjouterChaine(Fen_Trace(), ligne);
}

// Keeps the last twelve characters or pads with zeros on the left: "123456789012345" gives
// "456789012345", "12345" gives "000000012345", and an empty number gives twelve zeros. It is
// applied before escaping, so the count is of the card's own characters.
std::string identifiant_carte(std::string_view carte) {
  if (carte.size() >= kLongueurIdentifiantCarte)
    return std::string(carte.substr(carte.size() - kLongueurIdentifiantCarte));
  return std::string(kLongueurIdentifiantCarte - carte.size(), '0') + std::string(carte);
}

}  // namespace

// Works on the text already in the practitioner's buffer, so SAML_ConstruireAssertion must have
// filled it; `identifiant` has to be the one written in the ID attribute, which the signature
// refers to.
uint16_t SAML_SignerAssertion(const char* identifiant, const char* certificat_base64,
                              SessionCps* carte) {
  return SignatureXml_Envelopper(tampons().praticien, identifiant, certificat_base64, carte);
}

uint16_t SAML_ConstruireAssertion(const uint8_t* certificat, uint16_t longueur,
                                  const char* identifiant, const char* horodatage, int32_t nombre,
                                  const AttributAssertion* attributs, SessionCps* carte) {
  std::string& s = tampons().praticien;
  try {
    // Emptied first, and opened only once the certificate has been read, so an unreadable
    // certificate leaves an empty text and not the previous assertion.
    s.clear();
    if (certificat == nullptr || longueur == 0) return kAssertionSujetIllisible;
    // Base64 makes 4 characters from each started group of 3 bytes, and a line of 76 characters is
    // 19 groups. For 1000 bytes: 334 groups, 1336 characters, 17 for line ends and 3 spare, 1356
    // in all.
    const std::size_t groupes = (longueur + 2u) / 3u;
    std::string base64(groupes * 4 + groupes / 19 + 3, '\0');
    Base64_EncoderLignes(base64.data(), certificat, longueur);
    // Drops the unused zero bytes, so the string's size is that of the encoded text.
    base64.resize(std::strlen(base64.c_str()));

    std::string sujet(kTailleSujet, '\0');
    std::string nom_commun(kTailleNomCommun, '\0');
    if (Certificat_LireSujet(certificat, longueur, sujet.data(), sujet.size(), nom_commun.data(),
                             nom_commun.size()) != 0)
      return kAssertionSujetIllisible;
    char type[kTailleTypeCarte] = {};
    if (Certificat_TypeCarte(certificat, longueur, type, sizeof type) != 0)
      return kAssertionSujetIllisible;

    ouvrir(s, identifiant, horodatage);
    s += "<Issuer Format=\"";
    s += kFormatSujetX509;
    s += "\">";
    // The names read from the certificate are declared as UTF-8, unlike the attribute values,
    // which go through the writers with their default encoding.
    ajouter_texte_xml(s, sujet.c_str(), Codage::utf8);
    s += "</Issuer><Subject><NameID NameQualifier=\"";
    ajouter_attribut_xml(s, type);
    s += "\">";
    ajouter_texte_xml(s, nom_commun.c_str(), Codage::utf8);
    s += "</NameID></Subject>";
    declarations(s, nombre, attributs);
    s += "</Assertion>";
    // Signing comes last because it must cover the finished element.
    return SAML_SignerAssertion(identifiant, base64.c_str(), carte);
  } catch (const std::bad_alloc&) {
    s.clear();
    return kAssertionMemoire;
  }
}

uint16_t SAML_GenererAssertionCPS(const uint8_t* certificat, uint16_t longueur, int32_t nombre,
                                  const AttributAssertion* attributs, SessionCps* carte,
                                  const char** assertion) {
  // Set before anything can fail, so the caller gets a usable pointer with any status. The status
  // must be looked at first: when no identifier can be drawn, the buffer has not been touched and
  // still holds the earlier text.
  if (assertion != nullptr) *assertion = tampons().praticien.c_str();
  char horodatage[kTailleHorodatage];
  char identifiant[kTailleIdentifiantAleatoire];
  Horodatage_Assertion(horodatage);
  if (Identifiant_Aleatoire(identifiant)[0] == '\0') return kAssertionMemoire;
  const uint16_t r =
      SAML_ConstruireAssertion(certificat, longueur, identifiant, horodatage, nombre, attributs, carte);
  // Taken again because building may have moved the string's storage, which would leave the first
  // pointer dangling.
  if (assertion != nullptr) *assertion = tampons().praticien.c_str();
  tracer("Assertion CPS", identifiant, r == 0 ? tampons().praticien.size() : 0);
  return r;
}

// Returns 0, or kAssertionMemoire with the buffer emptied. `fournisseur` only adds the
// SPNameQualifier attribute; a null issuer or card number is written as an empty one, the latter
// padded to zeros.
int32_t AssertionOrbile_Construire(const char* emetteur, const char* identifiant,
                                   const char* horodatage, bool fournisseur, int32_t nombre,
                                   const AttributAssertion* attributs, const char* carte) {
  std::string& s = tampons().carte_patient;
  try {
    s.clear();
    ouvrir(s, identifiant, horodatage);
    s += "<Issuer>";
    ajouter_texte_xml(s, texte(emetteur));
    s += "</Issuer><Subject><NameID NameQualifier=\"ORBILE\"";
    if (fournisseur) s += " SPNameQualifier=\"ApOB\"";
    s += '>';
    ajouter_texte_xml(s, identifiant_carte(texte(carte)));
    s += "</NameID></Subject>";
    declarations(s, nombre, attributs);
    s += "</Assertion>";
  } catch (const std::bad_alloc&) {
    s.clear();
    return kAssertionMemoire;
  }
  return 0;
}

uint16_t AssertionOrbile_Generer(const char* ressource, const char* emetteur,
                                 const char** assertion, char* serie) {
  if (assertion != nullptr) *assertion = tampons().carte_patient.c_str();
  char horodatage[kTailleHorodatage];
  char identifiant[kTailleIdentifiantAleatoire];
  Horodatage_Assertion(horodatage);
  Identifiant_Aleatoire(identifiant);
  uint8_t etat = 0;
  char serie_locale[32] = {};
  // The presence check writes the serial number and the building step reads it, so a buffer is
  // needed even when the caller does not want the number.
  if (serie == nullptr) serie = serie_locale;
  const uint16_t presence = PELV_ControlePresenceCarteOrbile(ressource, serie, &etat);
  // The reader's status is handed back as it is, and the buffer keeps its earlier text. Coming
  // before the identifier test, a card problem is the one reported when both fail.
  if (presence != 0) return presence;
  if (identifiant[0] == '\0') return kAssertionMemoire;
  const int32_t r = AssertionOrbile_Construire(emetteur, identifiant, horodatage, false, 0, nullptr, serie);
  if (assertion != nullptr) *assertion = tampons().carte_patient.c_str();
  tracer("Assertion Orbile", identifiant, tampons().carte_patient.size());
  return static_cast<uint16_t>(r);
}

// The serial number comes from the caller, with no reader involved. The result is 0 in every case,
// so running out of memory shows only as an empty text.
int32_t AssertionAppliCarte_Construire(const char* emetteur, const char** assertion,
                                       const char* serie, const char* jeton) {
  if (assertion != nullptr) *assertion = tampons().carte_patient.c_str();
  char horodatage[kTailleHorodatage];
  char identifiant[kTailleIdentifiantAleatoire];
  Horodatage_Assertion(horodatage);
  Identifiant_Aleatoire(identifiant);
  try {
    // The token is copied into a string, which can itself run out of memory, hence its place
    // inside the try block; a null token gives an empty value.
    const AttributAssertion jeton_appli{"ApOBToken", std::string(texte(jeton))};
    AssertionOrbile_Construire(emetteur, identifiant, horodatage, true, 1, &jeton_appli, serie);
  } catch (const std::bad_alloc&) {
    tampons().carte_patient.clear();
  }
  if (assertion != nullptr) *assertion = tampons().carte_patient.c_str();
  tracer("Assertion ApOB", identifiant, tampons().carte_patient.size());
  return 0;
}
