// Diagnostics and the answer zone: recording a reason code with its TD4 level and label on the
// invoice's or an act's list, and writing the answer's groups (act amounts, forcing indicators,
// formulas, descriptions, totals, module identification, diagnostics).
//
// Numbers go into the answer sized and checked: an act amount outside 0 to 9,999,999 cents, a
// total outside 0 to 99,999,999, or a TD4 level above 9 is an internal error, never a number
// cut or wrapped into its field.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_assureurs.h"
#include "ecriture_sortie.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

namespace {

constexpr int64_t MONTANT_ACTE_MAX = 9999999;
constexpr int64_t MONTANT_TOTAL_MAX = 99999999;

// Every reason code the module knows, with its blocking value.
constexpr MotifConnu CODES[] = {
    {"0100", 1}, {"0101", 1}, {"0102", 1}, {"0103", 1}, {"0104", 1}, {"0105", 1}, {"0106", 1},
    {"0107", 0}, {"0108", 1}, {"0109", 0}, {"0110", 1}, {"0112", 1}, {"0500", 0}, {"0502", 1},
    {"0503", 0}, {"0504", 0}, {"0505", 1}, {"0506", 0}, {"0507", 1}, {"0510", 1}, {"0511", 1},
    {"0512", 1}, {"0513", 0}, {"0514", 1}, {"0515", 1}, {"0516", 1}, {"0517", 1}, {"0518", 1},
    {"0519", 1}, {"0520", 1}, {"0521", 1}, {"0522", 0}, {"0523", 1}, {"0524", 0}, {"0525", 1},
    {"0526", 1}, {"0527", 0}, {"0528", 0}, {"0529", 0}, {"0530", 0}, {"0531", 0}, {"0532", 1},
};

using Sortie = EcritureSortie<cadre, usZUV4_TranscrireCRSI, ZUV4_ERR_INTERNE>;

// Lets a writer trace its exit, with an error line when needed, and return its code in one
// statement.
uint16_t fin(const char* routine, uint16_t cr) {
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  ZUV4_TRACE(2, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

}  // namespace

// Overwrites the whole list without freeing labels, so a list already in use goes through
// usZUV4_LibererDiagnostic first.
uint16_t usZUV4_InitDiagnostic(ListeDiagnostics4* l) {
  *l = ListeDiagnostics4{};
  return ZUV4_OK;
}

// Releases the labels allocated by usZUV4_SoumettreDiagnostic. The pointers become null, so a
// second call frees nothing twice; the count and the codes stay, and usZUV4_InitDiagnostic is what
// makes the list empty again.
uint16_t usZUV4_LibererDiagnostic(ListeDiagnostics4* l) {
  for (uint8_t i = 0; i < l->NbreDiag && i < NB_MAX_DIAGNOSTICS; ++i) {
    if (l->Entrees[i].Libelle != nullptr) vZUV4_free(l->Entrees[i].Libelle);
    l->Entrees[i].Libelle = nullptr;
  }
  return ZUV4_OK;
}

// Looks the code up in TD4 and appends one entry whose label is the TD4 text followed directly by
// the complement; a caller that wants a separator must put it in the complement. The list owns the
// label. A failure before the entry is filled leaves the list unchanged.
uint16_t usZUV4_SoumettreDiagnostic(ListeDiagnostics4* l, const char* CodeMotif,
                                    const char* ChaineComplementaire) {
  const char* complement = ChaineComplementaire != nullptr ? ChaineComplementaire : "";
  ZUV4_TRACE(2, "usZUV4_SoumettreDiagnostic >> IN (CodeMotif='%s', ChaineComplementaire='%s')",
             CodeMotif, complement);
  uint16_t cr = ZUV4_OK;
  TableOuverte* td4 = nullptr;
  char* libelle = nullptr;
  // A full list is an error: no earlier entry is replaced.
  if (l->NbreDiag >= NB_MAX_DIAGNOSTICS || CodeMotif == nullptr || std::strlen(CodeMotif) != 4) {
    cr = ZUV4_ERR_INTERNE;
  } else {
    cr = usZUV4_TranscrireCRSI(usSTSSIpkg_OuvrirTable("TD4", 100, cadre().package, &td4));
  }
  // The reference is formed even when the list is full, so the index falls back to 0 to stay
  // inside the array; nothing is written through it then, as cr already holds an error.
  Diagnostic4& e = l->Entrees[l->NbreDiag < NB_MAX_DIAGNOSTICS ? l->NbreDiag : 0];
  uint8_t niveau = 0;
  if (cr == ZUV4_OK &&
      !bSTSSIpkg_RechercherLigne(td4, 1, reinterpret_cast<const uint8_t*>(CodeMotif), 4, false, nullptr))
    cr = ZUV4_ERR_INTERNE;
  if (cr == ZUV4_OK) {
    uint64_t longueur = 0;
    if (!bSTSSIpkg_LireLigne(td4, 2, &niveau, 1, &longueur) || longueur != 1) cr = ZUV4_ERR_INTERNE;
    // The code text carries the level as one digit: a level above 9 has no place in it.
    else if (niveau > 9) cr = ZUV4_ERR_INTERNE;
  }
  if (cr == ZUV4_OK) cr = usZUV4_LireChaineEtendue(td4, 3, &libelle);
  if (cr == ZUV4_OK) {
    const std::size_t n1 = std::strlen(libelle), n2 = std::strlen(complement);
    auto* texte = static_cast<char*>(pvZUV4_malloc(n1 + n2 + 1));
    if (texte == nullptr) {
      cr = ZUV4_ERR_MEMOIRE;
    } else {
      std::memcpy(texte, libelle, n1);
      std::memcpy(texte + n1, complement, n2 + 1);
      e.Niveau = int8_t(niveau);
      // The level, a fixed 4, then the reason code: level 2 with "0514" gives "240514".
      std::snprintf(e.CodeDiagnostic, sizeof e.CodeDiagnostic, "%u4%s", unsigned(niveau), CodeMotif);
      e.Libelle = texte;
      ZUV4_TRACE(2, "niveau du diagnostic=%u", unsigned(niveau));
      const MotifConnu* connu = motif_connu(CODES, CodeMotif);
      if (connu != nullptr)
        l->bBloquant = connu->bloquant;
      else
        cr = ZUV4_ERR_INTERNE;  // counted all the same
      // The entry is counted even for a code outside CODES, because its label is already allocated
      // and usZUV4_LibererDiagnostic frees only counted entries.
      ++l->NbreDiag;
    }
  }
  // The entry has its own joined copy, so the text read from TD4 is released on success and
  // failure alike.
  if (libelle != nullptr) vZUV4_free(libelle);
  vSTSSIpkg_FermerTable(&td4);
  cr = usZUV4_TranscrireCRSI(cr);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_SoumettreDiagnostic cr=0x%04X", cr);
  ZUV4_TRACE(2, "cr=0x%04X", cr);
  return cr;
}

// Writes one group 3750 per entry and stops at the first failure. NumPrestation is the act's
// number, or null for the invoice's list; field 3 is then left unwritten.
uint16_t usZUV4_FormateDiagnostic(const ListeDiagnostics4* l, const char* NumPrestation,
                                  ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_FormateDiagnostic >> IN (NbreDiag='%u')", unsigned(l->NbreDiag));
  if (NumPrestation != nullptr)
    ZUV4_TRACE(2, "NumPrestation='%s'", NumPrestation);
  else
    ZUV4_TRACE(2, "Pas de numero de prestation");
  uint16_t cr = ZUV4_OK;
  for (uint8_t i = 0; i < l->NbreDiag && i < NB_MAX_DIAGNOSTICS && cr == ZUV4_OK; ++i) {
    const Diagnostic4& e = l->Entrees[i];
    cr = Sortie::groupe(zout, 3750, 3);
    if (cr == ZUV4_OK) cr = Sortie::champ(zout, 1, e.CodeDiagnostic);
    if (cr == ZUV4_OK) cr = Sortie::champ(zout, 2, e.Libelle);
    if (cr == ZUV4_OK && NumPrestation != nullptr) cr = Sortie::champ(zout, 3, NumPrestation);
  }
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_FormateDiagnostic cr=0x%04X", cr);
  ZUV4_TRACE(2, "cr=0x%04X", cr);
  return cr;
}

// Builds the group from nothing: 13 fields are declared and only field 5 is filled.
// usZUV4_FormaterZout uses it when the input has no group 1321 to copy.
uint16_t usZUV4_Formate1321(const char* DonneesAMC2, ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_Formate1321 >> IN (DonneesAMC2=%s)", DonneesAMC2);
  uint16_t cr = Sortie::groupe(zout, 1321, 13);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 5, DonneesAMC2);
  return fin("usZUV4_Formate1321", cr);
}

uint16_t usZUV4_Formate1450(char IdModule, const char* VersModule, ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_Formate1450 >> IN (IdModule='%c', VersModule=%s)", IdModule, VersModule);
  uint16_t cr = Sortie::groupe(zout, 1450, 2);
  // IdModule is a single character with no terminator, so its length is passed.
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 1, &IdModule, 1);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 2, VersModule);
  return fin("usZUV4_Formate1450", cr);
}

uint16_t usZUV4_Formate16x0(uint16_t numero, const char* NumPrestation, int64_t MontantAMC,
                            ContexteZone* zout) {
  char routine[24];
  std::snprintf(routine, sizeof routine, "usZUV4_Formate%u", unsigned(numero));
  // The travel indemnity's writer has always traced its entry without a blank before the
  // parenthesis; readers of the module's traces search for that line as it is.
  ZUV4_TRACE(2, numero == 1620 ? "%s >> IN(NumPrestation='%s', MontantAMC=%" PRId64 ")"
                               : "%s >> IN (NumPrestation='%s', MontantAMC=%" PRId64 ")",
             routine, NumPrestation, MontantAMC);
  // Group 1610 has 16 fields with the amount in field 15; the other groups written here have 12
  // with the amount in field 10.
  const bool acte = numero == 1610;
  uint16_t cr = Sortie::groupe(zout, numero, acte ? 16 : 12);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 1, NumPrestation);
  if (cr == ZUV4_OK) cr = Sortie::montant(zout, acte ? 15 : 10, MontantAMC, MONTANT_ACTE_MAX);
  return fin(routine, cr);
}

uint16_t usZUV4_Formate1910(int64_t TotalAMC, int64_t TotalThAMC, ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_Formate1910 >> IN (TotalAMC=%" PRId64 ", TotalThAMC=%" PRId64 ")", TotalAMC,
             TotalThAMC);
  uint16_t cr = Sortie::groupe(zout, 1910, 6);
  if (cr == ZUV4_OK) cr = Sortie::montant(zout, 6, TotalAMC, MONTANT_TOTAL_MAX);
  if (cr == ZUV4_OK) cr = Sortie::montant(zout, 5, TotalThAMC, MONTANT_TOTAL_MAX);
  return fin("usZUV4_Formate1910", cr);
}

uint16_t usZUV4_Formate2010(const char* NumPrestation, uint8_t Indicateur, ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_Formate2010 >> IN (NumPrestation=%s, Indicateur=%u)", NumPrestation,
             unsigned(Indicateur));
  uint16_t cr = Sortie::groupe(zout, 2010, 2);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 1, NumPrestation);
  // An unset indicator is written as an empty field, not as "0".
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 2, Indicateur ? "1" : "", Indicateur ? 1 : 0);
  return fin("usZUV4_Formate2010", cr);
}

uint16_t usZUV4_Formate3710(const char* NumPrestation, const Formule4* formule, ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_Formate3710 >> IN (IdPrestation=%s, IdFormule=%c)", NumPrestation,
             formule->NumFormule[0] != '\0' ? formule->NumFormule[0] : ' ');
  unsigned n = 0;
  // The group's size is needed before its fields, so the present parameters are counted first.
  for (const auto& p : formule->Parametres) n += p.bPresent ? 1 : 0;
  // Three leading fields and a number and value pair per present parameter: two parameters give 7
  // fields.
  uint16_t cr = Sortie::groupe(zout, 3710, 2 * n + 3);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 1, NumPrestation);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 2, formule->NumFormule);
  char texte[24];
  std::snprintf(texte, sizeof texte, "%u", n);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 3, texte);
  uint8_t k = 4;
  for (int i = 0; i < NB_PARAMETRES_FORMULE && cr == ZUV4_OK; ++i) {
    if (!formule->Parametres[i].bPresent) continue;
    // The number written is the parameter's place in the array plus one, so gaps show: with the
    // first and third present, fields 4 to 7 hold 1, its value, 3 and its value. k moves only for
    // present ones.
    std::snprintf(texte, sizeof texte, "%d", i + 1);
    cr = Sortie::champ(zout, k++, texte);
    std::snprintf(texte, sizeof texte, "%" PRId64, formule->Parametres[i].Valeur);
    if (cr == ZUV4_OK) cr = Sortie::champ(zout, k++, texte);
  }
  return fin("usZUV4_Formate3710", cr);
}

uint16_t usZUV4_Formate3760(const char* NumPrestation, const DescFormule4* d, ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_Formate3760 >> IN");
  // Bounds both the declared size and the loop, so no field is written past 4 * n + 5. Two
  // parameters give 13 fields, in blocks at 6 and 10.
  const unsigned n = d->NbParametres > NB_PARAMETRES_FORMULE ? NB_PARAMETRES_FORMULE : d->NbParametres;
  uint16_t cr = Sortie::groupe(zout, 3760, 4 * n + 5);
  if (cr == ZUV4_OK && NumPrestation != nullptr) cr = Sortie::champ(zout, 1, NumPrestation);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 2, d->NumFormule);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 3, d->Libelle1);
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 4, d->Libelle2);
  char texte[24];
  std::snprintf(texte, sizeof texte, "%u", unsigned(d->NbParametres));
  if (cr == ZUV4_OK) cr = Sortie::champ(zout, 5, texte);
  unsigned k = 6, ecrits = 0;
  for (int i = 0; i < NB_PARAMETRES_FORMULE && ecrits < n && cr == ZUV4_OK; ++i) {
    const ParametreDesc4& p = d->Parametres[i];
    // Number 0 marks an unused slot: it is skipped and takes no block of fields.
    if (p.Numero == 0) continue;
    ++ecrits;
    std::snprintf(texte, sizeof texte, "%u", unsigned(p.Numero));
    cr = Sortie::champ(zout, uint8_t(k), texte);
    if (cr == ZUV4_OK) cr = Sortie::champ(zout, uint8_t(k + 1), p.Libelle);
    if (cr == ZUV4_OK) cr = Sortie::champ(zout, uint8_t(k + 2), &p.Nature, 1);
    // A zero value is left unwritten; k still advances by 4, so the next parameter keeps its
    // place.
    if (cr == ZUV4_OK && p.Valeur != 0) {
      std::snprintf(texte, sizeof texte, "%" PRId64, p.Valeur);
      cr = Sortie::champ(zout, uint8_t(k + 3), texte);
    } else if (cr == ZUV4_OK) {
      ZUV4_TRACE(2, "%s", "Valeur 0 masquée pour parametre Plafond ou Forfait"_w1252.c_str());
    }
    k += 4;
  }
  return fin("usZUV4_Formate3760", cr);
}

// Writes the answer in a fixed order: invoice groups 111, 1321 and 1450, then for each act its
// amount, group 2010, formula, descriptions and diagnostics, then the invoice's descriptions,
// totals and diagnostics. cr stops it at the first failure, and groups already written stay in
// zout. zin serves as a reading cursor and is moved.
uint16_t usZUV4_FormaterZout(Facture4* f, ContexteZone* zout, ContexteZone* zin) {
  ZUV4_TRACE(1, "usZUV4_FormaterZout >> IN");
  vSTSSIzon_PositionnerDebutZone(zin);
  uint16_t cr = ZUV4_OK;
  uint8_t champs = 0;
  if (f->bZCCIllisible) cr = Sortie::groupe(zout, 111, 1);
  if (cr == ZUV4_OK && f->bFormater1321) {
    if (bSTSSIzon_AtteindreGroupe(zin, 1321, &champs)) {
      // The copied group keeps its other fields as received; field 5 alone is replaced.
      cr = usZUV4_TranscrireCRSI(usSTSSIzon_CopierGroupe(zout, zin));
      if (cr == ZUV4_OK) cr = Sortie::champ(zout, 5, f->DonneesAMC2);
    } else {
      cr = usZUV4_Formate1321(f->DonneesAMC2, zout);
    }
  }
  if (cr == ZUV4_OK && f->bFormater1450) {
    char version[8];
    // The high part of the package version follows a fixed 04: version 0x0312 gives 3 and "0403".
    // Without a package the text is "0400".
    const unsigned majeure = cadre().package != nullptr ? unsigned(cadre().package->version >> 8) : 0;
    std::snprintf(version, sizeof version, "%02u%02u", 4u, majeure);
    cr = usZUV4_Formate1450('4', version, zout);
  }
  for (Acte4* a = f->Actes; a != nullptr && cr == ZUV4_OK; a = a->Suivant) {
    if (a->bFormaterMontant) {
      cr = usZUV4_Formate16x0(a->NumGroupe, a->NumPrestation, a->MontantAMC.Valeur, zout);
      // Moves zin to the act's group in the input, from where group 2010 is searched below.
      bSTSSIzon_AtteindreGroupe(zin, a->NumGroupe, &champs);
    }
    if (cr == ZUV4_OK && a->bFormater2010) {
      // The further group 2010 is copied only when it is this act's (its field 1 names the act,
      // compared as an integer): another act's group would carry this act's indicator under the
      // other act's number.
      ContexteZone suivant;
      // Searched on a copy: if the group found is another act's, zin must stay where it is for
      // that act's turn.
      vSTSSIzon_DupliquerContexte(&suivant, zin);
      char numero[5] = {};
      uint64_t longueur = 0;
      if (bSTSSIzon_AtteindreGroupe(&suivant, 2010, &champs) &&
          bSTSSIzon_LireChamp(&suivant, 1, reinterpret_cast<uint8_t*>(numero), 4, &longueur) &&
          llZUV4_Convertir(numero) == llZUV4_Convertir(a->NumPrestation)) {
        // usSTSSIzon_CopierGroupe copies the group zin stands on, so zin takes the matched
        // position first.
        vSTSSIzon_DupliquerContexte(zin, &suivant);
        cr = usZUV4_TranscrireCRSI(usSTSSIzon_CopierGroupe(zout, zin));
        if (cr == ZUV4_OK)
          cr = Sortie::champ(zout, 2, a->bIndicateurForcage ? "1" : "", a->bIndicateurForcage ? 1 : 0);
      } else {
        cr = usZUV4_Formate2010(a->NumPrestation, a->bIndicateurForcage, zout);
      }
    }
    if (cr == ZUV4_OK && a->bFormater3710) cr = usZUV4_Formate3710(a->NumPrestation, &a->Formule, zout);
    if (a->bDescFormules)
      for (const DescFormule4* d = a->DescFormules; d != nullptr && cr == ZUV4_OK; d = d->Suivant)
        cr = usZUV4_Formate3760(a->NumPrestation, d, zout);
    // An act's diagnostics carry its number in field 3 and close its part of the answer.
    if (cr == ZUV4_OK) cr = usZUV4_FormateDiagnostic(&a->Diagnostics, a->NumPrestation, zout);
  }
  if (f->bDescFormules)
    for (const DescFormule4* d = f->DescFormules; d != nullptr && cr == ZUV4_OK; d = d->Suivant)
      cr = usZUV4_Formate3760(nullptr, d, zout);
  // The same amount fills both fields of group 1910.
  if (cr == ZUV4_OK && f->bTotalCalcule)
    cr = usZUV4_Formate1910(f->TotalAMC.Valeur, f->TotalAMC.Valeur, zout);
  if (cr == ZUV4_OK) cr = usZUV4_FormateDiagnostic(&f->Diagnostics, nullptr, zout);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_FormaterZout cr=0x%04X", cr);
  ZUV4_TRACE(1, "usZUV4_FormaterZout << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::assureurs
