// Formulas: an act's formula record, the fixed parameters of T7A, the controls that a formula
// is complete, the calculation of the AMC amount, and the formula and contract-type descriptions
// answered in group 3760. Amounts are cents, percentages hundredths of a percent; each
// percentage term is computed in tenths of a cent and rounded to cents at the end of its term.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

// Indexed by parameter number from 1, hence the null slot 0. Each name starts with a blank because
// it is appended directly to a diagnostic's text, as in "Parametre de formule absent : Plafond".
const char* const NOMS_PARAMETRES_FORMULE[NB_PARAMETRES_FORMULE + 1] = {
    nullptr,
    " Plafond",
    " Pourcentage DR",
    " Pourcentage TR",
    " Pourcentage montant RO",
    " Pourcentage du PMSS",
    " Pourcentage TM",
    " Montant du forfait",
    " Pourcentage TC",
    " TATP",
    " Pourcentage TMR",
    " Pourcentage RD Haut",
    " Pourcentage RD Bas",
    " TAPA",
};

// ---- table reads shared by the pricing ----

bool bZUV4_LireEntier(TableOuverte* t, uint8_t colonne, int64_t* valeur) {
  // Columns are numbered from 1 while the table's vectors start at 0. On any false return *valeur
  // keeps what the caller had in it.
  if (t == nullptr || t->table == nullptr || colonne == 0 || colonne > t->table->tailles.size())
    return false;
  const uint32_t largeur = t->table->tailles[colonne - 1];
  if (largeur != 1 && largeur != 2 && largeur != 4) return false;
  uint8_t octets[4] = {};
  uint64_t n = 0;
  // A read that yields fewer bytes than the column width counts as a failure, so a partial number
  // is never converted.
  if (!bSTSSIpkg_LireLigne(t, colonne, octets, sizeof octets, &n) || n != largeur) return false;
  // The type letter decides the sign extension: a one-byte column holding 0xFF reads as -1 when
  // typed 'I' and as 255 otherwise.
  const bool signe = t->table->types[colonne - 1] == 'I';
  // Integer columns come in host order.
  if (largeur == 1) {
    *valeur = signe ? int64_t(int8_t(octets[0])) : int64_t(octets[0]);
  } else if (largeur == 2) {
    uint16_t v;
    std::memcpy(&v, octets, 2);
    *valeur = signe ? int64_t(int16_t(v)) : int64_t(v);
  } else {
    uint32_t v;
    std::memcpy(&v, octets, 4);
    *valeur = signe ? int64_t(int32_t(v)) : int64_t(v);
  }
  return true;
}

// The buffer needs max + 1 bytes for the final zero. It is emptied first, so a false return leaves
// an empty string and not stale text.
bool bZUV4_LireTexte(TableOuverte* t, uint8_t colonne, char* texte, std::size_t max) {
  texte[0] = '\0';
  if (t == nullptr || t->table == nullptr || colonne == 0 || colonne > t->table->tailles.size())
    return false;
  // A column wider than the room is read whole into a scratch and refused when too long.
  std::string tampon(std::max<std::size_t>(t->table->tailles[colonne - 1], 1), '\0');
  uint64_t n = 0;
  if (!bSTSSIpkg_LireLigne(t, colonne, reinterpret_cast<uint8_t*>(tampon.data()), tampon.size(), &n) ||
      n > max)
    return false;
  std::memcpy(texte, tampon.data(), std::size_t(n));
  texte[n] = '\0';
  // A fixed text column is blank- or zero-padded to its width.
  std::size_t l = std::strlen(texte);
  while (l > 0 && texte[l - 1] == ' ') texte[--l] = '\0';
  return true;
}

// The value is encoded at the column's own width before the search, since the lookup compares raw
// bytes. Signed and unsigned ranges are both accepted, so -1 and 255 give the same key in a
// one-byte column.
bool bZUV4_RechercherEntier(TableOuverte* t, uint8_t colonne, int64_t valeur, bool continuer) {
  if (t == nullptr || t->table == nullptr || colonne == 0 || colonne > t->table->tailles.size())
    return false;
  const uint32_t largeur = t->table->tailles[colonne - 1];
  uint8_t cle[4];
  if (largeur == 1) {
    // Without the range test the cast would wrap: 300 would become 44 and could find an unrelated
    // row.
    if (valeur < -128 || valeur > 255) return false;
    cle[0] = uint8_t(valeur);
  } else if (largeur == 2) {
    if (valeur < -32768 || valeur > 65535) return false;
    const uint16_t v = uint16_t(valeur);
    std::memcpy(cle, &v, 2);
  } else if (largeur == 4) {
    if (valeur < INT32_MIN || valeur > UINT32_MAX) return false;
    const uint32_t v = uint32_t(valeur);
    std::memcpy(cle, &v, 4);
  } else {
    return false;
  }
  return bSTSSIpkg_RechercherLigne(t, colonne, cle, largeur, continuer, nullptr);
}

// Fixed columns are the first colonnes_fixes ones, and their key is padded: "1" in a column three
// wide is searched as "1" and two blanks. Other columns are searched with exactly n bytes.
bool bZUV4_RechercherTexte(TableOuverte* t, uint8_t colonne, const char* texte, std::size_t n,
                           bool continuer) {
  if (t == nullptr || t->table == nullptr || colonne == 0 || colonne > t->table->tailles.size())
    return false;
  // A fixed text column holds the key padded with blanks to its width.
  const bool fixe = colonne <= t->table->colonnes_fixes;
  std::string cle(texte, n);
  if (fixe) {
    const uint32_t largeur = t->table->tailles[colonne - 1];
    // The resize below would cut a longer key, so that "0101" would match the row of "010" in a
    // column three wide.
    if (cle.size() > largeur) return false;
    cle.resize(largeur, ' ');
  }
  return bSTSSIpkg_RechercherLigne(t, colonne, reinterpret_cast<const uint8_t*>(cle.data()),
                                   cle.size(), continuer, nullptr);
}

// ---- parameters ----

MotParametre stZUV4_MotParametre(int32_t mot) {
  // Bit 0 says whether the contract values the parameter; the value sits above it. The division
  // truncates toward zero and the shift rounds down, so they differ only for odd negative words:
  // -3 gives fixe -1 and decale -2.
  return MotParametre{(mot & 1) != 0, int64_t(mot) / 2, int64_t(mot) >> 1};
}

// The return value is always ZUV4_OK; the outcome travels through *cr. The table is opened on
// first use and its handle stays in *f->TableFormules for later calls. Outside mode 1 an unknown
// formula raises nothing here and leaves the parameters as they were.
uint16_t usZUV4_TestPresenceFormule(Formule4* f, ListeDiagnostics4* l, uint16_t* cr, uint8_t mode) {
  ZUV4_TRACE(2, "usZUV4_TestPresenceFormule >> IN");
  if (*f->TableFormules == nullptr) {
    *cr = usZUV4_TranscrireCRSI(
        usSTSSIpkg_OuvrirTable("T7A", 0, cadre().package, f->TableFormules));
  }
  if (*cr == ZUV4_OK) {
    TableOuverte* t7a = *f->TableFormules;
    if (!bZUV4_RechercherTexte(t7a, 1, f->NumFormule, std::strlen(f->NumFormule), false)) {
      if (mode == 1) *cr = usZUV4_SoumettreDiagnostic(l, "0106", "");
    } else {
      for (int k = 1; k <= NB_PARAMETRES_FORMULE; ++k) {
        int64_t mot = 0;
        // Column 1 holds the formula number, so parameter k is in column k + 1. The first
        // unreadable column ends the loop and the remaining parameters stay untouched.
        if (!bZUV4_LireEntier(t7a, uint8_t(k + 1), &mot)) break;
        const MotParametre p = stZUV4_MotParametre(int32_t(mot));
        // A value fixed by the table overwrites one already given. A contract parameter is left
        // alone, so if nobody supplied it the presence test that follows finds it absent.
        if (!p.par_contrat) f->Parametres[k - 1] = ParametreL{1, p.fixe};
      }
    }
  }
  ZUV4_TRACE(2, "usZUV4_TestPresenceFormule << OUT");
  return ZUV4_OK;
}

// Returns 1 when the parameter is absent. Bit 0 of *cr is then set in every mode, so the caller
// sees a failure even if submitting the diagnostic returns zero; only mode 1 submits one.
uint8_t usZUV4_TestPresenceParametre(Formule4* f, int indice, const char* nom, ListeDiagnostics4* l,
                                     uint16_t* cr, uint8_t mode) {
  ZUV4_TRACE(2, "usZUV4_TestPresenceParametre (num=%d, nom=%s)", indice, nom);
  if (f->Parametres[indice - 1].bPresent) return 0;
  if (mode == 1) {
    *cr = uint16_t(usZUV4_SoumettreDiagnostic(l, "0104", nom) | 1);
  } else {
    *cr = uint16_t(*cr | 1);
  }
  return 1;
}

// An amount is required only when the percentage applied to it is not zero, and only in mode 1.
// The failure is reported through *cr, not through the return value.
uint16_t usZUV4_TestPresenceMontant(int64_t pourcentage, uint8_t montant_present, const char* nom,
                                    ListeDiagnostics4* l, uint16_t* cr, uint8_t mode) {
  if (pourcentage != 0 && mode == 1 && !montant_present)
    *cr = usZUV4_SoumettreDiagnostic(l, "0105", nom);
  return ZUV4_OK;
}

// Control to run before usZUV4_CalculFormule: it completes the fixed parameters from the table,
// checks that the amounts they need are there, and derives TM. Outside mode 1 it submits no
// diagnostic of its own, but absent parameters still make cr nonzero.
uint16_t usZUV4_ControleCoherenceFormule(Formule4* f, ListeDiagnostics4* l, uint8_t* bProblemePMSS,
                                         uint8_t mode) {
  ZUV4_TRACE(2, "usZUV4_ControleCoherenceFormule >> IN");
  uint16_t cr = ZUV4_OK;
  if (mode == 1 && f->NumFormule[0] == '\0') cr = usZUV4_SoumettreDiagnostic(l, "0103", "");
  usZUV4_TestPresenceFormule(f, l, &cr, mode);
  if (cr == ZUV4_OK) {
    // The loop does not stop at the first gap, so in mode 1 each absent parameter gets its own
    // diagnostic.
    for (int k = 1; k <= NB_PARAMETRES_FORMULE; ++k)
      usZUV4_TestPresenceParametre(f, k, NOMS_PARAMETRES_FORMULE[k], l, &cr, mode);
    if (mode == 1) {
      if (!f->DR.bPresent) cr = usZUV4_SoumettreDiagnostic(l, "0105", "DR");
      if (cr == ZUV4_OK && !f->MRO.bPresent) cr = usZUV4_SoumettreDiagnostic(l, "0105", "MRO");
    }
    if (cr == ZUV4_OK) {
      // These are the percentages whose base involves TR: TR itself, TM (TR less MRO), TMR, and
      // the two RD rates, which apply to the part above TR.
      for (int k : {3, 6, 10, 11, 12})
        usZUV4_TestPresenceMontant(f->Parametres[k - 1].Valeur, f->TR.bPresent,
                                   " Tarif de responsabilité"_w1252.c_str(), l, &cr, mode);
      if (cr == ZUV4_OK)
        usZUV4_TestPresenceMontant(f->Parametres[7].Valeur, f->TC.bPresent, " Tarif de convention", l,
                                   &cr, mode);
    }
    // A missing PMSS is signalled apart from cr so that the caller can decide. The flag is only
    // ever raised here, so it must be cleared beforehand.
    if (f->Parametres[4].Valeur != 0 && !f->PMSS.bPresent) *bProblemePMSS = 1;
    // With TR 8000 and MRO 7000, TM becomes 1000. Any TM set earlier is replaced when the TM
    // percentage is used.
    if (f->Parametres[5].Valeur != 0) f->TM = ParametreL{1, f->TR.Valeur - f->MRO.Valeur};
  }
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_ControleCoherenceFormule cr=0x%04X", cr);
  ZUV4_TRACE(2, "usZUV4_ControleCoherenceFormule << OUT : cr=0x%04X", cr);
  return cr;
}

// Reads the current row of t7a, so the formula must have been found before the call. Unlike
// usZUV4_TestPresenceFormule, it refuses a supplied value for a parameter that the table fixes,
// and it groups all missing contract parameters in one diagnostic.
uint16_t usZUV4_ControleParametreFormule3710(Formule4* f, TableOuverte* t7a, ListeDiagnostics4* l) {
  ZUV4_TRACE(2, "usZUV4_ControleParametreFormule3710 >> IN");
  uint16_t cr = ZUV4_OK;
  bool deplace = false;
  std::string liste;
  for (int k = 1; k <= NB_PARAMETRES_FORMULE && cr == ZUV4_OK; ++k) {
    int64_t mot = 0;
    if (!bZUV4_LireEntier(t7a, uint8_t(k + 1), &mot)) break;
    const MotParametre p = stZUV4_MotParametre(int32_t(mot));
    ParametreL& cible = f->Parametres[k - 1];
    if (!p.par_contrat) {
      if (cible.bPresent) {
        // Remembered so that the function still returns 1 if the diagnostic itself came back as
        // ZUV4_OK.
        deplace = true;
        cr = usZUV4_SoumettreDiagnostic(l, "0112", NOMS_PARAMETRES_FORMULE[k]);
      } else {
        cible = ParametreL{1, p.fixe};
      }
    } else if (!cible.bPresent) {
      // Missing parameters are named by the formula's own label, in column k + 17, and not by the
      // general name. An unreadable label becomes empty but the parameter still counts as missing.
      char libelle[1025];
      if (!bZUV4_LireTexte(t7a, uint8_t(k + 17), libelle, 1024)) libelle[0] = '\0';
      liste += liste.empty() ? " " : ", ";
      liste += libelle;
    }
  }
  if (cr == ZUV4_OK) {
    if (!liste.empty())
      cr = uint16_t(usZUV4_SoumettreDiagnostic(l, "0104", liste.c_str()) | 1);
    else if (deplace)
      cr = 1;
  }
  ZUV4_TRACE(2, "usZUV4_ControleParametreFormule3710 << OUT : cr=0x%04X", cr);
  return cr;
}

// Hundredths of a percent times cents, divided by 1000, gives tenths of a cent: 2500 (25%) of 1001
// cents is 2502, or 250.2 cents. The division truncates toward zero.
int64_t llZUV4_CalculPourcentage(int64_t pourcentage, int64_t montant) {
  if (pourcentage == 0) return 0;
  return montant * pourcentage / 1000;
}

namespace {

// Tenths of a cent to cents: truncated toward zero, plus one when the remainder is above 4.
int64_t arrondir(int64_t dixiemes) {
  // 2504 gives 250 and 2505 gives 251. A negative input has a remainder of zero or below, so it is
  // only truncated: -2507 gives -250.
  const int64_t q = dixiemes / 10;
  return q + (dixiemes - 10 * q > 4 ? 1 : 0);
}

// An absent amount or parameter counts as 0 and so drops out of the sums.
int64_t v(const ParametreL& p) { return p.bPresent ? p.Valeur : 0; }

}  // namespace

// Takes the lesser of what is left to pay (T1) and the contractual sum (T2), then lets a smaller
// positive third term replace it. *resultat is written only if the list is not blocking, so a list
// already blocking on entry leaves it unset even with a return of ZUV4_OK.
uint16_t usZUV4_CalculFormule(ListeDiagnostics4* l, Formule4* f, int64_t* resultat) {
  ZUV4_TRACE(2, "usZUV4_CalculFormule %s", f->NumFormule);
  const int64_t DR = v(f->DR), TR = v(f->TR), MRO = v(f->MRO), MTM = v(f->MTM), DNR = v(f->DNR),
                PA = v(f->PA), TC = v(f->TC), PMSS = v(f->PMSS), TM = v(f->TM);
  const int64_t TAPA = f->TAPA.bPresent ? f->TAPA.Valeur : 0;
  const int64_t TPS = f->TPS.bPresent ? f->TPS.Valeur : 0;
  int64_t p[NB_PARAMETRES_FORMULE + 1] = {};
  for (int k = 1; k <= NB_PARAMETRES_FORMULE; ++k) p[k] = v(f->Parametres[k - 1]);
  ZUV4_TRACE(2, "DR         = %" PRId64, DR);
  ZUV4_TRACE(2, "TR         = %" PRId64, TR);
  ZUV4_TRACE(2, "MRO        = %" PRId64, MRO);
  ZUV4_TRACE(2, "MTM        = %" PRId64, MTM);
  ZUV4_TRACE(2, "DNR        = %" PRId64, DNR);
  ZUV4_TRACE(2, "PA         = %" PRId64, PA);
  ZUV4_TRACE(2, "TAPA determine = %" PRId64, TAPA);
  ZUV4_TRACE(2, "TPS        = %" PRId64, TPS);
  static const char* const FORMATS[NB_PARAMETRES_FORMULE + 1] = {
      nullptr, "Plafond    = %" PRId64, "%%DR        = %" PRId64 "%% %" PRId64,
      "%%TR        = %" PRId64 "%% %" PRId64, "%%MRO       = %" PRId64 "%% %" PRId64,
      "%%PMSS      = %" PRId64 "%% %" PRId64, "%%TM        = %" PRId64 "%% %" PRId64,
      "Forfait    = %" PRId64, "%%TC        = %" PRId64 "%% %" PRId64, "TATP       = %" PRId64,
      "%%TMR       = %" PRId64 "%% %" PRId64, "%%RD Haut   = %" PRId64 "%%", "%%RD Bas    = %" PRId64 "%%",
      "TAPA       = %" PRId64};
  // Bases for the traces only; the calculation below does not read them. Formats with a single
  // number ignore the extra argument.
  const int64_t montants[NB_PARAMETRES_FORMULE + 1] = {0, 0, DR, TR, MRO, PMSS, TM, 0, TC, 0,
                                                       TR - MRO - MTM, 0, 0, 0};
  for (int k = 1; k <= NB_PARAMETRES_FORMULE; ++k)
    if (p[k] != 0) ZUV4_TRACE(2, FORMATS[k], p[k], montants[k]);

  uint16_t cr = ZUV4_OK;
  // The multiplier applied to the final amount. A nonzero parameter 9 makes it 1; otherwise it is
  // TPS, and an absent or zero TPS brings the amount to 0.
  const int64_t m = p[9] != 0 ? 1 : TPS;
  if (DR < MRO) {
    usZUV4_SoumettreDiagnostic(l, "0110", "");
    cr = ZUV4_ERR_INTERNE;
  }
  if (!l->bBloquant) {
    // TAPA comes from f->TAPA, the determined value; parameter 13 is merely traced.
    const int64_t A = DR - MRO - TAPA * PA;
    ZUV4_TRACE(2, "RESULTAT DE  DR-MRO-(PA*TAPA) = %" PRId64, A);
    int64_t T1 = A > 0 ? A : 0;
    // A ceiling of 0 means no ceiling. With DR 10000, MRO 7000, no TAPA and a ceiling of 2000, T1
    // goes from 3000 to 2000.
    if (p[1] != 0) {
      T1 = std::min(T1, p[1]);
      ZUV4_TRACE(2, "PLAFOND = %" PRId64, T1);
    }
    // The flat amount p[7] is in cents and is multiplied by 10 to match the other addends. The sum
    // is rounded once: 5000 (50%) of a TR of 8000 gives S 40000 and T2 4000.
    const int64_t S = llZUV4_CalculPourcentage(p[2], DR) + llZUV4_CalculPourcentage(p[3], TR) +
                      llZUV4_CalculPourcentage(p[4], MRO) + llZUV4_CalculPourcentage(p[5], PMSS) +
                      llZUV4_CalculPourcentage(p[6], TM) + p[7] * 10 +
                      llZUV4_CalculPourcentage(p[8], TC);
    const int64_t T2 = arrondir(S);
    ZUV4_TRACE(2, "RESULTAT DU 2EME TERME = %" PRId64, T2);
    // A negative second term (negative table values) would make the act's amount negative:
    // the lesser-of value stays at 0 or above.
    const int64_t L = std::max<int64_t>(std::min(T1, T2), 0);
    // Starts again from DR - MRO, without the PA deduction of T1, and keeps the part of the total
    // reimbursement that exceeds TR. With the figures above, G is 2000 + 7000 - 8000 = 1000.
    int64_t G = (p[1] != 0 && DR - MRO >= p[1]) ? p[1] : DR - MRO;
    G = std::min(G, T2) + MRO - TR;
    ZUV4_TRACE(2, "%s%" PRId64, "Remboursement contractuel théorique du dépassement="_w1252.c_str(), G);
    // DNR is taken from the actual excess over TR before the cap. With DNR 500 the excess is 1500,
    // so G stays the lesser and H is 1000.
    const int64_t H = std::max<int64_t>(std::min(DR - TR - DNR, G), 0);
    ZUV4_TRACE(2, "%s%" PRId64, "Remboursement autorisé du Dépassement par le haut="_w1252.c_str(), H);
    // Here DNR is taken from the reimbursement itself: the same figures give B 500.
    const int64_t B = std::max<int64_t>(std::min(G - DNR, DR), 0);
    ZUV4_TRACE(2, "%s%" PRId64, "Remboursement autorisé du Dépassement par le bas="_w1252.c_str(), B);
    const int64_t U = llZUV4_CalculPourcentage(p[10], TR - MRO - MTM) +
                      llZUV4_CalculPourcentage(p[11], H) + llZUV4_CalculPourcentage(p[12], B);
    // T3 replaces L only when it is above 0 and not above L. When parameters 10 to 12 are all
    // zero, T3 is 0 and L stands.
    const int64_t T3 = arrondir(U);
    ZUV4_TRACE(2, "RESULTAT DU 3EME TERME = %" PRId64, T3);
    *resultat = (T3 > 0 && T3 <= L) ? m * T3 : m * L;
    ZUV4_TRACE(2, "RESULTAT DU CALCUL DE LA FORMULE = %" PRId64, *resultat);
  }
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_CalculFormule cr=0x%04X", cr);
  ZUV4_TRACE(2, "usZUV4_CalculFormule << OUT : cr=0x%04X", cr);
  return cr;
}

// ---- descriptions ----

uint16_t usZUV4_EcrireDescFormule(DescFormule4* d, TableOuverte* t7a) {
  ZUV4_TRACE(2, "usZUV4_EcrireDescFormule >> IN");
  uint16_t cr = ZUV4_OK;
  // Reads the current row, so the caller must have positioned the table first.
  if (!bZUV4_LireTexte(t7a, 1, d->NumFormule, 3)) {
    d->NumFormule[0] = '\0';
    d->NbParametres = 0;
    cr = ZUV4_ERR_INTERNE;
  }
  if (cr == ZUV4_OK) cr = usZUV4_LireChaineEtendue(t7a, 16, &d->Libelle1);
  if (cr == ZUV4_OK) cr = usZUV4_LireChaineEtendue(t7a, 17, &d->Libelle2);
  if (cr == ZUV4_OK) {
    d->NbParametres = 0;
    // Only contract parameters are described, each in the slot of its own number, so slots can
    // have gaps: parameters 1 and 3 fill slots 0 and 2 while NbParametres is 2.
    for (int k = 1; k <= NB_PARAMETRES_FORMULE && cr == ZUV4_OK; ++k) {
      int64_t mot = 0;
      if (!bZUV4_LireEntier(t7a, uint8_t(k + 1), &mot)) break;
      const MotParametre p = stZUV4_MotParametre(int32_t(mot));
      if (!p.par_contrat) continue;
      ParametreDesc4& s = d->Parametres[k - 1];
      s.Numero = uint16_t(k);
      s.Valeur = p.fixe;
      // Parameters 1 and 7 are amounts in cents, marked 'M'; the others are marked 'P', including
      // 9 and 13.
      s.Nature = (k == 1 || k == 7) ? 'M' : 'P';
      // The record may be reused: the old label is released, and the pointer cleared so that a
      // failed read leaves no dangling address. It must therefore be null or owned by this
      // allocator on entry.
      if (s.Libelle != nullptr) {
        vZUV4_free(s.Libelle);
        s.Libelle = nullptr;
      }
      cr = usZUV4_LireChaineEtendue(t7a, uint8_t(k + 17), &s.Libelle);
      if (cr == ZUV4_OK) ++d->NbParametres;
    }
  }
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_EcrireDescFormule cr=0x%04X", cr);
  ZUV4_TRACE(2, "cr=0x%04X", cr);
  return cr;
}

// A contract type is answered in the same record as a formula, with its code read from column 2
// and no parameters. The table must already be on the wanted row.
uint16_t usZUV4_EcrireDescCType(DescFormule4* d, TableOuverte* t10a) {
  ZUV4_TRACE(2, "usZUV4_EcrireDescCType >> IN");
  uint16_t cr = ZUV4_OK;
  if (!bZUV4_LireTexte(t10a, 2, d->NumFormule, 3)) {
    d->NumFormule[0] = '\0';
    cr = ZUV4_ERR_INTERNE;
  }
  if (cr == ZUV4_OK) cr = usZUV4_LireChaineEtendue(t10a, 16, &d->Libelle1);
  if (cr == ZUV4_OK) cr = usZUV4_LireChaineEtendue(t10a, 16, &d->Libelle2);
  d->NbParametres = 0;
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_EcrireDescCType cr=0x%04X", cr);
  return cr;
}

// Column 15 holds the identifier doubled, with the pec flag in bit 0: identifier 12 is searched as
// 24, then as 25. If both rows exist, the one without the flag wins. *pec is not written when
// neither is found.
bool bZUV4_RechercherFormuleParIdentifiant(TableOuverte* t7a, uint16_t identifiant, bool* pec) {
  if (bZUV4_RechercherEntier(t7a, 15, int64_t(identifiant) * 2, false)) {
    *pec = false;
    return true;
  }
  if (bZUV4_RechercherEntier(t7a, 15, int64_t(identifiant) * 2 + 1, false)) {
    *pec = true;
    return true;
  }
  return false;
}

}  // namespace thelvane::tarif::assureurs
