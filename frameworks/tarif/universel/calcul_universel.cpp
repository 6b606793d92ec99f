// The universal-coverage module's requests: tiers-payant check, acts and their formulas of
// table TFORM, amounts in thousandths of a euro, the invoice total and the coded diagnostics of
// table TDIAGCOM. Every record, list, open table and zone lives for one request and is released
// on every path.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp1252.h"
#include "etat_universel.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::universel {

namespace {

using namespace thelvane::cp1252;

// Bound of an invoice total (cents, 7 digits) and of the formula's sum (thousandths).
constexpr int64_t TOTAL_MAXIMAL = 10000000;
// A double because it is compared with a double sum before the conversion to an integer; in
// thousandths it stands for 99,999.999 euros.
constexpr double SOMME_MAXIMALE = 99999999.0;

// Flags of an act's amounts and of the invoice.
constexpr uint16_t A_DR = 0x02, A_BR = 0x04, A_AMO = 0x08, A_TM = 0x20, A_TC = 0x80,
                   A_AMC = 0x100;
// Kept in Facture::drapeaux, a different field from the act's flags, so the two sets must not be
// mixed.
constexpr uint16_t F_PMSS = 0x10;

// Labels of the formula's parameters 1 to 8 and of the amounts.
const char* libelle_parametre(int n) {
  // Entry 0 is a filler so that the parameter number indexes directly; callers must have checked
  // that n lies between 1 and 8.
  static const char* const libelles[9] = {
      "",
      "Plafond",
      "Pourcentage DR",
      "Pourcentage TR",
      "Pourcentage montant RO",
      "Pourcentage du PMSS",
      "Pourcentage TM",
      "Montant du forfait",
      "Pourcentage TC"};
  return libelles[n];
}
const char* const LIBELLE_DR = "Dépense réelle"_w1252.c_str();
const char* const LIBELLE_BR = "Tarif de responsabilité"_w1252.c_str();
const char* const LIBELLE_AMO = "Montant remboursable par l'AMO";
const char* const LIBELLE_TC = "Tarif de convention";

// Blocking value of the codes 0100 to 0112.
constexpr bool BLOQUANT[13] = {true, true, false, true, true, true, true,
                               false, true, false, true, true, true};

// State that builds up over the acts of one request, whereas Acte and Formule are reset at each
// new act.
struct Facture {
  int64_t pmss = 0;
  uint16_t drapeaux = 0;
  // In cents, like the act's amounts; only the formula computation works in thousandths.
  int64_t total = 0;
  uint64_t nombre_actes = 0;
  // Set by the first blocked act and never cleared, so the invoice total is left out even if later
  // acts are priced.
  bool bloquee = false;
};

struct Acte {
  // The group number the act came from (1610, 1620 or 1630); it decides the field positions on
  // reading and on writing.
  uint16_t groupe = 0;
  // An empty number means that no act is in progress; the request loop relies on this to ignore
  // groups that belong to no act.
  char numero[6] = {};
  uint16_t drapeaux = 0;
  // Amounts in cents. A zero alone does not tell a missing amount from a null one, so the flags
  // have to be consulted.
  int64_t tm = 0, br = 0, dr = 0, amo = 0, tc = 0, amc = 0;
};

// Parameters by their number 1 to 8; bit n - 1 of `drapeaux` says parameter n was given.
struct Formule {
  uint16_t drapeaux = 0;
  int64_t valeurs[9] = {};
  // The three-character key of TFORM and its NUL; an empty text means the act has no formula.
  char numero[4] = {};
};

// Allocated with calloc and released with free, so it must remain a plain structure without
// constructors or owning members.
struct Diagnostic {
  char code[7];
  char acte[10];
  char* libelle;
  Diagnostic* suivant;
};

// Leaves the list head null, so a list can be emptied again without harm, as the destructor does
// after a normal writing.
void vider(Diagnostic** liste) {
  while (*liste != nullptr) {
    Diagnostic* d = *liste;
    *liste = d->suivant;
    std::free(d->libelle);
    std::free(d);
  }
}

// A decimal number, optionally negative, as read with "%ld" from a bounded field.
bool decimal(const char* s, bool signe, int64_t* valeur) {
  // Accepts digits only: an empty text, a lone "-" or "12 " is refused. On refusal *valeur is
  // untouched, so the caller's previous value stands.
  const char* p = s;
  if (signe && *p == '-') ++p;
  if (*p == '\0') return false;
  for (const char* c = p; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  // Eighteen digits always fit an int64_t, so the conversion that follows cannot overflow.
  if (std::strlen(p) > 18) return false;
  *valeur = std::strtoll(s, nullptr, 10);
  return true;
}

// Reads field `n` of the current group, at most `maximum` bytes, as a NUL-terminated text.
bool lire(ContexteZone* z, uint8_t n, char* texte, uint64_t maximum) {
  // The buffer must hold maximum + 1 bytes because of the terminator: a field of 7 needs at least
  // 8.
  uint64_t longueur = 0;
  if (!bSTSSIzon_LireChamp(z, n, reinterpret_cast<uint8_t*>(texte), maximum, &longueur))
    return false;
  texte[longueur] = '\0';
  return true;
}

// Group `numero` sought from the start of the zone.
bool chercher_groupe(ContexteZone* z, uint16_t numero) {
  // Moves the zone's read position and, when the group is found, leaves it there for lire. Calling
  // it during the walk over the acts would lose the walk's place.
  vSTSSIzon_PositionnerDebutZone(z);
  uint8_t champs = 0;
  return bSTSSIzon_AtteindreGroupe(z, numero, &champs);
}

// Writes into the group being built in the output zone, so the matching usSTSSIzon_AjouterGroupe
// has to come first.
uint16_t ajouter_champ(ContexteZone* z, uint8_t n, const char* texte) {
  return transcrire(usSTSSIzon_ModifierChamp(z, n, reinterpret_cast<const uint8_t*>(texte),
                                             std::strlen(texte)));
}

// Holds the state of one request and owns its two diagnostic lists; the table and the output zone
// are borrowed from Cadre, which must outlive it.
class Requete {
 public:
  Requete(TableOuverte* diag, ContexteZone* sortie) : diag_(diag), sortie_(sortie) {}
  ~Requete() {
    vider(&liste_acte_);
    vider(&liste_facture_);
  }

  uint16_t ajouter_diagnostic(const char* code, const char* complement, const char* acte,
                              Diagnostic** liste, bool* bloquant);
  uint16_t ecrire_diagnostics(Diagnostic** liste);
  uint16_t verifier_tiers_payant(ContexteZone* entree, bool* tiers_payant, bool* bloquant);
  uint16_t charger_prestation(ContexteZone* entree, bool* bloquant);
  uint16_t charger_formule(ContexteZone* entree, bool* bloquant);
  uint16_t traiter_acte(TableOuverte* formules);
  uint16_t fin_chargement(uint16_t cr, bool bloquant);

  Facture facture;
  Acte acte;
  Formule formule;
  // Findings on the current act, written with that act; those on the invoice wait in the other
  // list until the end of the request.
  Diagnostic* liste_acte_ = nullptr;
  Diagnostic* liste_facture_ = nullptr;
  // Remembers that an act needed the absent PMSS, so that 0108 is issued once for the invoice
  // instead of once per act.
  bool pmss_manquant = false;

 private:
  uint16_t ajouter_au_total(int64_t montant);

  TableOuverte* diag_;
  ContexteZone* sortie_;
};

// Finds the code's row in TDIAGCOM, builds the record and appends it to the list. *bloquant is
// overwritten, not accumulated, and only on success, so a caller that must keep an earlier value
// passes another variable.
uint16_t Requete::ajouter_diagnostic(const char* code, const char* complement, const char* acte,
                                     Diagnostic** liste, bool* bloquant) {
  if (diag_ == nullptr || liste == nullptr || code == nullptr || bloquant == nullptr ||
      std::strlen(code) != 4)
    return STSU_ERR_INTERNE;
  // Positions the table on the code's row; the level and the message are then read from that row.
  if (!bSTSSIpkg_RechercherLigne(diag_, 1, reinterpret_cast<const uint8_t*>(code), 4, false,
                                 nullptr))
    return STSU_ERR_INTERNE;
  const TableZuv& t = *diag_->table;
  const uint64_t taille_message = diag_->tailles_colonnes.size() > 2 ? diag_->tailles_colonnes[2] : 0;
  auto* d = static_cast<Diagnostic*>(std::calloc(1, sizeof(Diagnostic)));
  const std::size_t n_complement = complement != nullptr ? std::strlen(complement) + 1 : 0;
  // Room for the message, a space, the complement and the NUL: a message of 40 and "Plafond" give
  // 40 + 1 + 8 = 49 bytes. The zero fill also terminates the message.
  if (d != nullptr) d->libelle = static_cast<char*>(std::calloc(taille_message + 1 + n_complement, 1));
  if (d == nullptr || d->libelle == nullptr) {
    ++etat().ulGxNbAllocErr;
    if (d != nullptr) std::free(d);
    return STSU_ERR_MEMOIRE_DIAG;
  }
  uint8_t niveau = 0;
  uint64_t lu = 0;
  bool ok = t.types.size() >= 3 && bSTSSIpkg_LireLigne(diag_, 2, &niveau, 1, &lu) && lu == 1;
  if (ok && taille_message > 0)
    ok = bSTSSIpkg_LireLigne(diag_, 3, reinterpret_cast<uint8_t*>(d->libelle), taille_message, &lu);
  if (!ok) {
    std::free(d->libelle);
    std::free(d);
    return STSU_ERR_INTERNE;
  }
  d->libelle[std::strlen(d->libelle)] = '\0';
  if (complement != nullptr) {
    std::strcat(d->libelle, " ");
    std::strcat(d->libelle, complement);
  }
  // The code becomes level digit, "U" and the four digits: level 3 with 0105 gives "3U0105".
  d->code[0] = char(niveau + '0');
  d->code[1] = 'U';
  std::memcpy(d->code + 2, code, 4);
  d->code[6] = '\0';
  if (acte != nullptr && acte[0] != '\0') std::snprintf(d->acte, sizeof d->acte, "%s", acte);
  // Codes outside 0100 to 0112 are not this module's.
  int64_t numero = 0;
  // This range also protects the index into BLOQUANT: 0107 reads entry 7, false, while 0112 reads
  // entry 12, the last one.
  if (!decimal(code, false, &numero) || numero < 100 || numero > 112) {
    std::free(d->libelle);
    std::free(d);
    return STSU_ERR_INTERNE;
  }
  // Appended at the tail so that the answer shows the findings in the order they were made.
  Diagnostic** fin = liste;
  while (*fin != nullptr) fin = &(*fin)->suivant;
  *fin = d;
  *bloquant = BLOQUANT[numero - 100];
  return STSU_OK;
}

// Writes one group 3750 per finding, then empties the list even when a write failed, so no finding
// can be written twice.
uint16_t Requete::ecrire_diagnostics(Diagnostic** liste) {
  if (sortie_ == nullptr) return STSU_ERR_INTERNE;
  uint16_t cr = STSU_OK;
  for (const Diagnostic* d = *liste; d != nullptr && cr == STSU_OK; d = d->suivant) {
    cr = transcrire(usSTSSIzon_AjouterGroupe(sortie_, 3750, 3));
    if (cr == STSU_OK) cr = ajouter_champ(sortie_, 1, d->code);
    if (cr == STSU_OK && d->libelle != nullptr) cr = ajouter_champ(sortie_, 2, d->libelle);
    // A finding on the invoice has no act number, and its third field is left unset.
    if (cr == STSU_OK && d->acte[0] != '\0') cr = ajouter_champ(sortie_, 3, d->acte);
  }
  vider(liste);
  return cr;
}

// Group 1321 decides if its field 5 has at least three characters; otherwise group 1410 does.
// "0AX" accepts and "0 H" gives 0100, while "0A" is too short and leaves the decision to 1410.
uint16_t Requete::verifier_tiers_payant(ContexteZone* entree, bool* tiers_payant, bool* bloquant) {
  if (entree == nullptr || tiers_payant == nullptr || bloquant == nullptr) return STSU_ERR_INTERNE;
  bool tp = false, bloque = false;
  uint16_t cr = STSU_OK;
  char texte[8];
  // Separates a zone that settled the question from one that was absent or too short; only the
  // latter falls back to group 1410.
  bool decide = false;
  if (chercher_groupe(entree, 1321)) {
    if (!lire(entree, 5, texte, 4)) return STSU_ERR_INTERNE;
    if (std::strlen(texte) >= 3) {
      decide = true;
      if (texte[2] == 'H')
        cr = ajouter_diagnostic("0100", nullptr, nullptr, &liste_facture_, &bloque);
      else
        tp = true;
    }
  }
  if (!decide) {
    if (!chercher_groupe(entree, 1410)) {
      cr = ajouter_diagnostic("0101", nullptr, nullptr, &liste_facture_, &bloque);
    } else {
      if (!lire(entree, 1, texte, 1)) return STSU_ERR_INTERNE;
      // An empty field counts as no answer and gives 0101, as does the absence of the group.
      if (std::strlen(texte) != 1)
        cr = ajouter_diagnostic("0101", nullptr, nullptr, &liste_facture_, &bloque);
      else if (texte[0] == '1' || texte[0] == '2')
        cr = ajouter_diagnostic("0100", nullptr, nullptr, &liste_facture_, &bloque);
      else
        tp = true;
    }
  }
  if (cr == STSU_OK) {
    *tiers_payant = tp;
    *bloquant = bloque;
  }
  return cr;
}

// Loads the act from the group the zone stands on. Data the caller can correct gives a blocking
// diagnostic; an unreadable field gives an internal error that ends the request.
uint16_t Requete::charger_prestation(ContexteZone* entree, bool* bloquant) {
  acte.groupe = entree->numero_groupe;
  const bool g1610 = acte.groupe == 1610;
  // The same amounts sit at different places in each group: the real expense is field 6 of a 1610,
  // 4 of a 1620 and 5 of a 1630.
  const uint8_t f_dr = g1610 ? 6 : (acte.groupe == 1620 ? 4 : 5);
  const uint8_t f_br = g1610 ? 12 : 7, f_amo = g1610 ? 14 : 9, f_amc = g1610 ? 15 : 10;
  char texte[8];
  // An empty number cannot be accepted, since it would read as "no act in progress" in the loop of
  // tarifer.
  if (!lire(entree, 1, texte, 4) || texte[0] == '\0') return STSU_ERR_INTERNE;
  std::memcpy(acte.numero, texte, sizeof acte.numero - 1);
  acte.numero[std::strlen(texte)] = '\0';
  *bloquant = false;
  // DR
  if (!lire(entree, f_dr, texte, 7)) return STSU_ERR_INTERNE;
  // An empty field also fails the conversion, which makes this amount mandatory, as is the AMO one
  // below.
  if (!decimal(texte, true, &acte.dr))
    return ajouter_diagnostic("0105", LIBELLE_DR, acte.numero, &liste_acte_, bloquant);
  acte.drapeaux |= A_DR;
  // BR
  if (!lire(entree, f_br, texte, 7)) return STSU_ERR_INTERNE;
  // This amount is optional: when empty, its flag stays clear and only a formula that needs it
  // will complain. Text that is not a number fails the request.
  if (texte[0] != '\0') {
    if (!decimal(texte, true, &acte.br)) return STSU_ERR_INTERNE;
    acte.drapeaux |= A_BR;
  }
  // AMO
  if (!lire(entree, f_amo, texte, 7)) return STSU_ERR_INTERNE;
  if (!decimal(texte, true, &acte.amo))
    return ajouter_diagnostic("0105", LIBELLE_AMO, acte.numero, &liste_acte_, bloquant);
  acte.drapeaux |= A_AMO;
  if (acte.drapeaux & A_BR) {
    // For example 8000 less 6000 leaves 2000 cents; without the BR amount the flag A_TM stays
    // clear.
    acte.tm = acte.br - acte.amo;
    acte.drapeaux |= A_TM;
  }
  // AMC given by the caller
  if (!lire(entree, f_amc, texte, 7)) return STSU_ERR_INTERNE;
  if (texte[0] != '\0') {
    if (!decimal(texte, true, &acte.amc)) return STSU_ERR_INTERNE;
    acte.drapeaux |= A_AMC;
  }
  // Past this check dr - amo is never negative, which the pricing relies on for the amount left to
  // pay.
  if (acte.dr < acte.amo)
    return ajouter_diagnostic("0110", nullptr, acte.numero, &liste_acte_, bloquant);
  return STSU_OK;
}

// Reads the formula number, the count of pairs, then the pairs. The formula is reset only at a new
// act, so a parameter repeated in a second group 3710 of the same act is also a duplicate.
uint16_t Requete::charger_formule(ContexteZone* entree, bool* bloquant) {
  *bloquant = false;
  char texte[16];
  if (!lire(entree, 2, texte, 3)) return STSU_ERR_INTERNE;
  if (texte[0] == '\0')
    return ajouter_diagnostic("0106", nullptr, acte.numero, &liste_acte_, bloquant);
  // One or two characters are completed with spaces to the three of TFORM's key.
  std::memset(formule.numero, ' ', 3);
  // "1" becomes "1" and two spaces; the lookup in TFORM always compares three bytes.
  std::memcpy(formule.numero, texte, std::strlen(texte));
  formule.numero[3] = '\0';
  if (!lire(entree, 3, texte, 2)) return STSU_ERR_INTERNE;
  int64_t nombre = 0;
  // An empty count means no parameter. The limit of 8 also keeps the last pair at fields 18 and
  // 19.
  if (texte[0] != '\0' && (!decimal(texte, false, &nombre) || nombre > 8)) return STSU_ERR_INTERNE;
  for (int i = 1; i <= nombre; ++i) {
    if (!lire(entree, uint8_t(2 * i + 2), texte, 2)) return STSU_ERR_INTERNE;
    int64_t n = 0;
    // A pair whose number is empty or not numeric is skipped; if the formula needs that parameter,
    // traiter_acte reports it with 0104.
    if (!decimal(texte, false, &n)) continue;
    // Must come before the shift and the array access below, both of which need a number from 1 to
    // 8.
    if (n < 1 || n > 8) {
      char libelle[16];
      std::snprintf(libelle, sizeof libelle, "%s%s", "n° "_w1252.c_str(), texte);
      return ajouter_diagnostic("0112", libelle, acte.numero, &liste_acte_, bloquant);
    }
    if (formule.drapeaux & (1u << (n - 1)))
      return ajouter_diagnostic("0112", libelle_parametre(int(n)), acte.numero, &liste_acte_,
                                bloquant);
    if (!lire(entree, uint8_t(2 * i + 3), texte, 8)) return STSU_ERR_INTERNE;
    int64_t v = 0;
    // Without a numeric value the parameter stays "not given", and its bit is not set.
    if (!decimal(texte, true, &v)) continue;
    formule.valeurs[n] = v;
    formule.drapeaux |= uint16_t(1u << (n - 1));
  }
  return STSU_OK;
}

// The end of a loading step: an act stopped by a blocking diagnostic writes its list and is
// dropped, and the invoice is blocked.
uint16_t Requete::fin_chargement(uint16_t cr, bool bloquant) {
  // An error passes through unchanged, and a step without a blocking finding leaves the act in
  // progress.
  if (cr != STSU_OK || !bloquant) return cr;
  cr = ecrire_diagnostics(&liste_acte_);
  // With the number cleared, the groups 2020 and 3710 that still follow this act are ignored and
  // it is not priced.
  acte.numero[0] = '\0';
  facture.bloquee = true;
  return cr;
}

uint16_t Requete::ajouter_au_total(int64_t montant) {
  ++facture.nombre_actes;
  facture.total += montant;
  // The bound itself is refused: 9999999 cents pass, 10000000 end the whole request with an
  // internal error.
  if (facture.total >= TOTAL_MAXIMAL) {
    tracer(5, "Montant Facture hors limite (7N) : %" PRId64, facture.total);
    return STSU_ERR_INTERNE;
  }
  return STSU_OK;
}

// Prices the act in progress and closes it. Without formula or given amount it is blocked by 0103;
// a given amount alone is used as is; a formula takes precedence over a given amount.
uint16_t Requete::traiter_acte(TableOuverte* formules) {
  if (formules == nullptr || diag_ == nullptr || sortie_ == nullptr) return STSU_ERR_INTERNE;
  bool bloquant = false;
  uint16_t cr = STSU_OK;
  const bool f = formule.numero[0] != '\0';
  const bool a = (acte.drapeaux & A_AMC) != 0;
  if (!f && !a) {
    cr = ajouter_diagnostic("0103", nullptr, acte.numero, &liste_acte_, &bloquant);
  } else if (!f) {
    // An amount given without a formula is taken as it is.
    cr = ecrire_diagnostics(&liste_acte_);
    // No act group is written in this case: the amount goes into the total only.
    if (cr == STSU_OK) cr = ajouter_au_total(acte.amc);
    acte.numero[0] = '\0';
    return cr;
  } else {
    if (a) {
      acte.drapeaux &= uint16_t(~A_AMC);
      // A separate variable, so that the outcome of 0107, which does not block, stays out of the
      // act's own blocking state.
      bool b = false;
      cr = ajouter_diagnostic("0107", nullptr, acte.numero, &liste_acte_, &b);
    }
    if (cr == STSU_OK &&
        !bSTSSIpkg_RechercherLigne(formules, 1, reinterpret_cast<const uint8_t*>(formule.numero),
                                   3, false, nullptr))
      cr = ajouter_diagnostic("0106", nullptr, acte.numero, &liste_acte_, &bloquant);
    // Shifted by one from the table's columns: column 2 goes to entry 1, so an entry's index is
    // the parameter's number.
    int32_t colonnes[9] = {};
    for (uint8_t c = 2; c <= 9 && cr == STSU_OK && !bloquant; ++c) {
      uint8_t octets[4];
      uint64_t lu = 0;
      if (!bSTSSIpkg_LireLigne(formules, c, octets, sizeof octets, &lu) || lu != 4)
        cr = STSU_ERR_INTERNE;
      else
        std::memcpy(&colonnes[c - 1], octets, 4);
    }
    // Presence of each parameter, then the amounts it needs.
    bool sans_diagnostic = false;
    for (int n = 1; n <= 8 && cr == STSU_OK && !bloquant && !sans_diagnostic; ++n) {
      const int32_t v = colonnes[n];
      // Zero means the formula does not use the parameter, odd that the caller must supply it, and
      // even that the table fixes it at half the value: 20000 is a fixed 10000, or 100%.
      const bool variable = v % 2 != 0, fixe = v != 0 && !variable;
      const bool donne = (formule.drapeaux & (1u << (n - 1))) != 0;
      if (variable && !donne)
        cr = ajouter_diagnostic("0104", libelle_parametre(n), acte.numero, &liste_acte_, &bloquant);
      else if (!variable && donne)
        cr = ajouter_diagnostic("0112", libelle_parametre(n), acte.numero, &liste_acte_, &bloquant);
      if (cr != STSU_OK || bloquant || (!variable && !fixe)) continue;
      const char* manque = nullptr;
      // Parameters 1 and 7 are amounts in themselves and need nothing from the act; the others are
      // rates and need their base.
      switch (n) {
        case 2: if (!(acte.drapeaux & A_DR)) manque = LIBELLE_DR; break;
        case 3: if (!(acte.drapeaux & A_BR)) manque = LIBELLE_BR; break;
        case 4: if (!(acte.drapeaux & A_AMO)) manque = LIBELLE_AMO; break;
        case 5:
          if (!(facture.drapeaux & F_PMSS)) {
            // With a rate supplied by the caller the act is still priced, this term counting for
            // zero.
            pmss_manquant = true;
            // A fixed rate on a PMSS that is not there blocks the act; 0108 says why.
            if (fixe) sans_diagnostic = true;
          }
          break;
        case 6:
          if (!(acte.drapeaux & A_BR)) manque = LIBELLE_BR;
          else if (!(acte.drapeaux & A_AMO)) manque = LIBELLE_AMO;
          break;
        case 8: if (!(acte.drapeaux & A_TC)) manque = LIBELLE_TC; break;
        default: break;
      }
      if (manque != nullptr)
        cr = ajouter_diagnostic("0105", manque, acte.numero, &liste_acte_, &bloquant);
    }
    // Set only after the loop and without a diagnostic of its own; the act still blocks the
    // invoice below.
    if (sans_diagnostic) bloquant = true;
    if (cr == STSU_OK && !bloquant) {
      // The amount in thousandths of a euro: the smallest of what is left to pay, the ceiling
      // and the formula's sum.
      auto taux = [&](int n) -> int64_t {
        // Rates are in hundredths of a percent and amounts in cents, whether they come from the
        // caller or from the table.
        return colonnes[n] % 2 != 0 ? formule.valeurs[n] : colonnes[n] / 2;
      };
      const int64_t r = (acte.dr - acte.amo) * 10;
      // Without a ceiling the amount left to pay stands in for it, so the minimum below is
      // unaffected.
      const int64_t p = colonnes[1] == 0 ? r : taux(1) * 10;
      int64_t s = 0;
      const struct {
        int n;
        int64_t montant;
      } termes[] = {{2, acte.dr},
                    {3, acte.br},
                    {4, acte.amo},
                    {5, (facture.drapeaux & F_PMSS) ? facture.pmss : 0},
                    {6, acte.tm},
                    {7, 0},
                    {8, acte.tc}};
      for (const auto& t : termes) {
        if (colonnes[t.n] == 0) continue;
        if (t.n == 7) {
          // The lump sum has no base: 100 cents simply add 1000 thousandths.
          s += taux(7) * 10;
          continue;
        }
        // Cents times hundredths of a percent, divided by 1000, give thousandths of a euro: 8000
        // at 5000 (50%) is 40000, or 40 euros.
        const double terme = double(t.montant) * double(taux(t.n)) / 1000.0;
        // Tested before the conversion, while the value is still a double; the break leaves only
        // the loop, and cr stops the steps after it.
        if (double(s) + terme > SOMME_MAXIMALE) {
          cr = STSU_ERR_INTERNE;
          break;
        }
        // Each term is truncated on its own, so fractions of a thousandth do not add up from one
        // term to the next.
        s += int64_t(std::trunc(terme));
      }
      // With 10000 spent, 6000 reimbursed, 50% of 8000 plus 1 euro and a ceiling of 3000, r is
      // 40000, s 41000 and p 30000: 30000 is kept.
      const int64_t m = std::min({r, p, s});
      // As r cannot be negative here, only a negative ceiling or sum, from signed parameters or
      // amounts, leads to 0111.
      if (cr == STSU_OK && m < 0)
        cr = ajouter_diagnostic("0111", nullptr, acte.numero, &liste_acte_, &bloquant);
      if (cr == STSU_OK && !bloquant) {
        // Rounds to the cent, halves upwards: 12344 gives 1234 and 12345 gives 1235. The negative
        // case is already excluded.
        const int64_t montant = m % 10 < 5 ? m / 10 : (m + 10) / 10;
        char texte[24];
        std::snprintf(texte, sizeof texte, "%" PRId64, montant);
        const bool g1610 = acte.groupe == 1610;
        // The order matters, as each field goes into the latest group: the act with its amount,
        // then group 2010, then the act's findings. The total is increased only once all are
        // written.
        cr = transcrire(usSTSSIzon_AjouterGroupe(sortie_, acte.groupe, g1610 ? 15 : 11));
        if (cr == STSU_OK) cr = ajouter_champ(sortie_, 1, acte.numero);
        if (cr == STSU_OK) cr = ajouter_champ(sortie_, g1610 ? 15 : 10, texte);
        if (cr == STSU_OK) cr = transcrire(usSTSSIzon_AjouterGroupe(sortie_, 2010, 2));
        if (cr == STSU_OK) cr = ajouter_champ(sortie_, 1, acte.numero);
        if (cr == STSU_OK) cr = ecrire_diagnostics(&liste_acte_);
        if (cr == STSU_OK) cr = ajouter_au_total(montant);
      }
    }
  }
  // A blocked act leaves only its findings in the answer, with no act group and nothing added to
  // the total.
  if (cr == STSU_OK && bloquant) {
    cr = ecrire_diagnostics(&liste_acte_);
    facture.bloquee = true;
  }
  // Done last because the groups and findings above use the number; it marks that no act is in
  // progress.
  acte.numero[0] = '\0';
  return cr;
}

// Opens a table for a request: an unknown table is an internal failure here.
uint16_t ouvrir(const char* nom, uint8_t pourcentage, PackageZuv* package, TableOuverte** t) {
  const uint16_t cr = usSTSSIpkg_OuvrirTable(nom, pourcentage, package, t);
  if (cr == ZUV_ERR_TABLE_INCONNUE || cr == STSU_ERR_TABLE) return STSU_ERR_INTERNE;
  return transcrire(cr);
}

// What both requests share: the output zone, the input loaded in place, TDIAGCOM open.
struct Cadre {
  ContexteZone sortie{};
  ContexteZone entree{};
  TableOuverte* diag = nullptr;
  TableOuverte* formules = nullptr;
  bool sortie_creee = false;

  ~Cadre() {
    vSTSSIpkg_FermerTable(&formules);
    vSTSSIpkg_FermerTable(&diag);
    // The buffer is released only while it still belongs to the request; after rendre it is the
    // caller's.
    if (sortie_creee) liberer_compte(sortie.buffer);
  }

  uint16_t ouvrir_cadre(PackageZuv* package, const uint8_t* donnees, uint64_t longueur) {
    uint16_t cr = transcrire(usSTSSIzon_CreerZone(&sortie, 0, usSTSx_AllouerReAllouerZoneMem));
    if (cr != STSU_OK) return cr;
    // Set before the remaining steps, so that a failure in loading the input or opening the table
    // still releases the buffer.
    sortie_creee = true;
    // The input is read in place and never written.
    cr = transcrire(usSTSSIzon_ChargerZone(&entree, const_cast<uint8_t*>(donnees), longueur,
                                           ZONE_LECTURE, nullptr));
    if (cr != STSU_OK) return cr;
    return ouvrir("TDIAGCOM", 100, package, &diag);
  }

  uint16_t rendre(uint8_t** buffer, uint64_t* longueur) {
    uint8_t* b = nullptr;
    uint64_t n = 0;
    if (usSTSSIzon_ObtenirZone(&sortie, &b, &n) != ZUV_OK) return STSU_ERR_INTERNE;
    *buffer = b;
    *longueur = n;
    // Gives up ownership, so the destructor keeps the buffer alive. On the failure above the
    // caller's pointers are untouched and the buffer is still released.
    sortie_creee = false;
    return STSU_OK;
  }
};

}  // namespace

// Writes the identity group, checks the tiers payant, prices the acts in input order, then adds
// the total and the invoice's findings. Any failure returns before rendre, so the caller gets no
// partial answer.
uint16_t tarifer(PackageZuv* package, const uint8_t* entree, uint64_t longueur, uint8_t** sortie,
                 uint64_t* taille_sortie) {
  Cadre c;
  uint16_t cr = c.ouvrir_cadre(package, entree, longueur);
  if (cr == STSU_OK) cr = ouvrir("TFORM", 0, package, &c.formules);
  if (cr != STSU_OK) return cr;

  char version[8];
  // High byte then low byte, each on two decimal digits: 0x010A is written "0110".
  std::snprintf(version, sizeof version, "%02u%02u", unsigned(package->version >> 8),
                unsigned(package->version & 0xFF));
  cr = transcrire(usSTSSIzon_AjouterGroupe(&c.sortie, 1450, 2));
  if (cr == STSU_OK) cr = ajouter_champ(&c.sortie, 1, "U");
  if (cr == STSU_OK) cr = ajouter_champ(&c.sortie, 2, version);
  if (cr != STSU_OK) return cr;

  // Declared after the Cadre, so it is destroyed first, before the table and zone it points to.
  Requete r(c.diag, &c.sortie);
  bool tiers_payant = false, bloquant_tp = false;
  cr = r.verifier_tiers_payant(&c.entree, &tiers_payant, &bloquant_tp);
  if (cr != STSU_OK) return cr;

  if (!bloquant_tp) {
    // Looked up before the walk, since any act may need the PMSS wherever its group stands, and
    // since the search moves the read position.
    if (chercher_groupe(&c.entree, 3730)) {
      char texte[16];
      if (!lire(&c.entree, 1, texte, 8)) return STSU_ERR_INTERNE;
      if (texte[0] != '\0') {
        if (!decimal(texte, true, &r.facture.pmss)) return STSU_ERR_INTERNE;
        r.facture.drapeaux |= F_PMSS;
      }
    }
    // The searches above left the zone elsewhere; without this, acts placed before that point
    // would be missed.
    vSTSSIzon_PositionnerDebutZone(&c.entree);
    uint16_t groupe = 0;
    uint8_t champs = 0;
    while (cr == STSU_OK && bSTSSIzon_AvancerGroupeSuivant(&c.entree, &groupe, &champs)) {
      const bool en_cours = r.acte.numero[0] != '\0';
      if (groupe == 1610 || groupe == 1620 || groupe == 1630) {
        // An act can be priced only when the next one starts, because its groups 2020 and 3710
        // come after it.
        if (en_cours) cr = r.traiter_acte(c.formules);
        if (cr != STSU_OK) break;
        r.acte = Acte{};
        r.formule = Formule{};
        vider(&r.liste_acte_);
        bool bloquant = false;
        cr = r.charger_prestation(&c.entree, &bloquant);
        cr = r.fin_chargement(cr, bloquant);
      } else if (groupe == 2020 && en_cours) {
        char texte[16];
        if (!lire(&c.entree, 2, texte, 7)) {
          cr = STSU_ERR_INTERNE;
        } else if (texte[0] != '\0') {
          // A non-numeric amount ends the request here, while an empty one merely leaves the flag
          // clear.
          if (!decimal(texte, true, &r.acte.tc))
            cr = STSU_ERR_INTERNE;
          else
            r.acte.drapeaux |= A_TC;
        }
      } else if (groupe == 3710 && en_cours) {
        bool bloquant = false;
        cr = r.charger_formule(&c.entree, &bloquant);
        cr = r.fin_chargement(cr, bloquant);
      }
    }
    // The last act has no following act to trigger its pricing.
    if (cr == STSU_OK && r.acte.numero[0] != '\0') cr = r.traiter_acte(c.formules);
    if (cr != STSU_OK) return cr;
    // The total is written only if at least one act was counted and none was blocked.
    if (r.facture.nombre_actes > 0 && !r.facture.bloquee) {
      char total[24];
      std::snprintf(total, sizeof total, "%" PRId64, r.facture.total);
      cr = transcrire(usSTSSIzon_AjouterGroupe(&c.sortie, 1910, 6));
      if (cr == STSU_OK) cr = ajouter_champ(&c.sortie, 5, total);
      if (cr == STSU_OK) cr = ajouter_champ(&c.sortie, 6, total);
      if (cr != STSU_OK) return cr;
    }
  }
  bool bloquant_pmss = false;
  // Reached after the acts and the total, so 0108 does not withdraw what is already written; it
  // only prevents 0102 below.
  if (r.pmss_manquant) {
    cr = r.ajouter_diagnostic("0108", nullptr, nullptr, &r.liste_facture_, &bloquant_pmss);
    if (cr != STSU_OK) return cr;
  }
  if (!bloquant_tp && !bloquant_pmss && chercher_groupe(&c.entree, 3720)) {
    bool b = false;
    cr = r.ajouter_diagnostic("0102", nullptr, nullptr, &r.liste_facture_, &b);
    if (cr != STSU_OK) return cr;
  }
  // The findings on the invoice close the answer, after the groups of the acts and the total.
  cr = r.ecrire_diagnostics(&r.liste_facture_);
  if (cr != STSU_OK) return cr;
  return c.rendre(sortie, taille_sortie);
}

// Follows the same frame and the same tiers-payant check as tarifer, but writes no identity group
// and prices nothing: the answer holds diagnostics only.
uint16_t assister(PackageZuv* package, const uint8_t* entree, uint64_t longueur, uint8_t** sortie,
                  uint64_t* taille_sortie) {
  Cadre c;
  uint16_t cr = c.ouvrir_cadre(package, entree, longueur);
  if (cr != STSU_OK) return cr;
  Requete r(c.diag, &c.sortie);
  bool tiers_payant = false, bloquant = false;
  cr = r.verifier_tiers_payant(&c.entree, &tiers_payant, &bloquant);
  if (cr != STSU_OK) return cr;
  if (!bloquant) {
    bool b = false;
    // 0109 is added when the check did not block; as it is not a blocking code itself, b is not
    // consulted.
    cr = r.ajouter_diagnostic("0109", nullptr, nullptr, &r.liste_facture_, &b);
    if (cr != STSU_OK) return cr;
  }
  cr = r.ecrire_diagnostics(&r.liste_facture_);
  if (cr != STSU_OK) return cr;
  return c.rendre(sortie, taille_sortie);
}

}  // namespace thelvane::tarif::universel
