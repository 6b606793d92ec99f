// The input analysis of a provident-institution request: the invoice record and its acts, filled
// group by group in one forward pass over the caller's zone (read in place, never changed), and
// the first checks of the request: the mutual zone, the tiers payant and the supporting document,
// which chooses between the card's guarantees and the table's formulas.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "etat_prevoyance.h"

namespace thelvane::tarif::prevoyance {

using namespace thelvane::cp1252;

// Indexed by the two-bit contract nature that usZUV8_DecodageZCC takes from the first byte of the
// card zone. A two-bit value runs from 0 to 3, so it stays within the array. Indexes 0 to 2 are
// the accepted natures; 3 is reported as a fault there.
const char* const G_cLibelleNatureContrat[14] = {
    "Non responsable",
    "Responsable option A",
    "Responsable option B",
    "Plafond",
    "Pourcentage DR",
    "Pourcentage TR",
    "Pourcentage montant RO",
    "Pourcentage du PMSS",
    "Pourcentage TM",
    "Montant du forfait",
    "Pourcentage TC",
    "Pourcentage MTM",
    "Pourcentage DNR",
    "Pourcentage PA",
};

namespace {

// The largest value a numeric field gives (ten thousand billion euros in cents).
constexpr int64_t VALEUR_LUE_MAX = 1000000000000000;

// Buffers of the numeric readers: an amount on 128 bytes, a code on 8.
constexpr uint64_t TAILLE_MONTANT = 128;
// The reading buffers hold one byte more than these sizes, for the terminator. A longer field is
// not read at all, so it comes out as absent rather than truncated.
constexpr uint64_t TAILLE_CODE = 8;

const char* oui_non(uint8_t present) { return present ? "OUI" : "NON"; }

// Field n of the current group into `texte` (room for `max` characters and a terminator): true
// when read; the text is empty otherwise (a field longer than `max` is not read).
bool lire_texte(ContexteZone* z, uint8_t n, char* texte, uint64_t max) {
  // The buffer behind `texte` must hold max + 1 bytes, because a field of exactly `max` characters
  // puts the terminator at texte[max].
  uint64_t longueur = 0;
  texte[0] = '\0';
  if (!bSTSSIzon_LireChamp(z, n, reinterpret_cast<uint8_t*>(texte), max, &longueur)) {
    // Emptied again because the failed read was given the buffer: callers that ignore the result,
    // such as analyse1321, still find an empty string.
    texte[0] = '\0';
    return false;
  }
  texte[longueur] = '\0';
  return true;
}

// An empty field counts as absent, with the zero value of ParametreL. A field of spaces does not:
// its text is not empty, so it is present with value 0.
ParametreL lire_montant(ContexteZone* z, uint8_t n) {
  ParametreL p{};
  char texte[TAILLE_MONTANT + 1];
  if (lire_texte(z, n, texte, TAILLE_MONTANT) && texte[0] != '\0') {
    p.bPresent = 1;
    p.Valeur = llZUV8_Convertir(texte);
  }
  return p;
}

ParametreU lire_code(ContexteZone* z, uint8_t n) {
  ParametreU p{};
  char texte[TAILLE_CODE + 1];
  if (lire_texte(z, n, texte, TAILLE_CODE) && texte[0] != '\0') {
    p.bPresent = 1;
    // The conversion gives 64 bits and the code keeps the low 16, so a text of 65537 gives 1.
    p.Valeur = uint16_t(uint32_t(llZUV8_Convertir(texte)));
  }
  return p;
}

// The limit of one character makes a longer field unreadable, so "AB" gives an absent parameter
// and not 'A'. A single space is present, with the space as its value.
ParametreC lire_caractere(ContexteZone* z, uint8_t n) {
  ParametreC p{};
  char c[2];
  if (lire_texte(z, n, c, 1) && c[0] != '\0') {
    p.bPresent = 1;
    p.Valeur = c[0];
  }
  return p;
}

// Closes the trace of one group and hands the code back, so that a routine can end on a single
// return. Errors are not traced here but once, at the end of usZUV8_AnalyserFacture.
uint16_t sortie(const char* routine, uint16_t cr) {
  ZUV8_TRACE(2, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

uint16_t analyse109(Facture8* f, ContexteZone* z) {
  ZUV8_TRACE(2, "usZUV8_Analyse109 >> IN");
  char numero[11];
  // The number is padded on the right to ten characters: "1234" is followed by six spaces. This
  // padded form is what usZUV8_VerifCompatibiliteTableCarte later passes to look for the guarantee
  // table.
  if (lire_texte(z, 1, numero, 10))
    std::snprintf(f->NumeroAmcB2, sizeof f->NumeroAmcB2, "%-10s", numero);
  else
    f->NumeroAmcB2[0] = '\0';
  ZUV8_TRACE(2, "N° complementaire AMC B2 : [%s]"_w1252.c_str(), f->NumeroAmcB2);
  f->TypeServices = lire_caractere(z, 11);
  ZUV8_TRACE(2, "Type de services associes (presence:%s) : [%c]", oui_non(f->TypeServices.bPresent),
             f->TypeServices.bPresent ? f->TypeServices.Valeur : ' ');
  char services[18];
  const bool lu = lire_texte(z, 12, services, 17);
  ZUV8_TRACE(2, "Services associes au contrat : [%s]", services);
  const std::size_t n = std::strlen(services);
  // Seventeen characters make five groups of four, the last one partial, and each group gives
  // three bytes: hence 15.
  uint8_t decode[15] = {};
  usZUV8_TranscodeRuf(decode, reinterpret_cast<uint8_t*>(services), n);
  // The first decoded byte draws its last two bits from the second character, so a single
  // character is not enough to give a version.
  if (lu && n >= 2) {
    f->Version.bPresent = 1;
    // The top three bits are the version and the low five the level. The characters '1' and '4'
    // are 17 and 20 once unpacked, which gives the byte 0x45: version 2, level 5.
    f->Version.Version = uint8_t(decode[0] >> 5);
    f->Version.Niveau = uint8_t(decode[0] & 0x1F);
  }
  f->bGroupe109 = 1;
  return sortie("usZUV8_Analyse109", ZUV8_OK);
}

uint16_t analyse111(Facture8* f, ContexteZone* z) {
  ZUV8_TRACE(2, "usZUV8_Analyse111 >> IN");
  std::memset(f->ZCC, 0, sizeof f->ZCC);
  const bool lu = lire_texte(z, 1, f->ZCC, LONGUEUR_ZCC);
  const std::size_t n = std::strlen(f->ZCC);
  // A zone made of spaces alone is treated like a missing one; usZUV8_VerifGarantiesEnCarte and
  // usZUV8_VerifPieceJustificativeAMC both rely on this flag.
  if (!lu || n == 0 || std::strspn(f->ZCC, " ") == n) {
    f->bZCCPresente = 0;
    ZUV8_TRACE(2, "ZCC vide");
  } else {
    f->bZCCPresente = 1;
    ZUV8_TRACE(2, "ZCC non vide");
    // A short zone is filled up with spaces because a space unpacks to 0, and usZUV8_DecodageZCC
    // requires zero bytes after the last block. Zero characters would unpack to 0x20 and be
    // reported as stray bits.
    std::memset(f->ZCC + n, ' ', LONGUEUR_ZCC - n);
    f->ZCC[LONGUEUR_ZCC] = '\0';
  }
  return sortie("usZUV8_Analyse111", ZUV8_OK);
}

uint16_t analyse1120(Facture8* f, ContexteZone* z) {
  ZUV8_TRACE(2, "usZUV8_Analyse1120 >> IN");
  f->Convention = lire_code(z, 5);
  ZUV8_TRACE(2, "Code de convention du PS (presence:%s) : [%u]", oui_non(f->Convention.bPresent),
             unsigned(f->Convention.Valeur));
  f->Specialite = lire_code(z, 6);
  ZUV8_TRACE(2, "Code de specialite du PS (presence:%s) : [%u]", oui_non(f->Specialite.bPresent),
             unsigned(f->Specialite.Valeur));
  return sortie("usZUV8_Analyse1120", ZUV8_OK);
}

uint16_t analyse1180(Facture8* f, ContexteZone* z) {
  ZUV8_TRACE(2, "usZUV8_Analyse1180 >> IN");
  f->IndicateurParcours = lire_caractere(z, 1);
  f->OptionCoordination = lire_caractere(z, 7);
  ZUV8_TRACE(2, "Indicateur de parcours de soins (presence:%s) : [%c]",
             oui_non(f->IndicateurParcours.bPresent),
             f->IndicateurParcours.bPresent ? f->IndicateurParcours.Valeur : ' ');
  ZUV8_TRACE(2, "Option de coordination (presence:%s) : [%c]", oui_non(f->OptionCoordination.bPresent),
             f->OptionCoordination.bPresent ? f->OptionCoordination.Valeur : ' ');
  return sortie("usZUV8_Analyse1180", ZUV8_OK);
}

uint16_t analyse1321(Facture8* f, ContexteZone* z) {
  ZUV8_TRACE(2, "usZUV8_Analyse1321 >> IN");
  // Zone 2 is this group's field alone: nothing of an earlier group 1321 stays behind it (its
  // third character decides the module's identity in the answer).
  std::memset(f->DonneesAMC2, 0, sizeof f->DonneesAMC2);
  // The result is not tested: on a failed read the zone is an empty string, which
  // usZUV8_VerifTiersPayant reports as 0300.
  lire_texte(z, 5, f->DonneesAMC2, 4);
  ZUV8_TRACE(2, "Donnees AMC zone 2 : [%s]", f->DonneesAMC2);
  return sortie("usZUV8_Analyse1321", ZUV8_OK);
}

// An act group: number, code, amounts at the group's own fields.
uint16_t analyse_acte(Acte8* a, ContexteZone* z) {
  // These positions are those of group 1610; the two other act groups replace them below. In 1620
  // and 1630 they differ by the DR field alone, 4 against 5.
  uint8_t code = 4, dr = 6, tr = 12, mro = 14, amc = 15, mtm = 16;
  if (a->NumGroupe == 1620) {
    code = 3; dr = 4; tr = 7; mro = 9; amc = 10; mtm = 12;
  } else if (a->NumGroupe == 1630) {
    code = 3; dr = 5; tr = 7; mro = 9; amc = 10; mtm = 12;
  }
  char routine[24];
  std::snprintf(routine, sizeof routine, "usZUV8_Analyse%u", unsigned(a->NumGroupe));
  ZUV8_TRACE(2, "%s >> IN", routine);
  lire_texte(z, 1, a->NumPrestation, 4);
  ZUV8_TRACE(2, "Numero de prestation : [%s]", a->NumPrestation);
  char texte[5];
  if (lire_texte(z, code, texte, 4)) {
    std::size_t n = std::strlen(texte);
    while (n > 0 && texte[n - 1] == ' ') texte[--n] = '\0';
    // The code is kept without its trailing spaces, and one made of spaces alone stays absent. The
    // n + 1 bytes copied include the terminator.
    if (n > 0) {
      a->CodePrestation.bPresent = 1;
      std::memcpy(a->CodePrestation.Valeur, texte, n + 1);
    }
  }
  ZUV8_TRACE(2, "Code prestation (presence:%s) : [%s]", oui_non(a->CodePrestation.bPresent),
             a->CodePrestation.Valeur);
  a->DR = lire_montant(z, dr);
  // The cast to int affects the trace alone: the act keeps the 64-bit amount.
  ZUV8_TRACE(2, "Montant des honoraires (presence:%s) : [%d] ", oui_non(a->DR.bPresent), int(a->DR.Valeur));
  a->TR = lire_montant(z, tr);
  ZUV8_TRACE(2, "Tarif de responsabilite (presence:%s) : [%d]", oui_non(a->TR.bPresent), int(a->TR.Valeur));
  a->MRO = lire_montant(z, mro);
  ZUV8_TRACE(2, "Montant AMO (presence:%s) : [%d]", oui_non(a->MRO.bPresent), int(a->MRO.Valeur));
  a->MontantAMC = lire_montant(z, amc);
  ZUV8_TRACE(2, "Montant AMC (presence:%s) : [%d]", oui_non(a->MontantAMC.bPresent),
             int(a->MontantAMC.Valeur));
  a->MTM = lire_montant(z, mtm);
  ZUV8_TRACE(2, "MTM (presence:%s) : [%d]", oui_non(a->MTM.bPresent), int(a->MTM.Valeur));
  return sortie(routine, ZUV8_OK);
}

// The act's formula: its number and its parameters given as (number, value) pairs. Faulty or
// repeated parameter numbers are the act's diagnostics, never the analysis's failure.
uint16_t analyse3710(Acte8* a, ContexteZone* z, uint8_t nombre_champs) {
  ZUV8_TRACE(2, "usZUV8_Analyse3710 >> IN");
  lire_texte(z, 2, a->NumFormule, 3);
  ZUV8_TRACE(2, "N° de formule : [%s]"_w1252.c_str(), a->NumFormule);
  const ParametreL compte = lire_montant(z, 3);
  if (compte.bPresent && compte.Valeur > 0) {
    // The pairs start at field 4, a parameter number followed by its value: numbers in fields 4,
    // 6, 8 and values in 5, 7, 9.
    unsigned champ = 4;
    // Past the group's last field every read fails: the walk stops there rather than wrap the
    // 8-bit field number back onto the group's first fields.
    for (int64_t i = 0; i < compte.Valeur && champ <= nombre_champs; ++i) {
      const ParametreL k = lire_montant(z, uint8_t(champ));
      if (!k.bPresent) {
        ++champ;
        continue;
      }
      // Parameter numbers count from 1 and the table from 0, so number 1 fills Parametres[0]. The
      // range is tested before the number serves as an index.
      if (k.Valeur < 1 || k.Valeur > NB_TYPES) {
        char complement[32];
        // The value is held at 16 digits by llZUV8_Convertir, so with its sign and the
        // four-character prefix it fits the buffer.
        std::snprintf(complement, sizeof complement, "%s%" PRId64, " n° "_w1252.c_str(), k.Valeur);
        usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0112", complement);
      } else if (a->Parametres[k.Valeur - 1].bPresent) {
        // The first value given for a parameter stays; the repeated one is reported and its value
        // skipped.
        char complement[64];
        std::snprintf(complement, sizeof complement, " %s", libelle_type(int(k.Valeur - 1)));
        usZUV8_SoumettreDiagnostic(&a->Diagnostics, "0112", complement);
      } else if (champ + 1 <= 255) {
        // With `champ` at 255 the value's field would be 256, which wraps to 0 in 8 bits; the test
        // above avoids that read. An absent value leaves the entry absent, so a later pair with
        // the same number can still fill it.
        ParametreL& p = a->Parametres[k.Valeur - 1];
        p = lire_montant(z, uint8_t(champ + 1));
        ZUV8_TRACE(2, "Valeur (presence:%s) : [%d]", oui_non(p.bPresent), int(p.Valeur));
      }
      champ += 2;
    }
  }
  return sortie("usZUV8_Analyse3710", ZUV8_OK);
}

// Common exit of the three checks at the end of the file. A diagnostic submitted with success is
// not an error here: `cr` tells whether the check could run, and the invoice's list holds what it
// found.
uint16_t fin_controle(const char* routine, uint16_t cr) {
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  ZUV8_TRACE(1, "%s << OUT cr=0x%04X", routine, cr);
  return cr;
}

}  // namespace

// Reads leading spaces, one optional sign, then digits up to the first other character: "  -250"
// gives -250, "12,50" gives 12, and a text without digits gives 0. The caller can't tell that 0
// from a real one, which is why the readers carry a separate presence flag.
int64_t llZUV8_Convertir(const char* texte) {
  int64_t v = 0;
  bool negatif = false;
  const char* c = texte;
  while (*c == ' ') ++c;
  if (*c == '-' || *c == '+') negatif = *c++ == '-';
  // Held at a bound far beyond any amount rather than overflowing: the computation stays within
  // 64 bits and such an amount is refused when it is written out.
  for (; *c >= '0' && *c <= '9'; ++c) v = v >= VALEUR_LUE_MAX / 10 ? VALEUR_LUE_MAX : v * 10 + (*c - '0');
  return negatif ? -v : v;
}

uint16_t usZUV8_InitParametreU(ParametreU* p) { *p = ParametreU{}; return ZUV8_OK; }
uint16_t usZUV8_InitParametreS(ParametreS* p) { *p = ParametreS{}; return ZUV8_OK; }
uint16_t usZUV8_InitParametreL(ParametreL* p) { *p = ParametreL{}; return ZUV8_OK; }
uint16_t usZUV8_InitParametreC(ParametreC* p) { *p = ParametreC{}; return ZUV8_OK; }
uint16_t usZUV8_InitVersion(VersionCarte* p) { *p = VersionCarte{}; return ZUV8_OK; }

// Overwrites the whole record, including its pointer to the acts, without freeing anything. A
// record already used must go through usZUV8_LibererFacture first, or its acts are lost.
uint16_t usZUV8_InitFacture(Facture8* f, int32_t assistance) {
  *f = Facture8{};
  usZUV8_InitDiagnostic(&f->Diagnostics);
  f->Assistance = assistance;
  return ZUV8_OK;
}

// Returns null when memory runs out, which the caller must test. The act belongs to the list it is
// linked into and is freed by usZUV8_LibererActe.
Acte8* pstZUV8_InitActe() {
  auto* a = static_cast<Acte8*>(pvZUV8_malloc(sizeof(Acte8)));
  if (a != nullptr) *a = Acte8{};
  return a;
}

// Frees the given act and those chained after it; null is accepted and gives ZUV8_OK. The caller's
// pointer is left dangling and must be reset.
uint16_t usZUV8_LibererActe(Acte8* a) {
  uint16_t cr = ZUV8_OK;
  while (a != nullptr) {
    // The link is read before the act is freed, since it lives inside it.
    Acte8* suivant = a->Suivant;
    cr = usZUV8_LibererDiagnostic(&a->Diagnostics);
    vZUV8_free(a);
    a = suivant;
  }
  return cr;
}

uint16_t usZUV8_LibererFacture(Facture8* f) {
  uint16_t cr = ZUV8_OK;
  // A name here means that a guarantee table was loaded for this invoice and has to be unloaded.
  // Its result is the one returned, but the acts and diagnostics are freed even when the unloading
  // fails.
  if (f->NomTable[0] != '\0')
    cr = usZUV8_TranscrireCRSI(usSTSSIpkg_DeChargerTable(f->NomTable, cadre().package));
  usZUV8_LibererActe(f->Actes);
  f->Actes = nullptr;
  usZUV8_LibererDiagnostic(&f->Diagnostics);
  return cr;
}

uint16_t usZUV8_AnalyserFacture(Facture8* f, ContexteZone* zin) {
  ZUV8_TRACE(1, "usZUV8_AnalyserFacture >> IN");
  uint16_t cr = ZUV8_OK;
  vSTSSIzon_PositionnerDebutZone(zin);
  Acte8* courant = nullptr;
  // `fin` points at the link to fill next: first the invoice's own pointer, then the Suivant of
  // the last act. Acts are thus appended in the order of the zone without walking the list.
  Acte8** fin = &f->Actes;
  uint16_t numero = 0;
  uint8_t nombre_champs = 0;
  // The error code is tested first, so the zone does not advance past a group that failed.
  while (cr == ZUV8_OK && bSTSSIzon_AvancerGroupeSuivant(zin, &numero, &nombre_champs)) {
    switch (numero) {
      case 107:
        f->bGroupe107 = 1;
        ZUV8_TRACE(2, "Groupe 107 vu");
        break;
      case 109: cr = analyse109(f, zin); break;
      case 111: cr = analyse111(f, zin); break;
      case 1120: cr = analyse1120(f, zin); break;
      case 1180: cr = analyse1180(f, zin); break;
      case 1321: cr = analyse1321(f, zin); break;
      case 1610:
      case 1620:
      case 1630:
        courant = pstZUV8_InitActe();
        // `courant` is then null, so the groups 2020, 3710 and 3800 that follow are ignored until
        // the next act, instead of being attached to the previous one. The analysis itself goes on
        // with ZUV8_OK.
        if (courant == nullptr) break;  // the act and its subordinate groups are left out
        courant->NumGroupe = numero;
        ++f->NbActesLus;
        *fin = courant;
        fin = &courant->Suivant;
        cr = analyse_acte(courant, zin);
        break;
      case 2020:
        // Subordinate groups complete the last act read; one that comes before the first act has
        // no owner and is ignored.
        if (courant != nullptr) {
          ZUV8_TRACE(2, "usZUV8_Analyse2020 >> IN");
          courant->TC = lire_montant(zin, 2);
          ZUV8_TRACE(2, "Tarif de convention (presence:%s) : [%d]", oui_non(courant->TC.bPresent),
                     int(courant->TC.Valeur));
          cr = sortie("usZUV8_Analyse2020", ZUV8_OK);
        }
        break;
      case 3710:
        if (courant != nullptr) {
          cr = analyse3710(courant, zin, nombre_champs);
          // Set as soon as the group is seen, even if its formula number is empty.
          courant->bFormuleNommee = 1;
        }
        break;
      case 3730:
        ZUV8_TRACE(2, "usZUV8_Analyse3730 >> IN");
        // Belongs to the invoice and not to an act, so its place among the acts does not matter;
        // if the group is repeated, the last one counts.
        f->PMSS = lire_montant(zin, 1);
        ZUV8_TRACE(2, "PMSS (presence:%s) : [%d]", oui_non(f->PMSS.bPresent), int(f->PMSS.Valeur));
        cr = sortie("usZUV8_Analyse3730", ZUV8_OK);
        break;
      case 3731:
        ZUV8_TRACE(2, "usZUV8_Analyse3731 >> IN");
        f->PA = lire_montant(zin, 1);
        ZUV8_TRACE(2, "Participation assure (presence:%s) : [%d]", oui_non(f->PA.bPresent),
                   int(f->PA.Valeur));
        cr = sortie("usZUV8_Analyse3731", ZUV8_OK);
        break;
      case 3800:
        if (courant != nullptr) {
          ZUV8_TRACE(2, "usZUV8_Analyse3800 >> IN");
          courant->DNR = lire_montant(zin, 4);
          ZUV8_TRACE(2, "DNR (presence:%s) : [%d]", oui_non(courant->DNR.bPresent),
                     int(courant->DNR.Valeur));
          cr = sortie("usZUV8_Analyse3800", ZUV8_OK);
        }
        break;
      default: break;
    }
  }
  if (cr != ZUV8_OK) ZUV8_TRACE(5, "ERREUR usZUV8_AnalyserFacture cr=0x%04X", cr);
  ZUV8_TRACE(1, "usZUV8_AnalyserFacture << OUT cr=0x%04X", cr);
  return cr;
}

uint16_t usZUV8_VerifZoneMutuelle(Facture8* f) {
  ZUV8_TRACE(1, "usZUV8_VerifZoneMutuelle >> IN");
  uint16_t cr = ZUV8_OK;
  // The presence of the group is enough for the diagnostic: none of its fields is read.
  if (f->bGroupe107) cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0313", "");
  return fin_controle("usZUV8_VerifZoneMutuelle", cr);
}

uint16_t usZUV8_VerifTiersPayant(Facture8* f) {
  ZUV8_TRACE(1, "usZUV8_VerifTiersPayant >> IN");
  uint16_t cr = ZUV8_OK;
  // The length is tested first so that the third character exists. For "1AX" it is 'X', which
  // raises no diagnostic; a blank gives 0300 and 'H' gives 0100.
  if (std::strlen(f->DonneesAMC2) < 3 || f->DonneesAMC2[2] == ' ')
    cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0300", "");
  else if (f->DonneesAMC2[2] == 'H')
    cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0100", "");
  return fin_controle("usZUV8_VerifTiersPayant", cr);
}

uint16_t usZUV8_VerifPieceJustificativeAMC(Facture8* f) {
  ZUV8_TRACE(1, "usZUV8_VerifPieceJustificativeAMC >> IN");
  uint16_t cr = ZUV8_OK;
  // An empty zone gives the terminator here and falls into the last case, mode 1. In mode 1
  // usZUV8_VerifCompatibiliteTableCarte goes on to compare the card with the table; in mode 2 it
  // stops after decoding the card.
  const char piece = f->DonneesAMC2[0];
  if (piece == '2') {
    if (f->bZCCPresente)
      cr = usZUV8_SoumettreDiagnostic(&f->Diagnostics, "0310", "");
    else
      f->Mode = 2;
  } else if (piece == '0') {
    f->Mode = 2;
  } else {
    f->Mode = 1;
  }
  return fin_controle("usZUV8_VerifPieceJustificativeAMC", cr);
}

}  // namespace thelvane::tarif::prevoyance
