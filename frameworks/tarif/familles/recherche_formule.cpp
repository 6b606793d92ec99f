// How an act without amount and without formula of its own is priced: in table logic the T5
// lines of the invoice's code lien (or the default lines of the empty key) whose criteria hold,
// the latest by application date; in card logic the TC classes whose criteria hold, matched
// against the structures of the card's common zone (or its generic formula). The line or
// structure found gives a formula with its parameters, or a treatment code: an amount forced to
// 0, a formula description handed back, a diagnostic.
//
// An act keeps at most 200 applying classes: a 201st is a table fault (0xDFE5), never a write
// past the list. The version of TC goes into the "0217" complement only when both of its bytes
// have two digits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp1252.h"
#include "etat_familles.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

// The class number of a structure that serves any act: usSTSA8_RechercherClassesPrestations falls
// back on it when no applying class matches. The comparison is on text, so exactly four blanks are
// needed.
constexpr char CLASSE_GENERIQUE[] = "    ";

// A blocking diagnostic does not show in the status: cr can be STSA8_OK on a blocked act, which is
// why the searches test both before each further step.
bool bloquant(const ActeA8* a) { return a->Diagnostics.bBloquant != 0; }

// Traces failures only and hands the status back unchanged, so it can close a return or be called
// for its trace alone.
uint16_t erreur(const char* routine, uint16_t cr) {
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  return cr;
}

// The amount forced to 0 by the tables (treatment codes 1 and 2).
void montant_nul(ActeA8* a) {
  // Present with the value 0, which is not the same as an amount left absent.
  a->MontantAMC = ParametreL{1, 0};
  a->bDetermineParTable = 1;
  STSA8_TRACE(2, "%s", "Montant AMC forcé à 0"_w1252.c_str());
}

// The outcome of treatment codes 1 to 5 (code 0 is the caller's: the formula applies).
uint16_t appliquer_code(FactureA8* f, ActeA8* a, unsigned code, const char* formule, uint8_t* bArret) {
  // Codes 1 to 5 all raise bArret, because the act's answer is then settled and no formula remains
  // to apply. Codes 3 and 4 raise it before looking the formula up, so it holds even if that
  // lookup fails.
  switch (code) {
    case 1:
    case 2:
      montant_nul(a);
      a->bVersionTableUtilisee = 1;
      usSTSA8_SoumettreDiagnostic(&a->Diagnostics, code == 1 ? "0207" : "0208", "");
      *bArret = 1;
      return STSA8_OK;
    case 3:
      *bArret = 1;
      // Code 3 hands back formula 102 whatever the line says; code 4 hands back the formula named
      // by the line or structure itself.
      return usSTSA8_SoumettreFormule(f, a, "102", "0209");
    case 4:
      *bArret = 1;
      return usSTSA8_SoumettreFormule(f, a, formule, "0210");
    case 5:
      usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0211", "");
      *bArret = 1;
      return STSA8_OK;
    // Any other code, 0 included, ends in an error status and leaves bArret as it was.
    default: return STSA8_ERR_INTERNE;
  }
}

// The class number's decimal value as a decimal conversion reads it (four blanks give 0).
long valeur_classe(const char* classe) { return std::strtol(classe, nullptr, 10); }

}  // namespace

// Walks the T5 lines whose column 12 matches the key and leaves the best one in retenue. The first
// search starts afresh and the following ones continue from it. bAmbigu is only ever set here, so
// the caller must clear it first.
uint16_t usSTSA8_ExplorerT5(const char* cle, uint64_t longueur, LigneT5* retenue, uint8_t* bAmbigu,
                            FactureA8* f, ActeA8* a) {
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T5);
  if (cr != STSA8_OK) return erreur("usSTSA8_ExplorerT5", cr);
  TableOuverte* t5 = f->Tables[T5];
  for (bool l = bSTSSIpkg_RechercherLigne(t5, 12, reinterpret_cast<const uint8_t*>(cle), longueur,
                                          false, nullptr);
       l; l = bSTSSIpkg_RechercherLigne(t5, 12, reinterpret_cast<const uint8_t*>(cle), longueur, true,
                                        nullptr)) {
    LigneT5 ligne;
    usSTSA8_InitLigneT5(&ligne);
    cr = usSTSA8_LireLigneT5(t5, &ligne);
    // Noted before the criteria test, which can also clear bValide. A line that is not usable once
    // read ends the walk, while a line whose criteria merely fail is skipped and the next one is
    // tried.
    const bool utilisable = ligne.bValide != 0;
    if (cr == STSA8_OK && utilisable) cr = usSTSA8_TesterCriteres(&ligne, retenue, f, a);
    bool fini = cr != STSA8_OK || bloquant(a) || !utilisable;
    if (!fini && ligne.bValide) {
      cr = usSTSA8_TesterDateValidite(&ligne, retenue);
      // A line still valid after the date test was not settled against the retained one. The
      // choice is ambiguous, and the walk stops there.
      if (cr == STSA8_OK && ligne.bValide) *bAmbigu = 1;
      fini = cr != STSA8_OK || ligne.bValide;
    }
    // Released before the break, so every way out of the loop frees the line it read.
    usSTSA8_LibererLigneT5(&ligne);
    if (fini) break;
  }
  return erreur("usSTSA8_ExplorerT5", cr);
}

// Tries the code lien first and the default lines only if nothing was retained. The outcome is
// then judged in a fixed order: act blocked, no line (0205), ambiguous (0206), and last the
// treatment code of the single line left.
uint16_t usSTSA8_RechercherFormule(FactureA8* f, ActeA8* a, uint8_t* bArret) {
  const char* cle = f->CodeLien.cVal != nullptr ? f->CodeLien.cVal : "";
  STSA8_TRACE(2, "usSTSA8_RechercherFormule >> IN (Taille CL=%u,Val CL=%s)",
              unsigned(f->CodeLien.ulLgCodeLien), cle);
  LigneT5 retenue;
  usSTSA8_InitLigneT5(&retenue);
  uint8_t ambigu = 0;
  STSA8_TRACE(2, "Rechercher en fonction du code lien");
  uint16_t cr = usSTSA8_ExplorerT5(cle, f->CodeLien.ulLgCodeLien, &retenue, &ambigu, f, a);
  if (cr == STSA8_OK && !retenue.bValide && !bloquant(a)) {
    STSA8_TRACE(2, "Aucune ligne retenue => Rechercher la reponse par defaut");
    cr = usSTSA8_ExplorerT5("", 0, &retenue, &ambigu, f, a);
  }
  if (cr == STSA8_OK) {
    // Tested first so that an act already blocked receives no second diagnostic about its missing
    // line.
    if (bloquant(a)) {
      *bArret = 1;
    } else if (!retenue.bValide) {
      *bArret = 1;
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0205", "");
    } else if (ambigu) {
      *bArret = 1;
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0206", "");
    } else {
      STSA8_TRACE(2, "CT=%u", unsigned(retenue.CodeTraitement));
      if (retenue.CodeTraitement == 0) {
        std::memcpy(a->Formule.NumFormule, retenue.NumFormule, sizeof a->Formule.NumFormule);
        // Only the parameters present on the line overwrite those of the act. If the line gives
        // the first and not the second, the act's second parameter stays as it was.
        for (int p = 0; p < NB_PARAMETRES; ++p)
          if (retenue.Parametres[p].bPresent) a->Formule.Parametres[p] = retenue.Parametres[p];
      } else {
        cr = appliquer_code(f, a, retenue.CodeTraitement, retenue.NumFormule, bArret);
      }
    }
  }
  erreur("usSTSA8_RechercherFormule", cr);
  STSA8_TRACE(2, "usSTSA8_RechercherFormule << OUT : cr=0x%04X", cr);
  return cr;
}

// Reads TC from its first row and keeps the classes that apply to the act. If the table cannot be
// opened, the loop does not run and the list is left empty.
uint16_t usSTSA8_ExplorerTC(FactureA8* f, ActeA8* a) {
  uint16_t nombre = 0;
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, TC);
  TableOuverte* tc = f->Tables[TC];
  if (cr == STSA8_OK) STSA8_TRACE(2, "Ouverture table tc %s correcte", f->NomTC);
  for (bool l = cr == STSA8_OK && bSTSSIpkg_AtteindreLigne(tc, 1, nullptr, nullptr); l;
       l = bSTSSIpkg_AtteindreLigne(tc, 0, nullptr, nullptr)) {
    LigneTC ligne;
    usSTSA8_InitLigneTC(&ligne);
    cr = usSTSA8_LireLigneTC(tc, &ligne);
    const bool utilisable = ligne.bValide != 0;
    if (cr == STSA8_OK && utilisable) cr = usSTSA8_TesterCriteresTC(&ligne, f, a);
    bool fini = cr != STSA8_OK || bloquant(a) || !utilisable;
    if (!fini && ligne.bValide) {
      STSA8_TRACE(2, "On garde la classe de prestation");
      // Tested before the slot is taken: with 200 slots, the last class goes to index 199, and the
      // next one finds nombre at 200 and fails.
      if (nombre >= NB_MAX_CLASSES) {
        STSA8_TRACE(5, "ERREUR plus de %d classes de prestation retenues", NB_MAX_CLASSES);
        cr = STSA8_ERR_INTERNE;
        fini = true;
      } else {
        // Of a retained class only its flag and its number are kept.
        LigneTC& r = a->ClassesRetenues[nombre++];
        // The expressions are not copied, since ligne is released just below and the act's slots
        // are released later by usSTSA8_LibererActe; sharing the pointers would free them twice.
        r = LigneTC{};
        r.bValide = 1;
        std::memcpy(r.NumClasse, ligne.NumClasse, sizeof r.NumClasse);
      }
    }
    usSTSA8_LibererLigneTC(&ligne);
    if (fini) break;
  }
  // Stored on failure too, so the count always agrees with the slots filled.
  a->NbClassesRetenues = nombre;
  return erreur("usSTSA8_ExplorerTC", cr);
}

// Compares each structure of the card with each retained class and counts the matches. Two or more
// give diagnostic 0217, one gives that structure, and none gives the generic structure or, failing
// that, an amount of 0 with 0216.
uint16_t usSTSA8_RechercherClassesPrestations(FactureA8* f, ActeA8* a, uint8_t* bArret) {
  STSA8_TRACE(2, "usSTSA8_RechercherClassesPrestation >> IN");
  STSA8_TRACE(2, "Rechercher d'une liste de classes de prestations");
  uint16_t cr = usSTSA8_ExplorerTC(f, a);
  const StructureZoneCommune* candidat = nullptr;
  unsigned correspondances = 0;
  // Once fait is set the outcome is known, and every later block is skipped down to the closing
  // trace.
  bool fait = cr != STSA8_OK;
  if (!fait && bloquant(a)) {
    *bArret = 1;
    fait = true;
  }
  if (!fait) {
    if (a->NbClassesRetenues == 0)
      STSA8_TRACE(2, "Aucune ligne retenue => liste de classes de prestations correspondantes vide");
    for (uint16_t i = 0; i < f->NbEntreesZoneCommune && i < NB_MAX_STRUCTURES; ++i) {
      const StructureZoneCommune& s = f->ZoneCommuneDecodee[i];
      STSA8_TRACE(2, "%s%s", "Classe prestation à comparer = "_w1252.c_str(), s.NumClasse);
      // The generic structure becomes the candidate without raising correspondances, which is how
      // the code below tells a fallback from a real match.
      if (std::strcmp(s.NumClasse, CLASSE_GENERIQUE) == 0) candidat = &s;
      STSA8_TRACE(2, "Nb classes lues = %u", unsigned(a->NbClassesRetenues));
      for (uint16_t t = 0; t < a->NbClassesRetenues && t < NB_MAX_CLASSES; ++t) {
        STSA8_TRACE(2, "%s%s", "Classe prestation à comparer 2 = "_w1252.c_str(), a->ClassesRetenues[t].NumClasse);
        // Compared as numbers, so "0012" and "12  " are the same class.
        if (valeur_classe(s.NumClasse) == valeur_classe(a->ClassesRetenues[t].NumClasse)) {
          candidat = &s;
          // Counts pairs, not structures: one structure matching two retained classes of equal
          // number already gives 2.
          ++correspondances;
          STSA8_TRACE(2, "%u correspondance(s)", correspondances);
        }
      }
    }
    if (bloquant(a)) {
      *bArret = 1;
      fait = true;
    }
  }
  if (!fait && correspondances >= 2) {
    STSA8_TRACE(2, "PLUSIEURS CLASSES CORRESPONDENT = KO, DIAGNOSTIC BLOQUANT = ");
    // The high and low bytes are printed in decimal: 0x010C gives 1 and 12, hence the complement
    // "0112".
    const unsigned haut = f->usVersionTC >> 8, bas = f->usVersionTC & 0xFF;
    // Two digits each: a version byte above 99 has no place in the complement.
    if (haut > 99 || bas > 99) {
      cr = STSA8_ERR_INTERNE;
    } else {
      char version[8];
      std::snprintf(version, sizeof version, "%02u%02u", haut, bas);
      // Goes to the invoice's diagnostics, unlike the other outcomes here, which concern the act
      // alone.
      cr = usSTSA8_SoumettreDiagnostic(&f->Diagnostics, "0217", version);
      *bArret = 1;
    }
    fait = true;
  }
  if (!fait && correspondances == 0) {
    if (candidat != nullptr) {
      STSA8_TRACE(2, "%s", "Une seule classe déterminée = formule générique"_w1252.c_str());
      std::memcpy(a->Formule.NumFormule, candidat->NumFormule, sizeof a->Formule.NumFormule);
      a->Formule.ArgumentsCarte = *candidat;
      if (bloquant(a)) {
        *bArret = 1;
        fait = true;
      }
    } else {
      STSA8_TRACE(2, "%s", "Pas de classe déterminée = montant AMC à 0, tarif semi-manuelle"_w1252.c_str());
      montant_nul(a);
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0216", "");
      *bArret = 1;
      fait = true;
    }
  } else if (!fait) {
    STSA8_TRACE(2, "%s", "Une seule classe déterminée"_w1252.c_str());
    // Exactly one match was counted, and the same step set candidat, so it cannot be null here.
    a->Formule.ArgumentsCarte = *candidat;
  }
  if (!fait) {
    STSA8_TRACE(2, "Code traitement = %u", unsigned(candidat->CodeTraitement));
    if (candidat->CodeTraitement == 0) {
      std::memcpy(a->Formule.NumFormule, candidat->NumFormule, sizeof a->Formule.NumFormule);
      a->Formule.ArgumentsCarte = *candidat;
    } else {
      cr = appliquer_code(f, a, candidat->CodeTraitement, candidat->NumFormule, bArret);
    }
  }
  erreur("usSTSA8_RechercherClassesPrestations", cr);
  STSA8_TRACE(2, "usSTSA8_RechercherClassesPrestation << OUT : cr=0x%04X", cr);
  return cr;
}

// Looks the formula up in column 1 of T4 on three characters and puts its description in the act.
// A formula not found adds 0106, and the caller's diagnostic still follows if that leaves the
// status at 0.
uint16_t usSTSA8_SoumettreFormule(FactureA8* f, ActeA8* a, const char* NumFormule,
                                  const char* CodeDiagnostic) {
  STSA8_TRACE(2, "usSTSA8_SoumettreFormule >> IN NumFormule=%s", NumFormule);
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T4);
  if (cr == STSA8_OK) {
    TableOuverte* t4 = f->Tables[T4];
    if (bSTSA8_RechercherLigneCF(t4, 1, NumFormule, 3, false, nullptr)) {
      // Any description already held is released before the structure is initialised again,
      // otherwise its memory would be lost.
      usSTSA8_LibererDescFormule(&a->DescFormule);
      usSTSA8_InitDescFormule(&a->DescFormule);
      cr = usSTSA8_EcrireDescFormule(&a->DescFormule, t4);
      // Raised only once the description is completely written, so the flag never announces a
      // partial one.
      if (cr == STSA8_OK) a->bFormuleRenvoyee = 1;
    } else {
      cr = usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0106", "");
    }
  }
  if (cr == STSA8_OK) usSTSA8_SoumettreDiagnostic(&a->Diagnostics, CodeDiagnostic, "");
  erreur("usSTSA8_SoumettreFormule", cr);
  STSA8_TRACE(2, "usSTSA8_SoumettreFormule << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::familles
