// The routing of an invoice before any act is priced: the practitioner family and its package,
// the regime identifier (general regimes from T3, MSA and its GAMEX branch, CANAM and SLM by fund
// and centre), the operating mode and tariff logic with the names and versions of the regime's
// tables, the patient card's type, the regime's activation byte, and the link code under which
// the regime's T5 is searched. A datum the routing needs and the request lacks is the invoice's
// diagnostic "0212"; a regime or a family that the tables do not know is not an error.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp1252.h"
#include "etat_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

// Width of the regime key in column 1 of T1 and T3. An identifier buffer needs one byte more for
// its end.
constexpr uint8_t LARGEUR_REGIME = 5;
constexpr uint8_t LARGEUR_MUTUELLE = 8;

// Common exit: traces the status, as an error first when it is not STSA8_OK, and hands it back so
// that a routine can end with return fin(...).
uint16_t fin(const char* routine, uint16_t cr) {
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  STSA8_TRACE(2, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

// The status is that of the submission, not of the missing datum. A routine can therefore return
// STSA8_OK after a diagnostic, which is why usSTSA8_DeterminerCodeLien tests bBloquant as well as
// the status.
uint16_t manque(FactureA8* f, const char* complement) {
  return usSTSA8_SoumettreDiagnostic(&f->Diagnostics, "0212", complement);
}

// The complement of a missing routing datum: the datum itself when group 107 gave the contract,
// the services text of group 109 otherwise.
uint16_t manque_donnee(FactureA8* f, const char* complement) {
  return manque(f, f->bGroupe107 ? complement
                                 : "Services associés au contrat (données complémentaires)"_w1252.c_str());
}

// The decimal value of at most `n` characters of `texte` from `debut` (0 when none are digits).
unsigned decimal(const char* texte, std::size_t debut, std::size_t n) {
  const std::size_t longueur = std::strlen(texte);
  unsigned v = 0;
  // A start beyond the end of the text gives 0. Callers ask for at most 4 digits, so the result
  // stays under 10000 and can never equal the 0xFFFF that stands for any fund or centre in the
  // tables.
  for (std::size_t i = debut; i < debut + n && i < longueur; ++i) {
    if (texte[i] < '0' || texte[i] > '9') break;
    v = v * 10 + unsigned(texte[i] - '0');
  }
  return v;
}

// A table name: prefix, family letter or nothing, identifier, at most `max` characters, ended
// by its first blank.
void nom_table(char* nom, std::size_t taille, const char* prefixe, char lettre, const char* ident,
               std::size_t max) {
  // For example "T5", 'M' and "GAMEX" give "T5MGAMEX", exactly the 8 characters allowed, and "T8"
  // with "GAMEX" gives the 7 allowed without a letter.
  char texte[32];
  if (lettre != '\0')
    std::snprintf(texte, sizeof texte, "%s%c%s", prefixe, lettre, ident);
  else
    std::snprintf(texte, sizeof texte, "%s%s", prefixe, ident);
  // Cuts at max first, then at the first blank; a name shorter than max just has its own end
  // rewritten.
  texte[std::min(max, std::strlen(texte))] = '\0';
  texte[std::strcspn(texte, " ")] = '\0';
  std::snprintf(nom, taille, "%s", texte);
}

// The regime identifier of the current T3 line: column 1, its trailing blanks dropped.
bool lire_regime(TableOuverte* t3, char* ident) {
  uint64_t n = 0;
  // One zeroed byte more than the column, so the text stays terminated when the column is full.
  char texte[LARGEUR_REGIME + 1] = {};
  if (!bSTSSIpkg_LireLigne(t3, 1, reinterpret_cast<uint8_t*>(texte), LARGEUR_REGIME, &n)) return false;
  while (n > 0 && texte[n - 1] == ' ') --n;
  texte[n] = '\0';
  // Copies the end of string too, so ident must hold LARGEUR_REGIME + 1 bytes. A column of blanks
  // gives an empty identifier, which the later steps treat as no regime.
  std::memcpy(ident, texte, n + 1);
  return true;
}

// The regime's T3 line, by its identifier.
uint16_t ligne_t3(FactureA8* f, bool* trouve) {
  *trouve = false;
  // A regime missing from T3 is STSA8_OK with *trouve false. When found, the line stays current,
  // and the callers then read its other columns without searching again.
  const uint16_t cr = usSTSA8_OuvrirTableFacture(f, T3);
  if (cr == STSA8_OK)
    *trouve = bSTSA8_RechercherLigneCF(f->Tables[T3], 1, f->IdentRegime, LARGEUR_REGIME, false, nullptr);
  return cr;
}

uint16_t fixer_code(FactureA8* f, const char* texte, std::size_t n) {
  // The invoice owns its link code. The new text is allocated and copied before the old one is
  // released, so a failed allocation keeps the former code and texte may even point into it. The
  // source needs no end of string, only n readable characters.
  auto* code = static_cast<char*>(pvSTSA8_malloc(n + 1));
  if (code == nullptr) return STSA8_ERR_MEMOIRE;
  std::memcpy(code, texte, n);
  code[n] = '\0';
  if (f->CodeLien.cVal != nullptr) vSTSA8_free(f->CodeLien.cVal);
  f->CodeLien.cVal = code;
  return STSA8_OK;
}

uint16_t usSTSA8_AppliquerCodeLienGenerique(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_AppliquerCodeLienGenerique >> IN");
  // 9 is the length of GENERIQUE without its end of string.
  return fin("usSTSA8_AppliquerCodeLienGenerique", fixer_code(f, "GENERIQUE", 9));
}

uint16_t usSTSA8_CodeLienCNAMTS(FactureA8* f, const char* numero) {
  STSA8_TRACE(2, "usSTSA8_CodeLienCNAMTS >> IN");
  uint16_t cr = STSA8_OK;
  // Without a number no code is set and the status stays STSA8_OK; usSTSA8_DeterminerCodeLien then
  // decides from the code's absence.
  if (numero != nullptr) {
    char code[16];
    // Regime 8 with CPS specialty 99 adds a suffix: 12345678 becomes 12345678CS. The number comes
    // in 8 characters here, so 16 bytes are enough.
    const bool centre = f->CodeRegime.Valeur == 8 && f->CodeSpecialiteCPS.bPresent &&
                        f->CodeSpecialiteCPS.Valeur == 99;
    std::snprintf(code, sizeof code, "%s%s", numero, centre ? "CS" : "");
    cr = fixer_code(f, code, std::strlen(code));
  }
  return fin("usSTSA8_CodeLienCNAMTS", cr);
}

uint16_t usSTSA8_CodeLienMSA_V1terTSA7(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_CodeLienMSA_V1terTSA7 >> IN");
  STSA8_TRACE(2, "%s", "Type de Carte : V1TER avec type de services associés = 7"_w1252.c_str());
  const char lettre = f->FamillePS.bPresent ? f->FamillePS.Valeur : '\0';
  // Family C has no place in the table below and takes the generic code instead of a diagnostic.
  if (lettre == 'C') return fin("usSTSA8_CodeLienMSA_V1terTSA7", usSTSA8_AppliquerCodeLienGenerique(f));
  // Where each family's code lies in the services text, counted from 0. Under group 109 three more
  // characters come first, so each avec_109 is avec_107 + 3. L and T share one place.
  struct Place {
    char lettre;
    uint8_t avec_107, avec_109, longueur;
  };
  static constexpr Place PLACES[] = {{'M', 0, 3, 2},  {'D', 2, 5, 2},   {'P', 4, 7, 2},
                                     {'F', 6, 9, 2},  {'O', 8, 11, 2},  {'L', 10, 13, 1},
                                     {'T', 10, 13, 1}, {'A', 11, 14, 1}};
  const Place* place = nullptr;
  for (const auto& p : PLACES)
    if (p.lettre == lettre) place = &p;
  const std::size_t n = std::strlen(f->cServicesAssocies);
  uint16_t cr = STSA8_OK;
  // Family F, for example, reads characters 6 and 7 with group 107, but 9 and 10 without it.
  const std::size_t position = place == nullptr ? 0 : f->bGroupe107 ? place->avec_107 : place->avec_109;
  // The whole code must be present: family A without group 107 needs 15 characters (14 + 1). An
  // absent or unknown family letter also ends in the diagnostic.
  if (place == nullptr || n < position + place->longueur)
    cr = manque(f, f->bGroupe107 ? "Services associés au contrat (données Mutuelle)"_w1252.c_str()
                                 : "Services associés au contrat (données complémentaires)"_w1252.c_str());
  else
    cr = fixer_code(f, f->cServicesAssocies + position, place->longueur);
  return fin("usSTSA8_CodeLienMSA_V1terTSA7", cr);
}

// Takes nothing from the services text or the mutual number: this card gets the generic code
// whatever the family.
uint16_t usSTSA8_CodeLienMSA_V1ter109(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_CodeLienMSA_V1ter109 >> IN");
  STSA8_TRACE(2, "%s", "Type de Carte : V1TER avec groupe 109 présent et type de service associé !=7"_w1252.c_str());
  return fin("usSTSA8_CodeLienMSA_V1ter109", usSTSA8_AppliquerCodeLienGenerique(f));
}

uint16_t usSTSA8_CodeLienMSA_V1bis(FactureA8* f, const char* numero) {
  STSA8_TRACE(2, "usSTSA8_CodeLienMSA_V1bis >> IN");
  // A null number is handled as an empty one: it can be traced, no code is set and the status
  // stays STSA8_OK.
  const char* n = numero != nullptr ? numero : "";
  STSA8_TRACE(2, "%s%s", "n° de Mutuelle = "_w1252.c_str(), n);
  STSA8_TRACE(2, "%s", "Type de Carte : V1BIS ou V1TER sans groupe 109 et sans type de services associés=7"_w1252.c_str());
  uint16_t cr = STSA8_OK;
  if (n[0] != '\0') {
    const std::size_t longueur = std::min<std::size_t>(std::strlen(n), LARGEUR_MUTUELLE);
    // The number is first kept as the code, then replaced by the generic one if column 12 of T5
    // does not know it. If T5 cannot be opened, the number remains and the error is returned.
    cr = fixer_code(f, n, longueur);
    if (cr == STSA8_OK) cr = usSTSA8_OuvrirTableFacture(f, T5);
    if (cr == STSA8_OK &&
        !bSTSSIpkg_RechercherLigne(f->Tables[T5], 12, reinterpret_cast<const uint8_t*>(n), longueur,
                                   false, nullptr)) {
      STSA8_TRACE(2, "%s%s%s", "Numero de mutuelle ", n, " non trouvé dans T5"_w1252.c_str());
      cr = usSTSA8_AppliquerCodeLienGenerique(f);
    }
  }
  return fin("usSTSA8_CodeLienMSA_V1bis", cr);
}

uint16_t usSTSA8_CodeLienMSA(FactureA8* f, const char* numero) {
  STSA8_TRACE(2, "usSTSA8_CodeLienMSA >> IN");
  const bool tsa7 = f->TypeServicesAssocies.bPresent && f->TypeServicesAssocies.Valeur == '7';
  uint16_t cr = STSA8_OK;
  // Card type 1 without services type 7 goes with the V1BIS cards. The number is used in that last
  // branch alone, and usSTSA8_DeterminerCodeLien skips its extraction under this same condition,
  // so the two tests must change together.
  if (f->TypeCarte == 2 || (f->TypeCarte == 1 && tsa7))
    cr = tsa7 ? usSTSA8_CodeLienMSA_V1terTSA7(f) : usSTSA8_CodeLienMSA_V1ter109(f);
  else
    cr = usSTSA8_CodeLienMSA_V1bis(f, numero);
  return fin("usSTSA8_CodeLienMSA", cr);
}

uint16_t usSTSA8_CodeLienCANAM(FactureA8* f, const char* numero) {
  STSA8_TRACE(2, "usSTSA8_CodeLienCANAM >> IN");
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T8);
  bool retenue = false;
  if (cr == STSA8_OK && numero != nullptr) {
    TableOuverte* t8 = f->Tables[T8];
    // With group 109 the fund and the centre come from the services text: in "0012345678" the fund
    // is 123 (offset 2, 3 digits) and the centre 4567 (offset 5, 4 digits).
    const unsigned centre = f->bGroupe109 ? decimal(f->cServicesAssocies, 5, 4) : f->CodeCentre.Valeur;
    // The first pass wants the exact fund, the second a line whose fund is 0xFFFF. The centre must
    // match in both.
    for (unsigned cran = 1; cran <= 2 && !retenue && cr == STSA8_OK; ++cran) {
      STSA8_TRACE(2, "Recherche dans T8 - Cran %u", cran);
      const unsigned caisse = cran == 2          ? 0xFFFFu
                              : f->bGroupe109 ? decimal(f->cServicesAssocies, 2, 3)
                                                 : decimal(f->CodeCaisse.Valeur, 0, 3);
      STSA8_TRACE(2, "CCaisse=%u CCentre=%u", caisse, centre);
      // The first call searches from the start and the following ones, with true, go on after the
      // current line, since one number may have several lines.
      for (bool l = bSTSA8_RechercherLigneCF(t8, 3, numero, LARGEUR_MUTUELLE, false, nullptr); l;
           l = bSTSA8_RechercherLigneCF(t8, 3, numero, LARGEUR_MUTUELLE, true, nullptr)) {
        STSA8_TRACE(2, "%s", "Ligne trouvée"_w1252.c_str());
        uint16_t lue = 0;
        // A line whose fund or centre cannot be read is passed over, not treated as an error.
        if (!bSTSA8_LireEntier(t8, 1, &lue)) continue;
        STSA8_TRACE(2, "Caisse lue=%u", unsigned(lue));
        if (lue != caisse) continue;
        if (!bSTSA8_LireEntier(t8, 2, &lue)) continue;
        STSA8_TRACE(2, "Centre lu=%u", unsigned(lue));
        if (lue != centre) continue;
        STSA8_TRACE(2, "Ligne retenue");
        // Set before the code is read: if that read fails, the error is returned and neither the
        // second pass nor the default code hides it.
        retenue = true;
        char* code = nullptr;
        cr = usSTSA8_LireChaineEtendue(t8, 4, &code);
        if (cr == STSA8_OK) {
          if (f->CodeLien.cVal != nullptr) vSTSA8_free(f->CodeLien.cVal);
          // The string allocated by the read passes to the invoice, so it is not released here.
          f->CodeLien.cVal = code;
        } else if (code != nullptr) {
          vSTSA8_free(code);
        }
        break;
      }
    }
  }
  if (!retenue) {
    // Also reached when the number is null or T8 did not open. The default code is set in those
    // cases too, but an earlier error keeps priority over the status of this step.
    const uint16_t c = fixer_code(f, "DEFAUT", 6);
    if (cr == STSA8_OK) cr = c;
  }
  return fin("usSTSA8_CodeLienCANAM", cr);
}

}  // namespace

uint16_t usSTSA8_FamillePS_CentreSante(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_FamillePS_CentreSante >> IN : code=%u", unsigned(f->CodeSpecialiteFacture.Valeur));
  const uint8_t s = f->CodeSpecialiteFacture.Valeur;
  // The family comes from the invoice's specialty without opening T7. It is always set, so a
  // package is always looked for afterwards.
  f->FamillePS = ParametreC{1, s == 18 || s == 19 || s == 36 || s == 44 || s == 45 ? 'D' : 'C'};
  return fin("usSTSA8_FamillePS_CentreSante", STSA8_OK);
}

uint16_t usSTSA8_FamillePS_NonCentreSante(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_FamillePS_NonCentreSante >> IN code=%u", unsigned(f->CodeSpecialiteFacture.Valeur));
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T7);
  const uint8_t code = f->CodeSpecialiteFacture.Valeur;
  // The key is the raw byte of the specialty, not its digits. A specialty missing from T7 leaves
  // the family as it was with STSA8_OK, and the caller looks at bPresent.
  if (cr == STSA8_OK && bSTSSIpkg_RechercherLigne(f->Tables[T7], 1, &code, 1, false, nullptr)) {
    char lettre[2] = {};
    uint64_t n = 0;
    if (!bSTSSIpkg_LireLigne(f->Tables[T7], 2, reinterpret_cast<uint8_t*>(lettre), 1, &n) || n != 1)
      cr = STSA8_ERR_INTERNE;
    else
      f->FamillePS = ParametreC{1, lettre[0]};
  }
  return fin("usSTSA8_FamillePS_NonCentreSante", cr);
}

uint16_t usSTSA8_DeterminerPackage(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_DeterminerPackage >> IN");
  uint16_t cr = STSA8_OK;
  // An absent family and a letter without an index both give -1 and an internal error; a known
  // family whose package is not loaded has its own status.
  const int i = f->FamillePS.bPresent ? indice_famille(f->FamillePS.Valeur) : -1;
  if (i < 0) {
    STSA8_TRACE(5, "ERREUR Famille de PS inconnue! (%c)", f->FamillePS.bPresent ? f->FamillePS.Valeur : ' ');
    cr = STSA8_ERR_INTERNE;
  } else if (etat().GPackage[i] == nullptr) {
    STSA8_TRACE(5, "ERREUR Package de la famille %c non charge", f->FamillePS.Valeur);
    cr = STSA8_ERR_PACKAGE_FAMILLE;
  } else {
    // The invoice receives the address held in the shared state, not a copy of the package.
    f->pPackageFamille = etat().GPackage[i];
    STSA8_TRACE(2, "Package retenu=%p", static_cast<void*>(f->pPackageFamille));
  }
  return fin("usSTSA8_DeterminerPackage", cr);
}

uint16_t usSTSA8_DeterminerFamillePS(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_DeterminerFamillePS >> IN");
  uint16_t cr = STSA8_OK;
  if (!f->CodeSpecialiteCPS.bPresent) {
    cr = manque(f, "Code spécialité (CPS)"_w1252.c_str());
  } else if (!f->CodeSpecialiteFacture.bPresent) {
    cr = manque(f, "Code spécialité (facture)"_w1252.c_str());
  } else {
    // The CPS specialty chooses the way, but both ways derive the family from the invoice's
    // specialty, which is why both data are required above.
    cr = f->CodeSpecialiteCPS.Valeur == 99 ? usSTSA8_FamillePS_CentreSante(f)
                                           : usSTSA8_FamillePS_NonCentreSante(f);
    // The package is sought only for a family that was found. Otherwise the routine ends with
    // STSA8_OK and leaves pPackageFamille untouched.
    if (cr == STSA8_OK && f->FamillePS.bPresent) {
      STSA8_TRACE(2, "FamillePS=%c", f->FamillePS.Valeur);
      cr = usSTSA8_DeterminerPackage(f);
    } else if (cr == STSA8_OK) {
      STSA8_TRACE(2, "%s", "FamillePS non trouvée"_w1252.c_str());
    }
  }
  return fin("usSTSA8_DeterminerFamillePS", cr);
}

uint16_t usSTSA8_IdentifierRegimeGeneral(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_IdentifierRegimeGeneral >> IN");
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T3);
  const uint8_t code = f->CodeRegime.Valeur;
  // The first line with this regime code is enough: unlike the SLM and CANAM search, neither the
  // fund nor the centre is compared. If there is none, IdentRegime is left as it was.
  if (cr == STSA8_OK && bSTSSIpkg_RechercherLigne(f->Tables[T3], 2, &code, 1, false, nullptr)) {
    if (!lire_regime(f->Tables[T3], f->IdentRegime))
      cr = STSA8_ERR_INTERNE;
    else
      STSA8_TRACE(2, "IdentRegime=%s", f->IdentRegime);
  }
  return fin("usSTSA8_IdentifierRegimeGeneral", cr);
}

uint16_t usSTSA8_IdentifierRegimeSlmCanam(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_IdentifierRegimeSlmCanam >> IN");
  // The fund is tested before the centre, so an invoice lacking both reports the fund alone.
  if (!f->CodeCaisse.bPresent || f->CodeCaisse.Valeur[0] == '\0')
    return fin("usSTSA8_IdentifierRegimeSlmCanam", manque_donnee(f, "Caisse gestionnaire"));
  if (!f->CodeCentre.bPresent)
    return fin("usSTSA8_IdentifierRegimeSlmCanam", manque_donnee(f, "Centre gestionnaire"));
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T3);
  if (cr == STSA8_OK) {
    TableOuverte* t3 = f->Tables[T3];
    const uint8_t code = f->CodeRegime.Valeur;
    // From the most precise to the most general. Fund "012" and centre 345 are searched as (12,
    // 345), then (0xFFFF, 345), then (0xFFFF, 0xFFFF).
    const unsigned crans[3][2] = {{decimal(f->CodeCaisse.Valeur, 0, 3), f->CodeCentre.Valeur},
                                  {0xFFFF, f->CodeCentre.Valeur},
                                  {0xFFFF, 0xFFFF}};
    bool retenue = false;
    // All the lines of the regime are tried for one pair before the next pair, so an exact line
    // wins even when a general one stands before it in T3.
    for (const auto& cran : crans) {
      for (bool l = bSTSSIpkg_RechercherLigne(t3, 2, &code, 1, false, nullptr); l;
           l = bSTSSIpkg_RechercherLigne(t3, 2, &code, 1, true, nullptr)) {
        uint16_t caisse = 0, centre = 0;
        // Both columns must be readable as well as equal; a line that cannot be read is not
        // retained.
        retenue = bSTSA8_LireEntier(t3, 3, &caisse) && bSTSA8_LireEntier(t3, 4, &centre) &&
                  caisse == cran[0] && centre == cran[1];
        if (retenue) break;  // the retained line stays current
      }
      if (retenue) break;
    }
    if (retenue) {
      // Relies on the retained line still being the current one, so no other search in T3 may come
      // between.
      if (!lire_regime(t3, f->IdentRegime))
        cr = STSA8_ERR_INTERNE;
      else
        STSA8_TRACE(2, "IdentRegime=%s", f->IdentRegime);
    }
  }
  return fin("usSTSA8_IdentifierRegimeSlmCanam", cr);
}

uint16_t usSTSA8_IdentifierRegime(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_IdentifierRegime >> IN");
  uint16_t cr = STSA8_OK;
  if (!f->CodeRegime.bPresent) {
    cr = manque_donnee(f, "Code régime"_w1252.c_str());
  } else if (f->CodeRegime.Valeur == 99 || f->CodeRegime.Valeur == 3) {
    // Regimes 99 and 3 depend on the fund and the centre, regime 2 on the fund alone, and the
    // others on the regime code alone.
    cr = usSTSA8_IdentifierRegimeSlmCanam(f);
  } else if (f->CodeRegime.Valeur == 2) {
    if (f->CodeCaisse.bPresent && f->CodeCaisse.Valeur[0] != '\0') {
      const std::size_t n = std::strlen(f->CodeCaisse.Valeur);
      // The last character decides: fund "012" gives GAMEX and "010" gives MSA. The text is not
      // empty here, so n - 1 is valid. The flag is read again when the link code is determined.
      if (f->CodeCaisse.Valeur[n - 1] == '2') f->bGamex = 1;
      // These two identifiers are not read from T3; their line is searched there by name later.
      std::snprintf(f->IdentRegime, sizeof f->IdentRegime, "%s", f->bGamex ? "GAMEX" : "MSA");
      STSA8_TRACE(2, "IdentRegime=%s", f->IdentRegime);
    } else {
      cr = manque_donnee(f, "Caisse gestionnaire");
    }
  } else {
    cr = usSTSA8_IdentifierRegimeGeneral(f);
  }
  return fin("usSTSA8_IdentifierRegime", cr);
}

uint16_t usSTSA8_ModeFonctionnement(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_ModeFonctionnement >> IN");
  uint16_t cr = STSA8_OK;
  bool trouve = false;
  // No regime, or a regime without a line in T3, ends with STSA8_OK and leaves the mode, names and
  // version as they were.
  if (f->IdentRegime[0] != '\0') cr = ligne_t3(f, &trouve);
  if (cr == STSA8_OK && trouve) {
    // Provisional: usSTSA8_LogiqueTarification sets it back to 0 for the semi-manual logic, so it
    // has to run after this routine.
    f->bModeAutomatique = 1;
    const char lettre = f->FamillePS.Valeur;
    // The T5 name carries the family letter and the T8 name does not, hence the limits of 8 and 7
    // characters for a five-character identifier.
    nom_table(f->NomT5, sizeof f->NomT5, "T5", lettre, f->IdentRegime, 8);
    STSA8_TRACE(2, "NomT5=%s", f->NomT5);
    nom_table(f->NomT8, sizeof f->NomT8, "T8", '\0', f->IdentRegime, 7);
    STSA8_TRACE(2, "NomT8=%s", f->NomT8);
    if (!bSTSA8_LireEntier(f->Tables[T3], 5, &f->usVersionT5))
      cr = STSA8_ERR_INTERNE;
    else
      STSA8_TRACE(2, "Version de T5=%02u%02u", unsigned(f->usVersionT5 >> 8), unsigned(f->usVersionT5 & 0xFF));
  }
  return fin("usSTSA8_ModeFonctionnement", cr);
}

uint16_t usSTSA8_LogiqueTarification(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_LogiqueTarification >> IN");
  // Without a regime nothing is decided, and the logic and the mode keep their values.
  if (f->IdentRegime[0] == '\0') return fin("usSTSA8_LogiqueTarification", STSA8_OK);
  bool trouve = false;
  uint16_t cr = ligne_t3(f, &trouve);
  if (cr == STSA8_OK && trouve) {
    TableOuverte* t3 = f->Tables[T3];
    bSTSA8_LireEntier(t3, 5, &f->usVersionT5);
    bSTSA8_LireEntier(t3, 6, &f->usVersionTC);
    // Emptied first, so that a column 7 which is blank or cannot be read makes the TC name fall
    // back on the regime identifier.
    f->SuffixeTC[0] = '\0';
    char texte[256] = {};
    uint64_t n = 0;
    // One byte is kept back for the end of string, so n is at most 255.
    if (bSTSSIpkg_LireLigne(t3, 7, reinterpret_cast<uint8_t*>(texte), sizeof texte - 1, &n)) {
      texte[n] = '\0';
      texte[std::strcspn(texte, " ")] = '\0';
      // The suffix names the TC table within five characters (the frame refuses longer ones).
      if (std::strlen(texte) >= sizeof f->SuffixeTC)
        cr = STSA8_ERR_INTERNE;
      else
        std::memcpy(f->SuffixeTC, texte, std::strlen(texte) + 1);
    }
  }
  // Built from the suffix when there is one: family M and suffix ABC give TCMABC.
  nom_table(f->NomTC, sizeof f->NomTC, "TC", f->FamillePS.Valeur,
            f->SuffixeTC[0] != '\0' ? f->SuffixeTC : f->IdentRegime, 8);
  STSA8_TRACE(2, "Nom TC=%s", f->NomTC);
  const bool t5 = f->usVersionT5 != VERSION_ABSENTE, tc = f->usVersionTC != VERSION_ABSENTE;
  enum { TABLE, CARTE, SEMI } logique;
  // The card logic needs a card type other than 0, a TC version and group 111. Failing that, a T5
  // version gives the table logic, and its absence the semi-manual one.
  if (f->TypeCarte == 0)
    logique = t5 ? TABLE : SEMI;
  else if (t5)
    logique = tc && f->bGroupe111 ? CARTE : TABLE;
  else
    logique = tc && f->bGroupe111 ? CARTE : SEMI;
  f->bLogiqueCarte = logique == CARTE;
  // The other two logics leave the mode as usSTSA8_ModeFonctionnement set it.
  if (logique == SEMI) f->bModeAutomatique = 0;
  STSA8_TRACE(2, "%s", logique == CARTE   ? "Logique tarification carte"
                       : logique == TABLE ? "Logique tarification table"
                                          : "Logique tarification semi-manuelle");
  return fin("usSTSA8_LogiqueTarification", cr);
}

// Group 109 prevails over group 107, and group 107 counts only if it carries at least one of its
// three data. The tariff logic and the link code both read TypeCarte, so this must run before
// them.
uint16_t usSTSA8_TypeCarteOrbile(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_TypeCarteOrbile >> IN");
  if (f->bGroupe109) {
    f->TypeCarte = 2;
    STSA8_TRACE(2, "Type de Carte : V1TER 109");
  } else if (f->bGroupe107 && (f->cServicesAssocies[0] != '\0' || f->TypeServicesAssocies.bPresent ||
                               f->IndicateurTraitementMutuelle.bPresent)) {
    f->TypeCarte = 1;
    STSA8_TRACE(2, "Type de Carte : V1TER 107");
  } else {
    f->TypeCarte = 0;
    STSA8_TRACE(2, "Type de Carte : V1BIS");
  }
  return fin("usSTSA8_TypeCarteOrbile", STSA8_OK);
}

namespace {

// Shared body of the two public routines below. They differ only in their trace texts: both read
// column 2 of T1 and store it in the same ucValeurActivation. A regime missing from T1 leaves that
// field unchanged with STSA8_OK.
uint16_t activation(FactureA8* f, const char* routine, const char* trouve, const char* valeur) {
  STSA8_TRACE(2, "%s >> IN", routine);
  uint16_t cr = usSTSA8_OuvrirTableFacture(f, T1);
  if (cr == STSA8_OK &&
      bSTSA8_RechercherLigneCF(f->Tables[T1], 1, f->IdentRegime, LARGEUR_REGIME, false, nullptr)) {
    STSA8_TRACE(2, "Regime %s%s", f->IdentRegime, trouve);
    uint8_t octet = 0;
    uint64_t n = 0;
    // The column must give exactly one byte; an empty one is an internal error, not a value of 0.
    if (!bSTSSIpkg_LireLigne(f->Tables[T1], 2, &octet, 1, &n) || n != 1) {
      cr = STSA8_ERR_INTERNE;
    } else {
      f->ucValeurActivation = octet;
      STSA8_TRACE(2, "%s=0x%02X", valeur, unsigned(octet));
    }
  }
  return fin(routine, cr);
}

}  // namespace

uint16_t usSTSA8_TesterActivationControles(FactureA8* f) {
  return activation(f, "usSTSA8_TesterActivationControles",
                    " trouvé dans T1 => lecture des valeurs d'activation"_w1252.c_str(),
                    "Valeur d'activation lue");
}

uint16_t usSTSA8_TesterCaractereTiersPayant(FactureA8* f) {
  return activation(f, "usSTSA8_TesterCaractereTiersPayant",
                    " trouvé dans T1 => lecture du caractere tiers payant"_w1252.c_str(),
                    "Valeur d'activation TIERS PAYANT lue");
}

uint16_t usSTSA8_NumeroMutuelle(char** numero, FactureA8* f, uint8_t bTexteEntier, uint8_t position) {
  STSA8_TRACE(2, "usSTSA8_NumeroMutuelle >> IN");
  *numero = nullptr;
  uint16_t cr = STSA8_OK;
  // Zeroed, so the 8 characters copied below are already terminated.
  char texte[24] = {};
  bool obtenu = false;
  const char* s = f->cServicesAssocies;
  const std::size_t n = std::strlen(s);
  if (!f->bGroupe107) {
    // position counts from 1, and 8 characters are needed from there: position 10 takes indices 9
    // to 16 and requires a text of at least 17.
    if (position >= 1 && n >= std::size_t(position) + 7) {
      std::memcpy(texte, s + position - 1, 8);
      obtenu = true;
    } else {
      cr = manque(f, "Services associés au contrat (données complémentaires)"_w1252.c_str());
    }
  } else if (bTexteEntier && n > 0) {
    std::snprintf(texte, sizeof texte, "%s", s);
    obtenu = true;
  } else {
    const std::size_t l = std::strlen(f->IdentificationMutuelle);
    if (l >= 1 && l <= 8) {
      // Padded on the left with zeros to 8 characters: 1234 becomes 00001234. An empty or longer
      // identification gives the diagnostic.
      std::memset(texte, '0', 8);
      std::memcpy(texte + 8 - l, f->IdentificationMutuelle, l);
      obtenu = true;
    } else {
      cr = manque(f, "Identification Mutuelle");
    }
  }
  if (obtenu) {
    *numero = static_cast<char*>(pvSTSA8_malloc(std::strlen(texte) + 1));
    // The caller owns the string and releases it with vSTSA8_free; the pointer is null when no
    // number was obtained.
    if (*numero == nullptr)
      cr = STSA8_ERR_MEMOIRE;
    else
      std::memcpy(*numero, texte, std::strlen(texte) + 1);
  }
  STSA8_TRACE(2, "usSTSA8_NumeroMutuelle << OUT : cr=0x%04X, numeroMutuelle = %s", cr,
              *numero != nullptr ? *numero : "");
  return cr;
}

uint16_t usSTSA8_DeterminerCodeLien(FactureA8* f) {
  STSA8_TRACE(2, "usSTSA8_DeterminerCodeLien >> IN");
  const uint8_t regime = f->CodeRegime.Valeur;
  const bool tsa7 = f->TypeServicesAssocies.bPresent && f->TypeServicesAssocies.Valeur == '7';
  char* numero = nullptr;
  uint16_t cr = STSA8_OK;
  // The place of the number depends on the regime: position 10 for 99 and 3, position 4 or the
  // whole text for GAMEX, position 3 for the others. MSA cards whose code comes from the services
  // text or is generic need no number.
  if (regime == 99 || regime == 3)
    cr = usSTSA8_NumeroMutuelle(&numero, f, 0, 10);
  else if (regime == 2 && f->bGamex)
    cr = usSTSA8_NumeroMutuelle(&numero, f, 1, 4);
  else if (!(regime == 2 && (f->TypeCarte == 2 || (f->TypeCarte == 1 && tsa7))))
    cr = usSTSA8_NumeroMutuelle(&numero, f, 0, 3);
  // Tells whether the invoice has taken over the string, which decides who releases it at the end.
  bool numero_devenu_code = false;
  // A missing datum leaves the status at STSA8_OK, so a blocking diagnostic has to be tested
  // separately.
  if (cr == STSA8_OK && !f->Diagnostics.bBloquant) {
    if (regime == 1 || regime == 8 || regime == 10) {
      cr = usSTSA8_CodeLienCNAMTS(f, numero);
    } else if (regime == 2 && !f->bGamex) {
      cr = usSTSA8_CodeLienMSA(f, numero);
    } else if (regime == 3) {
      cr = usSTSA8_CodeLienCANAM(f, numero);
    } else {
      // Here come regime 99, GAMEX and the regimes not named above: the number itself becomes the
      // code, handed over without a copy.
      STSA8_TRACE(2, "usSTSA8_CodeLienAutres >> IN");
      if (numero != nullptr) {
        if (f->CodeLien.cVal != nullptr) vSTSA8_free(f->CodeLien.cVal);
        f->CodeLien.cVal = numero;
        numero_devenu_code = true;
      }
    }
  }
  // With an error status cCalcule is not touched. Otherwise it is 'O' when a code exists and 'E'
  // when none does, for instance after a missing number.
  if (cr == STSA8_OK) {
    if (f->CodeLien.cVal != nullptr) {
      STSA8_TRACE(2, "%s%s", "Code lien determiné avec succès="_w1252.c_str(), f->CodeLien.cVal);
      f->CodeLien.cCalcule = 'O';
    } else {
      STSA8_TRACE(2, "%s", "ECHEC de determination du code lien => Abandon du traitement de l'acte");
      f->CodeLien.cCalcule = 'E';
    }
  }
  // Releasing a number that has become the code would leave the invoice with a dangling pointer.
  if (numero != nullptr && !numero_devenu_code) vSTSA8_free(numero);
  // Recomputed on each path, errors included, so that the length always agrees with the code the
  // invoice holds.
  f->CodeLien.ulLgCodeLien = f->CodeLien.cVal != nullptr ? std::strlen(f->CodeLien.cVal) : 0;
  return fin("usSTSA8_DeterminerCodeLien", cr);
}

}  // namespace thelvane::tarif::familles
