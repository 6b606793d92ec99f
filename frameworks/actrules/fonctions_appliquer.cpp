// The single rules (fonctions_appliquer.h).
#include "fonctions_appliquer.h"

#include <cstdio>
#include <cstring>

#include "controleur_zone.h"
#include "cp1252.h"
#include "liaison_vod.h"
#include "passage_fonction.h"
#include "reglementation.h"
#include "regles.h"
#include "statuts_vod.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

// Groups of the answers, except G_OUTREPASSEE, which is only read. G_FACTURE_EXONEREE goes both
// ways: C_ExoActe writes it and C_ExoFacture reads it after a 3450 group.
constexpr uint16_t G_DENTS = 3301;
constexpr uint16_t G_COMPATIBILITE = 3311;
constexpr uint16_t G_ASSOCIATION = 3321;
constexpr uint16_t G_PRIX = 3411;
constexpr uint16_t G_BASES = 3421;
constexpr uint16_t G_TAUX = 3431;
constexpr uint16_t G_FACTURE_EXONEREE = 3441;
constexpr uint16_t G_OUTREPASSEE = 3530;
constexpr uint16_t G_DEBRAYEE = 3531;
// Input line groups.
constexpr uint16_t G_LIGNE_COMPATIBILITE = 3310;
constexpr uint16_t G_LIGNE_PU = 3410;
constexpr uint16_t G_LIGNE_BASE = 3420;
constexpr uint16_t G_LIGNE_EXO_CCAM = 3450;
constexpr uint16_t G_LIGNE_EXO_AUTRE = 3460;
constexpr uint16_t G_LIGNE_EXO_RATTACHEE = 3462;

// Maximum field lengths, from which an answer is sized before it is allotted. A field written
// longer than its place could overrun the computed capacity. The rate of group 3431 is sized with
// PLACE_MONTANT.
constexpr uint64_t PLACE_NUMERO = 4;
constexpr uint64_t PLACE_MONTANT = 7;
constexpr uint64_t PLACE_CODE_UN = 1;
constexpr uint64_t PLACE_MESSAGE = 250;
constexpr uint64_t PLACE_ACTE = 13;
// Must stay equal to the number of fields extraireDents reads, since group 3301 has one answer
// field per tooth field.
constexpr uint16_t NOMBRE_DENTS = 16;

// A disengaged line is answered by its number alone, so it is sized apart from the full groups.
const uint64_t TAILLE_DEBRAYEE = ZoneVOD::calculerTailleGroupe({PLACE_NUMERO});

bool egal(const Code& c, const char* s) { return std::strcmp(c.lireValeur(), s) == 0; }
const char* vraiFaux(bool b) { return b ? "vrai" : "faux"; }

bool memeJour(const Date& a, const Date& b) {
  unsigned short aa = 0, ab = 0;
  unsigned char ma = 0, mb = 0, ja = 0, jb = 0;
  a.lireValeur(aa, ma, ja);
  b.lireValeur(ab, mb, jb);
  return aa == ab && ma == mb && ja == jb;
}

// Turns an absent pointer into a default value, so an unset property of a line or a failed
// extraction can be passed on as a value. Used on the get() of a temporary, it copies the value
// before the temporary is destroyed.
template <class T>
T valeur(const T* v) {
  return v != nullptr ? *v : T();
}

// Rate and exoneration code of group 3431: both when the rate is filled, else two empty fields.
void ecrireTaux(uint16_t& cr, ZoneVOD* z, const Nombre& numero, const Coefficient& taux, const Code& exoneration) {
  Fonctions::ajouterGroupe(cr, z, G_TAUX);
  Fonctions::ajouterChamp(cr, z, numero);
  if (taux.estRenseigne()) {
    Fonctions::ajouterTaux(cr, z, taux);
    Fonctions::ajouterChamp(cr, z, exoneration);
  } else {
    Fonctions::ajouterChampVide(cr, z);
    Fonctions::ajouterChampVide(cr, z);
  }
}

// Replaces the usual group of a rule when that rule was disengaged for the line. What is written
// here must agree with TAILLE_DEBRAYEE.
void ecrireDebrayee(uint16_t& cr, ZoneVOD* z, const Nombre& numero) {
  Fonctions::ajouterGroupe(cr, z, G_DEBRAYEE);
  Fonctions::ajouterChamp(cr, z, numero);
}

}  // namespace

// Guards the grouping steps. The date is required of every line, the activity and practitioner
// number only of a CCAM line, and the first one missing is the one traced. positionGroupe is the
// position of the group in the zone, not the rank of the line, so the caller has to record it
// while reading.
void vod::verifierLigneGroupable(uint16_t& cr, const LigneActe& ligne, uint16_t positionGroupe) {
  if (cr != 0) return;
  const char* manque = nullptr;
  if (ligne.lireDate() == nullptr || !ligne.lireDate()->estRenseigne()) {
    manque = "la date";
  } else if (ligne.type() == LigneActe::CCAM) {
    // The cast rests on type() alone: a line typed CCAM has to be a LigneCCAM object.
    const auto& ccam = static_cast<const LigneCCAM&>(ligne);
    if (ccam.lireActivite() == nullptr || !ccam.lireActivite()->estRenseigne())
      manque = "l'activite";
    else if (ccam.lireNumeroPS() == nullptr || !ccam.lireNumeroPS()->estRenseigne())
      manque = "le numero du PS";
  }
  if (manque == nullptr) return;
  tracer(MOD_REGLES, NIVEAU_ERREUR, "ERREUR: il manque %s de la prestation du %ueme groupe", manque,
         unsigned{positionGroupe});
  cr = static_cast<uint16_t>(VOD_ERR_GROUPE_INATTENDU + positionGroupe);
}

FonctionsAppliquer::FonctionsAppliquer(ZoneVOD& zone, const SuperGroupe& description, LectureDonnees& lecteur,
                                       Reglementation& reglementation, Tarification& tarification)
    : Fonctions(&zone, description), lecteur_(lecteur), reglementation_(reglementation), tarification_(tarification) {}

// ---- shared steps ----

void FonctionsAppliquer::lireReglesDebrayage(uint16_t& cr, const char* service, ListeCodes& regles) {
  // The service name, such as "C-Pu", is the key under which the reader finds the rules whose
  // override disengages that service.
  if (cr == 0) cr = lecteur_.rechercherReglesEntrainantDebrayage(Texte(service), regles);
}

// Gives 0 both at the end of the data and on a failure, so a loop over groups has to test cr as
// well as the identifier.
uint16_t FonctionsAppliquer::suivant(uint16_t& cr) {
  uint16_t identifiant = 0;
  positionnerGroupeSuivant(cr, identifiant);
  return cr == 0 ? identifiant : 0;
}

// Called before a line is read, with the count already held: LIGNES_MAX lines are accepted and the
// next one is refused. On true, cr is set and the caller leaves its loop.
bool FonctionsAppliquer::tropDeLignes(uint16_t& cr, std::size_t lignes, const char* trace) {
  if (cr != 0 || lignes < LIGNES_MAX) return false;
  tracer(MOD_REGLES, NIVEAU_ERREUR, "%s", trace);
  cr = VOD_ERR_TROP_DE_LIGNES;
  return true;
}

// The first number is read only to step past it. The two contexts after it and the date then lead
// to the grid, so a caller must have read the line's date before this call. The label and
// definition the search also gives are dropped.
void FonctionsAppliquer::lireGrille(uint16_t& cr, const Date& date, Nombre& grille) {
  lireNombre(cr);
  const Nombre contextePS = lireNombre(cr);
  const Nombre contexteBS = lireNombre(cr);
  Texte libelle, definition;
  if (cr == 0) cr = lecteur_.rechercherUneGrilleTarifaire(contextePS, contexteBS, date, grille, libelle, definition);
}

// The position is that of the group being read, so it must be taken before suivant moves to
// another one.
uint16_t FonctionsAppliquer::positionGroupe() { return controleur()->zone().ordinalGroupe(); }

// Consumes one group 3530 and tells whether its rule disengages the current service, by looking it
// up in reglesDebrayage_, which must be loaded beforehand. When regle is given it receives the
// code even if that code disengages nothing; on a failure it is left unchanged.
bool FonctionsAppliquer::extraireGroupe3530(uint16_t& cr, const Nombre& numero, int position, Code* regle) {
  if (cr != 0) return false;
  tracer1252(MOD_REGLES, NIVEAU_DETAIL, "FonctionsAppliquer::extraireGroupes3530 >> IN : ligne n° %d"_w1252.c_str(),
             static_cast<int>(numero.lireValeur()));
  verifierNumeroPrestation(cr, numero.lireValeur(), position);
  const Code code = lireCode(cr);
  bool debrayage = false;
  if (cr == 0) {
    tracer1252(MOD_REGLES, NIVEAU_DETAIL, "Règle %s outrepassée à la prestation n° %d"_w1252.c_str(), code.lireValeur(),
               static_cast<int>(numero.lireValeur()));
    debrayage = reglesDebrayage_.contient(code);
    if (regle != nullptr) *regle = code;
  }
  tracer1252(MOD_REGLES, NIVEAU_DETAIL,
             "FonctionsAppliquer::extraireGroupes3530 << OUT : top débrayage = %s"_w1252.c_str(), vraiFaux(debrayage));
  return debrayage;
}

// Consumes the run of groups 3530 behind a line and returns the first identifier that is not one,
// or 0, which the caller's loop then takes as its next group. One matching rule is enough to
// disengage the line, but the remaining groups are still read so that the zone moves on.
uint16_t FonctionsAppliquer::extraireGroupes3530(uint16_t& cr, Facture& facture, LigneActe& ligne, int position) {
  uint16_t id = suivant(cr);
  while (cr == 0 && id == G_OUTREPASSEE) {
    if (extraireGroupe3530(cr, valeur(ligne.lireNumero()), position)) ligne.debrayerService();
    id = suivant(cr);
  }
  (void)facture;
  return id;
}

// ---- tooth check ----

uint16_t FonctionsAppliquer::C_Dent(ZoneVOD*& z) {
  // Handles a single line: its identification is read, then its teeth, and one group 3301 answers
  // with the line number and 16 tooth fields. The steps are not guarded one by one, because after
  // a failure the reads give empty values and the writes do nothing.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_Dent");
  uint16_t cr = 0;
  const Nombre numero = lireNombre(cr);
  const std::unique_ptr<Date> date = extraireDate(cr);
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  // The line number comes again before the teeth and must equal the first one. The request has one
  // line, hence position 1: a mismatch gives 0xE001.
  verifierNumeroPrestation(cr, numero.lireValeur(), 1);
  const std::unique_ptr<ListeCodes> dents = extraireDents(cr);
  verifierFinDonnees(cr);
  TypeListe<Booleen> reponses(NOMBRE_DENTS, false);
  // The dereferences rely on cr being 0: a failed extraction leaves dents or date null.
  if (cr == 0) cr = reglementation_.appliquerCDent(acte, activite, phase, *dents, *date, reponses);
  // 17 places: 4 for the number, then 1 for each of the 16 answers. The field sizes are summed
  // first, and the group size is computed from that sum.
  std::vector<uint64_t> places(1 + NOMBRE_DENTS, PLACE_CODE_UN);
  places[0] = PLACE_NUMERO;
  uint64_t taille = 0;
  for (uint64_t pl : places) taille += ZoneVOD::calculerTailleChamp(pl);
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe(taille));
  ajouterGroupe(cr, z, G_DENTS);
  ajouterChamp(cr, z, numero);
  for (uint16_t i = 0; i < NOMBRE_DENTS; ++i) {
    // The rule may leave fewer than 16 answers; the rest go out empty so that the group keeps its
    // 17 fields.
    if (i < reponses.lireNombreElements())
      ajouterChamp(cr, z, reponses[i]);
    else
      ajouterChampVide(cr, z);
  }
  return p.fin(cr);
}

// ---- compatibility of the acts of one date ----

uint16_t FonctionsAppliquer::C_Compatibilite(ZoneVOD*& z) {
  // Lines are first all read, then compared two by two within the same day, each keeping its own
  // verdict, and finally written in input order. The answer cannot be sized earlier, because a
  // comparison may still disengage a line and so shorten its group.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_Compatibilite");
  uint16_t cr = 0;
  lireReglesDebrayage(cr, "C-Compatibilite", reglesDebrayage_);
  std::vector<Ligne_C_Compatibilite> lignes;
  lignes.reserve(LIGNES_MAX);
  uint16_t id = suivant(cr);
  while (cr == 0 && id == G_LIGNE_COMPATIBILITE) {
    if (tropDeLignes(cr, lignes.size(), "ERREUR: Nombre de groupes 3310 trop grand")) break;
    Ligne_C_Compatibilite l;
    l.numero = lireNombre(cr);
    l.date = valeur(extraireDate(cr).get());
    l.acte = lireCode(cr);
    l.activite = lireCode(cr);
    l.numeroPS = Code(valeur(extraireNumeroPS(cr).get()));
    // The rank the line will have once it is pushed, counted from 1; it goes into the status when
    // a group 3530 carries another line number.
    const int position = static_cast<int>(lignes.size() + 1);
    id = suivant(cr);
    while (cr == 0 && id == G_OUTREPASSEE) {
      if (extraireGroupe3530(cr, l.numero, position)) l.debraye = true;
      id = suivant(cr);
    }
    lignes.push_back(l);
  }
  verifierFinDonnees(cr);
  const std::size_t n = lignes.size();
  for (std::size_t i = 0; cr == 0 && i < n; ++i) {
    Ligne_C_Compatibilite& a = lignes[i];
    // Starting at i + 1 takes each pair once: 3 lines give (0,1), (0,2) and (1,2). The verdict is
    // then applied to both lines of the pair.
    for (std::size_t j = i + 1; cr == 0 && j < n; ++j) {
      Ligne_C_Compatibilite& b = lignes[j];
      if (!memeJour(a.date, b.date)) continue;
      if (a.debraye || b.debraye) {
        a.debraye = b.debraye = true;
        continue;
      }
      Code compatibilite, procedure;
      cr = reglementation_.appliquerCCompatibilite(a.acte, a.activite, a.numeroPS, b.acte, b.activite, b.numeroPS,
                                                   a.date, compatibilite, procedure);
      if (cr != 0) break;
      // Each entry holds the line to update and the other line, whose act is recorded as the
      // conflict.
      Ligne_C_Compatibilite* deux[2][2] = {{&a, &b}, {&b, &a}};
      if (egal(compatibilite, "2")) {
        for (auto& [e, autre] : deux)
          if (egal(e->diagnostic, "1")) {
            e->associable = Booleen('O');
            e->diagnostic = compatibilite;
            e->acteConflit = autre->acte;
            e->procedure = procedure;
          }
      } else if (egal(compatibilite, "3") || egal(compatibilite, "4")) {
        for (auto& [e, autre] : deux)
          if (e->associable.lireValeur()) {
            e->associable = Booleen('N');
            e->diagnostic = compatibilite;
            e->acteConflit = autre->acte;
            e->procedure = procedure;
          }
      }
    }
    if (cr != 0) break;
    // The verdict of a is final here: it met the earlier lines as b in their turns, and the later
    // ones in the loop just ended.
    char message[512];
    const char* d = a.diagnostic.lireValeur();
    if (egal(a.diagnostic, "1")) {
      std::snprintf(message, sizeof message, "L'acte %s est compatible avec les autres actes.", a.acte.lireValeur());
    } else if (egal(a.diagnostic, "2")) {
      std::snprintf(message, sizeof message,
                    "L'acte %s appartient à la même procédure %s que l'acte %s ; ces deux actes peuvent cependant être "
                    "associés en renseignant le code \"association non prévue\"."_w1252.c_str(),
                    a.acte.lireValeur(), a.procedure.lireValeur(), a.acteConflit.lireValeur());
    } else if (egal(a.diagnostic, "3")) {
      std::snprintf(message, sizeof message,
                    "L'acte %s appartient à la même procédure %s que l'acte %s ; ces deux actes ne peuvent pas être "
                    "associés."_w1252.c_str(),
                    a.acte.lireValeur(), a.procedure.lireValeur(), a.acteConflit.lireValeur());
    } else if (egal(a.diagnostic, "4")) {
      std::snprintf(message, sizeof message,
                    "L'acte %s est incompatible médicalement avec l'acte %s ; ces deux actes ne peuvent pas être "
                    "associés."_w1252.c_str(),
                    a.acte.lireValeur(), a.acteConflit.lireValeur());
    } else {
      tracer(MOD_REGLES, NIVEAU_ERREUR, "Code diagnostic (%s) inconnu", d);
      // The buffer has not been written on this path, and it is copied into the line just below,
      // so it must be ended first.
      message[0] = '\0';
      cr = VOD_ERR_NON_PREVU;
    }
    a.message = Texte(message);
  }
  const uint64_t tailleLigne = ZoneVOD::calculerTailleGroupe(
      {PLACE_NUMERO, PLACE_CODE_UN, PLACE_CODE_UN, PLACE_MESSAGE, PLACE_ACTE, PLACE_ACTE});
  uint64_t taille = 0;
  // The sizing and the writing below must make the same test on debraye, or the capacity would not
  // match the groups written.
  for (const Ligne_C_Compatibilite& l : lignes) taille += l.debraye ? TAILLE_DEBRAYEE : tailleLigne;
  z = allouerZoneOut(cr, taille);
  for (const Ligne_C_Compatibilite& l : lignes) {
    if (l.debraye) {
      ecrireDebrayee(cr, z, l.numero);
      continue;
    }
    ajouterGroupe(cr, z, G_COMPATIBILITE);
    ajouterChamp(cr, z, l.numero);
    ajouterChamp(cr, z, l.associable);
    ajouterChamp(cr, z, l.diagnostic);
    ajouterChamp(cr, z, l.message);
    ajouterChamp(cr, z, l.acteConflit);
    ajouterChamp(cr, z, l.procedure);
  }
  return p.fin(cr);
}

// ---- associations ----

uint16_t FonctionsAppliquer::C_Association(ZoneVOD*& z) {
  // Lines are read into an invoice and grouped into associations, and the rule runs once per
  // association. The result is then read back through each line's association(), so the answer
  // stays in input order and not in association order.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_Association");
  uint16_t cr = 0;
  lireReglesDebrayage(cr, "C-Association", reglesDebrayage_);
  Facture facture;
  std::vector<uint16_t> positions;
  uint16_t id = suivant(cr);
  while (cr == 0 && id == G_LIGNE_COMPATIBILITE) {
    if (tropDeLignes(cr, facture.nombreLignes(), "ERREUR: Nombre de groupes 3310 trop grand")) break;
    // Same index as the line in the invoice; the check before grouping needs it to name the group
    // at fault.
    positions.push_back(positionGroupe());
    auto l = std::make_unique<LigneCCAM>();
    l->copyNumero(lireNombre(cr));
    l->copyDate(valeur(extraireDate(cr).get()));
    l->copyActe(lireCode(cr));
    l->copyActivite(lireCode(cr));
    l->copyNumeroPS(Code(valeur(extraireNumeroPS(cr).get())));
    id = extraireGroupes3530(cr, facture, *l, facture.nombreLignes() + 1);
    facture.ajouterLigne(std::move(l));
  }
  verifierFinDonnees(cr);
  // Has to come before grouperParAssociations, which relies on the date, activity and practitioner
  // number being filled.
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i)
    verifierLigneGroupable(cr, *facture.ligne(i), positions[i]);
  if (cr == 0) facture.grouperParAssociations();
  for (AssociationCCAM* a = cr == 0 ? facture.associations() : nullptr; cr == 0 && a != nullptr; a = a->suivante())
    if (!a->topDebrayage()) cr = reglementation_.appliquerCAssociation(*a);
  const uint64_t tailleLigne = ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_NUMERO, PLACE_CODE_UN});
  // The test is made on the association and not on the line's own flag, so lines of one
  // association are answered alike. A line that belongs to none is answered as disengaged too.
  auto debrayee = [](const LigneCCAM& l) { return l.association() == nullptr || l.association()->topDebrayage(); };
  uint64_t taille = 0;
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i)
    taille += debrayee(*static_cast<const LigneCCAM*>(facture.ligne(i))) ? TAILLE_DEBRAYEE : tailleLigne;
  z = allouerZoneOut(cr, taille);
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i) {
    const auto* l = static_cast<const LigneCCAM*>(facture.ligne(i));
    const AssociationCCAM* a = l->association();
    if (debrayee(*l)) {
      ecrireDebrayee(cr, z, valeur(l->lireNumero()));
      continue;
    }
    ajouterGroupe(cr, z, G_ASSOCIATION);
    ajouterChamp(cr, z, valeur(l->lireNumero()));
    ajouterChamp(cr, z, a->numero());
    // The rule may leave the type unset; the field is then written empty and the group keeps its
    // three fields.
    if (a->lireTypeAssociation() != nullptr)
      ajouterChamp(cr, z, *a->lireTypeAssociation());
    else
      ajouterChampVide(cr, z);
  }
  return p.fin(cr);
}

// ---- unit price ----

uint16_t FonctionsAppliquer::C_Pu(ZoneVOD*& z) {
  // Each line is priced by itself from its act, activity, phase, grid and date. Nothing is grouped
  // here, so the check made before grouping in the other services is not needed, and a disengaged
  // line affects no other.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_Pu");
  uint16_t cr = 0;
  lireReglesDebrayage(cr, "C-Pu", reglesDebrayage_);
  lireCode(cr);  // convention code: not used by the price
  const Code caisse = lireCode(cr);
  Facture facture;
  uint16_t id = suivant(cr);
  while (cr == 0 && id == G_LIGNE_PU) {
    if (tropDeLignes(cr, facture.nombreLignes(), "ERREUR: Nombre de groupes 3410 trop grand")) break;
    auto l = std::make_unique<LigneCCAM>();
    l->copyNumero(lireNombre(cr));
    l->copyDate(valeur(extraireDate(cr).get()));
    l->copyActe(lireCode(cr));
    l->copyActivite(lireCode(cr));
    l->copyPhase(lirePhase(cr));
    Nombre grille;
    // The grid is searched at the line's date, so copyDate has to come first.
    lireGrille(cr, valeur(l->lireDate()), grille);
    l->fixerGrilleTarifaire(grille);
    l->copyPrixUnitaire(Montant(0.0));
    id = extraireGroupes3530(cr, facture, *l, facture.nombreLignes() + 1);
    facture.ajouterLigne(std::move(l));
  }
  verifierFinDonnees(cr);
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i) {
    auto* l = static_cast<LigneCCAM*>(facture.ligne(i));
    if (l->topDebrayage()) continue;
    Montant prix;
    // A failure on one line ends the loop and leaves z without a zone, so no partial list of
    // prices is returned.
    cr = tarification_.appliquerProd840(*l->lireActe(), *l->lireActivite(), *l->lirePhase(), l->grilleTarifaire(),
                                        *l->lireDate(), caisse, prix);
    if (cr == 0) l->copyPrixUnitaire(prix);
  }
  const uint64_t tailleLigne = ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_MONTANT});
  uint64_t taille = 0;
  for (unsigned short i = 0; i < facture.nombreLignes(); ++i)
    taille += facture.ligne(i)->topDebrayage() ? TAILLE_DEBRAYEE : tailleLigne;
  z = allouerZoneOut(cr, taille);
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i) {
    const LigneActe* l = facture.ligne(i);
    if (l->topDebrayage()) {
      ecrireDebrayee(cr, z, valeur(l->lireNumero()));
      continue;
    }
    ajouterGroupe(cr, z, G_PRIX);
    ajouterChamp(cr, z, valeur(l->lireNumero()));
    ajouterChamp(cr, z, valeur(l->lirePrixUnitaire()));
  }
  return p.fin(cr);
}

// ---- bases ----

uint16_t FonctionsAppliquer::C_Base(ZoneVOD*& z) {
  // Follows the same path as C_Association, with more data per line, and has the pricing rule fill
  // three bases on the lines of each association. The convention code is used here, whereas C_Pu
  // passes over it and uses the fund code instead.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_Base");
  uint16_t cr = 0;
  lireReglesDebrayage(cr, "C-Base", reglesDebrayage_);
  const Code convention = lireCode(cr);
  lireCode(cr);  // fund code: not used by the bases
  Facture facture;
  std::vector<uint16_t> positions;
  uint16_t id = suivant(cr);
  while (cr == 0 && id == G_LIGNE_BASE) {
    if (tropDeLignes(cr, facture.nombreLignes(), "ERREUR: Nombre de groupes 3420 trop grand")) break;
    positions.push_back(positionGroupe());
    const int position = facture.nombreLignes() + 1;
    auto l = std::make_unique<LigneCCAM>();
    l->copyNumero(lireNombre(cr));
    l->copyDate(valeur(extraireDate(cr).get()));
    l->copyLieuExecution(lireCode(cr));
    l->copyIdentifiantLieu(lireCode(cr));
    l->copyActe(lireCode(cr));
    l->copyActivite(lireCode(cr));
    l->copyPhase(lirePhase(cr));
    // A failed extraction gives null, so the list is copied only when there is one; cr then stops
    // the loop.
    if (std::unique_ptr<ListeCodes> m = extraireModificateurs(cr)) l->copyModificateurs(*m);
    l->copyCodeAssociation(lireCode(cr));
    l->copyCodeRemboursement(lireCode(cr));
    l->copySupplementCharges(lireCode(cr));
    l->copyNumeroPS(Code(valeur(extraireNumeroPS(cr).get())));
    Nombre grille;
    lireGrille(cr, valeur(l->lireDate()), grille);
    l->fixerGrilleTarifaire(grille);
    // The unit price is preceded by the line number again, which must be the one read at the start
    // of the line.
    verifierNumeroPrestation(cr, valeur(l->lireNumero()).lireValeur(), position);
    l->copyPrixUnitaire(lireMontant(cr));
    // The three bases start at 0, so one the rule does not set is written as an amount of 0 and
    // not as an empty field.
    const Montant zero(0.0);
    l->copyBaseRemboursement(zero);
    l->copyBaseHorsForfait(zero);
    l->copyBaseTheoriqueAMO(zero);
    id = extraireGroupes3530(cr, facture, *l, position);
    facture.ajouterLigne(std::move(l));
  }
  verifierFinDonnees(cr);
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i)
    verifierLigneGroupable(cr, *facture.ligne(i), positions[i]);
  if (cr == 0) facture.grouperParAssociations();
  // A disengaged association is passed over whole. The rule writes its results into the lines,
  // from which they are read when the answer is built.
  for (AssociationCCAM* a = cr == 0 ? facture.associations() : nullptr; cr == 0 && a != nullptr; a = a->suivante())
    if (!a->topDebrayage()) cr = tarification_.appliquerCBase(convention, *a);
  const uint64_t tailleLigne =
      ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_MONTANT, PLACE_MONTANT, PLACE_MONTANT});
  auto debrayee = [](const LigneCCAM& l) { return l.association() == nullptr || l.association()->topDebrayage(); };
  uint64_t taille = 0;
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i)
    taille += debrayee(*static_cast<const LigneCCAM*>(facture.ligne(i))) ? TAILLE_DEBRAYEE : tailleLigne;
  z = allouerZoneOut(cr, taille);
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i) {
    const auto* l = static_cast<const LigneCCAM*>(facture.ligne(i));
    if (debrayee(*l)) {
      ecrireDebrayee(cr, z, valeur(l->lireNumero()));
      continue;
    }
    ajouterGroupe(cr, z, G_BASES);
    ajouterChamp(cr, z, valeur(l->lireNumero()));
    ajouterChamp(cr, z, valeur(l->lireBaseRemboursement()));
    ajouterChamp(cr, z, valeur(l->lireBaseHorsForfait()));
    ajouterChamp(cr, z, valeur(l->lireBaseTheoriqueAMO()));
  }
  return p.fin(cr);
}

// ---- exonerations ----

uint16_t FonctionsAppliquer::C_ExoPrevention(ZoneVOD*& z) {
  // One line in, one group 3431 out. When the rule gives no rate, ecrireTaux still writes the
  // group, with the rate and the code both empty.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_ExoPrevention");
  uint16_t cr = 0;
  const Nombre numero = lireNombre(cr);
  const std::unique_ptr<Date> date = extraireDate(cr);
  const Code acte = lireCode(cr);
  const std::unique_ptr<Booleen> prevention = extraireBooleen(cr);
  verifierFinDonnees(cr);
  Coefficient taux;
  Code exoneration;
  if (cr == 0) cr = tarification_.appliquerCExoPrevention(acte, *prevention, *date, taux, exoneration);
  // The two warnings come with their answer.
  uint16_t avertissement = 0;
  // allouerZoneOut and the writes do nothing unless cr is 0, so the warning is set aside while the
  // answer is built. It is returned at the end unless building the answer failed, in which case
  // that error takes precedence.
  if (cr == VOD_AVERT_REGLE_12 || cr == VOD_AVERT_REGLE_15) std::swap(avertissement, cr);
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_MONTANT, PLACE_CODE_UN}));
  ecrireTaux(cr, z, numero, taux, exoneration);
  return p.fin(cr != 0 ? cr : avertissement);
}

uint16_t FonctionsAppliquer::C_ExoActe(ZoneVOD*& z) {
  // One line in, two groups out: 3431 with the rate and exoneration code, then 3441, which tells
  // whether the whole invoice is exonerated. The unused fields are still read, because each read
  // moves to the next field.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_ExoActe");
  uint16_t cr = 0;
  lireCode(cr);  // convention code: not used
  const Code caisse = lireCode(cr);
  const Nombre numero = lireNombre(cr);
  const std::unique_ptr<Date> date = extraireDate(cr);
  const Code acte = lireCode(cr);
  const Code motif = lireCode(cr);
  verifierNumeroPrestation(cr, numero.lireValeur(), 1);
  lireMontant(cr);  // the base: not used
  const Montant baseHorsForfait = lireMontant(cr);
  lireMontant(cr);  // the theoretical base: not used
  verifierFinDonnees(cr);
  Coefficient taux;
  Code exoneration;
  Booleen factureExoneree('N');
  if (cr == 0)
    cr = tarification_.appliquerCExoActe(caisse, acte, *date, baseHorsForfait, motif, taux, exoneration,
                                         factureExoneree);
  // The capacity is the sum of both groups, since they are written into the same zone.
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_MONTANT, PLACE_CODE_UN}) +
                             ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_CODE_UN}));
  ecrireTaux(cr, z, numero, taux, exoneration);
  ajouterGroupe(cr, z, G_FACTURE_EXONEREE);
  ajouterChamp(cr, z, numero);
  ajouterChamp(cr, z, factureExoneree);
  return p.fin(cr);
}

uint16_t FonctionsAppliquer::C_ExoFacture(ZoneVOD*& z) {
  // Reads lines of three kinds, groups them by date and runs the threshold rule on each day. Only
  // lines of a day found exonerated are answered: CCAM lines through PROD790C, then attached lines
  // from the line they depend on. Lines of other days are left out of the answer, so the caller
  // must match answers by line number.
  const Passage p(MOD_REGLES, "FonctionsAppliquer::C_ExoFacture");
  uint16_t cr = 0;
  // Two overrides are told apart: seuil disengages the threshold rule through reglesDebrayage_,
  // while prod790C excludes only the later rule for that line. One rule code may stand in both
  // lists.
  ListeCodes seuil, prod790C;
  lireReglesDebrayage(cr, "C-ExoFacture", seuil);
  lireReglesDebrayage(cr, "C-ExoFacture-2", prod790C);
  reglesDebrayage_ = seuil;
  lireCode(cr);  // convention code: not used
  const Code caisse = lireCode(cr);
  Facture facture;
  std::vector<bool> exclue790C;  // per line: the session rule PROD790C passed over
  std::vector<uint16_t> positions;
  uint16_t id = suivant(cr);
  // The loop runs to the end of the data and not to the first other identifier, so an unexpected
  // group is refused by name here.
  while (cr == 0 && id != 0) {
    if (id != G_LIGNE_EXO_CCAM && id != G_LIGNE_EXO_AUTRE && id != G_LIGNE_EXO_RATTACHEE) {
      tracer1252(MOD_REGLES, NIVEAU_ERREUR, "Groupe %d non attendu dans zone d'entrée"_w1252.c_str(), int{id});
      cr = VOD_ERR_NON_PREVU;
      break;
    }
    if (tropDeLignes(cr, facture.nombreLignes(), "Nombre de groupes 3450, 3460 et 3462 trop grand")) break;
    // Position, index and rank are taken before anything moves: the group position changes at the
    // next suivant, and nombreLignes is the index of this line only until it is added.
    const uint16_t positionLigne = positionGroupe();
    const unsigned short index = facture.nombreLignes();
    const int position = index + 1;
    bool exclue = false;
    std::unique_ptr<LigneActe> ligne;
    if (id == G_LIGNE_EXO_CCAM) {
      auto l = std::make_unique<LigneCCAM>();
      const Nombre numero = lireNombre(cr);
      l->copyNumero(numero);
      l->copyDate(valeur(extraireDate(cr).get()));
      l->copyActe(lireCode(cr));
      verifierNumeroPrestation(cr, numero.lireValeur(), position);
      l->copyBaseRemboursement(lireMontant(cr));
      l->copyBaseHorsForfait(lireMontant(cr));
      ignoreChamp(cr);
      verifierNumeroPrestation(cr, numero.lireValeur(), position);
      l->copyTauxRemboursement(lireCoefficient(cr));
      l->copyExonerationTM(lireCode(cr));
      id = suivant(cr);
      // The group 3441 is optional but must come before any group 3530. Placed after one, it would
      // reach the outer loop and be refused as unexpected.
      if (cr == 0 && id == G_FACTURE_EXONEREE) {
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        const std::unique_ptr<Booleen> top = extraireBooleen(cr);
        if (top) l->fixerTopSeanceExoneree(top->lireValeur());
        id = suivant(cr);
      }
      while (cr == 0 && id == G_OUTREPASSEE) {
        Code regle;
        if (extraireGroupe3530(cr, numero, position, &regle)) {
          tracer1252(
              MOD_REGLES, NIVEAU_DETAIL,
              "Débrayage de la règle du seuil facture à cause de la règle %s, pour la prestation n° %d"_w1252.c_str(),
              regle.lireValeur(), static_cast<int>(numero.lireValeur()));
          l->debrayerService();
        }
        // Tested for each override, whether or not it disengaged the threshold. After a failed
        // read regle is still empty, hence the test on cr.
        if (cr == 0 && prod790C.contient(regle)) {
          tracer1252(MOD_REGLES, NIVEAU_DETAIL,
                     "Débrayage de la Prod790C à cause de la règle %s, pour la prestation n° %d"_w1252.c_str(),
                     regle.lireValeur(), static_cast<int>(numero.lireValeur()));
          exclue = true;
        }
        id = suivant(cr);
      }
      ligne = std::move(l);
    } else if (id == G_LIGNE_EXO_AUTRE) {
      ligne = std::make_unique<LigneActe>();
      const Nombre numero = lireNombre(cr);
      ligne->copyNumero(numero);
      ligne->copyDate(valeur(extraireDate(cr).get()));
      ligne->copyPrestation(lireCode(cr));
      verifierNumeroPrestation(cr, numero.lireValeur(), position);
      ligne->copyTauxRemboursement(lireCoefficient(cr));
      ligne->copyExonerationTM(lireCode(cr));
      id = suivant(cr);
    } else {
      // A line attached to the line before it: in first position there is none to take it.
      if (cr == 0 && index == 0) {
        tracer1252(
            MOD_REGLES, NIVEAU_ERREUR,
            "ERREUR: la prestation rattachée du %uème groupe n'a pas de prestation de rattachement"_w1252.c_str(),
            unsigned{positionLigne});
        cr = static_cast<uint16_t>(VOD_ERR_GROUPE_INATTENDU + positionLigne);
        break;
      }
      ligne = std::make_unique<LigneActe>();
      // The type must be set before the line is added: the test after ajouterLigne uses it to
      // attach the line, and the exoneration pass uses it to choose the treatment.
      ligne->fixerType(LigneActe::RATTACHEE_1620);
      ligne->copyNumero(lireNombre(cr));
      ligne->copyDate(valeur(extraireDate(cr).get()));
      ligne->copyPrestation(lireCode(cr));
      ligne->copyTauxRemboursement(lireCoefficient(cr));
      id = suivant(cr);
    }
    // positions and exclue790C grow together with the invoice, so one index serves all three.
    positions.push_back(positionLigne);
    exclue790C.push_back(exclue);
    facture.ajouterLigne(std::move(ligne));
    // The date of an attached line is not compared here.
    if (facture.ligne(index)->type() == LigneActe::RATTACHEE_1620) facture.setActeRattachement(index);
  }
  verifierFinDonnees(cr);
  // Only lines without a date are handed to the check. It would otherwise also demand the activity
  // and practitioner number of CCAM lines, which group 3450 does not carry and grouping by date
  // does not need.
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i)
    if (facture.ligne(i)->lireDate() == nullptr || !facture.ligne(i)->lireDate()->estRenseigne())
      verifierLigneGroupable(cr, *facture.ligne(i), positions[i]);
  if (cr == 0) facture.grouperParDates();

  // Per line: answered (its date group exonerated) and disengaged.
  const unsigned short n = facture.nombreLignes();
  // Both are indexed like the lines of the invoice. repondue decides whether a line is written at
  // all, debrayee which group it then gets.
  std::vector<bool> repondue(n, false), debrayee(n, false);
  // Gives n when the line is not found, so a caller must compare with n before indexing.
  auto indexDe = [&](const LigneActe* l) {
    for (unsigned short i = 0; i < n; ++i)
      if (facture.ligne(i) == l) return i;
    return n;
  };
  for (SeanceDepl* g = cr == 0 ? facture.seancesDepl() : nullptr; cr == 0 && g != nullptr; g = g->suivante()) {
    // The invoice keeps two groupings by day: the rule works on a Seance, the lines to update are
    // in a SeanceDepl. They are matched by date, and a day without a Seance skips the threshold
    // rule.
    Seance* seance = nullptr;
    for (Seance* s = facture.seances(); s != nullptr && seance == nullptr; s = s->suivante())
      if (memeJour(s->date(), g->date())) seance = s;
    if (seance != nullptr && !g->topDebrayage()) cr = tarification_.appliquerProd790B(caisse, *seance);
    if (cr != 0) break;
    // Read after the rule, which may have just set it. The CCAM lines are then consulted as well,
    // so a day whose threshold was disengaged is still exonerated if one of them came with its
    // group 3441 set.
    bool exoneree =
        seance != nullptr && seance->lireSeanceExoneree() != nullptr && egal(*seance->lireSeanceExoneree(), "2");
    for (const LigneActe* l : g->lignes())
      if (l->type() == LigneActe::CCAM && l->topSeanceExoneree()) exoneree = true;
    if (!exoneree) continue;
    for (LigneActe* l : g->lignes()) {
      const unsigned short i = indexDe(l);
      if (i == n) continue;
      repondue[i] = true;
      if (l->type() == LigneActe::CCAM) {
        auto* ccam = static_cast<LigneCCAM*>(l);
        debrayee[i] = exclue790C[i];
        if (!debrayee[i]) {
          // The rule works on local copies, which go back into the line only on success; an
          // excluded line keeps what it was read with.
          Code exoneration = valeur(ccam->lireExonerationTM());
          Coefficient taux = valeur(ccam->lireTauxRemboursement());
          cr = tarification_.appliquerProd790C(valeur(ccam->lireActe()), valeur(ccam->lireDate()), exoneration, taux);
          if (cr == 0) {
            ccam->copyExonerationTM(exoneration);
            ccam->copyTauxRemboursement(taux);
          }
        }
      } else if (l->type() != LigneActe::ACTE && l->rattachement() != nullptr) {
        const LigneActe* principale = l->rattachement();
        const unsigned short k = indexDe(principale);
        // PROD790D needs the act of the main line, which only a CCAM line has. Attached to another
        // kind of line, this one keeps its own rate.
        if (principale->type() == LigneActe::CCAM) {
          debrayee[i] = k < n && debrayee[k];
          if (!debrayee[i]) {
            Coefficient taux = valeur(l->lireTauxRemboursement());
            cr = tarification_.appliquerProd790D(valeur(l->lirePrestation()),
                                                 valeur(static_cast<const LigneCCAM*>(principale)->lireActe()),
                                                 valeur(l->lireDate()), taux);
            if (cr == 0) l->copyTauxRemboursement(taux);
          }
        }
        // Done after the main line was updated, so the code it received from PROD790C is the one
        // passed on.
        l->copyExonerationTM(principale->lireExonerationTM());
      }
      if (cr != 0) break;
    }
  }
  const uint64_t tailleLigne = ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_MONTANT, PLACE_CODE_UN});
  uint64_t taille = 0;
  for (unsigned short i = 0; i < n; ++i)
    if (repondue[i]) taille += debrayee[i] ? TAILLE_DEBRAYEE : tailleLigne;
  z = allouerZoneOut(cr, taille);
  for (unsigned short i = 0; cr == 0 && i < n; ++i) {
    if (!repondue[i]) continue;
    const LigneActe* l = facture.ligne(i);
    if (debrayee[i]) {
      ecrireDebrayee(cr, z, valeur(l->lireNumero()));
      continue;
    }
    ajouterGroupe(cr, z, G_TAUX);
    ajouterChamp(cr, z, valeur(l->lireNumero()));
    ajouterTaux(cr, z, valeur(l->lireTauxRemboursement()));
    // A line may have no exoneration code; the field is then written empty, so the group keeps its
    // three fields.
    if (l->lireExonerationTM() != nullptr)
      ajouterChamp(cr, z, *l->lireExonerationTM());
    else
      ajouterChampVide(cr, z);
  }
  return p.fin(cr);
}
