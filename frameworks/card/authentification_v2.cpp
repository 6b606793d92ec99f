// Offline authentication of the second-generation card. What the card gives (certificate files,
// their elements' lengths, the recovered messages, its answer) is checked against its real size
// before use; any doubt is a refusal, never a read past a buffer.
#include "authentification_v2.h"

#include <array>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "cryptographie.h"
#include "etat_carte.h"
#include "fichier_infotech.h"
#include "ob2_commandes.h"
#include "orbile2.h"
#include "reglages_carte.h"
#include "trace_torval.h"

namespace carte {

namespace cg = thelvane::cryptographie;

namespace {

// Compared whole with the seven CHA bytes of a verified certificate. The two values differ only in
// their last byte, 0x32 against 0x00, which keeps a card's certificate from passing as an
// authority's, and the reverse.
constexpr uint8_t CHA_AC[] = {0xD2, 0x50, 0x00, 0x00, 0x02, 0x4D, 0x32};
constexpr uint8_t CHA_CARTE[] = {0xD2, 0x50, 0x00, 0x00, 0x02, 0x4D, 0x00};
// Each generation has its own OID for the authority and for the card. Authority OIDs take 7 bytes
// and card OIDs 9, the two lengths VerifierCVC can produce from the CPI.
constexpr uint8_t OID_AC_SHA1[] = {0x2B, 0x24, 0x03, 0x04, 0x02, 0x02, 0x01};
constexpr uint8_t OID_AC_SHA256[] = {0x2B, 0x24, 0x03, 0x04, 0x02, 0x02, 0x04};
constexpr uint8_t OID_CARTE_SHA1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
constexpr uint8_t OID_CARTE_PSS[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
// The exponent as a certificate body carries it, on four bytes. The leading zero is skipped when a
// key is built from it; the three-byte form below serves the anchors, from which only the modulus
// is taken.
constexpr uint8_t EXPOSANT[] = {0x00, 0x01, 0x00, 0x01};
constexpr uint8_t EXPOSANT_ANCRE[] = {0x01, 0x00, 0x01};

// What to look for in the card information: the two certificate files, then the security object
// that signs.
struct Noms {
  const char* autorite;
  const char* carte;
  const char* objet;
};
// The names are eight characters long, so "CVC-CA" is completed with two spaces. A generation
// other than GENERATION_SHA256 gets the first generation's names.
Noms noms(uint8_t generation) {
  if (generation == GENERATION_SHA256) return {"CVC-CA-2", "CVCCARD2", "AUTASYM2"};
  return {"CVC-CA  ", "CVC-CARD", "AUT-ASYM"};
}

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void trace(int priorite, const char* texte) { tracer(CATEGORIE_TORVAL, priorite, "%s", texte); }

// Turns an error in the card information file into an authentication refusal; other statuses,
// success included, pass unchanged.
Statut en_authentification(Statut s) { return s == TOR_ERR_FICHIER_INFOS ? TOR_ERR_AUTHENTIFICATION : s; }

// These two card types count as test cards, all others as real ones. The answer decides which
// anchor a card may not name.
bool carte_essai(uint8_t type) { return type == 0xD2 || type == 0xE1; }

// The lengths are compared first, so memcmp runs only when both sides hold that many bytes.
bool meme(const uint8_t* a, std::size_t lg_a, const uint8_t* b, std::size_t lg_b) {
  return lg_a == lg_b && std::memcmp(a, b, lg_a) == 0;
}

// The anchor whose reference the certificate names, among its generation's.
bool ancre_nommee(const ElementsCertificat& e, RoleAncre role) {
  // The reference must have exactly TAILLE_REFERENCE_AC bytes: a shorter one gets through
  // InterpreteCertificat but matches no anchor here. An anchor that is not defined never matches.
  const Ancre& a = ancre(role);
  return a.definie && e.reference != nullptr && meme(e.reference, e.lg_reference, a.reference, TAILLE_REFERENCE_AC);
}

// Selects the file of a descriptor: its path description ('M' or 'V') then its identifier.
Statut selectionner_chemin(uint16_t usLecteur, const uint8_t* descripteur) {
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  // The index comes from the file's descriptor, so it is bounded before it is used in the path
  // tables.
  const uint8_t indice = descripteur[DESC_INDICE_CHEMIN];
  if (v2 == nullptr || indice >= NOMBRE_CHEMINS) return TOR_ERR_PARAM;
  const uint8_t* d = descripteur[DESC_TYPE_CHEMIN] == 'M' ? v2->DESC_CHEM_M[indice] : v2->DESC_CHEM_V[indice];
  // The path goes first because the identifier selected next carries no path of its own. Byte 1 of
  // the path description is passed as a separate argument and the path itself starts at byte 2.
  if (const Statut s = SelectCompletV2(usLecteur, 4, d[1], d + 2, TAILLE_CHEMIN - 2, nullptr); s != TOR_OK) return s;
  return SelectOB2(usLecteur, 2, 0x0C, 2, descripteur + DESC_IDENTIFIANT, nullptr);
}

// The elements point into the vector, so the caller must keep it alive and unchanged for as long
// as it uses them.
Statut lire_fichier(uint16_t usLecteur, uint16_t usTaille, std::vector<uint8_t>& fichier, ElementsCertificat* e) {
  try {
    // A size of 0 still allocates one byte, which gives the read a real address;
    // InterpreteCertificat then refuses the file, being under 3 bytes.
    fichier.assign(usTaille == 0 ? 1 : usTaille, 0);
  } catch (const std::bad_alloc&) {
    return TOR_ERR_MEMOIRE;
  }
  if (const Statut s = LectureFichierV2(usLecteur, 0, fichier.data(), usTaille); s != TOR_OK) return s;
  return InterpreteCertificat(fichier.data(), usTaille, e);
}

// The signature opened with a public key and checked as a certificate of its generation.
Statut ouvrir_certificat(uint8_t generation, const cg::CleRsaPublique& cle, const ElementsCertificat& e,
                         CertificatCVC* c) {
  // The raw RSA result is as long as the modulus, so the signature must have that very length and
  // also fit the message buffer. A file without a signature element has length 0 and stops here.
  std::array<uint8_t, TAILLE_ELEMENT_MAX> message{};
  if (e.lg_signature != cle.modulus.size() || e.lg_signature > message.size() ||
      !cg::rsa_public_brut(cle, std::span(e.signature, e.lg_signature), std::span(message.data(), e.lg_signature)))
    return TOR_ERR_AUTHENTIFICATION;
  std::array<uint8_t, TAILLE_CORPS_MAX> corps{};
  uint16_t lg_corps = 0;
  const Statut s = generation == GENERATION_SHA1 ? VerifierPadding(message.data(), e.lg_signature, corps.data(), e, &lg_corps)
                                                 : VerifierPaddingSHA256(message.data(), e.lg_signature, corps.data(), e, &lg_corps);
  if (s != TOR_OK) return s;
  return VerifierCVC(corps.data(), lg_corps, e, c);
}

// Rebuilds the certificate body and checks its digest. For n = 128 with SHA-1 and header 6A, the
// digest starts at fin = 128 - 20 - 1 = 107, the recovered part is bytes 1 to 106, and a remainder
// of 60 bytes gives a body of 166. The length is written only on success.
Statut verifier_message(const uint8_t* r, uint16_t n, uint8_t* corps, const ElementsCertificat& e, uint16_t* lg,
                        std::size_t taille_condensat, bool sha256) {
  // At least 23 bytes with SHA-1 and 35 with SHA-256: room for two header bytes, the digest and
  // the final BC. The minimum also keeps the subtraction that gives fin from going below zero.
  if (n < taille_condensat + 3 || r[n - 1] != 0xBC) return TOR_ERR_AUTHENTIFICATION;
  uint16_t entete = 0;
  bool partiel = false;
  if (r[0] == 0x4B && r[1] == 0xBA) {
    entete = 2;
  } else if (r[0] == 0x6A) {
    entete = 1;
    partiel = true;
  } else {
    return TOR_ERR_AUTHENTIFICATION;
  }
  const std::size_t fin = n - taille_condensat - 1;
  if (fin < entete) return TOR_ERR_AUTHENTIFICATION;
  std::size_t taille = fin - entete;
  // The remainder counts only after a 6A header; with 4B BA the whole body lies in the message.
  if (partiel && e.lg_reste > 0) {
    if (e.reste == nullptr) return TOR_ERR_AUTHENTIFICATION;
    taille += e.lg_reste;
  }
  // The total is checked before copying, since the caller's buffer holds TAILLE_CORPS_MAX bytes.
  if (taille > TAILLE_CORPS_MAX) return TOR_ERR_AUTHENTIFICATION;
  std::memcpy(corps, r + entete, fin - entete);
  if (partiel && e.lg_reste > 0) std::memcpy(corps + (fin - entete), e.reste, e.lg_reste);
  // Sized for the longer digest; SHA-1 fills the first 20 bytes, and only taille_condensat bytes
  // are compared.
  std::array<uint8_t, cg::TAILLE_SHA256> condensat{};
  const std::span<const uint8_t> corps_lu(corps, taille);
  const bool calcule = sha256 ? cg::sha256(corps_lu, std::span<uint8_t, cg::TAILLE_SHA256>(condensat))
                              : cg::sha1(corps_lu, std::span<uint8_t, cg::TAILLE_SHA1>(condensat.data(), cg::TAILLE_SHA1));
  if (!calcule || std::memcmp(condensat.data(), r + fin, taille_condensat) != 0) return TOR_ERR_AUTHENTIFICATION;
  *lg = static_cast<uint16_t>(taille);
  return TOR_OK;
}

}  // namespace

// Answers 1 only when the card is of type CARTE_ORBILE2 and its information names the object. Any
// failure gives 0, which AuthentificationOfflineV2 takes as the first generation.
uint16_t is_SHA2(uint16_t usLecteur) {
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  uint16_t genre = 0;
  if (v2 == nullptr || getTypeCarteORBILE2(usLecteur, &genre) != TOR_OK || genre != CARTE_ORBILE2) return 0;
  uint8_t tag = 0;
  return RechercheTypeObjetSecuriteInEFINFOTECH(v2->G_sBufferEFInfoTech, v2->G_sLongueurBufferEFInfoTech, "AUTASYM2",
                                                &tag) == TOR_OK
             ? 1
             : 0;
}

// Splits the file into elements without copying them: the pointers stay valid only as long as the
// file's buffer. An absent element stays null with length 0 and is not an error here, so users of
// the result must check for it. If a tag is repeated, the last one wins.
Statut InterpreteCertificat(const uint8_t* f, uint16_t taille, ElementsCertificat* e) {
  *e = {};
  if (taille < 3 || f[0] != 0x7F || f[1] != 0x21) return TOR_ERR_AUTHENTIFICATION;
  uint16_t pos = 2;
  uint16_t longueur = 0;
  if (LectureTailleTag(f, taille, &pos, &longueur) != TOR_OK) return TOR_ERR_AUTHENTIFICATION;
  // Elements follow one another until the offset from the file's start reaches that length.
  while (pos < longueur && pos < taille) {
    uint16_t tag = f[pos++];
    // 5F announces a tag of two bytes: 5F 37 is read as 0x5F37. The second byte must still lie
    // inside the file.
    if (tag == 0x5F) {
      if (pos >= taille) return TOR_ERR_AUTHENTIFICATION;
      tag = static_cast<uint16_t>(0x5F00 | f[pos++]);
    }
    uint16_t lg = 0;
    // The subtraction is done in int, so a position past the end would give a negative remainder
    // and be refused too. Once this holds, the advance by lg cannot leave the file or overflow 16
    // bits.
    if (LectureTailleTag(f, taille, &pos, &lg) != TOR_OK || lg > taille - pos) return TOR_ERR_AUTHENTIFICATION;
    const uint8_t* valeur = f + pos;
    pos = static_cast<uint16_t>(pos + lg);
    switch (tag) {
      case 0x5F37:
        if (lg > TAILLE_ELEMENT_MAX) return TOR_ERR_AUTHENTIFICATION;
        e->signature = valeur;
        e->lg_signature = lg;
        break;
      case 0x5F38:
        if (lg > TAILLE_ELEMENT_MAX) return TOR_ERR_AUTHENTIFICATION;
        e->reste = valeur;
        e->lg_reste = lg;
        break;
      case 0x42:
        if (lg > TAILLE_REFERENCE_AC) return TOR_ERR_AUTHENTIFICATION;
        e->reference = valeur;
        e->lg_reference = lg;
        break;
      default:
        // An unknown tag refuses the whole file rather than being skipped.
        return TOR_ERR_AUTHENTIFICATION;
    }
  }
  return TOR_OK;
}

Statut VerifierPadding(const uint8_t* r, uint16_t n, uint8_t* corps, const ElementsCertificat& e, uint16_t* lg) {
  return verifier_message(r, n, corps, e, lg, cg::TAILLE_SHA1, false);
}

Statut VerifierPaddingSHA256(const uint8_t* r, uint16_t n, uint8_t* corps, const ElementsCertificat& e, uint16_t* lg) {
  return verifier_message(r, n, corps, e, lg, cg::TAILLE_SHA256, true);
}

// Cuts the body at fixed offsets: CAR at 1, CHR at 9, CHA at 21, OID at 28. The modulus has no
// length of its own and takes what is left: a body of 167 bytes with CPI C0 gives 167 - 28 - 7 - 4
// = 128. On a refusal the output may be partly filled and must not be used.
Statut VerifierCVC(const uint8_t* corps, uint16_t lg, const ElementsCertificat& e, CertificatCVC* c) {
  *c = {};
  if (lg < 28) return TOR_ERR_AUTHENTIFICATION;
  c->cpi = corps[0];
  // The reference outside the signature is what led to the key; it must equal the one inside the
  // signed body.
  if (e.reference == nullptr || !meme(corps + 1, 8, e.reference, e.lg_reference)) return TOR_ERR_AUTHENTIFICATION;
  std::memcpy(c->car, corps + 1, 8);
  std::memcpy(c->chr, corps + 9, 12);
  std::memcpy(c->cha, corps + 21, 7);
  switch (c->cpi) {
    case 0xC0: c->lg_oid = 7; break;
    case 0xC4:
    case 0xC6:
    case 0xCC: c->lg_oid = 9; break;
    default: return TOR_ERR_AUTHENTIFICATION;
  }
  // The first test demands at least one modulus byte, and so keeps the unsigned subtraction in the
  // second from wrapping. The second keeps the copy within the module field.
  if (lg < 28u + c->lg_oid + 4u + 1u || lg - 28u - c->lg_oid - 4u > sizeof c->module) return TOR_ERR_AUTHENTIFICATION;
  std::memcpy(c->oid, corps + 28, c->lg_oid);
  c->lg_module = static_cast<uint16_t>(lg - 28 - c->lg_oid - 4);
  std::memcpy(c->module, corps + 28 + c->lg_oid, c->lg_module);
  std::memcpy(c->exposant, corps + lg - 4, 4);
  return TOR_OK;
}

// Expects a certificate filled by VerifierCVC. The first four CHR bytes must be zero; the other
// eight are the name the card's certificate must later give as its authority reference.
Statut ControleChampsCVCACInter(const CertificatCVC& c, uint8_t generation) {
  static constexpr uint8_t zeros[4] = {};
  const uint8_t* oid = generation == GENERATION_SHA1 ? OID_AC_SHA1 : OID_AC_SHA256;
  if (std::memcmp(c.cha, CHA_AC, sizeof CHA_AC) != 0 || std::memcmp(c.chr, zeros, 4) != 0 ||
      !meme(c.oid, c.lg_oid, oid, sizeof OID_AC_SHA1) || std::memcmp(c.exposant, EXPOSANT, 4) != 0)
    return TOR_ERR_AUTHENTIFICATION;
  return TOR_OK;
}

// The last eight CHR bytes must be the logical serial number read from the card. Without this, a
// valid certificate issued for another card would be accepted for this one.
Statut ControleChampsCVCCleAuthent(const CertificatCVC& c, const uint8_t* pucNumSerie, uint8_t generation) {
  const uint8_t* oid = generation == GENERATION_SHA1 ? OID_CARTE_SHA1 : OID_CARTE_PSS;
  if (std::memcmp(c.cha, CHA_CARTE, sizeof CHA_CARTE) != 0 || std::memcmp(c.chr + 4, pucNumSerie, 8) != 0 ||
      !meme(c.oid, c.lg_oid, oid, sizeof OID_CARTE_SHA1) || std::memcmp(c.exposant, EXPOSANT, 4) != 0)
    return TOR_ERR_AUTHENTIFICATION;
  return TOR_OK;
}

Statut LectureFichierCVCACIntermediaireV2(uint16_t usLecteur, uint8_t generation, const uint8_t* descripteur,
                                          uint8_t type_carte, uint16_t taille, CertificatCVC* c) {
  trace(PRIORITE_DEBUG, "\tINFO = S\xE9lection du fichier contenant le CVC de l'AC interm\xE9" "diaire dans la carte");
  // A failed selection is not reported as such: the read runs on the current file and its content
  // does not pass the checks that follow.
  if (descripteur[DESC_TYPE_CHEMIN] == 'M' || descripteur[DESC_TYPE_CHEMIN] == 'V')
    selectionner_chemin(usLecteur, descripteur);
  trace(PRIORITE_DEBUG, "\tINFO = Lecture du fichier contenant le CVC de l'AC interm\xE9" "diaire dans la carte");
  std::vector<uint8_t> fichier;
  ElementsCertificat e;
  // The status is held back so that the generation is traced even when the read failed; the
  // elements are used only if it is TOR_OK.
  const Statut lu = lire_fichier(usLecteur, taille, fichier, &e);
  RoleAncre role_reelle{}, role_essai{};
  const RoleAncre* candidats = nullptr;
  static constexpr RoleAncre roles_sha1[] = {RoleAncre::carte_valid, RoleAncre::carte_reelle, RoleAncre::carte_test};
  static constexpr RoleAncre roles_sha256[] = {RoleAncre::carte_aes_reelle, RoleAncre::carte_aes_test};
  std::size_t nombre = 0;
  if (generation == GENERATION_SHA256) {
    trace(PRIORITE_INFO, "\tINFO = SHA2");
    role_reelle = RoleAncre::carte_aes_reelle;
    role_essai = RoleAncre::carte_aes_test;
    candidats = roles_sha256;
    nombre = 2;
  } else if (generation == GENERATION_SHA1) {
    trace(PRIORITE_INFO, "\tINFO = SHA1");
    role_reelle = RoleAncre::carte_reelle;
    role_essai = RoleAncre::carte_test;
    candidats = roles_sha1;
    nombre = 3;
  } else {
    return lu;
  }
  // A test card may not name the real anchor, nor a real card the test one. The carte_valid role
  // is outside this check and is left to the search below.
  if (lu == TOR_OK && ((carte_essai(type_carte) && ancre_nommee(e, role_reelle)) ||
                        (!carte_essai(type_carte) && ancre_nommee(e, role_essai))))
    return TOR_ERR_AUTHENTIFICATION;
  if (lu != TOR_OK) return lu;
  const Ancre* choisie = nullptr;
  for (std::size_t i = 0; i < nombre; ++i)
    if (ancre_nommee(e, candidats[i])) {
      // The test authorities' keys are known widely: they vouch for nothing outside test mode.
      if (est_ancre_essai(candidats[i]) && !mode_essai_authentification()) {
        trace(PRIORITE_ERREUR, "ERROR = Autorit\xE9 de test refus\xE9" "e hors du mode test");
        return TOR_ERR_AUTHENTIFICATION;
      }
      choisie = &ancre(candidats[i]);
    }
  if (choisie == nullptr) return TOR_ERR_AUTHENTIFICATION;
  // The anchor supplies only the modulus, of fixed size, so the exponent is the constant one.
  const cg::CleRsaPublique cle{std::span(choisie->module, TAILLE_MODULE_ANCRE), std::span(EXPOSANT_ANCRE)};
  if (const Statut s = ouvrir_certificat(generation, cle, e, c); s != TOR_OK) return s;
  return ControleChampsCVCACInter(*c, generation);
}

// Second link of the chain: autorite must come from a successful
// LectureFichierCVCACIntermediaireV2, since its key opens this certificate and its name is
// compared with the reference.
Statut LectureFichierCVCCleAuthentificationV2(uint16_t usLecteur, uint8_t generation, const uint8_t* descripteur,
                                              uint16_t taille, const CertificatCVC& autorite,
                                              const uint8_t* pucNumSerie, CertificatCVC* c) {
  trace(PRIORITE_DEBUG,
        "\tINFO = S\xE9lection du fichier contenant le CVC de la cl\xE9 d'authentification de la carte");
  // Only the identifier is selected, with no path, so this relies on the selection made for the
  // authority's certificate just before.
  if (const Statut s = SelectOB2(usLecteur, 2, 0x0C, 2, descripteur + DESC_IDENTIFIANT, nullptr); s != TOR_OK) return s;
  trace(PRIORITE_DEBUG, "\tINFO = Lecture du fichier contenant le CVC de la cl\xE9 d'authentification de la carte");
  std::vector<uint8_t> fichier;
  ElementsCertificat e;
  if (const Statut s = lire_fichier(usLecteur, taille, fichier, &e); s != TOR_OK) return s;
  // The name compared is the last eight CHR bytes of the authority, after the four zeros already
  // checked.
  if (e.reference == nullptr || !meme(e.reference, e.lg_reference, autorite.chr + 4, 8)) return TOR_ERR_AUTHENTIFICATION;
  if (autorite.lg_module == 0 || e.lg_signature != autorite.lg_module) return TOR_ERR_AUTHENTIFICATION;
  // The exponent was checked as 00 01 00 01; skipping its first byte gives 01 00 01.
  const cg::CleRsaPublique cle{std::span(autorite.module, autorite.lg_module), std::span(autorite.exposant + 1, 3)};
  if (const Statut s = ouvrir_certificat(generation, cle, e, c); s != TOR_OK) return s;
  return ControleChampsCVCCleAuthent(*c, pucNumSerie, generation);
}

Statut VerifierReponsePkcs1(const uint8_t* b, uint16_t n, const uint8_t* defi, const uint8_t* seconde) {
  // 00 01, at least 8 bytes FF, the separator 00 at n - 17, then the 16 bytes signed.
  if (n < 2 + 8 + 1 + 16 || b[0] != 0x00 || b[1] != 0x01 || b[n - 17] != 0x00) return TOR_ERR_SIGNATURE;
  // With n = 128 the separator is at 111, so bytes 2 to 110 must all be FF, the challenge is at
  // 112 to 119 and the second value at 120 to 127. At the minimum, n = 27, exactly eight FF
  // remain.
  for (uint16_t i = 2; i < n - 17; ++i)
    if (b[i] != 0xFF) return TOR_ERR_SIGNATURE;
  if (std::memcmp(b + n - 16, defi, 8) != 0 || std::memcmp(b + n - 8, seconde, 8) != 0) return TOR_ERR_SIGNATURE;
  return TOR_OK;
}

// Runs the chain in order: card identity, generation, card information, authority certificate,
// card certificate, then the card's signature. Each step uses what the previous ones verified, and
// the first failure ends it. Both input values must hold 8 bytes.
Statut AuthentificationOfflineV2(uint16_t usLecteur, const uint8_t* pucDefi, const uint8_t* pucSeconde) {
  const LecteurV2* v2 = lecteur_v2(usLecteur);
  if (v2 == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  uint8_t num_serie[8] = {};
  uint8_t type_carte = 0;
  if (const Statut s = NumSerieLogiqueOB2(usLecteur, num_serie); s != TOR_OK) return en_authentification(s);
  if (const Statut s = TypeCarteOB2(usLecteur, &type_carte); s != TOR_OK) return en_authentification(s);
  // The generation is settled once and governs the names searched, the digest, the accepted OIDs
  // and the parameter sent to the card.
  const uint8_t generation = is_SHA2(usLecteur) == 1 ? GENERATION_SHA256 : GENERATION_SHA1;
  const Noms n = noms(generation);
  const uint8_t* partie = v2->G_sBufferEFInfoTech;
  const uint16_t lg_partie = v2->G_sLongueurBufferEFInfoTech;
  uint8_t desc_ac[TAILLE_DESCRIPTEUR], desc_carte[TAILLE_DESCRIPTEUR];
  uint16_t taille_ac = 0, taille_carte = 0;
  uint8_t tag = 0, environnement = 0;
  if (const Statut s = RechercheFichierInEFINFOTECH(partie, lg_partie, n.autorite, desc_ac, &taille_ac); s != TOR_OK)
    return en_authentification(s);
  if (const Statut s = RechercheFichierInEFINFOTECH(partie, lg_partie, n.carte, desc_carte, &taille_carte); s != TOR_OK)
    return en_authentification(s);
  if (const Statut s = RechercheTypeObjetSecuriteInEFINFOTECH(partie, lg_partie, n.objet, &tag); s != TOR_OK)
    return en_authentification(s);
  if (tag != 0x81) return TOR_ERR_AUTHENTIFICATION;
  // The security environment that goes with the signing object; it is restored just before the
  // card is asked to sign.
  if (const Statut s = RechercheSEInEFINFOTECH(partie, lg_partie, n.objet, &environnement); s != TOR_OK)
    return en_authentification(s);
  CertificatCVC autorite{}, carte{};
  if (const Statut s = LectureFichierCVCACIntermediaireV2(usLecteur, generation, desc_ac, type_carte, taille_ac, &autorite);
      s != TOR_OK)
    return en_authentification(s);
  if (const Statut s = LectureFichierCVCCleAuthentificationV2(usLecteur, generation, desc_carte, taille_carte, autorite,
                                                              num_serie, &carte);
      s != TOR_OK)
    return en_authentification(s);
  if (tag != 0x81) return TOR_ERR_AUTHENTIFICATION;
  // Restored after the certificate files have been selected and read, directly before the
  // signature command that depends on it.
  if (const Statut s = MseRestoreOB2(usLecteur, environnement); s != TOR_OK) return en_authentification(s);
  uint8_t reponse[TAILLE_REPONSE_OB2] = {};
  uint16_t lg = 0;
  if (const Statut s = InternalAuthentificateOB2(usLecteur, pucDefi, 8, pucSeconde, generation, reponse, &lg); s != TOR_OK)
    return en_authentification(s);
  // This key comes from the certificate just verified up to an anchor, so a matching answer shows
  // that the card holds the corresponding private key.
  const cg::CleRsaPublique cle{std::span(carte.module, carte.lg_module), std::span(carte.exposant + 1, 3)};
  if (generation == GENERATION_SHA1) {
    std::array<uint8_t, TAILLE_REPONSE_OB2> bloc{};
    // The answer must be as long as the modulus for the raw RSA operation; any other length is a
    // signature refusal.
    if (lg != carte.lg_module || !cg::rsa_public_brut(cle, std::span(reponse, lg), std::span(bloc.data(), lg)))
      return TOR_ERR_SIGNATURE;
    return VerifierReponsePkcs1(bloc.data(), lg, pucDefi, pucSeconde);
  }
  // The signed data is the challenge followed by the second value, in that order; swapping them
  // would change the digest and make a genuine card fail.
  uint8_t donnees[16];
  std::memcpy(donnees, pucDefi, 8);
  std::memcpy(donnees + 8, pucSeconde, 8);
  std::array<uint8_t, cg::TAILLE_SHA256> condensat{};
  // The PSS check takes the digest, not the 16 bytes. A failed digest computation is refused like
  // a wrong signature.
  if (!cg::sha256(donnees, condensat) || !cg::verifier_pss_sha256(cle, condensat, std::span(reponse, lg)))
    return TOR_ERR_SIGNATURE;
  return TOR_OK;
}

}  // namespace carte
