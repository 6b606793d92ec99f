// Diagnostics and the answer's groups: recording a reason code with its T11 level and label on
// the invoice's or an act's list (T11 opened once per request through the invoice's handle), the
// formula descriptions read from T4, and the writer of each answer group.
//
// Numbers go into the answer sized and checked: an act amount outside 0 to 9,999,999 cents, a
// total outside 0 to 99,999,999, or a T11 level above 9 is an internal error, never a number
// cut or wrapped into its field.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_familles.h"
#include "ecriture_sortie.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

// Upper bounds in cents handed to Sortie::montant: seven digits for the amount of one act, eight
// for a total.
constexpr int64_t MONTANT_ACTE_MAX = 9999999;
constexpr int64_t MONTANT_TOTAL_MAX = 99999999;

// Every reason code the module knows, with its blocking value.
constexpr MotifConnu CODES[] = {
    {"0100", 1}, {"0101", 1}, {"0102", 0}, {"0103", 1}, {"0104", 1}, {"0105", 1}, {"0106", 1},
    {"0107", 0}, {"0108", 1}, {"0109", 0}, {"0110", 1}, {"0111", 1}, {"0112", 1}, {"0200", 1},
    {"0201", 1}, {"0202", 1}, {"0203", 1}, {"0204", 1}, {"0205", 1}, {"0206", 1}, {"0207", 0},
    {"0208", 0}, {"0209", 0}, {"0210", 1}, {"0211", 1}, {"0212", 1}, {"0213", 1}, {"0214", 1},
    {"0216", 1}, {"0217", 1}, {"0218", 1},
};

using Sortie = EcritureSortie<cadre, usSTSA8_EncoderCrSI, STSA8_ERR_INTERNE>;

// Common exit of the group writers. The status is encoded before it is traced, so the trace shows
// the very value the caller receives.
uint16_t fin(const char* routine, uint16_t cr) {
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  STSA8_TRACE(2, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

// Indexed directly by parameter number, which starts at 1; slot 0 is a filler. The order must
// follow the parameter columns of the tables, because these names end up in diagnostics.
const char* const NOMS_PARAMETRES[NB_PARAMETRES + 1] = {
    nullptr,
    "Plafond",
    "Pourcentage DR",
    "Pourcentage TR",
    "Pourcentage montant RO",
    "Pourcentage du PMSS",
    "Pourcentage TM",
    "Montant du forfait",
    "Pourcentage TC",
};

// Shared body of groups 1610, 1620 and 1630, which differ here in their number, field count and
// the field that takes the amount. The fields in between are counted in the group but not written
// here. The entry text is passed separately because its wording varies between the callers.
uint16_t formate16x0(const char* routine, const char* entree, uint16_t numero, uint8_t champs,
                     uint8_t champ_montant_amc, const char* NumPrestation, int64_t MontantAMC,
                     ContexteZone* zout) {
  // The trace shows the low 32 bits as unsigned, so an amount of -1 appears as 4294967295. The
  // range check happens later, in Sortie::montant, on the full 64-bit value.
  STSA8_TRACE(2, "%s (NumPrestation=%s, MontantAMC=%u)", entree, NumPrestation,
              unsigned(uint32_t(MontantAMC)));
  uint16_t cr = Sortie::groupe(zout, numero, champs);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 1, NumPrestation);
  if (cr == STSA8_OK) cr = Sortie::montant(zout, champ_montant_amc, MontantAMC, MONTANT_ACTE_MAX);
  return fin(routine, cr);
}

}  // namespace

// Unlike fin above, this leaves the status as it is and lets the caller choose the trace level of
// the exit line; the error line stays at level 5.
uint16_t usSTSA8_FinRoutine(const char* routine, uint16_t cr, int niveau) {
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  STSA8_TRACE(niveau, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

// Yields null for 0 and for numbers above NB_PARAMETRES, so a caller has to test the result.
const char* pcSTSA8_NomParametre(uint8_t numero) {
  return numero >= 1 && numero <= NB_PARAMETRES ? NOMS_PARAMETRES[numero] : nullptr;
}

// Overwrites the list without freeing labels, so a list already in use must go through
// usSTSA8_LibererDiagnostic first. The address of the T11 handle is kept, and the handle itself
// may still be null: the first diagnostic opens the table.
uint16_t usSTSA8_InitDiagnostic(ListeDiagnosticsA8* l, TableOuverte** t11) {
  *l = ListeDiagnosticsA8{};
  l->TableT11 = t11;
  return STSA8_OK;
}

// Frees the labels the list owns and clears the pointers, so a second call finds nothing to free.
// The count is not reset; the list needs usSTSA8_InitDiagnostic before it is filled afresh.
uint16_t usSTSA8_LibererDiagnostic(ListeDiagnosticsA8* l) {
  for (uint8_t i = 0; i < l->NbreDiag && i < NB_MAX_DIAGNOSTICS; ++i) {
    if (l->Entrees[i].Libelle != nullptr) vSTSA8_free(l->Entrees[i].Libelle);
    l->Entrees[i].Libelle = nullptr;
  }
  return STSA8_OK;
}

// Looks the reason code up in T11, reads its level and label, joins the optional complement to the
// label and appends the result. Up to that last step a failure leaves the list unchanged, because
// the entry is filled once everything has been read.
uint16_t usSTSA8_SoumettreDiagnostic(ListeDiagnosticsA8* l, const char* CodeMotif,
                                     const char* ChaineComplementaire) {
  const char* complement = ChaineComplementaire != nullptr ? ChaineComplementaire : "";
  STSA8_TRACE(2, "usSTSA8_SoumettreDiagnostic >> IN (CodeMotif='%s', ChaineComplementaire='%s')",
              CodeMotif != nullptr ? CodeMotif : "", complement);
  uint16_t cr = STSA8_OK;
  TableOuverte* t11 = nullptr;
  // A full list is refused and nothing is overwritten. Codes longer than the four characters
  // searched for in T11 are refused too.
  if (l->NbreDiag >= NB_MAX_DIAGNOSTICS || CodeMotif == nullptr || std::strlen(CodeMotif) > 4 ||
      l->TableT11 == nullptr) {
    cr = STSA8_ERR_INTERNE;
  } else {
    // The handle is reached through the invoice, so the first diagnostic opens T11 and later ones
    // on the lists sharing that handle reuse it.
    if (*l->TableT11 == nullptr)
      cr = usSTSA8_EncoderCrSI(usSTSSIpkg_OuvrirTable("T11", 100, etat().GTablesCommunes, l->TableT11));
    t11 = *l->TableT11;
  }
  // Besides finding the code in column 1, this places the table on its row; the level and label
  // reads below depend on that position.
  if (cr == STSA8_OK && !bSTSA8_RechercherLigneCF(t11, 1, CodeMotif, 4, false, nullptr))
    cr = STSA8_ERR_INTERNE;
  uint8_t niveau = 0;
  if (cr == STSA8_OK) {
    uint64_t longueur = 0;
    // Column 2 holds the level as one binary byte, not as a digit character.
    if (!bSTSSIpkg_LireLigne(t11, 2, &niveau, 1, &longueur) || longueur != 1) cr = STSA8_ERR_INTERNE;
    // The code text carries the level as one digit: a level above 9 has no place in it.
    else if (niveau > 9) cr = STSA8_ERR_INTERNE;
  }
  char* libelle = nullptr;
  if (cr == STSA8_OK) {
    cr = usSTSA8_LireChaineEtendue(t11, 3, &libelle);
    // usSTSA8_LireChaineEtendue can fail after allocating its buffer and leaves it to the caller,
    // so it has to be freed here.
    if (cr != STSA8_OK && libelle != nullptr) {
      vSTSA8_free(libelle);
      libelle = nullptr;
    }
  }
  if (cr == STSA8_OK && complement[0] != '\0') {
    const std::size_t n1 = std::strlen(libelle), n2 = std::strlen(complement);
    // Room for both texts, the blank between them and the terminator: a label of 16 characters and
    // a complement of 18 need 36 bytes.
    auto* texte = static_cast<char*>(pvSTSA8_malloc(n1 + n2 + 2));
    if (texte == nullptr) {
      cr = STSA8_ERR_MEMOIRE;
    } else {
      std::memcpy(texte, libelle, n1);
      texte[n1] = ' ';
      std::memcpy(texte + n1 + 1, complement, n2 + 1);
    }
    // The bare label is freed whether or not the joined text could be allocated. On failure
    // libelle becomes null and the error status keeps it out of the list.
    vSTSA8_free(libelle);
    libelle = texte;
  }
  if (cr == STSA8_OK) {
    DiagnosticA8& e = l->Entrees[l->NbreDiag];
    e.Niveau = int8_t(niveau);
    // Level 1 with code 0204 gives "1R0204". The check for a level above 9 keeps the prefix at two
    // characters, so the reason code starts at a fixed place.
    std::snprintf(e.CodeDiagnostic, sizeof e.CodeDiagnostic, "%uR%s", unsigned(niveau), CodeMotif);
    // From here the list owns the label, and usSTSA8_LibererDiagnostic frees it.
    e.Libelle = libelle;
    STSA8_TRACE(2, "niveau du diagnostic=%u", unsigned(niveau));
    // A code present in T11 but missing from CODES gives an internal error, although its entry is
    // filled and counted.
    const MotifConnu* connu = motif_connu(CODES, CodeMotif);
    if (connu != nullptr)
      l->bBloquant = connu->bloquant;
    else
      cr = STSA8_ERR_INTERNE;  // counted all the same
    ++l->NbreDiag;
  }
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_SoumettreDiagnostic cr=0x%04X", cr);
  STSA8_TRACE(2, "usSTSA8_SoumettreDiagnostic << OUT : cr=0x%04X", cr);
  return cr;
}

// Names the parameter in the complement of the diagnostic. Number 3 gives "Pourcentage TR", while
// a number outside the table falls back to a generic text ending with the number itself.
uint16_t usSTSA8_SoumettreDiagnosticParametre(ListeDiagnosticsA8* l, const char* CodeMotif,
                                              uint8_t numero) {
  char texte[40];
  if (numero >= 1 && numero <= NB_PARAMETRES)
    std::snprintf(texte, sizeof texte, "%s", NOMS_PARAMETRES[numero]);
  else
    std::snprintf(texte, sizeof texte, "%s%u", "Paramètre n° "_w1252.c_str(), unsigned(numero));
  // A local buffer is enough, because usSTSA8_SoumettreDiagnostic copies the complement into
  // memory of its own.
  return usSTSA8_SoumettreDiagnostic(l, CodeMotif, texte);
}

// Writes one group 3750 per recorded diagnostic and stops at the first failure. A null
// NumPrestation stands for diagnostics that belong to no act.
uint16_t usSTSA8_FormateDiagnostic(const ListeDiagnosticsA8* l, const char* NumPrestation,
                                   ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_FormateDiagnostic >> IN (NbreDiag='%u')", unsigned(l->NbreDiag));
  if (NumPrestation != nullptr)
    STSA8_TRACE(2, "NumPrestation='%s'", NumPrestation);
  else
    STSA8_TRACE(2, "Pas de numero de prestation");
  uint16_t cr = STSA8_OK;
  for (uint8_t i = 0; i < l->NbreDiag && i < NB_MAX_DIAGNOSTICS && cr == STSA8_OK; ++i) {
    const DiagnosticA8& e = l->Entrees[i];
    // Three fields are announced even when there is no act number; field 3 is then simply not
    // written.
    cr = Sortie::groupe(zout, 3750, 3);
    if (cr == STSA8_OK && NumPrestation != nullptr) cr = Sortie::champ(zout, 3, NumPrestation);
    if (cr == STSA8_OK) cr = Sortie::champ(zout, 1, e.CodeDiagnostic);
    if (cr == STSA8_OK) cr = Sortie::champ(zout, 2, e.Libelle);
  }
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_FormateDiagnostic cr=0x%04X", cr);
  STSA8_TRACE(2, "usSTSA8_FormateDiagnostic << OUT : cr=0x%04X", cr);
  return cr;
}

// Overwrites the description without freeing, so it is meant for a new or released one. The
// formula number becomes the string "0" until one is read from T4.
uint16_t usSTSA8_InitDescFormule(DescFormuleA8* d) {
  *d = DescFormuleA8{};
  d->NumFormule[0] = '0';
  for (auto& p : d->Parametres) p.Nature = 'P';
  return STSA8_OK;
}

uint16_t usSTSA8_LibererDescFormule(DescFormuleA8* d) {
  for (char** t : {&d->Libelle1, &d->Libelle2})
    if (*t != nullptr) {
      vSTSA8_free(*t);
      *t = nullptr;
    }
  // Goes over the whole array and not just the first NbParametres slots: when
  // usSTSA8_EcrireDescFormule fails it resets the count to 0, and labels may remain in slots no
  // longer counted.
  for (auto& p : d->Parametres)
    if (p.Libelle != nullptr) {
      vSTSA8_free(p.Libelle);
      p.Libelle = nullptr;
    }
  return STSA8_OK;
}

// Reads a text column of the current row into a new buffer that the caller owns, even when the
// read fails. If the table or column is refused, *texte is not touched, so callers should start
// from a null pointer.
uint16_t usSTSA8_LireChaineEtendue(TableOuverte* table, uint8_t colonne, char** texte) {
  STSA8_TRACE(2, "usSTSA8_LireChaineEtendue >> IN");
  uint16_t cr = STSA8_OK;
  uint64_t largeur = 0;
  if (table == nullptr || table->table == nullptr || colonne == 0 ||
      colonne > table->table->tailles.size()) {
    cr = STSA8_ERR_INTERNE;
  } else {
    // Columns are numbered from 1, hence the shift. One byte more than the column's width is
    // allocated so that the terminator fits when the text fills the column.
    largeur = table->table->tailles[colonne - 1];
    *texte = static_cast<char*>(pvSTSA8_malloc(std::size_t(largeur) + 1));
    if (*texte == nullptr) {
      cr = STSA8_ERR_MEMOIRE;
    } else {
      (*texte)[0] = '\0';
      uint64_t n = 0;
      // A column of width 0 gives an empty string without a read.
      if (largeur > 0) {
        if (!bSTSSIpkg_LireLigne(table, colonne, reinterpret_cast<uint8_t*>(*texte), largeur, &n))
          cr = STSA8_ERR_INTERNE;
        else
          (*texte)[n] = '\0';
      }
    }
  }
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_LireChaineEtendue cr=0x%04X", cr);
  STSA8_TRACE(2, "usSTSA8_LireChaineEtendue << OUT : cr=0x%04X", cr);
  return cr;
}

// Fills the description from the row T4 stands on. It must come from usSTSA8_InitDescFormule:
// labels are stored over the old pointers without freeing them, and parameters are appended from
// the current count.
uint16_t usSTSA8_EcrireDescFormule(DescFormuleA8* d, TableOuverte* t4) {
  STSA8_TRACE(2, "usSTSA8_EcrireDescFormule >> IN");
  uint16_t cr = STSA8_OK;
  uint64_t n = 0;
  // Three characters at most are read, which leaves the fourth byte for the terminator.
  char numero[4] = {};
  if (!bSTSSIpkg_LireLigne(t4, 1, reinterpret_cast<uint8_t*>(numero), 3, &n)) {
    cr = STSA8_ERR_INTERNE;
  } else {
    numero[n] = '\0';
    std::memcpy(d->NumFormule, numero, sizeof numero);
    cr = usSTSA8_LireChaineEtendue(t4, 10, &d->Libelle1);
    if (cr == STSA8_OK) cr = usSTSA8_LireChaineEtendue(t4, 12, &d->Libelle2);
  }
  // Parameter p has its word in column p + 1 and its label in column p + 12, so parameter 1 uses
  // columns 2 and 13. Columns 10 and 12 hold the two formula labels read above.
  for (uint8_t p = 1; p <= NB_PARAMETRES && cr == STSA8_OK; ++p) {
    uint8_t mot[4];
    // A word that cannot be read as four bytes ends the list without an error, and the parameters
    // taken so far stay.
    if (!bSTSSIpkg_LireLigne(t4, uint8_t(p + 1), mot, 4, &n) || n != 4) break;
    int32_t v = 0;
    std::memcpy(&v, mot, 4);  // integer columns come in the host's order
    // The low bit marks a parameter as present, and the value is the word halved: 21 gives 10,
    // while 20 is skipped as absent.
    if ((v & 1) == 0) continue;
    // Present parameters are packed without gaps, so the slot is not the parameter's number. If 1
    // and 3 are present they take slots 0 and 1, and Numero keeps the original number.
    ParametreDescA8& s = d->Parametres[d->NbParametres];
    s.Numero = p;
    s.Valeur = v / 2;
    // Parameters 1 and 7, the ceiling and the flat amount, are marked 'M'; the others are
    // percentages, marked 'P'.
    s.Nature = p == 1 || p == 7 ? 'M' : 'P';
    cr = usSTSA8_LireChaineEtendue(t4, uint8_t(p + 12), &s.Libelle);
    // The slot counts once its label has been read, so a failed one is not exposed to readers of
    // the list.
    if (cr == STSA8_OK) ++d->NbParametres;
  }
  if (cr != STSA8_OK) {
    // A failed description shows no parameters. Labels already read stay in their slots until
    // usSTSA8_LibererDescFormule frees them.
    d->NbParametres = 0;
    STSA8_TRACE(5, "ERREUR usSTSA8_EcrireDescFormule cr=0x%04X", cr);
  }
  STSA8_TRACE(2, "usSTSA8_EcrireDescFormule << OUT : cr=0x%04X", cr);
  return cr;
}

uint16_t usSTSA8_Formate1450(char IdModule, const char* VersModule, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_Formate1450 >> IN (IdModule=%c, VersModule=%s)", IdModule, VersModule);
  uint16_t cr = Sortie::groupe(zout, 1450, 2);
  // A single character has no terminator, so its length of 1 is given explicitly.
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 1, &IdModule, 1);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 2, VersModule);
  return fin("usSTSA8_Formate1450", cr);
}

uint16_t usSTSA8_Formate1610(const char* NumPrestation, int64_t MontantAMC, ContexteZone* zout) {
  // The amount goes into the last of 15 fields here, whereas groups 1620 and 1630 put it in field
  // 10 of 11.
  return formate16x0("usSTSA8_Formate1610", "usSTSA8_Formate1610 >> IN", 1610, 15, 15,
                     NumPrestation, MontantAMC, zout);
}

uint16_t usSTSA8_Formate1620(const char* NumPrestation, int64_t MontantAMC, ContexteZone* zout) {
  return formate16x0("usSTSA8_Formate1620", "usSTSA8_Formate1620 >> in", 1620, 11, 10,
                     NumPrestation, MontantAMC, zout);
}

uint16_t usSTSA8_Formate1630(const char* NumPrestation, int64_t MontantAMC, ContexteZone* zout) {
  return formate16x0("usSTSA8_Formate1630", "usSTSA8_Formate1630 >> IN", 1630, 11, 10,
                     NumPrestation, MontantAMC, zout);
}

// Six fields are announced and the two totals fill 5 and 6. A first total out of range stops the
// writing before the second.
uint16_t usSTSA8_Formate1910(int64_t TotalAMC, int64_t TotalThAMC, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_Formate1910 >> IN (TotalAMC=%" PRId64 ", TotalThAMC=%" PRId64 ")", TotalAMC,
              TotalThAMC);
  uint16_t cr = Sortie::groupe(zout, 1910, 6);
  if (cr == STSA8_OK) cr = Sortie::montant(zout, 5, TotalAMC, MONTANT_TOTAL_MAX);
  if (cr == STSA8_OK) cr = Sortie::montant(zout, 6, TotalThAMC, MONTANT_TOTAL_MAX);
  return fin("usSTSA8_Formate1910", cr);
}

uint16_t usSTSA8_Formate2010(const char* NumPrestation, char Indicateur, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_Formate2010 >> IN (NumPrestation=%s, Indicateur=%c)", NumPrestation,
              Indicateur);
  uint16_t cr = Sortie::groupe(zout, 2010, 2);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 1, NumPrestation);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 2, &Indicateur, 1);
  return fin("usSTSA8_Formate2010", cr);
}

uint16_t usSTSA8_Formate3715(const char* NumPrestation, const char* LibelleValorise,
                             ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_Formate3715 >> IN (NumPrestation=%s)", NumPrestation);
  uint16_t cr = Sortie::groupe(zout, 3715, 2);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 1, NumPrestation);
  // Without a label the group still goes out, carrying the act number alone.
  if (cr == STSA8_OK && LibelleValorise != nullptr) cr = Sortie::champ(zout, 2, LibelleValorise);
  return fin("usSTSA8_Formate3715", cr);
}

// Writes the formula's description as five fixed fields followed by four per parameter: number,
// label, nature and value.
uint16_t usSTSA8_Formate3760(const char* NumPrestation, const DescFormuleA8* d, ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_Formate3760 >> IN");
  // Capping the count keeps the loop inside Parametres, and the same n serves for the size of the
  // group and for field 5, so the two agree.
  const unsigned n = d->NbParametres > NB_PARAMETRES ? NB_PARAMETRES : d->NbParametres;
  STSA8_TRACE(2, "Formule=%s", d->Libelle2 != nullptr ? d->Libelle2 : "");
  // With two parameters the group has 4 * 2 + 5 = 13 fields: the first parameter takes 6 to 9 and
  // the second 10 to 13.
  uint16_t cr = Sortie::groupe(zout, 3760, 4 * n + 5);
  if (cr == STSA8_OK && NumPrestation != nullptr) cr = Sortie::champ(zout, 1, NumPrestation);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 2, d->NumFormule);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 3, d->Libelle1);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 4, d->Libelle2);
  char texte[24];
  std::snprintf(texte, sizeof texte, "%u", n);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 5, texte);
  for (unsigned k = 0; k < n && cr == STSA8_OK; ++k) {
    const ParametreDescA8& p = d->Parametres[k];
    // Values set by usSTSA8_EcrireDescFormule are halves of 32-bit words, so this narrowing does
    // not change them.
    const int32_t valeur = int32_t(uint32_t(uint64_t(p.Valeur)));
    STSA8_TRACE(2, "Parametre=%s (val=%d)", p.Libelle != nullptr ? p.Libelle : "", valeur);
    std::snprintf(texte, sizeof texte, "%u", unsigned(p.Numero));
    cr = Sortie::champ(zout, uint8_t(6 + 4 * k), texte);
    if (cr == STSA8_OK) cr = Sortie::champ(zout, uint8_t(7 + 4 * k), p.Libelle);
    if (cr == STSA8_OK) cr = Sortie::champ(zout, uint8_t(8 + 4 * k), &p.Nature, 1);
    // A value of 0 is not written, whatever the parameter, and its field stays unset. The later
    // parameters keep their places because field numbers are computed from k.
    if (cr == STSA8_OK && valeur != 0) {
      std::snprintf(texte, sizeof texte, "%d", valeur);
      cr = Sortie::champ(zout, uint8_t(9 + 4 * k), texte);
    } else if (cr == STSA8_OK) {
      STSA8_TRACE(2, "%s", "Valeur 0 masquée pour parametre Plafond ou Forfait"_w1252.c_str());
    }
  }
  return fin("usSTSA8_Formate3760", cr);
}

// The four texts are optional: a null one leaves its field out, while the group still announces
// five. The module's letter is written in every case.
uint16_t usSTSA8_Formate3780(char IdModule, const char* VersionModule, const char* VersionTables,
                             const char* Variante, const char* Commentaire, ContexteZone* zout) {
  // Null texts are replaced by empty ones for the trace, since passing null to %s is undefined.
  STSA8_TRACE(2, "usSTSA8_Formate3780 >> IN (IdentModule=%c, VersionModule=%s, VersionTables=%s, Variante=%s)",
              IdModule, VersionModule != nullptr ? VersionModule : "",
              VersionTables != nullptr ? VersionTables : "", Variante != nullptr ? Variante : "");
  uint16_t cr = Sortie::groupe(zout, 3780, 5);
  if (cr == STSA8_OK) cr = Sortie::champ(zout, 1, &IdModule, 1);
  if (cr == STSA8_OK && VersionModule != nullptr) cr = Sortie::champ(zout, 2, VersionModule);
  if (cr == STSA8_OK && VersionTables != nullptr) cr = Sortie::champ(zout, 3, VersionTables);
  if (cr == STSA8_OK && Variante != nullptr) cr = Sortie::champ(zout, 4, Variante);
  if (cr == STSA8_OK && Commentaire != nullptr) cr = Sortie::champ(zout, 5, Commentaire);
  return fin("usSTSA8_Formate3780", cr);
}

}  // namespace thelvane::tarif::familles
