// The input analysis of a request: the zones set up, the typed readings of a field (numbers kept
// on their width, characters, texts, dates), one analyser per group into the invoice or act
// record, and the date routines of the criteria. A missing, empty, too long or unreadable field
// leaves its value absent (or its text empty): the analysis never fails on data.
#include <cctype>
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

// Field n of the current group into `texte` (room for `max` characters and a terminator): true
// when read (also when empty); the text is empty otherwise. A longer field is not read.
bool lire(ContexteZone* z, uint8_t n, char* texte, uint64_t max) {
  uint64_t longueur = 0;
  texte[0] = '\0';
  // The reader is given `max` as its limit, and the terminator is written afterwards from the
  // length it reports, which is why `texte` needs max + 1 bytes. A failed read clears the text
  // again in case something was written to it.
  if (max == 0 || !bSTSSIzon_LireChamp(z, n, reinterpret_cast<uint8_t*>(texte), max, &longueur)) {
    texte[0] = '\0';
    return false;
  }
  texte[longueur] = '\0';
  return true;
}

// A number as "%lu" / "%ld" read it: leading white space, a sign, digits; none gives `defaut`.
bool nombre(const char* texte, int64_t* valeur) {
  // The walk over `p` only checks that a digit follows the blanks and the sign. The conversion
  // starts again from the beginning of the text and stops at the first character that is not a
  // digit, so " -12A" gives -12.
  const char* p = texte;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  // `*valeur` is left untouched here, so the default is whatever the caller put in it beforehand.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  *valeur = std::strtoll(texte, nullptr, 10);
  return true;
}

// An empty text counts as blank too.
bool blanc(const char* texte) {
  for (const char* p = texte; *p != '\0'; ++p)
    if (*p != ' ') return false;
  return true;
}

// The trace helpers write nothing for an absent value, so a missing line in the trace means a
// missing field. Dates are written day, month, year.
void tracer_date(const char* format, const ParametreD& d) {
  if (d.bPresent) STSA8_TRACE(2, format, unsigned(d.Jour), unsigned(d.Mois), unsigned(d.Annee));
}
void tracer_u(const char* format, uint8_t present, unsigned valeur) {
  if (present) STSA8_TRACE(2, format, valeur);
}
void tracer_l(const char* format, const ParametreL& p) {
  // Values read by usSTSA8_LectureL come from at most eight characters, so 99999999 is the largest
  // and the cast to int loses nothing.
  if (p.bPresent) STSA8_TRACE(2, format, int(p.Valeur));
}
void tracer_c(const char* format, const ParametreC& p) {
  if (p.bPresent) STSA8_TRACE(2, format, p.Valeur);
}
void tracer_s(const char* format, const char* texte) {
  if (texte[0] != '\0') STSA8_TRACE(2, format, texte);
}

void entree(unsigned groupe) { STSA8_TRACE(2, "usSTSA8_Analyse%u >> IN", groupe); }
// Returns the status along with the closing trace, so that an analyser can end on a single return.
uint16_t sortie(unsigned groupe) {
  STSA8_TRACE(2, "usSTSA8_Analyse%u << OUT", groupe);
  return STSA8_OK;
}

// Child groups that carry the act's detailed code in field `champ`.
uint16_t analyse_code(ActeA8* a, ContexteZone* z, unsigned groupe, uint8_t champ, const char* trace) {
  entree(groupe);
  // Up to 13 characters, so CodeDetailActe needs room for 14.
  usSTSA8_LectureCh(a->CodeDetailActe, 13, champ, z);
  tracer_s(trace, a->CodeDetailActe);
  return sortie(groupe);
}

// The act groups: their amounts at the group's own fields.
struct ChampsActe {
  // Field numbers within the group, not values. They are filled by position, so the order here
  // must match the lists given by the callers.
  uint8_t code, dr, tr, taux, mro, amc;
};

// The act number and the date are at fields 1 and 2 in each act group, and only the place of the
// code varies. The presence of the code is worked out from its text, because usSTSA8_LectureCh
// returns STSA8_OK whether or not it read something.
void analyse_acte(ActeA8* a, ContexteZone* z, const ChampsActe& c) {
  usSTSA8_LectureCh(a->NumPrestation, 4, 1, z);
  usSTSA8_LectureD(&a->DateExecution, 2, z);
  usSTSA8_LectureCh(a->CodePrestation.Valeur, 4, c.code, z);
  a->CodePrestation.bPresent = a->CodePrestation.Valeur[0] != '\0';
}

// Kept apart from analyse_acte so that the callers can trace the number, date and code first, and
// so that group 1610 can read its own extra fields in between.
void analyse_montants(ActeA8* a, ContexteZone* z, const ChampsActe& c) {
  usSTSA8_LectureL(&a->DR, c.dr, z);
  usSTSA8_LectureL(&a->TR, c.tr, z);
  usSTSA8_LectureL(&a->TauxApplicable, c.taux, z);
  usSTSA8_LectureL(&a->MRO, c.mro, z);
  usSTSA8_LectureL(&a->MontantAMC, c.amc, z);
  tracer_l("DR=%d", a->DR);
  tracer_l("TR=%d", a->TR);
  tracer_l("Taux applicable=%d", a->TauxApplicable);
  tracer_l("MRO=%d", a->MRO);
  tracer_l("Montant AMC=%d", a->MontantAMC);
}

uint16_t analyse_indemnite(ActeA8* a, ContexteZone* z, unsigned groupe, uint8_t dr, const char* code) {
  entree(groupe);
  // The two allowance groups differ only by the place of DR, which is field 4 in group 1620 and
  // field 5 in group 1630.
  const ChampsActe c{3, dr, 7, 8, 9, 10};
  analyse_acte(a, z, c);
  tracer_s("Num prestation=%s", a->NumPrestation);
  tracer_date("Date du deplacement=%u/%u/%u", a->DateExecution);
  tracer_s(code, a->CodePrestation.Valeur);
  analyse_montants(a, z, c);
  return sortie(groupe);
}

}  // namespace

uint16_t usSTSA8_InitParametreU(ParametreU* p) {
  *p = ParametreU{};
  return STSA8_OK;
}
uint16_t usSTSA8_InitParametreUC(ParametreUC* p) {
  *p = ParametreUC{};
  return STSA8_OK;
}
uint16_t usSTSA8_InitParametreL(ParametreL* p) {
  *p = ParametreL{};
  return STSA8_OK;
}
uint16_t usSTSA8_InitParametreC(ParametreC* p) {
  *p = ParametreC{};
  return STSA8_OK;
}
uint16_t usSTSA8_InitParametreD(ParametreD* p) {
  // Unlike the other resets, this one clears only the flag and leaves the old day, month and year,
  // so those may be used only when bPresent is set.
  p->bPresent = 0;
  return STSA8_OK;
}

uint16_t usSTSA8_InitZones(void* pvZDonneesEntree, int iTailleDonneesEntree, ContexteZone* zin,
                           ContexteZone* zout) {
  STSA8_TRACE(2, "usSTSA8_InitZones >> IN (aZDonneeEntree=h%08" PRIXPTR ", taille=h%08X)",
              reinterpret_cast<uintptr_t>(pvZDonneesEntree), unsigned(iTailleDonneesEntree));
  STSA8_TRACE(2, "Charger Zin");
  // A negative size is passed as 0. Converted directly to 64 bits, -1 would become the largest
  // possible length.
  uint16_t cr = usSTSSIzon_ChargerZone(
      zin, static_cast<uint8_t*>(pvZDonneesEntree),
      iTailleDonneesEntree > 0 ? uint64_t(iTailleDonneesEntree) : 0, ZONE_LECTURE,
      STSA8_AllouerReAllouerZoneMem);
  // The output zone is created only once the input zone is loaded. `cr` then holds the first
  // failure, or the result of the creation, and is translated once for both.
  if (cr == ZUV_OK) {
    STSA8_TRACE(2, "Creer Zout");
    cr = usSTSSIzon_CreerZone(zout, 0, STSA8_AllouerReAllouerZoneMem);
  }
  cr = usSTSA8_EncoderCrSI(cr);
  if (cr != STSA8_OK) STSA8_TRACE(5, "ERREUR usSTSA8_InitZones cr=0x%04X", cr);
  STSA8_TRACE(2, "usSTSA8_InitZones << OUT : cr=0x%04X", cr);
  return cr;
}

uint16_t usSTSA8_LectureL(ParametreL* p, uint8_t champ, ContexteZone* z) {
  // Eight characters and the terminator. A field of nine characters is not cut down: it is not
  // read, and the value is absent.
  char texte[9];
  p->bPresent = 0;
  if (lire(z, champ, texte, 8) && texte[0] != '\0') {
    p->bPresent = 1;
    int64_t v = 0;
    if (nombre(texte, &v)) p->Valeur = v;
  }
  return STSA8_OK;
}

uint16_t usSTSA8_LectureU(ParametreU* p, uint8_t champ, ContexteZone* z) {
  char texte[9];
  p->bPresent = 0;
  if (lire(z, champ, texte, 8) && texte[0] != '\0') {
    p->bPresent = 1;
    // Starts at 0, so a text without digits is stored as 0.
    int64_t v = 0;
    nombre(texte, &v);
    // Higher bits are dropped: 70000 becomes 4464, and -1 becomes 65535.
    p->Valeur = uint16_t(uint64_t(v));  // kept on 16 bits
  }
  return STSA8_OK;
}

uint16_t usSTSA8_LectureUC(ParametreUC* p, uint8_t champ, ContexteZone* z) {
  // Goes through the 16-bit reading, then keeps the low byte: 300 becomes 44. When the field is
  // absent, the old Valeur stays in place behind a cleared flag.
  ParametreU u{};
  usSTSA8_LectureU(&u, champ, z);
  p->bPresent = u.bPresent;
  if (u.bPresent) p->Valeur = uint8_t(u.Valeur);  // kept on 8 bits
  return STSA8_OK;
}

uint16_t usSTSA8_LectureC(ParametreC* p, uint8_t champ, ContexteZone* z) {
  char texte[2];
  p->bPresent = 0;
  // A blank counts as absent. A field of two characters is over the limit of one, so it is not
  // read and is absent as well.
  if (lire(z, champ, texte, 1) && texte[0] != '\0' && texte[0] != ' ') {
    p->bPresent = 1;
    p->Valeur = texte[0];
  }
  return STSA8_OK;
}

uint16_t usSTSA8_LectureD(ParametreD* p, uint8_t champ, ContexteZone* z) {
  char texte[13];
  p->bPresent = 0;
  // The date is laid out as year, month, day. Up to four more characters are accepted and ignored,
  // so 202403151230 gives 15/3/2024. A shorter text, or one that starts with eight zeros, means no
  // date.
  if (lire(z, champ, texte, 12) && std::strlen(texte) >= 8 && std::strncmp(texte, "00000000", 8) != 0) {
    auto partie = [&](std::size_t debut, std::size_t n) {
      // Five zeroed bytes hold the longest part, the four digits of the year, and still leave a
      // terminator. A part without digits or with a negative number gives 0.
      char morceau[5] = {};
      std::memcpy(morceau, texte + debut, n);
      int64_t v = 0;
      nombre(morceau, &v);
      return v < 0 ? 0 : uint64_t(v);
    };
    p->Jour = uint8_t(partie(6, 2));
    p->Mois = uint8_t(partie(4, 2));
    p->Annee = uint16_t(partie(0, 4));
    // Present means only that the text was long enough and not zero. A month of 13 passes here,
    // and usSTSA8_DateValide is what rejects it.
    p->bPresent = 1;
  }
  return STSA8_OK;
}

uint16_t usSTSA8_LectureCh111(char* texte, uint8_t longueur_max, uint8_t champ, ContexteZone* z) {
  // The text is kept as read, even if it is all blanks. `texte` must have room for longueur_max
  // characters and the terminator.
  lire(z, champ, texte, longueur_max);
  return STSA8_OK;
}

uint16_t usSTSA8_LectureCh(char* texte, uint8_t longueur_max, uint8_t champ, ContexteZone* z) {
  lire(z, champ, texte, longueur_max);
  // Only a text made entirely of blanks is emptied. Blanks around other characters are kept, so
  // callers must not expect a trimmed text.
  if (blanc(texte)) texte[0] = '\0';
  return STSA8_OK;
}

uint16_t usSTSA8_Analyse2(FactureA8* f, ContexteZone* z) {
  entree(2);
  // The readings overwrite the record, so analysing a group again replaces its values, and a field
  // missing the second time becomes absent.
  usSTSA8_LectureUC(&f->SecteurActivite, 4, z);
  usSTSA8_LectureUC(&f->CodeSpecialiteCPS, 14, z);
  tracer_u("Secteur d'activite=%u", f->SecteurActivite.bPresent, f->SecteurActivite.Valeur);
  if (f->CodeSpecialiteCPS.bPresent)
    STSA8_TRACE(2, "%s%u", "Code specialité="_w1252.c_str(), unsigned(f->CodeSpecialiteCPS.Valeur));
  return sortie(2);
}

uint16_t usSTSA8_Analyse101(FactureA8* f, ContexteZone* z) {
  entree(101);
  usSTSA8_LectureUC(&f->CodeRegime, 10, z);
  // The fund is kept as text so that its leading zeros survive: 012 stays distinct from 12.
  usSTSA8_LectureCh(f->CodeCaisse.Valeur, 3, 11, z);
  f->CodeCaisse.bPresent = f->CodeCaisse.Valeur[0] != '\0';
  usSTSA8_LectureU(&f->CodeCentre, 12, z);
  tracer_u("Code regime=%u", f->CodeRegime.bPresent, f->CodeRegime.Valeur);
  tracer_s("Code caisse=%s", f->CodeCaisse.Valeur);
  tracer_u("Code centre=%u", f->CodeCentre.bPresent, f->CodeCentre.Valeur);
  return sortie(101);
}

uint16_t usSTSA8_Analyse104(FactureA8* f, ContexteZone* z) {
  entree(104);
  usSTSA8_LectureD(&f->DateNaissance, 12, z);
  tracer_date("Date de naissance=%u/%u/%u", f->DateNaissance);
  return sortie(104);
}

uint16_t usSTSA8_Analyse107(FactureA8* f, ContexteZone* z) {
  entree(107);
  usSTSA8_LectureCh(f->IdentificationMutuelle, 8, 1, z);
  usSTSA8_LectureCh(f->GarantieEffective, 8, 2, z);
  usSTSA8_LectureUC(&f->IndicateurTraitementMutuelle, 3, z);
  usSTSA8_LectureC(&f->TypeServicesAssocies, 4, z);
  // Group 109 fills the same services text and type from its own fields, so when both groups are
  // analysed the later one wins, even if its fields are empty.
  usSTSA8_LectureCh(f->cServicesAssocies, 17, 5, z);
  tracer_s("Identification mutuelle=%s", f->IdentificationMutuelle);
  tracer_s("Garantie effective=%s", f->GarantieEffective);
  tracer_u("Indicateur de traitement mutuelle=%u", f->IndicateurTraitementMutuelle.bPresent,
           f->IndicateurTraitementMutuelle.Valeur);
  if (f->TypeServicesAssocies.bPresent)
    STSA8_TRACE(2, "%s%c", "Type de services associés="_w1252.c_str(), f->TypeServicesAssocies.Valeur);
  tracer_s("Services associes au contrat=%s", f->cServicesAssocies);
  return sortie(107);
}

uint16_t usSTSA8_Analyse109(FactureA8* f, ContexteZone* z) {
  entree(109);
  // The text is at field 12 and its type at field 11, against 5 and 4 in group 107. The limit of
  // 17 characters is the same, because both write to one buffer.
  usSTSA8_LectureCh(f->cServicesAssocies, 17, 12, z);
  usSTSA8_LectureC(&f->TypeServicesAssocies, 11, z);
  tracer_s("Services associes au contrat=%s", f->cServicesAssocies);
  if (f->TypeServicesAssocies.bPresent)
    STSA8_TRACE(2, "%s%c", "Type de services associés="_w1252.c_str(), f->TypeServicesAssocies.Valeur);
  return sortie(109);
}

uint16_t usSTSA8_Analyse111(FactureA8* f, ContexteZone* z) {
  entree(111);
  // Read without the blank test, so a zone made only of blanks keeps its length. ZoneCommune must
  // hold 116 bytes.
  usSTSA8_LectureCh111(f->ZoneCommune, 115, 1, z);
  if (f->ZoneCommune[0] != '\0')
    STSA8_TRACE(2, "%s%s", "Zone commune complémentaire (Groupe 111) ="_w1252.c_str(), f->ZoneCommune);
  else
    STSA8_TRACE(2, "%s", "Taille de la zone commune complémentaire à 0"_w1252.c_str());
  return sortie(111);
}

uint16_t usSTSA8_Analyse1120(FactureA8* f, ContexteZone* z) {
  entree(1120);
  usSTSA8_LectureUC(&f->CodeConventionnel, 5, z);
  // This is the specialty on the invoice, kept apart from the CPS specialty read in group 2. The
  // family search needs both.
  usSTSA8_LectureUC(&f->CodeSpecialiteFacture, 6, z);
  tracer_u("Code conventionnel=%u", f->CodeConventionnel.bPresent, f->CodeConventionnel.Valeur);
  tracer_u("Code specialite=%u", f->CodeSpecialiteFacture.bPresent, f->CodeSpecialiteFacture.Valeur);
  return sortie(1120);
}

uint16_t usSTSA8_Analyse1130(FactureA8* f, ContexteZone* z) {
  entree(1130);
  usSTSA8_LectureU(&f->CodeSituation, 8, z);
  tracer_u("Code situation=%u", f->CodeSituation.bPresent, f->CodeSituation.Valeur);
  return sortie(1130);
}

uint16_t usSTSA8_Analyse1321(FactureA8* f, ContexteZone* z) {
  entree(1321);
  char type[3];
  usSTSA8_LectureCh(type, 2, 1, z);
  // The previous text is freed and the pointer cleared before anything else, so a second analysis
  // does not leak, and an empty field leaves a null pointer and not the old contract type.
  if (f->TypeContrat != nullptr) {
    vSTSA8_free(f->TypeContrat);
    f->TypeContrat = nullptr;
  }
  if (type[0] != '\0') {
    // Allocated only when there is a type, so readers of TypeContrat must expect null. The block
    // belongs to the invoice record.
    f->TypeContrat = static_cast<char*>(pvSTSA8_malloc(3));
    if (f->TypeContrat == nullptr) {
      STSA8_TRACE(5, "ERREUR usSTSA8_Analyse1321 cr=0x%04X", STSA8_ERR_MEMOIRE);
      // Leaves with a null TypeContrat, without reading field 5 and without the closing trace.
      return STSA8_ERR_MEMOIRE;
    }
    // Copies the whole local array, terminator included. Its size must stay equal to the three
    // bytes allocated above.
    std::memcpy(f->TypeContrat, type, sizeof type);
    STSA8_TRACE(2, "Type de contrat=%s", f->TypeContrat);
  }
  usSTSA8_LectureCh(f->DonneesAMCZone2, 4, 5, z);
  tracer_s("Donnees AMC zone 2=%s", f->DonneesAMCZone2);
  return sortie(1321);
}

uint16_t usSTSA8_Analyse1410(FactureA8* f, ContexteZone* z) {
  entree(1410);
  usSTSA8_LectureC(&f->CadreRemboursement, 1, z);
  tracer_c("Cadre de remboursement=%c", f->CadreRemboursement);
  return sortie(1410);
}

uint16_t usSTSA8_Analyse3500(FactureA8* f, ContexteZone* z) {
  entree(3500);
  usSTSA8_LectureU(&f->NumeroCaisseExecutant, 1, z);
  tracer_u("Numero de caisse executant=%u", f->NumeroCaisseExecutant.bPresent,
           f->NumeroCaisseExecutant.Valeur);
  return sortie(3500);
}

uint16_t usSTSA8_Analyse3700(FactureA8* f, ContexteZone* z) {
  entree(3700);
  usSTSA8_LectureC(&f->TopMedecinReferent, 2, z);
  tracer_c("Top medecin referent=%c", f->TopMedecinReferent);
  return sortie(3700);
}

uint16_t usSTSA8_Analyse3730(FactureA8* f, ContexteZone* z) {
  entree(3730);
  // Read with the wide reading: the 16-bit one would keep amounts only up to 65535.
  usSTSA8_LectureL(&f->PMSS, 1, z);
  tracer_l("PMSS=%d", f->PMSS);
  return sortie(3730);
}

uint16_t usSTSA8_Analyse1610(ActeA8* a, ContexteZone* z) {
  entree(1610);
  // In the order of ChampsActe: code at 4, DR at 6, TR at 12, rate at 13, MRO at 14 and AMC amount
  // at 15.
  const ChampsActe c{4, 6, 12, 13, 14, 15};
  analyse_acte(a, z, c);
  usSTSA8_LectureC(&a->CodeComplementPrestation, 5, z);
  usSTSA8_LectureL(&a->Coefficient, 8, z);
  tracer_s("Num prestation=%s", a->NumPrestation);
  tracer_date("Date d'execution=%u/%u/%u", a->DateExecution);
  tracer_s("Code prestation=%s", a->CodePrestation.Valeur);
  tracer_c("Code complement de prestation=%c", a->CodeComplementPrestation);
  tracer_l("Coefficient=%d", a->Coefficient);
  analyse_montants(a, z, c);
  return sortie(1610);
}

uint16_t usSTSA8_Analyse1620(ActeA8* a, ContexteZone* z) {
  return analyse_indemnite(a, z, 1620, 4, "Code indemnite (code prestation)=%s");
}

uint16_t usSTSA8_Analyse1630(ActeA8* a, ContexteZone* z) {
  return analyse_indemnite(a, z, 1630, 5, "Type indemnite (code prestation)=%s");
}

// The four detailed code groups write to the same CodeDetailActe, so the last one analysed for an
// act decides its value. The code is at field 3 in group 1740 and at field 2 in the others.
uint16_t usSTSA8_Analyse1710(ActeA8* a, ContexteZone* z) {
  return analyse_code(a, z, 1710, 2, "Code affine=%s");
}
uint16_t usSTSA8_Analyse1730(ActeA8* a, ContexteZone* z) {
  return analyse_code(a, z, 1730, 2, "Code TIPS=%s");
}
uint16_t usSTSA8_Analyse1740(ActeA8* a, ContexteZone* z) {
  return analyse_code(a, z, 1740, 3, "Code CIP=%s");
}
uint16_t usSTSA8_Analyse2100(ActeA8* a, ContexteZone* z) {
  return analyse_code(a, z, 2100, 2, "Code CCAM=%s");
}

uint16_t usSTSA8_Analyse1870(ActeA8* a, ContexteZone* z) {
  entree(1870);
  // Stored on the act and not on the invoice, so each act can have its own executing specialty.
  usSTSA8_LectureUC(&a->CodeSpecialiteExecutant, 4, z);
  if (a->CodeSpecialiteExecutant.bPresent)
    STSA8_TRACE(2, "%s%u", "Code specialité="_w1252.c_str(), unsigned(a->CodeSpecialiteExecutant.Valeur));
  return sortie(1870);
}

uint16_t usSTSA8_Analyse2020(ActeA8* a, ContexteZone* z) {
  entree(2020);
  usSTSA8_LectureL(&a->TC, 2, z);
  tracer_l("TC=%d", a->TC);
  return sortie(2020);
}

// Reads the formula number, then a list of pairs of parameter number and value. The Parametres
// slots must be absent on entry: this function does not reset them, and it takes a slot already
// filled for a duplicate.
uint16_t usSTSA8_Analyse3710(FormuleA8* f, ContexteZone* z) {
  entree(3710);
  usSTSA8_InitParametreUC(&f->ParametreErrone);
  // Read for the trace only and not stored in the formula.
  char prestation[5];
  usSTSA8_LectureCh(prestation, 4, 1, z);
  usSTSA8_LectureCh(f->NumFormule, 3, 2, z);
  tracer_s("Num prestation=%s", prestation);
  tracer_s("Numero de formule=%s", f->NumFormule);
  ParametreU n{};
  usSTSA8_LectureU(&n, 3, z);
  if (n.bPresent && n.Valeur != 0) {
    STSA8_TRACE(2, "Nombre de parametres=%u", unsigned(n.Valeur));
    // A pair past the group's last field is absent: the walk stops there rather than let the
    // 8-bit field number wrap back onto the group's first fields.
    const unsigned champs = z->nombre_champs;
    // Pair k has its number at field 4 + 2k and its value at 5 + 2k, so the first pair is 4 and 5,
    // the second 6 and 7. With 10 pairs announced but 8 fields in the group, k stops after 2,
    // whose number is at field 8.
    for (unsigned k = 0; k < n.Valeur && 4 + 2 * k <= champs; ++k) {
      ParametreU numero{};
      usSTSA8_LectureU(&numero, uint8_t(4 + 2 * k), z);
      // A pair without a number is skipped and is not reported as an error.
      if (!numero.bPresent) continue;
      const uint8_t p = uint8_t(numero.Valeur);
      // The range is tested before p - 1 is used as an index. For a duplicate the first value is
      // kept. ParametreErrone holds one number, so after several errors it names the last.
      if (p < 1 || p > NB_PARAMETRES || f->Parametres[p - 1].bPresent) {
        f->ParametreErrone.bPresent = 1;
        f->ParametreErrone.Valeur = p;
        continue;
      }
      // k = 125 gives field 255, the highest an 8-bit number can hold. If the value is missing,
      // the slot stays absent, and a later pair with the same number may still fill it.
      if (5 + 2 * k <= 255) usSTSA8_LectureL(&f->Parametres[p - 1], uint8_t(5 + 2 * k), z);
    }
  }
  return sortie(3710);
}

// Returns 1 or 0 as an answer, not a status, so it must not be compared with STSA8_OK. An absent
// date gives 0 without a trace, and the year is not limited.
uint16_t usSTSA8_DateValide(ParametreD date) {
  bool valide = date.bPresent && date.Mois >= 1 && date.Mois <= 12 && date.Jour >= 1;
  if (valide) {
    unsigned max = 31;
    if (date.Mois == 4 || date.Mois == 6 || date.Mois == 9 || date.Mois == 11) max = 30;
    if (date.Mois == 2) {
      const unsigned a = date.Annee;
      // The century rule matters: 2024 and 2000 have 29 days in February, 1900 has 28.
      max = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0 ? 29 : 28;
    }
    valide = date.Jour <= max;
  }
  if (!valide && date.bPresent)
    STSA8_TRACE(2, "usSTSA8_DateValide : Date %02u/%02u/%04u incorrecte", unsigned(date.Jour),
                unsigned(date.Mois), unsigned(date.Annee));
  return valide ? 1 : 0;
}

uint16_t usSTSA8_CompareDate(ParametreD date1, ParametreD date2) {
  // A separate answer for a missing date, which callers must test before reading the result as an
  // order.
  if (!date1.bPresent || !date2.bPresent) return 0xFFFF;
  // Builds a number that sorts like the date: 15/3/2024 becomes 20240315. The days and months read
  // from two digits stay under 100, so they never spill into the next part.
  const uint32_t a = date1.Annee * 10000u + date1.Mois * 100u + date1.Jour;
  const uint32_t b = date2.Annee * 10000u + date2.Mois * 100u + date2.Jour;
  // 0 for the same day, 1 when the first date is later, 2 when the second is.
  return a == b ? 0 : a > b ? 1 : 2;
}

uint16_t usSTSA8_CalculeAge(ParametreD naissance, ParametreD reference) {
  // Counts full years: the difference of the years, less one if the birthday has not come yet.
  // Born on 10/6/2000, a person is 23 on 9/6/2024 and 24 the day after. Neither bPresent is
  // tested, so the caller must make sure that both dates are there.
  int age = int(reference.Annee) - int(naissance.Annee);
  if (reference.Mois < naissance.Mois ||
      (reference.Mois == naissance.Mois && reference.Jour < naissance.Jour))
    --age;
  // A birth after the reference date gives a negative age, which wraps: -1 is returned as 65535.
  return uint16_t(age);
}

}  // namespace thelvane::tarif::familles
