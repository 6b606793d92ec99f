// The full control of an invoice (fonction_controle_complet.h).
#include "fonction_controle_complet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "controleur_zone.h"
#include "cp1252.h"
#include "erreur.h"
#include "facture.h"
#include "fonctions_appliquer.h"
#include "liaison_vod.h"
#include "passage_fonction.h"
#include "reglementation.h"
#include "regles.h"
#include "statuts_vod.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

constexpr uint16_t G_PS_REMPLACANT = 1150;
// The groups 1511 to 1515 have to stay contiguous and in the order of NATURES, because the
// identifier minus 1511 is the index into that table.
constexpr uint16_t G_NATURE_PREMIERE = 1511;
constexpr uint16_t G_NATURE_DERNIERE = 1515;
constexpr uint16_t G_LIGNE = 1610;
constexpr uint16_t G_LIGNE_1620 = 1620;
constexpr uint16_t G_LIGNE_1630 = 1630;
constexpr uint16_t G_EXONERATION = 1820;
constexpr uint16_t G_ENTENTE = 1840;
constexpr uint16_t G_EXECUTANT = 1870;
constexpr uint16_t G_LIEU = 1880;
constexpr uint16_t G_BASE_THEORIQUE = 2020;
constexpr uint16_t G_CCAM = 2100;
constexpr uint16_t G_DENTS = 2200;
constexpr uint16_t G_GRILLE = 3470;
constexpr uint16_t G_OUTREPASSEE = 3530;
// These two groups are written to the answer; the constants above name groups looked for in the
// input.
constexpr uint16_t G_FORCAGE = 2000;
constexpr uint16_t G_ERREUR = 3520;

// Natures of insurance of the groups 1511 to 1515.
constexpr const char* NATURES[] = {"AS", "MA", "AT", "PM", "SG"};

// Bytes reserved for each field when the answer is sized. They do not cut anything: a value longer
// than its place would make the computed size too small, which is why the two texts of an error
// take the larger of 250 and their real length.
constexpr uint64_t PLACE_NUMERO = 4;
constexpr uint64_t PLACE_FORCAGE = 1;
constexpr uint64_t PLACE_CODE_ERREUR = 9;
constexpr uint64_t PLACE_OUTREPASSABLE = 1;
constexpr uint64_t PLACE_TEXTE = 250;
constexpr uint64_t PLACE_PRESTATION = 5;

bool estNature(uint16_t id) { return id >= G_NATURE_PREMIERE && id <= G_NATURE_DERNIERE; }
bool estLigne(uint16_t id) { return id == G_LIGNE || id == G_LIGNE_1620 || id == G_LIGNE_1630; }

// Copies the value behind an optional pointer, or gives a default one for null. Returning a copy
// matters for calls such as valeur(extraireDate(cr).get()), where the owner of the pointer dies at
// the end of the statement.
template <class T>
T valeur(const T* v) {
  return v != nullptr ? *v : T();
}

uint64_t longueur(const Texte& t) { return std::strlen(t.lireValeur()); }

}  // namespace

// Writes one group 3520 per error, except the errors the input has overridden, and raises niveau
// to the gravest one written. reglesOutrepassees and prestationsOutrepassees are parallel lists:
// entry i of both makes one pair of rule and line number, so they must have the same length.
// niveau is only ever raised, so the caller has to set it to 0 first.
void vod::restituerErreurs(uint16_t& cr, ZoneVOD* zoneSortie, const TypeListe<Erreur>& erreurs,
                           const ListeCodes& reglesOutrepassees, const TypeListe<Nombre>& prestationsOutrepassees,
                           uint16_t& niveau) {
  for (uint16_t k = 0; cr == 0 && k < erreurs.lireNombreElements(); ++k) {
    const Erreur& e = erreurs[k];
    e.dump(MOD_REGLES);
    const bool outrepassable = std::strcmp(e.outrepassable.lireValeur(), "O") == 0;
    bool outrepassee = outrepassable && e.prestations.lireNombreElements() > 0;
    for (uint16_t j = 0; outrepassee && j < e.prestations.lireNombreElements(); ++j) {
      bool paire = false;
      for (uint16_t i = 0; !paire && i < reglesOutrepassees.lireNombreElements(); ++i)
        paire = std::strcmp(reglesOutrepassees[i].lireValeur(), e.code.lireValeur()) == 0 &&
                prestationsOutrepassees[i].lireValeur() == e.prestations[j].lireValeur();
      outrepassee = paire;
    }
    if (outrepassee) {
      tracer1252(MOD_REGLES, NIVEAU_ERREUR, "Erreur %d non restituée dans la zone de sortie."_w1252.c_str(), int{k});
      // Skipping here also leaves niveau untouched, so an overridden error does not count in the
      // level returned.
      continue;
    }
    Fonctions::ajouterGroupe(cr, zoneSortie, G_ERREUR);
    Fonctions::ajouterChamp(cr, zoneSortie, e.code);
    Fonctions::ajouterChamp(cr, zoneSortie, e.outrepassable);
    Fonctions::ajouterChamp(cr, zoneSortie, e.libelle);
    Fonctions::ajouterChamp(cr, zoneSortie, e.detail);
    // The count goes before the line numbers because their quantity varies from one error to the
    // next.
    Fonctions::ajouterChamp(cr, zoneSortie, Nombre(static_cast<long>(e.prestations.lireNombreElements())));
    for (uint16_t j = 0; j < e.prestations.lireNombreElements(); ++j)
      Fonctions::ajouterChamp(cr, zoneSortie, e.prestations[j]);
    // "N" gives 2 and "O" gives 1, but 1 is set only over 0: "O" then "N" ends at 2, and "N" then
    // "O" stays at 2.
    if (std::strcmp(e.outrepassable.lireValeur(), "N") == 0)
      niveau = std::max<uint16_t>(niveau, 2);
    else if (outrepassable && niveau == 0)
      niveau = 1;
  }
}

FonctionControleComplet::FonctionControleComplet(ZoneVOD& zone, const SuperGroupe& description,
                                                 const LectureDonnees& lecteur, Reglementation& reglementation,
                                                 Tarification& tarification)
    : Fonctions(&zone, description),
      reglementation_(reglementation),
      tarification_(tarification),
      reglesOutrepassees_(5),
      prestationsOutrepassees_(5, false),
      lecteur_(lecteur) {
  // An invoice may carry groups and fields this control does not use. In tolerant mode the walk
  // passes over them, so they do not stop the reading.
  controleur()->fixerStrict(false);
}

FonctionControleComplet::~FonctionControleComplet() = default;

// Enters the next group and returns its identifier, or 0 once cr holds a failure. 0 equals none of
// the group constants.
uint16_t FonctionControleComplet::suivant(uint16_t& cr) {
  uint16_t identifiant = 0;
  positionnerGroupeSuivant(cr, identifiant);
  return cr == 0 ? identifiant : 0;
}

// Records one overridden rule for the line being read. Both lists grow together, rule first and
// number second, so that equal indexes keep forming a pair. Should the second addition fail, cr is
// set and restituerErreurs does not use the uneven lists.
void FonctionControleComplet::extraireGroupe3530(uint16_t& cr, const Nombre& numero, int position) {
  if (cr != 0) return;
  verifierNumeroPrestation(cr, numero.lireValeur(), position);
  const Code regle = lireCode(cr);
  if (cr == 0) cr = reglesOutrepassees_.ajouterElement(regle);
  if (cr == 0) cr = prestationsOutrepassees_.ajouterElement(numero);
  if (cr == 0)
    tracer1252(MOD_REGLES, NIVEAU_DETAIL, "Règle %s outrepassée à la prestation n° %d"_w1252.c_str(),
               regle.lireValeur(), static_cast<int>(numero.lireValeur()));
}

// Reads the invoice in one forward pass, has it controlled, then sizes and writes the answer. The
// order of the read calls is the field order of the zone, so moving, adding or removing one shifts
// the meaning of the fields after it. cr carries the first failure through the steps, and id holds
// the identifier of the group entered but not yet read.
uint16_t FonctionControleComplet::executer(ZoneVOD*& zoneSortie, uint16_t& niveau) {
  const Passage p(MOD_REGLES, "FonctionControleComplet::executer");
  uint16_t cr = 0;
  niveau = 0;
  Facture facture;

  // The practitioner and the beneficiary.
  std::unique_ptr<Texte> numeroPS = extraireNumeroPS(cr);
  // A field that is not needed still has to be consumed, or the next read would take it for the
  // convention.
  ignoreChamp(cr);
  ignoreChamp(cr);
  const Code convention = lireCode(cr);
  const Code specialite = lireCode(cr);
  ignoreChamp(cr);
  ignoreChamp(cr);
  const Code agrementRadio = lireCode(cr);
  ignoreChamp(cr);
  ignoreChamp(cr);
  ignoreChamp(cr);
  const std::unique_ptr<Date> naissance = extraireDateNaissance(cr);
  uint16_t id = suivant(cr);
  // A group 1150 replaces only the practitioner's number; the convention, speciality and radio
  // approval already read are kept.
  if (cr == 0 && id == G_PS_REMPLACANT) {
    numeroPS = extraireNumeroPS(cr);
    id = suivant(cr);
  }
  // The nature of insurance: one group, no second right after it.
  if (cr == 0 && !estNature(id)) {
    tracer(MOD_REGLES, NIVEAU_ERREUR, "ERREUR: aucun groupe de nature d'assurance (151x)");
    cr = VOD_ERR_NATURE_ASSURANCE;
  }
  if (cr == 0) {
    // estNature has bounded id, so the index lies between 0 and 4: group 1513 gives index 2, "AT".
    facture.copyNatureAssurance(Code(NATURES[id - G_NATURE_PREMIERE]));
    ignoreChamp(cr);
    id = suivant(cr);
    if (cr == 0 && estNature(id)) {
      tracer(MOD_REGLES, NIVEAU_ERREUR, "ERREUR: plusieurs groupes de nature d'assurance (151x)");
      cr = VOD_ERR_NATURE_ASSURANCE;
    }
  }
  // After a failed read numeroPS may be null, and an empty text then stands in for it. This number
  // is also the default for each 1610 line below.
  const Code numeroFacture = Code(numeroPS ? *numeroPS : Texte());
  if (cr == 0) {
    facture.copyNumeroPS(numeroFacture);
    facture.copyConventionPS(convention);
    facture.copySpecialitePS(specialite);
    facture.copyAgrementRadio(agrementRadio);
    facture.copyDateNaissance(*naissance);
  }

  // The lines, each with the position of the group that carries it.
  std::vector<uint16_t> positions;
  // Each turn reads one line group with the optional groups that follow it, and leaves id on the
  // first group it did not use. A line and its position are always added together, so positions[i]
  // belongs to facture.ligne(i).
  while (cr == 0 && estLigne(id)) {
    const unsigned short index = facture.nombreLignes();
    // Tested before anything of the line is read: LIGNES_MAX lines are accepted and the next one
    // is refused.
    if (index == LIGNES_MAX) {
      tracer(MOD_REGLES, NIVEAU_ERREUR, "ERREUR: Nombre de groupes 1610, 1620 ou 1630 trop grand");
      cr = VOD_ERR_TROP_DE_LIGNES;
      break;
    }
    // The group number has to be taken now, because the calls to suivant below move the zone on to
    // later groups.
    const uint16_t positionLigne = controleur()->zone().ordinalGroupe();
    const int position = index + 1;
    if (id != G_LIGNE && index == 0) {
      // An attached line needs a line before it to attach to.
      tracer1252(MOD_REGLES, NIVEAU_ERREUR,
                 "ERREUR: la prestation rattachée du %uème groupe n'a pas de prestation de rattachement"_w1252.c_str(),
                 unsigned{positionLigne});
      // Reported like a group out of place: an attached line that is the fourth group gives 0xA000
      // + 4 = 0xA004.
      cr = static_cast<uint16_t>(VOD_ERR_GROUPE_INATTENDU + positionLigne);
      break;
    }
    std::unique_ptr<LigneActe> ligne = std::make_unique<LigneActe>();
    const Nombre numero = lireNombre(cr);
    ligne->copyNumero(numero);
    if (id == G_LIGNE) {
      ligne->copyDate(valeur(extraireDate(cr).get()));
      ligne->copyLieuExecution(lireCode(cr));
      ligne->copyPrestation(lireCode(cr));
      ignoreChamp(cr);
      ignoreChamp(cr);
      ligne->copyQualificatifDepense(lireCode(cr));
      ignoreChamp(cr);
      ignoreChamp(cr);
      ignoreChamp(cr);
      ligne->copyPrixUnitaire(lireMontant(cr));
      ligne->copyBaseRemboursement(lireMontant(cr));
      ligne->copyTauxRemboursement(lireCoefficient(cr));
      // Defaults for what the optional groups may bring: 1820, 1840, 1870 and 1880 overwrite them
      // when present, so a line without these groups still has each value set.
      ligne->copyExonerationTM(Code('0'));
      ligne->copyEntentePrealable(Code('9'));
      ligne->copyNumeroPS(numeroFacture);
      ligne->copySpecialitePS(specialite);
      ligne->copyIdentifiantLieu(Code());
      id = suivant(cr);
      // The optional groups are tested once each and in this fixed order. After reading one, id
      // has to be renewed with suivant, or the tests below would look at a group already used.
      if (cr == 0 && id == G_EXONERATION) {
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        ligne->copyExonerationTM(lireCode(cr));
        id = suivant(cr);
      }
      if (cr == 0 && id == G_ENTENTE) {
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        ligne->copyEntentePrealable(lireCode(cr));
        id = suivant(cr);
      }
      if (cr == 0 && id == G_EXECUTANT) {
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        ligne->copyNumeroPS(Code(valeur(extraireNumeroPS(cr).get())));
        ligne->copySpecialitePS(lireCode(cr));
        id = suivant(cr);
      }
      if (cr == 0 && id == G_LIEU) {
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        ligne->copyIdentifiantLieu(lireCode(cr));
        id = suivant(cr);
      }
      if (cr == 0 && id == G_BASE_THEORIQUE) {
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        ligne->copyBaseTheoriqueAMO(lireMontant(cr));
        id = suivant(cr);
      }
      if (cr == 0 && id == G_CCAM) {
        // The line turns into an act-coding line only here, when group 2100 shows up. The new
        // object is copied from the plain one, so what was read so far is kept, and the plain line
        // is freed only after that copy. l stays valid as long as ligne is not assigned again.
        auto ccam = std::make_unique<LigneCCAM>(*ligne);
        ligne = std::move(ccam);
        auto* l = static_cast<LigneCCAM*>(ligne.get());
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        // The base comes from group 2020, which is read just before. A null pointer means that
        // group was absent, which is allowed for a plain line but not for one with group 2100.
        if (cr == 0 && l->lireBaseTheoriqueAMO() == nullptr) {
          tracer1252(MOD_REGLES, NIVEAU_ERREUR,
                     "ERREUR: pas de base théorique (groupe 2020) pour la prestation n° %d"_w1252.c_str(),
                     static_cast<int>(numero.lireValeur()));
          cr = VOD_ERR_BASE_THEORIQUE;
        }
        l->copyActe(lireCode(cr));
        ignoreChamp(cr);
        l->copyActivite(lireCode(cr));
        l->copyPhase(lirePhase(cr));
        if (std::unique_ptr<ListeCodes> m = extraireModificateurs(cr)) l->copyModificateurs(*m);
        l->copyCodeAssociation(lireCode(cr));
        l->copyCodeRemboursement(lireCode(cr));
        l->copySupplementCharges(lireCode(cr));
        if (std::unique_ptr<ListeCodes> d = extraireModificateursOC(cr)) l->copyDonneesComplementaires(*d);
        // Starts with an empty list of teeth, replaced below if a group 2200 follows.
        l->copyDents(ListeCodes());
        id = suivant(cr);
      }
      if (cr == 0 && id == G_DENTS) {
        if (ligne->type() != LigneActe::CCAM) {
          // Teeth belong to an act-coding line: a plain line has none to give them to.
          const uint16_t g = controleur()->zone().ordinalGroupe();
          tracer1252(MOD_REGLES, NIVEAU_ERREUR,
                     "ERREUR: %uème groupe (2200) pour une prestation sans codage CCAM"_w1252.c_str(), unsigned{g});
          cr = static_cast<uint16_t>(VOD_ERR_GROUPE_INATTENDU + g);
        } else {
          verifierNumeroPrestation(cr, numero.lireValeur(), position);
          if (std::unique_ptr<ListeCodes> d = extraireDents(cr)) static_cast<LigneCCAM*>(ligne.get())->copyDents(*d);
          id = suivant(cr);
        }
      }
      bool grille = false;
      if (cr == 0 && id == G_GRILLE) {
        // The first number is read to reach the two contexts but is not compared with the line's
        // number, unlike in the groups above.
        lireNombre(cr);
        const Nombre contextePS = lireNombre(cr);
        const Nombre contexteBS = lireNombre(cr);
        // The tariff grid is looked up from both contexts and the line's date. For a plain line
        // the group is consumed without a lookup.
        if (cr == 0 && ligne->type() == LigneActe::CCAM) {
          Nombre numeroGrille;
          Texte libelle, definition;
          cr = lecteur_.rechercherUneGrilleTarifaire(contextePS, contexteBS, valeur(ligne->lireDate()), numeroGrille,
                                                     libelle, definition);
          if (cr == 0) static_cast<LigneCCAM*>(ligne.get())->fixerGrilleTarifaire(numeroGrille);
        }
        grille = true;
        id = suivant(cr);
      }
      // Group 3530 may repeat, one overridden rule each time, hence a loop where the other groups
      // have a single test.
      while (cr == 0 && id == G_OUTREPASSEE) {
        extraireGroupe3530(cr, numero, position);
        id = suivant(cr);
      }
      // Without group 3470 no grid was set, and an act-coding line may not go on without one.
      // Leaving the loop here adds neither the line nor its position, so both lists keep the same
      // length.
      if (cr == 0 && ligne->type() == LigneActe::CCAM && !grille) {
        tracer1252(MOD_REGLES, NIVEAU_ERREUR, "ERREUR: pas de groupe 3470 pour la prestation CCAM n° %d"_w1252.c_str(),
                   static_cast<int>(numero.lireValeur()));
        cr = VOD_ERR_SANS_GRILLE;
        break;  // the line is destroyed
      }
      // Reached even when a read of this line failed. The line is then incomplete, but cr ends the
      // loop and keeps it from being controlled or written.
      positions.push_back(positionLigne);
      facture.ajouterLigne(std::move(ligne));
    } else {
      // The loop lets in only three identifiers and 1610 was handled above, so what is not 1620 is
      // 1630.
      ligne->fixerType(id == G_LIGNE_1620 ? LigneActe::RATTACHEE_1620 : LigneActe::RATTACHEE_1630);
      ligne->copyDate(valeur(extraireDate(cr).get()));
      ligne->copyPrestation(lireCode(cr));
      for (int i = 0; i < 4; ++i) ignoreChamp(cr);
      ligne->copyTauxRemboursement(lireCoefficient(cr));
      ignoreChamp(cr);
      ignoreChamp(cr);
      ligne->copyQualificatifDepense(lireCode(cr));
      ligne->copyExonerationTM(Code('0'));
      id = suivant(cr);
      if (cr == 0 && id == G_EXONERATION) {
        verifierNumeroPrestation(cr, numero.lireValeur(), position);
        ligne->copyExonerationTM(lireCode(cr));
        id = suivant(cr);
      }
      while (cr == 0 && id == G_OUTREPASSEE) {
        extraireGroupe3530(cr, numero, position);
        id = suivant(cr);
      }
      positions.push_back(positionLigne);
      facture.ajouterLigne(std::move(ligne));
      // Comes after ajouterLigne because index names the line just added. It is at least 1 here,
      // so there is an earlier line to attach to.
      if (cr == 0) cr = facture.setActeRattachement(index);
    }
  }

  // The practitioner's fund, then nothing more.
  if (cr == 0) facture.copyCaissePS(lireCode(cr));
  verifierFinDonnees(cr);
  // Waits until the whole zone has been read, and passes each line with the number of the group
  // that carried it.
  for (unsigned short i = 0; cr == 0 && i < facture.nombreLignes(); ++i)
    verifierLigneGroupable(cr, *facture.ligne(i), positions[i]);

  TypeListe<Erreur> erreurs;
  // Broken rules are collected in erreurs, while cr tells whether the control itself could be
  // carried out.
  if (cr == 0) cr = facture.controler(reglementation_, tarification_, erreurs);

  // The answer: one group 2000 per line with a forcing code, one group 3520 per error kept.
  const unsigned short n = facture.nombreLignes();
  // The size is an upper bound: it counts a group 2000 for each line, though only lines with a
  // forcing code get one, and a group 3520 for each error, including those restituerErreurs will
  // leave out.
  uint64_t taille = static_cast<uint64_t>(n) * ZoneVOD::calculerTailleGroupe({PLACE_NUMERO, PLACE_FORCAGE});
  for (uint16_t k = 0; cr == 0 && k < erreurs.lireNombreElements(); ++k) {
    const Erreur& e = erreurs[k];
    uint64_t champs = ZoneVOD::calculerTailleChamp(PLACE_CODE_ERREUR) +
                      ZoneVOD::calculerTailleChamp(PLACE_OUTREPASSABLE) +
                      ZoneVOD::calculerTailleChamp(std::max(PLACE_TEXTE, longueur(e.libelle))) +
                      ZoneVOD::calculerTailleChamp(std::max(PLACE_TEXTE, longueur(e.detail))) +
                      ZoneVOD::calculerTailleChamp(PLACE_PRESTATION);
    // Reserves room for as many line numbers as the larger of the two counts: with 3 lines and an
    // error naming 5, five places are added to the one for the count itself.
    champs += static_cast<uint64_t>(std::max<unsigned>(n, e.prestations.lireNombreElements())) *
              ZoneVOD::calculerTailleChamp(PLACE_PRESTATION);
    taille += ZoneVOD::calculerTailleGroupe(champs);
  }
  zoneSortie = allouerZoneOut(cr, taille);
  for (unsigned short i = 0; cr == 0 && i < n; ++i) {
    const LigneActe* l = facture.ligne(i);
    // A null pointer means the control set no forcing code on this line, so it gets no group 2000.
    if (l->lireForcage() == nullptr) continue;
    ajouterGroupe(cr, zoneSortie, G_FORCAGE);
    ajouterChamp(cr, zoneSortie, valeur(l->lireNumero()));
    ajouterChamp(cr, zoneSortie, *l->lireForcage());
  }
  // Comes last so that the groups 3520 follow the groups 2000, and sets the niveau returned to the
  // caller.
  restituerErreurs(cr, zoneSortie, erreurs, reglesOutrepassees_, prestationsOutrepassees_, niveau);
  return p.fin(cr);
}
