// The family formulas: an act's formula checked against its T4 line (known, every parameter
// valued by the table, the act's group 3710 or the card, the amounts it needs present), its
// amount computed with the cap and the rounding, and its label with the parameter values
// written in.
//
// Amounts are cents, rates hundredths of a percent. Amount = min(Q, DR - MRO capped by parameter
// 1), Q being the sum of the terms amount x rate / 1000 (tenths of a cent, each truncated) plus
// the lump sum x 10, divided by 10 and rounded half up. The label's "$n" stands for parameter n
// divided by 100; the valued label has 72 characters of room over its base, and a label that
// would grow past that room is a table fault (0xDFE5), never written past its buffer.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_familles.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

// Values a family formula and computes the amount it gives. usSTSA8_CalculerMontantAMC copies the
// amounts into the act's FormuleA8, has usSTSA8_ControleCoherenceFormule complete it from T4, then
// calls usSTSA8_CalculFormule. That structure is the shared state: the check leaves in it the
// parameter values, TM and the base label, and the calculation takes them without checking
// presence again, so the order cannot be reversed. Within the check, a statut and a stop flag pass
// from test to test, and once the flag is set the later tests do nothing.
constexpr std::size_t MARGE_LIBELLE = 72;

bool bloquant(const ListeDiagnosticsA8* l) { return l->bBloquant != 0; }

// Column `colonne` of the current T4 line as the 4-byte word of a parameter.
bool lire_mot(TableOuverte* t4, uint8_t colonne, int32_t* mot) {
  uint8_t octets[4];
  uint64_t n = 0;
  // A column of another length is refused like a failed read, and *mot is then left as it was;
  // both callers stop at the first such column.
  if (!bSTSSIpkg_LireLigne(t4, colonne, octets, sizeof octets, &n) || n != 4) return false;
  std::memcpy(mot, octets, 4);  // integer columns come in the host's order
  return true;
}

// n counts from 1, so p(f, 8) reads Parametres[7]. The presence flag is not looked at, so presence
// has to be established beforehand.
int64_t p(const FormuleA8* f, int n) { return f->Parametres[n - 1].Valeur; }

// The label with the values of its parameters written in, into a counted block.
uint16_t valoriser_libelle(const FormuleA8* f, char** sortie) {
  STSA8_TRACE(2, "%s\"%s\"", "Base du libelle avec param valorisés = "_w1252.c_str(), f->Libelle);
  const std::size_t base = std::strlen(f->Libelle);
  // The last byte is for the terminator. Twelve "$1" make a base of 24 and a capacity of 97.
  const std::size_t capacite = base + MARGE_LIBELLE + 1;
  auto* texte = static_cast<char*>(pvSTSA8_malloc(capacite));
  if (texte == nullptr) return STSA8_ERR_MEMOIRE;
  std::memcpy(texte, f->Libelle, base + 1);
  std::size_t longueur = base;
  // After a replacement or a removal i stays put, so the character that moved into its place is
  // examined too. "$0$9$$1" loses "$0", then "$9", then "$$", and ends as "1". An inserted value
  // holds no dollar sign, so it is simply walked over.
  for (std::size_t i = 0; i < longueur;) {
    if (texte[i] != '$') {
      ++i;
      continue;
    }
    const char suivant = texte[i + 1];
    // One digit only is read: "$10" is parameter 1 followed by a 0. At the end of the text suivant
    // is the terminator, which was copied with the base.
    if (suivant >= '1' && suivant <= '8') {
      const int64_t v = p(f, suivant - '0');
      char valeur[48];
      // Whole values are written without decimals: 10000 gives "100" and 1250 gives "12.50".
      if (v % 100 == 0)
        std::snprintf(valeur, sizeof valeur, "%" PRId64, v / 100);
      else
        std::snprintf(valeur, sizeof valeur, "%.2f", double(float(v) / 100));
      const std::size_t n = std::strlen(valeur);
      // The new length must stay below the capacity to leave the terminator its byte. The test is
      // made at each insertion, so a label is refused even if a later removal would have shortened
      // it again.
      if (longueur - 2 + n >= capacite) {
        STSA8_TRACE(5, "ERREUR libelle de formule trop long pour ses valeurs : %s", f->Libelle);
        vSTSA8_free(texte);
        return STSA8_ERR_INTERNE;
      }
      // The tail moves first, or a value longer than two characters would overwrite it. The count
      // is the longueur - i - 2 characters after the "$n" plus the terminator.
      std::memmove(texte + i + n, texte + i + 2, longueur - i - 1);
      std::memcpy(texte + i, valeur, n);
      longueur = longueur - 2 + n;
    } else {
      // A dollar sign not followed by a parameter number goes, with what follows it.
      const std::size_t retire = suivant == '\0' ? 1 : 2;
      // A final "$" is removed alone, since taking two characters would count the terminator as
      // text: "fin $" becomes "fin ".
      std::memmove(texte + i, texte + i + retire, longueur - i - retire + 1);
      longueur -= retire;
    }
  }
  STSA8_TRACE(2, "%s%s", "Libelle valorisé de la formule = "_w1252.c_str(), texte);
  *sortie = texte;
  return STSA8_OK;
}

}  // namespace

uint16_t usSTSA8_CalculerMontantAMC(ActeA8* a, FactureA8* f, uint8_t* bProblemePMSS,
                                    uint8_t bLogiqueCarte) {
  STSA8_TRACE(1, "usSTSA8_CalculMontantAMC >> IN");
  FormuleA8& formule = a->Formule;
  // Only present amounts are copied, so an absent one leaves the formula's own value and flag in
  // force.
  if (a->DR.bPresent) formule.DR = a->DR;
  if (a->TR.bPresent) formule.TR = a->TR;
  if (a->MRO.bPresent) formule.MRO = a->MRO;
  if (a->TC.bPresent) formule.TC = a->TC;
  if (f->PMSS.bPresent) formule.PMSS = f->PMSS;
  uint16_t cr = usSTSA8_ControleCoherenceFormule(&formule, &a->Diagnostics, &f->Diagnostics,
                                                 bProblemePMSS, bLogiqueCarte);
  // An OK code is not enough: a missing PMSS is reported by its flag alone. That flag is only ever
  // raised in this code, so a value of 1 left by an earlier call also prevents the calculation.
  if (cr == STSA8_OK && !bloquant(&a->Diagnostics) && !bloquant(&f->Diagnostics) && !*bProblemePMSS) {
    ParametreL montant{};
    cr = usSTSA8_CalculFormule(&a->Diagnostics, &formule, &montant, &a->LibelleValorise);
    // The amount stays absent when the calculation meets a blocking diagnostic, even with an OK
    // code; the act then keeps its previous MontantAMC and flags.
    if (cr == STSA8_OK && montant.bPresent) {
      a->MontantAMC = montant;
      a->bCalculeParFormule = 1;
      a->bVersionTableUtilisee = 1;
    }
  }
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_CalculMontantAMC cr=0x%04X", cr);
  STSA8_TRACE(1, "usSTSA8_CalculMontantAMC << OUT : cr=0x%04X", cr);
  return cr;
}

// The returned code is OK in both outcomes; a missing parameter shows only through *statut and
// *bArret. An index past the table of parameters is ignored.
uint16_t usSTSA8_TestPresenceParametre(FormuleA8* f, uint8_t indice, const char* nom,
                                       ListeDiagnosticsA8* acte, uint16_t* statut, uint8_t* bArret) {
  if (*bArret || indice >= NB_PARAMETRES) return STSA8_OK;
  const ParametreL& v = f->Parametres[indice];
  if (v.bPresent) {
    STSA8_TRACE(2, "usSTSA8_TestPresenceParametre (num=%u, nom=%s valeur=%d)", indice + 1u, nom,
                int(v.Valeur));
  } else {
    STSA8_TRACE(2, "usSTSA8_TestPresenceParametre (num=%u, nom=%s absent)", indice + 1u, nom);
    *statut = usSTSA8_SoumettreDiagnostic(acte, "0104", nom);
    *bArret = 1;
  }
  return STSA8_OK;
}

// taux only says whether the amount is needed, so a zero rate lets an absent amount pass.
uint16_t usSTSA8_TestPresenceMontant(int64_t taux, uint8_t bPresent, const char* nom,
                                     ListeDiagnosticsA8* acte, uint16_t* statut, uint8_t* bArret) {
  if (*bArret || taux == 0 || bPresent) return STSA8_OK;
  *statut = usSTSA8_SoumettreDiagnostic(acte, "0105", nom);
  *bArret = 1;
  return STSA8_OK;
}

uint16_t usSTSA8_TestPresenceFormule(FormuleA8* f, ListeDiagnosticsA8* acte,
                                     ListeDiagnosticsA8* facture, uint16_t* statut,
                                     uint8_t* bArret, uint8_t bLogiqueCarte) {
  STSA8_TRACE(2, "usSTSA8_TestPresenceFormule >> IN");
  if (*bArret) return usSTSA8_FinRoutine("usSTSA8_TestPresenceFormule", STSA8_OK);
  // This error leaves *bArret at 0, which is why the caller must also look at the returned code.
  if (f->TableT4 == nullptr) return usSTSA8_FinRoutine("usSTSA8_TestPresenceFormule", STSA8_ERR_INTERNE);
  // T4 is opened on first need and the handle stays in *TableT4 for the following calls; nothing
  // here closes it.
  if (*f->TableT4 == nullptr) {
    const uint16_t cr =
        usSTSA8_EncoderCrSI(usSTSSIpkg_OuvrirTable("T4", 0, etat().GTablesCommunes, f->TableT4));
    if (cr != STSA8_OK) {
      *statut = cr;
      *bArret = 1;
      return usSTSA8_FinRoutine("usSTSA8_TestPresenceFormule", cr);
    }
  }
  TableOuverte* t4 = *f->TableT4;
  if (!bSTSA8_RechercherLigneCF(t4, 1, f->NumFormule, 3, false, nullptr)) {
    *statut = usSTSA8_SoumettreDiagnostic(acte, "0106", "");
    *bArret = 1;
    return usSTSA8_FinRoutine("usSTSA8_TestPresenceFormule", STSA8_OK);
  }
  // Tested after the search, so an unknown formula gives 0106 even if a parameter error was
  // recorded.
  if (f->ParametreErrone.bPresent) {
    *statut = usSTSA8_SoumettreDiagnosticParametre(acte, "0112", f->ParametreErrone.Valeur);
    *bArret = 1;
    return usSTSA8_FinRoutine("usSTSA8_TestPresenceFormule", STSA8_OK);
  }
  if (!bLogiqueCarte) {
    // Parameter n is in column n + 1. An even word is twice the value fixed by the table (2500
    // gives 1250); an odd one leaves the value to the act. Parametres must hold only the act's
    // values on entry: those set here would be refused with 0112 on a second pass.
    for (uint8_t n = 1; n <= NB_PARAMETRES; ++n) {
      int32_t mot = 0;
      if (!lire_mot(t4, uint8_t(n + 1), &mot)) break;
      if (mot % 2 != 0) continue;
      ParametreL& v = f->Parametres[n - 1];
      if (v.bPresent) {
        // The table fixes it: the act may not give it.
        *statut = usSTSA8_SoumettreDiagnosticParametre(acte, "0112", n);
        *bArret = 1;
      } else {
        v = ParametreL{1, mot / 2};
      }
    }
  } else {
    const StructureZoneCommune& carte = f->ArgumentsCarte;
    // Bounds the reads in the card's array, whatever count the card announces.
    const uint16_t nombre = carte.NbParametres < NB_PARAMETRES ? carte.NbParametres : NB_PARAMETRES;
    uint16_t pris = 0;
    for (uint8_t n = 1; n <= NB_PARAMETRES; ++n) {
      int32_t mot = 0;
      if (!lire_mot(t4, uint8_t(n + 1), &mot)) break;
      ParametreL& v = f->Parametres[n - 1];
      // Card values are taken in order by the odd columns. If only columns 3 and 6 are odd, the
      // first card value goes to parameter 2 and the second to parameter 5.
      if (mot % 2 == 0) {
        v = ParametreL{1, mot / 2};
      } else if (pris < nombre) {
        v = ParametreL{1, carte.Parametres[pris++].Valeur};
      } else {
        // The card has run out: the parameter is made absent, and the presence test that follows
        // stops on it with 0104.
        v = ParametreL{};
        break;
      }
    }
    // The unbounded count is compared, so three values for two free parameters give 0218, as do
    // values beyond the last parameter. It goes to the invoice's list, not the act's.
    if (carte.NbParametres > pris) {
      *statut = usSTSA8_SoumettreDiagnostic(facture, "0218", "");
      *bArret = 1;
    }
  }
  uint16_t cr = STSA8_OK;
  if (!*bArret) {
    // The formula owns its label. The pointer is cleared before the read so that a failure cannot
    // leave it on a freed block.
    if (f->Libelle != nullptr) vSTSA8_free(f->Libelle);
    f->Libelle = nullptr;
    cr = usSTSA8_LireChaineEtendue(t4, 11, &f->Libelle);
  }
  return usSTSA8_FinRoutine("usSTSA8_TestPresenceFormule", cr);
}

uint16_t usSTSA8_ControleCoherenceFormule(FormuleA8* f, ListeDiagnosticsA8* acte,
                                          ListeDiagnosticsA8* facture, uint8_t* bProblemePMSS,
                                          uint8_t bLogiqueCarte) {
  STSA8_TRACE(2, "usSTSA8_ControleCoherenceFormule >> IN");
  uint16_t statut = STSA8_OK;
  uint8_t arret = 0;
  if (f->NumFormule[0] == '\0')
    return usSTSA8_FinRoutine("usSTSA8_ControleCoherenceFormule", usSTSA8_SoumettreDiagnostic(acte, "0103", ""));
  // A T4 line whose label cannot be read fails the act like a T4 that cannot be opened.
  const uint16_t lecture = usSTSA8_TestPresenceFormule(f, acte, facture, &statut, &arret, bLogiqueCarte);
  // The stop flag is tested first because a diagnostic leaves lecture at OK and its code in
  // statut.
  if (arret) return usSTSA8_FinRoutine("usSTSA8_ControleCoherenceFormule", statut);
  if (lecture != STSA8_OK) return usSTSA8_FinRoutine("usSTSA8_ControleCoherenceFormule", lecture);
  for (uint8_t n = 1; n <= NB_PARAMETRES && !arret; ++n)
    usSTSA8_TestPresenceParametre(f, uint8_t(n - 1), pcSTSA8_NomParametre(n), acte, &statut, &arret);
  // DR and MRO are required whatever the parameters, since their difference limits the amount in
  // every formula.
  if (!arret && !f->DR.bPresent) {
    statut = usSTSA8_SoumettreDiagnostic(acte, "0105", "Dépense réelle"_w1252.c_str());
    arret = 1;
  }
  if (!arret && !f->MRO.bPresent) {
    statut = usSTSA8_SoumettreDiagnostic(acte, "0105", "Montant remboursable par l'AMO");
    arret = 1;
  }
  // TR serves parameter 3 directly and parameter 6 through TM. The two are joined by a logical or,
  // because a sum of rates of opposite sign could be zero.
  usSTSA8_TestPresenceMontant(p(f, 3) != 0 || p(f, 6) != 0, f->TR.bPresent,
                              "Tarif de responsabilité"_w1252.c_str(), acte, &statut, &arret);
  usSTSA8_TestPresenceMontant(p(f, 8), f->TC.bPresent, "Tarif de convention", acte, &statut, &arret);
  if (!arret && p(f, 5) != 0 && !f->PMSS.bPresent) {
    *bProblemePMSS = 1;
    arret = 1;
  }
  // TR is known to be present here. With TR 5000 and MRO 3500, TM is 1500. If parameter 6 is zero
  // TM stays as it was, and its term is zero anyway.
  if (!arret && p(f, 6) != 0) {
    f->TM = ParametreL{1, f->TR.Valeur - f->MRO.Valeur};
    STSA8_TRACE(2, "TM=%d", int(f->TM.Valeur));
  }
  return usSTSA8_FinRoutine("usSTSA8_ControleCoherenceFormule", statut);
}

// 1234 cents at 3335 give 4115.39, kept as 4115 tenths of a cent. Truncation is towards zero, for
// negative rates too.
int64_t usSTSA8_CalculPourcentage(int64_t taux, ParametreL montant) {
  if (taux == 0) return 0;
  const double terme = double(montant.Valeur) * double(taux) / 1000.0;
  STSA8_TRACE(2, "%lf", terme);
  return int64_t(terme);
}

uint16_t usSTSA8_CalculFormule(ListeDiagnosticsA8* acte, FormuleA8* f, ParametreL* montant,
                               char** LibelleValorise) {
  STSA8_TRACE(2, "usSTSA8_CalculFormule %s >> IN", f->NumFormule);
  STSA8_TRACE(2, "DR  =%d", int(f->DR.Valeur));
  STSA8_TRACE(2, "MRO =%d", int(f->MRO.Valeur));
  if (p(f, 1) != 0) STSA8_TRACE(2, "Plafond=%d", int(p(f, 1)));
  if (p(f, 2) != 0) STSA8_TRACE(2, "%%DR    =%d%% %d", int(p(f, 2)), int(f->DR.Valeur));
  if (p(f, 3) != 0) STSA8_TRACE(2, "%%TR    =%d%% %d", int(p(f, 3)), int(f->TR.Valeur));
  if (p(f, 4) != 0) STSA8_TRACE(2, "%%MRO   =%d%% %d", int(p(f, 4)), int(f->MRO.Valeur));
  if (p(f, 5) != 0) STSA8_TRACE(2, "%%PMSS  =%d%% %d", int(p(f, 5)), int(f->PMSS.Valeur));
  if (p(f, 6) != 0) STSA8_TRACE(2, "%%TM    =%d%% %d", int(p(f, 6)), int(f->TM.Valeur));
  if (p(f, 7) != 0) STSA8_TRACE(2, "Forfait=%d", int(p(f, 7)));
  if (p(f, 8) != 0) STSA8_TRACE(2, "%%TC    =%d%% %d", int(p(f, 8)), int(f->TC.Valeur));
  *montant = ParametreL{};
  uint16_t cr = STSA8_OK;
  int64_t reste = f->DR.Valeur - f->MRO.Valeur;
  STSA8_TRACE(2, "DR-MRO=%d", int(reste));
  // If 0110 does not make the list blocking, the calculation goes on with a negative limit and
  // ends at 0.
  if (reste < 0) {
    cr = usSTSA8_SoumettreDiagnostic(acte, "0110", "");
    if (bloquant(acte)) return usSTSA8_FinRoutine("usSTSA8_CalculFormule", cr);
  } else if (bloquant(acte)) {
    return usSTSA8_FinRoutine("usSTSA8_CalculFormule", STSA8_OK);
  }
  // Zero means no cap, not a cap of zero; a cap above DR - MRO changes nothing.
  if (p(f, 1) != 0) {
    if (p(f, 1) < reste) reste = p(f, 1);
    STSA8_TRACE(2, "Plafond=%d", int(reste));
  }
  const int64_t s = usSTSA8_CalculPourcentage(p(f, 2), f->DR) + usSTSA8_CalculPourcentage(p(f, 3), f->TR) +
                    usSTSA8_CalculPourcentage(p(f, 4), f->MRO) + usSTSA8_CalculPourcentage(p(f, 5), f->PMSS) +
                    usSTSA8_CalculPourcentage(p(f, 6), f->TM) + p(f, 7) * 10 +
                    usSTSA8_CalculPourcentage(p(f, 8), f->TC);
  // 4112 gives 411 and 4115 gives 412. A negative sum has no positive remainder, so it is never
  // rounded up.
  int64_t q = s / 10;
  if (s - 10 * q > 4) ++q;
  STSA8_TRACE(2, "Terme de droite=%d", int(q));
  int64_t resultat = q < reste ? q : reste;
  if (resultat < 0) {
    STSA8_TRACE(2, "%s%d%s", "Montant négatif ("_w1252.c_str(), int(resultat), ") forcé à 0"_w1252.c_str());
    resultat = 0;
  }
  if (!bloquant(acte)) {
    *montant = ParametreL{1, resultat};
    STSA8_TRACE(2, "Resultat du calcul de la formule = %d", int(resultat));
    // The old label goes even when the formula has none, so it cannot stay beside a new amount.
    // *LibelleValorise must therefore be null or a block of this allocator.
    if (*LibelleValorise != nullptr) vSTSA8_free(*LibelleValorise);
    *LibelleValorise = nullptr;
    if (f->Libelle != nullptr && f->Libelle[0] != '\0') {
      const uint16_t c = valoriser_libelle(f, LibelleValorise);
      // The amount stays set when the label fails; the error code is what makes
      // usSTSA8_CalculerMontantAMC leave it aside.
      if (c != STSA8_OK) cr = c;
    }
  }
  return usSTSA8_FinRoutine("usSTSA8_CalculFormule", cr);
}

}  // namespace thelvane::tarif::familles
