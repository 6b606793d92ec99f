/*
 * Finds the CCAMbis line that answers an act, then returns one of its columns or writes it into
 * the act's detail in the invoice zone. Lookups go through colonne, which walks the lines of a
 * code until ligne_convient accepts one. The table module remembers the last line found, and both
 * ligne_convient and the exoneration read further columns from it, so no other lookup of this
 * table may come in between. Routines that write return the change of the used length, which the
 * caller must add to its own count.
 */
#include "ccambis.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "chaines.h"
#include "regles_ccam_requetes.h"
#include "requetes_vod.h"
#include "saisie_actes.h"
#include "tables_tab.h"
#include "zone_groupes.h"

namespace {

constexpr const char* kTable = "CCAMbis";
constexpr int32_t kColonneActivitePhase = 1, kColonneCode = 2, kColonnePrix = 3,
                  kColonneJustification = 4, kColonneTaux = 5, kColonneDebut = 6,
                  kColonneFin = 7;
// Lookups keep at most 1 022 bytes of a line: no column is longer.
constexpr uint64_t kTailleColonne = 1024;

// Reads from the remembered line, without a key, so a lookup must have succeeded just before. The
// zeroed buffer gives an empty text if nothing is written.
std::string colonne_ligne(int32_t n) {
  char t[kTailleColonne] = {};
  Table_LireColonne(n, kTable, t, sizeof t);
  return t;
}

// A validity bound as AAAAMMJJ ("JJ/MM/AA", years below 50 are 20xx, or "JJ/MM/AAAA"); 0 when
// it is not a date of that form.
int64_t borne(const std::string& t) {
  const int64_t d = Actes_DateAAAAMMJJ(t);
  // A negative result becomes 0 too, so callers have one value to test for "no date".
  return d > 0 ? d : 0;
}

// Stops at the eighth digit or the first other character: "202612131030" gives 20261213. A null or
// empty date gives 0, which lies before any dated period.
int64_t date_acte(const char* date) {
  int64_t v = 0;
  for (int i = 0; i < 8 && date != nullptr && date[i] >= '0' && date[i] <= '9'; ++i)
    v = v * 10 + (date[i] - '0');
  return v;
}

// The remembered line answers the act: its activity-phase and its period.
bool ligne_convient(char activite, char phase, int64_t date) {
  std::string ap = colonne_ligne(kColonneActivitePhase);
  if (ap.empty()) return false;
  // A lone activity means phase 0: "1" becomes "10" and answers activity 1, phase 0.
  if (ap.size() == 1) ap += '0';
  if (ap[0] != activite || ap[1] != phase) return false;
  const std::string debut = colonne_ligne(kColonneDebut), fin = colonne_ligne(kColonneFin);
  if (debut.size() <= 7 || fin.size() <= 7) return true;
  const int64_t d = borne(debut), f = borne(fin);
  if (d == 0 || f == 0) return true;
  // Both ends are included, and AAAAMMJJ numbers sort as dates do: "01/01/26" to "31/12/26" takes
  // 20261231 and refuses 20270101.
  return date >= d && date <= f;
}

// Column n of the act's line, nothing when the act has none.
std::optional<std::string> colonne(const char* code, const char* activite, const char* phase,
                                   const char* date, int32_t n) {
  if (code == nullptr || code[0] == '\0') return std::nullopt;
  // A missing activity or phase becomes a null character, which no column text contains, so no
  // line answers such an act.
  const char a = activite == nullptr ? '\0' : activite[0];
  const char p = phase == nullptr ? '\0' : phase[0];
  const int64_t jour = date_acte(date);
  const uint64_t l = std::strlen(code);
  char t[kTailleColonne];
  // The search for the next line resumes from the remembered one. Column n is read along with each
  // candidate, before it is known whether the line suits the act.
  for (int trouve = Table_Lire(code, l, n, kTable, t, sizeof t); trouve == 1;
       trouve = Table_ChercherSuivante(code, l, n, kTable, t, sizeof t)) {
    const std::string valeur = t;
    if (ligne_convient(a, p, jour)) return valeur;
  }
  // No value means no line. A suitable line whose column is empty has returned an empty text
  // instead, and callers rely on the difference.
  return std::nullopt;
}

std::optional<std::string> colonne_acte(int32_t g, int32_t o, const uint8_t* zone,
                                        uint64_t utilise, int32_t n) {
  const ActeVOD acte{g, o, zone, utilise};
  const std::string code = acte.detail(2).value_or(std::string());
  const std::string activite = acte.detail(4).value_or(std::string());
  const std::string phase = acte.detail(5).value_or(std::string());
  return colonne(code.c_str(), activite.c_str(), phase.c_str(), acte.date().c_str(), n);
}

// Cuts to the room left by the terminator: "12345" into 4 bytes gives "123". Without a value the
// output becomes an empty text.
void copier(const std::optional<std::string>& v, char* sortie, uint64_t taille) {
  if (sortie == nullptr || taille == 0) return;
  const std::string t = v.value_or(std::string());
  const uint64_t n = t.size() < taille - 1 ? t.size() : taille - 1;
  std::memcpy(sortie, t.data(), n);
  sortie[n] = '\0';
}

int64_t ecrire(int32_t g, int32_t o, RoleActe role, const std::string& v, uint8_t* zone,
               uint64_t capacite, uint64_t utilise) {
  // The field number depends on the group as well as the role; 0 is taken as no such field, and
  // nothing is written.
  const int32_t n = DetailActe_Champ(g, role);
  if (zone == nullptr || n == 0) return 0;
  return KOB_Replace_field(g, o, n, zone, capacite, utilise, v.data(), v.size());
}

}  // namespace

int32_t CCAMbis_LireColonneActe(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                uint64_t utilise, int32_t n, char* sortie, uint64_t taille) {
  const auto v = colonne_acte(groupe, occurrence, zone, utilise, n);
  copier(v, sortie, taille);
  return v ? 1 : 0;
}

int64_t CCAMbis_NoterPrixActe(int32_t groupe, int32_t occurrence, uint8_t* zone,
                              uint64_t capacite, uint64_t utilise) {
  // The "0" stands in for a missing line only; a line with an empty price column writes an empty
  // text.
  const std::string prix =
      colonne_acte(groupe, occurrence, zone, utilise, kColonnePrix).value_or("0");
  return ecrire(groupe, occurrence, RoleActe::role11, prix, zone, capacite, utilise);
}

int64_t CCAMbis_RemplacerCodeActe(int32_t groupe, int32_t occurrence, uint8_t* zone,
                                  uint64_t capacite, uint64_t utilise) {
  const auto code = colonne_acte(groupe, occurrence, zone, utilise, kColonneCode);
  return code ? ecrire(groupe, occurrence, RoleActe::code, *code, zone, capacite, utilise) : 0;
}

int32_t CCAMbis_LireJustificationActe(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                      uint64_t utilise, char* justification) {
  const auto j = colonne_acte(groupe, occurrence, zone, utilise, kColonneJustification);
  if (!j) return 0;
  // Without a line the caller's character is left untouched; with a line whose column is empty it
  // becomes a null character and the answer is still 1.
  if (justification != nullptr) *justification = j->empty() ? '\0' : (*j)[0];
  return 1;
}

int64_t CCAMbis_AppliquerExoneration(int32_t groupe, int32_t occurrence, uint8_t* zone,
                                     uint64_t capacite, uint64_t utilise) {
  const auto j = colonne_acte(groupe, occurrence, zone, utilise, kColonneJustification);
  if (!j) return 0;
  // The line found for column 4 is the remembered one: its rate is read from it.
  const std::string taux_texte = colonne_ligne(kColonneTaux).substr(0, 7);
  if (j->empty() || taux_texte.empty()) return 0;
  // A rate out of any sense ("1e308") is held to a range where rounding it stays defined.
  double valeur = std::strtod(taux_texte.c_str(), nullptr);
  // Written as a negated test so that a NaN, which strtod accepts as text, also falls to 0.
  if (!(valeur > -1e6 && valeur < 1e6)) valeur = 0.0;
  const int64_t taux = ArrondiEntier(valeur);
  int64_t actuel = 0;
  const int32_t champ_taux = DetailActe_Champ(groupe, RoleActe::taux);
  if (champ_taux != 0) KOB_Get_field_int(groupe, occurrence, champ_taux, zone, utilise, &actuel);
  // An equal rate goes through: with a current rate of 70, a line at 70 is applied and one at 65
  // changes nothing. A group without a rate field compares with 0.
  if (taux < actuel) return 0;
  // Noting the justification may change the used length, so the rate is written with utilise + c:
  // from 500 bytes and a change of 2, the second write works on 502. The sum of both changes is
  // returned.
  int64_t c = Exoneration_NoterJustification(groupe, occurrence, j->substr(0, 1).c_str(), zone,
                                             capacite, utilise);
  if (champ_taux != 0)
    c += KOB_Replace_field_int(groupe, occurrence, champ_taux, zone, capacite, utilise + c, taux);
  return c;
}

int32_t CCAMbis_ActeConnu(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                          uint64_t utilise) {
  return colonne_acte(groupe, occurrence, zone, utilise, kColonneActivitePhase) ? 1 : 0;
}

int32_t CCAMbis_LirePrix(const char* code, const char* activite, const char* phase,
                         const char* date, char* prix, uint64_t taille) {
  const auto v = colonne(code, activite, phase, date, kColonnePrix);
  copier(v, prix, taille);
  return v ? 1 : 0;
}
