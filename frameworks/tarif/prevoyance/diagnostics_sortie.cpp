// Diagnostics and the answer zone: recording a motive with its TD8 level and text on the
// invoice's or an act's list, and writing the answer's groups (card data zone 2, module
// identification, act amounts, forcing indicators, formula wordings, formula list, total,
// diagnostics).
//
// Numbers go into the answer sized and checked: an act amount outside 0 to 9,999,999 cents, a
// total outside 0 to 99,999,999, or a TD8 level above 9 is an internal error, never a number cut
// or wrapped into its field. The answer's writing reports its first failing group, so that an
// answer missing a part is never handed over as a success.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "cp1252.h"
#include "ecriture_sortie.h"
#include "etat_prevoyance.h"

namespace thelvane::tarif::prevoyance {

using namespace thelvane::cp1252;

namespace {

// Limit in cents, 99,999.99 euros, that formate16x0 hands to Sortie::montant for each act amount.
constexpr int64_t MONTANT_ACTE_MAX = 9999999;
constexpr int64_t MONTANT_TOTAL_MAX = 99999999;
// Longest formula wording without its terminator; usZUV8_Formate3715 sizes its buffer one byte
// larger, 1024.
constexpr std::size_t LONGUEUR_LIBELLE_FORMULE = 1023;

// Every motive the module knows, with the blocking value its list takes.
constexpr MotifConnu CODES[] = {
    {"0100", 1}, {"0101", 1}, {"0102", 0}, {"0103", 1}, {"0104", 1}, {"0105", 1}, {"0106", 1},
    {"0107", 0}, {"0108", 1}, {"0109", 0}, {"0110", 1}, {"0111", 1}, {"0112", 1}, {"0113", 1},
    {"0300", 1}, {"0301", 1}, {"0303", 1}, {"0304", 0}, {"0305", 0}, {"0306", 1}, {"0307", 0},
    {"0308", 1}, {"0309", 0}, {"0310", 1}, {"0311", 0}, {"0312", 0}, {"0313", 1}, {"0314", 1},
    {"0315", 0}, {"0316", 1}, {"0317", 1}, {"0318", 1},
};

using Sortie = EcritureSortie<cadre, usZUV8_TranscrireCRSI, ZUV8_ERR_INTERNE>;

// Common exit of the group writers: a failure gets an extra trace line at level 5, the exit line
// is traced in both cases, and the status comes back unchanged so that a writer can end on one
// return.
uint16_t fin(const char* routine, uint16_t cr) {
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  ZUV8_TRACE(2, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

// Lets writing go on after a failure without losing it: once cr holds an error, later statuses are
// dropped, whether they are successes or other errors.
void garder_premier(uint16_t& cr, uint16_t c) {
  if (cr == ZUV8_OK) cr = c;
}

// Builds group 1321 from nothing, with only the last of its five fields filled.
// usZUV8_FormaterZout uses it when the input has no such group to copy.
uint16_t formate1321(const char* DonneesAMC2, ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_Formate1321 (DonneesAMC2=%s)", DonneesAMC2);
  uint16_t cr = Sortie::groupe(zout, 1321, 5);
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 5, DonneesAMC2);
  return fin("usZUV8_Formate1321", cr);
}

uint16_t formate1450(char IdModule, const char* VersModule, ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_Formate1450 >> IN (IdModule='%c', VersModule=%s)", IdModule, VersModule);
  uint16_t cr = Sortie::groupe(zout, 1450, 2);
  // IdModule is a single character with no terminator behind it, so its length of 1 has to be
  // given.
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 1, &IdModule, 1);
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 2, VersModule);
  return fin("usZUV8_Formate1450", cr);
}

// Serves both act layouts. The group number comes from the act itself, so the answer carries the
// same kind of group as the act, and the trace name is built from it, for example
// usZUV8_Formate1610.
uint16_t formate16x0(const Acte8* a, ContexteZone* zout) {
  char routine[24];
  std::snprintf(routine, sizeof routine, "usZUV8_Formate%u", unsigned(a->NumGroupe));
  ZUV8_TRACE(2, "%s >> IN (NumPrestation='%s', MontantAMC=%" PRId64 ")", routine, a->NumPrestation,
             a->MontantAMC.Valeur);
  // The layout decides the size and the rank of the amount: 16 fields with the amount in field 15
  // for 1610, 12 fields with the amount in field 10 otherwise. The two choices must change
  // together.
  const bool g1610 = a->NumGroupe == 1610;
  uint16_t cr = Sortie::groupe(zout, a->NumGroupe, g1610 ? 16 : 12);
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 1, a->NumPrestation);
  if (cr == ZUV8_OK) cr = Sortie::montant(zout, g1610 ? 15 : 10, a->MontantAMC.Valeur, MONTANT_ACTE_MAX);
  return fin(routine, cr);
}

uint16_t formate2010(const char* NumPrestation, ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_Formate2010 >> IN (NumPrestation=%s, Indicateur=%c)", NumPrestation, ' ');
  uint16_t cr = Sortie::groupe(zout, 2010, 2);
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 1, NumPrestation);
  // The indicator is written as an empty field of length 0; the blank in the trace above only
  // stands for it.
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 2, "", 0);
  return fin("usZUV8_Formate2010", cr);
}

uint16_t formate1910(int64_t TotalAMC, int64_t TotalThAMC, ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_Formate1910 >> IN(TotalAMC=%" PRId64 ", TotalThAMC=%" PRId64 ")", TotalAMC,
             TotalThAMC);
  uint16_t cr = Sortie::groupe(zout, 1910, 6);
  // Fields are addressed by rank, so field 6 can be written before field 5.
  if (cr == ZUV8_OK) cr = Sortie::montant(zout, 6, TotalAMC, MONTANT_TOTAL_MAX);
  if (cr == ZUV8_OK) cr = Sortie::montant(zout, 5, TotalThAMC, MONTANT_TOTAL_MAX);
  return fin("usZUV8_Formate1910", cr);
}

}  // namespace

// Resets the list without releasing anything. On a list that already holds texts it would lose
// their only pointers; usZUV8_LibererDiagnostic is the call for that case.
uint16_t usZUV8_InitDiagnostic(ListeDiagnostics8* l) {
  *l = ListeDiagnostics8{};
  return ZUV8_OK;
}

// Releases the texts the list owns, then empties it. As the count returns to zero, a second call
// finds nothing to free.
uint16_t usZUV8_LibererDiagnostic(ListeDiagnostics8* l) {
  // The second bound keeps the loop inside Entrees even if the count were larger than the array.
  for (uint8_t i = 0; i < l->NbreDiag && i < NB_MAX_DIAGNOSTICS; ++i)
    if (l->Entrees[i].Libelle != nullptr) vZUV8_free(l->Entrees[i].Libelle);
  *l = ListeDiagnostics8{};
  return ZUV8_OK;
}

// Finds the motive in column 1 of TD8, takes the level from column 2 and the text from column 3,
// and appends one entry whose text is the TD8 text followed by the complement. A null complement
// counts as empty. Up to the allocation of the joined text, a failure leaves the list as it was.
uint16_t usZUV8_SoumettreDiagnostic(ListeDiagnostics8* l, const char* CodeMotif,
                                    const char* ChaineComplementaire) {
  const char* complement = ChaineComplementaire != nullptr ? ChaineComplementaire : "";
  ZUV8_TRACE(2, "usZUV8_SoumettreDiagnostic >> IN (CodeMotif='%s', ChaineComplementaire='%s')",
             CodeMotif != nullptr ? CodeMotif : "", complement);
  uint16_t cr = ZUV8_OK;
  TableOuverte* td8 = nullptr;
  char* texte_td8 = nullptr;
  // The null test must come before strlen. Exactly four characters are required because the search
  // below compares a key of four bytes.
  if (l->NbreDiag >= NB_MAX_DIAGNOSTICS || CodeMotif == nullptr || std::strlen(CodeMotif) != 4)
    cr = ZUV8_ERR_INTERNE;
  else
    cr = usZUV8_TranscrireCRSI(usSTSSIpkg_OuvrirTable("TD8", 100, cadre().package, &td8));
  uint8_t niveau = 0;
  if (cr == ZUV8_OK &&
      !bSTSSIpkg_RechercherLigne(td8, 1, reinterpret_cast<const uint8_t*>(CodeMotif), 4, false, nullptr))
    cr = ZUV8_ERR_INTERNE;
  if (cr == ZUV8_OK) {
    uint64_t longueur = 0;
    // The level is read as one raw byte, not as text, so a column of another length is refused.
    if (!bSTSSIpkg_LireLigne(td8, 2, &niveau, 1, &longueur) || longueur != 1)
      cr = ZUV8_ERR_INTERNE;
    // The code carries the level as one digit: a level above 9 has no place in it.
    else if (niveau > 9)
      cr = ZUV8_ERR_INTERNE;
  }
  if (cr == ZUV8_OK) cr = usZUV8_LireChaineEtendue(td8, 3, &texte_td8);
  if (cr == ZUV8_OK) {
    const std::size_t n1 = std::strlen(texte_td8), n2 = std::strlen(complement);
    // One block holds both texts and the terminator: 20 and 5 characters take 26 bytes.
    auto* texte = static_cast<char*>(pvZUV8_malloc(n1 + n2 + 1));
    if (texte == nullptr) {
      cr = ZUV8_ERR_MEMOIRE;
    } else {
      std::memcpy(texte, texte_td8, n1);
      // The extra byte copies the complement's terminator, which closes the joined text even when
      // the complement is empty.
      std::memcpy(texte + n1, complement, n2 + 1);
      Diagnostic8& e = l->Entrees[l->NbreDiag];
      e.Niveau = niveau;
      // The code is the level digit, the digit 8 and the motive: level 2 with motive 0103 gives
      // 280103.
      std::snprintf(e.CodeDiagnostic, sizeof e.CodeDiagnostic, "%u8%s", unsigned(niveau), CodeMotif);
      // From here the list owns the block, and usZUV8_LibererDiagnostic gives it back.
      e.Libelle = texte;
      ZUV8_TRACE(2, "niveau du diagnostic=%u", unsigned(niveau));
      const MotifConnu* connu = motif_connu(CODES, CodeMotif);
      if (connu != nullptr)
        l->bBloquant = connu->bloquant;
      else
        cr = ZUV8_ERR_INTERNE;  // counted all the same
      // The count also grows for a motive absent from CODES, although the call then returns an
      // error. Without it the text just stored would be out of reach of the release loop and the
      // next entry would overwrite its pointer.
      ++l->NbreDiag;
    }
  }
  // The TD8 text is only a working copy. It is released on success and on failure alike, since the
  // entry keeps the joined text.
  if (texte_td8 != nullptr) vZUV8_free(texte_td8);
  vSTSSIpkg_FermerTable(&td8);
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_SoumettreDiagnostic cr=0x%04X", cr);
  ZUV8_TRACE(2, "usZUV8_SoumettreDiagnostic << OUT : cr=0x%04X", cr);
  return cr;
}

// Raises the invoice's flag as soon as one act has a blocking list, and stops there. The flag is
// never lowered here, and usZUV8_FormaterZout reads it, so this check has to run before the answer
// is written.
uint16_t usZUV8_ControlerDiagnostic(Facture8* f) {
  ZUV8_TRACE(2, "usZUV8_ControlerDiagnostic >> IN");
  for (const Acte8* a = f->Actes; a != nullptr && !f->bActeBloque; a = a->Suivant)
    if (a->Diagnostics.bBloquant) f->bActeBloque = 1;
  ZUV8_TRACE(2, "usZUV8_ControlerDiagnostic << OUT cr=0x%04X", ZUV8_OK);
  return ZUV8_OK;
}

// Writes one group 3750 per entry. A null numeroPrestation stands for the invoice's own list:
// field 3 is then left unwritten, while the group keeps its three fields.
uint16_t usZUV8_FormateDiagnostic(const ListeDiagnostics8* l, const char* numeroPrestation,
                                  ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_FormateDiagnostic (NbreDiag='%u')", unsigned(l->NbreDiag));
  if (numeroPrestation != nullptr)
    ZUV8_TRACE(2, "NumPrestation='%s'", numeroPrestation);
  else
    ZUV8_TRACE(5, "Pas de numero de prestation");
  uint16_t cr = ZUV8_OK;
  for (uint8_t i = 0; i < l->NbreDiag && i < NB_MAX_DIAGNOSTICS; ++i) {
    const Diagnostic8& e = l->Entrees[i];
    uint16_t c = Sortie::groupe(zout, 3750, 3);
    if (c == ZUV8_OK && numeroPrestation != nullptr) c = Sortie::champ(zout, 3, numeroPrestation);
    if (c == ZUV8_OK) c = Sortie::champ(zout, 1, e.CodeDiagnostic);
    if (c == ZUV8_OK) c = Sortie::champ(zout, 2, e.Libelle);
    garder_premier(cr, c);  // the next entries are still written
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_FormateDiagnostic cr=0x%04X", cr);
  ZUV8_TRACE(2, "usZUV8_FormateDiagnostic << OUT cr=0x%04X", cr);
  return cr;
}

// Words an act's formula from its parameters, which are held in hundredths. Pieces follow the
// order of PIECES and the ceiling comes last; absent or zero parameters are skipped. DR 7000 with
// TR 3000 gives "70% DR +30% TR ", trailing blank included.
void vZUV8_LibelleFormule(const Acte8* a, char* texte, std::size_t taille) {
  struct Piece {
    int type;
    const char* entier;
    const char* decimal;
  };
  // Each row pairs a format for whole values with one for two decimals. DR, the first row, has no
  // forced sign; the others show a plus so that they read as additions to what precedes.
  static const Piece PIECES[] = {
      {P_DR, "%" PRId64 "%% DR ", "%.2f%% DR "},       {P_TR, "%+" PRId64 "%% TR ", "%+.2f%% TR "},
      {P_MRO, "%+" PRId64 "%% MRO ", "%+.2f%% MRO "},  {P_PMSS, "%+" PRId64 "%% PMSS ", "%+.2f%% PMSS "},
      {P_TM, "%+" PRId64 "%% TM ", "%+.2f%% TM "},     {FORFAIT, "%+" PRId64 " euros ", "%+.2f euros "},
      {P_TC, "%+" PRId64 "%% TC ", "%+.2f%% TC "},     {P_MTM, "%+" PRId64 "%% MTM ", "%+.2f%% MTM "},
      {P_DNR, "%+" PRId64 "%% DNR ", "%+.2f%% DNR "},  {P_PA, "%+" PRId64 "%% PA ", "%+.2f%% PA "},
  };
  // The whole formats take the value on 64 bits: a parameter past 32 bits is worded whole.
  static const auto plafond_entier = ", plafonné à %" PRId64 " euros"_w1252;
  static const auto plafond_decimal = ", plafonné à %.2f euros"_w1252;
  // With no room even for a terminator nothing is written; this also keeps taille - 1 from
  // wrapping around to a huge limit.
  if (taille == 0) return;
  const std::size_t limite = taille - 1 < LONGUEUR_LIBELLE_FORMULE ? taille - 1 : LONGUEUR_LIBELLE_FORMULE;
  std::string t;
  auto ajouter = [&](const char* entier, const char* decimal, int64_t v) {
    char piece[96];
    // A value that is a multiple of 100 is worded without decimals: 10000 gives 100, 12550 gives
    // 125.50.
    if (v % 100 == 0)
      std::snprintf(piece, sizeof piece, entier, v / 100);
    else
      std::snprintf(piece, sizeof piece, decimal, double(v) / 100);
    t += piece;
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  for (const auto& p : PIECES) {
    const ParametreL& v = a->Parametres[p.type];
    if (v.bPresent && v.Valeur != 0) ajouter(p.entier, p.decimal, v.Valeur);
  }
  const ParametreL& pl = a->Parametres[PLAFOND];
  if (pl.bPresent && pl.Valeur != 0) ajouter(plafond_entier.c_str(), plafond_decimal.c_str(), pl.Valeur);
#pragma GCC diagnostic pop
  // The cut counts bytes. Windows-1252 uses one byte per character, so an accented letter cannot
  // be split.
  if (t.size() > limite) t.resize(limite);
  // When no DR piece opens the wording, the leading plus becomes a blank: TR 3000 alone gives "
  // 30% TR ". The length does not change.
  if (!t.empty() && t[0] == '+') t[0] = ' ';
  // The limit left room for the terminator, so size plus one fits in the caller's buffer.
  std::memcpy(texte, t.c_str(), t.size() + 1);
}

uint16_t usZUV8_Formate3715(const Acte8* a, ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_Formate3715 >> IN (IdPrestation=%s)", a->NumPrestation);
  char texte[LONGUEUR_LIBELLE_FORMULE + 1];
  vZUV8_LibelleFormule(a, texte, sizeof texte);
  uint16_t cr = Sortie::groupe(zout, 3715, 2);
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 1, a->NumPrestation);
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 2, texte);
  return fin("usZUV8_Formate3715", cr);
}

// Describes one formula: five fixed fields, then four per parameter (number, label, nature,
// value). Two parameters make a group of 13 fields. Null labels are written as empty texts.
uint16_t usZUV8_Formate3760(const char* numeroPrestation, const DescFormule8* d, ContexteZone* zout) {
  ZUV8_TRACE(2, "usZUV8_Formate3760 >> IN");
  // The count is capped once, and the capped value serves for the group size, field 5 and the
  // loop, so the three agree and Parametres is not read past NB_TYPES.
  const unsigned n = d->NbParametres <= NB_TYPES ? d->NbParametres : NB_TYPES;
  uint16_t cr = Sortie::groupe(zout, 3760, 5 + 4 * n);
  if (cr == ZUV8_OK && numeroPrestation != nullptr) cr = Sortie::champ(zout, 1, numeroPrestation);
  // strnlen stops at three characters, so a number that fills its three places needs no
  // terminator.
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 2, d->NumFormule, strnlen(d->NumFormule, 3));
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 3, d->Libelle1 != nullptr ? d->Libelle1 : "");
  ZUV8_TRACE(2, "Formule=%s", d->Libelle2 != nullptr ? d->Libelle2 : "");
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 4, d->Libelle2 != nullptr ? d->Libelle2 : "");
  char nombre[24];
  std::snprintf(nombre, sizeof nombre, "%u", n);
  if (cr == ZUV8_OK) cr = Sortie::champ(zout, 5, nombre);
  for (unsigned i = 0; i < n && cr == ZUV8_OK; ++i) {
    const ParametreDesc8& p = d->Parametres[i];
    const char* libelle = p.Libelle != nullptr ? p.Libelle : "";
    ZUV8_TRACE(2, "Parametre=%s (val=%d)", libelle, int(p.Valeur));
    std::snprintf(nombre, sizeof nombre, "%u", unsigned(p.Numero));
    // Ranks follow from the index: the first parameter takes fields 6 to 9, the second 10 to 13.
    cr = Sortie::champ(zout, uint8_t(6 + 4 * i), nombre);
    if (cr == ZUV8_OK) cr = Sortie::champ(zout, uint8_t(7 + 4 * i), libelle);
    if (cr == ZUV8_OK) cr = Sortie::champ(zout, uint8_t(8 + 4 * i), &p.Nature, 1);
    // A zero value leaves the parameter's fourth field unwritten; only a trace tells of it.
    if (cr == ZUV8_OK && p.Valeur != 0) {
      std::snprintf(nombre, sizeof nombre, "%" PRId64, p.Valeur);
      cr = Sortie::champ(zout, uint8_t(9 + 4 * i), nombre);
    } else if (cr == ZUV8_OK) {
      ZUV8_TRACE(2, "%s", "Valeur 0 masquée pour parametre Plafond ou Forfait"_w1252.c_str());
    }
  }
  return fin("usZUV8_Formate3760", cr);
}

// Writes the groups in the answer's order and goes on after a failed one, returning the first
// failure. The caller must therefore test the status and not judge by the zone's content.
uint16_t usZUV8_FormaterZout(Facture8* f, uint16_t porteeAppel, ContexteZone* zout, ContexteZone* zin) {
  ZUV8_TRACE(2, "usZUV8_FormaterZout >> IN");
  uint16_t cr = ZUV8_OK;
  // Reading restarts at the beginning so that the search for group 1321 covers the whole input
  // zone.
  vSTSSIzon_PositionnerDebutZone(zin);
  if (f->bFormater1321) {
    uint8_t champs = 0;
    if (bSTSSIzon_AtteindreGroupe(zin, 1321, &champs)) {
      // Copying the input's group carries over its other fields; only field 5 is then replaced by
      // the computed data.
      uint16_t c = usZUV8_TranscrireCRSI(usSTSSIzon_CopierGroupe(zout, zin));
      if (c == ZUV8_OK) c = Sortie::champ(zout, 5, f->DonneesAMC2);
      garder_premier(cr, c);
    } else {
      garder_premier(cr, formate1321(f->DonneesAMC2, zout));
    }
  }
  // Any one of three cases brings the module identification: a computed total, a non-zero call
  // scope with nothing blocked on the invoice or its acts, or an H as third character of
  // DonneesAMC2.
  if (f->bTotalCalcule || (porteeAppel != 0 && !f->Diagnostics.bBloquant && !f->bActeBloque) ||
      f->DonneesAMC2[2] == 'H') {
    char version[8];
    cadre().texte_version_package(version);
    garder_premier(cr, formate1450('8', version, zout));
  }
  for (const Acte8* a = f->Actes; a != nullptr; a = a->Suivant) {
    if (a->bAEcrire) {
      garder_premier(cr, formate16x0(a, zout));
      if (a->bForcageSupprime) garder_premier(cr, formate2010(a->NumPrestation, zout));
      if (a->bTiersPayant) garder_premier(cr, usZUV8_Formate3715(a, zout));
    }
    // Outside the bAEcrire test on purpose of the layout: an act whose amount is not written still
    // reports its diagnostics.
    garder_premier(cr, usZUV8_FormateDiagnostic(&a->Diagnostics, a->NumPrestation, zout));
  }
  if (f->bTotalCalcule) garder_premier(cr, formate1910(f->TotalAMC, f->TotalAMC, zout));
  garder_premier(cr, usZUV8_FormateDiagnostic(&f->Diagnostics, nullptr, zout));
  ZUV8_TRACE(2, "usZUV8_FormaterZout << OUT");
  return cr;
}

}  // namespace thelvane::tarif::prevoyance
