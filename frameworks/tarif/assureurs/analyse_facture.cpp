// The input analysis of a tariff request: the input zone loaded and the output zone created, the
// invoice record and its acts initialised, filled group by group in one forward pass, and
// released. Values are read in place from the caller's zone, which the module never changes.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_assureurs.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

// Indexed by TableFacture, so the order here must follow that enumeration;
// usZUV4_OuvrirTableFacture uses the same index for the name and for the invoice's slot.
const char* const NOMS_TABLES[NB_TABLES] = {"T1A", "T2",   "T3",   "T4",  "T5A", "T6",  "T7A",
                                            "T8",  "T9",   "T10A", "T11A", "T13", "T14", "TD4"};

namespace {

// A numeric field is read on at most 8 characters: a longer one counts as absent.
constexpr uint64_t LONGUEUR_NOMBRE = 8;

// Field n of the current group into `texte` (room for `max` characters and a terminator): true
// when read; the text is empty otherwise.
bool lire_texte(ContexteZone* z, uint8_t n, char* texte, uint64_t max) {
  uint64_t longueur = 0;
  texte[0] = '\0';
  if (!bSTSSIzon_LireChamp(z, n, reinterpret_cast<uint8_t*>(texte), max, &longueur)) {
    texte[0] = '\0';
    return false;
  }
  // The length read is at most max, and the caller's buffer has max + 1 places, so the terminator
  // fits.
  texte[longueur] = '\0';
  return true;
}

// Absent when the field cannot be read or is empty. Any other text counts as present and takes the
// value llZUV4_Convertir finds in it, which is 0 when it does not start with a number.
ParametreL lire_nombre(ContexteZone* z, uint8_t n) {
  ParametreL p{};
  char texte[LONGUEUR_NOMBRE + 1];
  if (lire_texte(z, n, texte, LONGUEUR_NOMBRE) && texte[0] != '\0') {
    p.bPresent = 1;
    p.Valeur = llZUV4_Convertir(texte);
  }
  return p;
}

ParametreU lire_nombre_u(ContexteZone* z, uint8_t n) {
  const ParametreL l = lire_nombre(z, n);
  // Keeps the low 16 bits: 70000 would become 4464. The presence flag is carried over unchanged.
  return ParametreU{l.bPresent, uint16_t(l.Valeur)};
}

// Reads one character without a terminator. The test on the length makes an empty field absent,
// although its read succeeded.
ParametreC lire_caractere(ContexteZone* z, uint8_t n) {
  ParametreC p{};
  char c[2];
  uint64_t longueur = 0;
  if (bSTSSIzon_LireChamp(z, n, reinterpret_cast<uint8_t*>(c), 1, &longueur) && longueur == 1) {
    p.bPresent = 1;
    p.Valeur = c[0];
  }
  return p;
}

// Indexed by the parameter number itself, 1 to 8, which is why entry 0 is null. analyser_3710
// checks the range before it looks up a name.
const char* const NOMS_PARAMETRES[9] = {
    nullptr,
    " Plafond",
    " Pourcentage DR",
    " Pourcentage TR",
    " Pourcentage montant RO",
    " Pourcentage du PMSS",
    " Pourcentage TM",
    " Montant du forfait",
    " Pourcentage TC",
};

// An act group: number, code, amounts at the group's own fields.
void analyser_acte(Acte4* a, ContexteZone* z) {
  // The starting values are the field numbers of group 1610. Groups 1620 and 1630 place the same
  // data at other fields, and differ from each other only in where DR is: field 4 or field 5.
  uint8_t code = 4, dr = 6, tr = 12, mro = 14, amc = 15, mtm = 16;
  if (a->NumGroupe == 1620) {
    code = 3; dr = 4; tr = 7; mro = 9; amc = 10; mtm = 12;
  } else if (a->NumGroupe == 1630) {
    code = 3; dr = 5; tr = 7; mro = 9; amc = 10; mtm = 12;
  }
  ZUV4_TRACE(2, "usZUV4_Analyse%u", unsigned(a->NumGroupe));
  // This replaces the "0" set by pstZUV4_InitActe, even when the read fails: the number is then
  // empty.
  lire_texte(z, 1, a->NumPrestation, 4);
  char texte[5];
  if (lire_texte(z, code, texte, 4)) {
    // Trailing blanks are dropped, "CS  " becoming "CS", and n + 1 bytes are copied so that the
    // terminator goes along. A code made of blanks only stays absent.
    std::size_t n = std::strlen(texte);
    while (n > 0 && texte[n - 1] == ' ') texte[--n] = '\0';
    if (n > 0) {
      a->CodePrestation.bPresent = 1;
      std::memcpy(a->CodePrestation.Valeur, texte, n + 1);
    }
  }
  a->DR = lire_nombre(z, dr);
  a->TR = lire_nombre(z, tr);
  a->MRO = lire_nombre(z, mro);
  a->MontantAMCRenseigne = lire_nombre(z, amc);
  a->MTM = lire_nombre(z, mtm);
}

// The act's formula: its number and its parameters given as (number, value) pairs. Faulty or
// repeated parameter numbers are the act's diagnostics, never the analysis's failure.
void analyser_3710(Acte4* a, ContexteZone* z, uint8_t nombre_champs) {
  ZUV4_TRACE(2, "usZUV4_Analyse3710");
  // Set before anything is read, so a formula without number or parameters still counts as
  // supplied.
  a->bFormuleFournie = 1;
  char numero[4];
  lire_texte(z, 2, numero, 3);
  suppression_donnees_superflues(numero, std::strlen(numero), 'A');
  std::snprintf(a->Formule.NumFormule, sizeof a->Formule.NumFormule, "%s", numero);
  // Field 3 gives the number of pairs to read. When it is absent or 0 the formula keeps its number
  // and has no parameters.
  const ParametreL compte = lire_nombre(z, 3);
  if (!compte.bPresent || compte.Valeur == 0) return;
  const uint16_t p = uint16_t(compte.Valeur);
  // Wider than the 8-bit field number, so the comparison with nombre_champs can end the loop. The
  // pairs start at field 4: number in 4, value in 5, next number in 6.
  unsigned champ = 4;
  // Past the group's last field every read fails and the walk would only advance: it stops there
  // rather than wrap the 8-bit field number back onto the group's first fields.
  for (uint16_t i = 0; i < p && champ <= nombre_champs; ++i) {
    const ParametreL n = lire_nombre(z, uint8_t(champ));
    // An absent number moves the walk by one field, not by a pair, so the next number is looked
    // for in the very next field. It still uses up one of the p turns.
    if (!n.bPresent) {
      ++champ;
      continue;
    }
    if (n.Valeur >= 1 && n.Valeur <= 8) {
      ParametreL& cible = a->Formule.Parametres[n.Valeur - 1];
      // The first value given for a parameter is kept and the repeat is reported with the
      // parameter's name. A first occurrence whose value was absent does not count, so a later one
      // can still fill it.
      if (cible.bPresent) {
        usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0112", NOMS_PARAMETRES[n.Valeur]);
      } else if (champ + 1 <= 255) {
        // Field 255 is the last that an 8-bit number can name, so a number found there has no
        // value to read.
        cible = lire_nombre(z, uint8_t(champ + 1));
      }
    } else {
      char complement[32];
      // A number outside 1 to 8 has no name, so the diagnostic carries the number itself, as in "
      // n° 9".
      std::snprintf(complement, sizeof complement, "%s%" PRId64, " n° "_w1252.c_str(), n.Valeur);
      usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0112", complement);
    }
    // The pair is stepped over whether or not its number was valid, so one faulty number does not
    // shift the pairs after it.
    champ += 2;
  }
}

// Group 1321: the coverage agreement (field 4, blank-trimmed) and the AMC data (field 5).
void analyser_1321(Facture4* f, ContexteZone* z) {
  ZUV4_TRACE(2, "usZUV4_Analyse1321");
  char pec[17];
  // The flag depends on what is left after the blanks are removed: a field holding nothing but
  // blanks does not count as an agreement.
  if (lire_texte(z, 4, pec, 16) && suppression_donnees_superflues(pec, std::strlen(pec), 'A') > 0)
    f->bPEC = 1;
  lire_texte(z, 5, f->DonneesAMC2, 4);
  if (f->DonneesAMC2[0] != '\0') {
    f->PremierCaractereDonneesAMC2.bPresent = 1;
    f->PremierCaractereDonneesAMC2.Valeur = f->DonneesAMC2[0];
  }
}

// A detail group read only for the traces.
void tracer_detail(ContexteZone* z, uint8_t champ, const char* format) {
  // The value is 64 bits wide, so the format must contain exactly one PRId64 conversion. Nothing
  // is stored in the act.
  const ParametreL v = lire_nombre(z, champ);
  if (v.bPresent) ZUV4_TRACE(2, format, v.Valeur);
}

}  // namespace

// A value-initialised parameter is an absent one; the reading helpers above start from the same
// state. The two functions below do this for the other types.
uint16_t usZUV4_InitParametreU(ParametreU* p) {
  *p = ParametreU{};
  return ZUV4_OK;
}
uint16_t usZUV4_InitParametreL(ParametreL* p) {
  *p = ParametreL{};
  return ZUV4_OK;
}
uint16_t usZUV4_InitParametreC(ParametreC* p) {
  *p = ParametreC{};
  return ZUV4_OK;
}

// Skips leading white space, takes one optional sign, then digits up to the first other character:
// " -12x" gives -12, and a text without digits gives 0. No error is reported.
int64_t llZUV4_Convertir(const char* texte) {
  const char* c = texte;
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f') ++c;
  bool negatif = false;
  // The comparison also steps past the sign, whichever it is; only a minus sets the flag.
  if (*c == '+' || *c == '-') negatif = *c++ == '-';
  int64_t v = 0;
  // Fields hold at most 8 characters; the bound only keeps a longer text from overflowing.
  for (int n = 0; *c >= '0' && *c <= '9' && n < 18; ++c, ++n) v = v * 10 + (*c - '0');
  return negatif ? -v : v;
}

// A table is opened once per invoice: a slot already filled is kept, so callers may ask again
// without a check of their own. usZUV4_LibererFacture closes the tables.
uint16_t usZUV4_OuvrirTableFacture(Facture4* f, TableFacture t, uint8_t pourcentage) {
  if (f->Tables[t] != nullptr) return ZUV4_OK;
  return usZUV4_TranscrireCRSI(
      usSTSSIpkg_OuvrirTable(NOMS_TABLES[t], pourcentage, cadre().package, &f->Tables[t]));
}

uint16_t usZUV4_InitZones(uint8_t* entree, uint64_t taille, ContexteZone* zin, ContexteZone* zout) {
  ZUV4_TRACE(2, "usZUV4_InitZones >> IN (aZDonneeEntree=%p, taille=h%08" PRIX64 ")",
             static_cast<void*>(entree), taille);
  ZUV4_TRACE(2, "Charger Zin");
  uint16_t cr = usSTSSIzon_ChargerZone(zin, entree, taille, ZONE_LECTURE, usZUV4_AllouerReAllouerZoneMem);
  // At this point cr is still a status of the zone layer, hence ZUV_OK; it becomes a status of
  // this module after the translation below. The output zone is created only if the input was
  // loaded, and nothing is released here when a step fails.
  if (cr == ZUV_OK) {
    ZUV4_TRACE(2, "Creer Zout");
    cr = usSTSSIzon_CreerZone(zout, 0, usZUV4_AllouerReAllouerZoneMem);
  }
  cr = usZUV4_TranscrireCRSI(cr);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_InitZones cr=0x%04X", cr);
  ZUV4_TRACE(2, "cr=0x%04X", cr);
  return cr;
}

DescFormule4* pstZUV4_InitDescFormule() {
  // Only the number and the parameters' nature are set. The link and the labels are tested against
  // null when the list is released, so the allocation has to come zeroed.
  auto* d = static_cast<DescFormule4*>(pvZUV4_malloc(sizeof(DescFormule4)));
  if (d != nullptr) {
    std::strcpy(d->NumFormule, "0");
    for (auto& p : d->Parametres) p.Nature = 'P';
  }
  return d;
}

// Releases a whole list with the labels it owns; a null list does nothing. The link is read before
// its node is freed, since it cannot be read afterwards.
void vZUV4_LibererDescFormules(DescFormule4* d) {
  while (d != nullptr) {
    DescFormule4* suivante = d->Suivant;
    if (d->Libelle1 != nullptr) vZUV4_free(d->Libelle1);
    if (d->Libelle2 != nullptr) vZUV4_free(d->Libelle2);
    for (auto& p : d->Parametres)
      if (p.Libelle != nullptr) vZUV4_free(p.Libelle);
    vZUV4_free(d);
    d = suivante;
  }
}

// Releases one record with its conditions and its formula descriptions, and accepts null. It does
// not follow a chain of records: the invoice's list goes through vZUV4_LibererListeDAF.
uint16_t usZUV4_LibererDAF(DAF4* daf) {
  ZUV4_TRACE(2, "usZUV4_LibererDAF");
  if (daf == nullptr) return ZUV4_OK;
  if (daf->Conditions != nullptr) vZUV4_free(daf->Conditions);
  vZUV4_LibererDescFormules(daf->DescFormule);
  vZUV4_free(daf);
  return ZUV4_OK;
}

uint16_t usZUV4_InitFormule(Formule4* f, TableOuverte** t7a) {
  *f = Formule4{};
  // The address of the invoice's table slot is kept, not the table itself, so the formula sees
  // whatever the slot holds later. The invoice must therefore stay in place as long as its acts
  // are used.
  f->TableFormules = t7a;
  return ZUV4_OK;
}

Acte4* pstZUV4_InitActe(TableOuverte** t7a, TableOuverte**) {
  ZUV4_TRACE(2, "pstZUV4_InitActe >> IN");
  auto* a = static_cast<Acte4*>(pvZUV4_malloc(sizeof(Acte4)));
  if (a != nullptr) {
    std::strcpy(a->NumPrestation, "0");
    usZUV4_InitFormule(&a->Formule, t7a);
    a->DescFormules = pstZUV4_InitDescFormule();
    usZUV4_InitDiagnostic(&a->Diagnostics);
    // An act without its formula description is not handed out: it is freed again and the caller
    // receives null, as when the act itself could not be allocated.
    if (a->DescFormules == nullptr) {
      vZUV4_free(a);
      a = nullptr;
    }
  }
  ZUV4_TRACE(2, "pstZUV4_InitActe << OUT");
  return a;
}

// Releases the act and all those linked after it, each with its formula descriptions and
// diagnostics. The status is that of the last act released, or ZUV4_OK for an empty list.
uint16_t usZUV4_LibererActe(Acte4* a) {
  ZUV4_TRACE(2, "usZUV4_LibererActe >> IN");
  uint16_t cr = ZUV4_OK;
  while (a != nullptr) {
    Acte4* suivant = a->Suivant;
    vZUV4_LibererDescFormules(a->DescFormules);
    cr = usZUV4_LibererDiagnostic(&a->Diagnostics);
    vZUV4_free(a);
    a = suivant;
  }
  ZUV4_TRACE(2, "usZUV4_LibererActe << OUT");
  return cr;
}

// Copies one column, numbered from 1, of the table's current line into a new text that the caller
// must free. On bad arguments or lack of memory the pointer stays null. When the column cannot be
// read the status is ZUV4_ERR_LIBELLE, but an empty text is still returned and has to be freed
// too.
uint16_t usZUV4_LireChaineEtendue(TableOuverte* table, uint8_t colonne, char** texte) {
  ZUV4_TRACE(2, "usZUV4_LireChaineEtendue >> IN Colonne=%u", unsigned(colonne));
  *texte = nullptr;
  if (table == nullptr || table->table == nullptr || colonne == 0 ||
      colonne > table->table->tailles.size())
    return ZUV4_ERR_LIBELLE;
  const uint64_t largeur = table->table->tailles[colonne - 1];
  ZUV4_TRACE(2, "taille colonne=%" PRIu64, largeur);
  // One byte more than the column's width, so a value filling the column still leaves room for its
  // terminator.
  auto* t = static_cast<char*>(pvZUV4_malloc(std::size_t(largeur) + 1));
  if (t == nullptr) return ZUV4_ERR_MEMOIRE;
  uint16_t cr = ZUV4_OK;
  uint64_t longueur = 0;
  if (largeur > 0) {
    if (bSTSSIpkg_LireLigne(table, colonne, reinterpret_cast<uint8_t*>(t), largeur, &longueur)) {
      t[longueur] = '\0';
    } else {
      t[0] = '\0';
      cr = ZUV4_ERR_LIBELLE;
      ZUV4_TRACE(5, "ERREUR usZUV4_LireChaineEtendue cr=0x%04X", cr);
    }
  }
  ZUV4_TRACE(2, "chaine=%s", t);
  *texte = t;
  return cr;
}

// Overwrites the whole record without releasing what it held, so it is meant for a new invoice or
// one already released. Both allocations are tried even if the first fails; on ZUV4_ERR_MEMOIRE
// one of them may exist, and usZUV4_LibererFacture is still needed.
uint16_t usZUV4_InitFacture(Facture4* f) {
  ZUV4_TRACE(1, "usZUV4_InitFacture >> IN");
  *f = Facture4{};
  uint16_t cr = ZUV4_OK;
  f->DescFormules = pstZUV4_InitDescFormule();
  if (f->DescFormules == nullptr) cr = ZUV4_ERR_MEMOIRE;
  f->DAFs = pstZUV4_InitDAF();
  if (f->DAFs == nullptr) cr = ZUV4_ERR_MEMOIRE;
  usZUV4_InitDiagnostic(&f->Diagnostics);
  ZUV4_TRACE(1, "usZUV4_InitFacture << OUT");
  return cr;
}

uint16_t usZUV4_AnalyserFacture(Facture4* f, ContexteZone* zin) {
  ZUV4_TRACE(1, "usZUV4_AnalyserFacture");
  // Both tables are opened before the walk: if either fails, the loop and everything after it are
  // skipped and the status is returned.
  uint16_t cr = usZUV4_OuvrirTableFacture(f, T7A, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, TD4, 100);
  Acte4* courant = nullptr;
  // Points at the link to fill next: the head of an empty list, otherwise the last act's link. New
  // acts are thus appended in the order of the input.
  Acte4** fin = &f->Actes;
  while (*fin != nullptr) fin = &(*fin)->Suivant;
  if (cr == ZUV4_OK) vSTSSIzon_PositionnerDebutZone(zin);
  uint16_t groupe = 0;
  uint8_t champs = 0;
  while (cr == ZUV4_OK && bSTSSIzon_AvancerGroupeSuivant(zin, &groupe, &champs)) {
    switch (groupe) {
      case 107:
        f->bGroupe107 = 1;
        break;
      case 109:
        ZUV4_TRACE(2, "usZUV4_Analyse109");
        f->IndicateurTraitementAMC = lire_nombre_u(zin, 4);
        break;
      case 111: {
        // The one group whose failure ends the analysis: its status goes into cr, which the loop
        // tests. The presence flag is set only when the group was read correctly.
        const uint16_t c = usZUV4_Analyse111(&f->ZCC, &f->Diagnostics, &f->bZCCIllisible, zin);
        if (c == ZUV4_OK) f->bGroupe111 = 1;
        else cr = c;
        break;
      }
      case 1120: {
        ZUV4_TRACE(2, "usZUV4_Analyse1120");
        f->bGroupe1120 = 1;
        f->CodeConventionnel = lire_nombre_u(zin, 5);
        f->CodeSpecialite = lire_nombre_u(zin, 6);
        char numero[9];
        // Only the presence of the number is kept; its text is dropped at the end of the case.
        f->bNumeroPS = lire_texte(zin, 1, numero, 8) && numero[0] != '\0';
        break;
      }
      case 1180:
        f->Indicateur1180 = lire_caractere(zin, 1);
        break;
      case 1230:
        f->Indicateur1230 = lire_caractere(zin, 1);
        break;
      case 1321:
        analyser_1321(f, zin);
        break;
      case 1410:
        f->bGroupe1410 = 1;
        f->CadreRemboursementAMO = lire_nombre_u(zin, 1);
        break;
      // The nature-of-insurance groups: only their presence is used.
      case 1511: f->bGroupe1511 = 1; break;
      case 1512: f->bGroupe1512 = 1; break;
      case 1513: f->bGroupe1513 = 1; break;
      case 1514: f->bGroupe1514 = 1; break;
      case 1610:
      case 1620:
      case 1630: {
        // Set before the allocation, so it tells that the request holds acts even if one of them
        // could not be created.
        f->bActes = 1;
        courant = pstZUV4_InitActe(&f->Tables[T7A], &f->Tables[TD4]);
        // An act that cannot be allocated is missing from the list; its detail groups are
        // skipped and the following acts are linked after the last one created.
        if (courant != nullptr) {
          *fin = courant;
          fin = &courant->Suivant;
          // Must be set before analyser_acte, which chooses its field numbers from it.
          courant->NumGroupe = groupe;
          analyser_acte(courant, zin);
        }
        break;
      }
      case 1910:
        ZUV4_TRACE(2, "usZUV4_Analyse1910");
        f->bGroupe1910 = 1;
        f->DepenseTotale = lire_nombre(zin, 2);
        f->MontantAMOTotal = lire_nombre(zin, 3);
        f->TotalAMC = lire_nombre(zin, 6);
        break;
      case 3720:
        f->bGroupe3720 = 1;
        // Group 3720 carries the same value in field 1 as group 3730, so both are read by the same
        // code. If both are present, the later one in the zone sets PMSS.
        [[fallthrough]];
      case 3730:
        ZUV4_TRACE(2, "usZUV4_Analyse3730");
        f->PMSS = lire_nombre(zin, 1);
        break;
      case 3731:
        f->PA = lire_nombre(zin, 1);
        break;
      default:
        // A detail group belongs to the last act met before it. With no current act there is
        // nothing to attach it to, so it is skipped.
        if (courant == nullptr) break;
        switch (groupe) {
          case 1710: tracer_detail(zin, 2, "Code affine=%" PRId64); break;
          case 1720: tracer_detail(zin, 2, "Code CIP=%" PRId64); break;
          case 1730: tracer_detail(zin, 2, "Code TIPS=%" PRId64); break;
          case 1830: tracer_detail(zin, 3, "Mode de traitement=%" PRId64); break;
          case 1890: tracer_detail(zin, 2, "Id Filiere=%" PRId64); break;
          case 2100: tracer_detail(zin, 2, "Code CCAM=%" PRId64); break;
          case 2020:
            courant->TC = lire_nombre(zin, 2);
            break;
          case 2040:
            courant->Indicateur2040 = lire_caractere(zin, 2);
            courant->PAActe = lire_nombre(zin, 3);
            break;
          case 3710:
            analyser_3710(courant, zin, champs);
            // A blocking diagnostic on any act marks the whole invoice. The flag is not cleared by
            // later acts.
            if (courant->Diagnostics.bBloquant) f->bActeBloque = 1;
            break;
          case 3800:
            courant->DNR = lire_nombre(zin, 4);
            if (courant->DNR.bPresent) ZUV4_TRACE(2, "DNR=%" PRId64, courant->DNR.Valeur);
            break;
          default:
            break;
        }
    }
  }
  if (cr == ZUV4_OK && !f->PA.bPresent) {
    cr = usZUV4_OuvrirTableFacture(f, T14, 0);
    if (cr == ZUV4_OK && bSTSSIpkg_AtteindreLigne(f->Tables[T14], 1, nullptr, nullptr)) {
      uint8_t octets[4];
      uint64_t longueur = 0;
      if (bSTSSIpkg_LireLigne(f->Tables[T14], 1, octets, sizeof octets, &longueur) && longueur == 4) {
        int32_t pa = 0;
        // A copy avoids reading an integer through a byte pointer that may not be aligned for it.
        std::memcpy(&pa, octets, sizeof pa);  // integer columns come in host order
        f->PA.bPresent = 1;
        f->PA.Valeur = pa;
      } else {
        cr = ZUV4_ERR_INTERNE;
      }
    }
  }
  // The status may come from usZUV4_OuvrirTableFacture, which has translated it already, so the
  // translation has to accept its own results.
  cr = usZUV4_TranscrireCRSI(cr);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_AnalyserFacture cr=0x%04X", cr);
  ZUV4_TRACE(1, "usZUV4_AnalyserFacture << OUT : cr=0x%04X", cr);
  return cr;
}

// Releases what the invoice owns, not the record itself. The act, DAF and description lists are
// set to null once freed, so the record keeps no pointer to them. The acts refer to the table
// slots without owning them, so closing the tables first leaves nothing for the acts to close.
uint16_t usZUV4_LibererFacture(Facture4* f) {
  ZUV4_TRACE(1, "usZUV4_LibererFacture >> IN << OUT");
  usZUV4_LibererDiagnostic(&f->Diagnostics);
  for (auto& t : f->Tables)
    if (t != nullptr) vSTSSIpkg_FermerTable(&t);
  usZUV4_LibererActe(f->Actes);
  f->Actes = nullptr;
  vZUV4_LibererListeDAF(f->DAFs);
  f->DAFs = nullptr;
  vZUV4_LibererDescFormules(f->DescFormules);
  f->DescFormules = nullptr;
  return ZUV4_OK;
}

}  // namespace thelvane::tarif::assureurs
