// Grouping codes: a new code with its label, a new grouping code for an activity from a date on,
// and cancelling both.
//
// A new code lives in table 14 (kept in ascending order of its three characters) and its label
// in table 33, inside the range that row 8 of table 32 gives to the grouping codes (kept in
// ascending order of the code text); the ranges of the rows after it move with it.
#include <cstring>
#include <memory>
#include <string>

#include "lecture_commun.h"
#include "lignes_acces.h"
#include "lignes_modifications.h"
#include "modification_commun.h"
#include "modification_donnees.h"
#include "niveau_acte.h"

using modification::Journal;
using modification::M;

namespace {

// Row 8 of table 32 is the range of the grouping-code labels; row 7 the range before it.
constexpr uint64_t RANGEE_REGROUPEMENT = 8;

// Table 32 must hold the grouping-code range and the one before it; a shorter table has no
// place for a grouping-code label.
uint16_t rangees(Table* codes, Table* libelles, Codes** avant, Codes** regroupement) {
  // Rows count from zero, so row 8 exists only from nine rows on; a table of exactly 8 rows is
  // refused.
  if (codes == nullptr || libelles == nullptr || codes->nombreLignes() <= RANGEE_REGROUPEMENT) {
    Trace::erreur(M, "ERREUR : table Codes sans liste des codes regroupement");
    return vod::VOD_ERR_TABLE;
  }
  *avant = dynamic_cast<Codes*>(codes->ligne(RANGEE_REGROUPEMENT - 1));
  *regroupement = dynamic_cast<Codes*>(codes->ligne(RANGEE_REGROUPEMENT));
  // The casts give null for an absent row as well as for a row of another type, so both pointers
  // must be tested before their positions are read.
  if (*avant == nullptr || *regroupement == nullptr) return vod::VOD_ERR_TABLE;
  // Ends are exclusive: a range at position 120 with 5 labels ends at 125, and a label table of
  // 125 rows still holds it. The end of the previous range is checked too, because it becomes the
  // insertion point when the grouping range is empty.
  const uint64_t fin = static_cast<uint64_t>((*regroupement)->positionPremiereValeur) + (*regroupement)->nombreValeurs;
  const uint64_t finAvant = static_cast<uint64_t>((*avant)->positionPremiereValeur) + (*avant)->nombreValeurs;
  if (fin > libelles->nombreLignes() || finAvant > libelles->nombreLignes()) {
    Trace::erreur(M, "ERREUR : liste des codes regroupement hors de la table Libelles Codes");
    return vod::VOD_ERR_TABLE;
  }
  return vod::VOD_OK;
}

// Adds `delta` to the first position of every range after the grouping-code range.
void decalerRangees(Table* codes, int delta) {
  // Positions are absolute row numbers in table 33, so one row added or removed in the grouping
  // range moves the start of the later ranges but not their counts: a start of 300 becomes 301
  // with a delta of 1. The grouping range's own row is left to the caller.
  for (uint64_t i = RANGEE_REGROUPEMENT + 1; i < codes->nombreLignes(); ++i) {
    Codes* c = dynamic_cast<Codes*>(codes->ligne(i));
    if (c != nullptr) c->positionPremiereValeur = static_cast<uint16_t>(c->positionPremiereValeur + delta);
  }
}

}  // namespace

// Refuses before a label is inserted, then makes three changes that belong together: the row in
// table 33, the count in row 8 of table 32, and the starts of the ranges behind it. Leaving one
// out would make ranges point at the wrong labels.
uint16_t ModificationDonnees::ajouterLibelleCodeRegroupement(const Code& code, const Texte& libelle) {
  Journal j("ajouterLibelleCodeRegroupement", "ajout du libelle d'un code regroupement");
  Table* codes = tableModifiable(32);
  Table* libelles = tableModifiable(33);
  Codes *avant = nullptr, *regroupement = nullptr;
  const uint16_t statut = rangees(codes, libelles, &avant, &regroupement);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Counts and positions must fit in 16 bits. With at most 65534 rows beforehand, the insertion
  // point and the shifted starts stay within 65535.
  if (regroupement->nombreValeurs == 0xFFFF || libelles->nombreLignes() >= 0xFFFF) {
    Trace::erreur(M, "ERREUR : table Libelles Codes pleine");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  uint64_t insertion = 0;
  if (regroupement->nombreValeurs > 0) {
    const uint64_t debut = regroupement->positionPremiereValeur;
    const uint64_t fin = debut + regroupement->nombreValeurs;
    // A code greater than those already present finds no successor in the loop and goes at the end
    // of the range.
    insertion = fin;
    for (uint64_t i = debut; i < fin; ++i) {
      const auto* l = dynamic_cast<const LibelleCode*>(libelles->ligne(i));
      if (l == nullptr || !l->valeur) continue;
      // Stops at the first greater code: with "A01" at 120 and "C02" at 121, "B05" goes in at 121.
      // An equal code does not stop the search, so the new label lands after it.
      if (std::strcmp(l->valeur->c_str(), code.lireValeur()) > 0) {
        insertion = i;
        break;
      }
    }
  } else {
    // With no labels to compare, the place comes from the range before: a start of 100 and 20
    // values give 120. The empty range's own start is not relied on.
    insertion = static_cast<uint64_t>(avant->positionPremiereValeur) + avant->nombreValeurs;
  }
  libelles->insererLigne(insertion, std::make_unique<LibelleCode>(code.lireValeur(), libelle.lireValeur()));
  // An empty range starts where its label now stands.
  if (regroupement->nombreValeurs == 0) regroupement->positionPremiereValeur = static_cast<uint16_t>(insertion);
  // The count must rise after the test for an empty range just above, which could otherwise not
  // see zero.
  ++regroupement->nombreValeurs;
  decalerRangees(codes, 1);
  return j.fin(vod::VOD_OK);
}

// Reads exactly three characters from `code`, which needs no terminator but must already be in the
// fixed-width form that initBufferCode fills.
uint16_t ModificationDonnees::mettreAJourTableCodesRegroupement(const char code[3], const Date& dateEffet) {
  Table* t = tableModifiable(14);
  if (t == nullptr) return vod::VOD_ERR_TABLE;
  auto nouvelle = std::make_unique<CodeRegroupement>();
  std::memcpy(nouvelle->codeRegroupement.c.data(), code, 3);
  nouvelle->dateDebut = dateEffet;
  uint64_t position = 0;
  for (; position < t->nombreLignes(); ++position) {
    const auto* l = dynamic_cast<const CodeRegroupement*>(t->ligne(position));
    // Comparing with > 0 puts the new row after rows with the same code; if no row is greater,
    // `position` ends at the row count and the new row becomes the last.
    if (l != nullptr && std::memcmp(l->codeRegroupement.c.data(), code, 3) > 0) break;
  }
  t->insererLigne(position, std::move(nouvelle));
  return vod::VOD_OK;
}

// `enregistrer` decides whether the addition is noted in table 43.
// annulerNouveauxCodesRegroupement works from that table alone, so an addition made without it is
// not found when cancelling.
uint16_t ModificationDonnees::ajouterCodeRegroupement(const Date& dateEffet, const Code& code, const Texte& libelle,
                                                      bool enregistrer) {
  Journal j("ajouterCodeRegroupement", "ajout d'un code regroupement");
  modification::echoDate(dateEffet);
  Trace::ecrire(M, "Nouveau code regroupement : %s", code.lireValeur());
  Trace::ecrire(M, "Nouveau libelle : %s", libelle.lireValeur());
  char cle[3];
  uint16_t statut = initBufferCode(code, cle, 3);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The label goes first because this step can refuse, for instance when the range is full; table
  // 14 then has not yet received the code.
  statut = ajouterLibelleCodeRegroupement(code, libelle);
  if (statut != vod::VOD_OK) return j.fin(statut);
  mettreAJourTableCodesRegroupement(cle, dateEffet);
  if (enregistrer)
    tableModifiable(43)->ajouterLigne(
        std::make_unique<ModificationNouveauCodeRegroupement>(dateEffet, cle, libelle.lireValeur()));
  return j.fin(vod::VOD_OK);
}

// A caller that already holds the activity level passes it in `niveau` and spares the search;
// `acte` and `activite` then serve only for the trace and the recorded row, though `acte` must
// still fit its 13-character key.
uint16_t ModificationDonnees::modifierCodeRegroupement(const Code& acte, const Code& activite, const Date& dateEffet,
                                                       const Code& code, bool enregistrer, NiveauActivite* niveau) {
  Journal j("modifierCodeRegroupement", "modification du code regroupement d'une activite");
  Trace::ecrire(M, "Code acte : %s", acte.lireValeur());
  modification::echoDate(dateEffet);
  char cleCode[3], cleActe[13];
  uint16_t statut = initBufferCode(code, cleCode, 3);
  if (statut == vod::VOD_OK) statut = initBufferCode(acte, cleActe, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (niveau == nullptr) statut = chercherActivite(acte, activite, &niveau);
  if (statut != vod::VOD_OK) return j.fin(statut);
  HistoriqueNiveauActivite* h = niveau->histoNiveauActivite.get();
  if (h == nullptr) {
    Trace::erreur(M, "historique de niveau activite vide");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  // Only a date before that of the current history is refused; the same date is accepted.
  if (dateEffet < h->dateEffet) {
    Trace::erreur(M, "Date d'effet anterieure a la date du dernier historique");
    return j.fin(modification::VOD_DATE_HORS_VALIDITE);
  }
  creerHistoriqueNiveauActivite(niveau);
  // The pointer is read again because the call may have put another object at the head of the
  // activity's history, and the new date and code must go to the one held there now.
  h = niveau->histoNiveauActivite.get();
  h->dateEffet = dateEffet;
  std::memcpy(h->codeRegroupement.c.data(), cleCode, 3);
  if (enregistrer)
    tableModifiable(42)->ajouterLigne(
        std::make_unique<ModificationCodeRegroupement>(cleActe, lecture::premier(activite), dateEffet, cleCode));
  return j.fin(vod::VOD_OK);
}

// Drops the recorded changes of one activity whatever their date or code: a row matches on the
// 13-character act key and the activity's first character.
uint16_t ModificationDonnees::annulerModificationsCodeRegroupement(const Code& acte, const Code& activite) {
  Journal j("annulerModificationsCodeRegroupement", "annulation des modifications du code regroupement");
  char cle[13];
  uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const char a = lecture::premier(activite);
  Table* t = tableModifiable(42);
  std::vector<std::unique_ptr<LigneTable>> gardees;
  bool trouvee = false;
  for (auto& l : t->prendreLignes()) {
    const auto* m = dynamic_cast<const ModificationCodeRegroupement*>(l.get());
    // A matching row is not moved to `gardees`, so it is gone from table 42 once the kept rows are
    // put back.
    if (m != nullptr && std::memcmp(m->codeActe.c.data(), cle, 13) == 0 && m->codeActivite == a) trouvee = true;
    else gardees.push_back(std::move(l));
  }
  // Every row was moved to `gardees` when none matched: they go back in their order either way.
  t->remplacerLignes(std::move(gardees));
  if (!trouvee) {
    Trace::erreur(M, "Donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  return j.fin(oublierActe(cle));
}

// Finding no row for the code is not an error: a new code may never have been given to an
// activity.
uint16_t ModificationDonnees::supprimerModificationsNouveauCodeRegroupement(const char code[3]) {
  Table* t = tableModifiable(42);
  std::vector<std::unique_ptr<LigneTable>> gardees, retirees;
  for (auto& l : t->prendreLignes()) {
    const auto* m = dynamic_cast<const ModificationCodeRegroupement*>(l.get());
    // Removed rows are kept aside because their act keys are still needed after table 42 has been
    // rebuilt.
    if (m != nullptr && std::memcmp(m->nouveauCode.c.data(), code, 3) == 0) retirees.push_back(std::move(l));
    else gardees.push_back(std::move(l));
  }
  t->remplacerLignes(std::move(gardees));
  for (auto& l : retirees) {
    const auto* m = dynamic_cast<const ModificationCodeRegroupement*>(l.get());
    const uint16_t statut = oublierActe(m->codeActe.c.data());
    if (statut != vod::VOD_OK) return statut;
  }
  return vod::VOD_OK;
}

uint16_t ModificationDonnees::supprimerLibelleCodeRegroupement(const char code[3]) {
  Table* codes = tableModifiable(32);
  Table* libelles = tableModifiable(33);
  Codes *avant = nullptr, *regroupement = nullptr;
  uint16_t statut = rangees(codes, libelles, &avant, &regroupement);
  if (statut != vod::VOD_OK) return statut;
  // Table 14 keys have a fixed width of three, while the label's code is compared as plain text,
  // so trailing spaces are cut: "A1 " is looked up as "A1".
  std::size_t n = 3;
  while (n > 0 && code[n - 1] == ' ') --n;
  const std::string k(code, n);
  const uint64_t debut = regroupement->positionPremiereValeur;
  const uint64_t fin = debut + regroupement->nombreValeurs;
  // The search stays inside the grouping range, since other ranges of table 33 may hold the same
  // code text.
  for (uint64_t i = debut; i < fin; ++i) {
    const auto* l = dynamic_cast<const LibelleCode*>(libelles->ligne(i));
    if (l != nullptr && l->valeur && *l->valeur == k) {
      // Mirrors the insertion: the row goes, the count drops by one and later starts move back by
      // one. The loop's bounds are then out of date, hence the immediate return.
      libelles->retirerLignes(i, i + 1);
      --regroupement->nombreValeurs;
      decalerRangees(codes, -1);
      return vod::VOD_OK;
    }
  }
  Trace::erreur(M, "ERREUR: code regroupement non trouve dans la table Libelles Codes");
  return vod::VOD_ERR_TABLE;
}

uint16_t ModificationDonnees::supprimerCodeRegroupement(const char code[3]) {
  Table* t = tableModifiable(14);
  for (uint64_t i = 0; i < t->nombreLignes(); ++i) {
    const auto* l = dynamic_cast<const CodeRegroupement*>(t->ligne(i));
    if (l == nullptr || std::memcmp(l->codeRegroupement.c.data(), code, 3) != 0) continue;
    // The label is removed before the row of table 14, so a failure here leaves that row in place.
    const uint16_t statut = supprimerLibelleCodeRegroupement(code);
    if (statut != vod::VOD_OK) return statut;
    t->retirerLignes(i, i + 1);
    return vod::VOD_OK;
  }
  Trace::erreur(M, "ERREUR: code regroupement non trouve");
  return vod::VOD_ERR_TABLE;
}

// Empties table 43 from the front, one code per turn. On a failure it stops with the failing code
// still in the first row; the codes handled before it stay cancelled.
uint16_t ModificationDonnees::annulerNouveauxCodesRegroupement() {
  Journal j("annulerNouveauxCodesRegroupement", "annulation des nouveaux codes regroupement");
  Table* t = tableModifiable(43);
  if (t->nombreLignes() == 0) {
    Trace::erreur(M, "Table de modification vide : donnee non modifiee");
    return j.fin(modification::VOD_NON_MODIFIEE);
  }
  while (t->nombreLignes() > 0) {
    const auto* l = dynamic_cast<const ModificationNouveauCodeRegroupement*>(t->ligne(0));
    if (l == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    char code[3];
    std::memcpy(code, l->nouveauCodeRegroupement.c.data(), 3);
    // Activity changes that use the code are withdrawn before the code and its label disappear.
    uint16_t statut = supprimerModificationsNouveauCodeRegroupement(code);
    if (statut == vod::VOD_OK) statut = supprimerCodeRegroupement(code);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // The row leaves only after its code is fully cancelled, and its removal is what brings the
    // next one to position 0.
    t->retirerLignes(0, 1);
  }
  return j.fin(vod::VOD_OK);
}
