// The CPS card's files and records: the parsers of the files' TLV content into the text records,
// and the reads that select, fetch the header, read and parse each file.
#include "cps_fichiers.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cps_commandes.h"
#include "conversions.h"
#include "tlv.h"
#include "trace_torval.h"

namespace carte {

namespace {

// State shared by the file reads. Only lecteurs is per reader: the header buffer is overwritten by
// each header fetch, and the situation table by each scan, whichever reader asked. Nothing in
// either may be relied on after a call for another reader.
struct EtatCPS {
  std::vector<LecteurCPS> lecteurs;
  // The header buffer of all readers: the answer to the GET RESPONSE that follows a select.
  uint8_t G_sBufferRepCPS[258] = {};
  // The practice-situation files of the last directory scan (all readers).
  std::vector<uint16_t> S_TableSitExe;
};
EtatCPS& etat() {
  static EtatCPS e;
  return e;
}

// A card that keeps announcing more directory entries is not followed past this many answers.
constexpr int MAX_REPONSES_REPERTOIRE = 64;

// Two upper-case digits per byte, high half first, so the parsers can cut fields at odd digit
// positions.
std::string hexa(const uint8_t* b, std::size_t n) {
  static const char chiffres[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += chiffres[b[i] >> 4];
    s += chiffres[b[i] & 0x0F];
  }
  return s;
}

// A text into a field of `largeur` characters with its NUL: refused when it does not fit.
bool poser(char* champ, std::size_t largeur, const std::string& texte) {
  // The NUL counts: 27 characters fit a field of 28, 28 do not. A refused text leaves the field as
  // it was.
  if (texte.size() + 1 > largeur) return false;
  std::memcpy(champ, texte.data(), texte.size());
  champ[texte.size()] = '\0';
  return true;
}
// The bytes are copied as they stand, without a change of character set; n = 0 gives an empty
// text.
bool poser_brut(char* champ, std::size_t largeur, const uint8_t* b, std::size_t n) {
  return poser(champ, largeur, std::string(reinterpret_cast<const char*>(b), n));
}
// The field must have room for chiffres + 1 characters, as the terminator is placed at index
// chiffres without a check.
void decimal(char* champ, uint8_t valeur, uint16_t chiffres) {
  UC_HexaToAsciiDeci(valeur, champ, chiffres);
  champ[chiffres] = '\0';
}

// valeur points into the buffer that was searched, so it is good only while that buffer keeps its
// content. Test present before reading it.
struct Element {
  const uint8_t* valeur = nullptr;
  uint16_t lg = 0;
  bool present = false;
};
// Any failure of the search counts as absent, so a malformed element and a missing one look the
// same to the parsers.
Element chercher(const uint8_t* d, uint16_t n, uint8_t t1, uint8_t t2) {
  const uint8_t chemin[] = {t1, t2, 0};
  Element e;
  e.present = UC_LectureASN(d, n, chemin, &e.valeur, &e.lg, 1) == TOR_OK;
  return e;
}

// The check of an element's length by its rule: required or optional, bounds.
bool regle(const Element& e, bool requis, uint16_t min, uint16_t max) {
  // An optional element may be missing, but once present it has to respect its bounds like a
  // required one.
  if (!e.present) return !requis;
  return e.lg >= min && e.lg <= max;
}

template <typename T>
void zero(T& t) {
  // Overwrites the raw bytes, so it suits only plain records. Pointers inside are nulled, not
  // freed.
  std::memset(static_cast<void*>(&t), 0, sizeof t);
}

// Field ranges of the records, copied as one block.
template <typename R>
void copier(R* destination, const R& source, std::size_t debut, std::size_t fin) {
  // The range is half open, in bytes from the start of the record, and the same in source and
  // destination.
  std::memcpy(reinterpret_cast<char*>(destination) + debut, reinterpret_cast<const char*>(&source) + debut, fin - debut);
}
template <typename R>
void effacer(R* r, std::size_t debut, std::size_t fin) {
  std::memset(reinterpret_cast<char*>(r) + debut, 0, fin - debut);
}
// Each record is filled from two files, and these offsets split it. In T_TORVAL_IdentPS the fields
// from type_carte up to e480 come from one file and those from e480 to the end from another;
// T_TORVAL_InfoCarte is split in the same way at ec81. Moving a field across a boundary in the
// struct would make the wrong read erase or copy it.
constexpr std::size_t ID_NAT_DEBUT = offsetof(T_TORVAL_IdentPS, type_carte);
constexpr std::size_t ID_NAT_FIN = offsetof(T_TORVAL_IdentPS, e480);
constexpr std::size_t NOM_FIN = sizeof(T_TORVAL_IdentPS);
constexpr std::size_t ID_CARTE_DEBUT = offsetof(T_TORVAL_InfoCarte, e380_debut);
constexpr std::size_t ID_CARTE_FIN = offsetof(T_TORVAL_InfoCarte, ec81);
constexpr std::size_t ACTUA_FIN = sizeof(T_TORVAL_InfoCarte);

// Takes the first four bytes; a shorter element is filled with zeros on the right, so 12 34 counts
// as 12340000. Used to compare, not to store.
uint32_t bcd4(const Element& e) {
  uint8_t b[4] = {};
  std::memcpy(b, e.valeur, e.lg < 4 ? e.lg : 4);
  return UC_BufBcdToLong(b);
}

// These shortcuts dereference without a test: the caller must already have found both
// lecteur_ccps(n) and lecteur_cps(n) non-null.
LecteurCCPS& ccps(uint16_t n) { return *lecteur_ccps(n); }
DonneesCacheCPS& cache(uint16_t n) { return ccps(n).G_sCPS_DataCache; }
// While this holds, the reads set their cache flags and several skip the return to the master
// file. Outside it most flags stay unset, so those files are read again on each call.
bool en_chargement(uint16_t n) { return lecteur_cps(n)->G_sLectOptimisee == 1; }
uint16_t dernier_sw(uint16_t n) { return lecteur(n).G_sMe1Me2; }

// A file selected (f1, f2, f3 in turn), its header fetched, its bit of "may be read" tested when
// asked, and its content read whole into the reader's read buffer: its length in *pusLongueur.
Statut lire_fichier(uint16_t n, uint16_t f1, uint16_t f2, bool tester, uint16_t* pusLongueur, bool modulo = false) {
  *pusLongueur = 0;
  uint8_t attente = 0;
  // attente comes from the last select sent and is the number of header bytes to fetch next.
  // Header, test and content must follow in this order, because the content read acts on the
  // selected file.
  if (const Statut s = SelectFichierCPS(n, f1, f2, ID_AUCUN, &attente); s != TOR_OK) return s;
  uint16_t taille = 0;
  bool lisible = false;
  if (const Statut s = EnteteFichierCPS(n, attente, &taille, &lisible); s != TOR_OK) return s;
  if (tester && !lisible) return TOR_FICHIER_INVALIDE;
  // Keeps only the low byte of the size: 300 becomes 44, and 256 becomes 0, which
  // LectureContenuCPS again takes as 256. Only Lecture_DirAMO asks for it.
  if (modulo) taille %= 256;
  return LectureContenuCPS(n, taille, pusLongueur);
}

}  // namespace

// Takes the size from bytes 2 and 3, high byte first (00 80 is 128), and the readable flag from
// bit 0 of byte 11.
Statut EnteteFichierCPS(uint16_t n, uint8_t ucAttente, uint16_t* pusTaille, bool* pbLisible) {
  *pusTaille = 0;
  *pbLisible = false;
  uint8_t* entete = etat().G_sBufferRepCPS;
  // ReponseCCPS does not tell how much it received, so a header too short for these bytes must
  // read as size 0 and not readable instead of showing an earlier file's values.
  std::memset(entete, 0, sizeof etat().G_sBufferRepCPS);
  uint8_t suite = 0;
  if (const Statut s = ReponseCCPS(n, ucAttente, entete, &suite); s != TOR_OK) return s;
  *pusTaille = static_cast<uint16_t>(entete[2] << 8 | entete[3]);
  *pbLisible = (entete[11] & 0x01) != 0;
  return TOR_OK;
}

// On success *pusLongueur is the size announced by the header, not a count of bytes received; the
// buffer is zeroed beforehand, so anything the card did not return reads as 00.
Statut LectureContenuCPS(uint16_t n, uint16_t usTaille, uint16_t* pusLongueur) {
  *pusLongueur = 0;
  const uint16_t effective = usTaille == 0 ? 256 : usTaille;
  // The card's header names the size; the read buffer holds 512 bytes and no more.
  if (effective > TAILLE_LECTURE_CPS) {
    TraceMessage(n, "Fichier CPS plus grand que le tampon de lecture", PRIORITE_ERREUR);
    return TOR_ERR_BER;
  }
  uint8_t* tampon = lecteur(n).G_sBufferLectureMap;
  std::memset(tampon, 0, TAILLE_LECTURE_CPS);
  // The original size is passed on, since LectureBinCCPS applies the same rule of 0 for 256.
  if (const Statut s = LectureBinCCPS(n, 0, usTaille, tampon, TAILLE_LECTURE_CPS); s != TOR_OK) return s;
  *pusLongueur = effective;
  return TOR_OK;
}

// A table separate from that of lecteur_ccps, grown by its own allocation call. A reader may have
// a slot in one and not in the other, hence the double test at the head of the reads.
LecteurCPS* lecteur_cps(uint16_t usLecteur) {
  std::vector<LecteurCPS>& v = etat().lecteurs;
  return usLecteur == 0 || usLecteur > v.size() ? nullptr : &v[usLecteur - 1];
}

// ---- Parsers -----------------------------------------------------------------------------------

Statut LectureEfIdCarte(const uint8_t* d, uint16_t n, T_TORVAL_InfoCarte* r) {
  // Erased first, so a refused file leaves the range empty. The fields after it, which come from
  // another file, are not touched.
  effacer(r, ID_CARTE_DEBUT, ID_CARTE_FIN);
  const Element e0 = chercher(d, n, 0xE3, 0x80), e1 = chercher(d, n, 0xE3, 0x81), e2 = chercher(d, n, 0xE3, 0x82),
                e3 = chercher(d, n, 0xE3, 0x83), e4 = chercher(d, n, 0xE3, 0x84);
  if (!regle(e0, true, 6, 6) || !regle(e1, true, 5, 5) || !regle(e2, true, 1, 1) || !regle(e3, true, 4, 4) ||
      !regle(e4, true, 4, 4))
    return TOR_ERR_BER;
  // Six bytes give 12 digits: the first ten go to e380_debut, the eleventh to e380_fin and the
  // twelfth is dropped. 12 34 56 78 90 1F becomes 1234567890 and 1.
  const std::string h0 = hexa(e0.valeur, 6);
  poser(r->e380_debut, sizeof r->e380_debut, h0.substr(0, 10));
  poser(r->e380_fin, sizeof r->e380_fin, h0.substr(10, 1));
  poser(r->e381, sizeof r->e381, hexa(e1.valeur, 5));
  poser(r->e382, sizeof r->e382, hexa(e2.valeur, 1));
  poser(r->e383, sizeof r->e383, hexa(e3.valeur, 4));
  poser(r->e384, sizeof r->e384, hexa(e4.valeur, 4));
  return TOR_OK;
}

Statut LectureEfActua(const uint8_t* d, uint16_t n, T_TORVAL_InfoCarte* r) {
  effacer(r, ID_CARTE_FIN, ACTUA_FIN);
  // A leading zero byte means there is no element to parse, and is reported as a bad file rather
  // than a bad encoding.
  if (n == 0 || d[0] == 0) return TOR_ERR_FICHIER_CPS;
  const Element e1 = chercher(d, n, 0xEC, 0x81), e2 = chercher(d, n, 0xEC, 0x82);
  if (!e1.present || !e2.present || e1.lg == 0 || e2.lg == 0) return TOR_ERR_FICHIER_CPS;
  if (e1.lg >= 8 || e2.lg >= 8) return TOR_ERR_BER;
  // The second value may equal the first but not be lower: 12345677 after 12345678 is refused.
  // Both are known to be present and non-empty here, which bcd4 needs.
  if (bcd4(e2) < bcd4(e1)) return TOR_ERR_FICHIER_CPS;
  poser(r->ec81, sizeof r->ec81, hexa(e1.valeur, e1.lg));
  poser(r->ec82, sizeof r->ec82, hexa(e2.valeur, e2.lg));
  return TOR_OK;
}

Statut LectureEfPsIdNat(const uint8_t* d, uint16_t n, T_TORVAL_IdentPS* r) {
  effacer(r, ID_NAT_DEBUT, ID_NAT_FIN);
  const Element e0 = chercher(d, n, 0xE6, 0x80), e1 = chercher(d, n, 0xE6, 0x81), e2 = chercher(d, n, 0xE6, 0x82),
                e3 = chercher(d, n, 0xE6, 0x83), e4 = chercher(d, n, 0xE6, 0x84), e5 = chercher(d, n, 0xE6, 0x85);
  // These bounds come before any access to the values: the fixed byte reads below rely on them.
  if (!regle(e0, true, 2, 2) || !regle(e1, true, 0, 31) || !regle(e2, false, 1, 1) || !regle(e3, false, 1, 1) ||
      !regle(e4, false, 1, 1) || !regle(e5, true, 0, 27))
    return TOR_ERR_BER;
  poser(r->type_carte, sizeof r->type_carte, hexa(e0.valeur, 1));
  poser(r->octet2_e680, sizeof r->octet2_e680, hexa(e0.valeur + 1, 1));
  // The first character has a field of its own: 0123 is stored as 0 and 123. An empty element
  // leaves both fields empty.
  if (e1.lg >= 1) {
    poser_brut(r->e681_premier, sizeof r->e681_premier, e1.valeur, 1);
    poser_brut(r->e681_suite, sizeof r->e681_suite, e1.valeur + 1, e1.lg - 1u);
  }
  if (e2.present) decimal(r->e682, e2.valeur[0], 2);
  if (e3.present) poser(r->e683, sizeof r->e683, hexa(e3.valeur, 1));
  if (e4.present) poser(r->e684, sizeof r->e684, hexa(e4.valeur, 1));
  poser_brut(r->e685, sizeof r->e685, e5.valeur, e5.lg);
  return TOR_OK;
}

// Fills the second half of the record. The name parts are written before the remaining fields, so
// a refusal can leave r partly filled; Lecture_EF_nom parses into a local record for that reason.
Statut LectureEfNom(const uint8_t* d, uint16_t n, T_TORVAL_IdentPS* r) {
  effacer(r, ID_NAT_FIN, NOM_FIN);
  const Element e0 = chercher(d, n, 0xE4, 0x80), e1 = chercher(d, n, 0xE4, 0x81), e2 = chercher(d, n, 0xE4, 0x82),
                e3 = chercher(d, n, 0xE4, 0x83), e4 = chercher(d, n, 0xE4, 0x84);
  // The bound of 83 for E4/83 is three parts of 27 characters plus two separators.
  if (!regle(e0, true, 1, 1) || !regle(e1, true, 0, 27) || !regle(e2, false, 0, 27) || !regle(e3, true, 0, 83) ||
      !regle(e4, true, 0, 27))
    return TOR_ERR_BER;
  // E4/83 in up to three parts cut at bytes FF.
  const uint8_t* v = e3.valeur;
  const uint16_t lg = e3.lg;
  char* parties[3] = {r->e483_partie1, r->e483_partie2, r->e483_partie3};
  uint16_t debut = 0;
  // 41 42 FF 43 gives AB, C and an empty third part. Two FF in a row give an empty part in
  // between, and whatever follows a third FF is ignored.
  for (int p = 0; p < 3; ++p) {
    uint16_t fin = debut;
    while (fin < lg && v[fin] != 0xFF) ++fin;
    // The width 28 is written out because parties holds plain pointers, for which sizeof would not
    // give the field size. It has to follow the size of the three fields.
    if (!poser_brut(parties[p], 28, v + debut, fin - debut)) return TOR_ERR_BER;
    if (fin >= lg) break;  // the part ended with the element, not on FF
    debut = static_cast<uint16_t>(fin + 1);
  }
  decimal(r->e480, e0.valeur[0], 2);
  poser_brut(r->e481, sizeof r->e481, e1.valeur, e1.lg);
  if (e2.present) poser_brut(r->e482, sizeof r->e482, e2.valeur, e2.lg);
  poser_brut(r->e484, sizeof r->e484, e4.valeur, e4.lg);
  return TOR_OK;
}

Statut LectureEfPsSit(const uint8_t* d, uint16_t n, T_TORVAL_SitExe* r) {
  zero(*r);
  const Element e4 = chercher(d, n, 0xE8, 0x84), e0 = chercher(d, n, 0xE8, 0x80), e1 = chercher(d, n, 0xE8, 0x81),
                e2 = chercher(d, n, 0xE8, 0x82), e3 = chercher(d, n, 0xE8, 0x83), e5 = chercher(d, n, 0xE8, 0x85),
                e6 = chercher(d, n, 0xE8, 0x86), e7 = chercher(d, n, 0xE8, 0x87), e8 = chercher(d, n, 0xE8, 0x88);
  // E8/84 is left out of these checks on purpose of the test below: with a length other than 1 it
  // is ignored and does not fail the file.
  if (!regle(e0, true, 1, 2) || !regle(e1, false, 0, 10) || !regle(e2, false, 0, 2) || !regle(e3, false, 0, 2) ||
      !regle(e5, false, 0, 6) || !regle(e6, false, 4, 4) || !regle(e7, false, 4, 4) || !regle(e8, false, 0, 40))
    return TOR_ERR_BER;
  if (e4.present && e4.lg == 1) decimal(r->e884, e4.valeur[0], 3);
  decimal(r->e880_1, e0.valeur[0], 2);
  if (e0.lg == 2) decimal(r->e880_2, e0.valeur[1], 2);
  if (e1.present) {
    // FF in either of the first two bytes means no value, and the field stays empty.
    if (e1.lg >= 1 && e1.valeur[0] != 0xFF) decimal(r->e881_1, e1.valeur[0], 3);
    if (e1.lg >= 2 && e1.valeur[1] != 0xFF) decimal(r->e881_2, e1.valeur[1], 2);
    if (e1.lg >= 3) {
      std::string chiffres = hexa(e1.valeur + 2, e1.lg - 2u);
      // An odd number of digits is completed with a final F, removed here. After the first two
      // bytes, 12 3F gives 123, stored as 1 and 23.
      if ((e1.valeur[e1.lg - 1] & 0x0F) == 0x0F) chiffres.pop_back();
      poser(r->e881_chiffre, sizeof r->e881_chiffre, chiffres.substr(0, 1));
      // Ten bytes without a final filler give 15 digits where the field holds 14: refused
      // rather than written past the field.
      if (chiffres.size() > 1 && !poser(r->e881_suite, sizeof r->e881_suite, chiffres.substr(1))) return TOR_ERR_BER;
    }
  }
  if (e2.present && e2.lg >= 1) decimal(r->e882_1, e2.valeur[0], 2);
  if (e2.present && e2.lg == 2) decimal(r->e882_2, e2.valeur[1], 2);
  if (e3.present) poser_brut(r->e883, sizeof r->e883, e3.valeur, e3.lg);
  if (e5.present && e5.lg >= 1) {
    const std::string chiffres = hexa(e5.valeur, e5.lg);
    poser(r->e885_chiffre, sizeof r->e885_chiffre, chiffres.substr(0, 1));
    // At most nine more digits are kept, so of the 12 digits in a six-byte element the last two
    // are dropped.
    poser(r->e885_suite, sizeof r->e885_suite, chiffres.substr(1, 9));
  }
  if (e6.present) poser(r->e886, sizeof r->e886, hexa(e6.valeur, 4));
  if (e7.present) poser(r->e887, sizeof r->e887, hexa(e7.valeur, 4));
  if (e8.present) poser_brut(r->e888, sizeof r->e888, e8.valeur, e8.lg);
  return TOR_OK;
}

// Parses one element as cut out by DecouperSitFact, not the whole file.
Statut LectureEfSitFact(const uint8_t* d, uint16_t n, T_TORVAL_SitFact* r) {
  zero(*r);
  const Element e0 = chercher(d, n, 0xA0, 0x80), e1 = chercher(d, n, 0xA0, 0x81), e2 = chercher(d, n, 0xA0, 0x82),
                e3 = chercher(d, n, 0xA0, 0x83), e4 = chercher(d, n, 0xA0, 0x84);
  // E0/81 aside, the lengths allowed for A0/81 are 0 (no value), 1 (only its first digit is kept)
  // and 5 (ten digits, stored as one and nine).
  if (!e1.present || (e1.lg != 0 && e1.lg != 1 && e1.lg != 5) || !regle(e2, true, 3, 3) || !regle(e3, false, 0, 3) ||
      !regle(e4, true, 1, 1))
    return TOR_ERR_BER;
  if (e0.present && e0.lg == 1) decimal(r->a080, e0.valeur[0], 3);
  if (e1.lg >= 1) {
    const std::string c = hexa(e1.valeur, e1.lg);
    poser(r->a081_chiffre, sizeof r->a081_chiffre, c.substr(0, 1));
    if (e1.lg > 1) poser(r->a081_suite, sizeof r->a081_suite, c.substr(1, 9));
  }
  // Three bytes make six digits, cut 2, 1, 2, 1: 12 34 56 gives 12, 3, 45 and 6.
  const std::string c2 = hexa(e2.valeur, 3);
  poser(r->a082_12, sizeof r->a082_12, c2.substr(0, 2));
  poser(r->a082_3, sizeof r->a082_3, c2.substr(2, 1));
  poser(r->a082_45, sizeof r->a082_45, c2.substr(3, 2));
  poser(r->a082_6, sizeof r->a082_6, c2.substr(5, 1));
  // Each byte fills one two-digit field, so a shorter element leaves the later fields empty.
  if (e3.present) {
    const std::string c3 = hexa(e3.valeur, e3.lg);
    if (e3.lg >= 1) poser(r->a083_12, sizeof r->a083_12, c3.substr(0, 2));
    if (e3.lg >= 2) poser(r->a083_34, sizeof r->a083_34, c3.substr(2, 2));
    if (e3.lg >= 3) poser(r->a083_56, sizeof r->a083_56, c3.substr(4, 2));
  }
  const std::string c4 = hexa(e4.valeur, 1);
  poser(r->a084_1, sizeof r->a084_1, c4.substr(0, 1));
  poser(r->a084_2, sizeof r->a084_2, c4.substr(1, 1));
  return TOR_OK;
}

Statut LectureDirAmo(const uint8_t* d, uint16_t n, T_TORVAL_DirAmo* r) {
  const Element e = chercher(d, n, 0x79, 0x4F);
  if (!e.present) return TOR_ERR_BER;
  if (e.lg != 8) return TOR_ERR_BER;
  const uint8_t* v = e.valeur;
  // All bytes are tested but the sixth, v[5], whose value is free. A mismatch is a warning status
  // and not a BER error, and r is still untouched at that point, unlike in the other parsers.
  if (v[0] != 0xA0 || v[1] != 0x00 || v[2] != 0x00 || v[3] != 0x00 || v[4] != 0x22 || v[6] != 0x00 || v[7] > 0x0F)
    return TOR_AVERT_ANOMALIE;
  zero(*r);
  poser(r->identifiant, sizeof r->identifiant, hexa(v, 5));
  poser(r->suite, sizeof r->suite, hexa(v + 6, 2));
  return TOR_OK;
}

// Cuts the outer element into its children without parsing them. The offsets found in the copy are
// equally valid in d, because the padding is added only at the end.
Statut DecouperSitFact(const uint8_t* d, uint16_t n, uint16_t* debuts, uint16_t* longueurs, uint16_t place,
                       uint16_t* nombre) {
  *nombre = 0;
  if (n == 0) return TOR_ERR_BER;
  // Every element is measured inside a copy padded with zeros, so that a tag or a length that
  // runs on at the end of the file reads only padding.
  std::vector<uint8_t> b(d, d + n);
  b.resize(static_cast<std::size_t>(n) + 8, 0);
  uint32_t total = 0;
  uint16_t entete = 0;
  if (UC_LgTagLgVal(b.data(), &total) != TOR_OK || UC_LgTagLg(b.data(), &entete) != TOR_OK) return TOR_ERR_BER;
  // The outer element must end within the real file; without this test the padding could pass for
  // content.
  if (total > n) return TOR_ERR_BER;
  // With a two-byte header and a total of 12, two children of 5 bytes start at 2 and 7. A tag of
  // 00 ends the list early.
  uint32_t pos = entete;
  while (pos < total && b[pos] != 0x00) {
    uint32_t lg = 0;
    // A length of zero would keep pos in place and loop for ever, and a child may not run past its
    // parent.
    if (UC_LgTagLgVal(b.data() + pos, &lg) != TOR_OK || lg == 0 || pos + lg > total) return TOR_ERR_BER;
    // More children than the arrays hold is an error; the list is never silently shortened.
    if (*nombre >= place) return TOR_ERR_BER;
    debuts[*nombre] = static_cast<uint16_t>(pos);
    longueurs[*nombre] = static_cast<uint16_t>(lg);
    ++*nombre;
    pos += lg;
  }
  return TOR_OK;
}

// ---- Card reads --------------------------------------------------------------------------------

Statut Lecture_EF_chv1(uint16_t n) {
  // Returns two things in one value: the status in the low byte and the figure drawn from the try
  // counter in the high byte. A non-zero result is therefore not always a failure, and callers
  // must mask with 0xFF.
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  if (cache(n).ef_chv1 == 1) return c->G_sRep_EF_chv1;
  c->G_sRep_EF_chv1 = 0;
  uint8_t attente = 0;
  Statut s = SelectCCPS(n, ID_EFCHV1, &attente);
  // 94 04 on the first select leads to a second try from the master file. That one is accepted
  // only with 9F 14, a header of exactly 20 bytes, which is long enough to contain byte 14.
  if (s == TOR_ERR_CARTE && dernier_sw(n) == 0x9404) {
    SelectCCPS(n, ID_MF, &attente);
    const Statut s2 = SelectCCPS(n, ID_EFCHV1, &attente);
    s = s2 == TOR_OK && dernier_sw(n) == 0x9F14 ? TOR_OK : TOR_ERR_CARTE;
  }
  if (s == TOR_OK) {
    uint8_t* entete = etat().G_sBufferRepCPS;
    // A header too short to hold its counter (byte 14) reads FF there: no tries are told.
    std::memset(entete, 0xFF, sizeof etat().G_sBufferRepCPS);
    uint8_t suite = 0;
    s = ReponseCCPS(n, attente, entete, &suite);
    // A counter of 1 gives (3 - 1) * 0x100 = 0x200 and 0 gives 0x300. At 3 or more nothing is
    // reported, and the test also keeps the subtraction from going negative.
    if (s == TOR_OK && entete[14] <= 2) c->G_sRep_EF_chv1 = static_cast<uint16_t>((3 - entete[14]) * 0x100);
    if (s == TOR_OK && en_chargement(n)) cache(n).ef_chv1 = 1;
  }
  return static_cast<Statut>(s | c->G_sRep_EF_chv1);
}

Statut Lecture_EF_Actua(uint16_t n, T_TORVAL_InfoCarte* pInfo) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  // Only the part of the record that belongs to this file is copied, so the caller's other fields
  // keep what another read put there.
  if (cache(n).ef_actua == 1) {
    copier(pInfo, c->G_sInfoCarteCPS, ID_CARTE_FIN, ACTUA_FIN);
    return TOR_OK;
  }
  uint8_t attente = 0;
  Statut s = SelectCCPS(n, ID_EFACTUA, &attente);
  // Success without writing to *pInfo: the caller must have prepared those fields itself.
  if (s == TOR_ERR_CARTE && dernier_sw(n) == 0x9404) {
    // A card without the file: nothing to take from it.
    if (en_chargement(n)) cache(n).ef_actua = 1;
    return TOR_OK;
  }
  if (s != TOR_OK) return s;
  uint8_t* entete = etat().G_sBufferRepCPS;
  std::memset(entete, 0, sizeof etat().G_sBufferRepCPS);
  uint8_t suite = 0;
  if ((s = ReponseCCPS(n, attente, entete, &suite)) != TOR_OK) return s;
  // From here the steps are those of lire_fichier, done in place because the select's status word
  // had to be examined first.
  if ((entete[11] & 0x01) == 0) return TOR_FICHIER_INVALIDE;
  const uint16_t taille = static_cast<uint16_t>(entete[2] << 8 | entete[3]);
  const uint16_t effective = taille == 0 ? 256 : taille;
  if (effective > TAILLE_LECTURE_CPS) return TOR_ERR_BER;
  uint8_t* tampon = lecteur(n).G_sBufferLectureMap;
  std::memset(tampon, 0, TAILLE_LECTURE_CPS);
  if ((s = LectureBinCCPS(n, 0, taille, tampon, TAILLE_LECTURE_CPS)) != TOR_OK) return s;
  // Parsed into a local record, so a refused file does not damage the one kept for the reader.
  T_TORVAL_InfoCarte lu{};
  if ((s = LectureEfActua(tampon, effective, &lu)) != TOR_OK) return s;
  copier(&c->G_sInfoCarteCPS, lu, ID_CARTE_FIN, ACTUA_FIN);
  if (en_chargement(n)) cache(n).ef_actua = 1;
  copier(pInfo, c->G_sInfoCarteCPS, ID_CARTE_FIN, ACTUA_FIN);
  return TOR_OK;
}

Statut Lecture_EF_id_carte(uint16_t n, T_TORVAL_InfoCarte* pInfo) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  if (cache(n).ef_id_carte != 1) {
    uint16_t lg = 0;
    // The buffer filled here is the reader's own, and stays valid for the searches below because
    // no other exchange comes in between.
    if (const Statut s = lire_fichier(n, ID_EFID_CARTE, ID_AUCUN, true, &lg); s != TOR_OK) return s;
    const uint8_t* tampon = lecteur(n).G_sBufferLectureMap;
    const Element e4 = chercher(tampon, lg, 0xE3, 0x84);
    if (!regle(e4, true, 4, 4)) return TOR_ERR_BER;
    T_TORVAL_InfoCarte lu{};
    if (const Statut s = LectureEfIdCarte(tampon, lg, &lu); s != TOR_OK) return s;
    // The search cannot fail here: LectureEfIdCarte has just accepted this element with exactly
    // five bytes. The serial number is thus known without a separate read by NumSerieCCPS.
    MemoriserNumSerieCPS(n, chercher(tampon, lg, 0xE3, 0x81).valeur);
    copier(&c->G_sInfoCarteCPS, lu, ID_CARTE_DEBUT, ID_CARTE_FIN);
    if (en_chargement(n)) cache(n).ef_id_carte = 1;
  }
  copier(pInfo, c->G_sInfoCarteCPS, ID_CARTE_DEBUT, ID_CARTE_FIN);
  return TOR_OK;
}

Statut Lecture_EF_ps_id_nat(uint16_t n, T_TORVAL_IdentPS* pIdent) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  if (cache(n).ef_ps_id_nat != 1) {
    uint16_t lg = 0;
    if (const Statut s = lire_fichier(n, ID_EFPS_ID_NAT, ID_AUCUN, true, &lg); s != TOR_OK) return s;
    T_TORVAL_IdentPS lu{};
    if (const Statut s = LectureEfPsIdNat(lecteur(n).G_sBufferLectureMap, lg, &lu); s != TOR_OK) return s;
    // Only this file's half of the kept identity is replaced; the name half is left to
    // Lecture_EF_nom.
    copier(&c->G_sIdentPSCPS, lu, ID_NAT_DEBUT, ID_NAT_FIN);
    if (en_chargement(n)) cache(n).ef_ps_id_nat = 1;
  }
  copier(pIdent, c->G_sIdentPSCPS, ID_NAT_DEBUT, ID_NAT_FIN);
  return TOR_OK;
}

Statut Lecture_EF_nom(uint16_t n, T_TORVAL_IdentPS* pIdent) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  if (cache(n).ef_nom != 1) {
    uint16_t lg = 0;
    if (const Statut s = lire_fichier(n, ID_EFNOM, ID_AUCUN, true, &lg); s != TOR_OK) return s;
    T_TORVAL_IdentPS lu{};
    if (const Statut s = LectureEfNom(lecteur(n).G_sBufferLectureMap, lg, &lu); s != TOR_OK) return s;
    // The counterpart of the copy in Lecture_EF_ps_id_nat, from e480 to the end of the record.
    copier(&c->G_sIdentPSCPS, lu, ID_NAT_FIN, NOM_FIN);
    if (en_chargement(n)) cache(n).ef_nom = 1;
  }
  copier(pIdent, c->G_sIdentPSCPS, ID_NAT_FIN, NOM_FIN);
  return TOR_OK;
}

Statut Lecture_IdentPS(uint16_t n, T_TORVAL_IdentPS* pIdent) {
  zero(*pIdent);
  if (lecteur_cps(n) == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  DonneesCacheCPS& k = cache(n);
  // The two halves are dropped together, so a later call does not join a cached half with one read
  // from a different state.
  const auto echec = [&](Statut s) {
    k.ef_ps_id_nat = 0;
    k.ef_nom = 0;
    return s;
  };
  // Both files are looked for from the current directory, so the master file is selected first,
  // unless the reader is in loading or both halves will come from the cache.
  if (!en_chargement(n) && !(k.ef_ps_id_nat == 1 && k.ef_nom == 1)) {
    uint8_t attente = 0;
    const Statut s = SelectCCPS(n, ID_MF, &attente);
    if (s != TOR_OK && dernier_sw(n) != 0x9F14) return echec(s);
  }
  if (const Statut s = Lecture_EF_ps_id_nat(n, pIdent); s != TOR_OK) return echec(s);
  if (const Statut s = Lecture_EF_nom(n, pIdent); s != TOR_OK) return echec(s);
  return TOR_OK;
}

// Besides reading the record, this call positions the card: Lecture_SitFact relies on it to be
// inside ID_DF_AMO.
Statut Lecture_DirAMO(uint16_t n) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  uint8_t attente = 0;
  Statut echec = TOR_OK;
  if (!en_chargement(n)) {
    const Statut s = SelectCCPS(n, ID_MF, &attente);
    if (s != TOR_OK && dernier_sw(n) != 0x9F14) echec = s;
  }
  if (cache(n).dir_amo == 1) {
    if (echec != TOR_OK) return echec;
    // With the situations cached as well, no file of this directory will be read, so no select is
    // needed. Otherwise the directory is selected again even though its record is known.
    if (cache(n).sit_fact == 1) return TOR_OK;
    return SelectFichierCPS(n, ID_DF_AMO, ID_EFDIRAMO, ID_AUCUN, &attente);
  }
  if (echec != TOR_OK) return echec;
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "Lecture EFDirAMO");
  uint16_t lg = 0;
  if (const Statut s = lire_fichier(n, ID_DF_AMO, ID_EFDIRAMO, true, &lg, true); s != TOR_OK) return s;
  T_TORVAL_DirAmo lu{};
  if (const Statut s = LectureDirAmo(lecteur(n).G_sBufferLectureMap, lg, &lu); s != TOR_OK) return s;
  c->G_sDirAmoCPS = lu;
  // Set whether or not the reader is in loading, unlike the flags of the other files.
  cache(n).dir_amo = 1;
  return TOR_OK;
}

Statut Lecture_InfoCarte(uint16_t n, T_TORVAL_InfoCarte* pInfo) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  std::memset(c->G_sGENCPS.anomalies, 0, sizeof c->G_sGENCPS.anomalies);
  DonneesCacheCPS& k = cache(n);
  Statut s = TOR_OK;
  // The return to the master file is skipped in loading, or when all three parts will be served
  // from the cache.
  bool lire = en_chargement(n) || (k.ef_chv1 == 1 && k.ef_actua == 1 && k.ef_id_carte == 1);
  if (!lire) {
    uint8_t attente = 0;
    s = SelectCCPS(n, ID_MF, &attente);
    lire = s == TOR_OK || dernier_sw(n) == 0x9F14;
  }
  if (lire) {
    s = Lecture_EF_chv1(n);
    // The high byte is carried through the next two reads while only the low byte decides whether
    // to go on: 0x0200 followed by two successes stays 0x0200.
    const Statut essais = static_cast<Statut>(s & 0xFF00);
    if ((s & 0xFF) == 0) s = static_cast<Statut>(essais | Lecture_EF_Actua(n, pInfo));
    if ((s & 0xFF) == 0) s = static_cast<Statut>(essais | Lecture_EF_id_carte(n, pInfo));
  }
  const LecteurCCPS& cc = ccps(n);
  // The lengths are bounded because these fields need not contain a terminator within the
  // characters read.
  poser(pInfo->iin, sizeof pInfo->iin, std::string(cc.G_ucAlloc_IIN, ::strnlen(cc.G_ucAlloc_IIN, 10)));
  poser(pInfo->pix, sizeof pInfo->pix, std::string(cc.G_ucAlloc_PIX, ::strnlen(cc.G_ucAlloc_PIX, 4)));
  if ((s & 0xFF) != 0) {
    // One failed part makes all three be read again next time.
    k.ef_chv1 = k.ef_actua = k.ef_id_carte = 0;
    return s;
  }
  if (en_chargement(n)) return s;
  return Lecture_DirAMO(n);
}

// The reader keeps its own list, and the caller gets a separate calloc copy to release with free.
// No situation is a success with a count of 0 and a null list.
Statut Lecture_SitExe(uint16_t n, uint16_t* pusNombre, T_TORVAL_SitExe** ppListe) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  *pusNombre = 0;
  *ppListe = nullptr;
  DonneesCacheCPS& k = cache(n);
  if (k.sit_exe != 1) {
    // The old list goes before the scan, with its pointer and count reset, so that a failure on
    // the way leaves an empty list and not a dangling one.
    std::free(c->G_sSitExeCPS);
    c->G_sSitExeCPS = nullptr;
    c->G_sNb_sit_exe = 0;
    std::vector<uint16_t>& table = etat().S_TableSitExe;
    table.clear();
    uint8_t attente = 0;
    Statut s = SelectCCPS(n, ID_MF, &attente);
    if (s == TOR_OK) s = DirCCPS(n, &attente);
    if (s != TOR_OK) {
      k.sit_exe = 0;
      return s;
    }
    // A directory command that announces no count is followed by a request for 255 bytes.
    uint8_t a_lire = attente == 0 ? 255 : attente;
    // Each answer's status word tells how many bytes the next one holds; the loop ends when it
    // announces none.
    for (int reponses = 0; a_lire != 0; ++reponses) {
      if (reponses == MAX_REPONSES_REPERTOIRE) {
        s = TOR_ERR_BER;
        break;
      }
      uint8_t* entete = etat().G_sBufferRepCPS;
      // Entries beyond what the card returned then read as identifier 0, which the mask below
      // rejects.
      std::memset(entete, 0, sizeof etat().G_sBufferRepCPS);
      uint8_t suite = 0;
      s = ReponseCCPS(n, a_lire, entete, &suite);
      if (s != TOR_OK) break;
      // Entries are four bytes long with the identifier in the last two. For 10 bytes, i takes 0
      // and 4, and the incomplete tail is left.
      for (unsigned i = 0; i + 4 <= a_lire; i += 4) {
        const uint16_t fid = static_cast<uint16_t>(entete[i + 2] << 8 | entete[i + 3]);
        // Accepts identifiers 0x4010 to 0x401F. Once the table is full, further ones are passed
        // over without an error.
        if ((fid & 0xFFF0) == ID_EF_PS_SIT0 && table.size() < MAX_SITUATIONS_CPS) table.push_back(fid);
      }
      a_lire = suite;
    }
    if (s != TOR_OK) {
      k.sit_exe = 0;
      return s;
    }
    if (!table.empty()) {
      c->G_sSitExeCPS = static_cast<T_TORVAL_SitExe*>(std::calloc(table.size(), sizeof(T_TORVAL_SitExe)));
      if (c->G_sSitExeCPS == nullptr) {
        TraceMessage(n, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
        k.sit_exe = 0;
        return TOR_ERR_MEMOIRE;
      }
    }
    // A situation file that cannot be read or parsed fails the whole read: its record would
    // otherwise be handed out half filled behind a success.
    for (const uint16_t fid : table) {
      uint16_t lg = 0;
      s = lire_fichier(n, fid, ID_AUCUN, false, &lg);
      // The record is filled at the current count, which goes up only after a successful parse, so
      // the count never includes a partial record.
      T_TORVAL_SitExe* r = &c->G_sSitExeCPS[c->G_sNb_sit_exe];
      if (s == TOR_OK) s = LectureEfPsSit(lecteur(n).G_sBufferLectureMap, lg, r);
      if (s != TOR_OK) break;
      ++c->G_sNb_sit_exe;
    }
    if (s != TOR_OK) {
      k.sit_exe = 0;
      return s;
    }
    if (en_chargement(n)) k.sit_exe = 1;
  }
  if (c->G_sNb_sit_exe > 0) {
    auto* liste = static_cast<T_TORVAL_SitExe*>(std::calloc(c->G_sNb_sit_exe, sizeof(T_TORVAL_SitExe)));
    if (liste == nullptr) {
      TraceMessage(n, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
      k.sit_exe = 0;
      return TOR_ERR_MEMOIRE;
    }
    std::memcpy(liste, c->G_sSitExeCPS, c->G_sNb_sit_exe * sizeof(T_TORVAL_SitExe));
    *ppListe = liste;
  }
  *pusNombre = c->G_sNb_sit_exe;
  return TOR_OK;
}

Statut Lecture_SitFact(uint16_t n, uint16_t* pusNombre, T_TORVAL_SitFact** ppListe) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  *pusNombre = 0;
  *ppListe = nullptr;
  DonneesCacheCPS& k = cache(n);
  // Must come before the file read: ID_EFSITFACT and ID_EFPS_ID_NAT are both 0x4000, and only the
  // current directory decides which file the card selects.
  if (const Statut s = Lecture_DirAMO(n); s != TOR_OK) {
    k.sit_fact = 0;
    return s;
  }
  if (k.sit_fact != 1) {
    std::free(c->G_sSitFactCPS);
    c->G_sSitFactCPS = nullptr;
    c->G_sNb_sit_fact = 0;
    uint16_t lg = 0;
    Statut s = lire_fichier(n, ID_EFSITFACT, ID_AUCUN, false, &lg);
    uint16_t debuts[MAX_SITUATIONS_CPS];
    uint16_t longueurs[MAX_SITUATIONS_CPS];
    uint16_t nombre = 0;
    const uint8_t* tampon = lecteur(n).G_sBufferLectureMap;
    // Only positions in the read buffer are recorded, so that buffer must not be reused until the
    // parsing loop below is over; that loop makes no exchange with the card.
    if (s == TOR_OK) s = DecouperSitFact(tampon, lg, debuts, longueurs, MAX_SITUATIONS_CPS, &nombre);
    if (s != TOR_OK) {
      k.sit_fact = 0;
      return s;
    }
    if (nombre > 0) {
      c->G_sSitFactCPS = static_cast<T_TORVAL_SitFact*>(std::calloc(nombre, sizeof(T_TORVAL_SitFact)));
      if (c->G_sSitFactCPS == nullptr) {
        TraceMessage(n, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
        k.sit_fact = 0;
        return TOR_ERR_MEMOIRE;
      }
    }
    for (uint16_t i = 0; i < nombre; ++i) {
      if ((s = LectureEfSitFact(tampon + debuts[i], longueurs[i], &c->G_sSitFactCPS[i])) != TOR_OK) {
        k.sit_fact = 0;
        return s;
      }
      // Counts the record once it is parsed, as in Lecture_SitExe, so the copy below covers
      // complete records.
      ++c->G_sNb_sit_fact;
    }
    if (en_chargement(n)) k.sit_fact = 1;
  }
  if (c->G_sNb_sit_fact > 0) {
    auto* liste = static_cast<T_TORVAL_SitFact*>(std::calloc(c->G_sNb_sit_fact, sizeof(T_TORVAL_SitFact)));
    if (liste == nullptr) {
      TraceMessage(n, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
      k.sit_fact = 0;
      return TOR_ERR_INTERNE;
    }
    std::memcpy(liste, c->G_sSitFactCPS, c->G_sNb_sit_fact * sizeof(T_TORVAL_SitFact));
    *ppListe = liste;
  }
  *pusNombre = c->G_sNb_sit_fact;
  return TOR_OK;
}

// usIndice refers to the table of the last scan by Lecture_SitExe, which must have run before. The
// output buffer has no size argument: it must hold TAILLE_LECTURE_CPS bytes, the most lire_fichier
// can return. With usControle at 1, a file whose header lacks the readable bit is refused.
Statut DonneSitExe(uint16_t n, uint16_t usIndice, uint8_t* pucTampon, uint16_t* pusLongueur, uint16_t usControle) {
  const std::vector<uint16_t>& table = etat().S_TableSitExe;
  if (usIndice >= table.size() || pucTampon == nullptr || pusLongueur == nullptr) return TOR_ERR_PARAM;
  uint16_t lg = 0;
  if (const Statut s = lire_fichier(n, table[usIndice], ID_AUCUN, usControle == 1, &lg); s != TOR_OK) return s;
  std::memcpy(pucTampon, lecteur(n).G_sBufferLectureMap, lg);
  *pusLongueur = lg;
  return TOR_OK;
}

Statut AllouerGlobalesCPS(uint16_t n) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    std::vector<LecteurCPS>& v = etat().lecteurs;
    // Growing may move the slots, so pointers from lecteur_cps taken earlier must not be used
    // afterwards.
    if (v.size() < n) v.resize(n);
    zero(v[n - 1]);
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    return TOR_ERR_MEMOIRE;
  }
  return TOR_OK;
}

// The kept lists are raw calloc blocks and have to be freed before the slots holding their
// pointers are cleared. Copies already handed out by Lecture_SitExe and Lecture_SitFact still
// belong to their callers.
void FinCPS() {
  for (LecteurCPS& l : etat().lecteurs) {
    std::free(l.G_sSitExeCPS);
    std::free(l.G_sSitFactCPS);
  }
  etat().lecteurs.clear();
  etat().lecteurs.shrink_to_fit();
  etat().S_TableSitExe.clear();
}

}  // namespace carte
