// Cipher tables laid out by the tests (essai_chiffrement.h): the lookups answer as the reference
// tables' do, rows chosen by rank, a row of another part type leaving its outputs unchanged.
#include <cstring>

#include "essai_chiffrement.h"

namespace kob::test {

namespace {

// Row that fact_cle served last, from which fact_type takes its types, so a call for a key must
// come before one for its types. It points into tables_essai().cles and holds only while that
// vector is left unchanged.
const LigneCleEssai* cle_courante = nullptr;
const std::pair<const char*, std::vector<std::pair<uint8_t, uint8_t>>>* type_courant = nullptr;

// strncpy adds no terminator when the source fills the space, hence the explicit zero; a null
// source gives an empty text.
void texte(char* d, const char* s) {
  std::strncpy(d, s != nullptr ? s : "", TAILLE_TEXTE_CLE - 1);
  d[TAILLE_TEXTE_CLE - 1] = 0;
}

uint16_t fact_cle(uint16_t rang, uint8_t mode, uint8_t* num, uint16_t* nb, uint8_t* cond, uint8_t* version,
                  char* t1, char* t2, char* t3, uint16_t* bit, uint8_t* complement, uint8_t*, uint64_t) {
  const auto& cles = tables_essai().cles;
  if (rang == 0 || rang > cles.size()) return 1;
  const LigneCleEssai& l = cles[rang - 1];
  cle_courante = &l;
  *num = l.num;
  // Application 3 fits both part types. Any other mismatch still returns 0 with only the number
  // written, so the caller must preset the other outputs, and the row keeps its rank.
  if (l.application != 3 && l.application != mode) return 0;
  *nb = static_cast<uint16_t>(l.types.size());
  *cond = l.conditionnel;
  *version = l.version;
  texte(t1, l.certificats[0]);
  texte(t2, l.certificats[1]);
  texte(t3, l.certificats[2]);
  *bit = l.bit;
  *complement = l.complement;
  return 0;
}

uint16_t fact_type(uint16_t rang, uint16_t* type, uint8_t* nb) {
  if (cle_courante == nullptr || rang == 0 || rang > cle_courante->types.size()) return 1;
  type_courant = &cle_courante->types[rang - 1];
  // The two id characters are copied in memory order, so copying them back out gives the same
  // bytes whatever the byte order.
  std::memcpy(type, type_courant->first, 2);
  *nb = static_cast<uint8_t>(type_courant->second.size());
  return 0;
}

uint16_t fact_chp(uint16_t rang, uint8_t* pos, uint8_t* lg) {
  if (type_courant == nullptr || rang == 0 || rang > type_courant->second.size()) return 1;
  *pos = type_courant->second[rang - 1].first;
  *lg = type_courant->second[rang - 1].second;
  return 0;
}

uint16_t cert_maj(uint16_t rang, uint8_t code, uint16_t* nb) {
  if (rang != 1) return 1;
  // Success with the count left as the caller set it, as for a key row of another part type.
  if (tables_essai().sans_entete || code != tables_essai().selecteur) return 0;
  *nb = static_cast<uint16_t>(tables_essai().maj.size());
  return 0;
}

uint16_t ficat_maj(uint16_t rang, uint8_t c1, uint8_t c2, uint8_t* sorte, uint16_t* type, uint16_t* pos,
                   uint16_t* lg, uint8_t* choix, uint16_t* pos_message) {
  const auto& m = tables_essai().maj;
  if (rang == 0 || rang > m.size()) return 1;
  // The first filling is served only when both codes equal the row's type_partie and drapeau; if
  // either differs, the second is.
  const LigneMajEssai& l = m[rang - 1];
  *sorte = l.sorte;
  std::memcpy(type, l.type_b2, 2);
  *pos = l.pos;
  *lg = l.lg;
  *choix = static_cast<uint8_t>(l.remplissage[(l.type_partie == c1 && l.drapeau == c2) ? 0 : 1]);
  *pos_message = l.pos_message;
  return 0;
}

// Both pairs of update lookups, PCSC and TL, get the same two functions and so see the same rows.
const RecherchesChiffrement RECHERCHES{&fact_cle, &fact_type, &fact_chp, &cert_maj, &ficat_maj, &cert_maj, &ficat_maj};

}  // namespace

TablesEssai& tables_essai() {
  static TablesEssai t;
  return t;
}

const RecherchesChiffrement& recherches_essai() { return RECHERCHES; }

}  // namespace kob::test
