#pragma once
// Reading the fields of the act, activity, phase and history records: each failed check is
// traced "ERREUR position 0x%08lX : <message>" with the field's position and gives
// VOD_ERR_LECTURE; a reader failure passes the reader's status on. Every count is bounded by
// the bytes left in the file (its smallest elements must fit) before anything is allocated.
// Each reader returns true when the field failed; the status is then in `statut`.
#include <cstddef>
#include <cstdint>

#include "date.h"
#include "ecrivain.h"
#include "lecteur.h"
#include "ligne_table.h"
#include "statuts_referentiel.h"
#include "trace.h"

class LectureNiveau {
 public:
  explicit LectureNiveau(Lecteur* lecteur) : l_(lecteur) {}

  bool erreur(const char* message, const char* prefixe = "") {
    Trace::ecrire(vod::MODULE_CHARGEMENT, "ERREUR position 0x%s%08lX : %s", prefixe,
                  static_cast<unsigned long>(l_->positionChamp()), message);
    statut = vod::VOD_ERR_LECTURE;
    return true;
  }
  bool lu(uint16_t s) {
    if (s == vod::VOD_OK) return false;
    statut = s;
    return true;
  }
  template <std::size_t N>
  bool code(Fixe<N>& champ, bool requis, const char* message, const char* prefixe = "") {
    char t[N + 1];
    if (lu(l_->lireChaineFixe(t, N))) return true;
    for (std::size_t i = 0; i < N; ++i) champ.c[i] = t[i];
    const bool ok = Lecteur::controlerCode(t, N) && (!requis || Lecteur::codeRenseigne(t, N));
    return !ok && erreur(message, prefixe);
  }
  bool caractere(char& champ, bool requis, const char* message) {
    unsigned char c = 0;
    if (lu(l_->lireUnsignedChar(c))) return true;
    champ = static_cast<char>(c);
    const bool ok = Lecteur::controlerCode(&champ, 1) && (!requis || Lecteur::codeRenseigne(&champ, 1));
    return !ok && erreur(message);
  }
  bool booleen(char& champ, const char* message) {
    unsigned char c = 0;
    if (lu(l_->lireUnsignedChar(c))) return true;
    champ = static_cast<char>(c);
    return !Lecteur::controlerBooleen(champ) && erreur(message);
  }
  bool court(uint16_t& champ) { return lu(l_->lireUnsignedShort(champ)); }
  bool long32(uint32_t& champ) { return lu(l_->lireUnsignedLong(champ)); }
  bool reel(double& champ) { return lu(l_->lireDouble(champ)); }
  // `message` non-null: present and not empty.
  bool variable(TexteVariable& champ, const char* message) {
    champ.reset();
    if (lu(l_->lireChaineVariable(champ, '\0'))) return true;
    return message != nullptr && !Lecteur::chaineVarRenseigne(champ) && erreur(message);
  }
  bool dateValide(Date& champ, const char* message) {
    if (lu(l_->lireDate(champ))) return true;
    return !champ.estValide() && erreur(message);
  }
  // The zero date (any part 0) passes; a set date must be valid.
  bool dateFin(Date& champ, const char* message) {
    if (lu(l_->lireDate(champ))) return true;
    return champ.estRenseigne() && !champ.estValide() && erreur(message);
  }
  // A count: at least one when `messageNul` is given; `tailleMinimale` bytes each must fit in
  // what is left of the file.
  bool nombre(uint16_t& n, std::size_t tailleMinimale, const char* messageNul = nullptr) {
    if (lu(l_->lireUnsignedShort(n))) return true;
    if (messageNul != nullptr && n == 0) return erreur(messageNul);
    if (static_cast<uint64_t>(n) * tailleMinimale > l_->octetsRestants())
      return erreur("le nombre d'elements depasse les donnees du fichier");
    return false;
  }

  uint16_t statut = vod::VOD_OK;

 private:
  Lecteur* l_;
};

// Writing: every field's status is checked, the first failure is returned.
struct EcritureNiveau {
  Ecrivain* e;
  uint16_t statut = vod::VOD_OK;
  bool ok(uint16_t s) {
    if (s != vod::VOD_OK && statut == vod::VOD_OK) statut = s;
    return statut == vod::VOD_OK;
  }
  // After a failure nothing more is written.
  template <std::size_t N>
  bool fixe(const Fixe<N>& f) {
    return statut == vod::VOD_OK && ok(e->ecrireChaineFixe(std::string(f.c.data(), N).c_str(), N));
  }
  bool car(char c) { return statut == vod::VOD_OK && ok(e->ecrireUnsignedChar(static_cast<unsigned char>(c))); }
  bool court(uint16_t v) { return statut == vod::VOD_OK && ok(e->ecrireUnsignedShort(v)); }
  bool reel(double v) { return statut == vod::VOD_OK && ok(e->ecrireDouble(v)); }
  bool date(const Date& d) { return statut == vod::VOD_OK && ok(e->ecrireDate(d)); }
  bool long32(uint32_t v) { return statut == vod::VOD_OK && ok(e->ecrireUnsignedLong(v)); }
  bool variable(const TexteVariable& t) {
    return statut == vod::VOD_OK && ok(e->ecrireChaineVariable(t ? t->c_str() : nullptr));
  }
};
